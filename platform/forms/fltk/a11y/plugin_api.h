// The C interface between the FLTK backend's loader and the accessibility plugin it
// dlopens. The plugin sees the window only through these calls, so it links no toolkit;
// the loader sees no ATK or GLib type. Every call happens on the one GUI thread.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

#define VX_A11Y_API_VERSION 4
#define VX_A11Y_ENTRY "vx_a11y_start"

// Node 0 is the window; nodes 1..n are its controls in tab order.
enum VxA11yKind { VX_KIND_WINDOW, VX_KIND_LABEL, VX_KIND_TEXT, VX_KIND_BUTTON };

enum VxA11yState {
  VX_STATE_FOCUSED = 1 << 0,
  VX_STATE_FOCUSABLE = 1 << 1,
  VX_STATE_ACTIVE = 1 << 2,  // the window has the keyboard focus
  VX_STATE_SHOWING = 1 << 3,
  VX_STATE_VISIBLE = 1 << 4,
  VX_STATE_ENABLED = 1 << 5,
  VX_STATE_READ_ONLY = 1 << 6,
  VX_STATE_SELECTED = 1 << 7,  // a menu's highlighted item
};

struct VxA11yHost {
  int version;
  void* context;
  const char* application_title;  // UTF-8
  int node_count;
  const int* kinds;  // VxA11yKind of each node

  // Texts are valid UTF-8, as the window draws them, valid until the next call of the same
  // kind.
  const char* (*name)(void* context, int node);
  const char* (*text)(void* context, int node);
  unsigned (*states)(void* context, int node);
  // Screen coordinates.
  void (*extents)(void* context, int node, int* x, int* y, int* width, int* height);
  // Character offsets into text(); caret == anchor when nothing is selected.
  void (*selection)(void* context, int node, int* caret, int* anchor);
  void (*set_selection)(void* context, int node, int caret, int anchor);
  // The family and pixel size of the font a node's text is drawn in.
  const char* (*font_family)(void* context, int node);
  int (*font_size)(void* context, int node);
  int (*grab_focus)(void* context, int node);
  // Presses a button as a person would, from the loop, after the caller has returned.
  void (*press)(void* context, int node);

  // The plugin's main loop lives in the host's: watch these descriptors (poll events),
  // and run loop_turn again within `milliseconds` (-1: no deadline).
  void (*watch_fd)(void* context, int fd, int poll_events);
  void (*unwatch_fd)(void* context, int fd);
  void (*wake_within)(void* context, int milliseconds);

  // The field's context menu while it is open, as it is shown: its items by index, item
  // -1 being the menu itself. No item while no menu is open.
  int (*menu_item_count)(void* context);
  const char* (*menu_item_name)(void* context, int item);
  unsigned (*menu_item_states)(void* context, int item);
  void (*menu_extents)(void* context, int item, int* x, int* y, int* width, int* height);
  // Where the window draws a text node's character `offset` (screen coordinates), and which
  // character it draws at a screen point (-1: none).
  void (*character_extents)(void* context, int node, int offset, int* x, int* y, int* width,
                            int* height);
  int (*offset_at_point)(void* context, int node, int x, int y);
};

struct VxA11yPlugin {
  // Once per turn of the host's loop.
  void (*loop_turn)(void);
  void (*focus_changed)(int node);  // -1: no control has the focus
  void (*window_active)(int active);
  void (*text_changed)(int node, const char* old_text, const char* new_text);
  void (*selection_changed)(int node);
  // A key as X reported it: the text it typed (UTF-8; empty for a release) and its keysym's
  // name. Nonzero when an assistive tool took it for itself.
  int (*key_event)(int pressed, unsigned keysym, unsigned keycode, unsigned modifiers,
                   const char* typed, const char* name, unsigned timestamp);
  // The context menu opened (1) or closed (0); told after the field lost the focus to it,
  // before the field has it back.
  void (*menu_shown)(int shown);
  void (*menu_highlighted)(int item);  // -1: none
  // The text node's text, as text_changed last told it, is announced politely wherever the
  // focus is; once per call.
  void (*announce)(int node);
  // The node's place or size in the window changed (a new layout); extents() has the new ones.
  void (*bounds_changed)(int node);
};

// Publishes the window on the accessibility bus; null when that cannot be done.
typedef const struct VxA11yPlugin* (*VxA11yStart)(const struct VxA11yHost* host);

#ifdef __cplusplus
}
#endif
