// The XSETTINGS daemon, as GTK 3 follows it: the owner of the screen's selection, its
// property read whenever it changes, a new owner taken up when it announces itself with a
// MANAGER message on the root window, and the owner's end seen by its DestroyNotify, after
// which no daemon's settings count. Beside it the root window's RESOURCE_MANAGER property,
// which `xrdb -merge` and the daemons rewrite, read again after it changes: Xlib's own copy
// is the one the display opened with. The events are taken as FLTK's system handlers take
// them, before FLTK: with an input method it passes no DestroyNotify of another program's
// window on.
//
// A desktop may rewrite its properties faster than anyone can read them. An event only marks
// what went stale; what is stale is read once, on the loop's next turn, after every event
// already queued, so that a burst of changes costs one read and the last value counts. A
// flood that never lets the loop turn is still read every so often. A daemon that changes
// its settings more often than any daemon does is not listened to while it goes on: its
// property is read every so often instead, until it stays the same from one reading to the
// next. Listened to, it would have the X server send its changes faster than Xlib can take
// them, and Xlib keeps the memory of every event it ever queued. The root window's changes
// are FLTK's to listen to as well, and stay.
#include "desktop_settings.h"
#include "fltk_internals.h"

#include <FL/Fl.H>
#include <FL/x.H>
#include <X11/Xatom.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "x_resources.h"

