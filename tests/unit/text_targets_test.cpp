// The text targets of the X selections from tables: what each gives for a text as the field
// holds it (the bytes copied) and shows it (those bytes as FLTK draws them).
#include "text_targets.h"

#include <gtest/gtest.h>

#include <ostream>

namespace forms::backend::selections {
namespace {

struct TextCase {
  const char* name;
  std::string copied;
  std::u32string shown;
  std::string latin1, plain_ascii, plain_utf8, compound_source;
};
// Named by its row in test names, not dumped as bytes.
void PrintTo(const TextCase& row, std::ostream* out) { *out << row.name; }

// The rows of the end-to-end table of conversions, checked there against GTK 3.
const TextCase kTexts[] = {
    {"latin1", "Endere\xc3\xa7o 203.0.113.7", U"Endereço 203.0.113.7", "Endere\xe7o 203.0.113.7",
     "Endere\\u00e7o 203.0.113.7", "Endere\xc3\xa7o 203.0.113.7", "Endere\xc3\xa7o 203.0.113.7"},
    {"beyond_latin1", "\xe2\x82\xac 10.0.0.1 \xc5\x82", U"€ 10.0.0.1 ł", "\\u20ac 10.0.0.1 \\u0142",
     "\\u20ac 10.0.0.1 \\u0142", "\xe2\x82\xac 10.0.0.1 \xc5\x82",
     "\xe2\x82\xac 10.0.0.1 \xc5\x82"},
    {"line_ends_and_controls",
     "a\tb\r\nc\rd\ne\x01"
     "f\x7fg\xc2\x85h\xf0\x9f\x98\x80",
     U"a\tb\r\nc\rd\ne\x01"
     U"f\x7fg\x85h\U0001F600",
     "a\tb\nc\nd\nefgh\\U0001f600",
     "a\tb\r\nc\r\nd\r\ne\x01"
     "f\x7fg\\u0085h\\U0001f600",
     "a\tb\r\nc\r\nd\r\ne\x01"
     "f\x7fg\xc2\x85h\xf0\x9f\x98\x80",
     "a\tb\nc\nd\nefgh\xf0\x9f\x98\x80"},
    // Not UTF-8: the UTF-8 targets carry the bytes, the others the text as shown (CP1252).
    {"not_utf8", "caf\xe9 \x80 10.0.0.1", U"café € 10.0.0.1", "caf\xe9 \\u20ac 10.0.0.1",
     "caf\\u00e9 \\u20ac 10.0.0.1", "caf\xe9 \x80 10.0.0.1", "caf\xc3\xa9 \xe2\x82\xac 10.0.0.1"},
    {"empty", "", U"", "", "", "", ""},
    // Line ends at the edges, and a lone \r last.
    {"edges", "\r\n\n\r", U"\r\n\n\r", "\n\n\n", "\r\n\r\n\r\n", "\r\n\r\n\r\n", "\n\n\n"},
    {"nul_and_c1_edges", std::string("\0\x1f \x9f\xa0", 5), std::u32string(U"\0\x1f \x9f\xa0", 5),
     " \xa0", std::string("\0\x1f \\u009f\\u00a0", 15), std::string("\0\x1f \x9f\xa0", 5),
     " \xc2\xa0"},
};

class Texts : public testing::TestWithParam<TextCase> {};

TEST_P(Texts, EachTargetAsGtkWritesIt) {
  const TextCase& c = GetParam();
  EXPECT_EQ(Latin1(c.shown), c.latin1);
  EXPECT_EQ(PlainAscii(c.shown), c.plain_ascii);
  EXPECT_EQ(PlainUtf8(c.copied), c.plain_utf8);
  EXPECT_EQ(CompoundTextSource(c.shown), c.compound_source);
}

INSTANTIATE_TEST_SUITE_P(Table, Texts, testing::ValuesIn(kTexts),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(Utf8, EveryLengthAndWhatLiesBeyondUnicode) {
  // (code points, bytes): a lone surrogate as it came, as FLTK's encoder writes it.
  const std::pair<std::u32string, std::string> cases[] = {
      {U"A\x7f", "A\x7f"},
      {U"\x80\x7ff", "\xc2\x80\xdf\xbf"},
      {U"\x800\xffff", "\xe0\xa0\x80\xef\xbf\xbf"},
      {std::u32string(1, 0xd800), "\xed\xa0\x80"},
      {U"\U00010000\U0010ffff", "\xf0\x90\x80\x80\xf4\x8f\xbf\xbf"},
      {std::u32string{0x110000, 0xffffffff}, "\xef\xbf\xbd\xef\xbf\xbd"},
  };
  for (const auto& [text, bytes] : cases) EXPECT_EQ(Utf8(text), bytes);
}

TEST(Narrowed, EscapesBeyondTheLastCharacterOnly) {
  // (last, text, bytes)
  const std::tuple<char32_t, std::u32string, std::string> cases[] = {
      {0x7f, U"\x7f\x80", "\x7f\\u0080"},
      {0xff, U"\xff\x100", "\xff\\u0100"},
      {0xff, U"\xffff\x10000", "\\uffff\\U00010000"},
      {0xff, std::u32string{0xffffffff}, "\\Uffffffff"},
  };
  for (const auto& [last, text, bytes] : cases) EXPECT_EQ(Narrowed(text, last), bytes);
}

}  // namespace
}  // namespace forms::backend::selections
