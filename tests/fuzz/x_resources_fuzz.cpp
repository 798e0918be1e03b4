// Fuzzes the X resources reader: any text, split anywhere, gives what it gives read whole;
// a value is never longer than the reader keeps; the DPI it gives is one a layout is made
// for, or 96; a colour reads or does not, nothing else.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "scaling.h"
#include "x_resources.h"
#include "xsettings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t step = 1 + data[0] % 64;
  std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);

  auto whole = xresources::Find(text, xresources::kXftDpi);
  xresources::Scanner pieces(xresources::kXftDpi);
  for (std::size_t at = 0; at < text.size(); at += step) pieces.Feed(text.substr(at, step));
  if (pieces.Finish() != whole) std::abort();
  if (whole && whole->size() > xresources::kMaxValue) std::abort();

  const int dpi = xsettings::Dpi({}, text);
  if (dpi != 96 && !forms::PlausibleDpi(dpi)) std::abort();
  if (whole) (void)xresources::Number(*whole);
  (void)xresources::ParseHexColour(text);
  return 0;
}
