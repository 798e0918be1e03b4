// The first IPv4 address in what the system's getaddrinfo gives, for both socket backends:
// each passes its own addrinfo types and calls, so that this file needs no system header.
#pragma once

#include <string>

#include "resolver.h"

namespace net {

// `lookup` and `release` are getaddrinfo and freeaddrinfo; `why` says what a failed
// lookup's status means, for the failure's diagnostic.
template <class AddrInfo, class SockaddrIn, class Lookup, class Release, class Why>
LookupAnswer FirstIpv4(const std::string& host, int af_inet, int sock_stream, Lookup lookup,
                       Release release, Why why) {
  AddrInfo hints{};
  hints.ai_family = af_inet;
  hints.ai_socktype = sock_stream;
  AddrInfo* result = nullptr;
  LookupAnswer answer;
  int status = lookup(host.c_str(), nullptr, &hints, &result);
  if (status != 0) {
    answer.failure = "cannot resolve " + host + ": " + why(status);
    return answer;
  }
  // A family filter in the hints is a wish some resolvers ignore.
  for (AddrInfo* ai = result; ai && !answer.found; ai = ai->ai_next) {
    if (ai->ai_family == af_inet) {
      answer.address.network_order = reinterpret_cast<SockaddrIn*>(ai->ai_addr)->sin_addr.s_addr;
      answer.found = true;
    }
  }
  release(result);
  if (!answer.found) answer.failure = "no IPv4 address for " + host;
  return answer;
}

}  // namespace net
