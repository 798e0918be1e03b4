// The accessibility plugin: publishes the window on the AT-SPI2 bus as ATK objects through
// libatk-bridge, and runs GLib's main context inside the host's loop. Loaded with dlopen by
// the FLTK backend only when the desktop asks for accessibility.
#include <atk-bridge.h>
#include <atk/atk.h>
#include <glib.h>

#include <atspi/atspi.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bus_guard.h"
#include "plugin_api.h"
#include "plugin_menu.h"
#include "text_query.h"

namespace {

// A text as last published, with where each character starts, so that every query costs
// the length of its answer, never a walk from the start.
class PublishedText {
 public:
  explicit PublishedText(const char* text) { Assign(text); }
  void Assign(const char* text) {
    utf8_ = text;
    starts_.clear();
    characters_.clear();
    const char* begin = utf8_.c_str();
    const char* end = begin + utf8_.size();
    for (const char* p = begin; p < end; p = g_utf8_next_char(p)) {
      starts_.push_back(static_cast<gint>(p - begin));
      characters_.push_back(g_utf8_get_char(p));
    }
    starts_.push_back(static_cast<gint>(utf8_.size()));
  }
  gint Count() const { return static_cast<gint>(characters_.size()); }
  const char32_t* Characters() const { return characters_.data(); }
  // The characters [start, end), clamped; a negative end is the end of the text.
  gchar* Slice(gint start, gint end) const { return Slice(vx_text::Range(start, end, Count())); }
  gchar* Slice(vx_text::Span span) const {
    return g_strndup(utf8_.c_str() + starts_[span.start],
                     static_cast<gsize>(starts_[span.end] - starts_[span.start]));
  }

 private:
  std::string utf8_;
  std::vector<gint> starts_;  // byte offset of each character, then of the end
  std::u32string characters_;
};

struct VxAnnouncer;

struct KeyListener {
  guint id;
  AtkKeySnoopFunc function;
  gpointer data;
};

// Everything the plugin keeps between calls, made when it starts and gone when it stops (a
// start that fails undoes itself); the ATK objects' callbacks reach it through `state`.
struct PluginState {
  explicit PluginState(const VxA11yHost* h) : host(h) {}
  ~PluginState();
  PluginState(const PluginState&) = delete;
  PluginState& operator=(const PluginState&) = delete;

  // The announcements, told by the host.
  void SpeakPolitely(int node, const char* text);
  void TextChanged(int node, const char* old_text, const char* new_text);
  void AnnounceText(int node);

  const VxA11yHost* host;
  AtkObject* application = nullptr;
  std::vector<AtkObject*> nodes;  // by node number; nodes[0] is the window
  // The frame's children: the host's controls, then objects of the plugin's own.
  std::vector<AtkObject*> frame_children;
  VxAnnouncer* announcer = nullptr;  // where ATK lacks the "notification" signal
  guint notification_signal = 0;     // ATK 2.50 and later
  std::vector<KeyListener> key_listeners;
  guint next_key_listener = 1;

  // GLib's main context, run from the host's loop.
  GMainContext* context = nullptr;
  bool context_acquired = false;
  std::vector<GPollFD> poll_fds;
  std::vector<std::pair<int, int>> watched;  // (fd, poll events) the host watches for us
  gint max_priority = 0;
  bool prepared = false;

  // What has been told since the bridge listens.
  bool publish_scheduled = false;
  bool listening = false;
  bool published_active = false;
  int focused_node = -1;

