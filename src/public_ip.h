// The one operation of the program: the public IPv4 address, as the service tells it.
#pragma once

#include <string>

// The service's answer byte for byte, or "" when the lookup failed in any way. Throws
// only when the HTTP client cannot be created (the socket library is missing).
std::string GetPublicIP();
