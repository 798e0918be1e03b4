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
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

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

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc == 4 && std::wstring(argv[1]) == L"launch") return Launch(argv[2], argv[3]);
  if (argc == 3 && std::wstring(argv[1]) == L"dialog") return Dialog(argv[2]);
  if (argc == 4 && std::wstring(argv[1]) == L"show") return Show(argv[2], argv[3]);
  if (argc == 4 && std::wstring(argv[1]) == L"syscommand") return SysCommand(argv[2], argv[3]);
  if (argc == 3 && std::wstring(argv[1]) == L"state") return State(argv[2]);
  if (argc == 2 && std::wstring(argv[1]) == L"clipboard") return Clipboard();
  return 2;
}
