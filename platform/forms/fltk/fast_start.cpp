// FLTK's start without the work this window does not need. FLTK 1.3 fills its options
// from two preference files on the first read of any option, and writes both files back
// as it goes (creating ~/.fltk, or /etc/fltk as root); Xlib's input method parses the
// locale's whole Compose table, about half of the start's instructions, for a window
// whose one field takes no typing; FLTK asks the server for its atoms one round trip at
// a time; and fontconfig's set-up, a few milliseconds of processor, waits for the
// display's round trips although it needs nothing from them.
#include "fast_start.h"

#include <FL/Fl.H>
#include <FL/x.H>
#include <X11/Xft/Xft.h>
#include <fontconfig/fontconfig.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

namespace forms::backend::fast_start {
namespace {

// FLTK 1.3 offers no way to say "the options are read" but reading them. Its flag is a
// private static of class Fl; an explicit instantiation may name it (access is not
// checked there), and the friend it defines sets it.
void MarkOptionsRead();

template <unsigned char* OptionsRead>
struct OptionsReadFlag {
  friend void MarkOptionsRead() { *OptionsRead = 1; }
};
template struct OptionsReadFlag<&Fl::options_read_>;

// Sets an environment variable for as long as it lives, then gives back what was there.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    setenv(name, value, 1);
  }
  ~ScopedEnv() {
    if (old_)
      setenv(name_, old_->c_str(), 1);
    else
      unsetenv(name_);
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// FLTK's own handlers, which fl_open_display() would have set: a lost display ends the
// program, any other X error is a warning.
int DisplayLost(Display*) {
  Fl::fatal("X I/O error");
  return 0;
}

int ReportXError(Display* display, XErrorEvent* error) {
  char request[128], name[128], text[128];
  std::snprintf(request, sizeof request, "XRequest.%d", error->request_code);
  XGetErrorDatabaseText(display, "", request, request, name, sizeof name);
  XGetErrorText(display, error->error_code, text, sizeof text);
  Fl::warning("%s: %s 0x%lx", name, text, error->resourceid);
  return 0;
}

const char* const kFltkAtoms[] = {"WM_DELETE_WINDOW",
                                  "WM_PROTOCOLS",
                                  "_MOTIF_WM_HINTS",
                                  "TARGETS",
                                  "CLIPBOARD",
                                  "TIMESTAMP",
                                  "PRIMARY_TIMESTAMP",
                                  "CLIPBOARD_TIMESTAMP",
                                  "XdndAware",
                                  "XdndSelection",
                                  "XdndEnter",
                                  "XdndTypeList",
                                  "XdndPosition",
                                  "XdndLeave",
                                  "XdndDrop",
                                  "XdndStatus",
                                  "XdndActionCopy",
                                  "XdndFinished",
                                  "text/uri-list",
                                  "text/plain;charset=UTF-8",
                                  "text/plain;charset=utf-8",
                                  "text/plain",
                                  "TEXT",
                                  "COMPOUND_TEXT",
                                  "UTF8_STRING",
                                  "image/bmp",
                                  "image/png",
                                  "INCR",
                                  "_NET_WM_PID",
                                  "_NET_WM_NAME",
                                  "_NET_WM_ICON_NAME",
                                  "_NET_SUPPORTING_WM_CHECK",
                                  "_NET_WM_STATE",
                                  "_NET_WM_STATE_FULLSCREEN",
                                  "_NET_WM_FULLSCREEN_MONITORS",
                                  "_NET_WORKAREA",
                                  "_NET_WM_ICON",
                                  "_NET_ACTIVE_WINDOW"};

}  // namespace

void PinOptions() {
  MarkOptionsRead();
  Fl::option(Fl::OPTION_ARROW_FOCUS, false);
  Fl::option(Fl::OPTION_VISIBLE_FOCUS, true);
  Fl::option(Fl::OPTION_DND_TEXT, true);
  Fl::option(Fl::OPTION_SHOW_TOOLTIPS, true);
}

// What fl_open_display() does before it hands the display over, but for the input
// method: Xlib's own ("none": no input method server). Keys still come through an input
// context as before; only dead keys and Compose sequences, of no use in a read-only
// field, do not combine. FLTK opens its input method once, in fl_open_display(Display*).
// Gives the display, or null when it cannot be opened.
Display* OpenAndHandOver() {
  XSetLocaleModifiers("@im=none");
  XSetIOErrorHandler(DisplayLost);
  XSetErrorHandler(ReportXError);
  Display* display = XOpenDisplay(nullptr);
  if (!display) return nullptr;
  // The atoms FLTK asks for one at a time, in one round trip: Xlib keeps them.
  Atom atoms[std::size(kFltkAtoms)];
  XInternAtoms(display, const_cast<char**>(kFltkAtoms), static_cast<int>(std::size(kFltkAtoms)),
               False, atoms);
  fl_open_display(display);
  return display;
}

void OpenDisplay() {
  if (fl_display) return;
  // Xlib's Compose table is read from XCOMPOSEFILE when it is set: an empty one here. The
  // environment is changed before the second thread starts and given back after it ends,
  // so that no getenv races with it; the locale is set before too.
  ScopedEnv compose("XCOMPOSEFILE", "/dev/null");
  setlocale(LC_CTYPE, "");
  // The display opens on a second thread, its round trips overlapping fontconfig's set-up
  // (its configuration, its font caches) and FreeType's here, which Xft then finds done.
  // Xlib is used by one thread at a time: this one takes it over once that one has ended.
  Display* display = nullptr;
  std::thread opener;
  try {
    opener = std::thread([&display] { display = OpenAndHandOver(); });
  } catch (const std::system_error&) {
    display = OpenAndHandOver();
  }
  FcInit();
  XftInitFtLibrary();
  if (opener.joinable()) opener.join();
  if (!display) Fl::fatal("Can't open display: %s", XDisplayName(nullptr));
}

}  // namespace forms::backend::fast_start
