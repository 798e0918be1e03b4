// The window as the accessibility plugin sees it. After the first frame it asks the
// desktop's status (desktop_status.cpp) to tell it when accessibility is on; then it dlopens
// the plugin and serves it the window: its controls, focus, texts, keys and a share of the loop.
#include "loader.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Window.H>
#include <FL/x.H>
#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "backend.h"
#include "desktop_status.h"
#include "drawn_text.h"
#include "fltk_drawing.h"
#include "fltk_internals.h"
#include "form_window.h"
#include "loop_bridge.h"
#include "menu_host.h"
#include "plugin_api.h"

namespace forms::backend::a11y {
namespace {

// ---- Texts as the window draws them -----------------------------------------------------------

// The window's text, character for character as FLTK decodes and draws it, always valid
// UTF-8 on the bus (drawn_text.h).
std::string Drawn(const char* text, int size) {
  return drawn_text::Utf8({text, static_cast<std::size_t>(size)});
}

std::string Drawn(const char* text) { return text ? drawn_text::Utf8(text) : ""; }

std::string_view TextOf(const Fl_Input* input) {
  return {input->value(), static_cast<std::size_t>(input->size())};
}

int CharOffset(const Fl_Input* input, int byte) {
  return static_cast<int>(
      drawn_text::CharacterIndex(TextOf(input), static_cast<std::size_t>(std::max(byte, 0))));
}

int ByteOffset(const Fl_Input* input, int offset) {
  return static_cast<int>(
      drawn_text::ByteIndex(TextOf(input), static_cast<std::size_t>(std::max(offset, 0))));
}

// ---- The window as the plugin sees it
// -------------------------------------------------------------

// What the plugin has not heard yet, and where it last heard a selection was.
struct Seen {
  std::optional<std::string> text_before;  // the text was replaced; it held this
  bool announce = false;                   // what it holds is to be announced
  int caret = 0, anchor = 0;
};

// The loader from Attach to Detach: the window, the plugin once loaded and what it has heard.
// Node 0 is the window, node n its control n - 1, as the backend lists them.
struct Loader {
  FormWindow* window = nullptr;
  std::string title;
  const VxA11yPlugin* plugin = nullptr;
  bool loaded = false;     // tried once, whatever came of it
  bool watching = false;   // the desktop has been asked
  std::vector<int> kinds;  // each node's, in the plugin's terms
  std::string returned_name, returned_text, returned_family;
  std::vector<Seen> seen;
  int seen_focus = -1;
  bool seen_active = false;
  bool laid_out_again = false;  // every node has a new place and size
  VxA11yHost host{};

  int NodeCount();
  Fl_Widget* WidgetOf(int node);
  Fl_Input* InputOf(int node);
  int NodeOf(const FormControl* control);
  int FocusNode();
  bool WindowActive();
  void Sync();
  bool HasText(int node);
  bool KeyTaken(int event);
  void StartPlugin();
  void TextChanged(const FormControl* control, const std::string& before);
  void Announce(const FormControl* control);

