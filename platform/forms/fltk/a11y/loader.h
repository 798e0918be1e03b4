// The FLTK backend's hooks into the accessibility layer: after the window's first
// frame, ask the desktop whether accessibility is wanted and, when it is (now or later),
// load the plugin that publishes the window. Without it the program runs on unchanged.
#pragma once

#include <string>

namespace forms::backend {
struct FormWindow;
struct FormControl;
}  // namespace forms::backend

namespace forms::backend::a11y {

// Call once, right after the main window has been shown and before the loop runs. The
// window's controls are what is published, as the backend lists them.
void Attach(FormWindow* window, const std::string& application_title);
// Call once the loop has ended: the loader is gone, and the plugin is never called again.
void Detach();

// Call from the main window's draw(): the desktop is asked once its first frame is shown.
void FirstFrameDrawn();

// Call when an edit box's text has been replaced; `before` is what it held.
void TextChanged(const FormControl* control, const std::string& before);
// Call to have an edit box's text announced, once, after any change told before it.
void Announce(const FormControl* control);

// Call when the window has been laid out again (a new DPI): every control has a new place
// and size, and the window a new size.
void LaidOutAgain();

}  // namespace forms::backend::a11y
