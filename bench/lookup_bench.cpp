// The lookup, measured: our TIdHTTP against libcurl (a fresh easy handle per lookup) and
// against the floor (a bare socket doing only connect, one request and the reply, after
// a plain getaddrinfo on the calling thread when the host is a name).
//   lookup_bench serve PORT DELAY_MS         a one-connection-at-a-time loopback service
//   lookup_bench client ours|curl|floor N URL  N lookups; prints microseconds per lookup
#include <arpa/inet.h>
#include <curl/curl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "TIdHTTP.h"
#include "http_url.h"
#include "request_writer.h"

namespace {

// One program plays both ends of the measurement: Serve answers on loopback with a fixed reply,
// and Client times one of three lookups against a URL. Ours, Curl and Floor share one signature,
// URL in and body out, so Client calls whichever was picked through a single function pointer. The
// body here must match the text Client compares with, and Content-Length must equal its 11
// characters. A service must be listening before a client run against it starts.
const char kReply[] =
    "HTTP/1.1 200 OK\r\nContent-Length: 11\r\nConnection: close\r\n\r\n203.0.113.7";

int Serve(int port, int delay_ms) {
  int listener = socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  // The service closes each connection first, so old ones linger in TIME_WAIT; this lets a
  // restarted service bind the same port at once.
  setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listener, 64) != 0) {
    std::perror("listen");
    return 1;
  }
  std::printf("ready\n");
  // Stdout is fully buffered when piped, and the loop below never returns, so without the flush a
  // waiting script would not see the line.
  std::fflush(stdout);
  for (;;) {
    int client = accept(listener, nullptr, nullptr);
    if (client < 0) continue;
    setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    std::string request;
    char buffer[4096];
    // A request can arrive in pieces, so the blank line that ends it is sought in all the bytes so
    // far, not in the latest chunk.
    while (request.find("\r\n\r\n") == std::string::npos) {
      ssize_t n = recv(client, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      request.append(buffer, static_cast<size_t>(n));
    }
    if (delay_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
    // The size less one leaves out the string's terminating NUL; MSG_NOSIGNAL keeps a departed
    // client from killing the service with SIGPIPE.
    send(client, kReply, sizeof kReply - 1, MSG_NOSIGNAL);
    // Floor reads until end of stream, so this close is what completes its reply.
    close(client);
  }
}

// libcurl may deliver a body in several calls, and takes a return other than the byte count as a
// failed write.
size_t CurlWrite(char* data, size_t size, size_t count, void* body) {
  static_cast<std::string*>(body)->append(data, size * count);
  return size * count;
}

std::string Ours(const std::string& url) {
  TIdHTTP http;
  return http.Get(url);
}

std::string Curl(const std::string& url) {
  CURL* curl = curl_easy_init();
  std::string body;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, CurlWrite);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  // Floor connects over IPv4 only, so curl is held to the same.
  curl_easy_setopt(curl, CURLOPT_IPRESOLVE, CURL_IPRESOLVE_V4);
  CURLcode rc = curl_easy_perform(curl);
  curl_easy_cleanup(curl);
  if (rc != CURLE_OK) throw std::runtime_error(curl_easy_strerror(rc));
  return body;
}

// The least any client must do: connect, send the request, read the reply to its end.
std::string Floor(const std::string& url) {
  http::HttpUrl target = http::ParseHttpUrl(url);
  std::string request = http::BuildGetRequest(target);
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(target.port);
  // Only a dotted IPv4 literal gives 1 here, so such a host skips the resolver.
  if (inet_pton(AF_INET, target.host.c_str(), &to.sin_addr) != 1) {
    // A name costs at least the system's own lookup, made here on the calling thread.
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(target.host.c_str(), nullptr, &hints, &found) != 0)
      throw std::runtime_error("getaddrinfo");
    // The address is copied before the list is freed; the port set above stays.
    to.sin_addr = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr;
    freeaddrinfo(found);
  }
  if (connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0)
    throw std::runtime_error("connect");
  send(s, request.data(), request.size(), MSG_NOSIGNAL);
  std::string reply;
  char buffer[4096];
  ssize_t n;
  while ((n = recv(s, buffer, sizeof buffer, 0)) > 0) reply.append(buffer, static_cast<size_t>(n));
  close(s);
  return reply.substr(reply.find("\r\n\r\n") + 4);
}

int Client(const std::string& kind, int n, const std::string& url) {
  auto lookup = kind == "ours" ? Ours : kind == "curl" ? Curl : Floor;
  // Global set-up is done once, ahead of the warm-up, so no sample includes it.
  if (kind == "curl") curl_global_init(CURL_GLOBAL_DEFAULT);
  for (int i = 0; i < 5; ++i) lookup(url);  // warm up
  std::vector<double> micros;
  for (int i = 0; i < n; ++i) {
    auto start = std::chrono::steady_clock::now();
    std::string body = lookup(url);
    // The clock stops before the body is checked, so the comparison is not timed.
    micros.push_back(
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
            .count());
    if (body != "203.0.113.7") {
      std::fprintf(stderr, "wrong body\n");
      return 1;
    }
  }
  std::sort(micros.begin(), micros.end());
  double mean = 0;
  for (double m : micros) mean += m;
  mean /= n;
  // Both ranks index the sorted samples: with n = 10 the median is micros[5], the upper of the
  // middle two, and p90 is micros[9], the largest.
  std::printf(
      "{\"kind\": \"%s\", \"n\": %d, \"median_us\": %.1f, \"mean_us\": %.1f, \"p90_us\": %.1f, "
      "\"samples_us\": [",
      kind.c_str(), n, micros[micros.size() / 2], mean, micros[micros.size() * 9 / 10]);
  for (std::size_t i = 0; i < micros.size(); ++i) std::printf("%s%.1f", i ? ", " : "", micros[i]);
  std::printf("]}\n");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "serve") == 0)
    return Serve(std::atoi(argv[2]), std::atoi(argv[3]));
  if (argc == 5 && std::strcmp(argv[1], "client") == 0)
    return Client(argv[2], std::atoi(argv[3]), argv[4]);
  std::fprintf(stderr, "usage: lookup_bench serve PORT DELAY_MS | client ours|curl|floor N URL\n");
  return 2;
}
