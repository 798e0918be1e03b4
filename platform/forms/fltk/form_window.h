// The FLTK backend's form: the window and its controls, as the backend builds them and
// the accessibility loader publishes them.
#pragma once

#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Input.H>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace forms::backend {

struct FormControl {
  enum class Kind { kLabel, kText, kButton };
  Kind kind;
  Fl_Widget* widget;  // the window owns it
  Fl_Input* input;    // the edit box's, the only control read back; null for others
  std::string name;   // what a screen reader calls it, as the program gives it
  std::function<void()> on_click;
};

struct FormWindow : Fl_Double_Window {
  FormWindow() : Fl_Double_Window(1, 1) {}
  std::string caption;
  std::vector<std::unique_ptr<FormControl>> controls;  // in tab order
  // Lays the form out again for a new DPI (the forms layer's rule, given by the program).
  std::function<void(int dpi)> dpi_changed;
  int dpi = 0;  // the one it is laid out for: the desktop's when it was made, then each new one
  bool drawn = false;

 protected:
  void draw() override;
};

}  // namespace forms::backend
