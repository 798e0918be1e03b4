// Whether the desktop wants accessibility: org.a11y.Status on the session bus, read through
// a dlopen'd libdbus-1 that FLTK's loop drives (its watch, timeout and dispatch-status
// functions, through loop_bridge.h), never starting a service by asking, never waiting on
// the bus. Watched through a bus that goes away and comes back, until the desktop says on;
// then the connection is closed and the watching ends.
#include "desktop_status.h"

#include <dbus/dbus.h>
#include <dlfcn.h>
#include <poll.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <type_traits>

#include "bus_address.h"
#include "loop_bridge.h"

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
  X(dbus_watch_get_data)                          \
  X(dbus_watch_set_data)                          \
  X(dbus_watch_handle)                            \
  X(dbus_timeout_get_interval)                    \
  X(dbus_timeout_get_enabled)                     \
  X(dbus_timeout_get_data)                        \
  X(dbus_timeout_set_data)                        \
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

// Every function or none. A library that has been used stays loaded: libdbus keeps
// process-wide state that unloading it would leave dangling.
bool Bind(Dbus& dbus) {
  void* library = dlopen("libdbus-1.so.3", RTLD_LAZY | RTLD_LOCAL);
  if (!library) return false;
  bool complete = true;
  auto bind = [&](auto& function, const char* name) {
    function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(dlsym(library, name));
    complete = complete && function;
  };
#define VX_BIND(name) bind(dbus.name, #name);
  VX_DBUS_FUNCTIONS(VX_BIND)
#undef VX_BIND
  if (!complete) dlclose(library);
  return complete;
}

// ---- libdbus's watches and timeouts in FLTK's loop ---------------------------------------------

// A libdbus watch's wait, kept on the watch itself (dbus_watch_set_data) from the moment
// libdbus adds it until it removes it; libdbus frees it with the watch otherwise.
struct WatchWait {
  WatchWait(const Dbus& d, DBusWatch* w)
      : dbus(d), watch(w), wait(d.dbus_watch_get_unix_fd(w), Ready, this) {}

  // What FLTK waits for on libdbus's behalf: nothing while the watch is disabled.
  bool Update() {
    short events = 0;
    if (dbus.dbus_watch_get_enabled(watch)) {
      unsigned flags = dbus.dbus_watch_get_flags(watch);
      events = static_cast<short>((flags & DBUS_WATCH_READABLE ? POLLIN : 0) |
                                  (flags & DBUS_WATCH_WRITABLE ? POLLOUT : 0));
    }
    return wait.WaitFor(events);
  }

  // libdbus may remove the watch while it handles it, and this with it.
  static void Ready(void* data, short event) {
    auto* self = static_cast<WatchWait*>(data);
    self->dbus.dbus_watch_handle(self->watch,
                                 event == POLLOUT ? DBUS_WATCH_WRITABLE : DBUS_WATCH_READABLE);
  }

  static void Free(void* data) { delete static_cast<WatchWait*>(data); }

  const Dbus& dbus;
  DBusWatch* const watch;
  loop::Watch wait;
};

dbus_bool_t AddWatch(DBusWatch* watch, void* data) {
  auto* wait = new WatchWait(*static_cast<const Dbus*>(data), watch);
  if (!wait->Update()) {
    delete wait;
    return FALSE;
  }
  wait->dbus.dbus_watch_set_data(watch, wait, WatchWait::Free);
  return TRUE;
}

// libdbus calls this before it closes the descriptor: FLTK never waits on a closed number,
// nor on whatever is opened under it next. Setting no data frees the wait.
void RemoveWatch(DBusWatch* watch, void* data) {
  static_cast<const Dbus*>(data)->dbus_watch_set_data(watch, nullptr, nullptr);
}

void ToggleWatch(DBusWatch* watch, void* data) {
  if (auto* wait =
          static_cast<WatchWait*>(static_cast<const Dbus*>(data)->dbus_watch_get_data(watch)))
    wait->Update();
}

// A libdbus timeout's timer, kept on the timeout itself, as a watch's wait is.
struct TimeoutTimer {
  TimeoutTimer(const Dbus& d, DBusTimeout* t) : dbus(d), timeout(t), timer(Fired, this) {}

  void Update() {
    if (dbus.dbus_timeout_get_enabled(timeout))
      timer.Start(dbus.dbus_timeout_get_interval(timeout) / 1000.0);
    else
      timer.Stop();
  }

  // A libdbus timeout fires every interval until it is removed or disabled. It is started
  // again before it is handled: handling may remove it (and this with it) or disable it,
  // which takes the new start back.
  static void Fired(void* data) {
    auto* self = static_cast<TimeoutTimer*>(data);
    self->Update();
    self->dbus.dbus_timeout_handle(self->timeout);
  }

  static void Free(void* data) { delete static_cast<TimeoutTimer*>(data); }

