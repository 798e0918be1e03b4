// Reads resource text a byte at a time, as Xlib's parser does in the C locale: a line is a
// comment ('!'), a directive ('#'), or a name, a colon and a value; a name's components
// are separated by bindings ('.' tight, '*' loose, a run of them loose if any is '*'); a
// value runs to a newline that no backslash escapes. The state is kept between pieces, so
// that a property read a part at a time needs no copy of the whole.
#include "x_resources.h"

#include <charconv>
#include <cstring>

namespace xresources {

namespace {

bool IsSpace(unsigned char c) { return c == ' ' || c == '\t'; }
bool IsBinding(unsigned char c) { return c == '.' || c == '*'; }
// What ends a component: a binding, white space, the colon, the end of the line or text.
bool EndsComponent(unsigned char c) {
  return IsBinding(c) || IsSpace(c) || c == ':' || c == '\n' || c == '\0';
}
bool IsOctal(unsigned char c) { return c >= '0' && c <= '7'; }

// Components longer than this are never one the query names.
constexpr std::size_t kMaxComponent = 64;
// Xlib gives up on the whole text at a name of more components than this.
constexpr int kMaxComponents = 100;

// What a component matches, as bits.
enum : unsigned char { kIsName0 = 1, kIsClass0 = 2, kIsName1 = 4, kIsClass1 = 8, kIsAny = 16 };

}  // namespace

Scanner::Kind Scanner::KindOf() const {
  if (component_long_ || spaces_in_component_) return 0;
  unsigned char bits = 0;
  if (component_ == query_.names[0]) bits |= kIsName0;
  if (component_ == query_.classes[0]) bits |= kIsClass0;
  if (component_ == query_.names[1]) bits |= kIsName1;
  if (component_ == query_.classes[1]) bits |= kIsClass1;
  if (component_ == "?") bits |= kIsAny;
  return bits;
}

void Scanner::StartName() {
  kinds_ = {};
  loose_ = {};
  components_ = 0;
  component_.clear();
  component_long_ = false;
  spaces_in_component_ = false;
  in_component_ = false;
  state_ = State::kName;
}

void Scanner::EndComponent() {
  if (components_ < 2) kinds_[static_cast<std::size_t>(components_)] = KindOf();
  ++components_;
}

// Xrm's precedence, level by level from the left: an entry that names a level over one that
// skips it, a name over a class over '?', then a tight binding over a loose one. '?' never
// stands for the last level. Equal scores are the same entry, of which the later one counts.
void Scanner::EndName() {
  score_ = -1;
  auto rank = [](unsigned char kind, unsigned char name, unsigned char klass, bool any) {
    return kind & name ? 3 : kind & klass ? 2 : any && kind & kIsAny ? 1 : 0;
  };
  if (components_ == 1 && loose_[0]) {
    const int last = rank(kinds_[0], kIsName1, kIsClass1, false);
    if (last) score_ = last * 2;
  } else if (components_ == 2) {
    const int first = rank(kinds_[0], kIsName0, kIsClass0, true);
    const int last = rank(kinds_[1], kIsName1, kIsClass1, false);
    if (first && last) score_ = ((first * 2 + !loose_[0]) * 4 + last) * 2 + !loose_[1];
  }
  value_.clear();
  value_ended_ = false;
  value_cut_ = false;
  state_ = State::kValueLead;
}

void Scanner::EndValue() {
  if (score_ >= 0 && score_ >= best_score_) {
    best_score_ = score_;
    best_ = value_cut_ ? std::string() : value_;
  }
  score_ = -1;
}

void Scanner::Append(char c) {
  if (score_ < 0 || value_ended_) return;
  if (c == '\0') {
    value_ended_ = true;
  } else if (value_.size() >= kMaxValue) {
    value_cut_ = true;
  } else {
    value_ += c;
  }
}

void Scanner::Step(unsigned char c) {
  switch (state_) {
    case State::kEnded:
      return;
    case State::kLineStart:
      if (c == '\0') {
        state_ = State::kEnded;
      } else if (c == '!' || c == '#') {
        state_ = State::kSkipLine;
      } else if (!IsSpace(c) && c != '\n') {
        StartName();
        Step(c);
      }
      return;
    case State::kSkipLine:
      if (c == '\0') state_ = State::kEnded;
      if (c == '\n') state_ = State::kLineStart;
      return;
    case State::kName:
      if (!in_component_) {
        if (IsBinding(c)) {
          if (c == '*') loose_[static_cast<std::size_t>(components_ < 2 ? components_ : 2)] = true;
          return;
        }
        in_component_ = true;
      }
      if (!EndsComponent(c)) {
        if (component_.size() < kMaxComponent) {
          component_ += static_cast<char>(c);
        } else {
          component_long_ = true;
        }
        return;
      }
      EndComponent();
      if (components_ > kMaxComponents) {
        state_ = State::kEnded;
      } else if (IsSpace(c)) {
        state_ = State::kNameSpaces;
      } else if (IsBinding(c)) {
        // The binding before the next component; what was read so far is done with.
        loose_[static_cast<std::size_t>(components_ < 2 ? components_ : 2)] = c == '*';
        component_.clear();
        component_long_ = false;
        spaces_in_component_ = false;
        in_component_ = false;
      } else if (c == ':') {
        EndName();
      } else {
        state_ = c == '\n' ? State::kLineStart : State::kEnded;  // a name without a value
      }
      return;
    case State::kNameSpaces:
      if (IsSpace(c)) return;
      if (c == ':') {
        EndName();
      } else if (c == '\n' || c == '\0') {
        state_ = c == '\n' ? State::kLineStart : State::kEnded;
      } else {
        // Xlib takes white space inside a name into the component, which goes on.
        --components_;
        spaces_in_component_ = true;
        in_component_ = false;
        state_ = State::kName;
        Step(c);
      }
      return;
    case State::kValueLead:
      if (IsSpace(c)) return;
      if (c == '\\') {
        state_ = State::kValueLeadBackslash;
        return;
      }
      state_ = State::kValue;
      Step(c);
      return;
    case State::kValueLeadBackslash:
      if (c == '\n') {
        state_ = State::kValueLead;  // a continued line before the value starts
        return;
      }
      state_ = State::kValueBackslash;
      Step(c);
      return;
    case State::kValue:
      if (c == '\n' || c == '\0') {
        EndValue();
        state_ = c == '\n' ? State::kLineStart : State::kEnded;
      } else if (c == '\\') {
        state_ = State::kValueBackslash;
      } else {
        Append(static_cast<char>(c));
      }
      return;
    case State::kValueBackslash:
      state_ = State::kValue;
      if (c == '\0') {
        Step(c);
      } else if (c == 'n') {
        Append('\n');
      } else if (c == '\\') {
        Append('\\');
      } else if (IsOctal(c)) {
        octal_[0] = static_cast<char>(c);
        octal_digits_ = 1;
        state_ = State::kValueOctal;
      } else if (c != '\n') {
        Step(c);  // the backslash goes, the character stays
      }
      return;
    case State::kValueOctal:
      if (IsOctal(c)) {
        octal_[octal_digits_++] = static_cast<char>(c);
        if (octal_digits_ == 3) {
          Append(static_cast<char>(
              ((octal_[0] - '0') * 64 + (octal_[1] - '0') * 8 + (octal_[2] - '0')) & 0xff));
          state_ = State::kValue;
        }
        return;
      }
      // Fewer than three digits stand for themselves.
      for (int i = 0; i < octal_digits_; ++i) Append(octal_[i]);
      state_ = State::kValue;
      Step(c);
      return;
  }
}

void Scanner::Feed(std::string_view text) {
  for (char c : text) {
    if (state_ == State::kEnded) return;
    Step(static_cast<unsigned char>(c));
  }
}

std::optional<std::string> Scanner::Finish() {
  Step('\0');
  if (best_score_ < 0) return std::nullopt;
  return best_;
}

std::optional<std::string> Find(std::string_view text, const Query& query) {
  Scanner scanner(query);
  scanner.Feed(text);
  return scanner.Finish();
}

std::optional<double> Number(std::string_view value) {
  std::size_t at = 0;
  while (at < value.size() && (value[at] == ' ' || (value[at] >= '\t' && value[at] <= '\r'))) ++at;
  bool negative = false;
  if (at < value.size() && (value[at] == '+' || value[at] == '-')) negative = value[at++] == '-';
  auto format = std::chars_format::general;
  if (value.size() - at > 2 && value[at] == '0' && (value[at + 1] == 'x' || value[at + 1] == 'X')) {
    format = std::chars_format::hex;
    at += 2;
  }
  // One sign only, before any prefix: from_chars would take a second.
  if (at < value.size() && (value[at] == '+' || value[at] == '-')) return std::nullopt;
  double number = 0;
  const char* first = value.data() + at;
  auto [end, error] = std::from_chars(first, value.data() + value.size(), number, format);
  // Too large or too small still reads as a number, which the caller bounds.
  if (end == first) return std::nullopt;
  (void)error;
  return negative ? -number : number;
}

std::optional<Rgb> ParseHexColour(std::string_view written) {
  if (written.empty() || written[0] != '#') return std::nullopt;
  written.remove_prefix(1);
  const std::size_t length = written.size();
  if (length == 0 || length % 3 || length > 12) return std::nullopt;
  const std::size_t digits = length / 3;
  unsigned char channels[3];
  for (std::size_t i = 0; i < 3; ++i) {
    unsigned value = 0;
    const char* first = written.data() + i * digits;
    auto [end, error] = std::from_chars(first, first + digits, value, 16);
    if (error != std::errc() || end != first + digits) return std::nullopt;
    channels[i] = static_cast<unsigned char>((value << (16 - 4 * digits)) >> 8);
  }
  return Rgb{channels[0], channels[1], channels[2]};
}

}  // namespace xresources
