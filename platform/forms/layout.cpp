// The layout reader: a small tokenizer and a recursive reader of objects, checked against
// the stored classes' rules (classes.cpp).
#include "layout.h"

#include <algorithm>
#include <cctype>

namespace forms {
namespace {

// Reads a layout's text from front to back and refuses it at the first fault. ReadRoot takes one
// form object; ReadObject reads its header, finds the class's rules and takes the properties one
// by one, calling itself for each control. ReadValue picks the kind of a value from its first
// character, and Check holds the finished property against the rules before it is kept. The
// helpers share pos_ and line_, and a fault leaves as a LayoutError, so no half-read layout is
// returned.
Kind KindOf(const LayoutValue& value) { return static_cast<Kind>(value.index()); }
// Indexed by Kind in Check's message, so the order must follow the enum.
const char* const kKindNames[] = {"a number", "a string", "an identifier", "a set"};

class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  LayoutObject ReadRoot() {
    SkipSpace();
    LayoutObject root = ReadObject(true);
    SkipSpace();
    if (pos_ < text_.size()) throw LayoutError(line_, "text after the last 'end'");
    return root;
  }

 private:
  bool IsIdentChar(char c) const { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

  static bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

  void SkipSpace() {
    while (pos_ < text_.size() && IsSpace(text_[pos_]))
      if (text_[pos_++] == '\n') ++line_;
  }

  // Skips blanks within the current line only.
  void SkipBlanks() {
    while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t')) ++pos_;
  }

  std::string ReadWord(const char* what) {
    std::size_t start = pos_;
    // A dot counts after the first character, so Font.Height comes back as one word.
    while (pos_ < text_.size() &&
           (IsIdentChar(text_[pos_]) || (pos_ > start && text_[pos_] == '.')))
      ++pos_;
    if (pos_ == start) throw LayoutError(line_, std::string("expected ") + what);
    return std::string(text_.substr(start, pos_ - start));
  }

  void Expect(char c, const char* what) {
    SkipBlanks();
    if (pos_ >= text_.size() || text_[pos_] != c)
      throw LayoutError(line_, std::string("expected ") + what);
    ++pos_;
  }

  // Leaves the line break unread, so line_ still names this line when the unknown class test after
  // it throws; the next SkipSpace counts the break.
  void EndOfLine() {
    SkipBlanks();
    if (pos_ < text_.size() && text_[pos_] != '\r' && text_[pos_] != '\n')
      throw LayoutError(line_, "unexpected text at the end of the line");
  }

  LayoutObject ReadObject(bool root) {
    if (pos_ >= text_.size()) throw LayoutError(line_, "expected 'object'");
    LayoutObject object;
    object.line = line_;
    if (ReadWord("'object'") != "object") throw LayoutError(line_, "expected 'object'");
    SkipBlanks();
    object.name = ReadWord("an object name");
    Expect(':', "':' after the object name");
    SkipBlanks();
    object.class_name = ReadWord("a class name");
    EndOfLine();
    const ClassRules* rules = RulesFor(object.class_name, root);
    if (!rules) throw LayoutError(line_, "unknown class '" + object.class_name + "'");

    for (;;) {
      SkipSpace();
      if (pos_ >= text_.size())
        throw LayoutError(line_, "missing 'end' of object '" + object.name + "' (line " +
                                     std::to_string(object.line) + ")");
      // Kept to step back over the word 'object', which the nested ReadObject wants to read
      // itself.
      std::size_t mark = pos_;
      int mark_line = line_;
      std::string word = ReadWord("a property, 'object' or 'end'");
      if (word == "end") {
        EndOfLine();
        return object;
      }
      if (word == "object") {
        // Only a form holds controls; a control's own children would have nowhere to go.
        if (!root)
          throw LayoutError(line_, "object inside " + object.class_name + " '" + object.name +
                                       "': only a form holds controls");
        pos_ = mark;
        line_ = mark_line;
        object.children.push_back(ReadObject(false));
        continue;
      }
      LayoutProperty property;
      property.name = word;
      property.line = line_;
      Expect('=', "'=' after the property name");
      SkipBlanks();
      property.value = ReadValue();
      EndOfLine();
      // Before the push: Check looks for an earlier property of this name and would otherwise find
      // this one.
      Check(object, *rules, property);
      object.properties.push_back(std::move(property));
    }
  }

  LayoutValue ReadValue() {
    if (pos_ >= text_.size()) throw LayoutError(line_, "expected a value");
    char c = text_[pos_];
    if (c == '\'' || c == '#') return ReadString();
    if (c == '[') return ReadSet();
    // Has to come before the identifier test, which accepts digits too.
    if (c == '-' || std::isdigit(static_cast<unsigned char>(c))) return ReadInteger();
    if (IsIdentChar(c)) return Identifier{ReadWord("a value")};
    throw LayoutError(line_, "bad value");
  }

  long long ReadInteger() {
    bool negative = text_[pos_] == '-';
    if (negative) ++pos_;
    std::size_t start = pos_;
    long long value = 0;
    while (pos_ < text_.size() && std::isdigit(static_cast<unsigned char>(text_[pos_]))) {
      value = value * 10 + (text_[pos_] - '0');
      // Tested at each digit, so value cannot pass 10000000009 and does not overflow; what gets
      // through also fits a 32-bit int.
      if (value > 1000000000) throw LayoutError(line_, "number out of range");
      ++pos_;
    }
    // Refuses a lone '-' and a number run into letters, such as 12px.
    if (pos_ == start || (pos_ < text_.size() && IsIdentChar(text_[pos_])))
      throw LayoutError(line_, "bad number");
    return negative ? -value : value;
  }

  // A code point as UTF-8, the encoding of every other caption text.
  static void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) return out.push_back(static_cast<char>(c));
    static const unsigned char kLead[] = {0, 0xC0, 0xE0, 0xF0};
    // The number of bytes after the lead byte. For #231 it is 1: the lead is 0xC0 | 3 = 0xC3 and
    // the next byte 0x80 | 0x27 = 0xA7.
    int tail = c < 0x800 ? 1 : c < 0x10000 ? 2 : 3;
    out.push_back(static_cast<char>(kLead[tail] | (c >> (6 * tail))));
    while (tail--) out.push_back(static_cast<char>(0x80 | ((c >> (6 * tail)) & 0x3F)));
  }

