// What a screen reader on Windows gets beyond what the native controls tell by themselves:
// the read-only field's name, and each new text in it announced without moving the focus.
// All of it is optional: the libraries are loaded by hand, and a call that fails (an older
// Windows, Wine) is left at that; the window works the same without any of it.
#pragma once

#include <windows.h>

#include <string>

namespace forms::backend::accessibility {

// On the window's thread, before its first window: COM in a single-threaded apartment.
void Start();
// After the window's loop has ended.
void Stop();

// Names `field` (unless `name` is empty) and, for a field whose texts are announced, makes
// it a polite live region (dynamic annotation).
void AnnotateField(HWND field, const std::wstring& name, bool live_region);
// Takes the annotations off again, while the window still exists.
void ForgetField(HWND field);

// Tells screen readers that `field` now holds `text`: the live region's event everywhere,
// and UI Automation's notification with the text, under `activity`, where Windows has it.
void Announce(HWND field, const std::wstring& text, const std::wstring& activity);

}  // namespace forms::backend::accessibility
