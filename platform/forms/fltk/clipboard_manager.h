// The program's answers for the X selections it owns, the PRIMARY and the CLIPBOARD, by the
// ICCCM's rules as GTK 3 gives them; and the clipboard's handover to the desktop's clipboard
// manager as the program ends, so that the copied address can still be pasted once the
// window has gone (freedesktop.org's clipboard manager specification, SAVE_TARGETS).
#pragma once

namespace forms::backend::clipboard {

// Call once the display is open, before the loop: from then on every request for a
// selection the program owns is answered here, before FLTK sees it. FLTK still takes the
// selections and keeps what was copied.
void ServeSelections();

// Call once the loop has ended, while the display is still open. Returns at once when the
// program does not own the clipboard or no manager runs; otherwise when the manager has
// answered, and after one second at most. The selections are served the same way meanwhile.
void HandOver();

}  // namespace forms::backend::clipboard
