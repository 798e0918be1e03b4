// The clipboard's handover to the desktop's clipboard manager at exit. FLTK 1.3 owns the
// CLIPBOARD with its hidden fl_message_window and serves single targets from its own
// buffer, but it has no MULTIPLE conversion (it even answers one as done while writing
// nothing), and the managers of the desktops (xfsettingsd, gnome-settings-daemon's
// heirs) fetch everything in one MULTIPLE request. So for the moment of the handover the
// program serves the CLIPBOARD itself, with the very bytes and types FLTK serves.
#include "clipboard_manager.h"
#include "fltk_internals.h"

#define FL_INTERNALS  // fl_message_window, which owns FLTK's selections
#include <FL/Fl.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Widget.H>
#include <FL/x.H>
#include <X11/Xatom.h>
#include <poll.h>

#include <chrono>
#include <iterator>
#include <string>

namespace forms::backend::clipboard {
namespace {

struct Atoms {
  Atom clipboard, manager, save_targets, targets, multiple, atom_pair, utf8_string, text,
      text_plain_utf8, saved;
};

Atoms Intern() {
  const char* names[] = {"CLIPBOARD",
                         "CLIPBOARD_MANAGER",
                         "SAVE_TARGETS",
                         "TARGETS",
                         "MULTIPLE",
                         "ATOM_PAIR",
                         "UTF8_STRING",
                         "TEXT",
                         "text/plain;charset=utf-8",
                         "VENDROLIX_CLIPBOARD_SAVED"};
  Atom atoms[std::size(names)];
  XInternAtoms(fl_display, const_cast<char**>(names), static_cast<int>(std::size(names)), False,
               atoms);
  return {atoms[0], atoms[1], atoms[2], atoms[3], atoms[4],
          atoms[5], atoms[6], atoms[7], atoms[8], atoms[9]};
}

// Takes FLTK's own copy of the clipboard: while the program owns the selection, Fl::paste
// hands it over at once, without asking the X server.
class Reader : public Fl_Widget {
 public:
  Reader() : Fl_Widget(0, 0, 0, 0) {}
  void draw() override {}
  int handle(int event) override {
    if (event != FL_PASTE) return 0;
    text.assign(Fl::event_text(), static_cast<std::size_t>(Fl::event_length()));
    read = true;
    return 1;
  }
  std::string text;
  bool read = false;
};

bool ReadOwnClipboard(std::string& text) {
  Fl_Group* current = Fl_Group::current();
  Fl_Group::current(nullptr);  // the reader belongs to no window
  Reader reader;
  Fl_Group::current(current);
  Fl::paste(reader, 1);
  text = std::move(reader.text);
  return reader.read;
}

class Server {
 public:
  Server(const Atoms& atoms, const std::string& text) : a_(atoms), text_(text) {}

  // One SelectionRequest for the CLIPBOARD, answered as ICCCM asks.
  void Answer(const XSelectionRequestEvent& request) {
    Atom property = request.property != None ? request.property : request.target;
    bool done = request.target == a_.multiple
                    ? ConvertMultiple(request.requestor, property)
                    : Convert(request.requestor, request.target, property);
    XSelectionEvent notify{};
    notify.type = SelectionNotify;
    notify.display = fl_display;
    notify.requestor = request.requestor;
    notify.selection = request.selection;
    notify.target = request.target;
    notify.property = done ? property : None;
    notify.time = request.time;
    XSendEvent(fl_display, request.requestor, False, NoEventMask,
               reinterpret_cast<XEvent*>(&notify));
  }

 private:
  // The targets FLTK offers, typed as FLTK types them: UTF8_STRING but for STRING.
  bool Convert(Window requestor, Atom target, Atom property) {
    if (target == a_.targets) {
      Atom offered[] = {a_.targets, a_.multiple, a_.utf8_string,
                        XA_STRING,  a_.text,     a_.text_plain_utf8};
      XChangeProperty(fl_display, requestor, property, XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<unsigned char*>(offered),
                      static_cast<int>(std::size(offered)));
      return true;
    }
    if (target != a_.utf8_string && target != XA_STRING && target != a_.text &&
        target != a_.text_plain_utf8)
      return false;
    // No incremental transfer: a text too long for one request is refused rather than
    // sent in part.
    long units = XExtendedMaxRequestSize(fl_display);
    if (units == 0) units = XMaxRequestSize(fl_display);
    if (static_cast<long>(text_.size()) > units * 4 - 64) return false;
    XChangeProperty(fl_display, requestor, property,
                    target == XA_STRING ? XA_STRING : a_.utf8_string, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(text_.data()),
                    static_cast<int>(text_.size()));
    return true;
  }

  // The requestor's property holds (target, property) pairs; a pair that cannot be
  // converted gets None as its property.
  bool ConvertMultiple(Window requestor, Atom property) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(fl_display, requestor, property, 0, 0x1FFFFFFF, False, a_.atom_pair,
                           &type, &format, &count, &after, &data) != Success ||
        type != a_.atom_pair || format != 32) {
      if (data) XFree(data);
      return false;
    }
    auto* pairs = reinterpret_cast<Atom*>(data);  // format 32 comes back as longs
    for (unsigned long i = 0; i + 1 < count; i += 2)
      if (pairs[i + 1] == None || !Convert(requestor, pairs[i], pairs[i + 1])) pairs[i + 1] = None;
    XChangeProperty(fl_display, requestor, property, a_.atom_pair, 32, PropModeReplace, data,
                    static_cast<int>(count));
    XFree(data);
    return true;
  }

  const Atoms& a_;
  const std::string& text_;
};

}  // namespace

void HandOver() {
  if (!fl_display || !fl_message_window) return;
  const Atoms atoms = Intern();
  if (XGetSelectionOwner(fl_display, atoms.clipboard) != fl_message_window) return;
  if (XGetSelectionOwner(fl_display, atoms.manager) == None) return;
  std::string text;
  if (!ReadOwnClipboard(text)) return;

  // The manager takes the CLIPBOARD over with this time: it must not come before the one
  // the program took it with, which was fl_event_time too.
  XConvertSelection(fl_display, atoms.manager, atoms.save_targets, atoms.saved, fl_message_window,
                    fl_event_time ? fl_event_time : CurrentTime);
  XFlush(fl_display);
  Server server(atoms, text);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  for (;;) {
    while (XPending(fl_display)) {
      XEvent event;
      XNextEvent(fl_display, &event);
      if (event.type == SelectionNotify && event.xselection.selection == atoms.manager &&
          event.xselection.requestor == fl_message_window) {
        if (event.xselection.property != None)
          XDeleteProperty(fl_display, fl_message_window, event.xselection.property);
        XFlush(fl_display);
        return;  // saved or refused: either way the manager is done with the program
      }
      if (event.type == SelectionRequest) {
        if (event.xselectionrequest.selection == atoms.clipboard)
          server.Answer(event.xselectionrequest);
        else
          fl_handle(event);  // the PRIMARY, still FLTK's own
        XFlush(fl_display);
      }
      // Nothing else needs an answer: the windows are gone.
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return;
    pollfd connection{ConnectionNumber(fl_display), POLLIN, 0};
    poll(&connection, 1, static_cast<int>(left.count()) + 1);
  }
}

}  // namespace forms::backend::clipboard
