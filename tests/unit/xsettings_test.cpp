// The XSETTINGS property reader, from properties written byte by byte as the format has them.
#include "xsettings.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// A property in either byte order, built from its parts.
class Property {
 public:
  // Writes the 12-byte head: the byte order, three bytes of padding, the serial and the count. The
  // count is taken as given and not checked against the settings added later, which lets a test
  // announce more than it writes.
  explicit Property(bool big_endian, std::uint32_t count) : big_(big_endian) {
    bytes_ = {static_cast<unsigned char>(big_ ? 1 : 0), 0, 0, 0};
    Card32(7);  // serial
    Card32(count);
  }
  Property& Card8(unsigned v) {
    bytes_.push_back(static_cast<unsigned char>(v));
    return *this;
  }
  // The order of the chained calls is the order of the bytes: 0x0102 goes out as 01 02 when big_
  // is set and as 02 01 otherwise. Card32 does the same with halves, so 3 becomes 00 00 00 03 or
  // 03 00 00 00.
  Property& Card16(unsigned v) {
    return big_ ? Card8(v >> 8).Card8(v & 255) : Card8(v & 255).Card8(v >> 8);
  }
  Property& Card32(std::uint32_t v) {
    return big_ ? Card16(v >> 16).Card16(v & 0xffff) : Card16(v & 0xffff).Card16(v >> 16);
  }
  // Pads with zeros to a multiple of four, measured on the whole property. That equals padding the
  // string itself only because each string starts on such a boundary: the 13 bytes of
  // Net/ThemeName get three zeros, the 12 of HighContrast none.
  Property& Text(const std::string& s) {
    bytes_.insert(bytes_.end(), s.begin(), s.end());
    while (bytes_.size() % 4) bytes_.push_back(0);
    return *this;
  }
  // The part common to all types: type, an unused byte, the length of the name without its
  // padding, the name, and a serial for the last change. The value must follow directly.
  Property& Header(unsigned type, const std::string& name) {
    return Card8(type).Card8(0).Card16(static_cast<unsigned>(name.size())).Text(name).Card32(3);
  }
  Property& String(const std::string& name, const std::string& value) {
    return Header(1, name).Card32(static_cast<std::uint32_t>(value.size())).Text(value);
  }
  // The cast keeps the bit pattern of a negative value: -400 is written as 0xfffffe70, and the
  // reader has to turn it back into a signed number.
  Property& Integer(const std::string& name, std::int32_t value) {
    return Header(0, name).Card32(static_cast<std::uint32_t>(value));
  }
  // The four channels differ, so a reader that swapped two of them would be caught.
  Property& Colour(const std::string& name) {
    return Header(2, name).Card16(1).Card16(2).Card16(3).Card16(0xffff);
  }
  // Public so that a chain can end in it. The methods return references, so the bytes are copied
  // out before the temporary Property is destroyed.
  Bytes bytes_;

 private:
  bool big_;
};

std::optional<xsettings::Settings> Read(const Bytes& bytes) {
  return xsettings::Parse(bytes.data(), bytes.size());
}

TEST(XSettings, ReadsEveryTypeInBothByteOrders) {
  for (bool big : {false, true}) {
    SCOPED_TRACE(big ? "MSB first" : "LSB first");
    // The count must match the four settings that follow. The negative integer and the empty
    // string are the edge cases of their types.
    auto bytes = Property(big, 4)
                     .String("Net/ThemeName", "HighContrast")
                     .Integer("Net/DoubleClickTime", -400)
                     .Colour("Gtk/Colour")
                     .String("Net/IconThemeName", "")
                     .bytes_;
    auto settings = Read(bytes);
    ASSERT_TRUE(settings);
    // at() throws if the name is absent and std::get if the value has another type, so these lines
    // check both besides the value.
    EXPECT_EQ(std::get<std::string>(settings->at("Net/ThemeName")), "HighContrast");
    EXPECT_EQ(std::get<std::int32_t>(settings->at("Net/DoubleClickTime")), -400);
    EXPECT_EQ(std::get<xsettings::Colour>(settings->at("Gtk/Colour")),
              (xsettings::Colour{1, 2, 3, 0xffff}));
    EXPECT_EQ(std::get<std::string>(settings->at("Net/IconThemeName")), "");
  }
}

