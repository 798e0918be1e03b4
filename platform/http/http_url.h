// The parts of an http:// URL that the client needs.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace http {

struct HttpUrl {
  std::string host;
  std::uint16_t port = 80;
  std::string path = "/";  // with its query, without any fragment
};

// Throws std::invalid_argument for anything but http://host[:port][/path].
HttpUrl ParseHttpUrl(std::string_view url);

}  // namespace http
