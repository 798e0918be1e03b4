// The start of the FLTK backend, kept to the work the window needs: FLTK's options set
// without its preference files, the display opened without a Compose table, and that on
// a second thread while fontconfig is set up.
#pragma once

namespace forms::backend::fast_start {

// Pins arrow-key focus off, visible focus, text drag and tooltips on. FLTK never reads or
// rewrites its preference files afterwards, whichever widget asks for an option.
void PinOptions();

// fl_open_display(), with fontconfig's set-up running beside it; returns with both done.
// Ends the program, as FLTK does, when there is no display.
void OpenDisplay();

}  // namespace forms::backend::fast_start
