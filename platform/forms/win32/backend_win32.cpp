// The forms backend on the Win32 API: native STATIC, EDIT and BUTTON controls on a
// window whose class runs DefDlgProc, so that IsDialogMessage gives the keyboard of a
// dialog box. A hidden application window owns the form and carries the taskbar button
// with the application's title. Two window procedures (the form's, the application
// window's) and one subclass procedure (the button's), each a switch of one function a
// message.
#include <windows.h>
// After windows.h, which they build on.
#include <commctrl.h>
#include <windowsx.h>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <tuple>
#include <vector>

#include "accessibility_win32.h"
#include "backend.h"
#include "win32/system_library.h"

namespace forms::backend {

struct FormControl {
  HWND hwnd = nullptr;
  bool is_edit = false;
  bool is_button = false;
  std::function<void()> on_click;
};

struct FormWindow {
  HWND hwnd = nullptr;
  HWND first_focus = nullptr;
  // The edit boxes given accessibility properties: a name, and for the box that announces a
  // live region, whose every new text is said.
  std::vector<HWND> annotated;
  std::vector<std::unique_ptr<FormControl>> controls;
  int dpi = 96;                     // the DPI the form is laid out at
  const RECT* suggested = nullptr;  // where the window goes, while the DPI changes
  std::function<void(int dpi)> dpi_changed;
  std::function<Rect(int dpi)> client_area_at;
};

namespace {

const wchar_t kApplicationClass[] = L"TApplication";
const wchar_t kFormClass[] = L"TFormWindow";
const int kFirstControlId = 100;  // clear of IDOK and IDCANCEL, which Enter and Escape send

HINSTANCE instance;
HWND application_window;
HICON program_icon;
FormWindow* main_form;

std::wstring WideFrom(UINT code_page, std::string_view bytes) {
  if (bytes.empty()) return {};
  int n =
      MultiByteToWideChar(code_page, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(code_page, 0, bytes.data(), static_cast<int>(bytes.size()), wide.data(), n);
  return wide;
}

std::string BytesFrom(UINT code_page, const std::wstring& wide) {
  if (wide.empty()) return {};
  int n = WideCharToMultiByte(code_page, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                              nullptr, nullptr);
  std::string bytes(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(code_page, 0, wide.data(), static_cast<int>(wide.size()), bytes.data(), n,
                      nullptr, nullptr);
  return bytes;
}

// The program's own texts (captions, titles, messages) are UTF-8.
std::wstring Wide(std::string_view utf8) { return WideFrom(CP_UTF8, utf8); }
std::string Utf8(const std::wstring& wide) { return BytesFrom(CP_UTF8, wide); }

// The field's text is the one deliberate exception: the service's bytes as they came, shown
// as the system's ANSI code page reads them.
std::wstring WideFromAnsi(std::string_view bytes) { return WideFrom(CP_ACP, bytes); }
std::string AnsiFrom(const std::wstring& wide) { return BytesFrom(CP_ACP, wide); }

std::wstring WindowText(HWND hwnd) {
  int n = GetWindowTextLengthW(hwnd);
  std::wstring text(static_cast<std::size_t>(n) + 1, L'\0');
  text.resize(static_cast<std::size_t>(GetWindowTextW(hwnd, text.data(), n + 1)));
  return text;
}

// A BUTTON reads '&' as the mark of an accelerator key; "&&" is a plain '&'.
std::wstring ButtonText(const std::string& caption) {
  std::wstring text;
  for (wchar_t c : Wide(caption)) {
    text += c;
    if (c == L'&') text += L'&';
  }
  return text;
}

HFONT FontFor(const FontSpec& font) {
  static std::map<std::tuple<std::string, int, bool>, HFONT> fonts;
  auto key = std::make_tuple(font.name, font.height, font.ansi_charset);
  auto found = fonts.find(key);
  if (found != fonts.end()) return found->second;
  HFONT handle = CreateFontW(font.height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE,
                             font.ansi_charset ? ANSI_CHARSET : DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                             CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE,
                             Wide(font.name).c_str());
  fonts.emplace(key, handle);
  return handle;
}

SIZE TextExtent(const FontSpec& font, const std::wstring& text) {
  HDC dc = GetDC(nullptr);
  HGDIOBJ old = SelectObject(dc, FontFor(font));
  SIZE size{0, 0};
  GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
  SelectObject(dc, old);
  ReleaseDC(nullptr, dc);
  return size;
}

class GdiMetrics : public FontMetrics {
 public:
  int TextHeight(const FontSpec& font) const override { return TextExtent(font, L"0").cy; }
  int TextWidth(const FontSpec& font, std::string_view text) const override {
    return TextExtent(font, Wide(text)).cx;
  }
};

// Per-monitor DPI. The manifest makes the process per-monitor aware where Windows can (8.1
// on); the calls that tell a window's DPI and size its frame at a DPI came later still.
const UINT kDpiChanged = 0x02E0;        // WM_DPICHANGED, Windows 8.1
const UINT kGetDpiScaledSize = 0x02E4;  // WM_GETDPISCALEDSIZE, Windows 10 1703
const int kEffectiveDpi = 0;            // MDT_EFFECTIVE_DPI

struct DpiCalls {
  UINT(WINAPI* GetDpiForWindow)(HWND) = nullptr;  // Windows 10 1607
  BOOL(WINAPI* AdjustWindowRectExForDpi)(RECT*, DWORD, BOOL, DWORD, UINT) = nullptr;  // 1607
  BOOL(WINAPI* EnableNonClientDpiScaling)(HWND) = nullptr;                            // 1607
  HRESULT(WINAPI* GetDpiForMonitor)(HMONITOR, int, UINT*, UINT*) = nullptr;           // 8.1, shcore
};

// user32 is loaded already; shcore only where GetDpiForWindow is missing (Windows 7 up to
// 10 1511), and kept only where it has GetDpiForMonitor (8.1 on).
const DpiCalls& Dpi() {
  static const DpiCalls calls = [] {
    DpiCalls found;
    HMODULE user = GetModuleHandleW(L"user32.dll");
    win32::Bind(user, "AdjustWindowRectExForDpi", found.AdjustWindowRectExForDpi);
    win32::Bind(user, "EnableNonClientDpiScaling", found.EnableNonClientDpiScaling);
    if (!win32::Bind(user, "GetDpiForWindow", found.GetDpiForWindow)) {
      HMODULE shell_core = win32::SystemLibrary(L"shcore.dll");
      if (!win32::Bind(shell_core, "GetDpiForMonitor", found.GetDpiForMonitor) && shell_core)
        FreeLibrary(shell_core);
    }
    return found;
  }();
  return calls;
}

// The DPI of the monitor the window is on; on Windows 7 and 8, the system's.
int WindowDpi(HWND hwnd) {
  const DpiCalls& calls = Dpi();
  if (calls.GetDpiForWindow) {
    if (UINT dpi = calls.GetDpiForWindow(hwnd)) return static_cast<int>(dpi);
  } else if (calls.GetDpiForMonitor) {
    UINT x = 0, y = 0;
    HMONITOR monitor = MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST);
    if (SUCCEEDED(calls.GetDpiForMonitor(monitor, kEffectiveDpi, &x, &y)) && y)
      return static_cast<int>(y);
  }
  HDC dc = GetDC(nullptr);
  int dpi = GetDeviceCaps(dc, LOGPIXELSY);
  ReleaseDC(nullptr, dc);
  return dpi > 0 ? dpi : 96;
}

const DWORD kFormStyle = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
const DWORD kFormExStyle = WS_EX_WINDOWEDGE;

// The form's frame around a client area of that size, with the caption and borders Windows
// draws at that DPI (without AdjustWindowRectExForDpi, the frame stays at the system's).
SIZE FrameSize(int width, int height, int dpi) {
  RECT frame{0, 0, width, height};
  if (Dpi().AdjustWindowRectExForDpi)
    Dpi().AdjustWindowRectExForDpi(&frame, kFormStyle, FALSE, kFormExStyle, static_cast<UINT>(dpi));
  else
    AdjustWindowRectEx(&frame, kFormStyle, FALSE, kFormExStyle);
  return {frame.right - frame.left, frame.bottom - frame.top};
}

// The largest window a change of DPI may give: a client area as large as the virtual screen
// (every monitor's), in the frame of that DPI, whose borders a maximised window puts off its
// monitor. Sizes from another process's numbers stay within it.
SIZE LargestWindow(int dpi) {
  SIZE frame = FrameSize(0, 0, dpi);
  return {GetSystemMetrics(SM_CXVIRTUALSCREEN) + frame.cx,
          GetSystemMetrics(SM_CYVIRTUALSCREEN) + frame.cy};
}

// Where the window goes on a change of DPI: the suggested rectangle, at most LargestWindow and
// with its corner where the whole window stays on the virtual screen grown by the frame on
// every side; none for an empty rectangle, which Windows never suggests. In 64 bits: the
// rectangle's corners may be any 32-bit numbers.
std::optional<RECT> WindowRectangle(const RECT& suggested, int dpi) {
  long long width = static_cast<long long>(suggested.right) - suggested.left;
  long long height = static_cast<long long>(suggested.bottom) - suggested.top;
  if (width <= 0 || height <= 0) return std::nullopt;
  SIZE largest = LargestWindow(dpi);
  SIZE frame = FrameSize(0, 0, dpi);
  width = std::min<long long>(width, largest.cx);
  height = std::min<long long>(height, largest.cy);
  long long left_most = static_cast<long long>(GetSystemMetrics(SM_XVIRTUALSCREEN)) - frame.cx;
  long long top_most = static_cast<long long>(GetSystemMetrics(SM_YVIRTUALSCREEN)) - frame.cy;
  long long left =
      std::clamp<long long>(suggested.left, left_most, left_most + largest.cx + frame.cx - width);
  long long top =
      std::clamp<long long>(suggested.top, top_most, top_most + largest.cy + frame.cy - height);
  return RECT{static_cast<LONG>(left), static_cast<LONG>(top), static_cast<LONG>(left + width),
              static_cast<LONG>(top + height)};
}

// The DPI messages carry a pointer into the program's memory. Windows' own is good; another
// process's may point anywhere, and a plain read or write through it could fault or overwrite
// the program. Only committed memory of the program's stacks and heaps, in one piece and
// with the access asked: never its image (its globals among them), and never reserved
// pages, which Wine maps and lets the kernel read as zeros. Windows' own pointer is on the
// stack of the thread it calls. The kernel then copies and says when it cannot, should the
// memory go meanwhile.
bool PrivateMemory(LPARAM pointer, SIZE_T size, DWORD access) {
  auto* at = reinterpret_cast<const char*>(pointer);
  MEMORY_BASIC_INFORMATION region{};
  if (!at || VirtualQuery(at, &region, sizeof region) != sizeof region) return false;
  SIZE_T offset = static_cast<SIZE_T>(at - static_cast<const char*>(region.BaseAddress));
  return region.State == MEM_COMMIT && region.Type == MEM_PRIVATE && (region.Protect & access) &&
         !(region.Protect & PAGE_GUARD) && region.RegionSize - offset >= size;
}

const DWORD kWritable = PAGE_READWRITE | PAGE_EXECUTE_READWRITE;
const DWORD kReadable = kWritable | PAGE_READONLY | PAGE_EXECUTE_READ;

template <class Value>
std::optional<Value> ReadThrough(LPARAM pointer) {
  Value value{};
  SIZE_T copied = 0;
  if (!PrivateMemory(pointer, sizeof value, kReadable) ||
      !ReadProcessMemory(GetCurrentProcess(), reinterpret_cast<const void*>(pointer), &value,
                         sizeof value, &copied) ||
      copied != sizeof value)
    return std::nullopt;
  return value;
}

// Writable already: WriteProcessMemory would first make a read-only page writable, as it
// does for debuggers.
template <class Value>
bool WriteThrough(LPARAM pointer, const Value& value) {
  SIZE_T copied = 0;
  return PrivateMemory(pointer, sizeof value, kWritable) &&
         WriteProcessMemory(GetCurrentProcess(), reinterpret_cast<void*>(pointer), &value,
                            sizeof value, &copied) &&
         copied == sizeof value;
}

FormWindow* FormOf(HWND hwnd) {
  return reinterpret_cast<FormWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
}

FormControl* FindControl(FormWindow* window, HWND hwnd) {
  if (!window) return nullptr;
  for (auto& control : window->controls)
    if (control->hwnd == hwnd) return control.get();
  return nullptr;
}

// The form and the application window are minimised and restored together: the form is
// hidden while the application window is minimised, and comes back when it is restored,
// whatever asked for it (the taskbar, the window's own box, another program's ShowWindow).
bool form_waits_for_restore = false;
bool starting = false;  // Run's own show commands, which set the first state directly

void MinimizeApplication(int show_command = SW_MINIMIZE) {
  form_waits_for_restore = true;
  if (main_form) ShowWindow(main_form->hwnd, SW_HIDE);
  if (!IsIconic(application_window)) ShowWindow(application_window, show_command);
}

void RestoreForm() {
  if (!form_waits_for_restore || !main_form) return;
  form_waits_for_restore = false;
  ShowWindow(main_form->hwnd, IsIconic(main_form->hwnd) ? SW_RESTORE : SW_SHOW);
  SetForegroundWindow(main_form->hwnd);
}

// The form came back by itself (another program restored or showed it, not the application
// window): the application window follows, without taking the activation from the form.
void RestoreApplication() {
  form_waits_for_restore = false;
  if (IsIconic(application_window)) ShowWindow(application_window, SW_SHOWNOACTIVATE);
}

// The form's messages, one handler each; what a handler leaves goes to DefDlgProc.

BOOL OnFormNcCreate(HWND hwnd, LPCREATESTRUCTW create) {
  SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  // Where Windows 10 1607 runs the program per-monitor (v1), the caption and borders follow
  // the DPI too, as they do by themselves under v2: the frame is then what FrameSize gives.
  if (Dpi().EnableNonClientDpiScaling) Dpi().EnableNonClientDpiScaling(hwnd);
  return FORWARD_WM_NCCREATE(hwnd, create, DefDlgProcW);
}

void OnFormCommand(HWND hwnd, int id, HWND control_hwnd, UINT code) {
  FormControl* control = FindControl(FormOf(hwnd), control_hwnd);
  if (control && control->is_button && code == BN_CLICKED) {
    if (control->on_click) control->on_click();
    UpdateWindow(hwnd);  // show the outcome before the input that came meanwhile
  } else if (id != IDOK && id != IDCANCEL) {  // Enter and Escape do nothing
    FORWARD_WM_COMMAND(hwnd, id, control_hwnd, code, DefDlgProcW);
  }
}

// A read-only edit box would paint itself grey; it keeps the look of an editable one.
HBRUSH OnFormCtlColorStatic(HWND hwnd, HDC dc, HWND child, int) {
  FormControl* control = FindControl(FormOf(hwnd), child);
  int colour = control && control->is_edit ? COLOR_WINDOW : COLOR_BTNFACE;
  SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
  SetBkColor(dc, GetSysColor(colour));
  return GetSysColorBrush(colour);
}

void OnFormSysCommand(HWND hwnd, UINT command, int x, int y) {
  if ((command & 0xFFF0) == SC_MINIMIZE)
    MinimizeApplication();  // straight away, without showing the form minimised first
  else
    FORWARD_WM_SYSCOMMAND(hwnd, command, x, y, DefDlgProcW);
}

// Any other way the form became minimised (another program's ShowWindow, for one), or came
// back while the application window was minimised.
void OnFormWindowPosChanged(HWND hwnd, const WINDOWPOS* position) {
  if (!starting && IsWindowVisible(hwnd)) {
    if (IsIconic(hwnd))
      MinimizeApplication();
    else if (form_waits_for_restore || IsIconic(application_window))
      RestoreApplication();
  }
  FORWARD_WM_WINDOWPOSCHANGED(hwnd, const_cast<WINDOWPOS*>(position), DefDlgProcW);
}

// Windows asks, before it moves the window to a monitor of another DPI, what size the
// window will take there: the frame of the layout at that DPI, so that the rectangle it
// then suggests is the one the layout fills. Refused (FALSE, Windows then scales the window
// itself) for a DPI no monitor has or where the answer cannot be written.
LRESULT OnFormGetDpiScaledSize(HWND hwnd, WPARAM dpi_value, LPARAM size_pointer) {
  FormWindow* form = FormOf(hwnd);
  if (!form || !form->client_area_at || !forms::PlausibleDpi(dpi_value)) return FALSE;
  int dpi = static_cast<int>(dpi_value);
  Rect client = form->client_area_at(dpi);
  SIZE frame = FrameSize(client.width, client.height, dpi);
  SIZE largest = LargestWindow(dpi);
  SIZE size{std::min(frame.cx, largest.cx), std::min(frame.cy, largest.cy)};
  return WriteThrough(size_pointer, size) ? TRUE : FALSE;
}

// The form is laid out again at the new DPI and the window goes on the suggested rectangle
// (SetClientSize), as Microsoft's per-monitor guidance asks. Ignored, with nothing changed,
// for a DPI no monitor has, one that differs across and down (Windows gives one), a
// rectangle that cannot be read or is empty, and during a change already under way.
LRESULT OnFormDpiChanged(HWND hwnd, WPARAM dpis, LPARAM rectangle_pointer) {
  FormWindow* form = FormOf(hwnd);
  int dpi = LOWORD(dpis);
  if (!form || !form->dpi_changed || form->suggested || HIWORD(dpis) != dpi ||
      !forms::PlausibleDpi(dpi) || dpi == form->dpi)
    return 0;
  std::optional<RECT> suggested = ReadThrough<RECT>(rectangle_pointer);
  std::optional<RECT> to = suggested ? WindowRectangle(*suggested, dpi) : std::nullopt;
  if (!to) return 0;
  form->suggested = &*to;
  form->dpi_changed(dpi);
  form->suggested = nullptr;
  form->dpi = dpi;  // once the layout at it is in place
  return 0;
}

void OnFormClose(HWND hwnd) { DestroyWindow(hwnd); }  // not DefDlgProc's IDCANCEL

// The controls still exist here: their annotations come off before they go.
void OnFormDestroy(HWND hwnd) {
  FormWindow* form = FormOf(hwnd);
  if (form)
    for (HWND field : form->annotated) accessibility::ForgetField(field);
  PostQuitMessage(0);
}

// wParam and lParam: the names HANDLE_MSG expects.
LRESULT CALLBACK FormProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    HANDLE_MSG(hwnd, WM_NCCREATE, OnFormNcCreate);
    HANDLE_MSG(hwnd, WM_COMMAND, OnFormCommand);
    HANDLE_MSG(hwnd, WM_CTLCOLORSTATIC, OnFormCtlColorStatic);
    HANDLE_MSG(hwnd, WM_SYSCOMMAND, OnFormSysCommand);
    HANDLE_MSG(hwnd, WM_WINDOWPOSCHANGED, OnFormWindowPosChanged);
    HANDLE_MSG(hwnd, WM_CLOSE, OnFormClose);
    HANDLE_MSG(hwnd, WM_DESTROY, OnFormDestroy);
    // Newer than windowsx.h: their handlers take the parameters as they come, and bound them.
    case kGetDpiScaledSize:
      return OnFormGetDpiScaledSize(hwnd, wParam, lParam);
    case kDpiChanged:
      return OnFormDpiChanged(hwnd, wParam, lParam);
  }
  return DefDlgProcW(hwnd, message, wParam, lParam);
}

// The application window's messages; what a handler leaves goes to DefWindowProc.

// Minimised or restored by any route: the form follows. Windows itself hides an owned
// window when its owner is minimised by the system menu's command; the form then waits
// for the restore all the same.
void OnApplicationWindowPosChanged(HWND hwnd, const WINDOWPOS* position) {
  if (IsIconic(hwnd)) {
    if (main_form && !form_waits_for_restore) MinimizeApplication();
  } else if (IsWindowVisible(hwnd)) {
    RestoreForm();
  }
  FORWARD_WM_WINDOWPOSCHANGED(hwnd, const_cast<WINDOWPOS*>(position), DefWindowProcW);
}

// Activating the application (its taskbar button) activates the form.
void OnApplicationActivate(HWND hwnd, UINT state, HWND, BOOL) {
  if (state != WA_INACTIVE && !IsIconic(hwnd) && main_form && IsWindowVisible(main_form->hwnd))
    SetActiveWindow(main_form->hwnd);
}

void OnApplicationClose(HWND) {
  if (main_form) PostMessageW(main_form->hwnd, WM_CLOSE, 0, 0);
}

// wParam and lParam: the names HANDLE_MSG expects.
LRESULT CALLBACK ApplicationProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    HANDLE_MSG(hwnd, WM_WINDOWPOSCHANGED, OnApplicationWindowPosChanged);
    HANDLE_MSG(hwnd, WM_ACTIVATE, OnApplicationActivate);
    HANDLE_MSG(hwnd, WM_CLOSE, OnApplicationClose);
  }
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

