// A Windows helper of the end-to-end tests, run under the same Wine prefix:
//   win_probe launch SHOW_COMMAND PROGRAM  starts PROGRAM as the shell would, with that
//                                          show command, and waits for it
//   win_probe dialog TITLE                 prints the texts of the dialog box of that
//                                          title (one a line, UTF-8), or fails
//   win_probe show CLASS SHOW_COMMAND      calls ShowWindow on the top-level window of
//                                          that class, as another program may
//   win_probe syscommand CLASS minimise|restore
//                                          sends that window the system menu's command,
//                                          as a taskbar button does
//   win_probe state CLASS                  prints how that window stands, as Windows
//                                          tells it: hidden, or minimised, maximised or
//                                          normal and its size (normal 446x90)
//   win_probe clipboard                    prints the clipboard's text (UTF-8), or fails
//   win_probe layout CLASS                 prints that window's layout, a line each: its
//                                          DPI awareness, window rectangle and client size,
//                                          every control's class, rectangle in the client
//                                          area and font's pixel advance over the field's
//                                          text, the focused control, the field's selection
//                                          and text
//   win_probe dpi CLASS DPI X Y            moves that window to a monitor of that DPI as
//                                          Windows does (per-monitor v2): asks it for its
//                                          size at that DPI (WM_GETDPISCALEDSIZE), then
//                                          sends WM_DPICHANGED suggesting the rectangle of
//                                          that size at X, Y; prints both
//   win_probe select CLASS START END       selects those characters of the window's field
// The DPI calls came with Windows 10; Wine has them.
#undef _WIN32_WINNT
#define _WIN32_WINNT 0x0A00
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

int Launch(const wchar_t* show, const wchar_t* program) {
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = static_cast<WORD>(_wtoi(show));
  PROCESS_INFORMATION process{};
  std::wstring command = L"\"" + std::wstring(program) + L"\"";
  if (!CreateProcessW(program, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &process))
    return 3;
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 1;
  GetExitCodeProcess(process.hProcess, &code);
  return static_cast<int>(code);
}

BOOL CALLBACK PrintText(HWND child, LPARAM) {
  wchar_t text[1024];
  int n = GetWindowTextW(child, text, 1024);
  char utf8[4096];
  int m = WideCharToMultiByte(CP_UTF8, 0, text, n, utf8, sizeof utf8, nullptr, nullptr);
  std::fwrite(utf8, 1, static_cast<std::size_t>(m), stdout);
  std::fputc('\n', stdout);
  return TRUE;
}

int Dialog(const wchar_t* title) {
  HWND box = FindWindowW(L"#32770", title);
  if (!box) return 1;
  EnumChildWindows(box, PrintText, 0);
  return 0;
}

HWND TopLevel(const wchar_t* window_class) { return FindWindowW(window_class, nullptr); }

int Show(const wchar_t* window_class, const wchar_t* show) {
  HWND window = TopLevel(window_class);
  if (!window) return 1;
  ShowWindow(window, _wtoi(show));
  return 0;
}

int SysCommand(const wchar_t* window_class, const std::wstring& command) {
  HWND window = TopLevel(window_class);
  if (!window || (command != L"minimise" && command != L"restore")) return 1;
  PostMessageW(window, WM_SYSCOMMAND, command == L"minimise" ? SC_MINIMIZE : SC_RESTORE, 0);
  return 0;
}

int State(const wchar_t* window_class) {
  HWND window = TopLevel(window_class);
  if (!window) return 1;
  RECT r{};
  GetWindowRect(window, &r);
  if (!IsWindowVisible(window))
    std::printf("hidden\n");
  else if (IsIconic(window))
    std::printf("minimised\n");
  else
    std::printf("%s %ldx%ld\n", IsZoomed(window) ? "maximised" : "normal", r.right - r.left,
                r.bottom - r.top);
  return 0;
}

int Clipboard() {
  if (!OpenClipboard(nullptr)) return 1;
  int status = 1;
  if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
    if (auto text = static_cast<const wchar_t*>(GlobalLock(data))) {
      int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
      std::string utf8(static_cast<std::size_t>(n > 0 ? n : 1), '\0');
      WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8.data(), n, nullptr, nullptr);
      std::fwrite(utf8.data(), 1, std::strlen(utf8.c_str()), stdout);
      GlobalUnlock(data);
      status = 0;
    }
  }
  CloseClipboard();
  return status;
}

struct Child {
  HWND hwnd;
  std::wstring window_class;
};

BOOL CALLBACK AddChild(HWND child, LPARAM children) {
  wchar_t name[64];
  GetClassNameW(child, name, 64);
  reinterpret_cast<std::vector<Child>*>(children)->push_back({child, name});
  return TRUE;
}

std::vector<Child> Children(HWND window) {
  std::vector<Child> children;
  EnumChildWindows(window, AddChild, reinterpret_cast<LPARAM>(&children));
  return children;
}

HWND Field(HWND window) {
  for (const Child& child : Children(window))
    if (child.window_class == L"Edit") return child.hwnd;
  return nullptr;
}

std::string Narrow(const std::wstring& wide) {
  std::string text;
  for (wchar_t c : wide) text += c < 128 ? static_cast<char>(c) : '?';
  return text;
}

std::wstring Text(HWND hwnd) {
  wchar_t text[256];
  int n = static_cast<int>(SendMessageW(hwnd, WM_GETTEXT, 256, reinterpret_cast<LPARAM>(text)));
  return std::wstring(text, static_cast<std::size_t>(n > 0 ? n : 0));
}

