// What both Windows folders share: system DLLs loaded by their full path in the system
// folder, and their calls bound by name at run time, so that the exe's imports stay a plain
// window's and it still starts where a call is missing.
#pragma once

#include <windows.h>

#include <string>

namespace win32 {

// By its full path in the system folder, never from beside the program, where anyone may
// have left a DLL of that name. Null when it cannot be loaded (GetLastError tells why).
inline HMODULE SystemLibrary(const wchar_t* name) {
  wchar_t folder[MAX_PATH];
  UINT length = GetSystemDirectoryW(folder, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return nullptr;
  return LoadLibraryW((std::wstring(folder, length) + L"\\" + name).c_str());
}

// `target` is the library's `name`, or null when the library is null or lacks it.
template <class Function>
bool Bind(HMODULE library, const char* name, Function*& target) {
  target = library
               ? reinterpret_cast<Function*>(reinterpret_cast<void*>(GetProcAddress(library, name)))
               : nullptr;
  return target != nullptr;
}

}  // namespace win32
