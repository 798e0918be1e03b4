// The window's colours from the desktop: the X resources FLTK reads, and a high-contrast
// theme named by the XSETTINGS daemon, followed while the program runs.
#pragma once

#include <string>

namespace forms::backend {

// Sets FLTK's colours, and for high contrast its frames, from the desktop, and keeps them
// in step with the desktop's theme from then on. The display must be open; `xclass` is
// the program's resource class, as its windows carry it.
void FollowDesktopColours(const std::string& xclass);

}  // namespace forms::backend