// The focused push button is the default one: Enter presses it and it wears the heavy
// frame. (Not through BS_NOTIFY, which would turn a quick second click into a
// double-click notification instead of a press.)
const UINT_PTR kDefaultWhenFocused = 1;  // the subclass's id

// The button's own handling first, then the frame that goes with its new state.
LRESULT WithStyle(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam, UINT style) {
  LRESULT result = DefSubclassProc(hwnd, message, wparam, lparam);
  SendMessageW(hwnd, BM_SETSTYLE, style, TRUE);
  return result;
}

LRESULT OnButtonSetFocus(HWND hwnd, WPARAM wparam, LPARAM lparam) {
  return WithStyle(hwnd, WM_SETFOCUS, wparam, lparam, BS_DEFPUSHBUTTON);
}

LRESULT OnButtonKillFocus(HWND hwnd, WPARAM wparam, LPARAM lparam) {
  return WithStyle(hwnd, WM_KILLFOCUS, wparam, lparam, BS_PUSHBUTTON);
}

LRESULT CALLBACK DefaultWhenFocusedProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam,
                                        UINT_PTR id, DWORD_PTR);

LRESULT OnButtonNcDestroy(HWND hwnd, UINT_PTR id, WPARAM wparam, LPARAM lparam) {
  RemoveWindowSubclass(hwnd, DefaultWhenFocusedProc, id);
  return DefSubclassProc(hwnd, WM_NCDESTROY, wparam, lparam);
}

