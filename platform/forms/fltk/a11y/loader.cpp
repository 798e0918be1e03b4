// The window as the accessibility plugin sees it. After the first frame it asks the
// desktop's status (desktop_status.cpp) to tell it when accessibility is on; then it dlopens
// the plugin and serves it the window: its controls, focus, texts, keys and a share of the loop.
#include "loader.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Window.H>
#include <FL/fl_draw.H>
#include <FL/fl_utf8.h>
#include <FL/x.H>
#include <dlfcn.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "backend.h"
#include "desktop_status.h"
#include "fltk_internals.h"
#include "form_window.h"
#include "loop_bridge.h"
#include "menu_host.h"
#include "plugin_api.h"

namespace forms::backend::a11y {
namespace {

FormWindow* window = nullptr;
std::string title;

// ---- Texts as the window draws them -----------------------------------------------------------

// The window's text, character for character as FLTK decodes and draws it, always valid
// UTF-8 on the bus: a byte that does not start a well-formed sequence (overlong, cut short,
// a stray continuation) is drawn as its CP1252 (or Latin-1) character, and read so. FLTK's
// decoder lets encoded surrogates (ED A0 80 ...) through as one character that no font
// draws; it is read as U+FFFD, as is a NUL, which the bus's strings cannot carry.
unsigned DrawnCharacter(const char* p, const char* end, int* length) {
  unsigned ucs = fl_utf8decode(p, end, length);
  if (*length < 1) *length = 1;
  if (ucs == 0 || (ucs >= 0xD800 && ucs <= 0xDFFF) || ucs > 0x10FFFF) ucs = 0xFFFD;
  return ucs;
}

std::string Drawn(const char* text, int size) {
  std::string out;
  const char* end = text + size;
  for (const char* p = text; p < end;) {
    int length = 1;
    unsigned ucs = DrawnCharacter(p, end, &length);
    char buffer[8];
    out.append(buffer, static_cast<std::size_t>(fl_utf8encode(ucs, buffer)));
    p += length;
  }
  return out;
}

std::string Drawn(const char* text) {
  return text ? Drawn(text, static_cast<int>(std::strlen(text))) : "";
}

// A label's bytes as FLTK draws them: it reads "@@" as one '@'.
std::string LabelBytes(const Fl_Widget* widget) {
  std::string label;
  const char* text = widget->label();
  for (const char* p = text ? text : ""; *p; ++p) {
    label += *p;
    if (p[0] == '@' && p[1] == '@') ++p;
  }
  return label;
}

int CharOffset(const Fl_Input* input, int byte) {
  const char* text = input->value();
  const char* end = text + std::min(byte, input->size());
  int count = 0;
  for (const char* p = text; p < end; ++count) {
    int length = 1;
    fl_utf8decode(p, text + input->size(), &length);
    p += length < 1 ? 1 : length;
  }
  return count;
}

int ByteOffset(const Fl_Input* input, int offset) {
  const char* text = input->value();
  const char* end = text + input->size();
  const char* p = text;
  for (int i = 0; i < offset && p < end; ++i) {
    int length = 1;
    fl_utf8decode(p, end, &length);
    p += length < 1 ? 1 : length;
  }
  return static_cast<int>(p - text);
}

// ---- The window as the plugin sees it
// -------------------------------------------------------------

// Node 0 is the window, node n its control n - 1, as the backend lists them.
const VxA11yPlugin* plugin = nullptr;
bool loaded = false;     // tried once, whatever came of it
std::vector<int> kinds;  // each node's, in the plugin's terms
std::string returned_name, returned_text, returned_family;

// What the plugin has not heard yet, and where it last heard a selection was.
struct Seen {
  std::optional<std::string> text_before;  // the text was replaced; it held this
  bool announce = false;                   // what it holds is to be announced
  int caret = 0, anchor = 0;
};
std::vector<Seen> seen;
int seen_focus = -1;
bool seen_active = false;
bool laid_out_again = false;  // every node has a new place and size

int NodeCount() { return static_cast<int>(window->controls.size()) + 1; }

Fl_Widget* WidgetOf(int node) {
  return node == 0 ? window : window->controls[static_cast<std::size_t>(node - 1)]->widget;
}

Fl_Input* InputOf(int node) {
  return node == 0 ? nullptr : window->controls[static_cast<std::size_t>(node - 1)]->input;
}

int NodeOf(const FormControl* control) {
  for (std::size_t i = 0; i < window->controls.size(); ++i)
    if (window->controls[i].get() == control) return static_cast<int>(i) + 1;
  return -1;
}

int FocusNode() {
  if (menu::Open()) return -1;  // the context menu has it
  for (int node = 1; node < NodeCount(); ++node)
    if (Fl::focus() == WidgetOf(node)) return node;
  return -1;
}

bool WindowActive() {
  Fl_Widget* focus = Fl::focus();
  return focus && (focus == window || window->contains(focus));
}

// Tells the plugin what changed since it last heard: the window's activation, then the
// focus, then texts and selections, so that a screen reader names the field before it
// speaks of what is selected in it.
void Sync() {
  if (!plugin) return;
  bool active = WindowActive();
  int focus = FocusNode();
  if (!active && seen_active) {
    if (seen_focus != -1) plugin->focus_changed(seen_focus = -1);
    plugin->window_active(0);
  } else if (active && !seen_active) {
    plugin->window_active(1);
  }
  seen_active = active;
  menu::SyncClosed(plugin);
  if (focus != seen_focus) plugin->focus_changed(seen_focus = focus);
  menu::SyncOpened(plugin);
  if (laid_out_again) {
    laid_out_again = false;
    for (int node = 0; node < NodeCount(); ++node) plugin->bounds_changed(node);
  }
  for (int node = 1; node < NodeCount(); ++node) {
    Fl_Input* input = InputOf(node);
    if (!input) continue;
    Seen& s = seen[static_cast<std::size_t>(node)];
    if (s.text_before) {
      std::string before = Drawn(s.text_before->data(), static_cast<int>(s.text_before->size()));
      s.text_before.reset();
      plugin->text_changed(node, before.c_str(), Drawn(input->value(), input->size()).c_str());
    }
    if (s.announce) plugin->announce(node);
    s.announce = false;
    int caret = CharOffset(input, input->position()), anchor = CharOffset(input, input->mark());
    if (caret != s.caret || anchor != s.anchor) {
      s.caret = caret;
      s.anchor = anchor;
      plugin->selection_changed(node);
    }
  }
}

const char* HostName(void*, int node) {
  returned_name =
      Drawn(node == 0 ? window->caption.c_str()
                      : window->controls[static_cast<std::size_t>(node - 1)]->name.c_str());
  return returned_name.c_str();
}

const char* HostText(void*, int node) {
  Fl_Input* input = InputOf(node);
  returned_text = input                          ? Drawn(input->value(), input->size())
                  : kinds[node] == VX_KIND_LABEL ? Drawn(LabelBytes(WidgetOf(node)).c_str())
                                                 : "";
  return returned_text.c_str();
}

unsigned HostStates(void*, int node) {
  Fl_Widget* widget = WidgetOf(node);
  unsigned states = 0;
  if (widget->visible()) states |= VX_STATE_VISIBLE;
  if (widget->visible_r() && window->shown()) states |= VX_STATE_SHOWING;
  if (widget->active_r()) states |= VX_STATE_ENABLED;
  if (node == 0) {
    if (WindowActive()) states |= VX_STATE_ACTIVE;
    return states;
  }
  if (kinds[node] == VX_KIND_TEXT || kinds[node] == VX_KIND_BUTTON) {
    states |= VX_STATE_FOCUSABLE;
    if (FocusNode() == node) states |= VX_STATE_FOCUSED;
  }
  if (Fl_Input* input = InputOf(node); input && input->readonly()) states |= VX_STATE_READ_ONLY;
  return states;
}

void HostExtents(void*, int node, int* x, int* y, int* width, int* height) {
  Fl_Widget* widget = WidgetOf(node);
  *x = window->x() + (node == 0 ? 0 : widget->x());
  *y = window->y() + (node == 0 ? 0 : widget->y());
  *width = widget->w();
  *height = widget->h();
}

// Fl_Input_'s horizontal scroll, which it keeps to itself.
struct InputScroll : Fl_Input {
  static int Of(const Fl_Input* input) { return (input->*&InputScroll::xscroll)(); }
};

// A text node's one line as the window draws it: its bytes, each character after the one
// before (Xft does not kern), from `origin` (screen x of the first one's left edge); vertically
// centred; a control character drawn as ^X. The line's font is left set.
struct TextLine {
  const char* begin;
  const char* end;
  double origin;
  int top, height;
};
std::string line_label;  // a label line's bytes, until the next line is laid out

// The width of the character at p, as drawn (the font is set).
double Advance(const char* p, const char* end, int* length) {
  DrawnCharacter(p, end, length);
  unsigned char c = static_cast<unsigned char>(*p);
  if (c < ' ' || c == 127) {
    char shown[2] = {'^', static_cast<char>(c ^ 0x40)};
    return fl_width(shown, 2);
  }
  return fl_width(p, *length);
}

double Width(const char* begin, const char* end) {
  double width = 0;
  for (const char* p = begin; p < end;) {
    int length = 1;
    width += Advance(p, end, &length);
    p += length;
  }
  return width;
}

TextLine LineOf(int node) {
  Fl_Widget* widget = WidgetOf(node);
  Fl_Boxtype box = widget->box();
  int left = window->x() + widget->x() + Fl::box_dx(box);
  int inner_w = widget->w() - Fl::box_dw(box), inner_h = widget->h() - Fl::box_dh(box);
  TextLine line{};
  if (Fl_Input* input = InputOf(node)) {
    // Fl_Input_::drawtext(): from the box's inner left edge, one pixel in, less the scroll.
    fl_font(input->textfont(), input->textsize());
    line.begin = input->value();
    line.end = line.begin + input->size();
    line.origin = left - InputScroll::Of(input) + 1.0;
  } else {
    // fl_draw() for Fl_Widget::draw_label(): centred in the box, as the backend aligns its
    // labels, the line's width rounded.
    fl_font(widget->labelfont(), widget->labelsize());
    line_label = LabelBytes(widget);
    line.begin = line_label.data();
    line.end = line.begin + line_label.size();
    line.origin = left + (inner_w - static_cast<int>(Width(line.begin, line.end) + .5)) / 2;
  }
  line.height = fl_height();
  line.top = window->y() + widget->y() + Fl::box_dy(box) + (inner_h - line.height) / 2;
  return line;
}

bool HasText(int node) { return kinds[node] == VX_KIND_TEXT || kinds[node] == VX_KIND_LABEL; }

void HostCharacterExtents(void*, int node, int offset, int* x, int* y, int* width, int* height) {
  if (!HasText(node)) {
    HostExtents(nullptr, node, x, y, width, height);
    return;
  }
  TextLine line = LineOf(node);
  const char* p = line.begin;
  const char* end = line.end;
  double left = line.origin, advance = 0;
  for (int i = 0; p < end; ++i) {
    int length = 1;
    advance = Advance(p, end, &length);
    if (i == offset) break;
    left += advance;
    advance = 0;  // the end of the text: a box of no width
    p += length;
  }
  *x = static_cast<int>(left);
  *width = static_cast<int>(left + advance) - *x;
  *y = line.top;
  *height = line.height;
}

int HostOffsetAtPoint(void*, int node, int x, int y) {
  if (!HasText(node)) return -1;
  TextLine line = LineOf(node);
  if (y < line.top || y >= line.top + line.height || x < line.origin) return -1;
  const char* p = line.begin;
  const char* end = line.end;
  double left = line.origin;
  for (int i = 0; p < end; ++i) {
    int length = 1;
    left += Advance(p, end, &length);
    if (x < left) return i;
    p += length;
  }
  return -1;
}

void HostSelection(void*, int node, int* caret, int* anchor) {
  Fl_Input* input = InputOf(node);
  *caret = input ? CharOffset(input, input->position()) : 0;
  *anchor = input ? CharOffset(input, input->mark()) : 0;
}

void HostSetSelection(void*, int node, int caret, int anchor) {
  if (Fl_Input* input = InputOf(node)) {
    input->position(ByteOffset(input, caret), ByteOffset(input, anchor));
    Sync();
  }
}

const char* HostFontFamily(void*, int node) {
  Fl_Input* input = InputOf(node);
  const char* name = Fl::get_font(input ? input->textfont() : WidgetOf(node)->labelfont());
  returned_family = name ? name : "";
  // The backend names a family with a leading space: the regular face.
  returned_family.erase(0, returned_family.find_first_not_of(' '));
  return returned_family.c_str();
}

int HostFontSize(void*, int node) {
  Fl_Input* input = InputOf(node);
  int pixels = input ? input->textsize() : WidgetOf(node)->labelsize();
  const int dpi = FormDpi(window);
  return (pixels * 72 + dpi / 2) / dpi;
}

int HostGrabFocus(void*, int node) {
  if (node == 0 || !(HostStates(nullptr, node) & VX_STATE_FOCUSABLE)) return 0;
  int taken = WidgetOf(node)->take_focus();
  Sync();
  return taken;
}

void Press(void* data) {
  auto* button = static_cast<Fl_Widget*>(data);
  if (button->active_r() && button->visible_r()) button->do_callback();
  Sync();
}

void HostPress(void*, int node) {
  if (kinds[node] == VX_KIND_BUTTON) Fl::add_timeout(0.0, Press, WidgetOf(node));
}

// GLib's descriptors and deadline as the plugin hands them over: each only turns FLTK's
// loop, whose check runs the plugin's turn, where GLib polls them itself. Made when the
// plugin first asks; it lives as long as the plugin, which is never unloaded.
loop::PolledLoop& PluginLoop() {
  static auto* polled = new loop::PolledLoop;
  return *polled;
}

void HostWatchFd(void*, int fd, int poll_events) {
  PluginLoop().WatchFd(fd, static_cast<short>(poll_events));
}

void HostUnwatchFd(void*, int fd) { PluginLoop().UnwatchFd(fd); }

void HostWakeWithin(void*, int milliseconds) { PluginLoop().WakeWithin(milliseconds); }

VxA11yHost host;

// Keys reach assistive tools before the window: one that takes a key keeps it.
bool KeyTaken(int event) {
  if (!fl_xevent || (fl_xevent->type != KeyPress && fl_xevent->type != KeyRelease)) return false;
  XKeyEvent key = fl_xevent->xkey;
  KeySym keysym = 0;
  char buffer[32];
  XLookupString(&key, buffer, sizeof buffer, &keysym, nullptr);
  const char* typed = event == FL_KEYDOWN ? Fl::event_text() : nullptr;
  const char* name = XKeysymToString(keysym);
  return plugin->key_event(event == FL_KEYDOWN, static_cast<unsigned>(keysym), key.keycode,
                           key.state, typed ? typed : "", name ? name : "",
                           static_cast<unsigned>(key.time)) != 0;
}

int Dispatch(int event, Fl_Window* target) {
  if (event == FL_KEYDOWN || event == FL_KEYUP) {
    Sync();
    if (KeyTaken(event)) return 1;
  }
  int handled = Fl::handle_(event, target);
  Sync();
  return handled;
}

void StartPlugin() {
  if (loaded) return;
  loaded = true;
  const char* file = "libvendrolix-a11y.so";
  std::string exe = ExecutablePath();
  std::string dir = exe.substr(0, exe.rfind('/'));
  void* library = nullptr;
  // Installed: a private folder beside bin/. In the build tree: beside the executable.
  for (std::string path : {dir + "/../lib/vendrolix/a11y/" + file, dir + "/" + file})
    if ((library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL))) break;
  if (!library) return;
  auto start = reinterpret_cast<VxA11yStart>(dlsym(library, VX_A11Y_ENTRY));
  if (!start) return;

