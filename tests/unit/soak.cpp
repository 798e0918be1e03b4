// Many lookups in one process: open descriptors and resident memory must not grow.
// Usage: soak [LOOKUPS]   (exit status 0 when nothing grew)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "TIdHTTP.h"
#include "scripted_service.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define UNDER_ADDRESS_SANITIZER 1
#endif
#endif

namespace {

#ifdef UNDER_ADDRESS_SANITIZER
// Freed memory waits in the sanitizer's quarantine, so resident size says nothing here;
// LeakSanitizer checks at exit instead.
constexpr long kResidentGrowthAllowedKib = 1L << 30;
#else
constexpr long kResidentGrowthAllowedKib = 1024;
#endif

long OpenDescriptors() {
  std::error_code error;
  long n = 0;
  for (auto it = std::filesystem::directory_iterator("/proc/self/fd", error);
       !error && it != std::filesystem::directory_iterator(); it.increment(error))
    ++n;
  return error ? -1 : n;
}

long ResidentKib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  const int lookups = argc > 1 ? std::atoi(argv[1]) : 1000;
  using testing_support::Send;
  testing_support::ScriptedService ok(
      {Send("HTTP/1.1 200 OK\r\nContent-Length: 11\r\n\r\n203.0.113.7")}, true);
  testing_support::ScriptedService chunked(
      {Send("HTTP/1.1 200 OK\r\nTransfer-Encoding: "
            "chunked\r\n\r\n3\r\n203\r\n8\r\n.0.113.7\r\n0\r\n\r\n")},
      true);
  testing_support::ScriptedService failing({Send("HTTP/1.1 500 Oops\r\n\r\n")}, true);
  const std::string urls[] = {
      ok.Url(), chunked.Url(), failing.Url(),
      "http://127.0.0.1:" + std::to_string(testing_support::ClosedPort()) + "/"};

  auto run = [&](int count) {
    int answers = 0;
    for (int i = 0; i < count; ++i) {
      TIdHTTP http;
      try {
        answers += http.Get(urls[i % 4]) == "203.0.113.7";
      } catch (const EIdHTTPError&) {
      }
    }
    return answers;
  };
  run(400);  // warm up: allocator pools, the services' records of requests
  const long fds_before = OpenDescriptors(), rss_before = ResidentKib();
  auto start = std::chrono::steady_clock::now();
  int answers = run(lookups);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const long fds_after = OpenDescriptors(), rss_after = ResidentKib();

  std::printf(
      "soak: %d lookups in %.2f s, %d answers; descriptors %ld -> %ld; resident %ld -> %ld KiB\n",
      lookups, seconds, answers, fds_before, fds_after, rss_before, rss_after);
  bool ok_run = answers == (lookups + 3) / 4 + (lookups + 2) / 4 && fds_after <= fds_before &&
                rss_after - rss_before < kResidentGrowthAllowedKib;
  std::printf("%s\n", ok_run ? "1 passed, 0 failed" : "0 passed, 1 failed");
  return ok_run ? 0 : 1;
}
