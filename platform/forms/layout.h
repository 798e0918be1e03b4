// The stored layout of a form: nested objects with their properties, as text
//   object Form3: TForm3
//     Caption = 'Hello'
//     object Edit1: TEdit ... end
//   end
// The reader checks every class, property and value against the stored classes' rules.
#pragma once

#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

class TComponent;
class TForm;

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

enum class Kind { kInteger, kString, kIdentifier, kSet };  // in LayoutValue's order

// One stored property of a class: its name, the kind of its value, and how it is applied
// to an object of that class (none: read and checked, the toolkit's own look stands).
struct PropertyRule {
  const char* name;
  Kind kind;
  std::vector<const char*> allowed;  // identifiers and set members: the allowed ones
  std::function<void(TComponent& target, const LayoutValue& value, const TForm& owner)> apply;
};

// A class's properties: the groups it publishes, each shared with the other classes that
// have it, so that every property is named once.
using PropertyGroup = std::vector<PropertyRule>;
struct ClassRules {
  std::vector<const PropertyGroup*> groups;
  const PropertyRule* Find(std::string_view property) const;
};

// The rules of a stored class (the root: any form class), or null for one that is not.
const ClassRules* RulesFor(std::string_view class_name, bool root);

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
