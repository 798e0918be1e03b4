// libFuzzer over the accessibility bus guard: any message a client may put on the bus, as
// libdbus reads it off the wire, judged by the guard before the bridge would see it.
#include <cstddef>
#include <cstdint>

#include "bus_guard.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 1 << 20) return 0;
  DBusError error;
  dbus_error_init(&error);
  DBusMessage* message =
      dbus_message_demarshal(reinterpret_cast<const char*>(data), static_cast<int>(size), &error);
  dbus_error_free(&error);
  if (!message) return 0;
  if (dbus_message_get_type(message) == DBUS_MESSAGE_TYPE_METHOD_CALL) vx_guard::Refusal(message);
  dbus_message_unref(message);
  return 0;
}