namespace forms::backend::desktop {

namespace {

Atom selection_atom, settings_atom, manager_atom, resources_atom;
Window root, owner;
xsettings::Settings settings;
std::optional<std::string> xft_dpi;  // the Xft.dpi resource's value
std::vector<void (*)()> listeners;

// A daemon's property is a few kilobytes; one beyond this is not a daemon's, and reads as
// none. In 32-bit units, as X11 counts a property's length.
constexpr long kMaxSettingsLength = 1 << 16;
// The resources are read this much at a time, so that a property of any size costs only
// this much memory at once.
constexpr long kResourcesPart = 1 << 14;
// How long a flood that never lets the loop turn waits for a read.
constexpr auto kLongestStale = std::chrono::milliseconds(100);
// More of the daemon's changes than this in this long is a flood (no daemon changes its
// settings 10000 times a second), which is not listened to for a while (in seconds).
constexpr int kFloodChanges = 1000;
constexpr auto kFloodSpan = std::chrono::milliseconds(100);
constexpr double kFloodReadEvery = 0.1;
constexpr long kOwnerEvents = PropertyChangeMask | StructureNotifyMask;

bool owner_stale, settings_stale, resources_stale;
bool read_scheduled;
std::chrono::steady_clock::time_point stale_since;
// The daemon's changes since the span began.
std::chrono::steady_clock::time_point span_start;
int changes_in_span;
bool deaf;                  // to the daemon's changes, for a flood's while
std::size_t settings_read;  // a digest of the property's bytes as last read

int IgnoreErrors(Display*, XErrorEvent*) { return 0; }

// Requests of ours whose errors mean nothing (the daemon's window may be gone by the time
// they arrive), and the handler that takes every other error.
unsigned long quiet_first, quiet_end;
XErrorHandler others;

int PassOnErrorsButOurs(Display* display, XErrorEvent* error) {
  if (error->serial >= quiet_first && error->serial < quiet_end) return 0;
  return others ? others(display, error) : 0;
}

// Without waiting for the X server: behind its answer would come every event it holds for
// the program, all of them into Xlib's queue at once.
void ListenToOwner(long events) {
  quiet_first = NextRequest(fl_display);
  XSelectInput(fl_display, owner, events);
  quiet_end = NextRequest(fl_display);
  XFlush(fl_display);
}

void ReadWhileDeaf(void*);

void FindOwner() {
  // A new daemon is listened to from the start.
  Fl::remove_timeout(ReadWhileDeaf);
  deaf = false;
  // Held between the two, the owner cannot go before it is watched.
  XGrabServer(fl_display);
  owner = XGetSelectionOwner(fl_display, selection_atom);
  if (owner) XSelectInput(fl_display, owner, kOwnerEvents);
  XUngrabServer(fl_display);
}

// The settings the program uses; a daemon's others are passed over.
bool Wanted(std::string_view name) { return name == "Xft/DPI" || name == "Net/ThemeName"; }

void ReadSettings() {
  settings.clear();
  settings_read = 0;
  if (!owner) return;
  Atom actual = None;
  int format = 0;
  unsigned long items = 0, left = 0;
  unsigned char* data = nullptr;
  // The owner may have gone since it was found: then there is no property, and no error.
  auto previous = XSetErrorHandler(IgnoreErrors);
  int status = XGetWindowProperty(fl_display, owner, settings_atom, 0, kMaxSettingsLength, False,
                                  settings_atom, &actual, &format, &items, &left, &data);
  XSetErrorHandler(previous);
  if (status == Success && data && actual == settings_atom && format == 8 && left == 0) {
    if (auto parsed = xsettings::Parse(data, items, Wanted)) settings = std::move(*parsed);
  }
  if (status == Success && data) {
    settings_read = std::hash<std::string_view>()(
                        std::string_view(reinterpret_cast<const char*>(data), items)) ^
                    (actual * 31 + static_cast<unsigned long>(format) + left);
  }
  if (data) XFree(data);
}

// The whole property, a part at a time. When it changes in between, what is read is a mix,
// and the change's own event has it read again.
void ReadResources() {
  xresources::Scanner scanner(xresources::kXftDpi);
  auto previous = XSetErrorHandler(IgnoreErrors);
  for (long offset = 0;;) {
    Atom actual = None;
    int format = 0;
    unsigned long items = 0, left = 0;
    unsigned char* data = nullptr;
    int status = XGetWindowProperty(fl_display, root, resources_atom, offset, kResourcesPart, False,
                                    XA_STRING, &actual, &format, &items, &left, &data);
    const bool usable = status == Success && data && actual == XA_STRING && format == 8;
    if (usable) scanner.Feed(std::string_view(reinterpret_cast<const char*>(data), items));
    if (data) XFree(data);
    if (!usable || left == 0 || items == 0) break;
    offset += static_cast<long>(items / 4);
  }
  XSetErrorHandler(previous);
  xft_dpi = scanner.Finish();
}

void ReadWhatIsStale(void* = nullptr) {
  read_scheduled = false;
  const auto settings_before = settings;
  const auto xft_dpi_before = xft_dpi;
  if (owner_stale) FindOwner();
  if (owner_stale || settings_stale) ReadSettings();
  if (resources_stale) ReadResources();
  owner_stale = settings_stale = resources_stale = false;
  if (settings != settings_before || xft_dpi != xft_dpi_before) {
    for (auto* listener : listeners) listener();
  }
}

void MarkStale(bool& what) {
  what = true;
  const auto now = std::chrono::steady_clock::now();
  if (!read_scheduled) {
    read_scheduled = true;
    stale_since = now;
    Fl::add_timeout(0.0, ReadWhatIsStale);
  } else if (!deaf && now - stale_since > kLongestStale) {
    Fl::remove_timeout(ReadWhatIsStale);
    ReadWhatIsStale();
  }
}

// Listening again before reading: a change after this comes as an event, one before is read.
void ListenAgain() {
  deaf = false;
  if (owner) ListenToOwner(kOwnerEvents);
  MarkStale(settings_stale);
}

void ReadWhileDeaf(void*) {
  const std::size_t before = settings_read;
  Fl::remove_timeout(ReadWhatIsStale);
  settings_stale = true;
  ReadWhatIsStale();
  if (!deaf) return;  // a new daemon came meanwhile, and is listened to
  if (owner && settings_read != before) {
    Fl::add_timeout(kFloodReadEvery, ReadWhileDeaf);
  } else {
    ListenAgain();
  }
}

void StopListening() {
  if (deaf || !owner) return;
  deaf = true;
  ListenToOwner(StructureNotifyMask);  // its end still counts
  Fl::add_timeout(kFloodReadEvery, ReadWhileDeaf);
}

int Watch(void* event, void*) {
  const XEvent& e = *static_cast<const XEvent*>(event);
  if (e.type == ClientMessage && e.xclient.window == root &&
      e.xclient.message_type == manager_atom &&
      static_cast<Atom>(e.xclient.data.l[1]) == selection_atom) {
    MarkStale(owner_stale);
  } else if (owner && e.type == PropertyNotify && e.xproperty.window == owner &&
             e.xproperty.atom == settings_atom) {
    const auto now = std::chrono::steady_clock::now();
    if (now - span_start > kFloodSpan) {
      span_start = now;
      changes_in_span = 0;
    }
    if (++changes_in_span > kFloodChanges) StopListening();
    MarkStale(settings_stale);
  } else if (owner && e.type == DestroyNotify && e.xdestroywindow.window == owner) {
    owner = None;  // its settings count no more; a successor may have taken the selection
    MarkStale(owner_stale);
  } else if (e.type == PropertyNotify && e.xproperty.window == root &&
             e.xproperty.atom == resources_atom) {
    MarkStale(resources_stale);
  }
  return 0;  // FLTK and others may want the same events (the MANAGER message is shared)
}

}  // namespace

void Follow() {
  char name[32];
  std::snprintf(name, sizeof name, "_XSETTINGS_S%d", fl_screen);
  char* names[] = {name, const_cast<char*>("_XSETTINGS_SETTINGS"), const_cast<char*>("MANAGER"),
                   const_cast<char*>("RESOURCE_MANAGER")};
  Atom atoms[4];
  XInternAtoms(fl_display, names, 4, False, atoms);
  selection_atom = atoms[0];
  settings_atom = atoms[1];
  manager_atom = atoms[2];
  resources_atom = atoms[3];
  root = RootWindow(fl_display, fl_screen);
  // A new daemon's MANAGER message goes to the root window's StructureNotify listeners, a
  // change of resources to its PropertyChange ones; what FLTK listens to there stays.
  XWindowAttributes attributes;
  XGetWindowAttributes(fl_display, root, &attributes);
  XSelectInput(fl_display, root,
               attributes.your_event_mask | StructureNotifyMask | PropertyChangeMask);
  // The resources as the display opened with them, which costs no round trip; any change
  // from here on comes as an event.
  if (const char* opened = XResourceManagerString(fl_display))
    xft_dpi = xresources::Find(opened, xresources::kXftDpi);
  others = XSetErrorHandler(PassOnErrorsButOurs);
  FindOwner();
  ReadSettings();
  Fl::add_system_handler(Watch, nullptr);
}

bool HasDaemon() { return owner != None; }

const xsettings::Settings& Settings() { return settings; }

int Dpi() { return xsettings::DpiOf(settings, xft_dpi); }

void OnChange(void (*listener)()) { listeners.push_back(listener); }

}  // namespace forms::backend::desktop
