// FLTK's start without the work this window does not need. FLTK 1.3 fills its options
// from two preference files on the first read of any option, and writes both files back
// as it goes (creating ~/.fltk, or /etc/fltk as root); Xlib's input method parses the
// locale's whole Compose table, about half of the start's instructions, for a window
// whose one field takes no typing, and FLTK asks it for a core font set that such a field
// never draws with; FLTK asks the server for its atoms one round trip at a time; and
// fontconfig's set-up, a few milliseconds of processor, waits for the display's round
// trips although it needs nothing from them.
#include "fast_start.h"
#include "fltk_internals.h"

#include <FL/Fl.H>
#include <FL/x.H>
#include <X11/Xft/Xft.h>
#include <fontconfig/fontconfig.h>

#include <dlfcn.h>
#include <pthread.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <optional>
#include <string>

// FLTK asks Xlib for a core font set ("-misc-fixed-*") for its input context, whatever the
// input method: Xlib then lists the server's fonts for every charset of the locale, some
// thirty round trips. Only an input method that draws the typed text at the caret uses the
// set, and Xlib's own (the one this window uses) offers no such style, so FLTK hands it to
// nothing. Every text here is drawn by Xft; a server without core fonts gives FLTK no font
// set either, which it takes in its stride. Any other font set is Xlib's.
extern "C" XFontSet XCreateFontSet(Display* display, const char* base_font_name,
                                   char*** missing_charsets, int* missing_count,
                                   char** default_string) {
  if (base_font_name && std::strcmp(base_font_name, "-misc-fixed-*") == 0) {
    *missing_charsets = nullptr;
    *missing_count = 0;
    *default_string = nullptr;
    return nullptr;
  }
  using Create = XFontSet (*)(Display*, const char*, char***, int*, char**);
  static const auto xlib = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "XCreateFontSet"));
  return xlib ? xlib(display, base_font_name, missing_charsets, missing_count, default_string)
              : nullptr;
}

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

namespace {

// What fl_open_display() does before it hands the display over, but for the locale, which
// the caller set before this thread started (setlocale is not for one thread while
// another runs). Then the display-side work that would otherwise wait for fontconfig:
// FLTK's screens, FreeType, Xft's per-display set-up (RENDER's formats, the Xft
// resources) and whatever the caller adds. Gives the display, or null when it cannot be
// opened.
Display* OpenAndHandOver(void (*then)()) {
  XSetIOErrorHandler(DisplayLost);
  XSetErrorHandler(ReportXError);
  Display* display = XOpenDisplay(nullptr);
  if (!display) return nullptr;
  // The atoms FLTK asks for one at a time, in one round trip: Xlib keeps them.
  Atom atoms[std::size(kFltkAtoms)];
  XInternAtoms(display, const_cast<char**>(kFltkAtoms), static_cast<int>(std::size(kFltkAtoms)),
               False, atoms);
  XSetLocaleModifiers("");  // the user's input method (XMODIFIERS), as FLTK asks for it
  fl_open_display(display);
  Fl::screen_count();  // FLTK's list of screens (Xinerama's round trips), for placing the window
  XftInitFtLibrary();
  XftDefaultHasRender(display);
  if (then) then();
  return display;
}

// The display's side of the start, on its own thread.
struct Opener {
  void (*then)();
  Display* display = nullptr;
};

void* RunOpener(void* arg) {
  auto* opener = static_cast<Opener*>(arg);
  opener->display = OpenAndHandOver(opener->then);
  return nullptr;
}

}  // namespace

void OpenDisplay(void (*then)()) {
  if (fl_display) return;
  // Xlib's own input method reads its Compose table from XCOMPOSEFILE when it is set: an
  // empty one here, so that only dead keys and Compose sequences, of no use in a read-only
  // field, do not combine. The environment is changed before the second thread starts and
  // given back after it ends, so that no getenv races with it; the locale is set before too.
  ScopedEnv compose("XCOMPOSEFILE", "/dev/null");
  setlocale(LC_CTYPE, "");
  // The display opens on a second thread, its round trips overlapping fontconfig's set-up
  // here (its configuration, its font caches), the longer job. Xlib and FLTK are used by
  // one thread at a time: this one takes them over once that one has ended.
  Opener opener{then};
  pthread_t thread;
  bool started = pthread_create(&thread, nullptr, RunOpener, &opener) == 0;
  if (!started) opener.display = OpenAndHandOver(then);
  FcInit();
  if (started) pthread_join(thread, nullptr);
  if (!opener.display) Fl::fatal("Can't open display: %s", XDisplayName(nullptr));
}

}  // namespace forms::backend::fast_start
