// What the desktop tells X11 programs about how to look, followed while the program runs:
// the XSETTINGS daemon's settings and the root window's X resources. The one place that
// reads them; the theme and the scale both come from here.
#pragma once

#include "xsettings.h"

namespace forms::backend::desktop {

// Starts following the daemon and the resources; the display must be open.
void Follow();

// Whether a daemon owns the screen's XSETTINGS selection, and the settings of it the program
// uses (Xft/DPI, Net/ThemeName) as it published them last (empty while there is none, or
// while its property cannot be read).
bool HasDaemon();
const xsettings::Settings& Settings();

// The DPI programs draw at, as GTK 3 reads it: the daemon's Xft/DPI, else the Xft.dpi
// resource, else 96.
int Dpi();

// Runs `listener` on the UI thread after the daemon's settings or the resources changed: at
// most once for each turn of the loop, however many changes came.
void OnChange(void (*listener)());

}  // namespace forms::backend::desktop
