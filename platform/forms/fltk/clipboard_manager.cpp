// The X selections the program owns, answered by the ICCCM's rules as GTK 3 answers them, and
// the clipboard's handover to the desktop's clipboard manager at exit. FLTK 1.3 takes the
// PRIMARY and the CLIPBOARD with its hidden fl_message_window and answers for them itself,
// but not by the rules: its TARGETS names neither TARGETS, TIMESTAMP nor MULTIPLE, it sends
// UTF-8 as STRING, and it answers a target it lacks as done while writing nothing. So one
// server here answers every request for those two selections before FLTK sees it (FLTK's
// system handlers come first), from FLTK's own copy of what was copied, while the program
// runs and at the handover alike. FLTK still takes the selections, with the bytes it always
// copied; drag and drop (XdndSelection) stays FLTK's.
#include "clipboard_manager.h"
#include "fltk_internals.h"

#define FL_INTERNALS  // fl_message_window, which owns FLTK's selections
#include <FL/Fl.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Widget.H>
#include <FL/fl_utf8.h>
#include <FL/x.H>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xfixes.h>
#include <poll.h>

#include <chrono>
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

namespace forms::backend::clipboard {
namespace {

struct Atoms {
  Atom clipboard, manager, save_targets, targets, multiple, atom_pair, timestamp, utf8_string,
      compound_text, text, text_plain, text_plain_utf8, null, saved;
};

// Asked for with the first selection event, not at start: most atoms are FLTK's, already
// known to Xlib, but not all.
const Atoms& Names() {
  static const Atoms atoms = [] {
    const char* names[] = {"CLIPBOARD",     "CLIPBOARD_MANAGER",
                           "SAVE_TARGETS",  "TARGETS",
                           "MULTIPLE",      "ATOM_PAIR",
                           "TIMESTAMP",     "UTF8_STRING",
                           "COMPOUND_TEXT", "TEXT",
                           "text/plain",    "text/plain;charset=utf-8",
                           "NULL",          "VENDROLIX_CLIPBOARD_SAVED"};
    Atom a[std::size(names)];
    XInternAtoms(fl_display, const_cast<char**>(names), static_cast<int>(std::size(names)), False,
                 a);
    return Atoms{a[0], a[1], a[2], a[3],  a[4],  a[5],  a[6],
                 a[7], a[8], a[9], a[10], a[11], a[12], a[13]};
  }();
  return atoms;
}

// FLTK's numbers for the two selections.
constexpr int kPrimary = 0, kClipboard = 1;

int SelectionNumber(Atom selection) {
  if (selection == XA_PRIMARY) return kPrimary;
  if (selection == Names().clipboard) return kClipboard;
  return -1;
}

// Whether the program owns each selection and the server's time of taking it (what
// TIMESTAMP answers), from the XFixes notices FLTK asks for on its windows: the notice of
// a take comes before any request that the take lets through to the program.
struct Ownership {
  bool owned = false;
  Time taken = CurrentTime;
};
Ownership ownership[2];
int xfixes_event_base = 0;

// Takes FLTK's own copy of a selection: while the program owns it, Fl::paste hands it over
// at once, without asking the X server. The reader outlives every paste it is given.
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

// Only for a selection the program owns: of another one Fl::paste would ask its owner.
bool ReadOwn(int selection, std::string& text) {
  static Reader* reader = [] {
    Fl_Group* current = Fl_Group::current();
    Fl_Group::current(nullptr);  // the reader belongs to no window
    auto* made = new Reader;
    Fl_Group::current(current);
    return made;
  }();
  reader->read = false;
  Fl::paste(*reader, selection);
  text = std::move(reader->text);
  reader->text.clear();
  return reader->read;
}

// The text as the field shows it: FLTK's decoder reads a byte that is not UTF-8 as CP1252.
std::u32string Shown(const std::string& bytes) {
  std::u32string text;
  const char* p = bytes.data();
  const char* end = p + bytes.size();
  while (p < end) {
    int length = 1;
    text += static_cast<char32_t>(fl_utf8decode(p, end, &length));
    p += length > 0 ? length : 1;
  }
  return text;
}

std::string Utf8(const std::u32string& text) {
  std::string bytes;
  char encoded[8];
  for (char32_t c : text)
    bytes.append(encoded, static_cast<std::size_t>(fl_utf8encode(c, encoded)));
  return bytes;
}

// GTK's cleaning for STRING and COMPOUND_TEXT: \r\n and a lone \r become \n; the C0 controls
// but tab and newline, DEL and the C1 controls are dropped.
std::u32string Cleaned(const std::u32string& text) {
  std::u32string clean;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char32_t c = text[i];
    if (c == U'\r') {
      if (i + 1 < text.size() && text[i + 1] == U'\n') ++i;
      clean += U'\n';
    } else if (!((c < 0x20 && c != U'\t' && c != U'\n') || (c >= 0x7f && c < 0xa0))) {
      clean += c;
    }
  }
  return clean;
}

// A character beyond the charset's `last` written as GTK writes it: \uXXXX or \UXXXXXXXX.
std::string Narrowed(const std::u32string& text, char32_t last) {
  std::string bytes;
  for (char32_t c : text) {
    if (c <= last) {
      bytes += static_cast<char>(c);
      continue;
    }
    char escape[16];
    std::snprintf(escape, sizeof escape, c < 0x10000 ? "\\u%04x" : "\\U%08x",
                  static_cast<unsigned>(c));
    bytes += escape;
  }
  return bytes;
}

// The text/plain targets end each line with \r\n, as GTK writes them.
template <typename Text>
Text WithCrLf(const Text& text) {
  Text lines;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' || text[i] == '\r') {
      lines += '\r';
      lines += '\n';
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      lines += text[i];
    }
  }
  return lines;
}

