// Name resolution shared by both platforms: a thread of its own does each blocking
// lookup, the caller waits for it at most its limit. Each socket backend supplies only the
// blocking call itself.
#pragma once

#include <chrono>
#include <string>

#include "tcp_stream.h"

namespace net {

// What one blocking lookup found: an IPv4 address, or why there is none.
struct LookupAnswer {
  bool found = false;
  Ipv4Address address;
  std::string failure;
};

// The backend's blocking lookup of the first IPv4 address of `host`. It runs on the
// lookup's own thread and may take as long as the system's resolver likes.
LookupAnswer LookUpFirstIpv4(const std::string& host);

// Abandoned lookups whose threads are still inside the system's resolver; while this
// many are, a new lookup fails at once instead of starting another thread.
constexpr int kMostAbandonedLookups = 4;

}  // namespace net
