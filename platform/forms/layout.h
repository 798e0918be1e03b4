// The stored layout of a form: nested objects with their properties, as text
//   object Form3: TForm3
//     Caption = 'Hello'
//     object Edit1: TEdit ... end
//   end
// The reader checks every class, property and value against what the forms layer knows.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace forms {

// A set such as [fsBold, fsItalic].
struct IdentifierSet {
  std::vector<std::string> items;
  bool operator==(const IdentifierSet&) const = default;
};
// A bare identifier such as clBtnFace, True or Button2Click.
struct Identifier {
  std::string name;
  bool operator==(const Identifier&) const = default;
};
using LayoutValue = std::variant<long long, std::string, Identifier, IdentifierSet>;

struct LayoutProperty {
  std::string name;  // dotted: Font.Height
  LayoutValue value;
  int line = 0;
};

struct LayoutObject {
  std::string name;
  std::string class_name;
  int line = 0;
  std::vector<LayoutProperty> properties;
  std::vector<LayoutObject> children;

  const LayoutProperty* Find(std::string_view property) const;
};

class LayoutError : public std::runtime_error {
 public:
  LayoutError(int line, const std::string& message)
      : std::runtime_error(std::to_string(line) + ": " + message), line_(line) {}
  int line() const { return line_; }

 private:
  int line_;
};

// Parses and checks a whole layout; throws LayoutError naming the line at fault.
LayoutObject ParseLayout(std::string_view text);

}  // namespace forms
