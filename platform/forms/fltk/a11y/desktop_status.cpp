// Whether the desktop wants accessibility: reads org.a11y.Status on the session bus through
// a dlopen'd libdbus-1, never starting a service by asking, and keeps watching it.
#include "desktop_status.h"

#include <FL/Fl.H>
#include <dbus/dbus.h>
#include <dlfcn.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <type_traits>

namespace forms::backend::a11y {
namespace {

// ---- libdbus-1, bound at run time ------------------------------------------------------------

struct Dbus {
// decltype takes each function's exact type from dbus.h without calling it, so the program does
// not link against libdbus. Each pointer is null until LoadDbus fills it.
#define VX_DBUS(name) decltype(&::name) name = nullptr;
  VX_DBUS(dbus_error_init)
  VX_DBUS(dbus_error_free)
  VX_DBUS(dbus_connection_open_private)
  VX_DBUS(dbus_connection_set_exit_on_disconnect)
  VX_DBUS(dbus_connection_add_filter)
  VX_DBUS(dbus_connection_get_unix_fd)
  VX_DBUS(dbus_connection_read_write)
  VX_DBUS(dbus_connection_dispatch)
  VX_DBUS(dbus_connection_send)
  VX_DBUS(dbus_connection_flush)
  VX_DBUS(dbus_connection_close)
  VX_DBUS(dbus_connection_unref)
  VX_DBUS(dbus_bus_register)
  VX_DBUS(dbus_bus_add_match)
  VX_DBUS(dbus_message_new_method_call)
  VX_DBUS(dbus_message_set_auto_start)
  VX_DBUS(dbus_message_append_args)
  VX_DBUS(dbus_message_unref)
  VX_DBUS(dbus_message_get_type)
  VX_DBUS(dbus_message_get_reply_serial)
  VX_DBUS(dbus_message_is_signal)
  VX_DBUS(dbus_message_iter_init)
  VX_DBUS(dbus_message_iter_next)
  VX_DBUS(dbus_message_iter_recurse)
  VX_DBUS(dbus_message_iter_get_arg_type)
  VX_DBUS(dbus_message_iter_get_basic)
#undef VX_DBUS
};

Dbus dbus;
// The private connection, owned here. It is null whenever nothing is being watched, which is what
// StopWatching tests.
DBusConnection* session = nullptr;
// Serial of the latest GetAll call. A second QueryStatus overwrites it, so a late reply to the
// first no longer matches in OnMessage.
dbus_uint32_t status_query = 0;
const char kStatusInterface[] = "org.a11y.Status";

// Returns false when the library or any one symbol is missing, and WatchStatus then makes no call
// through the table. The handle stays open because the bound pointers lead into the library.
bool LoadDbus() {
  void* library = dlopen("libdbus-1.so.3", RTLD_LAZY | RTLD_LOCAL);
  if (!library) return false;
  bool complete = true;
  auto bind = [&](auto& function, const char* name) {
    function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(dlsym(library, name));
    complete = complete && function;
  };
#define VX_BIND(name) bind(dbus.name, #name);
  VX_BIND(dbus_error_init)
  VX_BIND(dbus_error_free)
  VX_BIND(dbus_connection_open_private)
  VX_BIND(dbus_connection_set_exit_on_disconnect)
  VX_BIND(dbus_connection_add_filter)
  VX_BIND(dbus_connection_get_unix_fd)
  VX_BIND(dbus_connection_read_write)
  VX_BIND(dbus_connection_dispatch)
  VX_BIND(dbus_connection_send)
  VX_BIND(dbus_connection_flush)
  VX_BIND(dbus_connection_close)
  VX_BIND(dbus_connection_unref)
  VX_BIND(dbus_bus_register)
  VX_BIND(dbus_bus_add_match)
  VX_BIND(dbus_message_new_method_call)
  VX_BIND(dbus_message_set_auto_start)
  VX_BIND(dbus_message_append_args)
  VX_BIND(dbus_message_unref)
  VX_BIND(dbus_message_get_type)
  VX_BIND(dbus_message_get_reply_serial)
  VX_BIND(dbus_message_is_signal)
  VX_BIND(dbus_message_iter_init)
  VX_BIND(dbus_message_iter_next)
  VX_BIND(dbus_message_iter_recurse)
  VX_BIND(dbus_message_iter_get_arg_type)
  VX_BIND(dbus_message_iter_get_basic)
#undef VX_BIND
  return complete;
}

// The session bus's address; without one there is no desktop to ask (and asking libdbus
// to find one would launch a bus).
std::string SessionAddress() {
  // A variable that is set but empty counts as unset.
  if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address)
    return address;
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
    std::string path = std::string(runtime) + "/bus";
    struct stat info;
    // With XDG_RUNTIME_DIR=/run/user/1000 this gives unix:path=/run/user/1000/bus, but only if a
    // socket exists there.
    if (stat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode)) return "unix:path=" + path;
  }
  return {};
}

