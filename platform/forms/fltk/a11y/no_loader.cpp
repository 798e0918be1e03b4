// The build without the accessibility layer: the hook does nothing.
#include "loader.h"

namespace forms::backend::a11y {

void Attach(FormWindow*, const std::string&) {}
void Detach() {}
void FirstFrameDrawn() {}
void TextChanged(const FormControl*, const std::string&) {}
void Announce(const FormControl*) {}
void LaidOutAgain() {}

}  // namespace forms::backend::a11y
