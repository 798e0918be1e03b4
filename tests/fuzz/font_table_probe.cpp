// Asks the FLTK backend for faces at sizes it has not opened before, after its font table
// has grown: FLTK keeps the face names it was given, so they must not have moved since.
// Run under AddressSanitizer on a display of its own (tests/fuzz/on_xvfb.sh).
#include <cstdio>

#include "backend.h"

int main() {
  forms::backend::Start("font_table_probe");
  const forms::FontMetrics& metrics = forms::backend::Metrics();
  struct Ask {
    const char* face;
    int height;
  } asks[] = {
      // The form's font, the field's, then the form's at a new size: the first grows the
      // table past its first face.
      {"Tahoma", -11},
      {"Verdana", -16},
      {"Tahoma", -17},
      // Further faces, each asked again at a size of its own once the table is longer.
      {"DejaVu Sans", -12},
      {"Courier New", -9},
      {"Arial", -14},
      {"Times New Roman", -20},
      {"Verdana", -8},
      {"DejaVu Sans", -30},
      {"Courier New", -13},
      {"Arial", -15},
      {"Times New Roman", -21},
      {"Tahoma", -24},
  };
  for (const Ask& ask : asks) {
    forms::FontSpec font{ask.face, ask.height, false};
    int height = metrics.TextHeight(font);
    int width = metrics.TextWidth(font, "203.0.113.7");
    if (height <= 0 || width <= 0) {
      std::fprintf(stderr, "%s %d: no metrics (%d, %d)\n", ask.face, ask.height, height, width);
      return 1;
    }
  }
  std::puts("every face measured");
  return 0;
}
