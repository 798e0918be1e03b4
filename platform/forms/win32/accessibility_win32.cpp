// Dynamic annotation (oleacc's IAccPropServices through COM), the live region's WinEvent and
// UI Automation's notification. ole32, oleaut32 and uiautomationcore are loaded by hand from
// the system folder, so that the program's imports stay those of a plain window and it still
// starts where a call is missing (Windows 7 has no UiaRaiseNotificationEvent).
#include "accessibility_win32.h"

#include <ole2.h>
#include <oleacc.h>

#include "win32/system_library.h"

namespace forms::backend::accessibility {
namespace {

// The identifiers, spelled out: mingw-w64's import libraries do not all carry them.
constexpr GUID kAccPropServicesClass = {
    0xb5f8350b, 0x0548, 0x48b1, {0xa6, 0xee, 0x88, 0xbd, 0x00, 0xb4, 0xa5, 0xe7}};
constexpr GUID kAccPropServicesInterface = {
    0x6e26e776, 0x04f0, 0x495d, {0x80, 0xe4, 0x33, 0x30, 0x35, 0x2e, 0x31, 0x69}};
constexpr GUID kNameProperty = {  // PROPID_ACC_NAME
    0x608d3df8,
    0x8128,
    0x4aa7,
    {0xa4, 0x28, 0xf5, 0x5e, 0x49, 0x26, 0x72, 0x91}};
constexpr GUID kLiveSettingProperty = {  // LiveSetting_Property_GUID, read from Windows 8 on
    0xc12bcd8e,
    0x2a8e,
    0x4950,
    {0x8a, 0xe7, 0x36, 0x25, 0x11, 0x1d, 0x58, 0xeb}};
// Windows 8's EVENT_OBJECT_LIVEREGIONCHANGED, hidden by the headers when building for 7.
constexpr DWORD kLiveRegionChanged = 0x8019;
constexpr long kPolite = 1;                      // LiveSetting: Polite
constexpr int kNotificationActionCompleted = 2;  // NotificationKind_ActionCompleted
constexpr int kNotificationMostRecent = 3;       // NotificationProcessing_MostRecent

struct Calls {
  HRESULT(WINAPI* CoInitializeEx)(void*, DWORD) = nullptr;
  void(WINAPI* CoUninitialize)() = nullptr;
  HRESULT(WINAPI* CoCreateInstance)(REFCLSID, IUnknown*, DWORD, REFIID, void**) = nullptr;
  // IRawElementProviderSimple is an IUnknown as far as this file is concerned.
  HRESULT(WINAPI* UiaHostProviderFromHwnd)(HWND, IUnknown**) = nullptr;
  HRESULT(WINAPI* UiaRaiseNotificationEvent)(IUnknown*, int, int, BSTR, BSTR) = nullptr;
  BSTR(WINAPI* SysAllocStringLen)(const OLECHAR*, UINT) = nullptr;
  void(WINAPI* SysFreeString)(BSTR) = nullptr;
};

Calls calls;
bool com_started = false;
IAccPropServices* services = nullptr;
bool notifications_looked_up = false;

// UI Automation is loaded with the first announcement, not at start: most runs have no
// screen reader, and a press is slow anyway.
bool NotificationsAvailable() {
  if (!notifications_looked_up) {
    notifications_looked_up = true;
    HMODULE automation = win32::SystemLibrary(L"uiautomationcore.dll");
    HMODULE automation_types = automation ? win32::SystemLibrary(L"oleaut32.dll") : nullptr;
    bool complete =
        win32::Bind(automation, "UiaHostProviderFromHwnd", calls.UiaHostProviderFromHwnd) &&
        win32::Bind(automation, "UiaRaiseNotificationEvent", calls.UiaRaiseNotificationEvent) &&
        win32::Bind(automation_types, "SysAllocStringLen", calls.SysAllocStringLen) &&
        win32::Bind(automation_types, "SysFreeString", calls.SysFreeString);
    if (!complete) calls.UiaRaiseNotificationEvent = nullptr;
  }
  return calls.UiaRaiseNotificationEvent != nullptr;
}

void RaiseNotification(HWND field, const std::wstring& text, const std::wstring& activity_id) {
  if (!NotificationsAvailable()) return;
  IUnknown* provider = nullptr;
  if (FAILED(calls.UiaHostProviderFromHwnd(field, &provider)) || !provider) return;
  BSTR said = calls.SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
  BSTR activity =
      calls.SysAllocStringLen(activity_id.data(), static_cast<UINT>(activity_id.size()));
  if (said && activity)
    calls.UiaRaiseNotificationEvent(provider, kNotificationActionCompleted, kNotificationMostRecent,
                                    said, activity);
  calls.SysFreeString(activity);
  calls.SysFreeString(said);
  provider->Release();
}

}  // namespace

void Start() {
  HMODULE com = win32::SystemLibrary(L"ole32.dll");
  if (!win32::Bind(com, "CoInitializeEx", calls.CoInitializeEx) ||
      !win32::Bind(com, "CoUninitialize", calls.CoUninitialize) ||
      !win32::Bind(com, "CoCreateInstance", calls.CoCreateInstance))
    return;
  // A thread with windows is a single-threaded apartment; its message loop serves COM.
  HRESULT started =
      calls.CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  com_started = SUCCEEDED(started);
  if (!com_started && started != RPC_E_CHANGED_MODE) return;
  void* created = nullptr;
  if (SUCCEEDED(calls.CoCreateInstance(kAccPropServicesClass, nullptr, CLSCTX_INPROC_SERVER,
                                       kAccPropServicesInterface, &created)))
    services = static_cast<IAccPropServices*>(created);
}

void Stop() {
  if (services) services->Release();
  services = nullptr;
  if (com_started) calls.CoUninitialize();
  com_started = false;
}

void AnnotateField(HWND field, const std::wstring& name, bool live_region) {
  if (!services) return;
  if (!name.empty())
    services->SetHwndPropStr(field, static_cast<DWORD>(OBJID_CLIENT), CHILDID_SELF, kNameProperty,
                             name.c_str());
  if (!live_region) return;
  VARIANT polite{};
  polite.vt = VT_I4;
  polite.lVal = kPolite;
  services->SetHwndProp(field, static_cast<DWORD>(OBJID_CLIENT), CHILDID_SELF, kLiveSettingProperty,
                        polite);
}

void ForgetField(HWND field) {
  if (!services) return;
  const MSAAPROPID properties[] = {kNameProperty, kLiveSettingProperty};
  services->ClearHwndProps(field, static_cast<DWORD>(OBJID_CLIENT), CHILDID_SELF, properties,
                           ARRAYSIZE(properties));
}

void Announce(HWND field, const std::wstring& text, const std::wstring& activity) {
  NotifyWinEvent(kLiveRegionChanged, field, OBJID_CLIENT, CHILDID_SELF);
  if (!text.empty()) RaiseNotification(field, text, activity);
}

}  // namespace forms::backend::accessibility