// A GDI font belongs to its process: the field's font is told by where it puts the end of
// each character of its text, in pixels from the field's left (EM_POSFROMCHAR).
std::string Advances(HWND edit) {
  std::string advances;
  int n = static_cast<int>(Text(edit).size());
  for (int i = 0; i <= n; ++i) {
    LRESULT at = SendMessageW(edit, EM_POSFROMCHAR, static_cast<WPARAM>(i), 0);
    if (at == -1) break;
    if (!advances.empty()) advances += ',';
    advances += std::to_string(static_cast<short>(LOWORD(at)));
  }
  return advances;
}

int Layout(const wchar_t* window_class) {
  HWND window = TopLevel(window_class);
  if (!window) return 1;
  DPI_AWARENESS awareness =
      GetAwarenessFromDpiAwarenessContext(GetWindowDpiAwarenessContext(window));
  std::printf("awareness %d\n", static_cast<int>(awareness));
  RECT r{};
  GetWindowRect(window, &r);
  std::printf("window %ld %ld %ld %ld\n", r.left, r.top, r.right - r.left, r.bottom - r.top);
  GetClientRect(window, &r);
  std::printf("client %ld %ld\n", r.right, r.bottom);
  for (const Child& child : Children(window)) {
    GetWindowRect(child.hwnd, &r);
    MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&r), 2);
    std::printf("control %s %ld %ld %ld %ld%s%s\n", Narrow(child.window_class).c_str(), r.left,
                r.top, r.right - r.left, r.bottom - r.top,
                child.window_class == L"Edit" ? " advances " : "",
                child.window_class == L"Edit" ? Advances(child.hwnd).c_str() : "");
  }
  GUITHREADINFO thread{};
  thread.cbSize = sizeof thread;
  GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &thread);
  wchar_t focused[64] = L"none";
  if (thread.hwndFocus) GetClassNameW(thread.hwndFocus, focused, 64);
  std::printf("focus %s\n", Narrow(focused).c_str());
  if (HWND field = Field(window)) {
    DWORD start = 0, end = 0;
    LRESULT selection = SendMessageW(field, EM_GETSEL, 0, 0);
    start = LOWORD(selection);
    end = HIWORD(selection);
    std::printf("selection %lu %lu\n", start, end);
    std::printf("text %s\n", Narrow(Text(field)).c_str());
  }
  return 0;
}

int Select(const wchar_t* window_class, const wchar_t* start, const wchar_t* end) {
  HWND window = TopLevel(window_class);
  HWND field = window ? Field(window) : nullptr;
  if (!field) return 1;
  SendMessageW(field, EM_SETSEL, static_cast<WPARAM>(_wtoi(start)), _wtoi(end));
  return 0;
}

// The message's pointer is the receiver's own: neither Windows nor Wine carries what it
// points to into another process, so the probe puts it there.
int ChangeDpi(const wchar_t* window_class, const wchar_t* dpi_text, const wchar_t* x,
              const wchar_t* y) {
  HWND window = TopLevel(window_class);
  if (!window) return 1;
  UINT dpi = static_cast<UINT>(_wtoi(dpi_text));
  DWORD process_id = 0;
  GetWindowThreadProcessId(window, &process_id);
  HANDLE process =
      OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, process_id);
  if (!process) return 3;
  void* remote =
      VirtualAllocEx(process, nullptr, sizeof(RECT), MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
  int status = 3;
  RECT r{};
  SIZE size{};
  GetWindowRect(window, &r);
  size = {r.right - r.left, r.bottom - r.top};
  if (remote && WriteProcessMemory(process, remote, &size, sizeof size, nullptr)) {
    LRESULT answered =
        SendMessageW(window, WM_GETDPISCALEDSIZE, dpi, reinterpret_cast<LPARAM>(remote));
    if (ReadProcessMemory(process, remote, &size, sizeof size, nullptr)) {
      std::printf("scaled %s %ld %ld\n", answered ? "answered" : "refused", size.cx, size.cy);
      RECT suggested{_wtoi(x), _wtoi(y), _wtoi(x) + size.cx, _wtoi(y) + size.cy};
      if (WriteProcessMemory(process, remote, &suggested, sizeof suggested, nullptr)) {
        SendMessageW(window, WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(remote));
        std::printf("suggested %ld %ld %ld %ld\n", suggested.left, suggested.top, size.cx, size.cy);
        status = 0;
      }
    }
  }
  if (remote) VirtualFreeEx(process, remote, 0, MEM_RELEASE);
  CloseHandle(process);
  return status;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  // What it reads of the program's windows in the program's own pixels: a probe unaware of
  // DPI is given them scaled to 96 dpi by Windows (and by Wine 10; Wine 8 gives them as
  // they are).
  SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
  if (argc == 4 && std::wstring(argv[1]) == L"launch") return Launch(argv[2], argv[3]);
  if (argc == 3 && std::wstring(argv[1]) == L"dialog") return Dialog(argv[2]);
  if (argc == 4 && std::wstring(argv[1]) == L"show") return Show(argv[2], argv[3]);
  if (argc == 4 && std::wstring(argv[1]) == L"syscommand") return SysCommand(argv[2], argv[3]);
  if (argc == 3 && std::wstring(argv[1]) == L"state") return State(argv[2]);
  if (argc == 2 && std::wstring(argv[1]) == L"clipboard") return Clipboard();
  if (argc == 3 && std::wstring(argv[1]) == L"layout") return Layout(argv[2]);
  if (argc == 6 && std::wstring(argv[1]) == L"dpi")
    return ChangeDpi(argv[2], argv[3], argv[4], argv[5]);
  if (argc == 5 && std::wstring(argv[1]) == L"select") return Select(argv[2], argv[3], argv[4]);
  return 2;
}
