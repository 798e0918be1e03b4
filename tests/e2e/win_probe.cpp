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
//                                          the virtual screen, every control's class,
//                                          rectangle in the client area and font's pixel
//                                          advance over the field's text, the focused
//                                          control, the field's selection and text
//   win_probe dpi CLASS DPI X Y            moves that window to a monitor of that DPI as
//                                          Windows does (per-monitor v2): asks it for its
//                                          size at that DPI (WM_GETDPISCALEDSIZE), then
//                                          sends WM_DPICHANGED suggesting the rectangle at
//                                          X, Y that holds the client area of that answer
//                                          in the frame the window has; prints both
//   win_probe scaled CLASS WPARAM POINTER  sends WM_GETDPISCALEDSIZE with that wParam and
//                                          a SIZE (the window's size) put where POINTER
//                                          says; prints the answer and, where it can be
//                                          read, what the SIZE holds afterwards
//   win_probe changed CLASS WPARAM POINTER LEFT TOP RIGHT BOTTOM
//                                          sends WM_DPICHANGED with that wParam and RECT
//   win_probe frame CLASS DPI              prints the frame Windows draws around that
//                                          window's client area at that DPI: width, height
//   win_probe flood CLASS ROUNDS           sends ROUNDS rounds of DPI messages that must all
//                                          be refused; prints how many were answered
//   win_probe select CLASS START END       selects those characters of the window's field
// POINTER, where the probe puts a message's structure in the program's memory: good (a
// page of its own), null, reserved (a page reserved and never committed), readonly (a
// committed page made read-only) or straddling (its first half at the end of a committed
// page, the rest on a reserved one).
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
  std::printf("screen %d %d %d %d\n", GetSystemMetrics(SM_XVIRTUALSCREEN),
              GetSystemMetrics(SM_YVIRTUALSCREEN), GetSystemMetrics(SM_CXVIRTUALSCREEN),
              GetSystemMetrics(SM_CYVIRTUALSCREEN));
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

// The DPI messages' pointers are the receiver's own: neither Windows nor Wine carries what
// they point to into another process, so the probe puts it there, where a test asks.
class RemoteMemory {
 public:
  explicit RemoteMemory(HWND window) {
    DWORD process_id = 0;
    GetWindowThreadProcessId(window, &process_id);
    process_ =
        OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, process_id);
    SYSTEM_INFO system{};
    GetSystemInfo(&system);
    page_ = system.dwPageSize;
  }
  ~RemoteMemory() {
    for (void* block : blocks_) VirtualFreeEx(process_, block, 0, MEM_RELEASE);
    if (process_) CloseHandle(process_);
  }
  bool Open() const { return process_ != nullptr; }

  // Where `value` is put for the pointer `kind` names; false for a kind it does not know or
  // memory it could not have.
  bool Put(const std::wstring& kind, const void* value, SIZE_T size, LPARAM& at) {
    char* block = nullptr;
    at = 0;
    if (kind == L"null") return true;
    if (kind == L"reserved" || kind == L"straddling")
      block = Allocate(2 * page_, MEM_RESERVE, PAGE_NOACCESS);
    else if (kind == L"good" || kind == L"readonly")
      block = Allocate(page_, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    if (!block) return false;
    char* where = block;
    SIZE_T written = size;
    if (kind == L"straddling") {
      if (!VirtualAllocEx(process_, block, page_, MEM_COMMIT, PAGE_READWRITE)) return false;
      where = block + page_ - size / 2;
      written = size / 2;
    }
    if (kind != L"reserved" && !WriteProcessMemory(process_, where, value, written, nullptr))
      return false;
    DWORD old = 0;
    if (kind == L"readonly" && !VirtualProtectEx(process_, block, page_, PAGE_READONLY, &old))
      return false;
    at = reinterpret_cast<LPARAM>(where);
    return true;
  }

  bool Get(LPARAM at, void* value, SIZE_T size) const {
    SIZE_T read = 0;
    return at &&
           ReadProcessMemory(process_, reinterpret_cast<const void*>(at), value, size, &read) &&
           read == size;
  }

 private:
  char* Allocate(SIZE_T size, DWORD type, DWORD protection) {
    void* block = VirtualAllocEx(process_, nullptr, size, type, protection);
    if (block) blocks_.push_back(block);
    return static_cast<char*>(block);
  }

  HANDLE process_ = nullptr;
  SIZE_T page_ = 4096;
  std::vector<void*> blocks_;
};

