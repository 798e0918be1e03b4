// The scaling rule with fake font metrics.
#include "scaling.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using forms::ComputeFormScaling;
using forms::FontSpec;
using forms::MulDivRound;

// Text height as a fixed proportion of the font's pixel height, as real fonts roughly have.
class FakeMetrics : public forms::FontMetrics {
 public:
  explicit FakeMetrics(double ratio) : ratio_(ratio) {}
  int TextHeight(const FontSpec& font) const override {
    asked_height = font.height;
    return static_cast<int>(std::abs(font.height) * ratio_ + 0.5);
  }
  int TextWidth(const FontSpec&, std::string_view text) const override {
    return static_cast<int>(text.size()) * 6;
  }
  mutable int asked_height = 0;

 private:
  double ratio_;
};

TEST(Scaling, MulDivRoundsHalfAwayFromZero) {
  EXPECT_EQ(MulDivRound(-11, 144, 96), -17);  // -16.5
  EXPECT_EQ(MulDivRound(11, 144, 96), 17);
  EXPECT_EQ(MulDivRound(446, 14, 13), 480);  // 480.3
  EXPECT_EQ(MulDivRound(90, 14, 13), 97);    // 96.9
  EXPECT_EQ(MulDivRound(-16, 21, 13), -26);  // -25.8
  EXPECT_EQ(MulDivRound(13, 1, 2), 7);
  EXPECT_EQ(MulDivRound(-13, 1, 2), -7);
}

TEST(Scaling, Rule) {
  const FontSpec tahoma{"Tahoma", -11, false};
  struct Row {
    int dpi;
    double ratio;  // text height per pixel of font height
    int font_height, numerator, denominator;
  } rows[] = {
      {96, 13.0 / 11, -11, 13, 13},   // the layout's own screen: nothing moves
      {96, 14.0 / 11, -11, 14, 13},   // a font with a taller line, same dpi
      {144, 13.0 / 11, -17, 20, 13},  // 17 * 13 / 11 = 20.09
      {120, 13.0 / 11, -14, 17, 13},  // -13.75 rounds to -14
      {72, 13.0 / 11, -8, 9, 13},     // -8.25 rounds to -8
      {96, 0.0, -11, 1, 1},           // a font that measures nothing leaves the form as it is
      {144, 0.0, -17, 1, 1},          // ... after its own font has followed the dpi
  };
  for (const Row& row : rows) {
    FakeMetrics metrics(row.ratio);
    auto scaling = ComputeFormScaling(tahoma, 96, 13, row.dpi, metrics);
    EXPECT_EQ(scaling.form_font_height, row.font_height) << row.dpi;
    EXPECT_EQ(metrics.asked_height, row.font_height) << "measured at the scaled height";
    EXPECT_EQ(scaling.layout.Apply(1300), 1300 * row.numerator / row.denominator) << row.dpi;
    EXPECT_EQ(scaling.layout.numerator == scaling.layout.denominator,
              row.numerator == row.denominator);
  }
}

}  // namespace