  const Dbus& dbus;
  DBusTimeout* const timeout;
  loop::Timer timer;
};

dbus_bool_t AddTimeout(DBusTimeout* timeout, void* data) {
  auto* timer = new TimeoutTimer(*static_cast<const Dbus*>(data), timeout);
  timer->dbus.dbus_timeout_set_data(timeout, timer, TimeoutTimer::Free);
  timer->Update();
  return TRUE;
}

void RemoveTimeout(DBusTimeout* timeout, void* data) {
  static_cast<const Dbus*>(data)->dbus_timeout_set_data(timeout, nullptr, nullptr);
}

void ToggleTimeout(DBusTimeout* timeout, void* data) {
  if (auto* timer = static_cast<TimeoutTimer*>(
          static_cast<const Dbus*>(data)->dbus_timeout_get_data(timeout)))
    timer->Update();
}

// ---- The session bus, connected and connected again ------------------------------------------

const char kStatusInterface[] = "org.a11y.Status";
const double kLongestRetry = 16;

// The session bus's address, its unix entries only (bus_address.h).
std::string SessionAddress() {
  if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address)
    return UnixEntries(address);
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
    std::string path = std::string(runtime) + "/bus";
    struct stat info;
    if (stat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode))
      return UnixEntries(UnixPathAddress(path));
  }
  return "";
}

// The watching, from WatchStatus until the desktop says on: libdbus bound, the connection
// of the moment (none between a bus that went away and the next try) and its calls.
class StatusWatch {
 public:
  StatusWatch(const Dbus& dbus, void (*turned_on)()) : dbus_(dbus), turned_on_(turned_on) {}
  ~StatusWatch() { Disconnect(); }
  StatusWatch(const StatusWatch&) = delete;
  StatusWatch& operator=(const StatusWatch&) = delete;

  void Connect();

 private:
  static void ConnectNow(void* self) { static_cast<StatusWatch*>(self)->Connect(); }
  static void CloseNow(void* self) { static_cast<StatusWatch*>(self)->Close(); }
  static void DispatchNow(void* self);
  static void OnDispatchStatus(DBusConnection*, DBusDispatchStatus status, void* self);
  static void OnHello(DBusPendingCall*, void* self);
  static void OnStatus(DBusPendingCall*, void* self);
  static DBusHandlerResult OnMessage(DBusConnection*, DBusMessage* message, void* self);

  DBusPendingCall* Call(DBusMessage* message, int timeout, DBusPendingCallNotifyFunction on_reply);
  void Forget(DBusPendingCall*& call);
  DBusMessage* Answer(DBusPendingCall*& call);
  void Disconnect();
  void Close();
  void End();
  void TurnOn();
  void RetryLater();
  bool StatusSaysOn(DBusMessageIter* dict);
  void QueryStatus();

  Dbus dbus_;
  void (*const turned_on_)();
  DBusConnection* session_ = nullptr;
  DBusPendingCall* hello_ = nullptr;
  DBusPendingCall* status_query_ = nullptr;
  bool wanted_ = false;  // the desktop said on: the connection has done its job
  double retry_in_ = 1;  // seconds until the next try to reach a bus that went away
  loop::Timer retry_{ConnectNow, this};
  loop::Timer dispatch_{DispatchNow, this};
  loop::Timer close_{CloseNow, this};  // pending: the connection closes on the loop's next turn
};

// The one way to the watching; null before it starts and once it has ended.
StatusWatch* watching = nullptr;

void StatusWatch::DispatchNow(void* self) {
  auto* watch = static_cast<StatusWatch*>(self);
  while (watch->session_ &&
         watch->dbus_.dbus_connection_dispatch(watch->session_) == DBUS_DISPATCH_DATA_REMAINS) {
  }
}

// libdbus must not be entered again from here: the loop dispatches on its next turn.
void StatusWatch::OnDispatchStatus(DBusConnection*, DBusDispatchStatus status, void* self) {
  auto* watch = static_cast<StatusWatch*>(self);
  if (status == DBUS_DISPATCH_DATA_REMAINS && !watch->dispatch_.Pending())
    watch->dispatch_.Start(0.0);
}

DBusPendingCall* StatusWatch::Call(DBusMessage* message, int timeout,
                                   DBusPendingCallNotifyFunction on_reply) {
  if (!message) return nullptr;
  DBusPendingCall* call = nullptr;
  if (!dbus_.dbus_connection_send_with_reply(session_, message, &call, timeout)) call = nullptr;
  dbus_.dbus_message_unref(message);
  if (call && !dbus_.dbus_pending_call_set_notify(call, on_reply, this, nullptr)) {
    dbus_.dbus_pending_call_cancel(call);
    dbus_.dbus_pending_call_unref(call);
    call = nullptr;
  }
  return call;
}

