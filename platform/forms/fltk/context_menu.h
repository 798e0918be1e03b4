// The read-only field's context menu, as GTK's entries have it for a text that cannot be
// changed: Copy and Select All, in the desktop's language.
#pragma once

class Fl_Input;

namespace forms::backend::context_menu {

// When `event` on the field asks for the menu (the right button, at the pointer; the Menu
// key or Shift+F10, at the caret), runs it until it closes and returns true.
bool Open(Fl_Input* field, int event);

// Selects all of the field's text, which becomes the primary selection as X users expect.
void SelectAll(Fl_Input* field);

}  // namespace forms::backend::context_menu
