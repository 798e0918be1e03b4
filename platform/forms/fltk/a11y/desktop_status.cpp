// Whether the desktop wants accessibility: org.a11y.Status on the session bus, read through
// a dlopen'd libdbus-1 that FLTK's loop drives (its watch, timeout and dispatch-status
// functions), never starting a service by asking, never waiting on the bus; watched for as
// long as the program runs, through a bus that goes away and comes back.
#include "desktop_status.h"

#include <FL/Fl.H>
#include <dbus/dbus.h>
#include <dlfcn.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

namespace forms::backend::a11y {
namespace {

// ---- libdbus-1, bound at run time ------------------------------------------------------------

// Every libdbus-1 function the program calls, named once: declared and bound from this list.
#define VX_DBUS_FUNCTIONS(X)                      \
  X(dbus_error_init)                              \
  X(dbus_error_free)                              \
  X(dbus_connection_open_private)                 \
  X(dbus_connection_set_exit_on_disconnect)       \
  X(dbus_connection_set_watch_functions)          \
  X(dbus_connection_set_timeout_functions)        \
  X(dbus_connection_set_dispatch_status_function) \
  X(dbus_connection_get_dispatch_status)          \
  X(dbus_connection_add_filter)                   \
  X(dbus_connection_dispatch)                     \
  X(dbus_connection_send_with_reply)              \
  X(dbus_connection_close)                        \
  X(dbus_connection_unref)                        \
  X(dbus_bus_add_match)                           \
  X(dbus_watch_get_unix_fd)                       \
  X(dbus_watch_get_flags)                         \
  X(dbus_watch_get_enabled)                       \
  X(dbus_watch_handle)                            \
  X(dbus_timeout_get_interval)                    \
  X(dbus_timeout_get_enabled)                     \
  X(dbus_timeout_handle)                          \
  X(dbus_pending_call_set_notify)                 \
  X(dbus_pending_call_steal_reply)                \
  X(dbus_pending_call_cancel)                     \
  X(dbus_pending_call_unref)                      \
  X(dbus_message_new_method_call)                 \
  X(dbus_message_set_auto_start)                  \
  X(dbus_message_append_args)                     \
  X(dbus_message_unref)                           \
  X(dbus_message_get_type)                        \
  X(dbus_message_is_signal)                       \
  X(dbus_message_iter_init)                       \
  X(dbus_message_iter_next)                       \
  X(dbus_message_iter_recurse)                    \
  X(dbus_message_iter_get_arg_type)               \
  X(dbus_message_iter_get_basic)

struct Dbus {
#define VX_DECLARE(name) decltype(&::name) name = nullptr;
  VX_DBUS_FUNCTIONS(VX_DECLARE)
#undef VX_DECLARE
};

Dbus dbus;

bool LoadDbus() {
  if (dbus.dbus_error_init) return true;
  void* library = dlopen("libdbus-1.so.3", RTLD_LAZY | RTLD_LOCAL);
  if (!library) return false;
  Dbus bound;
  bool complete = true;
  auto bind = [&](auto& function, const char* name) {
    function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(dlsym(library, name));
    complete = complete && function;
  };
#define VX_BIND(name) bind(bound.name, #name);
  VX_DBUS_FUNCTIONS(VX_BIND)
#undef VX_BIND
  if (complete) dbus = bound;
  return complete;
}

// ---- libdbus inside FLTK's loop -------------------------------------------------------------

struct Watched {
  DBusWatch* watch;
  int fd;
  int when;  // what FLTK waits for on its behalf: FL_READ, FL_WRITE, none while disabled
};
std::vector<Watched> watches;

struct Timed {
  DBusTimeout* timeout;
  bool armed;  // an FLTK timeout is pending for it
};
std::vector<Timed> timeouts;

void OnReadable(int, void* watch) {
  dbus.dbus_watch_handle(static_cast<DBusWatch*>(watch), DBUS_WATCH_READABLE);
}

void OnWritable(int, void* watch) {
  dbus.dbus_watch_handle(static_cast<DBusWatch*>(watch), DBUS_WATCH_WRITABLE);
}

int WhenOf(DBusWatch* watch) {
  if (!dbus.dbus_watch_get_enabled(watch)) return 0;
  unsigned flags = dbus.dbus_watch_get_flags(watch);
  return (flags & DBUS_WATCH_READABLE ? FL_READ : 0) | (flags & DBUS_WATCH_WRITABLE ? FL_WRITE : 0);
}

// libdbus keeps one watch for reading and one for writing on the same descriptor; FLTK
// keeps an entry per descriptor and event, so each is added and removed by its own events.
void Hand(const Watched& w) {
  if (w.when & FL_READ) Fl::add_fd(w.fd, FL_READ, OnReadable, w.watch);
  if (w.when & FL_WRITE) Fl::add_fd(w.fd, FL_WRITE, OnWritable, w.watch);
}

void TakeBack(const Watched& w) {
  if (w.when) Fl::remove_fd(w.fd, w.when);
}

std::vector<Watched>::iterator Find(DBusWatch* watch) {
  return std::find_if(watches.begin(), watches.end(),
                      [&](const Watched& w) { return w.watch == watch; });
}

dbus_bool_t AddWatch(DBusWatch* watch, void*) {
  watches.push_back({watch, dbus.dbus_watch_get_unix_fd(watch), WhenOf(watch)});
  Hand(watches.back());
  return TRUE;
}

// libdbus calls this before it closes the descriptor: FLTK never waits on a closed number,
// nor on whatever is opened under it next.
void RemoveWatch(DBusWatch* watch, void*) {
  if (auto w = Find(watch); w != watches.end()) {
    TakeBack(*w);
    watches.erase(w);
  }
}

void ToggleWatch(DBusWatch* watch, void*) {
  if (auto w = Find(watch); w != watches.end()) {
    TakeBack(*w);
    w->when = WhenOf(watch);
    Hand(*w);
  }
}

std::vector<Timed>::iterator Find(DBusTimeout* timeout) {
  return std::find_if(timeouts.begin(), timeouts.end(),
                      [&](const Timed& t) { return t.timeout == timeout; });
}

void OnTimeout(void* data);

void Arm(Timed& t) {
  t.armed = dbus.dbus_timeout_get_enabled(t.timeout);
  if (t.armed)
    Fl::add_timeout(dbus.dbus_timeout_get_interval(t.timeout) / 1000.0, OnTimeout, t.timeout);
}

void Disarm(Timed& t) {
  if (t.armed) Fl::remove_timeout(OnTimeout, t.timeout);
  t.armed = false;
}

// A libdbus timeout fires every interval until it is removed or disabled.
void OnTimeout(void* data) {
  auto* timeout = static_cast<DBusTimeout*>(data);
  if (auto t = Find(timeout); t != timeouts.end()) t->armed = false;
  dbus.dbus_timeout_handle(timeout);
  if (auto t = Find(timeout); t != timeouts.end() && !t->armed) Arm(*t);
}

dbus_bool_t AddTimeout(DBusTimeout* timeout, void*) {
  timeouts.push_back({timeout, false});
  Arm(timeouts.back());
  return TRUE;
}

void RemoveTimeout(DBusTimeout* timeout, void*) {
  if (auto t = Find(timeout); t != timeouts.end()) {
    Disarm(*t);
    timeouts.erase(t);
  }
}

void ToggleTimeout(DBusTimeout* timeout, void*) {
  if (auto t = Find(timeout); t != timeouts.end()) {
    Disarm(*t);
    Arm(*t);
  }
}

DBusConnection* session = nullptr;

void DispatchNow(void*) {
  while (session && dbus.dbus_connection_dispatch(session) == DBUS_DISPATCH_DATA_REMAINS) {
  }
}

// libdbus must not be entered again from here: the loop dispatches on its next turn.
void OnDispatchStatus(DBusConnection*, DBusDispatchStatus status, void*) {
  if (status == DBUS_DISPATCH_DATA_REMAINS && !Fl::has_timeout(DispatchNow))
    Fl::add_timeout(0.0, DispatchNow);
}

// ---- The session bus, connected and connected again ------------------------------------------

void (*turned_on)() = nullptr;
bool wanted = false;  // the desktop said on: the connection has done its job
bool ending = false;  // the connection closes on the loop's next turn
double retry_in = 1;  // seconds until the next try to reach a bus that went away
const double kLongestRetry = 16;
DBusPendingCall* hello = nullptr;
DBusPendingCall* status_query = nullptr;
const char kStatusInterface[] = "org.a11y.Status";

// The session bus's address, its unix entries only: tcp would wait on a name lookup and a
// connect, autolaunch would start a bus. The guid is left out, so that a bus started again
// at the same place (under a guid of its own) is reached too.
std::string SessionAddress() {
  std::string given;
  if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address) {
    given = address;
  } else if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
    std::string path = std::string(runtime) + "/bus";
    struct stat info;
    if (stat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode)) given = "unix:path=" + path;
  }
  std::string usable;
  for (std::size_t start = 0; start <= given.size();) {
    std::size_t end = std::min(given.find(';', start), given.size());
    std::string entry = given.substr(start, end - start);
    start = end + 1;
    if (entry.compare(0, 5, "unix:") != 0) continue;
    std::string kept = "unix:";
    for (std::size_t key = 5; key <= entry.size();) {
      std::size_t stop = std::min(entry.find(',', key), entry.size());
      std::string pair = entry.substr(key, stop - key);
      key = stop + 1;
      if (pair.empty() || pair.compare(0, 5, "guid=") == 0) continue;
      if (kept.size() > 5) kept += ',';
      kept += pair;
    }
    if (!usable.empty()) usable += ';';
    usable += kept;
  }
  return usable;
}