  // 'text' with '' for a quote, and #nnn for a Unicode code point, joined: 'a'#13#10'b'
  std::string ReadString() {
    std::string value;
    while (pos_ < text_.size()) {
      if (text_[pos_] == '\'') {
        for (++pos_;; ++pos_) {
          if (pos_ >= text_.size() || text_[pos_] == '\n')
            throw LayoutError(line_, "unterminated string");
          // A quote ends the run unless another follows it: '' is one quote.
          if (text_[pos_] == '\'' && (++pos_ >= text_.size() || text_[pos_] != '\'')) break;
          // On a doubled quote pos_ is at the second one, so one quote is added: 'a''b' gives a'b.
          // A closing quote has already been passed when the loop breaks.
          value += text_[pos_];
        }
      } else if (text_[pos_] == '#') {
        ++pos_;
        std::size_t start = pos_;
        long code = 0;
        while (pos_ < text_.size() && std::isdigit(static_cast<unsigned char>(text_[pos_])) &&
               code <= 0x10FFFF)
          code = code * 10 + (text_[pos_++] - '0');
        // The digit loop stops once code is past the last code point, so a long run of digits
        // cannot overflow it. The range 0xD800 to 0xDFFF holds surrogates, which UTF-8 does not
        // encode.
        if (pos_ == start || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
          throw LayoutError(line_, "bad character code");
        AppendUtf8(value, static_cast<char32_t>(code));
      } else {
        break;
      }
    }
    return value;
  }

  IdentifierSet ReadSet() {
    IdentifierSet set;
    ++pos_;
    SkipBlanks();
    // [] gives an empty set. At the end of the text this is true, so that ReadWord reports the
    // missing member, as it does for a comma with nothing after it.
    bool more = pos_ >= text_.size() || text_[pos_] != ']';
    while (more) {
      SkipBlanks();
      set.items.push_back(ReadWord("a set member"));
      SkipBlanks();
      more = pos_ < text_.size() && text_[pos_] == ',';
      if (more) ++pos_;
    }
    Expect(']', "']' to close the set");
    return set;
  }

  void Check(const LayoutObject& object, const ClassRules& rules, const LayoutProperty& property) {
    const PropertyRule* rule = rules.Find(property.name);
    if (!rule)
      throw LayoutError(property.line,
                        "unknown property '" + property.name + "' of " + object.class_name);
    if (object.Find(property.name))
      throw LayoutError(property.line, "property '" + property.name + "' given twice");
    // Has to pass before the std::get calls below, which throw when the value holds another
    // alternative.
    if (KindOf(property.value) != rule->kind)
      throw LayoutError(property.line, "bad value for '" + property.name + "': expected " +
                                           kKindNames[static_cast<int>(rule->kind)]);
    std::vector<std::string> names;
    // An identifier rule without allowed names takes any name, while a set rule without them takes
    // only []. For numbers and strings names stays empty.
    if (rule->kind == Kind::kIdentifier && !rule->allowed.empty())
      names = {std::get<Identifier>(property.value).name};
    if (rule->kind == Kind::kSet) names = std::get<IdentifierSet>(property.value).items;
    for (const std::string& name : names)
      if (std::none_of(rule->allowed.begin(), rule->allowed.end(),
                       [&](const char* allowed) { return name == allowed; }))
        throw LayoutError(property.line, "bad value for '" + property.name + "': " + name);
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  int line_ = 1;
};

}  // namespace

const LayoutProperty* LayoutObject::Find(std::string_view property) const {
  for (const auto& p : properties)
    if (p.name == property) return &p;
  return nullptr;
}

// The result holds its own copies of the names and values, so it may outlive the text.
LayoutObject ParseLayout(std::string_view text) { return Reader(text).ReadRoot(); }

}  // namespace forms