  const char* HostName(void*, int node);
  const char* HostText(void*, int node);
  unsigned HostStates(void*, int node);
  void HostExtents(void*, int node, int* x, int* y, int* width, int* height);
  void HostCharacterExtents(void*, int node, int offset, int* x, int* y, int* width, int* height);
  int HostOffsetAtPoint(void*, int node, int x, int y);
  void HostSelection(void*, int node, int* caret, int* anchor);
  void HostSetSelection(void*, int node, int caret, int anchor);
  const char* HostFontFamily(void*, int node);
  int HostFontSize(void*, int node);
  int HostGrabFocus(void*, int node);
  void HostPress(void*, int node);
};

std::unique_ptr<Loader> loader;  // the one there is between Attach and Detach

// A host call of the plugin, answered by the loader.
template <auto member>
struct Forward;
template <typename R, typename... A, R (Loader::*member)(void*, A...)>
struct Forward<member> {
  static R Call(void* context, A... arguments) {
    return (loader.get()->*member)(context, arguments...);
  }
};

int Loader::NodeCount() { return static_cast<int>(window->controls.size()) + 1; }

Fl_Widget* Loader::WidgetOf(int node) {
  return node == 0 ? window : window->controls[static_cast<std::size_t>(node - 1)]->widget;
}

Fl_Input* Loader::InputOf(int node) {
  return node == 0 ? nullptr : window->controls[static_cast<std::size_t>(node - 1)]->input;
}

int Loader::NodeOf(const FormControl* control) {
  for (std::size_t i = 0; i < window->controls.size(); ++i)
    if (window->controls[i].get() == control) return static_cast<int>(i) + 1;
  return -1;
}

int Loader::FocusNode() {
  if (menu::Open()) return -1;  // the context menu has it
  for (int node = 1; node < NodeCount(); ++node)
    if (Fl::focus() == WidgetOf(node)) return node;
  return -1;
}

bool Loader::WindowActive() {
  Fl_Widget* focus = Fl::focus();
  return focus && (focus == window || window->contains(focus));
}

// Tells the plugin what changed since it last heard: the window's activation, then the
// focus, then texts and selections, so that a screen reader names the field before it
// speaks of what is selected in it.
void Loader::Sync() {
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

const char* Loader::HostName(void*, int node) {
  returned_name =
      Drawn(node == 0 ? window->caption.c_str()
                      : window->controls[static_cast<std::size_t>(node - 1)]->name.c_str());
  return returned_name.c_str();
}

const char* Loader::HostText(void*, int node) {
  Fl_Input* input = InputOf(node);
  returned_text =
      input ? Drawn(input->value(), input->size())
      : kinds[node] == VX_KIND_LABEL
          ? Drawn(drawn_text::UnescapeLabel(WidgetOf(node)->label() ? WidgetOf(node)->label() : "")
                      .c_str())
          : "";
  return returned_text.c_str();
}

unsigned Loader::HostStates(void*, int node) {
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

void Loader::HostExtents(void*, int node, int* x, int* y, int* width, int* height) {
  Fl_Widget* widget = WidgetOf(node);
  *x = window->x() + (node == 0 ? 0 : widget->x());
  *y = window->y() + (node == 0 ? 0 : widget->y());
  *width = widget->w();
  *height = widget->h();
}

bool Loader::HasText(int node) {
  return kinds[node] == VX_KIND_TEXT || kinds[node] == VX_KIND_LABEL;
}

void Loader::HostCharacterExtents(void*, int node, int offset, int* x, int* y, int* width,
                                  int* height) {
  if (!HasText(node)) {
    HostExtents(nullptr, node, x, y, width, height);
    return;
  }
  const fltk_drawing::Box box =
      fltk_drawing::Line(*WidgetOf(node))
          .CharacterBox(offset < 0 ? std::string::npos : static_cast<std::size_t>(offset));
  *x = window->x() + box.x;
  *y = window->y() + box.y;
  *width = box.w;
  *height = box.h;
}

int Loader::HostOffsetAtPoint(void*, int node, int x, int y) {
  if (!HasText(node)) return -1;
  return fltk_drawing::Line(*WidgetOf(node)).CharacterAt(x - window->x(), y - window->y());
}

void Loader::HostSelection(void*, int node, int* caret, int* anchor) {
  Fl_Input* input = InputOf(node);
  *caret = input ? CharOffset(input, input->position()) : 0;
  *anchor = input ? CharOffset(input, input->mark()) : 0;
}

void Loader::HostSetSelection(void*, int node, int caret, int anchor) {
  if (Fl_Input* input = InputOf(node)) {
    input->position(ByteOffset(input, caret), ByteOffset(input, anchor));
    Sync();
  }
}

const char* Loader::HostFontFamily(void*, int node) {
  Fl_Input* input = InputOf(node);
  const char* name = Fl::get_font(input ? input->textfont() : WidgetOf(node)->labelfont());
  returned_family = name ? name : "";
  // The backend names a family with a leading space: the regular face.
  returned_family.erase(0, returned_family.find_first_not_of(' '));
  return returned_family.c_str();
}

int Loader::HostFontSize(void*, int node) {
  Fl_Input* input = InputOf(node);
  int pixels = input ? input->textsize() : WidgetOf(node)->labelsize();
  const int dpi = FormDpi(window);
  return (pixels * 72 + dpi / 2) / dpi;
}

int Loader::HostGrabFocus(void*, int node) {
  if (node == 0 || !(HostStates(nullptr, node) & VX_STATE_FOCUSABLE)) return 0;
  int taken = WidgetOf(node)->take_focus();
  Sync();
  return taken;
}

void Press(void* data) {
  auto* button = static_cast<Fl_Widget*>(data);
  if (button->active_r() && button->visible_r()) button->do_callback();
  if (loader) loader->Sync();
}

void Loader::HostPress(void*, int node) {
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

// Keys reach assistive tools before the window: one that takes a key keeps it.
bool Loader::KeyTaken(int event) {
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
    loader->Sync();
    if (loader->KeyTaken(event)) return 1;
  }
  int handled = Fl::handle_(event, target);
  loader->Sync();
  return handled;
}

void Loader::StartPlugin() {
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
                    .name = Forward<&Loader::HostName>::Call,
                    .text = Forward<&Loader::HostText>::Call,
                    .states = Forward<&Loader::HostStates>::Call,
                    .extents = Forward<&Loader::HostExtents>::Call,
                    .selection = Forward<&Loader::HostSelection>::Call,
                    .set_selection = Forward<&Loader::HostSetSelection>::Call,
                    .font_family = Forward<&Loader::HostFontFamily>::Call,
                    .font_size = Forward<&Loader::HostFontSize>::Call,
                    .grab_focus = Forward<&Loader::HostGrabFocus>::Call,
                    .press = Forward<&Loader::HostPress>::Call,
                    .watch_fd = HostWatchFd,
                    .unwatch_fd = HostUnwatchFd,
                    .wake_within = HostWakeWithin,
                    .menu_item_count = menu::ItemCount,
                    .menu_item_name = menu::ItemName,
                    .menu_item_states = menu::ItemStates,
                    .menu_extents = menu::Extents,
                    .character_extents = Forward<&Loader::HostCharacterExtents>::Call,
                    .offset_at_point = Forward<&Loader::HostOffsetAtPoint>::Call};
  menu::Start();  // the plugin may read the menu as it starts
  plugin = start(&host);
  if (plugin) Fl::event_dispatch(Dispatch);
}

// ---- After the first frame
// -----------------------------------------------------------------------

// The frame is on the screen once the server has taken it, not when the flush that drew it
// ends: that flush woke the server on this processor (Linux runs a process that a socket
// write wakes beside the writer, which it expects to wait for the answer), where it would
// queue behind the work below, a millisecond and more of loading. A round trip lets it
// draw first.
void StartWatching(void*) {
  XSync(fl_display, False);
  WatchStatus([] {
    if (loader) loader->StartPlugin();
  });
}

// Runs each turn of FLTK's loop, before it draws and waits.
void EachTurn(void*) {
  if (loader && loader->plugin) {
    loader->Sync();
    loader->plugin->loop_turn();
  }
}

void Loader::TextChanged(const FormControl* control, const std::string& before) {
  if (!plugin) return;  // it reads the text as it is when it starts
  Seen& s = seen[static_cast<std::size_t>(NodeOf(control))];
  if (!s.text_before) s.text_before = before;  // since the plugin last heard
}

void Loader::Announce(const FormControl* control) {
  if (plugin) seen[static_cast<std::size_t>(NodeOf(control))].announce = true;
}

}  // namespace

void Attach(FormWindow* main_window, const std::string& application_title) {
  loader = std::make_unique<Loader>();
  loader->window = main_window;
  loader->title = application_title;
  Fl::add_check(EachTurn);
}

void Detach() {
  if (!loader) return;
  Fl::remove_check(EachTurn);
  Fl::remove_timeout(StartWatching);
  if (loader->plugin) Fl::event_dispatch(nullptr);
  menu::Stop();
  loader.reset();
}

void TextChanged(const FormControl* control, const std::string& before) {
  if (loader) loader->TextChanged(control, before);
}

void Announce(const FormControl* control) {
  if (loader) loader->Announce(control);
}

void LaidOutAgain() {
  // The plugin reads the extents as they are when it starts.
  if (loader && loader->plugin) loader->laid_out_again = true;
}

void FirstFrameDrawn() {
  if (!loader || loader->watching) return;
  loader->watching = true;
  // The frame reaches the screen as the flush that drew it ends: the desktop is asked on
  // the loop's next turn.
  Fl::add_timeout(0.0, StartWatching);
}

}  // namespace forms::backend::a11y