LRESULT CALLBACK DefaultWhenFocusedProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam,
                                        UINT_PTR id, DWORD_PTR) {
  switch (message) {
    case WM_SETFOCUS:
      return OnButtonSetFocus(hwnd, wparam, lparam);
    case WM_KILLFOCUS:
      return OnButtonKillFocus(hwnd, wparam, lparam);
    case WM_NCDESTROY:
      return OnButtonNcDestroy(hwnd, id, wparam, lparam);
  }
  return DefSubclassProc(hwnd, message, wparam, lparam);
}

FormControl* AddControl(FormWindow* window, DWORD ex_style, const wchar_t* window_class,
                        const std::wstring& text, DWORD style, const Rect& r,
                        const FontSpec& font) {
  auto control = std::make_unique<FormControl>();
  int id = kFirstControlId + static_cast<int>(window->controls.size());
  control->hwnd = CreateWindowExW(
      ex_style, window_class, text.c_str(), WS_CHILD | WS_VISIBLE | style, r.left, r.top, r.width,
      r.height, window->hwnd, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance, nullptr);
  SendMessageW(control->hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(FontFor(font)), FALSE);
  window->controls.push_back(std::move(control));
  return window->controls.back().get();
}

void RegisterWindowClass(const wchar_t* name, WNDPROC procedure, int extra_bytes,
                         HBRUSH background) {
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.lpfnWndProc = procedure;
  window_class.cbWndExtra = extra_bytes;
  window_class.hInstance = instance;
  window_class.hIcon = program_icon;
  window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  window_class.hbrBackground = background;
  window_class.lpszClassName = name;
  RegisterClassExW(&window_class);
}

}  // namespace

