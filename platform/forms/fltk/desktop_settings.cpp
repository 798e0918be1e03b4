// The XSETTINGS daemon, as GTK 3 follows it: the owner of the screen's selection, its
// property read whenever it changes, a new owner taken up when it announces itself with a
// MANAGER message on the root window, and the owner's end seen by its DestroyNotify, after
// which no daemon's settings count. Beside it the root window's RESOURCE_MANAGER property,
// which `xrdb -merge` and the daemons rewrite, read again on every PropertyNotify: Xlib's own
// copy is the one the display opened with. The events are taken as FLTK's system handlers
// take them, before FLTK: with an input method it passes no DestroyNotify of another
// program's window on.
#include "desktop_settings.h"
#include "fltk_internals.h"

#include <FL/Fl.H>
#include <FL/x.H>
#include <X11/Xatom.h>

#include <cstdio>
#include <string>
#include <vector>

namespace forms::backend::desktop {

namespace {

Atom selection_atom, settings_atom, manager_atom, resources_atom;
Window root, owner;
xsettings::Settings settings;
std::string resources;
std::vector<void (*)()> listeners;

int IgnoreErrors(Display*, XErrorEvent*) { return 0; }

void FindOwner() {
  // Held between the two, the owner cannot go before it is watched.
  XGrabServer(fl_display);
  owner = XGetSelectionOwner(fl_display, selection_atom);
  if (owner) XSelectInput(fl_display, owner, PropertyChangeMask | StructureNotifyMask);
  XUngrabServer(fl_display);
}

// Bytes of a property of type `type` and format 8, or nothing when it is not there.
std::string ReadProperty(Window window, Atom property, Atom type) {
  Atom actual = None;
  int format = 0;
  unsigned long items = 0, left = 0;
  unsigned char* data = nullptr;
  // The owner may have gone since it was found: then there is no property, and no error.
  auto previous = XSetErrorHandler(IgnoreErrors);
  int status = XGetWindowProperty(fl_display, window, property, 0, 1 << 20, False, type, &actual,
                                  &format, &items, &left, &data);
  XSetErrorHandler(previous);
  std::string bytes;
  if (status == Success && data && actual == type && format == 8)
    bytes.assign(reinterpret_cast<const char*>(data), items);
  if (data) XFree(data);
  return bytes;
}

void ReadSettings() {
  settings.clear();
  if (!owner) return;
  std::string bytes = ReadProperty(owner, settings_atom, settings_atom);
  if (auto parsed =
          xsettings::Parse(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()))
    settings = std::move(*parsed);
}

void Changed() {
  for (auto* listener : listeners) listener();
}

int Watch(void* event, void*) {
  const XEvent& e = *static_cast<const XEvent*>(event);
  if (e.type == ClientMessage && e.xclient.window == root &&
      e.xclient.message_type == manager_atom &&
      static_cast<Atom>(e.xclient.data.l[1]) == selection_atom) {
    FindOwner();
    ReadSettings();
    Changed();
  } else if (owner && e.type == PropertyNotify && e.xproperty.window == owner &&
             e.xproperty.atom == settings_atom) {
    ReadSettings();
    Changed();
  } else if (owner && e.type == DestroyNotify && e.xdestroywindow.window == owner) {
    FindOwner();  // a successor may have taken the selection already
    ReadSettings();
    Changed();
  } else if (e.type == PropertyNotify && e.xproperty.window == root &&
             e.xproperty.atom == resources_atom) {
    resources = ReadProperty(root, resources_atom, XA_STRING);
    Changed();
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
  if (const char* opened = XResourceManagerString(fl_display)) resources = opened;
  FindOwner();
  ReadSettings();
  Fl::add_system_handler(Watch, nullptr);
}

bool HasDaemon() { return owner != None; }

const xsettings::Settings& Settings() { return settings; }

int Dpi() { return xsettings::Dpi(settings, resources); }

void OnChange(void (*listener)()) { listeners.push_back(listener); }

}  // namespace forms::backend::desktop