std::string Latin1(const std::string& bytes) { return Narrowed(Cleaned(Shown(bytes)), 0xff); }

// COMPOUND_TEXT as Xlib makes it in the locale, which is what GTK sends; false where Xlib
// cannot write every character, as GTK then gives up too.
bool CompoundText(const std::string& bytes, Atom& type, std::string& out) {
  std::string utf8 = Utf8(Cleaned(Shown(bytes)));
  char* list[] = {utf8.data()};
  XTextProperty property{};
  int status = Xutf8TextListToTextProperty(fl_display, list, 1, XCompoundTextStyle, &property);
  bool done = status == Success && property.format == 8;
  if (done) {
    type = property.encoding;
    out.assign(reinterpret_cast<const char*>(property.value), property.nitems);
  }
  if (property.value) XFree(property.value);
  return done;
}

// One request's conversions, pair by pair for MULTIPLE.
class Conversion {
 public:
  Conversion(Window requestor, int selection, std::string text)
      : a_(Names()), requestor_(requestor), selection_(selection), text_(std::move(text)) {}

  bool Convert(Atom target, Atom property) {
    if (target == a_.targets) {
      std::vector<Atom> offered = {a_.timestamp, a_.targets, a_.multiple};
      // The clipboard manager's target, which GTK names for the clipboard alone.
      if (selection_ == kClipboard) offered.push_back(a_.save_targets);
      offered.insert(offered.end(), {a_.utf8_string, a_.compound_text, a_.text, XA_STRING,
                                     a_.text_plain_utf8, a_.text_plain});
      return Put(property, XA_ATOM, 32, offered.data(), offered.size());
    }
    if (target == a_.timestamp) {
      long taken = static_cast<long>(ownership[selection_].taken);
      return Put(property, XA_INTEGER, 32, &taken, 1);
    }
    if (target == a_.save_targets) {
      long nothing = 0;
      return Put(property, a_.null, 32, &nothing, 0);
    }
    Atom type = target;
    std::string bytes;
    if (target == a_.utf8_string) {
      bytes = text_;
    } else if (target == XA_STRING) {
      bytes = Latin1(text_);
    } else if (target == a_.compound_text || target == a_.text) {
      if (!CompoundText(text_, type, bytes)) {
        if (target != a_.text) return false;
        type = XA_STRING;
        bytes = Latin1(text_);
      }
    } else if (target == a_.text_plain_utf8) {
      bytes = WithCrLf(text_);
    } else if (target == a_.text_plain) {
      bytes = Narrowed(WithCrLf(Shown(text_)), 0x7f);
    } else {
      return false;
    }
    // No incremental transfer: a text too long for one request is refused rather than sent
    // in part.
    long units = XExtendedMaxRequestSize(fl_display);
    if (units == 0) units = XMaxRequestSize(fl_display);
    if (static_cast<long>(bytes.size()) > units * 4 - 64) return false;
    return Put(property, type, 8, bytes.data(), bytes.size());
  }

