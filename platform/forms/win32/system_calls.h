// Calls that only some versions of Windows have, found at run time: the program's imports
// stay those of a plain window, and it still starts where a call is missing.
#pragma once

#include <windows.h>

#include <string>

namespace forms::backend {

// By its full path in the system folder, never from beside the program.
inline HMODULE SystemLibrary(const wchar_t* name) {
  wchar_t folder[MAX_PATH];
  UINT length = GetSystemDirectoryW(folder, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return nullptr;
  return LoadLibraryW((std::wstring(folder, length) + L"\\" + name).c_str());
}

template <class Function>
bool Bind(HMODULE library, const char* name, Function*& target) {
  target = library
               ? reinterpret_cast<Function*>(reinterpret_cast<void*>(GetProcAddress(library, name)))
               : nullptr;
  return target != nullptr;
}

}  // namespace forms::backend
