// The build without the accessibility layer: the hook does nothing.
#include "loader.h"

namespace forms::backend::a11y {

void Attach(Fl_Window*, const std::string&) {}
void FirstFrameDrawn() {}
void Pressed() {}

}  // namespace forms::backend::a11y
