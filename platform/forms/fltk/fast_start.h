// The start of the FLTK backend, kept to the work the window needs: FLTK's options set
// without its preference files, the display opened without a Compose table or a core font
// set, on a second thread while fontconfig is set up.
#pragma once

namespace forms::backend::fast_start {

// Pins arrow-key focus off, visible focus, text drag and tooltips on. FLTK never reads or
// rewrites its preference files afterwards, whichever widget asks for an option.
void PinOptions();

// fl_open_display(), with fontconfig's set-up running beside it; returns with both done.
// `then` runs on the display's side once it is open (it may use Xlib and FLTK, which
// nothing else touches meanwhile). Ends the program, as FLTK does, when there is no
// display.
void OpenDisplay(void (*then)() = nullptr);

}  // namespace forms::backend::fast_start
