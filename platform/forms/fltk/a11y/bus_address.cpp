// D-Bus address lists, read and written by libdbus's rules: entries split by ';', the
// transport before ':', then key=value pairs split by ','.
#include "bus_address.h"

#include <algorithm>

namespace forms::backend::a11y {
namespace {

// The bytes an address carries as they are; every other byte of a value is %-escaped.
bool Plain(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_' || c == '/' || c == '\\' || c == '*' || c == '.';
}

bool Hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// A value as libdbus unescapes it: plain bytes and %XX.
bool ValidValue(std::string_view value) {
  if (value.empty()) return false;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (Plain(value[i])) continue;
    if (value[i] != '%' || i + 2 >= value.size() || !Hex(value[i + 1]) || !Hex(value[i + 2]))
      return false;
    i += 2;
  }
  return true;
}

// Every key a transport knows is a word of plain bytes.
bool ValidKey(std::string_view key) {
  if (key.empty()) return false;
  for (char c : key)
    if (!Plain(c)) return false;
  return true;
}

// One entry's pairs without its guid, or nothing when a pair is malformed or none is left.
std::string UnixEntry(std::string_view pairs) {
  std::string kept = "unix:";
  bool any = false;
  for (std::size_t start = 0; start < pairs.size();) {
    std::size_t stop = std::min(pairs.find(',', start), pairs.size());
    std::string_view pair = pairs.substr(start, stop - start);
    start = stop + 1;
    if (pair.empty()) continue;  // a stray comma: the pair it separates from is read
    std::size_t equals = pair.find('=');
    if (equals == std::string_view::npos) return "";
    std::string_view key = pair.substr(0, equals), value = pair.substr(equals + 1);
    if (!ValidKey(key) || !ValidValue(value)) return "";
    if (key == "guid") continue;
    if (any) kept += ',';
    kept += pair;
    any = true;
  }
  return any ? kept : "";
}

}  // namespace

std::string UnixEntries(std::string_view address) {
  if (address.size() > kLongestBusAddress) return "";
  std::string usable;
  for (std::size_t start = 0; start < address.size();) {
    std::size_t end = std::min(address.find(';', start), address.size());
    std::string_view entry = address.substr(start, end - start);
    start = end + 1;
    if (entry.substr(0, 5) != "unix:") continue;
    std::string kept = UnixEntry(entry.substr(5));
    if (kept.empty()) continue;
    if (!usable.empty()) usable += ';';
    usable += kept;
  }
  return usable;
}

std::string UnixPathAddress(std::string_view path) {
  static const char kDigits[] = "0123456789abcdef";
  std::string address = "unix:path=";
  for (char c : path) {
    if (Plain(c)) {
      address += c;
    } else {
      auto byte = static_cast<unsigned char>(c);
      address += '%';
      address += kDigits[byte >> 4];
      address += kDigits[byte & 15];
    }
  }
  return address;
}

}  // namespace forms::backend::a11y
