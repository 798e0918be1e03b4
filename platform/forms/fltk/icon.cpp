// .ico: a directory of images; ours holds one BITMAPINFOHEADER bitmap, stored bottom-up
// as BGRA, with its AND mask after it (unused: the alpha channel says it all).
#include "icon.h"

namespace forms {
namespace {

std::uint32_t Le(std::string_view bytes, std::size_t at, int size) {
  std::uint32_t value = 0;
  for (int i = size - 1; i >= 0; --i)
    value = (value << 8) | static_cast<std::uint8_t>(bytes[at + i]);
  return value;
}

}  // namespace

RgbaImage DecodeIco32(std::string_view file) {
  RgbaImage image;
  if (file.size() < 22 || Le(file, 0, 2) != 0 || Le(file, 2, 2) != 1 || Le(file, 4, 2) < 1)
    return image;
  std::uint32_t size = Le(file, 14, 4), offset = Le(file, 18, 4);
  if (offset > file.size() || size > file.size() - offset || size < 40) return image;
  std::string_view bitmap = file.substr(offset, size);
  auto width = static_cast<int>(Le(bitmap, 4, 4));
  auto height = static_cast<int>(Le(bitmap, 8, 4)) / 2;  // the XOR image and the mask
  if (Le(bitmap, 0, 4) != 40 || Le(bitmap, 14, 2) != 32 || Le(bitmap, 16, 4) != 0) return image;
  if (width <= 0 || width > 256 || height <= 0 || height > 256) return image;
  std::size_t row = static_cast<std::size_t>(width) * 4;
  if (bitmap.size() < 40 + row * static_cast<std::size_t>(height)) return image;

  image.width = width;
  image.height = height;
  image.pixels.resize(row * static_cast<std::size_t>(height));
  for (int y = 0; y < height; ++y) {
    const char* source = bitmap.data() + 40 + row * static_cast<std::size_t>(height - 1 - y);
    std::uint8_t* target = image.pixels.data() + row * static_cast<std::size_t>(y);
    for (int x = 0; x < width; ++x) {
      target[4 * x + 0] = static_cast<std::uint8_t>(source[4 * x + 2]);
      target[4 * x + 1] = static_cast<std::uint8_t>(source[4 * x + 1]);
      target[4 * x + 2] = static_cast<std::uint8_t>(source[4 * x + 0]);
      target[4 * x + 3] = static_cast<std::uint8_t>(source[4 * x + 3]);
    }
  }
  return image;
}

}  // namespace forms
