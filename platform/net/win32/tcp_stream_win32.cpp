// The TCP stream on Winsock 2.2. ws2_32.dll is loaded by hand the first time a client
// asks for it, so that a system without it still starts and can say what is missing.
#include <windows.h>
#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <mutex>

#include "../../win32/system_library.h"
#include "first_ipv4.h"
#include "resolver.h"
#include "tcp_stream.h"

namespace net {
namespace {

struct Winsock {
  int(WSAAPI* WSAStartup)(WORD, LPWSADATA);
  int(WSAAPI* WSAGetLastError)();
  SOCKET(WSAAPI* socket)(int, int, int);
  int(WSAAPI* closesocket)(SOCKET);
  int(WSAAPI* ioctlsocket)(SOCKET, long, u_long*);
  int(WSAAPI* connect)(SOCKET, const sockaddr*, int);
  int(WSAAPI* select)(int, fd_set*, fd_set*, fd_set*, const timeval*);
  int(WSAAPI* getsockopt)(SOCKET, int, int, char*, int*);
  int(WSAAPI* send)(SOCKET, const char*, int, int);
  int(WSAAPI* recv)(SOCKET, char*, int, int);
  int(WSAAPI* getaddrinfo)(const char*, const char*, const addrinfo*, addrinfo**);
  void(WSAAPI* freeaddrinfo)(addrinfo*);
  int(WSAAPI* WSACleanup)();
};

Winsock ws;
bool started = false;
std::mutex start_mutex;

std::string ErrorText(const char* what, int code) {
  return std::string(what) + ": error " + std::to_string(code);
}

timeval Timeout(Clock::time_point deadline) {
  auto left = std::chrono::ceil<std::chrono::microseconds>(deadline - Clock::now()).count();
  left = std::clamp<long long>(left, 0, 1LL << 40);
  return timeval{static_cast<long>(left / 1000000), static_cast<long>(left % 1000000)};
}

enum class Awaited { kConnected, kWritable, kReadable };

// Waits for `what` on `s`; false when the deadline passed. Winsock tells a failed connect
// in the exception set, so that set is asked only while connecting: it also tells pending
// urgent data, which a plain recv never reads, and a receive that counted it as ready
// would spin on WSAEWOULDBLOCK past every deadline.
bool WaitFor(SOCKET s, Awaited what, Clock::time_point deadline) {
  fd_set set, failed;
  FD_ZERO(&set);
  FD_SET(s, &set);
  FD_ZERO(&failed);
  FD_SET(s, &failed);
  timeval timeout = Timeout(deadline);
  const bool reading = what == Awaited::kReadable;
  int rc = ws.select(0, reading ? &set : nullptr, reading ? nullptr : &set,
                     what == Awaited::kConnected ? &failed : nullptr, &timeout);
  if (rc == SOCKET_ERROR) throw NetError(ErrorText("select", ws.WSAGetLastError()));
  return rc > 0;
}

std::intptr_t OpenSocket() {
  SOCKET s = ws.socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) throw NetError(ErrorText("socket", ws.WSAGetLastError()));
  return static_cast<std::intptr_t>(s);
}

}  // namespace

