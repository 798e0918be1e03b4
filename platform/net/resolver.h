// Name resolution shared by both platforms: a worker thread does the blocking lookup,
// the caller waits for it at most its limit. Each socket backend supplies only the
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

// The backend's blocking lookup of the first IPv4 address of `host`. It runs on a worker
// thread and may take as long as the system's resolver likes.
LookupAnswer LookUpFirstIpv4(const std::string& host);

// The processor the calling thread runs on, or -1 where the backend does not tell.
int CurrentProcessor();

// Keeps the calling thread to `processor`, one of those it may run on; false where the
// backend cannot (the thread is left as it was).
bool KeepToProcessor(int processor);

// Abandoned lookups whose workers are still inside the system's resolver; while this
// many are, a new lookup fails at once instead of starting another thread.
constexpr int kMostAbandonedLookups = 4;

}  // namespace net
