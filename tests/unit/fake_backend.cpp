// The recording backend: every call of backend.h, kept in memory.
#include "fake_backend.h"

#include <cstdlib>

namespace fake_backend {

std::vector<Call> calls;
int next_dpi = 96;
std::vector<std::unique_ptr<forms::backend::FormWindow>> windows;

forms::backend::FormWindow* LastWindow() {
  return windows.empty() ? nullptr : windows.back().get();
}

void Reset() {
  calls.clear();
  next_dpi = 96;
  windows.clear();
}

}  // namespace fake_backend

namespace forms::backend {
namespace {

class Metrics final : public FontMetrics {
 public:
  int TextHeight(const FontSpec& font) const override { return std::abs(font.height) + 2; }
  int TextWidth(const FontSpec&, std::string_view text) const override {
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
  return window->controls.back().get();
}

}  // namespace

void Start(const std::string&) {}
std::string ExecutablePath() { return "/usr/bin/vendrolix"; }

const FontMetrics& Metrics() {
  static const class Metrics metrics;
  return metrics;
}

FormWindow* CreateFormWindow(const WindowSpec& spec) {
  auto window = std::make_unique<FormWindow>();
  window->spec = spec;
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
                        bool read_only, const std::string& accessible_name) {
  FormControl* control = Add(window, FormControl::Kind::kEdit, bounds, font);
  control->read_only = read_only;
  control->accessible_name = accessible_name;
  return control;
}

FormControl* CreateButton(FormWindow* window, const Rect& bounds, const FontSpec& font,
                          const std::string& caption, std::function<void()> on_click) {
  FormControl* control = Add(window, FormControl::Kind::kButton, bounds, font);
  control->caption = caption;
  control->on_click = std::move(on_click);
  return control;
}

void Place(FormControl* control, const Rect& bounds, const FontSpec& font) {
  control->bounds = bounds;
  control->font = font;
}

std::string GetText(FormControl* control) { return control->text; }

void SetText(FormControl* control, std::string_view text) {
  control->text = text;
  fake_backend::calls.push_back({"SetText", std::string(text)});
}

void Announce(FormControl* control, const std::string& activity) {
  fake_backend::calls.push_back({"Announce", activity + ": " + control->text});
}

void Run(FormWindow*) {}

void ShowErrorBox(const std::string&, const std::string& text) {
  fake_backend::calls.push_back({"ErrorBox", text});
}

}  // namespace forms::backend
