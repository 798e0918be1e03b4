// The field's context menu as the accessibility plugin sees it: the host calls that read
// it, and what the plugin is told as it opens, changes its highlight and closes.
#pragma once

#include "plugin_api.h"

namespace forms::backend::a11y::menu {

// Before the plugin starts, and once the loader is done with it: nothing is told or
// answered outside.
void Start();
void Stop();

// VxA11yHost's menu_item_count, menu_item_name, menu_item_states and menu_extents.
int ItemCount(void* context);
const char* ItemName(void* context, int item);
unsigned ItemStates(void* context, int item);
void Extents(void* context, int item, int* x, int* y, int* width, int* height);

// While the menu is open it has the focus, which the field has lost.
bool Open();

// Around the report of the focus: a menu that has closed is told before the field has the
// focus back, one that has opened after the field has lost it.
void SyncClosed(const VxA11yPlugin* plugin);
void SyncOpened(const VxA11yPlugin* plugin);

}  // namespace forms::backend::a11y::menu
