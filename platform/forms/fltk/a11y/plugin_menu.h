// The field's context menu on AT-SPI, as GTK 3 publishes its pop-up menus: while it is
// open, the application has a second child, a window holding a menu of menu items.
#pragma once

#include <atk/atk.h>

#include "plugin_api.h"

namespace vx_menu {

// Once, as the plugin starts: the menu's state lives from here as long as the plugin. Until
// then the calls below find no menu.
void Start(const VxA11yHost* host, AtkObject* application);

// The application's children after its frame: the menu's window while the menu is open.
int WindowCount();
AtkObject* RefWindow();  // a new reference, or null

// What the host tells (VxA11yPlugin's menu_shown and menu_highlighted).
void Shown(int shown);
void Highlighted(int item);

}  // namespace vx_menu