void QueryStatus() {
  DBusMessage* query = dbus.dbus_message_new_method_call(
      "org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "GetAll");
  if (!query) return;
  // libdbus takes a string argument as the address of a char pointer, so the array needs a pointer
  // variable of its own.
  const char* interface = kStatusInterface;
  dbus.dbus_message_append_args(query, DBUS_TYPE_STRING, &interface, DBUS_TYPE_INVALID);
  // Asking must not start the bus launcher: when it is not running, accessibility is off
  // until it starts and says otherwise.
  dbus.dbus_message_set_auto_start(query, FALSE);
  // Sending only queues the call and records its serial. The answer comes later through OnMessage,
  // so the loop never waits for it.
  dbus.dbus_connection_send(session, query, &status_query);
  dbus.dbus_connection_flush(session);
  dbus.dbus_message_unref(query);
}

// Reads a{sv}: on when IsEnabled or ScreenReaderEnabled is true.
bool StatusSaysOn(DBusMessageIter* dict) {
  bool on = false;
  if (dbus.dbus_message_iter_get_arg_type(dict) != DBUS_TYPE_ARRAY) return false;
  DBusMessageIter entries;
  dbus.dbus_message_iter_recurse(dict, &entries);
  // The type turns invalid past the last entry, which ends the loop, so an empty dictionary reads
  // as off. An entry of an unexpected shape is skipped and the rest are still read.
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
    // One true value is enough and a false one never clears it: IsEnabled false with
    // ScreenReaderEnabled true reads as on.
    if (flag && (!std::strcmp(key, "IsEnabled") || !std::strcmp(key, "ScreenReaderEnabled")))
      on = true;
  }
  return on;
}

// Set by OnMessage during dispatch and acted on by OnSessionReadable once dispatch has finished,
// so the connection is not closed from inside its own filter. Nothing resets it.
bool turn_on = false;
void (*turned_on)() = nullptr;

DBusHandlerResult OnMessage(DBusConnection*, DBusMessage* message, void*) {
  DBusMessageIter args;
  int type = dbus.dbus_message_get_type(message);
  // An error reply, such as when nobody owns org.a11y.Bus, is not a method return. It falls
  // through to the end and leaves turn_on as it was.
  if (type == DBUS_MESSAGE_TYPE_METHOD_RETURN &&
      dbus.dbus_message_get_reply_serial(message) == status_query) {
    if (dbus.dbus_message_iter_init(message, &args) && StatusSaysOn(&args)) turn_on = true;
    return DBUS_HANDLER_RESULT_HANDLED;
  }
  if (dbus.dbus_message_is_signal(message, "org.freedesktop.DBus.Properties",
                                  "PropertiesChanged") &&
      dbus.dbus_message_iter_init(message, &args) &&
      dbus.dbus_message_iter_get_arg_type(&args) == DBUS_TYPE_STRING) {
    const char* interface = nullptr;
    dbus.dbus_message_iter_get_basic(&args, &interface);
    // The signal carries the interface name first and the changed properties second, so the
    // iterator must step once before StatusSaysOn reads the dictionary.
    if (!std::strcmp(interface, kStatusInterface) && dbus.dbus_message_iter_next(&args) &&
        StatusSaysOn(&args))
      turn_on = true;
    return DBUS_HANDLER_RESULT_HANDLED;
  }
  if (dbus.dbus_message_is_signal(message, "org.freedesktop.DBus", "NameOwnerChanged")) {
    // The launcher has just started (or gone): its status is worth reading again.
    QueryStatus();
    return DBUS_HANDLER_RESULT_HANDLED;
  }
  return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
}

// The descriptor leaves FLTK's loop before the close, which ends its validity. libdbus requires a
// private connection to be closed before its last reference is dropped.
void StopWatching() {
  if (!session) return;
  int fd = -1;
  if (dbus.dbus_connection_get_unix_fd(session, &fd)) Fl::remove_fd(fd);
  dbus.dbus_connection_close(session);
  dbus.dbus_connection_unref(session);
  session = nullptr;
}

void OnSessionReadable(int, void*) {
  // The zero timeout keeps this from blocking the window. A false result means the connection is
  // lost, but messages already received are still dispatched below before that counts.
  bool open = dbus.dbus_connection_read_write(session, 0);
  // One read can bring in several messages. FLTK calls again only for new bytes on the socket, so
  // the queue is emptied here.
  while (dbus.dbus_connection_dispatch(session) == DBUS_DISPATCH_DATA_REMAINS) {
  }
  if (turn_on) {
    // The watch ends before the callback runs, so the callback is reached at most once per watch
    // and finds the connection already closed.
    StopWatching();
    turned_on();
  } else if (!open) {
    StopWatching();
  }
}

}  // namespace

// Each early return leaves session null and the callback uncalled. The callback can also run
// before this function returns, through the last line.
void WatchStatus(void (*on)()) {
  turned_on = on;
  // Only a value that atoi reads as 1 opts out; "0" or "yes" does not.
  if (const char* no = std::getenv("NO_AT_BRIDGE"); no && std::atoi(no) == 1) return;
  std::string address = SessionAddress();
  if (address.empty() || !LoadDbus()) return;
  DBusError error;
  dbus.dbus_error_init(&error);
  // A private connection keeps the filter, the matches and the close away from any other libdbus
  // user in the process.
  session = dbus.dbus_connection_open_private(address.c_str(), &error);
  // A connection opened by address must register with the bus before it can exchange messages
  // there.
  if (!session || !dbus.dbus_bus_register(session, &error)) {
    dbus.dbus_error_free(&error);
    if (session) {
      dbus.dbus_connection_close(session);
      dbus.dbus_connection_unref(session);
      session = nullptr;
    }
    return;
  }
  // If this were TRUE, libdbus would end the whole process when the bus goes away.
  dbus.dbus_connection_set_exit_on_disconnect(session, FALSE);
  dbus.dbus_connection_add_filter(session, OnMessage, nullptr, nullptr);
  // The null error argument keeps add_match from waiting for the bus to reply. Both matches go out
  // before the first query, so a change made after that query is answered still arrives as a
  // signal.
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
  int fd = -1;
  if (dbus.dbus_connection_get_unix_fd(session, &fd)) Fl::add_fd(fd, FL_READ, OnSessionReadable);
  // Registering may already have moved messages from the socket into libdbus's queue, and those
  // would not make the descriptor readable again.
  OnSessionReadable(fd, nullptr);  // whatever arrived while registering
}

}  // namespace forms::backend::a11y