void Start(const std::string& title) {
  // A lookup holds the thread for up to its whole limit, and the presses made meanwhile
  // must reach the window afterwards: Windows would otherwise put a ghost in its place
  // after 5 s without an answer, and the ghost drops clicks.
  DisableProcessWindowsGhosting();
  accessibility::Start();
  instance = GetModuleHandleW(nullptr);
  program_icon = LoadIconW(instance, L"MAINICON");
  RegisterWindowClass(kApplicationClass, ApplicationProc, 0, nullptr);
  // DefDlgProc keeps its state in the dialog's extra bytes.
  RegisterWindowClass(kFormClass, FormProc, DLGWINDOWEXTRA,
                      reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1));

  // The application window: no size of its own, it stands for the program on the
  // taskbar and in every error box.
  application_window =
      CreateWindowExW(0, kApplicationClass, Wide(title).c_str(),
                      WS_POPUP | WS_CAPTION | WS_CLIPSIBLINGS | WS_SYSMENU | WS_MINIMIZEBOX,
                      GetSystemMetrics(SM_CXSCREEN) / 2, GetSystemMetrics(SM_CYSCREEN) / 2, 0, 0,
                      nullptr, nullptr, instance, nullptr);
}

std::string ExecutablePath() {
  std::wstring path(MAX_PATH, L'\0');
  DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
  path.resize(n);
  return Utf8(path);
}

