// The read-only field's context menu, as GTK's entries have it for a text that cannot be
// changed: Copy and Select All, in the program's words.
#pragma once

#include <string>
#include <vector>

class Fl_Input;
class Fl_Window;

namespace forms::backend::context_menu {

// Once, before the window is shown.
void Start();
// Once the loop has ended: no menu opens after it.
void Stop();

// The items' texts, '&' marking each one's key; they outlive every menu they are shown in.
struct Items {
  const char* copy;
  const char* select_all;
};

// When `event` on the field asks for the menu (the right button, at the pointer; the Menu
// key or Shift+F10, at the caret), runs it until it closes and returns true.
bool Open(Fl_Input* field, int event, const Items& items);

// Selects all of the field's text, which becomes the primary selection as X users expect;
// the caret goes to its end, or to its start when `caret_at_start`.
void SelectAll(Fl_Input* field, bool caret_at_start = false);

// The menu while it is open, as it is shown: what the accessibility layer publishes.
struct Shown {
  std::vector<std::string> names;  // as drawn, without their mnemonic marks
  std::vector<bool> enabled;
  int highlighted = -1;         // the item drawn highlighted; -1: none
  Fl_Window* window = nullptr;  // once it has been drawn
};

// Null while no menu is open.
const Shown* Current();

}  // namespace forms::backend::context_menu
