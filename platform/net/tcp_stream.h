// A blocking-looking TCP stream over IPv4 in which every wait has a deadline.
// One implementation per platform: posix/ and win32/.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace net {

using Clock = std::chrono::steady_clock;

// Any failure of the network: resolution, connect, send, receive, a deadline.
class NetError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The system's socket library could not be made ready: which step failed, and the
// system's own number for why. The program says it in its own words.
class SocketLibraryError : public std::runtime_error {
 public:
  enum class Step { kLoad, kBind, kStart };
  SocketLibraryError(Step failed, unsigned long code)
      : std::runtime_error("the socket library cannot be used"), step(failed), system_code(code) {}
  Step step;
  unsigned long system_code;  // 0 where the system gives none
};

// Makes sure the system's socket library is loaded and started. A no-op where sockets
// are part of the C library; on Windows it loads Winsock 2.2 the first time it succeeds.
// Throws SocketLibraryError when it cannot.
void StartSocketLibrary();

struct Ipv4Address {
  std::uint32_t network_order = 0;
};

// The first IPv4 address of `host` (a name or a dotted quad), waiting at most `limit`.
Ipv4Address ResolveIpv4(const std::string& host, std::chrono::milliseconds limit);

// A socket of the system's, closed by its own destructor (each backend closes its own
// kind): a stream whose constructor throws has closed what it opened, since a half-built
// object runs no destructor of its own but does run its members'.
class OwnedSocket {
 public:
  explicit OwnedSocket(std::intptr_t handle) : handle_(handle) {}
  ~OwnedSocket();
  OwnedSocket(const OwnedSocket&) = delete;
  OwnedSocket& operator=(const OwnedSocket&) = delete;
  std::intptr_t handle() const { return handle_; }

 private:
  std::intptr_t handle_;
};

class TcpStream {
 public:
  // Connects, or throws NetError when refused, unreachable or past `deadline`.
  TcpStream(Ipv4Address address, std::uint16_t port, Clock::time_point deadline);
  TcpStream(const TcpStream&) = delete;
  TcpStream& operator=(const TcpStream&) = delete;

  void SendAll(std::string_view data, Clock::time_point deadline);

  // Waits until bytes arrive and returns how many were stored in `buffer`; 0 means the
  // peer closed the connection. Throws NetError on a reset or past `deadline`.
  std::size_t Receive(char* buffer, std::size_t capacity, Clock::time_point deadline);

 private:
  OwnedSocket socket_;
};

}  // namespace net