// The user's display language, which the system's own dialogs speak.
std::string MessagesLanguage() {
  wchar_t name[16];
  const LCID user_interface = MAKELCID(GetUserDefaultUILanguage(), SORT_DEFAULT);
  if (!GetLocaleInfoW(user_interface, LOCALE_SISO639LANGNAME, name, ARRAYSIZE(name))) return "C";
  return Utf8(name);
}

int FormDpi(FormWindow* window) {
  window->dpi = WindowDpi(window->hwnd);
  return window->dpi;
}

const FontMetrics& Metrics() {
  static GdiMetrics metrics;
  return metrics;
}

// The window system places the form; its size comes with the layout.
FormWindow* CreateFormWindow(const WindowSpec& spec) {
  auto* window = new FormWindow;
  window->dpi_changed = spec.dpi_changed;
  window->client_area_at = spec.client_area_at;
  window->hwnd = CreateWindowExW(kFormExStyle, kFormClass, Wide(spec.caption).c_str(), kFormStyle,
                                 CW_USEDEFAULT, CW_USEDEFAULT, 0, 0, application_window, nullptr,
                                 instance, window);
  if (!main_form) main_form = window;
  return window;
}

// At a change of DPI, the window goes on the rectangle Windows suggests, in one move. From
// Windows 10 1703 that is the program's own answer to WM_GETDPISCALEDSIZE, the frame of this
// very layout; from 8.1 to 10 1607, the old rectangle scaled by the DPIs, near it. Otherwise
// the corner stays and the frame is drawn at the form's DPI.
void SetClientSize(FormWindow* window, int width, int height) {
  const UINT flags = SWP_NOZORDER | SWP_NOACTIVATE;
  if (const RECT* to = window->suggested) {
    SetWindowPos(window->hwnd, nullptr, to->left, to->top, to->right - to->left,
                 to->bottom - to->top, flags);
  } else {
    SIZE frame = FrameSize(width, height, window->dpi);
    SetWindowPos(window->hwnd, nullptr, 0, 0, frame.cx, frame.cy, flags | SWP_NOMOVE);
  }
}

