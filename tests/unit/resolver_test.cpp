// The shared resolver over a backend lookup of the test's own: what the system's resolver
// would do is played here, a lookup that throws among it.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#include <string>
#include <thread>

#include "resolver.h"

namespace {

// A system resolver that hangs: lookups of "blocked.test" stay inside until the gate opens.
struct Gate {
  std::mutex mutex;
  std::condition_variable changed;
  bool open = false;
  int inside = 0;   // lookups waiting at the gate
  int through = 0;  // lookups that went through it
} gate;

}  // namespace

namespace net {

// The backend's blocking call, as the resolver sees it.
LookupAnswer LookUpFirstIpv4(const std::string& host) {
  if (host == "blocked.test") {
    std::unique_lock<std::mutex> lock(gate.mutex);
    ++gate.inside;
    gate.changed.notify_all();
    gate.changed.wait(lock, [] { return gate.open; });
    --gate.inside;
    ++gate.through;
    gate.changed.notify_all();
  }
  if (host == "bad-alloc.test") throw std::bad_alloc();
  if (host == "throws-anything.test") throw 42;
  LookupAnswer answer;
  if (host == "found.test") {
    answer.found = true;
    answer.address.network_order = 0x0100007f;
  } else {
    answer.failure = "cannot resolve " + host;
  }
  return answer;
}

}  // namespace net

namespace {

using namespace std::chrono_literals;

TEST(Resolver, WhatTheLookupThrowsIsAFailedLookup) {
  struct Case {
    const char* host;
    const char* failure;  // a part of the NetError's message
  };
  for (const Case& c :
       {Case{"bad-alloc.test", "name lookup failed: bad-alloc.test"},
        Case{"throws-anything.test", ""}, Case{"missing.test", "cannot resolve missing.test"}}) {
    SCOPED_TRACE(c.host);
    try {
      net::ResolveIpv4(c.host, 5s);
      ADD_FAILURE() << "no failure";
    } catch (const net::NetError& e) {
      EXPECT_NE(std::string(e.what()).find(c.failure), std::string::npos) << e.what();
    }
    // The worker lived on: the next lookup is answered.
    EXPECT_EQ(net::ResolveIpv4("found.test", 5s).network_order, 0x0100007fu);
  }
}

// The resolver's own limit makes each caller give up; the wait for the lookups to reach the
// gate is a state waited for, and fails loudly.
TEST(Resolver, AbandonedLookupsUpToTheCapThenAFurtherOneFailsAtOnceUntilTheyEnd) {
  {
    std::lock_guard<std::mutex> lock(gate.mutex);
    // Closed again, where a run of this test before in the same process left it open.
    gate.open = false;
    gate.inside = gate.through = 0;
  }
  struct OpenAtEnd {  // whatever fails, no thread is left at the gate
    ~OpenAtEnd() {
      std::lock_guard<std::mutex> lock(gate.mutex);
      gate.open = true;
      gate.changed.notify_all();
    }
  } open_at_end;
  auto failure = [](const std::string& host, std::chrono::milliseconds limit) {
    try {
      net::ResolveIpv4(host, limit);
    } catch (const net::NetError& e) {
      return std::string(e.what());
    }
    return std::string("answered");
  };
  for (int i = 1; i <= net::kMostAbandonedLookups; ++i) {
    EXPECT_EQ(failure("blocked.test", 20ms), "name resolution timed out: blocked.test");
    std::unique_lock<std::mutex> lock(gate.mutex);
    ASSERT_TRUE(gate.changed.wait_for(lock, 10s, [i] { return gate.inside == i; }))
        << "lookup " << i << " never reached the system's resolver";
  }

  // Capped: no fifth thread starts, not even for a name that would be answered at once; a
  // caller held for its limit would fail with the timeout instead.
  for (const char* host : {"blocked.test", "found.test"}) {
    SCOPED_TRACE(host);
    EXPECT_EQ(failure(host, 30s), std::string("too many name lookups still unanswered: ") + host);
  }
  {
    std::lock_guard<std::mutex> lock(gate.mutex);
    EXPECT_EQ(gate.inside, net::kMostAbandonedLookups);
  }
  // A dotted quad needs no lookup, and is answered all the same.
  EXPECT_EQ(net::ResolveIpv4("127.0.0.1", 5s).network_order, 0x0100007fu);

  // The hung resolver answers at last: each abandoned lookup ends on its thread, and the
  // cap no longer stands in the way.
  {
    std::unique_lock<std::mutex> lock(gate.mutex);
    gate.open = true;
    gate.changed.notify_all();
    ASSERT_TRUE(gate.changed.wait_for(lock, 10s, [] {
      return gate.through == net::kMostAbandonedLookups;
    })) << "the abandoned lookups never ended";
  }
  // Their threads let go of the count just after the backend returns: asked until then.
  auto deadline = std::chrono::steady_clock::now() + 10s;
  std::string last;
  while ((last = failure("found.test", 5s)) != "answered") {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "still refused: " << last;
    std::this_thread::yield();
  }
  EXPECT_EQ(failure("blocked.test", 5s), "cannot resolve blocked.test");
}

}  // namespace