DBusPendingCall* Call(DBusMessage* message, int timeout, DBusPendingCallNotifyFunction on_reply) {
  if (!message) return nullptr;
  DBusPendingCall* call = nullptr;
  if (!dbus.dbus_connection_send_with_reply(session, message, &call, timeout)) call = nullptr;
  dbus.dbus_message_unref(message);
  if (call && !dbus.dbus_pending_call_set_notify(call, on_reply, nullptr, nullptr)) {
    dbus.dbus_pending_call_cancel(call);
    dbus.dbus_pending_call_unref(call);
    call = nullptr;
  }
  return call;
}

void Forget(DBusPendingCall*& call) {
  if (!call) return;
  dbus.dbus_pending_call_cancel(call);
  dbus.dbus_pending_call_unref(call);
  call = nullptr;
}

// The reply a pending call has just received, or null for an error or none.
DBusMessage* Answer(DBusPendingCall*& call) {
  DBusMessage* reply = dbus.dbus_pending_call_steal_reply(call);
  dbus.dbus_pending_call_unref(call);
  call = nullptr;
  if (reply && dbus.dbus_message_get_type(reply) != DBUS_MESSAGE_TYPE_METHOD_RETURN) {
    dbus.dbus_message_unref(reply);
    reply = nullptr;
  }
  return reply;
}