void FinishFormWindow(FormWindow*) {}  // a child window belongs to its parent from its creation

FormControl* CreateLabel(FormWindow* window, const Rect& r, const FontSpec& font,
                         const std::string& caption) {
  // Its own group, so that arrow keys move only between the edit box and the button.
  return AddControl(window, 0, L"STATIC", Wide(caption), WS_GROUP | SS_LEFTNOWORDWRAP | SS_NOPREFIX,
                    r, font);
}

// The EDIT control brings its own context menu, in the system's language: the captions
// are not needed.
FormControl* CreateEdit(FormWindow* window, const Rect& r, const FontSpec& font,
                        const EditSpec& spec) {
  FormControl* control = AddControl(
      window, WS_EX_CLIENTEDGE, L"EDIT", L"",
      WS_TABSTOP | WS_GROUP | ES_AUTOHSCROLL | (spec.read_only ? ES_READONLY : 0), r, font);
  control->is_edit = true;
  if (!spec.accessible_name.empty() || spec.announces) {
    window->annotated.push_back(control->hwnd);
    accessibility::AnnotateField(control->hwnd, Wide(spec.accessible_name), spec.announces);
  }
  if (!window->first_focus) window->first_focus = control->hwnd;
  return control;
}

FormControl* CreateButton(FormWindow* window, const Rect& r, const FontSpec& font,
                          const std::string& caption, std::function<void()> on_click) {
  FormControl* control =
      AddControl(window, 0, L"BUTTON", ButtonText(caption), WS_TABSTOP | BS_PUSHBUTTON, r, font);
  control->is_button = true;
  SetWindowSubclass(control->hwnd, DefaultWhenFocusedProc, kDefaultWhenFocused, 0);
  control->on_click = std::move(on_click);
  if (!window->first_focus) window->first_focus = control->hwnd;
  return control;
}

