// Reads the XSETTINGS property's bytes: a byte-order mark, a serial, and a list of
// settings, each a name and an integer, a string or a colour, padded to 4 bytes; and the
// DPI that they and the X resources give.
#include "xsettings.h"

#include <cmath>

#include "scaling.h"
#include "x_resources.h"

namespace xsettings {

namespace {

class Reader {
 public:
  Reader(const unsigned char* data, std::size_t size, bool big_endian)
      : data_(data), size_(size), big_endian_(big_endian) {}

  bool Skip(std::size_t n) {
    if (n > size_ - at_) return false;
    at_ += n;
    return true;
  }
  // The outer `% 4` turns a full 4 into none: length 5 skips 3 bytes, length 8 skips 0.
  bool Pad(std::size_t length) { return Skip((4 - length % 4) % 4); }

  template <typename T>
  bool Number(T& value) {
    if (sizeof(T) > size_ - at_) return false;
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i) {
      // Takes the most significant byte first in either order: little-endian 02 01 is read from
      // index 1, then 0, giving 0x0102.
      std::size_t from = big_endian_ ? i : sizeof(T) - 1 - i;
      v = (v << 8) | data_[at_ + from];
    }
    at_ += sizeof(T);
    value = static_cast<T>(v);
    return true;
  }

  bool Text(std::size_t length, std::string_view& text) {
    if (length > size_ - at_) return false;
    text = std::string_view(reinterpret_cast<const char*>(data_ + at_), length);
    at_ += length;
    return Pad(length);
  }

 private:
  const unsigned char* data_;
  std::size_t size_;
  std::size_t at_ = 0;
  bool big_endian_;
};

enum : std::uint8_t { kInteger = 0, kString = 1, kColour = 2 };

}  // namespace

std::optional<Settings> Parse(const unsigned char* data, std::size_t size,
                              bool (*wanted)(std::string_view name)) {
  if (size < 12 || data[0] > 1) return std::nullopt;
  Reader in(data, size, data[0] == 1);
  std::uint32_t serial = 0, count = 0;
  if (!in.Skip(4) || !in.Number(serial) || !in.Number(count)) return std::nullopt;
  Settings settings;
  for (std::uint32_t i = 0; i < count; ++i) {
    std::uint8_t type = 0;
    std::uint16_t name_length = 0;
    std::uint32_t last_change = 0;
    std::string_view name;
    if (!in.Number(type) || !in.Skip(1) || !in.Number(name_length) || !in.Text(name_length, name) ||
        !in.Number(last_change)) {
      return std::nullopt;
    }
    Value value;
    if (type == kInteger) {
      std::uint32_t number = 0;
      if (!in.Number(number)) return std::nullopt;
      value = static_cast<std::int32_t>(number);
    } else if (type == kString) {
      std::uint32_t length = 0;
      std::string_view text;
      if (!in.Number(length) || !in.Text(length, text)) return std::nullopt;
      value = std::string(text);
    } else if (type == kColour) {
      Colour colour{};
      for (auto& channel : colour) {
        if (!in.Number(channel)) return std::nullopt;
      }
      value = colour;
    } else {
      return std::nullopt;
    }
    if (!wanted || wanted(name)) settings[std::string(name)] = std::move(value);
  }
  return settings;
}

namespace {

// A DPI another program gives, rounded as GTK rounds it, or 96 when it is none a layout is
// made for.
int Plausible(double dpi) {
  if (!(dpi >= forms::kMinDpi && dpi <= forms::kMaxDpi)) return 96;
  const long rounded = std::lround(dpi);
  return forms::PlausibleDpi(rounded) ? static_cast<int>(rounded) : 96;
}

}  // namespace

int DpiOf(const Settings& settings, const std::optional<std::string>& xft_dpi_resource) {
  auto found = settings.find("Xft/DPI");
  if (found != settings.end()) {
    // GTK takes a value of zero or less for its default.
    if (auto* value = std::get_if<std::int32_t>(&found->second))
      return *value > 0 ? Plausible(*value / 1024.0) : 96;
  }
  if (!xft_dpi_resource) return 96;
  auto number = xresources::Number(*xft_dpi_resource);
  return number ? Plausible(*number) : 96;
}

int Dpi(const Settings& settings, std::string_view resources) {
  return DpiOf(settings, xresources::Find(resources, xresources::kXftDpi));
}

}  // namespace xsettings
