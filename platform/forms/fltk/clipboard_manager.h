// Hands the clipboard to the desktop's clipboard manager as the program ends, so that the
// copied address can still be pasted once the window has gone (freedesktop.org's
// clipboard manager specification, the SAVE_TARGETS request).
#pragma once

namespace forms::backend::clipboard {

// Call once the loop has ended, while the display is still open. Returns at once when the
// program does not own the clipboard or no manager runs; otherwise when the manager has
// answered, and after one second at most.
void HandOver();

}  // namespace forms::backend::clipboard