void StatusWatch::Forget(DBusPendingCall*& call) {
  if (!call) return;
  dbus_.dbus_pending_call_cancel(call);
  dbus_.dbus_pending_call_unref(call);
  call = nullptr;
}

// The reply a pending call has just received, or null for an error or none.
DBusMessage* StatusWatch::Answer(DBusPendingCall*& call) {
  DBusMessage* reply = dbus_.dbus_pending_call_steal_reply(call);
  dbus_.dbus_pending_call_unref(call);
  call = nullptr;
  if (reply && dbus_.dbus_message_get_type(reply) != DBUS_MESSAGE_TYPE_METHOD_RETURN) {
    dbus_.dbus_message_unref(reply);
    reply = nullptr;
  }
  return reply;
}

// Takes every descriptor and timeout back from FLTK before libdbus closes anything.
void StatusWatch::Disconnect() {
  close_.Stop();
  dispatch_.Stop();
  if (!session_) return;
  Forget(hello_);
  Forget(status_query_);
  dbus_.dbus_connection_set_watch_functions(session_, nullptr, nullptr, nullptr, nullptr, nullptr);
  dbus_.dbus_connection_set_timeout_functions(session_, nullptr, nullptr, nullptr, nullptr,
                                              nullptr);
  dbus_.dbus_connection_set_dispatch_status_function(session_, nullptr, nullptr, nullptr);
  dbus_.dbus_connection_close(session_);
  dbus_.dbus_connection_unref(session_);
  session_ = nullptr;
}

// Tries again later, less and less often, until a bus answers.
void StatusWatch::RetryLater() {
  retry_.Start(retry_in_);
  retry_in_ = std::min(retry_in_ * 2, kLongestRetry);
}

void StatusWatch::Close() {
  Disconnect();
  if (!wanted_) {
    RetryLater();
    return;
  }
  // The watching has done its job: it ends here, before the plugin starts.
  void (*turned_on)() = turned_on_;
  delete watching;
  watching = nullptr;
  turned_on();
}

// Handlers run inside dispatch: the connection is closed from the loop, after it.
void StatusWatch::End() {
  if (!close_.Pending()) close_.Start(0.0);
}

void StatusWatch::TurnOn() {
  wanted_ = true;
  End();
}

// Reads a{sv}: on when IsEnabled or ScreenReaderEnabled is true.
bool StatusWatch::StatusSaysOn(DBusMessageIter* dict) {
  bool on = false;
  if (dbus_.dbus_message_iter_get_arg_type(dict) != DBUS_TYPE_ARRAY) return false;
  DBusMessageIter entries;
  dbus_.dbus_message_iter_recurse(dict, &entries);
  for (; dbus_.dbus_message_iter_get_arg_type(&entries) == DBUS_TYPE_DICT_ENTRY;
       dbus_.dbus_message_iter_next(&entries)) {
    DBusMessageIter entry, value;
    dbus_.dbus_message_iter_recurse(&entries, &entry);
    if (dbus_.dbus_message_iter_get_arg_type(&entry) != DBUS_TYPE_STRING) continue;
    const char* key = nullptr;
    dbus_.dbus_message_iter_get_basic(&entry, &key);
    dbus_.dbus_message_iter_next(&entry);
    if (dbus_.dbus_message_iter_get_arg_type(&entry) != DBUS_TYPE_VARIANT) continue;
    dbus_.dbus_message_iter_recurse(&entry, &value);
    if (dbus_.dbus_message_iter_get_arg_type(&value) != DBUS_TYPE_BOOLEAN) continue;
    dbus_bool_t flag = FALSE;
    dbus_.dbus_message_iter_get_basic(&value, &flag);
    if (flag && (!std::strcmp(key, "IsEnabled") || !std::strcmp(key, "ScreenReaderEnabled")))
      on = true;
  }
  return on;
}

void StatusWatch::OnStatus(DBusPendingCall*, void* self) {
  auto* watch = static_cast<StatusWatch*>(self);
  DBusMessage* reply = watch->Answer(watch->status_query_);
  if (!reply) return;  // no launcher yet: off until one starts and says otherwise
  DBusMessageIter args;
  if (watch->dbus_.dbus_message_iter_init(reply, &args) && watch->StatusSaysOn(&args))
    watch->TurnOn();
  watch->dbus_.dbus_message_unref(reply);
}