void Place(FormControl* control, const Rect& r, const FontSpec& font) {
  SetWindowPos(control->hwnd, nullptr, r.left, r.top, r.width, r.height,
               SWP_NOZORDER | SWP_NOACTIVATE);
  SendMessageW(control->hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(FontFor(font)), TRUE);
}

std::string GetText(FormControl* control) { return AnsiFrom(WindowText(control->hwnd)); }

void SetText(FormControl* control, std::string_view text) {
  SetWindowTextW(control->hwnd, WideFromAnsi(text).c_str());
}

// What the box holds is what is said: it ends its text at a NUL.
void Announce(FormControl* control, const std::string& activity) {
  accessibility::Announce(control->hwnd, WindowText(control->hwnd), WideFromAnsi(activity));
}

// How the program was asked to start: the shell's start-up show command, as GetStartupInfo
// gives it, or a normal window when there is none.
int StartupShowCommand() {
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  GetStartupInfoW(&startup);
  return (startup.dwFlags & STARTF_USESHOWWINDOW) ? startup.wShowWindow : SW_SHOWNORMAL;
}

void Run(FormWindow* window) {
  // Windows may apply the start-up command in place of the command of the process's first
  // ShowWindow. That first call is the form's, with the command the window rules give,
  // and it is made twice: a repeated call is honoured as given, so the outcome is the
  // same whether or not the first one was replaced, and the application window is shown
  // only after it. 3 opens the form maximised, 7 starts the application minimised with
  // the form waiting for its restore, every other value opens the form normally.
  const int start = StartupShowCommand();
  starting = true;
  if (start == SW_SHOWMINNOACTIVE) {
    ShowWindow(window->hwnd, SW_HIDE);
    ShowWindow(window->hwnd, SW_HIDE);
    MinimizeApplication(SW_SHOWMINNOACTIVE);
  } else {
    const int show = start == SW_SHOWMAXIMIZED ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL;
    ShowWindow(window->hwnd, show);
    ShowWindow(window->hwnd, show);
    ShowWindow(application_window, SW_SHOWNA);  // its taskbar button, the form stays active
    if (window->first_focus) SetFocus(window->first_focus);
  }
  starting = false;

  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    if (IsDialogMessageW(window->hwnd, &message)) continue;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  accessibility::Stop();
}

void ShowErrorBox(const std::string& title, const std::string& text, const std::string&) {
  HWND owner = main_form && IsWindowVisible(main_form->hwnd) ? main_form->hwnd : application_window;
  MessageBoxW(owner, Wide(text).c_str(), Wide(title).c_str(), MB_OK | MB_ICONSTOP);
}

}  // namespace forms::backend
