// The X resources as Xlib's resource manager reads them (the text of the root window's
// RESOURCE_MANAGER property, which `xrdb` writes), for the one or two values the program
// needs, without Xlib's database: Xrm keeps every name it ever saw as a quark until the
// program ends, so a desktop that kept writing new names would grow the program for good.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace xresources {

// A resource asked for as XGetDefault asks: the program's name and the resource's, with
// the classes "Program" and "Name".
struct Query {
  std::array<std::string_view, 2> names;
  std::array<std::string_view, 2> classes;
};

// Xft's DPI, as GTK 3 and Xft ask for it: XGetDefault(display, "Xft", "dpi").
inline constexpr Query kXftDpi{{"Xft", "dpi"}, {"Program", "Name"}};

// Values longer than this are not kept: no value the program reads is near it. Such a
// value, when it wins, reads as empty.
inline constexpr std::size_t kMaxValue = 1024;

// Reads resource text given in pieces of any size (a property read a part at a time) and
// keeps only the entry Xrm's precedence gives the query: a more specific entry over a less
// specific one, else the later one. Every line Xrm's parser takes is taken the same way
// (comments, continued lines, escapes, white space, a text that ends at its first NUL, a
// name of more than 100 components ending the whole text), with one exception: an
// "#include" line names a file that is never read.
class Scanner {
 public:
  explicit Scanner(const Query& query) : query_(query) {}
  void Feed(std::string_view text);
  // The winning entry's value as a C string reader sees it (up to a NUL it holds), or none.
  std::optional<std::string> Finish();

 private:
  enum class State {
    kLineStart,
    kSkipLine,
    kName,
    kNameSpaces,
    kValueLead,
    kValueLeadBackslash,
    kValue,
    kValueBackslash,
    kValueOctal,
    kEnded,
  };
  // What a component of a name matches of the query, as bits (none: 0).
  using Kind = unsigned char;
  void Step(unsigned char c);
  void StartName();
  void EndComponent();
  void EndName();
  void EndValue();
  void Append(char c);
  Kind KindOf() const;

  Query query_;
  State state_ = State::kLineStart;
  // The name being read: its first components (more than two never match), how many there
  // are, the binding before each ('*' loose), the component being read.
  std::array<Kind, 2> kinds_{};
  std::array<bool, 3> loose_{};
  int components_ = 0;
  std::string component_;
  bool component_long_ = false;
  bool spaces_in_component_ = false;
  bool in_component_ = false;
  int score_ = -1;  // the line's precedence when it matches, else -1
  // The value being read, kept only when the line matches.
  std::string value_;
  bool value_ended_ = false;  // a NUL from an escape ends it for C string readers
  bool value_cut_ = false;
  int octal_digits_ = 0;
  char octal_[3] = {};
  // The best entry so far.
  int best_score_ = -1;
  std::string best_;
};

// The value of the winning entry for `query` in a whole text, or none.
std::optional<std::string> Find(std::string_view text, const Query& query);

// The number at the start of a value, as GTK reads Xft.dpi's (strtod: white space first, a
// sign, decimal or hexadecimal; in the C locale, whatever the program's), or none when the
// value does not start with one.
std::optional<double> Number(std::string_view value);

struct Rgb {
  unsigned char r, g, b;
  bool operator==(const Rgb&) const = default;
};

// "#rgb" to "#rrrrggggbbbb" as XParseColor reads them (each channel's digits are its high
// bits), or none for any other form.
std::optional<Rgb> ParseHexColour(std::string_view written);

}  // namespace xresources
