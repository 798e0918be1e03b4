// Fuzzes the XSETTINGS property reader: any bytes read whole or not at all, the settings
// kept by a filter are those of the whole reading, and the DPI they give is always one a
// layout is made for, or 96.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "scaling.h"
#include "xsettings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto all = xsettings::Parse(data, size);
  auto some = xsettings::Parse(data, size, [](std::string_view name) { return name == "Xft/DPI"; });
  if (all.has_value() != some.has_value()) std::abort();
  if (!all) return 0;
  for (const auto& [name, value] : *some) {
    auto found = all->find(name);
    if (name != "Xft/DPI" || found == all->end() || found->second != value) std::abort();
  }
  const int dpi = xsettings::Dpi(*all, "Xft.dpi: 120\n");
  if (dpi != 96 && !forms::PlausibleDpi(dpi)) std::abort();
  return 0;
}
