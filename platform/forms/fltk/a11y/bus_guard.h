// The plugin's guard on the accessibility bus: it sees every call a client makes before
// at-spi2-atk's bridge does, and refuses those whose numbers lie outside what the interface
// defines, which the bridge would abort on or allocate for.
#pragma once

#include <dbus/dbus.h>

namespace vx_guard {

// Starts watching the connection the bridge serves; false when it cannot.
bool Watch(DBusConnection* bus);
void Unwatch(DBusConnection* bus);

// The name of the D-Bus error a call gets, or nullptr when it goes on to the bridge.
const char* Refusal(DBusMessage* call);

}  // namespace vx_guard
