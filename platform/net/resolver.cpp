// Name resolution on both platforms: each lookup runs on a thread of its own, and its
// caller waits for the answer at most its limit. A caller that gives up leaves the lookup
// to its thread, which may stay inside the system's resolver for much longer; neither
// frees what the other still uses.
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "resolver.h"

namespace net {
namespace {

// One lookup, shared by its caller and its thread; whichever lets go last frees it.
struct Lookup {
  explicit Lookup(std::string name) : host(std::move(name)) {}
  const std::string host;
  bool done = false;       // `answer` holds what the thread found
  bool abandoned = false;  // its caller stopped waiting
  LookupAnswer answer;
};

// What every lookup shares, under one lock. Made once and never destroyed, so that a
// thread still inside the system's resolver while the process exits never finds it gone.
struct Lookups {
  std::mutex mutex;
  std::condition_variable answered;
  int abandoned = 0;  // threads still busy with a lookup whose caller gave up
};

Lookups& TheLookups() {
  static Lookups* const lookups = new Lookups;
  return *lookups;
}

// Whatever the backend's lookup throws (a std::bad_alloc while it builds the answer, say)
// is a failed lookup for its caller, not the end of the process on a detached thread.
LookupAnswer AnswerFor(const std::string& host) noexcept {
  LookupAnswer failed;
  try {
    return LookUpFirstIpv4(host);
  } catch (const std::exception& e) {
    try {
      failed.failure = "name lookup failed: " + host + ": " + e.what();
    } catch (...) {
    }
  } catch (...) {
  }
  return failed;
}

void Serve(std::shared_ptr<Lookup> lookup) {
  LookupAnswer answer = AnswerFor(lookup->host);
  Lookups& all = TheLookups();
  {
    std::lock_guard<std::mutex> lock(all.mutex);
    lookup->answer = std::move(answer);
    lookup->done = true;
    if (lookup->abandoned) --all.abandoned;
  }
  all.answered.notify_all();
}

// A dotted quad in its one plain form needs no lookup. Anything else (leading zeros,
// which the system's resolver reads as octal, fewer parts, hex) goes to the resolver.
std::optional<Ipv4Address> DottedQuad(const std::string& host) {
  unsigned char bytes[4];
  std::size_t at = 0;
  for (int part = 0; part < 4; ++part) {
    if (part > 0 && (at >= host.size() || host[at++] != '.')) return std::nullopt;
    std::size_t start = at;
    unsigned value = 0;
    while (at < host.size() && host[at] >= '0' && host[at] <= '9' && at - start < 3)
      value = value * 10 + static_cast<unsigned>(host[at++] - '0');
    std::size_t digits = at - start;
    if (digits == 0 || value > 255 || (digits > 1 && host[start] == '0')) return std::nullopt;
    bytes[part] = static_cast<unsigned char>(value);
  }
  if (at != host.size()) return std::nullopt;
  Ipv4Address address;
  std::memcpy(&address.network_order, bytes, sizeof bytes);
  return address;
}

}  // namespace

Ipv4Address ResolveIpv4(const std::string& host, std::chrono::milliseconds limit) {
  if (auto address = DottedQuad(host)) return *address;

  Lookups& all = TheLookups();
  auto lookup = std::make_shared<Lookup>(host);
  std::unique_lock<std::mutex> lock(all.mutex);
  if (all.abandoned >= kMostAbandonedLookups)
    throw NetError("too many name lookups still unanswered: " + host);
  try {
    std::thread(Serve, lookup).detach();
  } catch (const std::system_error& e) {
    throw NetError(std::string("cannot start a name lookup: ") + e.what());
  }
  if (!all.answered.wait_for(lock, limit, [&] { return lookup->done; })) {
    lookup->abandoned = true;
    ++all.abandoned;
    throw NetError("name resolution timed out: " + host);
  }
  if (!lookup->answer.found) throw NetError(lookup->answer.failure);
  return lookup->answer.address;
}

}  // namespace net
