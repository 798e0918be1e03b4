// The loader's one question to the desktop: is accessibility wanted? Asked on the session
// bus and watched from FLTK's loop, so that a desktop that turns it on later is heard.
#pragma once

namespace forms::backend::a11y {

// Starts watching; calls turned_on from the loop when the desktop says it is on, once the
// watching has ended (its connection closed, its state gone). Called again while it
// watches, it does nothing.
void WatchStatus(void (*turned_on)());

}  // namespace forms::backend::a11y
