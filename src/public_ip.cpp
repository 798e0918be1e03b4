// The lookup: one client, one GET, every failure of the exchange folded into "".
#include "public_ip.h"

#include "TIdHTTP.h"

namespace {
const char kLookupUrl[] = "http://api.ipify.org/";
}

std::string GetPublicIP() {
  TIdHTTP http;  // outside the guard: a client that cannot be made is the caller's problem
  std::string result;
  try {
    result = http.Get(kLookupUrl);
  } catch (...) {
    // A failed lookup is reported by the empty result alone.
  }
  return result;
}
