// The FLTK backend's hooks into the accessibility layer: after the window's first
// frame, ask the desktop whether accessibility is wanted and, when it is (now or later),
// load the plugin that publishes the window. Without it the program runs on unchanged.
#pragma once

#include <string>

class Fl_Window;

namespace forms::backend::a11y {

// Call once, right after the main window has been shown and before the loop runs.
void Attach(Fl_Window* window, const std::string& application_title);

// Call from the main window's draw(): the desktop is asked once its first frame is shown.
void FirstFrameDrawn();

// Call when a button's press has been handled: an outcome that left a text as it was is
// announced again.
void Pressed();

}  // namespace forms::backend::a11y
