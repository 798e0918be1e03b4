// The host's side of the context menu on the accessibility bus: what the menu shows, read
// from the backend's menu, and its changes passed on to the plugin in the loader's Sync.
#include "menu_host.h"

#include <FL/Fl_Window.H>

#include <memory>
#include <string>

#include "context_menu.h"
#include "fltk_drawing.h"
#include "fltk_internals.h"

namespace forms::backend::a11y::menu {
namespace {

// The host's side from Start to Stop: what the plugin has been told of the menu, and the
// last name handed to it, which stays valid until the next call for one.
struct Host {
  bool told_open = false;
  int told_highlight = -1;
  std::string returned_name;
};

std::unique_ptr<Host> host;  // the one there is while the plugin runs

bool IsItem(const context_menu::Shown* shown, int item) {
  return shown && item >= 0 && item < static_cast<int>(shown->names.size());
}

}  // namespace

void Start() { host = std::make_unique<Host>(); }
void Stop() { host.reset(); }

int ItemCount(void*) {
  const context_menu::Shown* shown = context_menu::Current();
  return shown ? static_cast<int>(shown->names.size()) : 0;
}

const char* ItemName(void*, int item) {
  if (!host) return "";
  const context_menu::Shown* shown = context_menu::Current();
  host->returned_name = IsItem(shown, item) ? shown->names[static_cast<std::size_t>(item)] : "";
  return host->returned_name.c_str();
}

// Item -1 stands for the menu itself, which has the focus while no item is highlighted. Any other
// index outside the list yields no states.
unsigned ItemStates(void*, int item) {
  const context_menu::Shown* shown = context_menu::Current();
  if (!shown || (item != -1 && !IsItem(shown, item))) return 0;
  unsigned states = VX_STATE_SHOWING | VX_STATE_VISIBLE;
  if (item == -1) {
    states |= VX_STATE_ENABLED;
    if (shown->highlighted == -1) states |= VX_STATE_FOCUSED;
    return states;
  }
  if (shown->enabled[static_cast<std::size_t>(item)]) states |= VX_STATE_ENABLED;
  if (shown->highlighted == item) states |= VX_STATE_SELECTED | VX_STATE_FOCUSED;
  return states;
}

// An item is where FLTK highlights it (fltk_drawing.h).
void Extents(void*, int item, int* x, int* y, int* width, int* height) {
  *x = *y = *width = *height = 0;
  const context_menu::Shown* shown = context_menu::Current();
  if (!shown || !shown->window) return;
  const Fl_Window* window = shown->window;
  *x = window->x();
  *y = window->y();
  *width = window->w();
  *height = window->h();
  if (!IsItem(shown, item)) return;
  const fltk_drawing::Box box =
      fltk_drawing::MenuItemBox(*window, item, static_cast<int>(shown->names.size()));
  *x += box.x;
  *y += box.y;
  *width = box.w;
  *height = box.h;
}

bool Open() { return context_menu::Current() != nullptr; }

void SyncClosed(const VxA11yPlugin* plugin) {
  if (!host || !host->told_open || Open() || !plugin->menu_shown) return;
  if (host->told_highlight != -1) plugin->menu_highlighted(host->told_highlight = -1);
  plugin->menu_shown(0);
  host->told_open = false;
}

void SyncOpened(const VxA11yPlugin* plugin) {
  const context_menu::Shown* shown = context_menu::Current();
  if (!host || !shown || !plugin->menu_shown) return;
  if (!host->told_open) {
    plugin->menu_shown(1);
    host->told_open = true;
  }
  if (shown->highlighted != host->told_highlight)
    plugin->menu_highlighted(host->told_highlight = shown->highlighted);
}

}  // namespace forms::backend::a11y::menu
