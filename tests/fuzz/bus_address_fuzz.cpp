// libFuzzer over the session bus's address as the program reads it from its environment:
// whatever it keeps, libdbus's own parser takes, holds unix entries only, no guid, and reads
// the same when read again.
#include <dbus/dbus.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "bus_address.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using forms::backend::a11y::UnixEntries;
  std::string_view given(reinterpret_cast<const char*>(data), size);
  std::string usable = UnixEntries(given);
  if (usable.size() > given.size()) std::abort();
  if (usable.empty()) return 0;
  if (UnixEntries(usable) != usable) std::abort();
  DBusError error;
  dbus_error_init(&error);
  DBusAddressEntry** entries = nullptr;
  int count = 0;
  if (!dbus_parse_address(usable.c_str(), &entries, &count, &error)) std::abort();
  for (int i = 0; i < count; ++i) {
    if (std::string_view(dbus_address_entry_get_method(entries[i])) != "unix") std::abort();
    if (dbus_address_entry_get_value(entries[i], "guid")) std::abort();
  }
  dbus_address_entries_free(entries);
  dbus_error_free(&error);
  return 0;
}
