// What a toolkit backend provides to the forms layer. One backend is compiled per build
// (fltk/ or win32/); nothing above this header sees the toolkit.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "scaling.h"

namespace forms::backend {

// The program has one form, made once: the window and the controls in it. The handles
// are named apart from the toolkits' own types (X11's Window above all).
struct FormWindow;
struct FormControl;

struct WindowSpec {
  std::string caption;
  // The program's icon as an .ico file, where the build embeds one (Windows links its own
  // icon resource, and this is empty there).
  std::string_view icon_file;
  // Called on the UI thread when the DPI of the window's screen changes while it is open,
  // with the new DPI; lays the form out again (SetClientSize, Place) before it returns.
  std::function<void(int dpi)> dpi_changed;
  // The client area a layout at `dpi` takes (at 0, 0), without laying anything out: asked
  // before a change of DPI, to give the window's new frame.
  std::function<Rect(int dpi)> client_area_at;
};

// First of all, before any thread of the program runs: what must be read alone (the locale,
// on Linux) is read here.
void Start(const std::string& application_title);
std::string ExecutablePath();
// The language the desktop shows a program's messages in, as the platform's own programs
// choose theirs: a language code without its country ("pt", "en"), or "C" where none is
// chosen.
std::string MessagesLanguage();
const FontMetrics& Metrics();

// The window is made hidden and laid out before it shows: its client size and its
// controls, created between these two calls in tab order (a label takes no focus).
FormWindow* CreateFormWindow(const WindowSpec& spec);
void FinishFormWindow(FormWindow* window);
// The DPI of the screen the window shows on, which its layout follows.
int FormDpi(FormWindow* window);
// The client area's size; the window's top-left corner stays where it is, or goes where the
// system moves the window on a change of DPI.
void SetClientSize(FormWindow* window, int width, int height);
FormControl* CreateLabel(FormWindow* window, const Rect& bounds, const FontSpec& font,
                         const std::string& caption);
struct EditSpec {
  bool read_only = false;
  // What a screen reader calls the box, which shows no name of its own.
  std::string accessible_name;
  // A box that Announce may be called for, and no other is: a platform that must prepare a
  // control before its texts can be announced (a live region on Windows) prepares it here.
  bool announces = false;
  // The items of the box's context menu, where the backend draws its own ('&' marks an
  // item's key); a Win32 edit box brings the system's. Empty: the box has no menu of ours.
  std::string copy_caption, select_all_caption;
};
FormControl* CreateEdit(FormWindow* window, const Rect& bounds, const FontSpec& font,
                        const EditSpec& spec);
FormControl* CreateButton(FormWindow* window, const Rect& bounds, const FontSpec& font,
                          const std::string& caption, std::function<void()> on_click);
// A control laid out again: its place, its size and its font; its text, selection and the
// focus stay.
void Place(FormControl* control, const Rect& bounds, const FontSpec& font);

std::string GetText(FormControl* control);
// Replaces the text, as quietly as the toolkit's own edit boxes replace theirs: whether it is
// announced is the forms layer's to say (Announce).
void SetText(FormControl* control, std::string_view text);
// Tells a screen reader what the edit box (one made to announce) now holds, politely,
// wherever the focus is, and once for each call. `activity` names the kind of announcement
// where the platform lets a screen reader tell kinds apart (UI Automation's activity id); the
// others ignore it.
void Announce(FormControl* control, const std::string& activity);

// Shows the window as the process was asked to start, and runs the loop until it closes.
void Run(FormWindow* main_window);
// `button`: the caption of its one button, where the backend draws the box itself (a Windows
// message box brings the system's).
void ShowErrorBox(const std::string& title, const std::string& text, const std::string& button);

}  // namespace forms::backend
