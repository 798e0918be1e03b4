// The shared resolver over a backend lookup of the test's own: what the system's resolver
// would do is played here, a lookup that throws among it.
#include <gtest/gtest.h>

#include <new>
#include <string>

#include "resolver.h"

namespace net {

// The backend's blocking call, as the resolver sees it.
LookupAnswer LookUpFirstIpv4(const std::string& host) {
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

}  // namespace
