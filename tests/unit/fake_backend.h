// A backend of the forms layer that draws nothing and writes down every call, so that the
// forms layer's rules (layout at a DPI, texts, announcements) are tested on their own.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "backend.h"

namespace forms::backend {

struct FormControl {
  enum class Kind { kLabel, kEdit, kButton };
  Kind kind;
  std::string caption;  // a label's or a button's
  bool read_only = false;
  std::string accessible_name;
  bool announces = false;  // made as the box whose texts are announced
  std::string copy_caption, select_all_caption;
  std::string text;  // what an edit box holds
  Rect bounds;
  FontSpec font;
  std::function<void()> on_click;
};

struct FormWindow {
  WindowSpec spec;
  int dpi = 96;  // what FormDpi reports
  int client_width = 0, client_height = 0;
  bool finished = false;
  std::vector<std::unique_ptr<FormControl>> controls;  // in creation order
};

}  // namespace forms::backend

namespace fake_backend {

// One call that a screen reader or the person would notice, in the order made.
struct Call {
  // "SetText", "Announce", "ErrorBox"; "Announce unprepared" for a box not made to announce,
  // which a platform that prepares the box (Windows' live region) could not say
  std::string what;
  // the text set, the activity announced, the error box's text and [its button]
  std::string text;
  bool operator==(const Call&) const = default;
};

// The text height is the font's pixel height and 2; a character is 6 pixels wide.
extern std::vector<Call> calls;
// The DPI the next window is made at.
extern int next_dpi;
// What MessagesLanguage reports.
extern const char* messages_language;
forms::backend::FormWindow* LastWindow();
void Reset();

}  // namespace fake_backend
