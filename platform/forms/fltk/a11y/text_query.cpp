// The text and coordinate queries of the accessibility plugin, as pure functions.
#include "text_query.h"

#include <algorithm>
#include <climits>
#include <iterator>

namespace vx_text {
namespace {

int Saturate(std::int64_t value) {
  return static_cast<int>(std::clamp<std::int64_t>(value, INT_MIN, INT_MAX));
}

bool FitsInt(std::int64_t value) { return value >= INT_MIN && value <= INT_MAX; }

}  // namespace

std::optional<Granularity> GranularityOf(std::int64_t value) {
  if (value < 0 || value > kLastGranularity) return std::nullopt;
  return static_cast<Granularity>(value);
}

std::optional<Granularity> GranularityOfBoundary(std::int64_t value) {
  // char, word start, word end, sentence start, sentence end, line start, line end
  constexpr Granularity kByBoundary[] = {
      Granularity::kChar,     Granularity::kWord, Granularity::kWord, Granularity::kSentence,
      Granularity::kSentence, Granularity::kLine, Granularity::kLine};
  static_assert(std::size(kByBoundary) == kLastBoundary + 1);
  if (value < 0 || value > kLastBoundary) return std::nullopt;
  return kByBoundary[value];
}

std::optional<Coords> CoordsOf(std::int64_t value) {
  if (value < 0 || value > kLastCoords) return std::nullopt;
  return static_cast<Coords>(value);
}

bool IsSpace(char32_t c) {
  switch (c) {
    case U'\t':
    case U'\n':
    case U'\r':
    case U'\f':
    case U' ':
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

Span Range(int start, int end, int count) {
  count = std::max(count, 0);
  if (end < 0 || end > count) end = count;
  return {std::clamp(start, 0, end), end};
}

Span StringAt(const char32_t* text, int count, int offset, Granularity granularity) {
  count = std::max(count, 0);
  offset = std::clamp(offset, 0, count);
  switch (granularity) {
    case Granularity::kChar:
      return {offset, offset < count ? offset + 1 : count};
    case Granularity::kWord: {
      // A word and the spaces after it, as toolkits report word starts.
      int start = offset;
      while (start > 0 && !(IsSpace(text[start - 1]) && (start == count || !IsSpace(text[start]))))
        --start;
      int end = offset;
      while (end < count && !IsSpace(text[end])) ++end;
      while (end < count && IsSpace(text[end])) ++end;
      return {start, end};
    }
    default:  // one line, one sentence, one paragraph
      return {0, count};
  }
}

Point FromScreen(Point screen, Coords coords, Point window) {
  if (coords == Coords::kScreen) return screen;
  return {Saturate(std::int64_t{screen.x} - window.x), Saturate(std::int64_t{screen.y} - window.y)};
}

std::optional<Point> ToScreen(Point point, Coords coords, Point window) {
  if (coords == Coords::kScreen) return point;
  std::int64_t x = std::int64_t{point.x} + window.x, y = std::int64_t{point.y} + window.y;
  if (!FitsInt(x) || !FitsInt(y)) return std::nullopt;
  return Point{static_cast<int>(x), static_cast<int>(y)};
}

Rect Union(Rect a, Rect b) {
  std::int64_t x = std::min(a.x, b.x), y = std::min(a.y, b.y);
  std::int64_t right = std::max(std::int64_t{a.x} + a.width, std::int64_t{b.x} + b.width);
  std::int64_t bottom = std::max(std::int64_t{a.y} + a.height, std::int64_t{b.y} + b.height);
  return {static_cast<int>(x), static_cast<int>(y), Saturate(right - x), Saturate(bottom - y)};
}

bool Contains(Rect box, Rect clip, std::uint32_t x_clip, std::uint32_t y_clip) {
  // ATK's rule: a box cut by the clip's edge still counts on a side the clip type leaves
  // open (none: both sides; min: the far side; max: the near side).
  auto inside = [](std::int64_t low, std::int64_t size, std::int64_t clip_low,
                   std::int64_t clip_size, std::uint32_t type) {
    std::int64_t high = low + size, clip_high = clip_low + clip_size;
    bool low_ok = low >= clip_low || (high >= clip_low && (type == 0 || type == 2));
    bool high_ok = high <= clip_high || (low <= clip_high && (type == 0 || type == 1));
    return low_ok && high_ok;
  };
  return inside(box.x, box.width, clip.x, clip.width, x_clip) &&
         inside(box.y, box.height, clip.y, clip.height, y_clip);
}

}  // namespace vx_text