  // The requestor's property holds (target, property) pairs; a pair that cannot be converted
  // gets None as its property.
  bool ConvertMultiple(Atom property) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(fl_display, requestor_, property, 0, 0x1FFFFFFF, False, a_.atom_pair,
                           &type, &format, &count, &after, &data) != Success ||
        type != a_.atom_pair || format != 32) {
      if (data) XFree(data);
      return false;
    }
    auto* pairs = reinterpret_cast<Atom*>(data);  // format 32 comes back as longs
    for (unsigned long i = 0; i + 1 < count; i += 2)
      if (pairs[i + 1] == None || !Convert(pairs[i], pairs[i + 1])) pairs[i + 1] = None;
    XChangeProperty(fl_display, requestor_, property, a_.atom_pair, 32, PropModeReplace, data,
                    static_cast<int>(count));
    XFree(data);
    return true;
  }

 private:
  bool Put(Atom property, Atom type, int format, const void* data, std::size_t count) {
    XChangeProperty(fl_display, requestor_, property, type, format, PropModeReplace,
                    static_cast<const unsigned char*>(data), static_cast<int>(count));
    return true;
  }

  const Atoms& a_;
  Window requestor_;
  int selection_;
  std::string text_;
};

// One SelectionRequest for a selection the program owns, answered as the ICCCM asks: the
// property None in the notice is a refusal.
void Answer(const XSelectionRequestEvent& request, int selection) {
  const Atoms& a = Names();
  // A requestor of the oldest kind names no property: the target is the property.
  Atom property = request.property != None ? request.property : request.target;
  std::string text;
  bool done = false;
  if (ReadOwn(selection, text)) {
    Conversion conversion(request.requestor, selection, std::move(text));
    if (request.target == a.multiple)
      done = request.property != None && conversion.ConvertMultiple(property);
    else
      done = conversion.Convert(request.target, property);
  }
  XSelectionEvent notice{};
  notice.type = SelectionNotify;
  notice.display = fl_display;
  notice.requestor = request.requestor;
  notice.selection = request.selection;
  notice.target = request.target;
  notice.property = done ? property : None;
  notice.time = request.time;
  // A requestor whose window has gone meanwhile costs an X error, reported and let go.
  XSendEvent(fl_display, request.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&notice));
}

// Sees every event before FLTK: answers the requests for the program's selections and lets
// everything else through.
int Handle(void* native, void*) {
  auto& event = *static_cast<XEvent*>(native);
  if (event.type == xfixes_event_base + XFixesSelectionNotify) {
    auto& notice = reinterpret_cast<XFixesSelectionNotifyEvent&>(event);
    int selection = SelectionNumber(notice.selection);
    if (selection >= 0)
      ownership[selection] = {notice.owner == fl_message_window, notice.selection_timestamp};
    return 0;  // FLTK follows the owners too
  }
  if (event.type == SelectionClear) {
    int selection = SelectionNumber(event.xselectionclear.selection);
    if (selection >= 0) ownership[selection].owned = false;
    return 0;  // and FLTK lets go of its copy
  }
  if (event.type != SelectionRequest || event.xselectionrequest.owner != fl_message_window)
    return 0;
  int selection = SelectionNumber(event.xselectionrequest.selection);
  if (selection < 0 || !ownership[selection].owned) return 0;
  Answer(event.xselectionrequest, selection);
  XFlush(fl_display);
  return 1;
}

}  // namespace

void ServeSelections() {
  int error_base = 0;
  // Without XFixes (no X server of this century) FLTK answers for itself, as it always did.
  if (!fl_display || !XFixesQueryExtension(fl_display, &xfixes_event_base, &error_base)) return;
  Fl::add_system_handler(Handle, nullptr);
}

void HandOver() {
  if (!fl_display || !fl_message_window || !ownership[kClipboard].owned) return;
  const Atoms& atoms = Names();
  if (XGetSelectionOwner(fl_display, atoms.manager) == None) return;

  // The manager takes the CLIPBOARD over with this time: it must not come before the one
  // the program took it with, which was fl_event_time too.
  XConvertSelection(fl_display, atoms.manager, atoms.save_targets, atoms.saved, fl_message_window,
                    fl_event_time ? fl_event_time : CurrentTime);
  XFlush(fl_display);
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
      // Nothing else needs an answer: the windows are gone. FLTK still hears of a
      // selection lost and answers for drag and drop.
      if (!Handle(&event, nullptr) &&
          (event.type == SelectionRequest || event.type == SelectionClear)) {
        fl_handle(event);
        XFlush(fl_display);
      }
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return;
    pollfd connection{ConnectionNumber(fl_display), POLLIN, 0};
    poll(&connection, 1, static_cast<int>(left.count()) + 1);
  }
}

}  // namespace forms::backend::clipboard
