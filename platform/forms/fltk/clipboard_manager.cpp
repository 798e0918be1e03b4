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
#include "drawn_text.h"
#include "fltk_internals.h"
#include "selection_answers.h"

#define FL_INTERNALS  // fl_message_window, which owns FLTK's selections
#include <FL/Fl.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Widget.H>
#include <FL/x.H>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xfixes.h>
#include <poll.h>

#include <chrono>
#include <cstddef>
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


// COMPOUND_TEXT as Xlib makes it in the locale, which is what GTK sends; false where Xlib
// cannot write every character, as GTK then gives up too.
bool CompoundText(const std::string& source, selections::Encoded& out) {
  std::string utf8 = source;
  char* list[] = {utf8.data()};
  XTextProperty property{};
  int status = Xutf8TextListToTextProperty(fl_display, list, 1, XCompoundTextStyle, &property);
  bool done = status == Success && property.format == 8;
  if (done) {
    out.type = property.encoding;
    out.bytes.assign(reinterpret_cast<const char*>(property.value), property.nitems);
  }
  if (property.value) XFree(property.value);
  return done;
}

// Catches the X errors of the requests sent while it lasts, by their serials, so that a
// write that failed is known as failed; errors of earlier requests go on to the handler
// before it (FLTK's). No error of a selection's requestor reaches Xlib's own handler, which
// would end the program.
class ErrorTrap {
 public:
  ErrorTrap() : first_(NextRequest(fl_display)) {
    active_ = this;
    previous_ = XSetErrorHandler(Caught);
  }
  ~ErrorTrap() {
    XSync(fl_display, False);
    XSetErrorHandler(previous_);
    active_ = nullptr;
  }
  ErrorTrap(const ErrorTrap&) = delete;
  ErrorTrap& operator=(const ErrorTrap&) = delete;

  // Whether any request sent from `serial` (NextRequest before it) up to now failed.
  bool FailedSince(unsigned long serial) {
    XSync(fl_display, False);
    for (unsigned long failed : errors_)
      if (failed >= serial) return true;
    return false;
  }
  // The same for the requests of [from, to).
  bool Failed(unsigned long from, unsigned long to) const {
    for (unsigned long failed : errors_)
      if (failed >= from && failed < to) return true;
    return false;
  }
  void Sync() { XSync(fl_display, False); }

 private:
  static int Caught(Display* display, XErrorEvent* error) {
    if (active_ && error->serial >= active_->first_) {
      // Each of the trap's requests fails at most once: bounded by what was sent.
      active_->errors_.push_back(error->serial);
      return 0;
    }
    return active_ && active_->previous_ ? active_->previous_(display, error) : 0;
  }
  static inline ErrorTrap* active_ = nullptr;
  unsigned long first_;
  XErrorHandler previous_ = nullptr;
  std::vector<unsigned long> errors_;
};

void Put(Window requestor, const selections::Write& write) {
  const auto* data = write.format == 32
                         ? reinterpret_cast<const unsigned char*>(write.items.data())
                         : reinterpret_cast<const unsigned char*>(write.bytes.data());
  const std::size_t count = write.format == 32 ? write.items.size() : write.bytes.size();
  XChangeProperty(fl_display, requestor, write.property, write.type, write.format, PropModeReplace,
                  data, static_cast<int>(count));
}

// MULTIPLE's pairs, read no further than the longest list answered.
selections::PairList ReadPairs(Window requestor, Atom property, ErrorTrap& trap) {
  selections::PairList list;
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  const unsigned long serial = NextRequest(fl_display);
  const int status = XGetWindowProperty(fl_display, requestor, property, 0,
                                        static_cast<long>(2 * selections::kMaxPairs), False,
                                        AnyPropertyType, &type, &format, &count, &after, &data);
  list.read = status == Success && !trap.FailedSince(serial) && type != None;
  if (list.read) {
    list.type = type;
    list.format = format;
    list.longer = after != 0;
    if (format == 32 && data) {
      const auto* items = reinterpret_cast<const unsigned long*>(data);  // longs, as Xlib gives 32
      list.items.assign(items, items + count);
    }
  }
  if (data) XFree(data);
  return list;
}

selections::Names AtomNumbers() {
  const Atoms& a = Names();
  return {a.targets, a.timestamp, a.multiple,   a.save_targets,   a.atom_pair,
          XA_ATOM,   XA_INTEGER,  a.null,       a.utf8_string,    a.compound_text,
          a.text,    XA_STRING,   a.text_plain, a.text_plain_utf8};
}

// No incremental transfer: one write is at most one request.
std::size_t MaxWrite() {
  long units = XExtendedMaxRequestSize(fl_display);
  if (units == 0) units = XMaxRequestSize(fl_display);
  return units > 16 ? static_cast<std::size_t>(units) * 4 - 64 : 0;
}

// One SelectionRequest for a selection the program owns, answered as the ICCCM asks: the
// property None in the notice is a refusal, and so is a conversion whose write failed.
void Answer(const XSelectionRequestEvent& request, int selection, bool owned) {
  static const selections::Names names = AtomNumbers();
  ErrorTrap trap;
  selections::Settled answer;
  selections::Held held;
  if (owned && ReadOwn(selection, held.copied)) {
    held.clipboard = selection == kClipboard;
    held.taken = ownership[selection].taken;
    held.shown = drawn_text::Characters(held.copied);  // the text as the field shows it
    selections::Request asked{request.target, request.property, {}};
    if (Atom from = selections::PairListProperty(request.target, request.property, names))
      asked.pairs = ReadPairs(request.requestor, from, trap);
    const selections::Plan plan =
        selections::PlanAnswer(asked, held, names, {MaxWrite()}, CompoundText);
    std::vector<unsigned long> serials;
    for (const auto& write : plan.writes) {
      serials.push_back(NextRequest(fl_display));
      Put(request.requestor, write);
    }
    serials.push_back(NextRequest(fl_display));
    trap.Sync();
    std::vector<bool> written;
    for (std::size_t i = 0; i < plan.writes.size(); ++i)
      written.push_back(!trap.Failed(serials[i], serials[i + 1]));
    answer = selections::Settle(plan, written);
    if (answer.pair_list) {
      const unsigned long serial = NextRequest(fl_display);
      Put(request.requestor, *answer.pair_list);
      if (trap.FailedSince(serial)) answer.property = None;
    }
  }
  XSelectionEvent notice{};
  notice.type = SelectionNotify;
  notice.display = fl_display;
  notice.requestor = request.requestor;
  notice.selection = request.selection;
  notice.target = request.target;
  notice.property = answer.property;
  notice.time = request.time;
  // A requestor whose window has gone meanwhile costs an X error, caught by the trap.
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
  if (event.type != SelectionRequest) return 0;
  const XSelectionRequestEvent& request = event.xselectionrequest;
  int selection = SelectionNumber(request.selection);
  if (selection < 0) return 0;  // drag and drop stays FLTK's
  // A request for a selection the program does not hold, or naming another owner, came
  // from no X server but from a client's SendEvent: refused here, rather than answered by
  // FLTK from a copy it may no longer own.
  Answer(request, selection, request.owner == fl_message_window && ownership[selection].owned);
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