void Connect(void* = nullptr);

void Close(void*) {
  ending = false;
  Fl::remove_timeout(DispatchNow);
  Forget(hello);
  Forget(status_query);
  // Takes every descriptor and timeout back from FLTK before libdbus closes anything.
  dbus.dbus_connection_set_watch_functions(session, nullptr, nullptr, nullptr, nullptr, nullptr);
  dbus.dbus_connection_set_timeout_functions(session, nullptr, nullptr, nullptr, nullptr, nullptr);
  dbus.dbus_connection_set_dispatch_status_function(session, nullptr, nullptr, nullptr);
  dbus.dbus_connection_close(session);
  dbus.dbus_connection_unref(session);
  session = nullptr;
  if (wanted) {
    turned_on();
    return;
  }
  // Tries again later, less and less often, until a bus answers.
  Fl::add_timeout(retry_in, Connect);
  retry_in = std::min(retry_in * 2, kLongestRetry);
}

// Handlers run inside dispatch: the connection is closed from the loop, after it.
void End() {
  if (ending) return;
  ending = true;
  Fl::add_timeout(0.0, Close);
}

void TurnOn() {
  wanted = true;
  End();
}

// Reads a{sv}: on when IsEnabled or ScreenReaderEnabled is true.
bool StatusSaysOn(DBusMessageIter* dict) {
  bool on = false;
  if (dbus.dbus_message_iter_get_arg_type(dict) != DBUS_TYPE_ARRAY) return false;
  DBusMessageIter entries;
  dbus.dbus_message_iter_recurse(dict, &entries);
  for (; dbus.dbus_message_iter_get_arg_type(&entries) == DBUS_TYPE_DICT_ENTRY;
       dbus.dbus_message_iter_next(&entries)) {
    DBusMessageIter entry, value;
    dbus.dbus_message_iter_recurse(&entries, &entry);
    if (dbus.dbus_message_iter_get_arg_type(&entry) != DBUS_TYPE_STRING) continue;
    const char* key = nullptr;
    dbus.dbus_message_iter_get_basic(&entry, &key);
    dbus.dbus_message_iter_next(&entry);
    if (dbus.dbus_message_iter_get_arg_type(&entry) != DBUS_TYPE_VARIANT) continue;
    dbus.dbus_message_iter_recurse(&entry, &value);
    if (dbus.dbus_message_iter_get_arg_type(&value) != DBUS_TYPE_BOOLEAN) continue;
    dbus_bool_t flag = FALSE;
    dbus.dbus_message_iter_get_basic(&value, &flag);
    if (flag && (!std::strcmp(key, "IsEnabled") || !std::strcmp(key, "ScreenReaderEnabled")))
      on = true;
  }
  return on;
}

void OnStatus(DBusPendingCall*, void*) {
  DBusMessage* reply = Answer(status_query);
  if (!reply) return;  // no launcher yet: off until one starts and says otherwise
  DBusMessageIter args;
  if (dbus.dbus_message_iter_init(reply, &args) && StatusSaysOn(&args)) TurnOn();
  dbus.dbus_message_unref(reply);
}

