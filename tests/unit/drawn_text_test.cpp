// Text as FLTK draws it: the characters its decoder reads from the field's bytes, and the '@'
// of labels. The decoder's rows are FLTK's own answers (fl_utf8decode), so a change in FLTK
// shows here first.
#include "drawn_text.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace dt = forms::backend::drawn_text;
using namespace std::string_view_literals;

namespace {

struct DecodeRow {
  const char* name;
  std::string_view bytes;
  std::u32string characters;  // one for each character drawn
  std::string utf8;           // as the accessibility bus gets them
};
void PrintTo(const DecodeRow& row, std::ostream* os) { *os << row.name; }

// A byte that starts no valid sequence is one character by itself, read as cp1252: E2 82 cut short
// gives U+00E2 and U+201A. For the surrogate and the NUL the bus gets EF BF BD, which is U+FFFD.
// The NUL row passes its length, 3, as the constructor would otherwise stop at the NUL, and its
// last literal is split so that b isn't taken into the hex escape.
const DecodeRow kDecodeRows[] = {
    {"empty", ""sv, U"", ""},
    {"ascii", "203.0.113.7"sv, U"203.0.113.7", "203.0.113.7"},
    {"utf8", "Endere\xC3\xA7o"sv, U"Endere\u00E7o", "Endere\xC3\xA7o"},
    {"four_bytes", "\xF0\x9F\x98\x80"sv, U"\U0001F600", "\xF0\x9F\x98\x80"},
    {"latin1_byte", "caf\xE9"sv, U"caf\u00E9", "caf\xC3\xA9"},
    {"cp1252_bytes", "\x80\x9F"sv, U"\u20AC\u0178", "\xE2\x82\xAC\xC5\xB8"},
    {"cut_short", "a\xC3"sv, U"a\u00C3", "a\xC3\x83"},
    {"overlong", "\xC0\xAF"sv, U"\u00C0\u00AF", "\xC3\x80\xC2\xAF"},
    {"stray_continuation", "\xA9x"sv, U"\u00A9x", "\xC2\xA9x"},
    {"three_cut_short", "\xE2\x82"sv, U"\u00E2\u201A", "\xC3\xA2\xE2\x80\x9A"},
    {"surrogate", "\xED\xA0\x80"sv, std::u32string(1, char32_t{0xD800}), "\xEF\xBF\xBD"},
    {"nul", "a\0b"sv, std::u32string(U"a\0b", 3),
     "a\xEF\xBF\xBD"
     "b"},
    {"control", "\x01\x7F"sv, U"\x01\x7F", "\x01\x7F"},
};

class Decode : public testing::TestWithParam<DecodeRow> {};

TEST_P(Decode, AsFltkDrawsIt) {
  const DecodeRow& row = GetParam();
  EXPECT_EQ(dt::Characters(row.bytes), row.characters);
  EXPECT_EQ(dt::Utf8(row.bytes), row.utf8);
  // Character and byte offsets walk the same characters, both ways.
  std::size_t byte = 0;
  // Each turn starts at a character's first byte, where ByteIndex and CharacterIndex must be each
  // other's inverse. In the utf8 row the ç is character 6 at byte 6 and 2 bytes long, so the o
  // after it is character 7 at byte 8.
  for (std::size_t i = 0; i < row.characters.size(); ++i) {
    EXPECT_EQ(dt::ByteIndex(row.bytes, i), byte) << i;
    EXPECT_EQ(dt::CharacterIndex(row.bytes, byte), i) << i;
    const dt::Character c = dt::At(row.bytes, byte);
    EXPECT_EQ(c.code, row.characters[i]) << i;
    byte += c.length;
  }
  // The lengths must add up to the whole text, with no byte skipped or read twice.
  EXPECT_EQ(byte, row.bytes.size());
  // An index past the end stops at the end, in both directions.
  EXPECT_EQ(dt::ByteIndex(row.bytes, row.characters.size() + 3), row.bytes.size());
  EXPECT_EQ(dt::CharacterIndex(row.bytes, row.bytes.size() + 3), row.characters.size());
}

INSTANTIATE_TEST_SUITE_P(Rows, Decode, testing::ValuesIn(kDecodeRows),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(Decode, AByteInsideACharacterCountsThatCharacter) {
  // "é" is two bytes: a caret between them stands after it.
  EXPECT_EQ(dt::CharacterIndex("a\xC3\xA9"
                               "b"sv,
                               2),
            2u);
  // Offset 3 is where b begins, and the characters before it are still two, so offsets 2 and 3
  // agree.
  EXPECT_EQ(dt::CharacterIndex("a\xC3\xA9"
                               "b"sv,
                               3),
            2u);
}

struct LabelRow {
  const char* name;
  std::string_view text;
  std::string_view label;  // as FLTK is given it
};
void PrintTo(const LabelRow& row, std::ostream* os) { *os << row.name; }

// FLTK starts a symbol at @ and draws @@ as one @, so each @ is doubled, even next to another: @@
// becomes four. The & is left as it is.
const LabelRow kLabelRows[] = {
    {"plain", "Obter IP", "Obter IP"},
    {"one_at", "a@b", "a@@b"},
    {"leading_at", "@home", "@@home"},
    {"trailing_at", "mail@", "mail@@"},
    {"doubled", "@@", "@@@@"},
    {"only_at", "@", "@@"},
    {"empty", "", ""},
    {"ampersand_kept", "Tom & Jerry", "Tom & Jerry"},
};

class Label : public testing::TestWithParam<LabelRow> {};

TEST_P(Label, EscapedAndBack) {
  const LabelRow& row = GetParam();
  EXPECT_EQ(dt::EscapeLabel(row.text), row.label);
  EXPECT_EQ(dt::UnescapeLabel(row.label), row.text);
}

INSTANTIATE_TEST_SUITE_P(Rows, Label, testing::ValuesIn(kLabelRows),
                         [](const auto& test) { return std::string(test.param.name); });

struct MnemonicRow {
  const char* name;
  std::string_view text;
  std::string_view drawn;
};
void PrintTo(const MnemonicRow& row, std::ostream* os) { *os << row.name; }

// A single & is dropped and the letter after it kept, && gives one &, and an & with nothing after
// it stays. More than one mark can go: &a&b is drawn as ab.
const MnemonicRow kMnemonicRows[] = {
    {"marked", "&Copy", "Copy"},
    {"marked_inside", "Select &All", "Select All"},
    {"doubled", "Tom && Jerry", "Tom & Jerry"},
    {"trailing", "Save &", "Save &"},
    {"two_marks", "&a&b", "ab"},
    {"none", "Copiar", "Copiar"},
    {"empty", "", ""},
};

class Mnemonic : public testing::TestWithParam<MnemonicRow> {};

TEST_P(Mnemonic, AsAMenuDrawsIt) {
  EXPECT_EQ(dt::WithoutMnemonic(GetParam().text), GetParam().drawn);
}

INSTANTIATE_TEST_SUITE_P(Rows, Mnemonic, testing::ValuesIn(kMnemonicRows),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
