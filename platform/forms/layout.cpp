// The layout reader: a small tokenizer, a recursive reader of objects, and a table of
// the classes and properties that the forms layer can apply.
#include "layout.h"

#include <algorithm>
#include <cctype>

namespace forms {
namespace {

enum class Kind { kInteger, kString, kIdentifier, kSet };

struct PropertyRule {
  const char* name;
  Kind kind;
  std::vector<const char*> identifiers = {};  // for kIdentifier: the allowed ones, or any
};

const std::vector<PropertyRule> kFontRules = {
    {"Font.Charset", Kind::kIdentifier, {"DEFAULT_CHARSET", "ANSI_CHARSET"}},
    {"Font.Color", Kind::kIdentifier, {"clWindowText", "clBtnText"}},
    {"Font.Height", Kind::kInteger},
    {"Font.Name", Kind::kString},
    {"Font.Style", Kind::kSet},
};
const std::vector<PropertyRule> kBoundsRules = {
    {"Left", Kind::kInteger},
    {"Top", Kind::kInteger},
    {"Width", Kind::kInteger},
    {"Height", Kind::kInteger},
};
const std::vector<const char*> kBooleans = {"True", "False"};

std::vector<PropertyRule> Join(std::initializer_list<std::vector<PropertyRule>> parts) {
  std::vector<PropertyRule> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

const std::vector<PropertyRule>* RulesFor(std::string_view class_name, bool root) {
  static const std::vector<PropertyRule> form =
      Join({kFontRules,
            {{"Left", Kind::kInteger},
             {"Top", Kind::kInteger},
             {"Caption", Kind::kString},
             {"ClientHeight", Kind::kInteger},
             {"ClientWidth", Kind::kInteger},
             {"Color", Kind::kIdentifier, {"clBtnFace"}},
             {"OldCreateOrder", Kind::kIdentifier, kBooleans},
             {"PixelsPerInch", Kind::kInteger},
             {"TextHeight", Kind::kInteger}}});
  static const std::vector<PropertyRule> label = Join({kBoundsRules, {{"Caption", Kind::kString}}});
  static const std::vector<PropertyRule> edit = Join({kBoundsRules,
                                                      kFontRules,
                                                      {{"ParentFont", Kind::kIdentifier, kBooleans},
                                                       {"ReadOnly", Kind::kIdentifier, kBooleans},
                                                       {"TabOrder", Kind::kInteger},
                                                       {"Text", Kind::kString}}});
  static const std::vector<PropertyRule> button = Join(
      {kBoundsRules,
       {{"Caption", Kind::kString}, {"TabOrder", Kind::kInteger}, {"OnClick", Kind::kIdentifier}}});
  if (root) return class_name.size() > 1 && class_name[0] == 'T' ? &form : nullptr;
  if (class_name == "TLabel") return &label;
  if (class_name == "TEdit") return &edit;
  if (class_name == "TButton") return &button;
  return nullptr;
}

Kind KindOf(const LayoutValue& value) { return static_cast<Kind>(value.index()); }

const char* KindName(Kind kind) {
  switch (kind) {
    case Kind::kInteger:
      return "a number";
    case Kind::kString:
      return "a string";
    case Kind::kIdentifier:
      return "an identifier";
    default:
      return "a set";
  }
}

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

  void SkipSpace() {
    while (pos_ < text_.size()) {
      char c = text_[pos_];
      if (c == '\n') ++line_;
      if (c == ' ' || c == '\t' || c == '\r' || c == '\n')
        ++pos_;
      else
        break;
    }
  }

  // Skips blanks within the current line only.
  void SkipBlanks() {
    while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t')) ++pos_;
  }

  std::string ReadWord(const char* what) {
    std::size_t start = pos_;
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
    const std::vector<PropertyRule>* rules = RulesFor(object.class_name, root);
    if (!rules) throw LayoutError(line_, "unknown class '" + object.class_name + "'");

    for (;;) {
      SkipSpace();
      if (pos_ >= text_.size())
        throw LayoutError(line_, "missing 'end' of object '" + object.name + "' (line " +
                                     std::to_string(object.line) + ")");
      std::size_t mark = pos_;
      int mark_line = line_;
      std::string word = ReadWord("a property, 'object' or 'end'");
      if (word == "end") {
        EndOfLine();
        return object;
      }
      if (word == "object") {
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
      Check(object, *rules, property);
      object.properties.push_back(std::move(property));
    }
  }

  LayoutValue ReadValue() {
    if (pos_ >= text_.size()) throw LayoutError(line_, "expected a value");
    char c = text_[pos_];
    if (c == '\'' || c == '#') return ReadString();
    if (c == '[') return ReadSet();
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
      if (value > 1000000000) throw LayoutError(line_, "number out of range");
      ++pos_;
    }
    if (pos_ == start || (pos_ < text_.size() && IsIdentChar(text_[pos_])))
      throw LayoutError(line_, "bad number");
    return negative ? -value : value;
  }

  // 'text' with '' for a quote, and #nnn for a character code, joined: 'a'#13#10'b'
  std::string ReadString() {
    std::string value;
    while (pos_ < text_.size()) {
      if (text_[pos_] == '\'') {
        ++pos_;
        for (;;) {
          if (pos_ >= text_.size() || text_[pos_] == '\n')
            throw LayoutError(line_, "unterminated string");
          if (text_[pos_] == '\'') {
            if (pos_ + 1 < text_.size() && text_[pos_ + 1] == '\'') {
              value += '\'';
              pos_ += 2;
              continue;
            }
            ++pos_;
            break;
          }
          value += text_[pos_++];
        }
      } else if (text_[pos_] == '#') {
        ++pos_;
        std::size_t start = pos_;
        int code = 0;
        while (pos_ < text_.size() && std::isdigit(static_cast<unsigned char>(text_[pos_])) &&
               code < 256)
          code = code * 10 + (text_[pos_++] - '0');
        if (pos_ == start || code > 255) throw LayoutError(line_, "bad character code");
        value += static_cast<char>(code);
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
    if (pos_ < text_.size() && text_[pos_] == ']') {
      ++pos_;
      return set;
    }
    for (;;) {
      SkipBlanks();
      set.items.push_back(ReadWord("a set member"));
      SkipBlanks();
      if (pos_ < text_.size() && text_[pos_] == ',') {
        ++pos_;
        continue;
      }
      Expect(']', "']' to close the set");
      return set;
    }
  }

  void Check(const LayoutObject& object, const std::vector<PropertyRule>& rules,
             const LayoutProperty& property) {
    auto rule = std::find_if(rules.begin(), rules.end(),
                             [&](const PropertyRule& r) { return property.name == r.name; });
    if (rule == rules.end())
      throw LayoutError(property.line,
                        "unknown property '" + property.name + "' of " + object.class_name);
    if (object.Find(property.name))
      throw LayoutError(property.line, "property '" + property.name + "' given twice");
    if (KindOf(property.value) != rule->kind)
      throw LayoutError(property.line,
                        "bad value for '" + property.name + "': expected " + KindName(rule->kind));
    if (rule->kind == Kind::kIdentifier && !rule->identifiers.empty()) {
      const std::string& name = std::get<Identifier>(property.value).name;
      if (std::none_of(rule->identifiers.begin(), rule->identifiers.end(),
                       [&](const char* allowed) { return name == allowed; }))
        throw LayoutError(property.line, "bad value for '" + property.name + "': " + name);
    }
    if (rule->kind == Kind::kSet && !std::get<IdentifierSet>(property.value).items.empty())
      throw LayoutError(property.line, "font styles are not supported");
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

LayoutObject ParseLayout(std::string_view text) { return Reader(text).ReadRoot(); }

}  // namespace forms
