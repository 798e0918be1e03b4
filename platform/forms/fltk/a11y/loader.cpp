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
#include <string>
#include <vector>

#include "backend.h"
#include "desktop_status.h"
#include "menu_host.h"
#include "plugin_api.h"

namespace forms::backend::a11y {
namespace {

Fl_Window* window = nullptr;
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

// FLTK reads "@@" in a label as one '@'.
std::string LabelOf(const Fl_Widget* widget) {
  std::string label;
  const char* text = widget->label();
  for (const char* p = text ? text : ""; *p; ++p) {
    label += *p;
    if (p[0] == '@' && p[1] == '@') ++p;
  }
  return Drawn(label.c_str());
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

const VxA11yPlugin* plugin = nullptr;
std::vector<Fl_Widget*> widgets;  // by node; widgets[0] is the window
std::vector<int> kinds;
std::string returned_name, returned_text, returned_family;

struct Seen {
  std::string text;  // the bytes, as last reported
  int caret = 0, anchor = 0;
};
std::vector<Seen> seen;
bool pressed = false;  // a press was handled since the last turn
int seen_focus = -1;
bool seen_active = false;

Fl_Input* InputOf(int node) {
  return kinds[node] == VX_KIND_TEXT ? static_cast<Fl_Input*>(widgets[node]) : nullptr;
}

int FocusNode() {
  if (menu::Open()) return -1;  // the context menu has it
  for (std::size_t node = 1; node < widgets.size(); ++node)
    if (Fl::focus() == widgets[node]) return static_cast<int>(node);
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
  bool pressed_now = pressed;
  pressed = false;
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
  for (std::size_t node = 1; node < widgets.size(); ++node) {
    Fl_Input* input = InputOf(static_cast<int>(node));
    if (!input) continue;
    Seen& s = seen[node];
    std::string now(input->value(), static_cast<std::size_t>(input->size()));
    if (now != s.text) {
      std::string before = Drawn(s.text.data(), static_cast<int>(s.text.size()));
      s.text = now;
      plugin->text_changed(static_cast<int>(node), before.c_str(),
                           Drawn(now.data(), input->size()).c_str());
    } else if (pressed_now && input->readonly()) {
      plugin->text_repeated(static_cast<int>(node));
    }
    int caret = CharOffset(input, input->position()), anchor = CharOffset(input, input->mark());
    if (caret != s.caret || anchor != s.anchor) {
      s.caret = caret;
      s.anchor = anchor;
      plugin->selection_changed(static_cast<int>(node));
    }
  }
}

const char* HostName(void*, int node) {
  returned_name = node == 0                     ? Drawn(window->label())
                  : kinds[node] == VX_KIND_TEXT ? kReadOnlyFieldName
                                                : LabelOf(widgets[node]);
  return returned_name.c_str();
}

const char* HostText(void*, int node) {
  Fl_Input* input = InputOf(node);
  returned_text = input ? Drawn(input->value(), input->size()) : "";
  return returned_text.c_str();
}

unsigned HostStates(void*, int node) {
  Fl_Widget* widget = widgets[node];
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
  Fl_Widget* widget = widgets[node];
  *x = window->x() + (node == 0 ? 0 : widget->x());
  *y = window->y() + (node == 0 ? 0 : widget->y());
  *width = widget->w();
  *height = widget->h();
}

// Fl_Input_'s horizontal scroll, which it keeps to itself.
struct InputScroll : Fl_Input {
  static int Of(const Fl_Input* input) { return (input->*&InputScroll::xscroll)(); }
};

// Where Fl_Input_::drawtext() puts the characters of a one-line field: from its box's inner
// left edge, one pixel in, less the scroll, each after the one before (Xft does not kern);
// vertically centred; a control character drawn as ^X.
struct TextLine {
  double origin;  // screen x of the first character's left edge
  int top, height;
};

TextLine LineOf(const Fl_Input* input) {
  fl_font(input->textfont(), input->textsize());
  Fl_Boxtype box = input->box();
  int height = fl_height();
  int inner_h = input->h() - Fl::box_dh(box);
  return {window->x() + input->x() + Fl::box_dx(box) - InputScroll::Of(input) + 1.0,
          window->y() + input->y() + Fl::box_dy(box) + (inner_h - height) / 2, height};
}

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

void HostCharacterExtents(void*, int node, int offset, int* x, int* y, int* width, int* height) {
  Fl_Input* input = InputOf(node);
  if (!input) {
    HostExtents(nullptr, node, x, y, width, height);
    return;
  }
  TextLine line = LineOf(input);
  const char* p = input->value();
  const char* end = p + input->size();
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
  Fl_Input* input = InputOf(node);
  if (!input) return -1;
  TextLine line = LineOf(input);
  if (y < line.top || y >= line.top + line.height || x < line.origin) return -1;
  const char* p = input->value();
  const char* end = p + input->size();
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
  const char* name = Fl::get_font(input ? input->textfont() : widgets[node]->labelfont());
  returned_family = name ? name : "";
  // The backend names a family with a leading space: the regular face.
  returned_family.erase(0, returned_family.find_first_not_of(' '));
  return returned_family.c_str();
}

int HostFontSize(void*, int node) {
  Fl_Input* input = InputOf(node);
  int pixels = input ? input->textsize() : widgets[node]->labelsize();
  const int dpi = FormDpi(nullptr);  // the display's, which the form follows
  return (pixels * 72 + dpi / 2) / dpi;
}

int HostGrabFocus(void*, int node) {
  if (node == 0 || !(HostStates(nullptr, node) & VX_STATE_FOCUSABLE)) return 0;
  int taken = widgets[node]->take_focus();
  Sync();
  return taken;
}

void Press(void* data) {
  auto* button = static_cast<Fl_Widget*>(data);
  if (button->active_r() && button->visible_r()) button->do_callback();
  Sync();
}

void HostPress(void*, int node) {
  if (kinds[node] == VX_KIND_BUTTON) Fl::add_timeout(0.0, Press, widgets[node]);
}

void Woken(int, void*) {}  // the loop turn that follows does the work
void WokenByTime(void*) {}

void HostWatchFd(void*, int fd, int poll_events) {
  int when = 0;
  if (poll_events & POLLIN) when |= FL_READ;
  if (poll_events & POLLOUT) when |= FL_WRITE;
  if (poll_events & POLLPRI) when |= FL_EXCEPT;
  Fl::remove_fd(fd);
  Fl::add_fd(fd, when, Woken, nullptr);
}

void HostUnwatchFd(void*, int fd) { Fl::remove_fd(fd); }

void HostWakeWithin(void*, int milliseconds) {
  Fl::remove_timeout(WokenByTime);
  if (milliseconds >= 0) Fl::add_timeout(milliseconds / 1000.0, WokenByTime);
}

VxA11yHost host;

// Keys reach assistive tools before the window: one that takes a key keeps it.
bool KeyTaken(int event) {
  if (!fl_xevent || (fl_xevent->type != KeyPress && fl_xevent->type != KeyRelease)) return false;
  XKeyEvent key = fl_xevent->xkey;
  KeySym keysym = 0;
  char buffer[32];
  XLookupString(&key, buffer, sizeof buffer, &keysym, nullptr);
  std::string text;
  const char* typed = Fl::event_text();
  if (event == FL_KEYDOWN && typed && *typed &&
      ((key.state & ControlMask) || static_cast<unsigned char>(*typed) > ' '))
    text = typed;
  else if (const char* name = XKeysymToString(keysym))
    text = name;
  return plugin->key_event(event == FL_KEYDOWN, static_cast<unsigned>(keysym), key.keycode,
                           key.state, text.c_str(), static_cast<unsigned>(key.time)) != 0;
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

std::string ExecutableDir() {
  char path[4096];
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return {};
  std::string exe(path, static_cast<std::size_t>(n));
  return exe.substr(0, exe.rfind('/'));
}

void StartPlugin() {
  if (plugin || widgets.size() > 0) return;
  const char* file = "libvendrolix-a11y.so";
  std::string dir = ExecutableDir();
  void* library = nullptr;
  // Installed: a private folder beside bin/. In the build tree: beside the executable.
  for (std::string path : {dir + "/../lib/vendrolix/a11y/" + file, dir + "/" + file})
    if ((library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL))) break;
  if (!library) return;
  auto start = reinterpret_cast<VxA11yStart>(dlsym(library, VX_A11Y_ENTRY));
  if (!start) return;

  widgets.push_back(window);
  kinds.push_back(VX_KIND_WINDOW);
  for (int i = 0; i < window->children(); ++i) {
    Fl_Widget* child = window->child(i);
    if (dynamic_cast<Fl_Input*>(child))
      kinds.push_back(VX_KIND_TEXT);
    else if (dynamic_cast<Fl_Button*>(child))
      kinds.push_back(VX_KIND_BUTTON);
    else if (child->label() && *child->label())
      kinds.push_back(VX_KIND_LABEL);
    else
      continue;  // the empty box that takes the window's resizing
    widgets.push_back(child);
  }
  seen.resize(widgets.size());
  for (std::size_t node = 1; node < widgets.size(); ++node)
    if (Fl_Input* input = InputOf(static_cast<int>(node))) {
      seen[node].text.assign(input->value(), static_cast<std::size_t>(input->size()));
      seen[node].caret = CharOffset(input, input->position());
      seen[node].anchor = CharOffset(input, input->mark());
    }
  seen_focus = FocusNode();
  seen_active = WindowActive();

  host = VxA11yHost{.version = VX_A11Y_API_VERSION,
                    .context = nullptr,
                    .application_title = title.c_str(),
                    .node_count = static_cast<int>(widgets.size()),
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

void Attach(Fl_Window* main_window, const std::string& application_title) {
  window = main_window;
  title = application_title;
  Fl::add_check(EachTurn);
}

void Pressed() { pressed = true; }

void FirstFrameDrawn() {
  if (!window || watching) return;
  watching = true;
  // The frame reaches the screen as the flush that drew it ends: the desktop is asked on
  // the loop's next turn.
  Fl::add_timeout(0.0, StartWatching);
}

}  // namespace forms::backend::a11y