  DBusConnection* bus = nullptr;  // the bridge's, watched by the guard
};

PluginState* state = nullptr;

const VxA11yHost* Host() { return state->host; }

// ---- The objects -------------------------------------------------------------------------

struct VxWidget {
  AtkObject parent;
  int node;
  PublishedText* text;  // text and label nodes only
};
struct VxWidgetClass {
  AtkObjectClass parent_class;
};
struct VxFrame {
  VxWidget parent;
};
struct VxFrameClass {
  VxWidgetClass parent_class;
};
struct VxText {
  VxWidget parent;
};
struct VxTextClass {
  VxWidgetClass parent_class;
};
struct VxLabel {
  VxWidget parent;
};
struct VxLabelClass {
  VxWidgetClass parent_class;
};
struct VxButton {
  VxWidget parent;
};
struct VxButtonClass {
  VxWidgetClass parent_class;
};
struct VxApplication {
  AtkObject parent;
};
struct VxApplicationClass {
  AtkObjectClass parent_class;
};

void BridgeListens();

void ComponentInit(AtkComponentIface* iface);
void TextInit(AtkTextIface* iface);
void LabelTextInit(AtkTextIface* iface);
void ActionInit(AtkActionIface* iface);
void WindowInit(AtkWindowIface*) {}  // AtkWindow is its signals only

GType vx_widget_get_type();
G_DEFINE_TYPE_WITH_CODE(VxWidget, vx_widget, ATK_TYPE_OBJECT,
                        G_IMPLEMENT_INTERFACE(ATK_TYPE_COMPONENT, ComponentInit))
GType vx_frame_get_type();
G_DEFINE_TYPE_WITH_CODE(VxFrame, vx_frame, vx_widget_get_type(),
                        G_IMPLEMENT_INTERFACE(ATK_TYPE_WINDOW, WindowInit))
GType vx_text_get_type();
G_DEFINE_TYPE_WITH_CODE(VxText, vx_text, vx_widget_get_type(),
                        G_IMPLEMENT_INTERFACE(ATK_TYPE_TEXT, TextInit))
GType vx_label_get_type();
G_DEFINE_TYPE_WITH_CODE(VxLabel, vx_label, vx_widget_get_type(),
                        G_IMPLEMENT_INTERFACE(ATK_TYPE_TEXT, LabelTextInit))
GType vx_button_get_type();
G_DEFINE_TYPE_WITH_CODE(VxButton, vx_button, vx_widget_get_type(),
                        G_IMPLEMENT_INTERFACE(ATK_TYPE_ACTION, ActionInit))
GType vx_application_get_type();
G_DEFINE_TYPE(VxApplication, vx_application, ATK_TYPE_OBJECT)

VxWidget* Widget(gpointer object) { return reinterpret_cast<VxWidget*>(object); }
int NodeOf(gpointer object) { return Widget(object)->node; }
int Kind(int node) { return Host()->kinds[node]; }

gint WidgetChildCount(AtkObject* object) {
  return NodeOf(object) == 0 ? static_cast<gint>(state->frame_children.size()) : 0;
}

AtkObject* WidgetRefChild(AtkObject* object, gint i) {
  if (NodeOf(object) != 0 || i < 0 || i >= static_cast<gint>(state->frame_children.size()))
    return nullptr;
  return ATK_OBJECT(g_object_ref(state->frame_children[static_cast<std::size_t>(i)]));
}

gint IndexInFrame(AtkObject* object) {
  auto found = std::find(state->frame_children.begin(), state->frame_children.end(), object);
  return found == state->frame_children.end()
             ? -1
             : static_cast<gint>(found - state->frame_children.begin());
}

gint WidgetIndexInParent(AtkObject* object) {
  return NodeOf(object) == 0 ? 0 : IndexInFrame(object);
}

AtkStateSet* WidgetStates(AtkObject* object) {
  AtkStateSet* set = atk_state_set_new();
  int node = NodeOf(object);
  unsigned states = Host()->states(Host()->context, node);
  const std::pair<unsigned, AtkStateType> mapped[] = {
      {VX_STATE_FOCUSED, ATK_STATE_FOCUSED},   {VX_STATE_FOCUSABLE, ATK_STATE_FOCUSABLE},
      {VX_STATE_ACTIVE, ATK_STATE_ACTIVE},     {VX_STATE_SHOWING, ATK_STATE_SHOWING},
      {VX_STATE_VISIBLE, ATK_STATE_VISIBLE},   {VX_STATE_ENABLED, ATK_STATE_ENABLED},
      {VX_STATE_ENABLED, ATK_STATE_SENSITIVE}, {VX_STATE_READ_ONLY, ATK_STATE_READ_ONLY},
  };
  for (const auto& [ours, atk] : mapped)
    if (states & ours) atk_state_set_add_state(set, atk);
  switch (Kind(node)) {
    case VX_KIND_TEXT:
      atk_state_set_add_state(set, ATK_STATE_SINGLE_LINE);
      atk_state_set_add_state(set, ATK_STATE_SELECTABLE_TEXT);
      if (!(states & VX_STATE_READ_ONLY)) atk_state_set_add_state(set, ATK_STATE_EDITABLE);
      break;
    case VX_KIND_WINDOW:
      atk_state_set_add_state(set, ATK_STATE_RESIZABLE);
      break;
    default:
      break;
  }
  return set;
}

void WidgetFinalize(GObject* object) {
  delete Widget(object)->text;
  G_OBJECT_CLASS(vx_widget_parent_class)->finalize(object);
}

void vx_widget_class_init(VxWidgetClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = WidgetFinalize;
  AtkObjectClass* atk = ATK_OBJECT_CLASS(klass);
  atk->get_n_children = WidgetChildCount;
  atk->ref_child = WidgetRefChild;
  atk->get_index_in_parent = WidgetIndexInParent;
  atk->ref_state_set = WidgetStates;
}
void vx_widget_init(VxWidget* widget) {
  widget->node = -1;
  widget->text = nullptr;
}
void vx_frame_class_init(VxFrameClass*) {}
void vx_frame_init(VxFrame*) {}
void vx_text_class_init(VxTextClass*) {}
void vx_text_init(VxText*) {}
void vx_label_class_init(VxLabelClass*) {}
void vx_label_init(VxLabel*) {}
void vx_button_class_init(VxButtonClass*) {}
void vx_button_init(VxButton*) {}

gint ApplicationChildCount(AtkObject*) { return 1 + vx_menu::WindowCount(); }
AtkObject* ApplicationRefChild(AtkObject*, gint i) {
  if (i == 1) return vx_menu::RefWindow();
  return i == 0 ? ATK_OBJECT(g_object_ref(state->nodes[0])) : nullptr;
}
gint ApplicationIndexInParent(AtkObject*) { return -1; }

void vx_application_class_init(VxApplicationClass* klass) {
  AtkObjectClass* atk = ATK_OBJECT_CLASS(klass);
  atk->get_n_children = ApplicationChildCount;
  atk->ref_child = ApplicationRefChild;
  atk->get_index_in_parent = ApplicationIndexInParent;
}
void vx_application_init(VxApplication*) {}

// Where the window stands on the screen, which window and parent coordinates count from.
vx_text::Point WindowOrigin() {
  int x = 0, y = 0, width = 0, height = 0;
  Host()->extents(Host()->context, 0, &x, &y, &width, &height);
  return {x, y};
}

// ATK's coordinate types are the bus guard's to bound; any other reads as the window's.
vx_text::Coords CoordsOf(AtkCoordType coords) {
  return vx_text::CoordsOf(coords).value_or(vx_text::Coords::kWindow);
}

// A screen point of the host's as the client asked for it.
void FromScreen(gint* x, gint* y, AtkCoordType coords) {
  vx_text::Point p = vx_text::FromScreen({*x, *y}, CoordsOf(coords), WindowOrigin());
  *x = p.x;
  *y = p.y;
}

// ---- The announcer, where ATK lacks the "notification" signal (before 2.50) -----------------
// Orca 43 speaks an object of role notification when it starts showing (and keeps it in its
// list of notifications). It is never visible, as nothing is drawn for it, so flat review
// and a search of what is on screen pass it by; it shows from one result to the next.

struct VxAnnouncer {
  AtkObject parent;
  gboolean showing;
};
struct VxAnnouncerClass {
  AtkObjectClass parent_class;
};

void AnnouncerComponentInit(AtkComponentIface* iface);
GType vx_announcer_get_type();
G_DEFINE_TYPE_WITH_CODE(VxAnnouncer, vx_announcer, ATK_TYPE_OBJECT,
                        G_IMPLEMENT_INTERFACE(ATK_TYPE_COMPONENT, AnnouncerComponentInit))

AtkStateSet* AnnouncerStates(AtkObject* object) {
  AtkStateSet* set = atk_state_set_new();
  atk_state_set_add_state(set, ATK_STATE_ENABLED);
  if (reinterpret_cast<VxAnnouncer*>(object)->showing)
    atk_state_set_add_state(set, ATK_STATE_SHOWING);
  return set;
}

void vx_announcer_class_init(VxAnnouncerClass* klass) {
  AtkObjectClass* atk = ATK_OBJECT_CLASS(klass);
  atk->get_index_in_parent = IndexInFrame;
  atk->ref_state_set = AnnouncerStates;
}
void vx_announcer_init(VxAnnouncer* object) { object->showing = FALSE; }

// No area of its own: a point at the window's corner.
void AnnouncerExtents(AtkComponent*, gint* x, gint* y, gint* width, gint* height,
                      AtkCoordType coords) {
  vx_text::Point corner = WindowOrigin();
  if (coords != ATK_XY_SCREEN) corner = {0, 0};
  *x = corner.x;
  *y = corner.y;
  *width = *height = 0;
}

void AnnouncerComponentInit(AtkComponentIface* iface) { iface->get_extents = AnnouncerExtents; }

void Announce(const char* text) {
  AtkObject* object = ATK_OBJECT(state->announcer);
  if (state->announcer->showing) atk_object_notify_state_change(object, ATK_STATE_SHOWING, FALSE);
  atk_object_set_name(object, text);
  state->announcer->showing = TRUE;
  atk_object_notify_state_change(object, ATK_STATE_SHOWING, TRUE);
}

// ---- AtkComponent --------------------------------------------------------------------------

void ComponentExtents(AtkComponent* component, gint* x, gint* y, gint* width, gint* height,
                      AtkCoordType coords) {
  int node = NodeOf(component);
  Host()->extents(Host()->context, node, x, y, width, height);
  // Relative to the window, which is its controls' parent too; the window has none but
  // the screen.
  if (node != 0 || coords == ATK_XY_WINDOW) FromScreen(x, y, coords);
}

gboolean ComponentGrabFocus(AtkComponent* component) {
  return Host()->grab_focus(Host()->context, NodeOf(component)) ? TRUE : FALSE;
}

AtkLayer ComponentLayer(AtkComponent* component) {
  return NodeOf(component) == 0 ? ATK_LAYER_WINDOW : ATK_LAYER_WIDGET;
}

void ComponentInit(AtkComponentIface* iface) {
  iface->get_extents = ComponentExtents;
  iface->grab_focus = ComponentGrabFocus;
  iface->get_layer = ComponentLayer;
}

// ---- AtkText: one line, read through character offsets -------------------------------------

const PublishedText& TextOf(gpointer object) { return *Widget(object)->text; }

gchar* TextGetText(AtkText* text, gint start, gint end) { return TextOf(text).Slice(start, end); }

gint TextCharacterCount(AtkText* text) { return TextOf(text).Count(); }

gunichar TextCharacterAt(AtkText* text, gint offset) {
  const PublishedText& value = TextOf(text);
  if (offset < 0 || offset >= value.Count()) return 0;
  return value.Characters()[offset];
}

gint TextCaret(AtkText* text) {
  int caret = 0, anchor = 0;
  Host()->selection(Host()->context, NodeOf(text), &caret, &anchor);
  return caret;
}

gboolean TextSetCaret(AtkText* text, gint offset) {
  offset = std::clamp(offset, 0, TextOf(text).Count());
  Host()->set_selection(Host()->context, NodeOf(text), offset, offset);
  return TRUE;
}

gint TextSelectionCount(AtkText* text) {
  int caret = 0, anchor = 0;
  Host()->selection(Host()->context, NodeOf(text), &caret, &anchor);
  return caret != anchor ? 1 : 0;
}

gchar* TextSelection(AtkText* text, gint n, gint* start, gint* end) {
  int caret = 0, anchor = 0;
  Host()->selection(Host()->context, NodeOf(text), &caret, &anchor);
  if (n != 0 || caret == anchor) {
    *start = *end = 0;
    return nullptr;
  }
  *start = std::min(caret, anchor);
  *end = std::max(caret, anchor);
  return TextOf(text).Slice(*start, *end);
}

gboolean TextSetSelection(AtkText* text, gint n, gint start, gint end) {
  if (n != 0) return FALSE;
  gint count = TextOf(text).Count();
  Host()->set_selection(Host()->context, NodeOf(text), std::clamp(end, 0, count),
                        std::clamp(start, 0, count));
  return TRUE;
}

gboolean TextAddSelection(AtkText* text, gint start, gint end) {
  return TextSelectionCount(text) == 0 && TextSetSelection(text, 0, start, end);
}

gboolean TextRemoveSelection(AtkText* text, gint n) {
  if (n != 0 || TextSelectionCount(text) == 0) return FALSE;
  gint caret = TextCaret(text);
  Host()->set_selection(Host()->context, NodeOf(text), caret, caret);
  return TRUE;
}

AtkAttributeSet* Attributes(AtkText* text) {
  int node = NodeOf(text);
  auto add = [](AtkAttributeSet* set, AtkTextAttribute which, const char* value) {
    auto* attribute = static_cast<AtkAttribute*>(g_malloc(sizeof(AtkAttribute)));
    attribute->name = g_strdup(atk_text_attribute_get_name(which));
    attribute->value = g_strdup(value);
    return g_slist_prepend(set, attribute);
  };
  AtkAttributeSet* set = nullptr;
  set = add(set, ATK_TEXT_ATTR_FAMILY_NAME, Host()->font_family(Host()->context, node));
  set = add(set, ATK_TEXT_ATTR_SIZE,
            std::to_string(Host()->font_size(Host()->context, node)).c_str());
  set = add(set, ATK_TEXT_ATTR_WEIGHT, "400");
  set = add(set, ATK_TEXT_ATTR_STYLE, atk_text_attribute_get_value(ATK_TEXT_ATTR_STYLE, 0));
  bool editable =
      Kind(node) == VX_KIND_TEXT && !(Host()->states(Host()->context, node) & VX_STATE_READ_ONLY);
  set = add(set, ATK_TEXT_ATTR_EDITABLE, editable ? "true" : "false");
  set = add(set, ATK_TEXT_ATTR_DIRECTION, atk_text_attribute_get_value(ATK_TEXT_ATTR_DIRECTION, 1));
  return set;
}

// One run covers the whole text: the field draws it all in one font.
AtkAttributeSet* TextRunAttributes(AtkText* text, gint, gint* start, gint* end) {
  *start = 0;
  *end = TextOf(text).Count();
  return Attributes(text);
}

gchar* StringAt(AtkText* text, gint offset, vx_text::Granularity granularity, gint* start,
                gint* end) {
  const PublishedText& value = TextOf(text);
  vx_text::Span span = vx_text::StringAt(value.Characters(), value.Count(), offset, granularity);
  *start = span.start;
  *end = span.end;
  return value.Slice(span);
}

// A granularity or boundary beyond ATK's is refused on the bus; should one come another
// way, it reads as the whole line.
gchar* TextStringAt(AtkText* text, gint offset, AtkTextGranularity granularity, gint* start,
                    gint* end) {
  return StringAt(text, offset,
                  vx_text::GranularityOf(granularity).value_or(vx_text::Granularity::kLine), start,
                  end);
}

gchar* TextAtOffset(AtkText* text, gint offset, AtkTextBoundary boundary, gint* start, gint* end) {
  return StringAt(text, offset,
                  vx_text::GranularityOfBoundary(boundary).value_or(vx_text::Granularity::kLine),
                  start, end);
}

vx_text::Rect CharacterBox(AtkText* text, gint offset) {
  vx_text::Rect box{};
  offset = std::clamp(offset, 0, TextOf(text).Count());
  Host()->character_extents(Host()->context, NodeOf(text), offset, &box.x, &box.y, &box.width,
                            &box.height);
  return box;
}

void TextCharacterExtents(AtkText* text, gint offset, gint* x, gint* y, gint* width, gint* height,
                          AtkCoordType coords) {
  vx_text::Rect box = CharacterBox(text, offset);
  FromScreen(&box.x, &box.y, coords);
  *x = box.x;
  *y = box.y;
  *width = box.width;
  *height = box.height;
}

// One line: the range runs from its first character's left edge to its last one's right.
vx_text::Rect RangeBox(AtkText* text, vx_text::Span span) {
  vx_text::Rect first = CharacterBox(text, span.start);
  if (span.end <= span.start) return {first.x, first.y, 0, first.height};
  return vx_text::Union(first, CharacterBox(text, span.end - 1));
}

void TextRangeExtents(AtkText* text, gint start, gint end, AtkCoordType coords,
                      AtkTextRectangle* rect) {
  vx_text::Rect box = RangeBox(text, vx_text::Range(start, end, TextOf(text).Count()));
  FromScreen(&box.x, &box.y, coords);
  *rect = {box.x, box.y, box.width, box.height};
}

gint TextOffsetAtPoint(AtkText* text, gint x, gint y, AtkCoordType coords) {
  std::optional<vx_text::Point> screen =
      vx_text::ToScreen({x, y}, CoordsOf(coords), WindowOrigin());
  if (!screen) return -1;  // beyond any screen: no character there
  return Host()->offset_at_point(Host()->context, NodeOf(text), screen->x, screen->y);
}

// The runs of characters inside a client's box, worked out here rather than by ATK's
// default, whose sums of a client's numbers overflow. One line: at most one run.
AtkTextRange** TextBoundedRanges(AtkText* text, AtkTextRectangle* rect, AtkCoordType coords,
                                 AtkTextClipType x_clip, AtkTextClipType y_clip) {
  gint count = TextOf(text).Count();
  vx_text::Rect clip{rect->x, rect->y, rect->width, rect->height};
  gint start = 0;
  while (start < count) {
    vx_text::Rect box = CharacterBox(text, start);
    FromScreen(&box.x, &box.y, coords);
    if (vx_text::Contains(box, clip, x_clip, y_clip)) break;
    ++start;
  }
  gint end = start;
  while (end < count) {
    vx_text::Rect box = CharacterBox(text, end);
    FromScreen(&box.x, &box.y, coords);
    if (!vx_text::Contains(box, clip, x_clip, y_clip)) break;
    ++end;
  }
  if (end == start) return nullptr;
  auto* range = g_new0(AtkTextRange, 1);
  range->start_offset = start;
  range->end_offset = end;
  range->content = TextOf(text).Slice(vx_text::Span{start, end});
  vx_text::Rect box = RangeBox(text, {start, end});
  FromScreen(&box.x, &box.y, coords);
  range->bounds = {box.x, box.y, box.width, box.height};
  auto** ranges = g_new0(AtkTextRange*, 2);
  ranges[0] = range;
  return ranges;
}

void TextInit(AtkTextIface* iface) {
  iface->get_text = TextGetText;
  iface->get_character_count = TextCharacterCount;
  iface->get_character_at_offset = TextCharacterAt;
  iface->get_caret_offset = TextCaret;
  iface->set_caret_offset = TextSetCaret;
  iface->get_n_selections = TextSelectionCount;
  iface->get_selection = TextSelection;
  iface->set_selection = TextSetSelection;
  iface->add_selection = TextAddSelection;
  iface->remove_selection = TextRemoveSelection;
  iface->get_run_attributes = TextRunAttributes;
  iface->get_default_attributes = Attributes;
  iface->get_string_at_offset = TextStringAt;
  iface->get_text_at_offset = TextAtOffset;
  iface->get_character_extents = TextCharacterExtents;
  iface->get_range_extents = TextRangeExtents;
  iface->get_offset_at_point = TextOffsetAtPoint;
  iface->get_bounded_ranges = TextBoundedRanges;
}

// A label's text, as GTK's label publishes it when it cannot be selected: read, never given a
// caret or a selection.
gboolean LabelSetCaret(AtkText*, gint) { return FALSE; }
gboolean LabelSetSelection(AtkText*, gint, gint, gint) { return FALSE; }
gboolean LabelAddSelection(AtkText*, gint, gint) { return FALSE; }
gboolean LabelRemoveSelection(AtkText*, gint) { return FALSE; }

void LabelTextInit(AtkTextIface* iface) {
  TextInit(iface);
  iface->set_caret_offset = LabelSetCaret;
  iface->set_selection = LabelSetSelection;
  iface->add_selection = LabelAddSelection;
  iface->remove_selection = LabelRemoveSelection;
}

// ---- AtkAction: "click" ----------------------------------------------------------------------

gint ActionCount(AtkAction*) { return 1; }
const gchar* ActionName(AtkAction*, gint i) { return i == 0 ? "click" : nullptr; }
// None: a GTK button's binding is its label's mnemonic (Alt and a letter), and this button's
// caption has none. A screen reader speaks a binding as the button's shortcut.
const gchar* ActionKeyBinding(AtkAction*, gint) { return nullptr; }
gboolean ActionDo(AtkAction* action, gint i) {
  if (i != 0) return FALSE;
  Host()->press(Host()->context, NodeOf(action));
  return TRUE;
}

void ActionInit(AtkActionIface* iface) {
  iface->get_n_actions = ActionCount;
  iface->get_name = ActionName;
  iface->get_localized_name = ActionName;
  iface->get_keybinding = ActionKeyBinding;
  iface->do_action = ActionDo;
}

// ---- AtkUtil: the root, the toolkit, key snoopers ----------------------------------------------

AtkObject* UtilRoot() { return state ? state->application : nullptr; }
const gchar* UtilToolkitName() { return "FLTK"; }
const gchar* UtilToolkitVersion() { return "1.3"; }

// The bridge adds its key listener with its event listeners, once a screen reader has
// asked it for events.
guint UtilAddKeyListener(AtkKeySnoopFunc function, gpointer data) {
  if (!state) return 0;  // a start that failed
  BridgeListens();
  state->key_listeners.push_back({state->next_key_listener, function, data});
  return state->next_key_listener++;
}

void UtilRemoveKeyListener(guint id) {
  if (!state) return;
  std::erase_if(state->key_listeners, [id](const KeyListener& l) { return l.id == id; });
}

void OverrideUtil() {
  auto* util = static_cast<AtkUtilClass*>(g_type_class_ref(ATK_TYPE_UTIL));
  util->get_root = UtilRoot;
  util->get_toolkit_name = UtilToolkitName;
  util->get_toolkit_version = UtilToolkitVersion;
  util->add_key_event_listener = UtilAddKeyListener;
  util->remove_key_event_listener = UtilRemoveKeyListener;
}

// ---- GLib's main context, run from the host's loop -------------------------------------------

void SyncWatches() {
  std::vector<std::pair<int, int>> wanted;
  for (const GPollFD& p : state->poll_fds) {
    auto found =
        std::find_if(wanted.begin(), wanted.end(), [&](const auto& w) { return w.first == p.fd; });
    if (found == wanted.end())
      wanted.emplace_back(p.fd, p.events);
    else
      found->second |= p.events;
  }
  for (const auto& w : state->watched)
    if (std::find(wanted.begin(), wanted.end(), w) == wanted.end())
      Host()->unwatch_fd(Host()->context, w.first);
  for (const auto& w : wanted)
    if (std::find(state->watched.begin(), state->watched.end(), w) == state->watched.end())
      Host()->watch_fd(Host()->context, w.first, w.second);
  state->watched = std::move(wanted);
}

// One check and dispatch of what the last turn prepared, then the next preparation: its
// descriptors and deadline handed to the host's loop.
void LoopTurn() {
  if (state->prepared) {
    g_poll(state->poll_fds.data(), static_cast<guint>(state->poll_fds.size()), 0);
    if (g_main_context_check(state->context, state->max_priority, state->poll_fds.data(),
                             static_cast<gint>(state->poll_fds.size())))
      g_main_context_dispatch(state->context);
  }
  gboolean ready = g_main_context_prepare(state->context, &state->max_priority);
  gint timeout = -1;
  if (state->poll_fds.size() < 8) state->poll_fds.resize(8);
  for (;;) {
    gint n =
        g_main_context_query(state->context, state->max_priority, &timeout, state->poll_fds.data(),
                             static_cast<gint>(state->poll_fds.size()));
    if (n <= static_cast<gint>(state->poll_fds.size())) {
      state->poll_fds.resize(static_cast<std::size_t>(n));
      break;
    }
    state->poll_fds.resize(static_cast<std::size_t>(n));
  }
  state->prepared = true;
  SyncWatches();
  Host()->wake_within(Host()->context, ready ? 0 : timeout);
}

// ---- What the host reports -------------------------------------------------------------------

// Until the bridge listens, whatever is emitted is lost, and ATK's focus tracker would
// drop the same focus told again later: nothing is told before then, and once it listens
// it hears the window's state as it is at that moment, once.

void FocusChanged(int node) {
  if (!state->listening || node == state->focused_node) return;
  if (state->focused_node >= 0)
    atk_object_notify_state_change(state->nodes[state->focused_node], ATK_STATE_FOCUSED, FALSE);
  state->focused_node = node;
  if (node < 0) return;
  // The focus goes first: a screen reader told of a selection before it names the field.
  atk_object_notify_state_change(state->nodes[node], ATK_STATE_FOCUSED, TRUE);
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS  // still what the bridge's "focus:" event comes from
      atk_focus_tracker_notify(state->nodes[node]);
  G_GNUC_END_IGNORE_DEPRECATIONS
}

void WindowActive(int active) {
  if (!state->listening || (active != 0) == state->published_active) return;
  state->published_active = active != 0;
  AtkObject* window = state->nodes[0];
  g_signal_emit_by_name(window, active ? "activate" : "deactivate");
  atk_object_notify_state_change(window, ATK_STATE_ACTIVE, active ? TRUE : FALSE);
}

// Run from the loop after the bridge has added all its listeners and read which events
// the screen readers want (in the same reply that made it add them).
gboolean PublishStart(gpointer) {
  state->listening = true;
  if (Host()->states(Host()->context, 0) & VX_STATE_ACTIVE) WindowActive(1);
  for (int node = 1; node < Host()->node_count; ++node)
    if (Host()->states(Host()->context, node) & VX_STATE_FOCUSED) FocusChanged(node);
  return G_SOURCE_REMOVE;
}

void BridgeListens() {
  if (state->publish_scheduled) return;
  state->publish_scheduled = true;
  g_idle_add(PublishStart, nullptr);
}

// Politely: what the person is hearing is not cut off.
void PluginState::SpeakPolitely(int node, const char* text) {
  if (notification_signal)
    g_signal_emit(nodes[node], notification_signal, 0, text, 1 /* ATK_LIVE_POLITE */);
  else if (announcer)
    Announce(text);
}

void PluginState::TextChanged(int node, const char* old_text, const char* new_text) {
  VxWidget* widget = Widget(nodes[node]);
  if (!widget->text) return;
  widget->text->Assign(new_text);
  if (!listening) return;
  gint removed = static_cast<gint>(g_utf8_strlen(old_text, -1));
  gint inserted = widget->text->Count();
  if (removed > 0) g_signal_emit_by_name(widget, "text-remove", 0, removed, old_text);
  if (inserted > 0) g_signal_emit_by_name(widget, "text-insert", 0, inserted, new_text);
}

void PluginState::AnnounceText(int node) {
  VxWidget* widget = Widget(nodes[node]);
  if (!widget->text || !listening || widget->text->Count() == 0) return;
  gchar* text = widget->text->Slice(0, -1);
  SpeakPolitely(node, text);
  g_free(text);
}

// Only the field with the focus speaks of its selection, as GTK's entries do.
void SelectionChanged(int node) {
  if (!state->listening || node != state->focused_node) return;
  AtkObject* object = state->nodes[node];
  g_signal_emit_by_name(object, "text-caret-moved", TextCaret(ATK_TEXT(object)));
  g_signal_emit_by_name(object, "text-selection-changed");
}

// A key's text as GTK 3 reports it: what it typed when that starts with a visible character,
// else its keysym's name. So Ctrl+A, which types a control character, reads "a", and Space
// reads "space": a screen reader echoes the key by that text.
const char* KeyText(const char* typed, const char* name) {
  // Text that is empty or not UTF-8 gives no character that is graphic.
  return g_unichar_isgraph(g_utf8_get_char_validated(typed, -1)) ? typed : name;
}

int KeyEvent(int pressed, unsigned keysym, unsigned keycode, unsigned modifiers, const char* typed,
             const char* name, unsigned timestamp) {
  const char* text = KeyText(typed, name);
  AtkKeyEventStruct event{};
  event.type = pressed ? ATK_KEY_EVENT_PRESS : ATK_KEY_EVENT_RELEASE;
  event.state = modifiers;
  event.keyval = keysym;
  event.length = static_cast<gint>(std::char_traits<char>::length(text));
  event.string = const_cast<gchar*>(text);
  event.keycode = static_cast<guint16>(keycode);
  event.timestamp = timestamp;
  int consumed = 0;
  auto listeners = state->key_listeners;  // a listener may remove itself
  for (const KeyListener& l : listeners)
    if (l.function(&event, l.data)) consumed = 1;
  return consumed;
}

// As GTK tells of a widget's new allocation: its rectangle in the window.
void BoundsChanged(int node) {
  if (!state->listening) return;
  AtkRectangle rect{};
  Host()->extents(Host()->context, node, &rect.x, &rect.y, &rect.width, &rect.height);
  FromScreen(&rect.x, &rect.y, ATK_XY_WINDOW);
  if (node == 0) rect.x = rect.y = 0;
  g_signal_emit_by_name(state->nodes[node], "bounds-changed", &rect);
}

void TextChanged(int node, const char* old_text, const char* new_text) {
  state->TextChanged(node, old_text, new_text);
}
void AnnounceText(int node) { state->AnnounceText(node); }

const VxA11yPlugin plugin = {LoopTurn,         FocusChanged, WindowActive,   TextChanged,
                             SelectionChanged, KeyEvent,     vx_menu::Shown, vx_menu::Highlighted,
                             AnnounceText,     BoundsChanged};

PluginState::~PluginState() {
  vx_guard::Unwatch(bus);
  if (bus) dbus_connection_unref(bus);
  for (AtkObject* node : nodes) g_object_unref(node);
  if (announcer) g_object_unref(announcer);
  if (application) g_object_unref(application);
  if (context_acquired) g_main_context_release(context);
}

AtkObject* MakeNode(int node) {
  GType type = vx_widget_get_type();
  AtkRole role = ATK_ROLE_LABEL;
  switch (Host()->kinds[node]) {
    case VX_KIND_WINDOW:
      type = vx_frame_get_type();
      role = ATK_ROLE_FRAME;
      break;
    case VX_KIND_TEXT:
      type = vx_text_get_type();
      role = ATK_ROLE_TEXT;
      break;
    case VX_KIND_BUTTON:
      type = vx_button_get_type();
      role = ATK_ROLE_PUSH_BUTTON;
      break;
    case VX_KIND_LABEL:
      type = vx_label_get_type();
      break;
    default:
      break;
  }
  auto* object = ATK_OBJECT(g_object_new(type, nullptr));
  Widget(object)->node = node;
  if (Host()->kinds[node] == VX_KIND_TEXT || Host()->kinds[node] == VX_KIND_LABEL)
    Widget(object)->text = new PublishedText(Host()->text(Host()->context, node));
  atk_object_initialize(object, nullptr);
  atk_object_set_role(object, role);
  atk_object_set_name(object, Host()->name(Host()->context, node));
  return object;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) const VxA11yPlugin* vx_a11y_start(
    const VxA11yHost* h) {
  if (!h || h->version != VX_A11Y_API_VERSION || h->node_count < 1 || state) return nullptr;
  auto made = std::make_unique<PluginState>(h);
  state = made.get();
  auto fail = [] {
    state = nullptr;  // what was made goes with `made`
    return nullptr;
  };
  state->context = g_main_context_default();
  state->context_acquired = g_main_context_acquire(state->context);
  if (!state->context_acquired) return fail();
  OverrideUtil();

  // The whole tree exists before the bridge first walks it.
  state->application = ATK_OBJECT(g_object_new(vx_application_get_type(), nullptr));
  atk_object_initialize(state->application, nullptr);
  atk_object_set_role(state->application, ATK_ROLE_APPLICATION);
  atk_object_set_name(state->application, h->application_title);
  vx_menu::Start(h, state->application);
  for (int node = 0; node < h->node_count; ++node) state->nodes.push_back(MakeNode(node));
  state->frame_children.assign(state->nodes.begin() + 1, state->nodes.end());
  state->notification_signal = g_signal_lookup("notification", ATK_TYPE_OBJECT);
  if (!state->notification_signal) {
    state->announcer = static_cast<VxAnnouncer*>(g_object_new(vx_announcer_get_type(), nullptr));
    atk_object_initialize(ATK_OBJECT(state->announcer), nullptr);
    atk_object_set_role(ATK_OBJECT(state->announcer), ATK_ROLE_NOTIFICATION);
    state->frame_children.push_back(ATK_OBJECT(state->announcer));
  }
  atk_object_set_parent(state->nodes[0], state->application);
  for (AtkObject* child : state->frame_children) atk_object_set_parent(child, state->nodes[0]);

  if (atk_bridge_adaptor_init(nullptr, nullptr) != 0) return fail();
  // The bridge serves every client on libatspi's connection to the accessibility bus; the
  // guard sees each call there first. Without the guard, no accessibility rather than a
  // window that a client's call can end.
  state->bus = atspi_get_a11y_bus();
  if (state->bus) dbus_connection_ref(state->bus);
  if (!vx_guard::Watch(state->bus)) {
    atk_bridge_adaptor_cleanup();
    return fail();
  }
  LoopTurn();
  made.release();
  return &plugin;
}
