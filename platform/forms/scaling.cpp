// The scaling rule.
#include "scaling.h"

#include <cstdlib>

namespace forms {

// Fits a layout to the screen in two steps: the form's font follows the dpi, then positions and
// sizes follow the measured height of that font. MulDivRound multiplies in 64 bits and rounds the
// magnitude, so -11 * 120 / 96 = -13.75 becomes -14.
int MulDivRound(int value, int numerator, int denominator) {
  long long product = static_cast<long long>(value) * numerator;
  long long half = std::llabs(static_cast<long long>(denominator)) / 2;
  bool negative = (product < 0) != (denominator < 0);
  long long magnitude =
      (std::llabs(product) + half) / std::llabs(static_cast<long long>(denominator));
  return static_cast<int>(negative ? -magnitude : magnitude);
}

FormScaling ComputeFormScaling(const FontSpec& form_font, int layout_pixels_per_inch,
                               int layout_text_height, int screen_dpi, const FontMetrics& metrics) {
  FormScaling result{form_font.height, {}};
  if (screen_dpi != layout_pixels_per_inch)
    result.form_font_height = MulDivRound(form_font.height, screen_dpi, layout_pixels_per_inch);
  FontSpec on_screen = form_font;
  on_screen.height = result.form_font_height;
  // Measured at the new height: 16 against a stored 13 gives the scale 16/13, and a width of 100
  // becomes 123.
  int measured = metrics.TextHeight(on_screen);
  // A height of 0 on either side tells nothing of the font: the form keeps its size.
  if (measured > 0 && layout_text_height > 0 && measured != layout_text_height)
    result.layout = {measured, layout_text_height};
  return result;
}

}  // namespace forms
