// The XSETTINGS property (freedesktop.org's XSETTINGS specification): the settings a
// desktop's settings daemon publishes on the _XSETTINGS_SETTINGS property of the window
// that owns the _XSETTINGS_S<screen> selection, read from its bytes alone.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace xsettings {

using Colour = std::array<std::uint16_t, 4>;  // red, blue, green, alpha, as the wire has them
using Value = std::variant<std::int32_t, std::string, Colour>;
using Settings = std::map<std::string, Value>;

// Every setting of the property, or nothing when its bytes do not follow the format: a
// daemon's half-written or foreign property is not read in part. With `wanted`, only the
// settings it takes are kept, so that a property of very many settings costs no memory.
std::optional<Settings> Parse(const unsigned char* data, std::size_t size,
                              bool (*wanted)(std::string_view name) = nullptr);

// The DPI programs draw at, as GTK 3 reads it: the daemon's Xft/DPI (in 1024ths), else the
// Xft.dpi resource (its value as Xlib's resource manager gives it), else 96. A DPI outside
// forms::kMinDpi to kMaxDpi reads as 96.
int DpiOf(const Settings& settings, const std::optional<std::string>& xft_dpi_resource);

// The same from the X resources' whole text (the RESOURCE_MANAGER property's).
int Dpi(const Settings& settings, std::string_view resources);

}  // namespace xsettings
