// Fonts, metrics and the rule that fits a layout made at 96 dpi to the screen.
#pragma once

#include <string>
#include <string_view>

namespace forms {

struct FontSpec {
  std::string name = "Tahoma";
  int height = -11;  // negative: character height in pixels without internal leading
  bool ansi_charset = false;
  bool operator==(const FontSpec&) const = default;
};

struct Rect {
  int left = 0, top = 0, width = 0, height = 0;
  bool operator==(const Rect&) const = default;
};

// What a toolkit tells of its fonts.
class FontMetrics {
 public:
  virtual ~FontMetrics() = default;
  // The height of a line of text ("0") in this font: ascent plus descent.
  virtual int TextHeight(const FontSpec& font) const = 0;
  virtual int TextWidth(const FontSpec& font, std::string_view text) const = 0;
};

// value * numerator / denominator, rounded half away from zero.
int MulDivRound(int value, int numerator, int denominator);

struct Scale {
  int numerator = 1;
  int denominator = 1;
  int Apply(int value) const { return MulDivRound(value, numerator, denominator); }
};

struct FormScaling {
  int form_font_height;  // the form's font height on this screen
  Scale layout;          // for every position and size, the client area and own fonts
};

// The form's font height goes by screen dpi over the layout's; when the text height of
// that font then differs from the stored one, everything else goes by their ratio (not
// when either height is 0).
FormScaling ComputeFormScaling(const FontSpec& form_font, int layout_pixels_per_inch,
                               int layout_text_height, int screen_dpi, const FontMetrics& metrics);

// The DPIs a layout is made for: what Xft and GTK take. A DPI another program reports
// outside them is a mistake that would make the window unusable (a font of no pixels, or a
// window larger than any screen), and each backend refuses it where it is reported.
inline constexpr int kMinDpi = 24;
inline constexpr int kMaxDpi = 960;
constexpr bool PlausibleDpi(long long dpi) { return dpi >= kMinDpi && dpi <= kMaxDpi; }

// The height of a single-line edit box: its font's text height and the frame.
inline constexpr int kEditFrameHeight = 8;

}  // namespace forms
