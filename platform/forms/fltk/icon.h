// Reading the one bitmap of a 32-bit .ico file.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace forms {

struct RgbaImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;  // RGBA, top row first
};

// The first entry of an .ico file when it is an uncompressed 32 bits-per-pixel bitmap;
// an empty image otherwise.
RgbaImage DecodeIco32(std::string_view file);

}  // namespace forms