// A message the program must answer: a hung or ended program fails the probe, loudly.
bool Send(HWND window, UINT message, WPARAM wparam, LPARAM lparam, LRESULT& result) {
  DWORD_PTR answer = 0;
  if (!SendMessageTimeoutW(window, message, wparam, lparam, SMTO_NORMAL, 10000, &answer)) {
    std::fprintf(stderr, "message 0x%x: no answer\n", message);
    return false;
  }
  result = static_cast<LRESULT>(answer);
  return true;
}

WPARAM Number(const wchar_t* text) { return static_cast<WPARAM>(std::wcstoul(text, nullptr, 0)); }

SIZE WindowSize(HWND window) {
  RECT r{};
  GetWindowRect(window, &r);
  return {r.right - r.left, r.bottom - r.top};
}

int Scaled(const wchar_t* window_class, const wchar_t* wparam, const wchar_t* kind) {
  HWND window = TopLevel(window_class);
  if (!window) return 1;
  RemoteMemory memory(window);
  SIZE size = WindowSize(window);
  LPARAM at = 0;
  LRESULT answered = 0;
  if (!memory.Open() || !memory.Put(kind, &size, sizeof size, at)) return 3;
  if (!Send(window, WM_GETDPISCALEDSIZE, Number(wparam), at, answered)) return 4;
  std::printf("scaled %s\n", answered ? "answered" : "refused");
  // Only where the probe committed the whole SIZE: Wine reads reserved pages as zeros.
  if ((std::wstring(kind) == L"good" || std::wstring(kind) == L"readonly") &&
      memory.Get(at, &size, sizeof size))
    std::printf("size %ld %ld\n", size.cx, size.cy);
  return 0;
}

int Changed(const wchar_t* window_class, const wchar_t* wparam, const wchar_t* kind,
            wchar_t** corners) {
  HWND window = TopLevel(window_class);
  if (!window) return 1;
  RemoteMemory memory(window);
  RECT suggested{static_cast<LONG>(Number(corners[0])), static_cast<LONG>(Number(corners[1])),
                 static_cast<LONG>(Number(corners[2])), static_cast<LONG>(Number(corners[3]))};
  LPARAM at = 0;
  LRESULT ignored = 0;
  if (!memory.Open() || !memory.Put(kind, &suggested, sizeof suggested, at)) return 3;
  return Send(window, WM_DPICHANGED, Number(wparam), at, ignored) ? 0 : 4;
}

// Every kind of message that must be refused, over and over.
int Flood(const wchar_t* window_class, const wchar_t* rounds_text) {
  HWND window = TopLevel(window_class);
  if (!window) return 1;
  RemoteMemory memory(window);
  SIZE size = WindowSize(window);
  RECT r{};
  GetWindowRect(window, &r);
  LPARAM good_size = 0, good_rect = 0, reserved = 0, straddling_size = 0, straddling_rect = 0;
  if (!memory.Open() || !memory.Put(L"good", &size, sizeof size, good_size) ||
      !memory.Put(L"good", &r, sizeof r, good_rect) ||
      !memory.Put(L"reserved", &r, sizeof r, reserved) ||
      !memory.Put(L"straddling", &size, sizeof size, straddling_size) ||
      !memory.Put(L"straddling", &r, sizeof r, straddling_rect))
    return 3;
  struct Message {
    UINT message;
    WPARAM wparam;
    LPARAM lparam;
  };
  const Message messages[] = {
      {WM_GETDPISCALEDSIZE, 0, good_size},
      {WM_GETDPISCALEDSIZE, 65535, good_size},
      {WM_GETDPISCALEDSIZE, 0xFFFFFFFF, good_size},
      {WM_GETDPISCALEDSIZE, 144, 0},
      {WM_GETDPISCALEDSIZE, 144, reserved},
      {WM_GETDPISCALEDSIZE, 144, straddling_size},
      {WM_DPICHANGED, 0xFFFFFFFF, good_rect},
      {WM_DPICHANGED, MAKEWPARAM(1, 1), good_rect},
      {WM_DPICHANGED, MAKEWPARAM(144, 96), good_rect},
      {WM_DPICHANGED, MAKEWPARAM(144, 144), 0},
      {WM_DPICHANGED, MAKEWPARAM(144, 144), reserved},
      {WM_DPICHANGED, MAKEWPARAM(144, 144), straddling_rect},
  };
  int answered = 0;
  for (int round = 0, rounds = _wtoi(rounds_text); round < rounds; ++round) {
    for (const Message& m : messages) {
      LRESULT result = 0;
      if (!Send(window, m.message, m.wparam, m.lparam, result)) return 4;
      if (m.message == WM_GETDPISCALEDSIZE && result) ++answered;
    }
  }
  std::printf("answered %d\n", answered);
  return 0;
}