void StartSocketLibrary() {
  std::lock_guard<std::mutex> lock(start_mutex);
  if (started) return;
  HMODULE library = win32::SystemLibrary(L"ws2_32.dll");
  if (!library) throw SocketLibraryError(SocketLibraryError::Step::kLoad, GetLastError());
  using win32::Bind;
  bool complete =
      Bind(library, "WSAStartup", ws.WSAStartup) &&
      Bind(library, "WSAGetLastError", ws.WSAGetLastError) && Bind(library, "socket", ws.socket) &&
      Bind(library, "closesocket", ws.closesocket) &&
      Bind(library, "ioctlsocket", ws.ioctlsocket) && Bind(library, "connect", ws.connect) &&
      Bind(library, "select", ws.select) && Bind(library, "getsockopt", ws.getsockopt) &&
      Bind(library, "send", ws.send) && Bind(library, "recv", ws.recv) &&
      Bind(library, "getaddrinfo", ws.getaddrinfo) &&
      Bind(library, "freeaddrinfo", ws.freeaddrinfo) && Bind(library, "WSACleanup", ws.WSACleanup);
  if (!complete) {
    FreeLibrary(library);
    throw SocketLibraryError(SocketLibraryError::Step::kBind, 0);
  }
  WSADATA data;
  int rc = ws.WSAStartup(MAKEWORD(2, 2), &data);
  if (rc == 0 && data.wVersion != MAKEWORD(2, 2)) {
    // A library that can only offer an older version says so by agreeing to that one.
    ws.WSACleanup();
    rc = WSAVERNOTSUPPORTED;
  }
  if (rc != 0) {
    FreeLibrary(library);
    throw SocketLibraryError(SocketLibraryError::Step::kStart, static_cast<unsigned long>(rc));
  }
  // Never cleaned up: an abandoned lookup's thread may still be inside getaddrinfo.
  started = true;
}

LookupAnswer LookUpFirstIpv4(const std::string& host) {
  return FirstIpv4<addrinfo, sockaddr_in>(
      host, AF_INET, SOCK_STREAM, ws.getaddrinfo, ws.freeaddrinfo,
      [](int status) { return "error " + std::to_string(status); });
}

OwnedSocket::~OwnedSocket() { ws.closesocket(static_cast<SOCKET>(handle_)); }

TcpStream::TcpStream(Ipv4Address address, std::uint16_t port, Clock::time_point deadline)
    : socket_(OpenSocket()) {
  auto s = static_cast<SOCKET>(socket_.handle());
  // Every wait below relies on a socket that never blocks.
  u_long non_blocking = 1;
  if (ws.ioctlsocket(s, FIONBIO, &non_blocking) == SOCKET_ERROR)
    throw NetError(ErrorText("ioctlsocket", ws.WSAGetLastError()));
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = static_cast<u_short>((port >> 8) | ((port & 0xff) << 8));
  to.sin_addr.s_addr = address.network_order;
  int error = 0;
  if (ws.connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to) == SOCKET_ERROR) {
    error = ws.WSAGetLastError();
    if (error == WSAEWOULDBLOCK) {
      if (!WaitFor(s, Awaited::kConnected, deadline)) {
        error = WSAETIMEDOUT;
      } else {
        int len = sizeof error;
        ws.getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &len);
      }
    }
  }
  if (error != 0) throw NetError(ErrorText("connect", error));
}

void TcpStream::SendAll(std::string_view data, Clock::time_point deadline) {
  auto s = static_cast<SOCKET>(socket_.handle());
  while (!data.empty()) {
    int n =
        ws.send(s, data.data(), static_cast<int>(std::min<std::size_t>(data.size(), 1 << 20)), 0);
    if (n > 0) {
      data.remove_prefix(static_cast<std::size_t>(n));
    } else if (ws.WSAGetLastError() == WSAEWOULDBLOCK) {
      if (!WaitFor(s, Awaited::kWritable, deadline)) throw NetError("send timed out");
    } else {
      throw NetError(ErrorText("send", ws.WSAGetLastError()));
    }
  }
}

std::size_t TcpStream::Receive(char* buffer, std::size_t capacity, Clock::time_point deadline) {
  auto s = static_cast<SOCKET>(socket_.handle());
  for (;;) {
    int n = ws.recv(s, buffer, static_cast<int>(std::min<std::size_t>(capacity, 1 << 20)), 0);
    if (n >= 0) return static_cast<std::size_t>(n);
    int error = ws.WSAGetLastError();
    if (error != WSAEWOULDBLOCK) throw NetError(ErrorText("recv", error));
    if (!WaitFor(s, Awaited::kReadable, deadline)) throw NetError("receive timed out");
  }
}

}  // namespace net