TEST(XSettings, RejectsWhatDoesNotFollowTheFormat) {
  // These 52 bytes end with HighContrast, which needs no padding, so every shorter prefix lacks a
  // byte that matters. Were there padding at the end, the shortest cuts would lose only zeros.
  const Bytes good = Property(false, 1).String("Net/ThemeName", "HighContrast").bytes_;
  ASSERT_TRUE(Read(good));
  // Every cut short of the whole: a half-written property is not read in part.
  for (std::size_t size = 0; size < good.size(); ++size) {
    // Size 0 passes an empty vector, whose data() may be null.
    EXPECT_FALSE(Read(Bytes(good.begin(), good.begin() + static_cast<long>(size)))) << size;
  }
  struct Case {
    const char* what;
    Bytes bytes;
  };
  Bytes bad_order = good;
  bad_order[0] = 2;
  // Each case breaks one rule. The length 0xfffffff0 also tries the arithmetic: the string starts
  // at byte 40, and 40 + 0xfffffff0 wraps to 24 in 32 bits, which would seem to fit in the 44
  // bytes there are.
  const Case cases[] = {
      {"an unknown byte order", bad_order},
      {"more settings than there are", Property(false, 2).String("Net/ThemeName", "x").bytes_},
      {"an unknown type", Property(false, 1).Header(3, "Net/ThemeName").Card32(0).bytes_},
      {"a string longer than the property",
       Property(false, 1).Header(1, "Net/ThemeName").Card32(0xfffffff0u).Text("abcd").bytes_},
      {"a name longer than the property",
       Property(false, 1).Card8(1).Card8(0).Card16(0xffff).bytes_},
  };
  for (const auto& c : cases) EXPECT_FALSE(Read(c.bytes)) << c.what;
}

// A DPI case: what the daemon published, the resources' text, and the DPI they give.
struct DpiCase {
  const char* what;
  xsettings::Settings settings;
  std::string resources;
  int dpi;
};

// As GTK 3 takes the scale: the daemon's Xft/DPI over the resource, the resource over 96.
TEST(XSettings, DpiFromTheDaemonElseTheResourceElse96) {
  const xsettings::Settings none;
  // The daemon publishes the DPI in 1024ths, so 144 is stored as 147456.
  const xsettings::Settings daemon_at_144{{"Xft/DPI", std::int32_t{144 * 1024}}};
  const std::string resources = "Xft.antialias:\t1\nXft.dpi:\t120\nXft.rgba:\tnone\n";
  // An integer Xft/DPI settles the matter even when it is unusable: -1 gives 96 although the
  // resource says 120. One of the wrong type counts as absent, and the resource is used. Rounding
  // is to the nearest: 98816 / 1024 = 96.5 gives 97.
  const DpiCase cases[] = {
      {"nothing", none, "", 96},
      {"the resource alone", none, resources, 120},
      {"the resource's last line, unended", none, "Xft.rgba:\tnone\nXft.dpi:\t192", 192},
      {"a fractional resource, rounded", none, "Xft.dpi:\t110.6\n", 111},
      {"a resource of another program", none, "XTerm*dpi:\t192\n", 96},
      {"an unusable resource", none, "Xft.dpi:\t5000\n", 96},
      {"the daemon over the resource", daemon_at_144, resources, 144},
      {"the daemon in 1024ths, rounded", {{"Xft/DPI", std::int32_t{98816}}}, "", 97},
      {"the daemon's -1, GTK's default", {{"Xft/DPI", std::int32_t{-1}}}, resources, 96},
      {"a daemon without Xft/DPI", {{"Net/ThemeName", std::string("Adwaita")}}, resources, 120},
      {"Xft/DPI of the wrong type", {{"Xft/DPI", std::string("192")}}, resources, 120},
  };
  for (const auto& c : cases) EXPECT_EQ(xsettings::Dpi(c.settings, c.resources), c.dpi) << c.what;
}

