// Splitting an http:// URL into host, port and path.
#include "http_url.h"

#include <stdexcept>

namespace http {
namespace {

// Folds only `text`, so `prefix` must be given in lower case; a capital letter in it would never
// match.
bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

}  // namespace

HttpUrl ParseHttpUrl(std::string_view url) {
  constexpr std::string_view kScheme = "http://";
  if (!StartsWithNoCase(url, kScheme)) throw std::invalid_argument("not an http URL");
  url.remove_prefix(kScheme.size());
  // The fragment goes first, because a '/' or '?' inside it would otherwise be taken for the start
  // of the path.
  if (auto hash = url.find('#'); hash != std::string_view::npos) url = url.substr(0, hash);

  std::size_t end = url.find_first_of("/?");
  // With neither '/' nor '?' present, `end` is npos: the whole rest is the authority and the path
  // keeps its default "/".
  std::string_view authority = url.substr(0, end);
  HttpUrl result;
  if (end != std::string_view::npos) {
    std::string_view path = url.substr(end);
    result.path.clear();
    if (path[0] == '?') result.path.push_back('/');
    result.path.append(path);
  }
  if (authority.find('@') != std::string_view::npos) throw std::invalid_argument("user in URL");

  std::size_t colon = authority.find(':');
  result.host = std::string(authority.substr(0, colon));
  if (result.host.empty()) throw std::invalid_argument("no host in URL");
  if (colon != std::string_view::npos) {
    std::string_view digits = authority.substr(colon + 1);
    // Five digits make at most 99999, so the sum below cannot overflow; "00080" still gives 80.
    if (digits.empty() || digits.size() > 5) throw std::invalid_argument("bad port");
    unsigned port = 0;
    for (char c : digits) {
      if (c < '0' || c > '9') throw std::invalid_argument("bad port");
      port = port * 10 + static_cast<unsigned>(c - '0');
    }
    if (port == 0 || port > 65535) throw std::invalid_argument("bad port");
    result.port = static_cast<std::uint16_t>(port);
  }
  return result;
}

}  // namespace http