void StatusWatch::QueryStatus() {
  Forget(status_query_);
  DBusMessage* query = dbus_.dbus_message_new_method_call(
      "org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "GetAll");
  if (!query) return;
  const char* interface = kStatusInterface;
  dbus_.dbus_message_append_args(query, DBUS_TYPE_STRING, &interface, DBUS_TYPE_INVALID);
  // Asking must not start the bus launcher: when it is not running, accessibility is off
  // until it starts and says otherwise.
  dbus_.dbus_message_set_auto_start(query, FALSE);
  status_query_ = Call(query, DBUS_TIMEOUT_USE_DEFAULT, OnStatus);
}

// The bus has taken the connection: from now on its signals are worth hearing.
void StatusWatch::OnHello(DBusPendingCall*, void* self) {
  auto* watch = static_cast<StatusWatch*>(self);
  DBusMessage* reply = watch->Answer(watch->hello_);
  if (!reply) {
    watch->End();
    return;
  }
  const Dbus& dbus = watch->dbus_;
  dbus.dbus_message_unref(reply);
  watch->retry_in_ = 1;
  // Without an error to fill, libdbus sends these and waits for nothing.
  dbus.dbus_bus_add_match(watch->session_,
                          "type='signal',sender='org.a11y.Bus',path='/org/a11y/bus',"
                          "interface='org.freedesktop.DBus.Properties',member='PropertiesChanged',"
                          "arg0='org.a11y.Status'",
                          nullptr);
  dbus.dbus_bus_add_match(watch->session_,
                          "type='signal',sender='org.freedesktop.DBus',"
                          "interface='org.freedesktop.DBus',member='NameOwnerChanged',"
                          "arg0='org.a11y.Bus'",
                          nullptr);
  watch->QueryStatus();
}

DBusHandlerResult StatusWatch::OnMessage(DBusConnection*, DBusMessage* message, void* self) {
  auto* watch = static_cast<StatusWatch*>(self);
  const Dbus& dbus = watch->dbus_;
  DBusMessageIter args;
  if (dbus.dbus_message_is_signal(message, DBUS_INTERFACE_LOCAL, "Disconnected")) {
    watch->End();
    return DBUS_HANDLER_RESULT_HANDLED;
  }
  if (dbus.dbus_message_is_signal(message, "org.freedesktop.DBus.Properties",
                                  "PropertiesChanged") &&
      dbus.dbus_message_iter_init(message, &args) &&
      dbus.dbus_message_iter_get_arg_type(&args) == DBUS_TYPE_STRING) {
    const char* interface = nullptr;
    dbus.dbus_message_iter_get_basic(&args, &interface);
    if (!std::strcmp(interface, kStatusInterface) && dbus.dbus_message_iter_next(&args) &&
        watch->StatusSaysOn(&args))
      watch->TurnOn();
    return DBUS_HANDLER_RESULT_HANDLED;
  }
  if (dbus.dbus_message_is_signal(message, "org.freedesktop.DBus", "NameOwnerChanged")) {
    // The launcher has just started (or gone): its status is worth reading again.
    watch->QueryStatus();
    return DBUS_HANDLER_RESULT_HANDLED;
  }
  return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
}

// Opens the connection and says Hello as any message: the bus's answer comes through the
// loop like everything else, however long it takes (a stopped bus never answers).
void StatusWatch::Connect() {
  std::string address = SessionAddress();
  DBusError error;
  dbus_.dbus_error_init(&error);
  session_ =
      address.empty() ? nullptr : dbus_.dbus_connection_open_private(address.c_str(), &error);
  dbus_.dbus_error_free(&error);
  if (!session_) {
    RetryLater();
    return;
  }
  dbus_.dbus_connection_set_exit_on_disconnect(session_, FALSE);
  dbus_.dbus_connection_set_dispatch_status_function(session_, OnDispatchStatus, this, nullptr);
  // The watches and timeouts reach the function table, which outlives them: every one is
  // removed before the connection closes.
  void* functions = &dbus_;
  if (!dbus_.dbus_connection_set_watch_functions(session_, AddWatch, RemoveWatch, ToggleWatch,
                                                 functions, nullptr) ||
      !dbus_.dbus_connection_set_timeout_functions(session_, AddTimeout, RemoveTimeout,
                                                   ToggleTimeout, functions, nullptr) ||
      !dbus_.dbus_connection_add_filter(session_, OnMessage, this, nullptr) ||
      !(hello_ = Call(dbus_.dbus_message_new_method_call(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS,
                                                         DBUS_INTERFACE_DBUS, "Hello"),
                      DBUS_TIMEOUT_INFINITE, OnHello))) {
    End();
    return;
  }
  OnDispatchStatus(session_, dbus_.dbus_connection_get_dispatch_status(session_), this);
}

}  // namespace

void WatchStatus(void (*turned_on)()) {
  if (watching) return;
  if (const char* no = std::getenv("NO_AT_BRIDGE"); no && std::atoi(no) == 1) return;
  // Without an address there is no desktop to ask (and asking libdbus to find one would
  // launch a bus).
  if (SessionAddress().empty()) return;
  Dbus dbus;
  if (!Bind(dbus)) return;
  watching = new StatusWatch(dbus, turned_on);
  watching->Connect();
}

}  // namespace forms::backend::a11y
