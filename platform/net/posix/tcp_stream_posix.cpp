// The TCP stream on POSIX sockets: non-blocking descriptors and poll() for every wait.
#include "tcp_stream.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "first_ipv4.h"
#include "resolver.h"

namespace net {
namespace {

// Rounds up, so that 0.2 ms left becomes a wait of 1 ms and not a run of zero timeouts just before
// the deadline. A deadline already past gives 0, with which poll() looks once and returns; a
// negative timeout would make it wait forever. The upper bound keeps the count within an int.
int MillisecondsUntil(Clock::time_point deadline) {
  auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return static_cast<int>(std::clamp<long long>(left, 0, 1 << 30));
}

// Waits for `events` on `fd` and returns what happened (with POLLERR or POLLHUP, say);
// 0 when the deadline passed first.
short WaitFor(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    pollfd p{fd, events, 0};
    // The timeout is worked out anew on each round, so a wait interrupted by signals still ends at
    // the same deadline.
    int rc = poll(&p, 1, MillisecondsUntil(deadline));
    if (rc > 0) return p.revents;
    if (rc == 0) return 0;
    if (errno != EINTR) throw NetError(std::string("poll: ") + std::strerror(errno));
  }
}

std::intptr_t OpenSocket() {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) throw NetError(std::string("socket: ") + std::strerror(errno));
  return fd;
}

}  // namespace

void StartSocketLibrary() {}

OwnedSocket::~OwnedSocket() { close(static_cast<int>(handle_)); }

LookupAnswer LookUpFirstIpv4(const std::string& host) {
  return FirstIpv4<addrinfo, sockaddr_in>(
      host, AF_INET, SOCK_STREAM, getaddrinfo, freeaddrinfo,
      [](int status) { return std::string(gai_strerror(status)); });
}

TcpStream::TcpStream(Ipv4Address address, std::uint16_t port, Clock::time_point deadline)
    : socket_(OpenSocket()) {
  int fd = static_cast<int>(socket_.handle());
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = address.network_order;
  int rc = connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to);
  // On a non-blocking socket EINPROGRESS means the handshake is under way; any other error is
  // final and skips the wait.
  int error = rc == 0 ? 0 : errno;
  if (error == EINPROGRESS) {
    short revents = WaitFor(fd, POLLOUT, deadline);
    if (revents == 0) {
      error = ETIMEDOUT;
    } else if (revents & (POLLERR | POLLHUP)) {
      // Only a failed connect needs asking why.
      socklen_t len = sizeof error;
      getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len);
    } else {
      error = 0;
    }
  }
  if (error != 0) throw NetError(std::string("connect: ") + std::strerror(error));
}

void TcpStream::SendAll(std::string_view data, Clock::time_point deadline) {
  int fd = static_cast<int>(socket_.handle());
  while (!data.empty()) {
    // MSG_NOSIGNAL turns a write to a closed connection into an EPIPE error, where SIGPIPE would
    // by default end the process. The kernel may take only part: if 60 of 100 bytes go, the next
    // round sends the other 40.
    ssize_t n = send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n > 0) {
      data.remove_prefix(static_cast<std::size_t>(n));
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!WaitFor(fd, POLLOUT, deadline)) throw NetError("send timed out");
    } else if (n < 0 && errno != EINTR) {
      throw NetError(std::string("send: ") + std::strerror(errno));
    }
  }
}

std::size_t TcpStream::Receive(char* buffer, std::size_t capacity, Clock::time_point deadline) {
  int fd = static_cast<int>(socket_.handle());
  for (;;) {
    ssize_t n = recv(fd, buffer, capacity, 0);
    // Zero is also what a capacity of 0 yields, so the caller must offer room to be able to read
    // it as a close.
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      // The deadline counts only when nothing is waiting: bytes already received are returned even
      // after it. An error or hangup also ends the wait, and the next recv() reports it.
      if (!WaitFor(fd, POLLIN, deadline)) throw NetError("receive timed out");
    } else if (errno != EINTR) {
      throw NetError(std::string("recv: ") + std::strerror(errno));
    }
  }
}

}  // namespace net
