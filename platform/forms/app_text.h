// Texts the application derives: its title and the text of an error box.
#pragma once

#include <string>
#include <string_view>

namespace forms {

// The executable's file name up to its first '.', the first character as it is and the
// others in lower case: "C:\\Apps\\Vendrolix.exe" gives "Vendrolix".
std::string ApplicationTitle(std::string_view executable_path);

// An exception's message as an error box shows it: with a '.' added when its last
// character sorts after '.'.
std::string ErrorBoxText(std::string_view message);

}  // namespace forms