SIZE FrameAt(HWND window, UINT dpi) {
  RECT frame{0, 0, 0, 0};
  AdjustWindowRectExForDpi(&frame, static_cast<DWORD>(GetWindowLongW(window, GWL_STYLE)), FALSE,
                           static_cast<DWORD>(GetWindowLongW(window, GWL_EXSTYLE)), dpi);
  return {frame.right - frame.left, frame.bottom - frame.top};
}

int Frame(const wchar_t* window_class, const wchar_t* dpi) {
  HWND window = TopLevel(window_class);
  if (!window) return 1;
  SIZE frame = FrameAt(window, static_cast<UINT>(_wtoi(dpi)));
  std::printf("frame %ld %ld\n", frame.cx, frame.cy);
  return 0;
}

// Moves the window to a monitor of that DPI as Windows does. Windows draws the frame at the
// new DPI, and its suggestion is then the answer itself; Wine keeps the frame of the DPI the
// program started at, so the probe suggests what holds the client area of that answer in
// the frame the window really has.
int ChangeDpi(const wchar_t* window_class, const wchar_t* dpi_text, const wchar_t* x,
              const wchar_t* y) {
  HWND window = TopLevel(window_class);
  if (!window) return 1;
  UINT dpi = static_cast<UINT>(_wtoi(dpi_text));
  RemoteMemory memory(window);
  SIZE size = WindowSize(window);
  LPARAM at = 0;
  LRESULT answered = 0;
  if (!memory.Open() || !memory.Put(L"good", &size, sizeof size, at)) return 3;
  if (!Send(window, WM_GETDPISCALEDSIZE, dpi, at, answered) || !memory.Get(at, &size, sizeof size))
    return 4;
  std::printf("scaled %s %ld %ld\n", answered ? "answered" : "refused", size.cx, size.cy);
  RECT frame_there{0, 0, 0, 0}, client{}, outside{};
  AdjustWindowRectExForDpi(&frame_there, static_cast<DWORD>(GetWindowLongW(window, GWL_STYLE)),
                           FALSE, static_cast<DWORD>(GetWindowLongW(window, GWL_EXSTYLE)), dpi);
  GetClientRect(window, &client);
  GetWindowRect(window, &outside);
  LONG width = size.cx - (frame_there.right - frame_there.left) + (outside.right - outside.left) -
               client.right;
  LONG height = size.cy - (frame_there.bottom - frame_there.top) + (outside.bottom - outside.top) -
                client.bottom;
  RECT suggested{_wtoi(x), _wtoi(y), _wtoi(x) + width, _wtoi(y) + height};
  LRESULT ignored = 0;
  if (!memory.Put(L"good", &suggested, sizeof suggested, at) ||
      !Send(window, WM_DPICHANGED, MAKEWPARAM(dpi, dpi), at, ignored))
    return 4;
  std::printf("suggested %ld %ld %ld %ld\n", suggested.left, suggested.top, width, height);
  return 0;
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
  if (argc == 5 && std::wstring(argv[1]) == L"scaled") return Scaled(argv[2], argv[3], argv[4]);
  if (argc == 9 && std::wstring(argv[1]) == L"changed")
    return Changed(argv[2], argv[3], argv[4], argv + 5);
  if (argc == 4 && std::wstring(argv[1]) == L"flood") return Flood(argv[2], argv[3]);
  if (argc == 4 && std::wstring(argv[1]) == L"frame") return Frame(argv[2], argv[3]);
  return 2;
}