  kinds.push_back(VX_KIND_WINDOW);
  for (const auto& control : window->controls)
    kinds.push_back(control->kind == FormControl::Kind::kText     ? VX_KIND_TEXT
                    : control->kind == FormControl::Kind::kButton ? VX_KIND_BUTTON
                                                                  : VX_KIND_LABEL);
  seen.resize(kinds.size());
  for (int node = 1; node < NodeCount(); ++node)
    if (Fl_Input* input = InputOf(node)) {
      seen[static_cast<std::size_t>(node)].caret = CharOffset(input, input->position());
      seen[static_cast<std::size_t>(node)].anchor = CharOffset(input, input->mark());
    }
  seen_focus = FocusNode();
  seen_active = WindowActive();

  host = VxA11yHost{.version = VX_A11Y_API_VERSION,
                    .context = nullptr,
                    .application_title = title.c_str(),
                    .node_count = NodeCount(),
                    .kinds = kinds.data(),
                    .name = HostName,
                    .text = HostText,
                    .states = HostStates,
                    .extents = HostExtents,
                    .selection = HostSelection,
                    .set_selection = HostSetSelection,
                    .font_family = HostFontFamily,
                    .font_size = HostFontSize,
                    .grab_focus = HostGrabFocus,
                    .press = HostPress,
                    .watch_fd = HostWatchFd,
                    .unwatch_fd = HostUnwatchFd,
                    .wake_within = HostWakeWithin,
                    .menu_item_count = menu::ItemCount,
                    .menu_item_name = menu::ItemName,
                    .menu_item_states = menu::ItemStates,
                    .menu_extents = menu::Extents,
                    .character_extents = HostCharacterExtents,
                    .offset_at_point = HostOffsetAtPoint};
  plugin = start(&host);
  if (plugin) Fl::event_dispatch(Dispatch);
}

// ---- After the first frame
// -----------------------------------------------------------------------

bool watching = false;

// The frame is on the screen once the server has taken it, not when the flush that drew it
// ends: that flush woke the server on this processor (Linux runs a process that a socket
// write wakes beside the writer, which it expects to wait for the answer), where it would
// queue behind the work below, a millisecond and more of loading. A round trip lets it
// draw first.
void StartWatching(void*) {
  XSync(fl_display, False);
  WatchStatus(StartPlugin);
}

// Runs each turn of FLTK's loop, before it draws and waits.
void EachTurn(void*) {
  if (plugin) {
    Sync();
    plugin->loop_turn();
  }
}

}  // namespace

void Attach(FormWindow* main_window, const std::string& application_title) {
  window = main_window;
  title = application_title;
  Fl::add_check(EachTurn);
}

void TextChanged(const FormControl* control, const std::string& before) {
  if (!plugin) return;  // it reads the text as it is when it starts
  Seen& s = seen[static_cast<std::size_t>(NodeOf(control))];
  if (!s.text_before) s.text_before = before;  // since the plugin last heard
}

void Announce(const FormControl* control) {
  if (plugin) seen[static_cast<std::size_t>(NodeOf(control))].announce = true;
}

void LaidOutAgain() {
  if (plugin) laid_out_again = true;  // it reads the extents as they are when it starts
}

void FirstFrameDrawn() {
  if (!window || watching) return;
  watching = true;
  // The frame reaches the screen as the flush that drew it ends: the desktop is asked on
  // the loop's next turn.
  Fl::add_timeout(0.0, StartWatching);
}

}  // namespace forms::backend::a11y
