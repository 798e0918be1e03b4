// The recording backend: every call of backend.h, kept in memory.
#include "fake_backend.h"

#include <cstdlib>
#include <utility>

namespace fake_backend {

std::vector<Call> calls;
int next_dpi = 96;
const char* messages_language = "C";
// Owns the windows. The pointers handed out stay valid while the vector grows, since it moves the
// unique_ptrs and not the windows; Reset destroys the windows, and their controls with them.
std::vector<std::unique_ptr<forms::backend::FormWindow>> windows;

forms::backend::FormWindow* LastWindow() {
  return windows.empty() ? nullptr : windows.back().get();
}

// Window and control pointers obtained earlier must not be used after this. The values set here
// have to match the initial ones above, so that a test starts the same whether or not another ran
// before it.
void Reset() {
  calls.clear();
  next_dpi = 96;
  messages_language = "C";
  windows.clear();
}

}  // namespace fake_backend

namespace forms::backend {
namespace {

class Metrics final : public FontMetrics {
 public:
  // A negative height counts by its size, so -13 gives 15.
  int TextHeight(const FontSpec& font) const override { return std::abs(font.height) + 2; }
  int TextWidth(const FontSpec&, std::string_view text) const override {
    // Counts bytes, so a letter that takes two in UTF-8 adds 12.
    return 6 * static_cast<int>(text.size());
  }
};

FormControl* Add(FormWindow* window, FormControl::Kind kind, const Rect& bounds,
                 const FontSpec& font) {
  auto control = std::make_unique<FormControl>();
  control->kind = kind;
  control->bounds = bounds;
  control->font = font;
  window->controls.push_back(std::move(control));
  // Read from the vector, as control is null after the move.
  return window->controls.back().get();
}

}  // namespace

void Start(const std::string&) {}
std::string ExecutablePath() { return "/usr/bin/vendrolix"; }
std::string MessagesLanguage() { return fake_backend::messages_language; }

const FontMetrics& Metrics() {
  // The word class is needed because Metrics is also the name of this function.
  static const class Metrics metrics;
  return metrics;
}

FormWindow* CreateFormWindow(const WindowSpec& spec) {
  auto window = std::make_unique<FormWindow>();
  window->spec = spec;
  // Taken once, at creation: a later change to next_dpi doesn't reach this window.
  window->dpi = fake_backend::next_dpi;
  fake_backend::windows.push_back(std::move(window));
  return fake_backend::windows.back().get();
}

void FinishFormWindow(FormWindow* window) { window->finished = true; }
int FormDpi(FormWindow* window) { return window->dpi; }

void SetClientSize(FormWindow* window, int width, int height) {
  window->client_width = width;
  window->client_height = height;
}

FormControl* CreateLabel(FormWindow* window, const Rect& bounds, const FontSpec& font,
                         const std::string& caption) {
  FormControl* control = Add(window, FormControl::Kind::kLabel, bounds, font);
  control->caption = caption;
  return control;
}

FormControl* CreateEdit(FormWindow* window, const Rect& bounds, const FontSpec& font,
                        const EditSpec& spec) {
  FormControl* control = Add(window, FormControl::Kind::kEdit, bounds, font);
  control->read_only = spec.read_only;
  control->accessible_name = spec.accessible_name;
  control->announces = spec.announces;
  control->copy_caption = spec.copy_caption;
  control->select_all_caption = spec.select_all_caption;
  return control;
}

FormControl* CreateButton(FormWindow* window, const Rect& bounds, const FontSpec& font,
                          const std::string& caption, std::function<void()> on_click) {
  FormControl* control = Add(window, FormControl::Kind::kButton, bounds, font);
  control->caption = caption;
  // Kept and not called here; a test presses the button by calling it.
  control->on_click = std::move(on_click);
  return control;
}

void Place(FormControl* control, const Rect& bounds, const FontSpec& font) {
  // Overwrites the last layout and adds nothing to calls.
  control->bounds = bounds;
  control->font = font;
}

std::string GetText(FormControl* control) { return control->text; }

void SetText(FormControl* control, std::string_view text) {
  control->text = text;
  fake_backend::calls.push_back({"SetText", std::string(text)});
}

void Announce(FormControl* control, const std::string& activity) {
  fake_backend::Call call{control->announces ? "Announce" : "Announce unprepared", activity};
  // The control's present text is appended, so the text to be announced must be set first:
  // activity "A" with text "B" is written as "A: B".
  call.text += ": ";
  call.text += control->text;
  fake_backend::calls.push_back(std::move(call));
}

// Returns at once, with no event loop, so the caller's next statement runs straight away.
void Run(FormWindow*) {}

// The first argument isn't recorded; text "A" and button "B" give "A [B]".
void ShowErrorBox(const std::string&, const std::string& text, const std::string& button) {
  fake_backend::Call call{"ErrorBox", text};
  call.text += " [";
  call.text += button;
  call.text += "]";
  fake_backend::calls.push_back(std::move(call));
}

}  // namespace forms::backend
