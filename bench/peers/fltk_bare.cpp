// The bare FLTK window: the floor for any FLTK program's start-up.
#include <FL/Fl.H>
#include <FL/Fl_Double_Window.H>

int main() {
  Fl_Double_Window window(446, 90, "bare");
  window.end();
  window.show();
  return Fl::run();
}
