// The scripted loopback service, on POSIX sockets or Winsock.
#include "scripted_service.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
using socklen_t = int;
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <stdexcept>

#ifdef MSG_NOSIGNAL
constexpr int kSendFlags = MSG_NOSIGNAL;
#else
constexpr int kSendFlags = 0;
#endif

namespace testing_support {
namespace {

#ifdef _WIN32
void CloseSocket(std::intptr_t s) { closesocket(static_cast<SOCKET>(s)); }
struct WinsockForTests {
  WinsockForTests() {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
  }
} winsock_for_tests;
#else
void CloseSocket(std::intptr_t s) { close(static_cast<int>(s)); }
#endif

std::intptr_t ListenOnLoopback(std::uint16_t* port) {
  auto s = static_cast<std::intptr_t>(socket(AF_INET, SOCK_STREAM, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(s, 16) != 0)
    throw std::runtime_error("cannot listen on loopback");
  socklen_t len = sizeof address;
  getsockname(s, reinterpret_cast<sockaddr*>(&address), &len);
  *port = ntohs(address.sin_port);
  return s;
}

}  // namespace

// Enough for any test to look at; a soak of thousands keeps no more.
constexpr std::size_t kRequestsKept = 100;

std::vector<Step> Trickle(const std::string& bytes, std::chrono::milliseconds gap) {
  std::vector<Step> steps;
  for (char c : bytes) {
    steps.push_back(Send(std::string(1, c)));
    steps.push_back(Pause(gap));
  }
  return steps;
}

ScriptedService::ScriptedService(std::vector<Step> script, bool one_at_a_time)
    : script_(std::move(script)), one_at_a_time_(one_at_a_time) {
  listener_ = ListenOnLoopback(&port_);
  acceptor_ = std::thread([this] { Serve(); });
}

ScriptedService::~ScriptedService() {
  stopping_ = true;
  // Wake the acceptor with a connection of our own.
  auto s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port_);
  connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
  acceptor_.join();
  CloseSocket(static_cast<std::intptr_t>(s));
  CloseSocket(listener_);
  for (auto& player : players_) player.join();  // the acceptor, which adds them, has ended
}

std::string ScriptedService::Url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

bool ScriptedService::WaitUntilQuiet(std::chrono::milliseconds longest) const {
  std::unique_lock<std::mutex> lock(mutex_);
  return all_done_.wait_for(lock, longest, [this] { return played_ == connections_.load(); });
}

std::vector<std::string> ScriptedService::Requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

void ScriptedService::Serve() {
  for (;;) {
    auto client = static_cast<std::intptr_t>(accept(listener_, nullptr, nullptr));
    if (stopping_) {
      CloseSocket(client);
      return;
    }
    ++connections_;
    if (one_at_a_time_) {
      Play(client);
      std::lock_guard<std::mutex> lock(mutex_);
      ++played_;
      all_done_.notify_all();
      continue;
    }
    // Joined when the service ends. Detached players used to signal the end under the
    // service's mutex, so that the service could be gone, and the next one built in its
    // place, while a player was still inside unlocking it: under Wine (winpthreads) the
    // next service then now and then served nothing and waited for good. Long runs
    // (the soak) play one connection at a time, without a thread each.
    std::lock_guard<std::mutex> lock(mutex_);
    players_.emplace_back([this, client] {
      Play(client);
      std::lock_guard<std::mutex> done(mutex_);
      ++played_;
      all_done_.notify_all();
    });
  }
}

namespace {

// Sends all of `bytes`; false when the client is gone.
bool SendAll(std::intptr_t client, const std::string& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    auto n = send(client, bytes.data() + sent, static_cast<int>(bytes.size() - sent), kSendFlags);
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

void ScriptedService::Play(std::intptr_t client) {
  std::string request;
  char buffer[4096];
  while (request.find("\r\n\r\n") == std::string::npos) {
    auto n = recv(client, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    request.append(buffer, static_cast<std::size_t>(n));
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (requests_.size() < kRequestsKept) requests_.push_back(request);
  }
  for (const Step& step : script_) {
    switch (step.kind) {
      case Step::Kind::kSend:
        if (!SendAll(client, step.bytes)) {
          CloseSocket(client);
          return;
        }
        break;
      case Step::Kind::kUrgent:
        if (send(client, step.bytes.data(), 1, MSG_OOB | kSendFlags) != 1) {
          CloseSocket(client);
          return;
        }
        break;
      case Step::Kind::kFlood: {
        std::string block;
        while (block.size() < 64 * 1024) block += step.bytes;
        auto until = std::chrono::steady_clock::now() + step.pause;
        while (!stopping_ && std::chrono::steady_clock::now() < until) {
          if (!SendAll(client, block)) {
            CloseSocket(client);
            return;
          }
        }
        break;
      }
      case Step::Kind::kPause: {
        // In slices, so that a long stall does not hold up the end of the test.
        auto until = std::chrono::steady_clock::now() + step.pause;
        while (!stopping_ && std::chrono::steady_clock::now() < until)
          std::this_thread::sleep_for(std::chrono::milliseconds(5));
        break;
      }
      case Step::Kind::kReset: {
        linger hard{1, 0};
        setsockopt(client, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&hard),
                   sizeof hard);
        CloseSocket(client);
        return;
      }
    }
  }
  CloseSocket(client);
}

std::uint16_t ClosedPort() {
  std::uint16_t port;
  CloseSocket(ListenOnLoopback(&port));
  return port;
}

}  // namespace testing_support