// Numbers from other programs, bounded where the DPI is taken: the plausible range, and
// Xrm's reading of the resources (the last of equal entries, the more specific over the
// less, comments and continued lines).
TEST(XSettings, DpiOnlyInThePlausibleRangeAndTheResourceAsXrmReadsIt) {
  const xsettings::Settings none;
  auto daemon = [](std::int32_t value) { return xsettings::Settings{{"Xft/DPI", value}}; };
  // The bounds 24 and 960 are included and are tested before rounding: 24 * 1024 - 1 is just under
  // 24 and 23.9 would round to 24, yet both give 96. In the same way 960.1 is refused though it
  // would round to 960. A daemon's value out of range does not fall back to the resource, so
  // INT_MAX beside 120 gives 96.
  const DpiCase cases[] = {
      {"the daemon's lowest", daemon(24 * 1024), "", 24},
      {"the daemon's highest", daemon(960 * 1024), "", 960},
      {"the daemon just below", daemon(24 * 1024 - 1), "", 96},
      {"the daemon just above", daemon(960 * 1024 + 1), "", 96},
      {"the daemon's largest", daemon(INT_MAX), "Xft.dpi: 120\n", 96},
      {"the daemon's most negative", daemon(INT_MIN), "Xft.dpi: 120\n", 96},
      {"the resource's lowest", none, "Xft.dpi: 24\n", 24},
      {"the resource's highest", none, "Xft.dpi: 960\n", 960},
      {"the resource just below", none, "Xft.dpi: 23.9\n", 96},
      {"the resource just above", none, "Xft.dpi: 960.1\n", 96},
      {"a resource beyond any number", none, "Xft.dpi: 1e999\n", 96},
      {"a resource of no number", none, "Xft.dpi: nan\n", 96},
      {"an infinite resource", none, "Xft.dpi: inf\n", 96},
      {"a negative resource", none, "Xft.dpi: -144\n", 96},
      {"an empty resource", none, "Xft.dpi:\n", 96},
      {"the last of two lines", none, "Xft.dpi: 120\nXft.dpi: 192\n", 192},
      {"the last of many", none, "Xft.dpi: 120\nXft.dpi: 144\nXft.antialias: 1\nXft.dpi: 192", 192},
      {"the more specific over the later", none, "Xft.dpi: 120\n*dpi: 192\n", 120},
      {"a loose entry alone", none, "*dpi: 192\n", 192},
      {"a commented line", none, "! Xft.dpi: 192\nXft.dpi: 120\n", 120},
      {"a continued line", none, "Xft.dpi: 1\\\n44\n", 144},
      {"white space round the colon", none, "  Xft.dpi  :\t 144\n", 144},
      {"an escaped digit", none, "Xft.dpi: \\061\\064\\064\n", 144},
      {"a unit after the number", none, "Xft.dpi: 144dpi\n", 144},
  };
  for (const auto& c : cases) EXPECT_EQ(xsettings::Dpi(c.settings, c.resources), c.dpi) << c.what;
}

TEST(XSettings, KeepsOnlyTheSettingsWanted) {
  // The wanted setting stands between two others, so the reader must step over a string of the
  // right length to reach it and carry on past it to the end.
  const Bytes bytes = Property(false, 3)
                          .String("Net/ThemeName", "HighContrast")
                          .Integer("Xft/DPI", 192 * 1024)
                          .String("Gtk/FontName", "Sans 10")
                          .bytes_;
  auto settings = xsettings::Parse(bytes.data(), bytes.size(),
                                   [](std::string_view name) { return name == "Xft/DPI"; });
  ASSERT_TRUE(settings);
  // Compares the whole map, so a setting kept by mistake fails the test too.
  EXPECT_EQ(*settings, (xsettings::Settings{{"Xft/DPI", std::int32_t{192 * 1024}}}));
  // What is passed over is still read: a property that does not follow the format is none.
  Bytes cut = bytes;
  // Takes the last four bytes of the padded "Sans 10", leaving its stated length of 7 with only 4
  // bytes behind it.
  cut.resize(cut.size() - 4);
  // The filter wants nothing, so the damage lies in a setting that is passed over; the answer must
  // still be no value, not an empty map.
  EXPECT_FALSE(xsettings::Parse(cut.data(), cut.size(), [](std::string_view) { return false; }));
}

}  // namespace
