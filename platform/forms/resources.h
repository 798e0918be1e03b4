// Data compiled into the executable by the resource compiler (tools/resource_compiler).
#pragma once

#include <string_view>

namespace forms {

// The resource of that name (a form's layout goes by its class name), or empty.
std::string_view FindResource(std::string_view name);

}  // namespace forms
