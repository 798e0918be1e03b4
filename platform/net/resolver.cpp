// Name resolution on both platforms: parked worker threads serve one lookup after
// another, and a caller waits for its answer at most its limit. A caller that gives up
// leaves the lookup to its worker, which may stay inside the system's resolver for much
// longer; neither frees what the other still uses.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "resolver.h"

namespace net {
namespace {

constexpr std::chrono::microseconds kSpinBeforeSleeping{200};

// One lookup, shared by its caller and the worker that serves it; whichever lets go
// last frees it. It has a lock of its own, so that handing the answer over never makes
// either side wait for the other's bookkeeping.
struct Lookup {
  explicit Lookup(std::string name) : host(std::move(name)), caller_processor(CurrentProcessor()) {}
  const std::string host;
  const int caller_processor;
  bool taken = false;  // a worker has started on it (under the workers' lock)
  std::mutex mutex;    // for the rest
  std::condition_variable answered;
  std::atomic<bool> done{false};  // `answer` holds what the worker found
  bool abandoned = false;         // its caller stopped waiting
  LookupAnswer answer;
};

// What the workers share. Made once and never destroyed, so that a worker still inside
// the system's resolver while the process exits never finds it gone.
struct Workers {
  std::mutex mutex;
  std::condition_variable work_arrived;
  std::deque<std::shared_ptr<Lookup>> queue;
  int idle = 0;       // workers parked or on their way to the queue; never fewer than queued
  int abandoned = 0;  // workers still busy with a lookup whose caller gave up
};

Workers& TheWorkers() {
  static Workers* const workers = new Workers;
  return *workers;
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

void Serve(Workers& w) {
  int kept_to = -1;
  std::unique_lock<std::mutex> lock(w.mutex);
  for (;;) {
    w.work_arrived.wait(lock, [&] { return !w.queue.empty(); });
    std::shared_ptr<Lookup> lookup = std::move(w.queue.front());
    w.queue.pop_front();
    --w.idle;
    lookup->taken = true;
    lock.unlock();
    const int caller = lookup->caller_processor;

    LookupAnswer answer = AnswerFor(lookup->host);
    bool abandoned;
    {
      std::lock_guard<std::mutex> answer_lock(lookup->mutex);
      lookup->answer = std::move(answer);
      lookup->done.store(true, std::memory_order_release);
      abandoned = lookup->abandoned;
    }
    lookup->answered.notify_one();
    lookup.reset();
    // Kept beside the thread it served, which likely asks again from there: woken on
    // that processor, the worker runs as soon as its caller's watch yields, without an
    // idle processor to be woken first (tens of microseconds on a virtual machine).
    if (caller >= 0 && caller != kept_to && KeepToProcessor(caller)) kept_to = caller;

    lock.lock();
    if (abandoned) --w.abandoned;
    // One parked worker is enough for lookups made one after another; a worker back
    // from a stuck lookup while another is parked is not needed any more.
    if (w.idle > static_cast<int>(w.queue.size())) return;
    ++w.idle;
  }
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

  Workers& w = TheWorkers();
  auto lookup = std::make_shared<Lookup>(host);
  std::unique_lock<std::mutex> lock(w.mutex);
  if (w.abandoned >= kMostAbandonedLookups)
    throw NetError("too many name lookups still unanswered: " + host);
  w.queue.push_back(lookup);
  if (w.idle < static_cast<int>(w.queue.size())) {
    try {
      std::thread(Serve, std::ref(w)).detach();
    } catch (const std::system_error& e) {
      w.queue.pop_back();
      throw NetError(std::string("cannot start a name lookup: ") + e.what());
    }
    ++w.idle;
  }
  lock.unlock();
  w.work_arrived.notify_one();

  // A name in the hosts file is answered in a few tens of microseconds: watching for
  // that a little while costs less than going to sleep and being woken. The watch yields
  // the processor, so that a worker on the same core runs meanwhile. The answer is
  // complete once `done` is seen, and the worker does not touch it again.
  const auto spin_until = Clock::now() + std::min<Clock::duration>(kSpinBeforeSleeping, limit);
  while (!lookup->done.load(std::memory_order_acquire) && Clock::now() < spin_until)
    std::this_thread::yield();
  if (!lookup->done.load(std::memory_order_acquire)) {
    std::unique_lock<std::mutex> answer_lock(lookup->mutex);
    if (!lookup->answered.wait_for(answer_lock, limit, [&] { return lookup->done.load(); })) {
      answer_lock.unlock();
      // The workers' lock first, as everywhere: then whether a worker took it is settled.
      std::lock_guard<std::mutex> workers_lock(w.mutex);
      answer_lock.lock();
      if (!lookup->done) {
        lookup->abandoned = true;
        if (lookup->taken) {
          ++w.abandoned;
        } else {
          for (auto it = w.queue.begin(); it != w.queue.end(); ++it) {
            if (*it == lookup) {
              w.queue.erase(it);
              break;
            }
          }
        }
        throw NetError("name resolution timed out: " + host);
      }
    }
  }
  if (!lookup->answer.found) throw NetError(lookup->answer.failure);
  return lookup->answer.address;
}

}  // namespace net
