// The same three controls in plain FLTK, with no layout reader or forms layer: what
// drawing text costs any FLTK program (font set-up through fontconfig and Xft).
#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Input.H>

int main() {
  Fl_Double_Window window(446, 90, ".:: FLTK ::.");
  Fl_Input edit(32, 34, 241, 27);
  edit.readonly(1);
  edit.textsize(16);
  Fl_Button button(279, 32, 130, 28, "Vendrolix");
  button.labelsize(11);
  Fl_Box label(340, 69, 98, 13, "Equipe Vendrolix");
  label.labelsize(11);
  window.end();
  window.show();
  return Fl::run();
}
