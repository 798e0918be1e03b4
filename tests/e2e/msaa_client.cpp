// A Windows helper of the end-to-end tests: the program's window as a screen reader reads it
// through MSAA (oleacc), from a process of its own, under the same Wine prefix.
//   msaa_client read   prints each control of the form (TFormWindow), one a line, as
//                      tab-separated fields: class, role, state, name, value (UTF-8)
//   msaa_client watch  hooks the form's process's WinEvents out of context and prints
//                      "ready" once hooked, then a line for each live region change and
//                      focus change: event, class, value (of the object, read when the
//                      event came); it ends when the form is gone
#include <ole2.h>
#include <oleacc.h>
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

// Windows 8's, hidden by the headers when building for 7.
constexpr DWORD kLiveRegionChanged = 0x8019;

std::string Utf8(const wchar_t* text, int length = -1) {
  if (!text) return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, length, utf8.data(), n, nullptr, nullptr);
  if (length < 0 && !utf8.empty()) utf8.pop_back();  // the NUL
  return utf8;
}

// Tabs and line ends would break the line's fields.
std::string Field(std::string text) {
  for (char& c : text)
    if (c == '\t' || c == '\n' || c == '\r') c = ' ';
  return text;
}

std::string Taken(BSTR text) {
  std::string utf8 = Utf8(text, text ? static_cast<int>(SysStringLen(text)) : 0);
  SysFreeString(text);
  return Field(utf8);
}

std::string ClassOf(HWND hwnd) {
  wchar_t name[64] = L"";
  GetClassNameW(hwnd, name, 64);
  return Utf8(name);
}

std::string StateText(DWORD state) {
  static const struct {
    DWORD bit;
    const char* name;
  } kNames[] = {{STATE_SYSTEM_UNAVAILABLE, "unavailable"}, {STATE_SYSTEM_FOCUSED, "focused"},
                {STATE_SYSTEM_READONLY, "read-only"},      {STATE_SYSTEM_INVISIBLE, "invisible"},
                {STATE_SYSTEM_FOCUSABLE, "focusable"},     {STATE_SYSTEM_DEFAULT, "default"}};
  std::string text;
  for (const auto& known : kNames) {
    if (state & known.bit) {
      text += text.empty() ? "" : " ";
      text += known.name;
    }
  }
  return text;
}

void PrintObject(const std::string& window_class, IAccessible* object, VARIANT child) {
  VARIANT role{};
  object->get_accRole(child, &role);
  VARIANT state{};
  object->get_accState(child, &state);
  BSTR name = nullptr;
  object->get_accName(child, &name);
  BSTR value = nullptr;
  object->get_accValue(child, &value);
  std::printf("%s\t%ld\t%s\t%s\t%s\n", window_class.c_str(), role.vt == VT_I4 ? role.lVal : -1,
              StateText(state.vt == VT_I4 ? static_cast<DWORD>(state.lVal) : 0).c_str(),
              Taken(name).c_str(), Taken(value).c_str());
}

BOOL CALLBACK PrintControl(HWND control, LPARAM) {
  IAccessible* object = nullptr;
  if (FAILED(AccessibleObjectFromWindow(control, static_cast<DWORD>(OBJID_CLIENT), IID_IAccessible,
                                        reinterpret_cast<void**>(&object)))) {
    std::printf("%s\tno object\n", ClassOf(control).c_str());
    return TRUE;
  }
  VARIANT self{};
  self.vt = VT_I4;
  self.lVal = CHILDID_SELF;
  PrintObject(ClassOf(control), object, self);
  object->Release();
  return TRUE;
}

int Read() {
  HWND form = FindWindowW(L"TFormWindow", nullptr);
  if (!form) return 1;
  EnumChildWindows(form, PrintControl, 0);
  return 0;
}

void CALLBACK OnEvent(HWINEVENTHOOK, DWORD event, HWND hwnd, LONG object_id, LONG child_id, DWORD,
                      DWORD) {
  const char* name = event == kLiveRegionChanged   ? "liveregion"
                     : event == EVENT_OBJECT_FOCUS ? "focus"
                                                   : nullptr;
  if (!name || !hwnd) return;
  std::string value;
  IAccessible* object = nullptr;
  VARIANT child{};
  if (SUCCEEDED(AccessibleObjectFromEvent(hwnd, static_cast<DWORD>(object_id),
                                          static_cast<DWORD>(child_id), &object, &child))) {
    BSTR text = nullptr;
    if (SUCCEEDED(object->get_accValue(child, &text))) value = Taken(text);
    object->Release();
  }
  std::printf("%s\t%s\t%ld\t%ld\t%s\n", name, ClassOf(hwnd).c_str(), object_id, child_id,
              value.c_str());
  std::fflush(stdout);
}

int Watch() {
  HWND form = FindWindowW(L"TFormWindow", nullptr);
  if (!form) return 1;
  DWORD process = 0;
  GetWindowThreadProcessId(form, &process);
  HWINEVENTHOOK focus = SetWinEventHook(EVENT_OBJECT_FOCUS, EVENT_OBJECT_FOCUS, nullptr, OnEvent,
                                        process, 0, WINEVENT_OUTOFCONTEXT);
  HWINEVENTHOOK live = SetWinEventHook(kLiveRegionChanged, kLiveRegionChanged, nullptr, OnEvent,
                                       process, 0, WINEVENT_OUTOFCONTEXT);
  if (!focus || !live) return 1;
  std::printf("ready\n");
  std::fflush(stdout);
  // Out-of-context events come as messages: the loop delivers them, and looks every tenth
  // of a second whether the form is still there.
  SetTimer(nullptr, 0, 100, nullptr);
  MSG message;
  while (IsWindow(form) && GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
  UnhookWinEvent(live);
  UnhookWinEvent(focus);
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) return 2;
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  int status = 2;
  if (std::wstring(argv[1]) == L"read") status = Read();
  if (std::wstring(argv[1]) == L"watch") status = Watch();
  std::fflush(stdout);
  CoUninitialize();
  return status;
}
