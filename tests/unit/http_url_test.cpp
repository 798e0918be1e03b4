// Splitting URLs, and the request the client writes for them.
#include "http_url.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "request_writer.h"

namespace {

TEST(HttpUrl, Parts) {
  struct Row {
    const char* url;
    const char* host;
    int port;
    const char* path;
  } rows[] = {
      {"http://api.ipify.org/", "api.ipify.org", 80, "/"},
      {"http://api.ipify.org", "api.ipify.org", 80, "/"},
      {"HTTP://Example.com:8080/a/b?q=1#frag", "Example.com", 8080, "/a/b?q=1"},
      {"http://h?x", "h", 80, "/?x"},
      {"http://127.0.0.1:65535/p", "127.0.0.1", 65535, "/p"},
  };
  for (const Row& row : rows) {
    http::HttpUrl url = http::ParseHttpUrl(row.url);
    EXPECT_EQ(url.host, row.host) << row.url;
    EXPECT_EQ(url.port, row.port) << row.url;
    EXPECT_EQ(url.path, row.path) << row.url;
  }
}

// A port must lie in 1 to 65535, and a colon with nothing after it is an error, not the default
// 80. User names and other schemes are refused too.
TEST(HttpUrl, Rejected) {
  for (const char* url :
       {"https://api.ipify.org/", "ftp://x/", "http:///", "http://:80/", "http://h:0/",
        "http://h:65536/", "http://h:8a/", "http://u@h/", "http://h:/"}) {
    EXPECT_THROW(http::ParseHttpUrl(url), std::invalid_argument) << url;
  }
}

TEST(Request, ExactBytes) {
  // The Host header names the port only when it is not HTTP's own.
  struct Row {
    const char* url;
    const char* start;  // the request line and Host
  } rows[] = {
      {"http://api.ipify.org:8080/x?y", "GET /x?y HTTP/1.1\r\nHost: api.ipify.org:8080\r\n"},
      {"http://api.ipify.org/", "GET / HTTP/1.1\r\nHost: api.ipify.org\r\n"},
      {"http://api.ipify.org:80/", "GET / HTTP/1.1\r\nHost: api.ipify.org\r\n"},
      {"http://h:1?q", "GET /?q HTTP/1.1\r\nHost: h:1\r\n"},
      {"http://h:65535/p", "GET /p HTTP/1.1\r\nHost: h:65535\r\n"},
  };
  for (const Row& row : rows)
    EXPECT_EQ(http::BuildGetRequest(http::ParseHttpUrl(row.url)),
              std::string(row.start) +
                  "Accept: text/html, */*\r\n"
                  "Accept-Encoding: identity\r\n"
                  "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n"
                  "\r\n")
        << row.url;
}

}  // namespace
