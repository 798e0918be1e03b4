// The icon the Linux window carries, decoded from the one icon file of both builds.
#include "icon.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace {

TEST(Icon, TheProgramIconIsA32BitImageWithTransparentCorners) {
  std::ifstream in(std::string(VENDROLIX_SOURCE_DIR) + "/res/mainicon.ico", std::ios::binary);
  std::ostringstream data;
  data << in.rdbuf();
  forms::RgbaImage icon = forms::DecodeIco32(data.str());
  ASSERT_EQ(icon.width, 32);
  ASSERT_EQ(icon.height, 32);
  EXPECT_EQ(icon.pixels[3], 0);                         // top-left corner: clear
  EXPECT_EQ(icon.pixels[(16 * 32 + 16) * 4 + 3], 255);  // the middle: opaque
  EXPECT_TRUE(forms::DecodeIco32("not an icon").pixels.empty());
  EXPECT_TRUE(forms::DecodeIco32(data.str().substr(0, 100)).pixels.empty());
}

}  // namespace