void QueryStatus() {
  Forget(status_query);
  DBusMessage* query = dbus.dbus_message_new_method_call(
      "org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "GetAll");
  if (!query) return;
  const char* interface = kStatusInterface;
  dbus.dbus_message_append_args(query, DBUS_TYPE_STRING, &interface, DBUS_TYPE_INVALID);
  // Asking must not start the bus launcher: when it is not running, accessibility is off
  // until it starts and says otherwise.
  dbus.dbus_message_set_auto_start(query, FALSE);
  status_query = Call(query, DBUS_TIMEOUT_USE_DEFAULT, OnStatus);
}

// The bus has taken the connection: from now on its signals are worth hearing.
void OnHello(DBusPendingCall*, void*) {
  DBusMessage* reply = Answer(hello);
  if (!reply) {
    End();
    return;
  }
  dbus.dbus_message_unref(reply);
  retry_in = 1;
  // Without an error to fill, libdbus sends these and waits for nothing.
  dbus.dbus_bus_add_match(session,
                          "type='signal',sender='org.a11y.Bus',path='/org/a11y/bus',"
                          "interface='org.freedesktop.DBus.Properties',member='PropertiesChanged',"
                          "arg0='org.a11y.Status'",
                          nullptr);
  dbus.dbus_bus_add_match(session,
                          "type='signal',sender='org.freedesktop.DBus',"
                          "interface='org.freedesktop.DBus',member='NameOwnerChanged',"
                          "arg0='org.a11y.Bus'",
                          nullptr);
  QueryStatus();
}

DBusHandlerResult OnMessage(DBusConnection*, DBusMessage* message, void*) {
  DBusMessageIter args;
  if (dbus.dbus_message_is_signal(message, DBUS_INTERFACE_LOCAL, "Disconnected")) {
    End();
    return DBUS_HANDLER_RESULT_HANDLED;
  }
  if (dbus.dbus_message_is_signal(message, "org.freedesktop.DBus.Properties",
                                  "PropertiesChanged") &&
      dbus.dbus_message_iter_init(message, &args) &&
      dbus.dbus_message_iter_get_arg_type(&args) == DBUS_TYPE_STRING) {
    const char* interface = nullptr;
    dbus.dbus_message_iter_get_basic(&args, &interface);
    if (!std::strcmp(interface, kStatusInterface) && dbus.dbus_message_iter_next(&args) &&
        StatusSaysOn(&args))
      TurnOn();
    return DBUS_HANDLER_RESULT_HANDLED;
  }
  if (dbus.dbus_message_is_signal(message, "org.freedesktop.DBus", "NameOwnerChanged")) {
    // The launcher has just started (or gone): its status is worth reading again.
    QueryStatus();
    return DBUS_HANDLER_RESULT_HANDLED;
  }
  return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
}

// Opens the connection and says Hello as any message: the bus's answer comes through the
// loop like everything else, however long it takes (a stopped bus never answers).
void Connect(void*) {
  std::string address = SessionAddress();
  DBusError error;
  dbus.dbus_error_init(&error);
  session = address.empty() ? nullptr : dbus.dbus_connection_open_private(address.c_str(), &error);
  dbus.dbus_error_free(&error);
  if (!session) {
    Fl::add_timeout(retry_in, Connect);
    retry_in = std::min(retry_in * 2, kLongestRetry);
    return;
  }
  dbus.dbus_connection_set_exit_on_disconnect(session, FALSE);
  dbus.dbus_connection_set_dispatch_status_function(session, OnDispatchStatus, nullptr, nullptr);
  if (!dbus.dbus_connection_set_watch_functions(session, AddWatch, RemoveWatch, ToggleWatch,
                                                nullptr, nullptr) ||
      !dbus.dbus_connection_set_timeout_functions(session, AddTimeout, RemoveTimeout, ToggleTimeout,
                                                  nullptr, nullptr) ||
      !dbus.dbus_connection_add_filter(session, OnMessage, nullptr, nullptr) ||
      !(hello = Call(dbus.dbus_message_new_method_call(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS,
                                                       DBUS_INTERFACE_DBUS, "Hello"),
                     DBUS_TIMEOUT_INFINITE, OnHello))) {
    End();
    return;
  }
  OnDispatchStatus(session, dbus.dbus_connection_get_dispatch_status(session), nullptr);
}

}  // namespace

void WatchStatus(void (*on)()) {
  if (turned_on) return;
  turned_on = on;
  if (const char* no = std::getenv("NO_AT_BRIDGE"); no && std::atoi(no) == 1) return;
  // Without an address there is no desktop to ask (and asking libdbus to find one would
  // launch a bus).
  if (SessionAddress().empty() || !LoadDbus()) return;
  Connect();
}

}  // namespace forms::backend::a11y
