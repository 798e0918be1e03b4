// Many lookups in one process: open descriptors and resident memory must not grow.
// Usage: soak [LOOKUPS]             lookups from loopback services
//        soak --dead-name-server    lookups of a name whose name server never answers:
//                                   threads and memory stay bounded
// Exit status 0 when nothing grew. Runs in a network and mount namespace of its own.
#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "TIdHTTP.h"
#include "resolver.h"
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

// The entries of a folder of /proc, -1 where it cannot be read whole.
long EntriesOf(const char* folder) {
  std::error_code error;
  long n = 0;
  for (auto it = std::filesystem::directory_iterator(folder, error);
       !error && it != std::filesystem::directory_iterator(); it.increment(error))
    ++n;
  return error ? -1 : n;
}

long OpenDescriptors() { return EntriesOf("/proc/self/fd"); }

long ResidentKib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  return -1;
}

long Threads() { return EntriesOf("/proc/self/task"); }

// Lays `text` over `target` for the rest of this mount namespace's life.
bool BindFile(const std::string& text, const char* target) {
  char path[] = "/tmp/soak-bind.XXXXXX";
  int fd = mkstemp(path);
  if (fd < 0) return false;
  bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  close(fd);
  bool bound = written && mount(path, target, nullptr, MS_BIND, nullptr) == 0;
  unlink(path);  // the mount keeps the file for as long as it lasts
  return bound;
}

// Presses against a name server on 127.0.0.1:53 that takes every query and never
// answers; the system's resolver gives up on each after a second, long after the
// client did (50 ms), so workers are left behind in numbers.
int DeadNameServerSoak() {
  // It lays its own /etc/hosts and /etc/resolv.conf and binds port 53: only in a network
  // of loopback alone, and in a mount namespace made here, never over the machine's own.
  std::ifstream devices("/proc/self/net/dev");
  std::string device;
  int others = 0;
  while (std::getline(devices, device))
    if (device.find(':') != std::string::npos && device.find("lo:") == std::string::npos) ++others;
  if (others > 0 || unshare(CLONE_NEWNS) != 0 ||
      mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    std::fprintf(stderr, "soak: needs a network namespace of its own (tests/netns_run.sh)\n");
    return 1;
  }
  int dns = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(53);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(dns, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      !BindFile("127.0.0.1 localhost\n", "/etc/hosts") ||
      !BindFile("nameserver 127.0.0.1\noptions timeout:1 attempts:1\n", "/etc/resolv.conf")) {
    std::perror("soak: cannot set up the dead name server");
    return 1;
  }
  TIdHTTP::Limits limits;
  limits.resolve = std::chrono::milliseconds(50);
  const long threads_before = Threads();
  long most_threads = threads_before, rss_warm = 0;
  int presses = 0, answers = 0, refused_at_once = 0, timed_out_after_refusals = 0;
  auto start = std::chrono::steady_clock::now();
  auto elapsed = [&] { return std::chrono::steady_clock::now() - start; };
  // Long enough for stuck workers to come back and serve again, twice over.
  while (elapsed() < std::chrono::seconds(4)) {
    if (rss_warm == 0 && elapsed() > std::chrono::milliseconds(1500)) rss_warm = ResidentKib();
    TIdHTTP http(limits);
    try {
      http.Get("http://name-server-never-answers.example/");
      ++answers;
    } catch (const EIdHTTPError& e) {
      std::string why = e.what();
      if (why.find("still unanswered") != std::string::npos)
        ++refused_at_once;
      else if (refused_at_once > 0 && why.find("timed out") != std::string::npos)
        ++timed_out_after_refusals;
    }
    ++presses;
    most_threads = std::max(most_threads, Threads());
    // A refused press returns at once; a person's presses come further apart.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  const long rss_after = ResidentKib();
  int queries = 0;
  char datagram[512];
  while (recv(dns, datagram, sizeof datagram, MSG_DONTWAIT) > 0) ++queries;

  std::printf(
      "dead name server: %d presses, %d answers, %d refused at once, %d waited again after "
      "refusals; %d queries seen; threads %ld -> at most %ld; resident %ld -> %ld KiB\n",
      presses, answers, refused_at_once, timed_out_after_refusals, queries, threads_before,
      most_threads, rss_warm, rss_after);
  // Stuck workers, one parked worker, and the one serving the press at hand.
  const long threads_allowed = threads_before + net::kMostAbandonedLookups + 1;
  bool ok_run = answers == 0 && queries > 0 && refused_at_once > 0 &&
                timed_out_after_refusals > 0 && most_threads <= threads_allowed &&
                rss_after - rss_warm < kResidentGrowthAllowedKib;
  std::printf("%s\n", ok_run ? "1 passed, 0 failed" : "0 passed, 1 failed");
  return ok_run ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "--dead-name-server") return DeadNameServerSoak();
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
  // The services close their side of a connection a moment after the client is done
  // with it: descriptors are counted once they have.
  auto quiet = [&] {
    for (auto* service : {&ok, &chunked, &failing})
      if (!service->WaitUntilQuiet(std::chrono::seconds(10))) return false;
    return true;
  };
  run(400);  // warm up: allocator pools, the services' records of requests
  if (!quiet()) std::printf("soak: the services did not finish their connections\n");
  const long fds_before = OpenDescriptors(), rss_before = ResidentKib();
  auto start = std::chrono::steady_clock::now();
  int answers = run(lookups);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const bool services_quiet = quiet();
  if (!services_quiet) std::printf("soak: the services did not finish their connections\n");
  const long fds_after = OpenDescriptors(), rss_after = ResidentKib();

  std::printf(
      "soak: %d lookups in %.2f s, %d answers; descriptors %ld -> %ld; resident %ld -> %ld KiB\n",
      lookups, seconds, answers, fds_before, fds_after, rss_before, rss_after);
  bool ok_run = services_quiet && answers == (lookups + 3) / 4 + (lookups + 2) / 4 &&
                fds_after <= fds_before && rss_after - rss_before < kResidentGrowthAllowedKib;
  std::printf("%s\n", ok_run ? "1 passed, 0 failed" : "0 passed, 1 failed");
  return ok_run ? 0 : 1;
}
