// What the plugin answers to a screen reader's text and coordinate queries, worked out from
// the published characters and the window's place alone: no ATK, GLib or bus here, so every
// number a client may send is table-tested and fuzzed on its own.
#pragma once

#include <cstdint>
#include <optional>

namespace vx_text {

// As AT-SPI and ATK number them.
enum class Granularity { kChar, kWord, kSentence, kLine, kParagraph };
enum class Coords { kScreen, kWindow, kParent };

struct Span {
  int start;
  int end;
  bool operator==(const Span&) const = default;
};
struct Point {
  int x;
  int y;
  bool operator==(const Point&) const = default;
};
struct Rect {
  int x;
  int y;
  int width;
  int height;
  bool operator==(const Rect&) const = default;
};

// The largest value each enumeration a client names may take; one table for the bus guard
// and for the queries, so that both refuse the same calls.
inline constexpr std::uint32_t kLastGranularity = 4;
inline constexpr std::uint32_t kLastBoundary = 6;  // ATK_TEXT_BOUNDARY_LINE_END
inline constexpr std::uint32_t kLastCoords = 2;
inline constexpr std::uint32_t kLastClip = 3;    // ATK_TEXT_CLIP_BOTH
inline constexpr std::uint32_t kLastScroll = 6;  // ATK_SCROLL_ANYWHERE

std::optional<Granularity> GranularityOf(std::int64_t value);
// A boundary type of the older calls, read as the granularity the field answers it with.
std::optional<Granularity> GranularityOfBoundary(std::int64_t value);
std::optional<Coords> CoordsOf(std::int64_t value);

// Unicode's spaces and line ends, as GLib's g_unichar_isspace counts them.
bool IsSpace(char32_t c);

// [start, end) of `count` characters, clamped into the text; a negative end is its end.
Span Range(int start, int end, int count);
// The character, word, or (one line, one sentence, one paragraph) whole text at `offset`,
// which is clamped into the text first.
Span StringAt(const char32_t* text, int count, int offset, Granularity granularity);

// A point the window knows in screen coordinates, as a client asked for it. Window and
// parent coordinates are the frame's (the frame is every control's parent); numbers beyond
// an int saturate.
Point FromScreen(Point screen, Coords coords, Point window);
// A client's point in screen coordinates; nothing when it lies beyond any screen's numbers.
std::optional<Point> ToScreen(Point point, Coords coords, Point window);
// The smallest rectangle holding both; sizes that overflow saturate.
Rect Union(Rect a, Rect b);
// Whether a character's box lies in a client's clip box by ATK's clip rule (none, min, max,
// both), worked out in 64 bits.
bool Contains(Rect box, Rect clip, std::uint32_t x_clip, std::uint32_t y_clip);

}  // namespace vx_text
