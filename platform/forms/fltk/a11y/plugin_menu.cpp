// The context menu's ATK objects: made when the menu opens, told as it changes, and let go
// of when it closes, with the signals GTK 3 gives for its own menus (window:create, the
// menu focused, an item selected then focused, showing off and window:destroy at the end).
#include "plugin_menu.h"

#include <memory>
#include <utility>
#include <vector>

namespace vx_menu {
namespace {

// Both are negative so that zero and up stay free for items, whose part is also their index in the
// items vector.
constexpr int kWindow = -2, kMenu = -1;  // VxMenuPart::part of the two, else the item

struct VxMenuPart {
  AtkObject parent;
  int part;
};
struct VxMenuPartClass {
  AtkObjectClass parent_class;
};
struct VxMenuWindow {
  VxMenuPart parent;
};
struct VxMenuWindowClass {
  VxMenuPartClass parent_class;
};
struct VxMenuList {
  VxMenuPart parent;
};
struct VxMenuListClass {
  VxMenuPartClass parent_class;
};

// Declared ahead because the type macros below name these functions before their bodies appear.
void ComponentInit(AtkComponentIface* iface);
void WindowInit(AtkWindowIface*) {}  // its signals only
void SelectionInit(AtkSelectionIface* iface);

GType vx_menu_part_get_type();
G_DEFINE_TYPE_WITH_CODE(VxMenuPart, vx_menu_part, ATK_TYPE_OBJECT,
                        G_IMPLEMENT_INTERFACE(ATK_TYPE_COMPONENT, ComponentInit))
GType vx_menu_window_get_type();
G_DEFINE_TYPE_WITH_CODE(VxMenuWindow, vx_menu_window, vx_menu_part_get_type(),
                        G_IMPLEMENT_INTERFACE(ATK_TYPE_WINDOW, WindowInit))
// The menu: its selection is the highlighted item, as in GTK's menus.
GType vx_menu_list_get_type();
G_DEFINE_TYPE_WITH_CODE(VxMenuList, vx_menu_list, vx_menu_part_get_type(),
                        G_IMPLEMENT_INTERFACE(ATK_TYPE_SELECTION, SelectionInit))

// The menu while it is open: its objects, made as it opens and let go of as it closes.
struct OpenMenu {
  AtkObject* window = nullptr;
  AtkObject* menu = nullptr;
  std::vector<AtkObject*> items;
  int highlighted = -1;
};

// The plugin's menu part, from Start for as long as the plugin runs (it is never unloaded).
struct MenuPart {
  const VxA11yHost* host;
  AtkObject* application;
  std::unique_ptr<OpenMenu> open;  // null while no menu is open
};

// The one way to the menu's state; null until the plugin starts.
MenuPart* state = nullptr;

// The cast holds for the window and menu types too, since each has VxMenuPart as its first member.
int PartOf(gpointer object) { return reinterpret_cast<VxMenuPart*>(object)->part; }

// The open menu that the object belongs to; null for an object of a menu that has closed,
// which is defunct to whoever still holds it, and answers as a part of no menu.
OpenMenu* MenuOf(gpointer object) {
  OpenMenu* open = state ? state->open.get() : nullptr;
  if (!open) return nullptr;
  int part = PartOf(object);
  bool current = part == kWindow ? object == open->window
                 : part == kMenu ? object == open->menu
                                 : part >= 0 && part < static_cast<int>(open->items.size()) &&
                                       open->items[static_cast<std::size_t>(part)] == object;
  return current ? open : nullptr;
}

gint PartChildCount(AtkObject* object) {
  OpenMenu* open = MenuOf(object);
  int part = PartOf(object);
  if (!open) return 0;
  if (part == kWindow) return 1;
  if (part == kMenu) return static_cast<gint>(open->items.size());
  return 0;
}

AtkObject* PartRefChild(AtkObject* object, gint i) {
  OpenMenu* open = MenuOf(object);
  int part = PartOf(object);
  AtkObject* child = nullptr;
  if (open && part == kWindow && i == 0) child = open->menu;
  if (open && part == kMenu && i >= 0 && i < static_cast<gint>(open->items.size()))
    child = open->items[static_cast<std::size_t>(i)];
  return child ? ATK_OBJECT(g_object_ref(child)) : nullptr;
}

// The window answers 1 because the application's frame comes before it, and Shown announces it at
// that same index.
gint PartIndexInParent(AtkObject* object) {
  int part = PartOf(object);
  return part == kWindow ? 1 : part == kMenu ? 0 : part;
}

AtkStateSet* PartStates(AtkObject* object) {
  AtkStateSet* set = atk_state_set_new();
  if (!MenuOf(object)) {
    atk_state_set_add_state(set, ATK_STATE_DEFUNCT);
    return set;
  }
  int part = PartOf(object);
  if (part == kWindow) {
    for (AtkStateType s : {ATK_STATE_ACTIVE, ATK_STATE_ENABLED, ATK_STATE_SENSITIVE,
                           ATK_STATE_SHOWING, ATK_STATE_VISIBLE})
      atk_state_set_add_state(set, s);
    return set;
  }
  unsigned states = state->host->menu_item_states(state->host->context, part);
  const std::pair<unsigned, AtkStateType> mapped[] = {
      {VX_STATE_FOCUSED, ATK_STATE_FOCUSED},   {VX_STATE_ENABLED, ATK_STATE_ENABLED},
      {VX_STATE_ENABLED, ATK_STATE_SENSITIVE}, {VX_STATE_SHOWING, ATK_STATE_SHOWING},
      {VX_STATE_VISIBLE, ATK_STATE_VISIBLE},   {VX_STATE_SELECTED, ATK_STATE_SELECTED},
  };
  for (const auto& [ours, atk] : mapped)
    if (states & ours) atk_state_set_add_state(set, atk);
  if (part >= 0) atk_state_set_add_state(set, ATK_STATE_SELECTABLE);
  return set;
}

// The window and menu types inherit these overrides, so their own class initialisers stay empty
// and PartOf tells the cases apart.
void vx_menu_part_class_init(VxMenuPartClass* klass) {
  AtkObjectClass* atk = ATK_OBJECT_CLASS(klass);
  atk->get_n_children = PartChildCount;
  atk->ref_child = PartRefChild;
  atk->get_index_in_parent = PartIndexInParent;
  atk->ref_state_set = PartStates;
}
void vx_menu_part_init(VxMenuPart* part) { part->part = kMenu; }
void vx_menu_window_class_init(VxMenuWindowClass*) {}
void vx_menu_window_init(VxMenuWindow*) {}
void vx_menu_list_class_init(VxMenuListClass*) {}
void vx_menu_list_init(VxMenuList*) {}

// ---- AtkSelection: read only; the highlight moves with the keys and the pointer ----------

// The highlighted item of the open menu that `selection` is, else -1.
int HighlightOf(AtkSelection* selection) {
  OpenMenu* open = PartOf(selection) == kMenu ? MenuOf(selection) : nullptr;
  return open ? open->highlighted : -1;
}

AtkObject* SelectionRef(AtkSelection* selection, gint i) {
  int highlighted = HighlightOf(selection);
  if (i != 0 || highlighted < 0) return nullptr;
  return ATK_OBJECT(g_object_ref(state->open->items[static_cast<std::size_t>(highlighted)]));
}
gint SelectionCount(AtkSelection* selection) { return HighlightOf(selection) >= 0 ? 1 : 0; }
gboolean SelectionHas(AtkSelection* selection, gint i) {
  return i >= 0 && i == HighlightOf(selection);
}

void SelectionInit(AtkSelectionIface* iface) {
  iface->ref_selection = SelectionRef;
  iface->get_selection_count = SelectionCount;
  iface->is_child_selected = SelectionHas;
}

void ComponentExtents(AtkComponent* component, gint* x, gint* y, gint* width, gint* height,
                      AtkCoordType coords) {
  *x = *y = *width = *height = 0;
  if (!MenuOf(component)) return;
  int part = PartOf(component);
  const VxA11yHost* host = state->host;
  host->menu_extents(host->context, part == kWindow ? kMenu : part, x, y, width, height);
  if (coords != ATK_XY_SCREEN) {  // relative to the menu's own window
    int wx, wy, ww, wh;
    host->menu_extents(host->context, kMenu, &wx, &wy, &ww, &wh);
    *x -= wx;
    *y -= wy;
  }
}

AtkLayer ComponentLayer(AtkComponent*) { return ATK_LAYER_POPUP; }

void ComponentInit(AtkComponentIface* iface) {
  iface->get_extents = ComponentExtents;
  iface->get_layer = ComponentLayer;
}

AtkObject* Make(GType type, int part, AtkRole role, const char* name, AtkObject* parent) {
  auto* object = ATK_OBJECT(g_object_new(type, nullptr));
  // Replaces the default from vx_menu_part_init before the ATK calls below, so that whatever they
  // trigger already sees the right part.
  reinterpret_cast<VxMenuPart*>(object)->part = part;
  atk_object_initialize(object, nullptr);
  atk_object_set_role(object, role);
  atk_object_set_name(object, name);
  atk_object_set_parent(object, parent);
  return object;
}

}  // namespace

void Start(const VxA11yHost* host, AtkObject* application) {
  if (!state) state = new MenuPart{host, application, nullptr};
}

int WindowCount() { return state && state->open ? 1 : 0; }

AtkObject* RefWindow() {
  return WindowCount() ? ATK_OBJECT(g_object_ref(state->open->window)) : nullptr;
}

void Highlighted(int item) {
  OpenMenu* open = state ? state->open.get() : nullptr;
  if (!open || item == open->highlighted) return;
  if (open->highlighted >= 0) {
    AtkObject* old = open->items[static_cast<std::size_t>(open->highlighted)];
    open->highlighted = -1;
    atk_object_notify_state_change(old, ATK_STATE_SELECTED, FALSE);
    if (item < 0) g_signal_emit_by_name(open->menu, "selection-changed");
    atk_object_notify_state_change(old, ATK_STATE_FOCUSED, FALSE);
  }
  if (item < 0 || item >= static_cast<int>(open->items.size())) return;
  open->highlighted = item;
  AtkObject* now = open->items[static_cast<std::size_t>(item)];
  atk_object_notify_state_change(now, ATK_STATE_SELECTED, TRUE);
  g_signal_emit_by_name(open->menu, "selection-changed");
  atk_object_notify_state_change(now, ATK_STATE_FOCUSED, TRUE);
}

void Shown(int shown) {
  if (!state) return;
  const VxA11yHost* host = state->host;
  if (shown && !state->open) {
    // Current as each object is made: whatever a screen reader asks meanwhile is answered.
    state->open = std::make_unique<OpenMenu>();
    OpenMenu& open = *state->open;
    open.window = Make(vx_menu_window_get_type(), kWindow, ATK_ROLE_WINDOW, "", state->application);
    open.menu = Make(vx_menu_list_get_type(), kMenu, ATK_ROLE_MENU, "", open.window);
    int count = host->menu_item_count(host->context);
    for (int i = 0; i < count; ++i)
      open.items.push_back(Make(vx_menu_part_get_type(), i, ATK_ROLE_MENU_ITEM,
                                host->menu_item_name(host->context, i), open.menu));
    g_signal_emit_by_name(state->application, "children-changed::add", 1, open.window);
    g_signal_emit_by_name(open.window, "create");
    atk_object_notify_state_change(open.menu, ATK_STATE_FOCUSED, TRUE);
  } else if (!shown && state->open) {
    Highlighted(-1);
    OpenMenu& closing = *state->open;
    for (AtkObject* item : closing.items)
      atk_object_notify_state_change(item, ATK_STATE_SHOWING, FALSE);
    atk_object_notify_state_change(closing.menu, ATK_STATE_SHOWING, FALSE);
    atk_object_notify_state_change(closing.window, ATK_STATE_SHOWING, FALSE);
    // Defunct from here on: the signals below tell of objects that are gone.
    std::unique_ptr<OpenMenu> gone = std::move(state->open);
    g_signal_emit_by_name(state->application, "children-changed::remove", 1, gone->window);
    g_signal_emit_by_name(gone->window, "destroy");
    for (AtkObject* item : gone->items) g_object_unref(item);
    g_object_unref(gone->menu);
    g_object_unref(gone->window);
  }
}

}  // namespace vx_menu
