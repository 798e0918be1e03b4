// What a toolkit backend provides to the forms layer. One backend is compiled per build
// (fltk/ or win32/); nothing above this header sees the toolkit.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "icon.h"
#include "scaling.h"

namespace forms::backend {

struct Window;   // a top-level window
struct Control;  // a control inside one

// The name a screen reader gives a read-only field: the window shows no label for it, and
// the credit label that follows it must not name it.
inline constexpr char kReadOnlyFieldName[] = "Endereço IP público";

struct WindowSpec {
  std::string caption;
  int client_width = 0;
  int client_height = 0;
  const RgbaImage* icon = nullptr;  // null: the backend finds the program's icon itself
};

void Start(const std::string& application_title);
std::string ExecutablePath();
int ScreenDpi();
const FontMetrics& Metrics();

// Controls are created between these two calls, in tab order; a label takes no focus.
Window* CreateFormWindow(const WindowSpec& spec);
void FinishFormWindow(Window* window);
Control* CreateLabel(Window* window, const Rect& bounds, const FontSpec& font,
                     const std::string& caption);
Control* CreateEdit(Window* window, const Rect& bounds, const FontSpec& font, bool read_only);
Control* CreateButton(Window* window, const Rect& bounds, const FontSpec& font,
                      const std::string& caption, std::function<void()> on_click);

std::string GetText(Control* control);
void SetText(Control* control, std::string_view text);

// Shows the window as the process was asked to start, and runs the loop until it closes.
void Run(Window* main_window);
void ShowErrorBox(const std::string& title, const std::string& text);

}  // namespace forms::backend
