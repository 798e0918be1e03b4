// TIdHTTP against a scripted service on loopback: real sockets, real timing.
#include "TIdHTTP.h"

#include <gtest/gtest.h>

#include <chrono>

#include "scripted_service.h"

namespace {

using namespace std::chrono_literals;
using testing_support::Flood;
using testing_support::Pause;
using testing_support::Reset;
using testing_support::ScriptedService;
using testing_support::Send;
using testing_support::Step;
using testing_support::Trickle;
using testing_support::Urgent;
using Clock = std::chrono::steady_clock;

// Limits short enough for tests; the proportions are the program's own.
TIdHTTP::Limits ShortLimits() {
  TIdHTTP::Limits limits;
  limits.resolve = 1000ms;
  limits.connect = 500ms;
  limits.idle = 300ms;
  // Twice the idle limit, so the two can be told apart: a silent peer ends a Get after about 300
  // ms, one that keeps sending after about 600 ms.
  limits.exchange = 600ms;
  return limits;
}

// Runs one Get; returns the body, or nullopt when it threw.
std::optional<std::string> Lookup(const std::string& url, Clock::duration* took = nullptr,
                                  const TIdHTTP::Limits& limits = ShortLimits()) {
  TIdHTTP client(limits);
  auto start = Clock::now();
  std::optional<std::string> body;
  try {
    body = client.Get(url);
  } catch (const EIdHTTPError&) {
  }
  if (took) *took = Clock::now() - start;
  return body;
}

TEST(HttpClient, SendsExactlyTheRequestAndReturnsTheBody) {
  ScriptedService service({Send("HTTP/1.1 200 OK\r\nContent-Length: 11\r\n\r\n203.0.113.7")});
  EXPECT_EQ(Lookup(service.Url("/")), "203.0.113.7");
  ASSERT_EQ(service.Requests().size(), 1u);
  EXPECT_EQ(service.Requests()[0],
            "GET / HTTP/1.1\r\n"
            "Host: 127.0.0.1:" +
                std::to_string(service.port()) +
                "\r\n"
                "Accept: text/html, */*\r\n"
                "Accept-Encoding: identity\r\n"
                "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n"
                "\r\n");
}

// Each row is a script for the service and the body Get must return, with nullopt where it must
// throw. The keep-alive row pauses for 2 s after its two bytes: a client that waited for the close
// instead of counting the length would hit the 300 ms idle limit. The cut short row promises 20
// bytes and sends 12. The status 4294967496 would wrap to 200 in 32 bits, so it must be refused as
// a number out of range.
TEST(HttpClient, ReplyShapes) {
  struct Row {
    const char* name;
    std::vector<Step> script;
    std::optional<std::string> body;
  } rows[] = {
      {"until close", {Send("HTTP/1.1 200 OK\r\n\r\n10.0.0.1\n")}, "10.0.0.1\n"},
      {"chunked in pieces",
       {Send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4\r\n"), Pause(20ms),
        Send("10.0\r\n4\r\n.0.1\r\n"), Pause(20ms), Send("0\r\n\r\n")},
       "10.0.0.1"},
      {"100 then 200", {Send("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\n\r\nx")}, "x"},
      {"keep-alive with length",
       {Send("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nab"), Pause(2s)},
       "ab"},
      {"redirect not followed",
       {Send("HTTP/1.1 302 Found\r\nLocation: http://127.0.0.1:1/\r\nContent-Length: 0\r\n\r\n")},
       std::nullopt},
      {"404", {Send("HTTP/1.1 404 Not Found\r\n\r\n1.2.3.4")}, std::nullopt},
      {"cut short",
       {Send("HTTP/1.1 200 OK\r\nContent-Length: 20\r\n\r\n203.0.113.7\n")},
       std::nullopt},
      {"closed at once", {}, std::nullopt},
      {"reset mid-body",
       {Send("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n12345"), Pause(20ms), Reset()},
       std::nullopt},
      {"reset before reply", {Reset()}, std::nullopt},
      {"unusable lengths that differ",
       {Send("HTTP/1.1 200 OK\r\nContent-Length: abc\r\nContent-Length: xyz\r\n\r\n1.2.3.4")},
       std::nullopt},
      {"header folded over two long lines",
       {Send("HTTP/1.1 200 OK\r\nX-Long: " + std::string(10000, 'a') + "\r\n " +
             std::string(10000, 'b') + "\r\nContent-Length: 7\r\n\r\n1.2.3.4")},
       "1.2.3.4"},
      {"status with leading zeros",
       {Send("HTTP/1.1 0000000200 OK\r\nContent-Length: 7\r\n\r\n1.2.3.4")},
       "1.2.3.4"},
      {"status 2^32 + 200", {Send("HTTP/1.1 4294967496 OK\r\n\r\n1.2.3.4")}, std::nullopt},
      // Urgent data is not part of the stream: the body comes without it, and the wait
      // for the rest of the body is not ended by it.
      {"an urgent byte inside the body",
       {Send("HTTP/1.1 200 OK\r\nContent-Length: 11\r\n\r\n203.0"), Pause(20ms), Urgent('!'),
        Pause(50ms), Send(".113.7")},
       "203.0.113.7"},
      {"status 2^32 + 100, then 200",
       {Send("HTTP/1.1 4294967396 Continue\r\n\r\nHTTP/1.1 200 OK\r\n\r\n1.2.3.4")},
       std::nullopt},
  };
  for (auto& row : rows) {
    // One service per row, so a script that resets or stalls its connection cannot disturb the
    // next row.
    ScriptedService service(row.script);
    EXPECT_EQ(Lookup(service.Url()), row.body) << row.name;
  }
}

TEST(HttpClient, RedirectTargetIsNeverVisited) {
  // The target would answer a visit with a success, so a client that followed the redirect would
  // return "wrong" instead of failing.
  ScriptedService target({Send("HTTP/1.1 200 OK\r\n\r\nwrong")});
  ScriptedService service({Send("HTTP/1.1 301 Moved\r\nLocation: " + target.Url() + "\r\n\r\n")});
  EXPECT_EQ(Lookup(service.Url()), std::nullopt);
  // The failed lookup alone does not prove this: a client could visit the target and still throw.
  EXPECT_EQ(target.Connections(), 0);
}

TEST(HttpClient, TwoLookupsOpenTwoConnections) {
  ScriptedService service({Send("HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\n7"), Pause(1s)});
  TIdHTTP client(ShortLimits());
  EXPECT_EQ(client.Get(service.Url()), "7");
  EXPECT_EQ(client.Get(service.Url()), "7");
  EXPECT_EQ(service.Connections(), 2);
}

TEST(HttpClient, NamesGoThroughTheResolverAndNumbersStraightOn) {
  // The one script serves all four lookups of the loop: the service plays it again for each
  // connection.
  ScriptedService service({Send("HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\n7")});
  const std::string port = std::to_string(service.port());
  // Several in a row: the worker that served one name serves the next.
  for (const char* host : {"localhost", "127.0.0.1", "localhost", "LOCALHOST"})
    EXPECT_EQ(Lookup("http://" + std::string(host) + ":" + port + "/"), "7") << host;
}

TEST(HttpClient, RefusedAndUnresolvable) {
  Clock::duration took;
  EXPECT_EQ(
      Lookup("http://127.0.0.1:" + std::to_string(testing_support::ClosedPort()) + "/", &took),
      std::nullopt);
  // Below the 500 ms connect limit, so the refusal itself must end the lookup and not the timeout.
  EXPECT_LT(took, 500ms);
  // The .invalid domain is reserved and has no addresses, so this fails in the resolver, either by
  // its answer or at the 1000 ms limit; the bound below leaves 500 ms to spare.
  EXPECT_EQ(Lookup("http://name-that-does-not-resolve.invalid/", &took), std::nullopt);
  EXPECT_LT(took, 1500ms);
}

// The scripts go on far longer than the limits, up to 5 s, so a client that waits for the peer
// misses the upper bound. Stalls should end near the idle limit of 300 ms. The trickle and the
// floods never leave the line idle that long, so the exchange limit of 600 ms has to end them, and
// it must be checked even when a receive returns at once.
TEST(HttpClient, DeadlinesEndStalledAndTrickledReplies) {
  struct Row {
    const char* name;
    std::vector<Step> script;
  } rows[] = {
      {"stall before status", {Pause(5s)}},
      {"stall in body", {Send("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n12"), Pause(5s)}},
      {"stall, no length", {Send("HTTP/1.1 200 OK\r\n\r\n12"), Pause(5s)}},
      // Pending urgent data must not count as bytes to read: the wait would never end.
      {"stall after an urgent byte",
       {Send("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n12"), Urgent('!'), Pause(5s)}},
      // Each byte comes within the idle limit; the exchange limit still ends it.
      {"trickle", Trickle("HTTP/1.1 200 OK\r\n\r\n1.2.3.4 and more and more", 100ms)},
      // Bytes always waiting, so that no receive ever has to wait for them.
      {"flood of header lines", {Send("HTTP/1.1 200 OK\r\n"), Flood("X:1\r\n", 5s)}},
      {"flood of interim replies", {Flood("HTTP/1.1 100 Continue\r\n\r\n", 5s)}},
      {"flood of folded lines", {Send("HTTP/1.1 200 OK\r\nX: 1\r\n"), Flood(" 1\r\n", 5s)}},
  };
  for (auto& row : rows) {
    ScriptedService service(row.script);
    Clock::duration took;
    EXPECT_EQ(Lookup(service.Url(), &took), std::nullopt) << row.name;
    // The lower bound, just under the idle limit, catches a client that rejects the reply at once
    // instead of waiting; the upper one leaves 400 ms over the exchange limit for a slow machine.
    EXPECT_GE(took, 250ms) << row.name;
    EXPECT_LT(took, 1000ms) << row.name;
  }
}

TEST(HttpClient, EndlessBodyStopsAtTheLimit) {
  std::vector<Step> script = {Send("HTTP/1.1 200 OK\r\n\r\n")};
  // 300 blocks of 8192 bytes make 2457600, more than twice the 1048576 that the reply reader
  // accepts. No length is announced, so the limit has to be applied to the bytes as they arrive.
  for (int i = 0; i < 300; ++i) script.push_back(Send(std::string(8192, '1')));
  ScriptedService service(script);
  TIdHTTP::Limits limits = ShortLimits();
  // Raised well above the time the transfer needs, so that the size and not the deadline ends the
  // lookup.
  limits.exchange = 5s;
  EXPECT_EQ(Lookup(service.Url(), nullptr, limits), std::nullopt);
}

}  // namespace
