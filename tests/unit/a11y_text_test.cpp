// The accessibility plugin's text and coordinate queries, from tables of what a screen
// reader may ask, the extremes of every number included.
#include "text_query.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <optional>
#include <string>

namespace {

using vx_text::Coords;
using vx_text::Granularity;
using vx_text::Point;
using vx_text::Rect;
using vx_text::Span;

// One number is read under three numberings, and a number outside a numbering gives no value
// instead of the nearest one: 3 is a line as a granularity, a sentence as a boundary and nothing
// as a coordinate type.
TEST(A11yText, EnumerationsAsAtSpiNumbersThem) {
  struct Case {
    std::int64_t value;
    // In by_boundary two numbers share a granularity: 1 and 2 are words, 3 and 4 sentences, 5 and
    // 6 lines.
    std::optional<Granularity> granularity, by_boundary;
    std::optional<Coords> coords;
  };
  const Case cases[] = {
      {-1, std::nullopt, std::nullopt, std::nullopt},
      {0, Granularity::kChar, Granularity::kChar, Coords::kScreen},
      {1, Granularity::kWord, Granularity::kWord, Coords::kWindow},
      {2, Granularity::kSentence, Granularity::kWord, Coords::kParent},
      {3, Granularity::kLine, Granularity::kSentence, std::nullopt},
      {4, Granularity::kParagraph, Granularity::kSentence, std::nullopt},
      {5, std::nullopt, Granularity::kLine, std::nullopt},
      {6, std::nullopt, Granularity::kLine, std::nullopt},
      {7, std::nullopt, std::nullopt, std::nullopt},
      {99, std::nullopt, std::nullopt, std::nullopt},
      {UINT32_MAX, std::nullopt, std::nullopt, std::nullopt},
      {INT_MIN, std::nullopt, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(vx_text::GranularityOf(c.value), c.granularity);
    EXPECT_EQ(vx_text::GranularityOfBoundary(c.value), c.by_boundary);
    EXPECT_EQ(vx_text::CoordsOf(c.value), c.coords);
  }
}

// The span keeps 0 <= start <= end <= count. A negative end stands for the end of the text but a
// negative start becomes 0, so INT_MIN twice gives the whole text. A start beyond the end is
// pulled back to it: 5..3 gives the empty {3, 3}, not {3, 5}. A negative count is taken as 0.
TEST(A11yText, RangesClampIntoTheText) {
  struct Case {
    int start, end, count;
    Span expected;
  };
  const Case cases[] = {
      {0, -1, 11, {0, 11}},
      {0, 11, 11, {0, 11}},
      {3, 5, 11, {3, 5}},
      {5, 3, 11, {3, 3}},
      {-4, 2, 11, {0, 2}},
      {0, INT_MAX, 11, {0, 11}},
      {INT_MIN, INT_MIN, 11, {0, 11}},
      {INT_MAX, INT_MAX, 11, {11, 11}},
      {INT_MIN, INT_MAX, 0, {0, 0}},
      {2, 7, 0, {0, 0}},
      {0, -1, -3, {0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.start << ".." << c.end << " of " << c.count);
    EXPECT_EQ(vx_text::Range(c.start, c.end, c.count), c.expected);
  }
}

// A word includes the spaces after it, so offsets 0, 4 and 8 give {0, 9} alike. An offset below
// zero counts as 0. One at or past the end gives an empty span by character, {21, 21}, but the
// last word by word, {9, 21}.
TEST(A11yText, StringAtOffsetByGranularity) {
  const std::u32string text = U"Internet Desconectada";  // 21 characters, a space at 8
  // Spaces stand at 0, 1, 3, 5 and 6. The leading two belong to no word and form the span {0, 2}
  // by themselves.
  const std::u32string spaced = U"  a\u3000b\u00a0 ";    // ideographic and no-break spaces
  struct Case {
    const std::u32string* text;
    int offset;
    Granularity granularity;
    Span expected;
  };
  const Case cases[] = {
      {&text, 0, Granularity::kChar, {0, 1}},        {&text, 20, Granularity::kChar, {20, 21}},
      {&text, 21, Granularity::kChar, {21, 21}},     {&text, INT_MAX, Granularity::kChar, {21, 21}},
      {&text, INT_MIN, Granularity::kChar, {0, 1}},  {&text, 0, Granularity::kWord, {0, 9}},
      {&text, 4, Granularity::kWord, {0, 9}},        {&text, 8, Granularity::kWord, {0, 9}},
      {&text, 9, Granularity::kWord, {9, 21}},       {&text, 21, Granularity::kWord, {9, 21}},
      {&text, INT_MAX, Granularity::kWord, {9, 21}}, {&text, INT_MIN, Granularity::kWord, {0, 9}},
      {&text, 5, Granularity::kSentence, {0, 21}},   {&text, 5, Granularity::kLine, {0, 21}},
      {&text, -1, Granularity::kParagraph, {0, 21}}, {&spaced, 0, Granularity::kWord, {0, 2}},
      {&spaced, 2, Granularity::kWord, {2, 4}},      {&spaced, 4, Granularity::kWord, {4, 7}},
      {&spaced, 7, Granularity::kWord, {7, 7}},  // after the trailing spaces
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.offset << " by " << static_cast<int>(c.granularity));
    EXPECT_EQ(vx_text::StringAt(c.text->data(), static_cast<int>(c.text->size()), c.offset,
                                c.granularity),
              c.expected);
  }
  // The parentheses around Span{0, 0} keep the macro from splitting its arguments at that comma.
  for (Granularity g : {Granularity::kChar, Granularity::kWord, Granularity::kLine})
    EXPECT_EQ(vx_text::StringAt(U"", 0, INT_MAX, g), (Span{0, 0}));
}

TEST(A11yText, SpacesAsGLibCountsThem) {
  for (char32_t c : {U'\t', U'\n', U'\r', U'\f', U' ', char32_t{0xA0}, char32_t{0x1680},
                     char32_t{0x2000}, char32_t{0x200A}, char32_t{0x2028}, char32_t{0x2029},
                     char32_t{0x202F}, char32_t{0x205F}, char32_t{0x3000}})
    EXPECT_TRUE(vx_text::IsSpace(c)) << static_cast<unsigned>(c);
  // 0x1FFF and 0x200B lie just beyond 0x2000 and 0x200A, which are accepted above, and so pin the
  // ends of that range. 0xFFFFFFFF is above the last Unicode code point, 0x10FFFF, and must still
  // get an answer.
  for (char32_t c : {U'\v', U'a', U'0', char32_t{0x85}, char32_t{0x200B}, char32_t{0x1FFF},
                     char32_t{0x200C}, char32_t{0xFEFF}, char32_t{0x10FFFF}, char32_t{0xFFFFFFFF}})
    EXPECT_FALSE(vx_text::IsSpace(c)) << static_cast<unsigned>(c);
}

// The two directions treat overflow differently: FromScreen subtracts the window's origin and
// stops at the limits of int, so INT_MAX less -1 stays INT_MAX, while ToScreen adds it and gives
// no point when even one coordinate leaves int, as INT_MIN plus -1 does. kWindow and kParent are
// both measured from the window; kScreen changes nothing.
TEST(A11yText, PointsBetweenTheScreenAndTheWindowNeverOverflow) {
  struct Case {
    Point point;
    Coords coords;
    Point window;
    Point from_screen;
    std::optional<Point> to_screen;
  };
  const Case cases[] = {
      {{110, 220}, Coords::kScreen, {100, 200}, {110, 220}, Point{110, 220}},
      {{110, 220}, Coords::kWindow, {100, 200}, {10, 20}, Point{210, 420}},
      {{10, 20}, Coords::kParent, {-5, -7}, {15, 27}, Point{5, 13}},
      {{INT_MAX, INT_MAX},
       Coords::kScreen,
       {100, 200},
       {INT_MAX, INT_MAX},
       Point{INT_MAX, INT_MAX}},
      {{INT_MAX, INT_MAX},
       Coords::kWindow,
       {100, 200},
       {INT_MAX - 100, INT_MAX - 200},
       std::nullopt},
      {{INT_MAX, 0}, Coords::kParent, {-1, 0}, {INT_MAX, 0}, Point{INT_MAX - 1, 0}},
      {{INT_MIN, INT_MIN},
       Coords::kWindow,
       {1, 1},
       {INT_MIN, INT_MIN},
       Point{INT_MIN + 1, INT_MIN + 1}},
      {{INT_MIN, 0}, Coords::kWindow, {-1, 0}, {INT_MIN + 1, 0}, std::nullopt},
      {{INT_MAX, INT_MIN}, Coords::kParent, {INT_MIN, INT_MAX}, {INT_MAX, INT_MIN}, Point{-1, -1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.point.x << "," << c.point.y << " from " << c.window.x << "," << c.window.y);
    EXPECT_EQ(vx_text::FromScreen(c.point, c.coords, c.window), c.from_screen);
    EXPECT_EQ(vx_text::ToScreen(c.point, c.coords, c.window), c.to_screen);
  }
}

TEST(A11yText, UnionsAndClipsInSixtyFourBits) {
  struct Union {
    Rect a, b, expected;
  };
  // The first union ends at max(15, 25) across, so it is 25 - 10 = 15 wide. The third spans
  // INT_MIN to INT_MAX, more than an int can hold, so its width stops at INT_MAX.
  const Union unions[] = {
      {{10, 10, 5, 5}, {20, 12, 5, 5}, {10, 10, 15, 7}},
      {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}},
      {{INT_MIN, 0, 1, 1}, {INT_MAX - 1, 0, 1, 1}, {INT_MIN, 0, INT_MAX, 1}},
      {{INT_MAX, INT_MAX, INT_MAX, INT_MAX}, {0, 0, 1, 1}, {0, 0, INT_MAX, INT_MAX}},
  };
  for (const Union& u : unions) EXPECT_EQ(vx_text::Union(u.a, u.b), u.expected);

  struct Clip {
    Rect box, clip;
    // 1 checks the near edge, 2 the far one, 3 both and 0 neither. A box at 95 that is 8 wide ends
    // at 103, so a clip ending at 100 refuses it under 2 and 3. Even under 0, a box that lies
    // wholly apart from the clip is refused.
    std::uint32_t x_clip, y_clip;
    bool inside;
  };
  const Rect clip{0, 0, 100, 20};
  // A clip of negative size holds nothing, not even an empty box at its own corner; a clip of size
  // 0 holds that box.
  const Clip clips[] = {
      {{10, 2, 8, 16}, clip, 3, 3, true},
      {{95, 2, 8, 16}, clip, 3, 3, false},  // cut by the far edge
      {{95, 2, 8, 16}, clip, 0, 3, true},   // no clipping across
      {{95, 2, 8, 16}, clip, 1, 3, true},   // only the near edge clips
      {{95, 2, 8, 16}, clip, 2, 3, false},  // the far edge clips
      {{-5, 2, 8, 16}, clip, 2, 3, true},
      {{-5, 2, 8, 16}, clip, 1, 3, false},
      {{10, 2, 8, 16}, {INT_MAX, INT_MAX, INT_MAX, INT_MAX}, 0, 0, false},
      {{INT_MAX, INT_MAX, INT_MAX, INT_MAX}, {INT_MAX, INT_MAX, INT_MAX, INT_MAX}, 3, 3, true},
      {{INT_MIN, INT_MIN, INT_MAX, INT_MAX}, {INT_MIN, INT_MIN, -1, -1}, 0, 0, false},
      {{INT_MIN, INT_MIN, 0, 0}, {INT_MIN, INT_MIN, -1, -1}, 3, 3, false},
      {{INT_MIN, INT_MIN, 0, 0}, {INT_MIN, INT_MIN, 0, 0}, 3, 3, true},
  };
  for (const Clip& c : clips) {
    SCOPED_TRACE(testing::Message() << c.box.x << " in " << c.clip.x << " clips " << c.x_clip);
    EXPECT_EQ(vx_text::Contains(c.box, c.clip, c.x_clip, c.y_clip), c.inside);
  }
}

}  // namespace
