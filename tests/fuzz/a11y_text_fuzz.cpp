// libFuzzer over the accessibility plugin's text queries: a text and the numbers a client
// sends, each query's answer checked against what it promises.
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "text_query.h"

namespace {

// The input's numbers first, then its text, four bytes a character.
class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  // The first byte is the highest: 00 00 01 02 gives 258, FF FF FF FF gives -1. Past the end Byte
  // gives zeros.
  std::int32_t Int() {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = v << 8 | Byte();
    return static_cast<std::int32_t>(v);
  }
  std::u32string Rest() {
    std::u32string text;
    // One to three bytes left at the end are dropped, not padded into a character.
    while (at_ + 4 <= size_)
      text.push_back(static_cast<char32_t>(static_cast<std::uint32_t>(Int())));
    return text;
  }

 private:
  std::uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input in(data, size);
  // The numbers are read in the order written, also inside braces, so eighteen of them fill bytes
  // 0 to 71 and the text starts at byte 72. Reordering them changes what a saved input means.
  std::int32_t offset = in.Int(), start = in.Int(), end = in.Int(), kind = in.Int();
  vx_text::Point point{in.Int(), in.Int()}, window{in.Int(), in.Int()};
  vx_text::Rect a{in.Int(), in.Int(), in.Int(), in.Int()},
      b{in.Int(), in.Int(), in.Int(), in.Int()};
  std::uint32_t x_clip = static_cast<std::uint32_t>(in.Int()),
                y_clip = static_cast<std::uint32_t>(in.Int());
  std::u32string text = in.Rest();
  int count = static_cast<int>(text.size());

  vx_text::Span range = vx_text::Range(start, end, count);
  Check(0 <= range.start && range.start <= range.end && range.end <= count);

  // One number is tried under both numberings; where it names nothing, that round is skipped.
  for (auto granularity : {vx_text::GranularityOf(kind), vx_text::GranularityOfBoundary(kind)}) {
    if (!granularity) continue;
    vx_text::Span span = vx_text::StringAt(text.data(), count, offset, *granularity);
    Check(0 <= span.start && span.start <= span.end && span.end <= count);
    // With five characters, offset -3 is judged as 0 and 9 as 5. The end counts as inside, so an
    // offset at the text's end can pass.
    int at = offset < 0 ? 0 : (offset > count ? count : offset);
    Check(span.start <= at && (at <= span.end));
  }

  if (auto coords = vx_text::CoordsOf(kind)) {
    vx_text::Point from = vx_text::FromScreen(point, *coords, window);
    if (auto screen = vx_text::ToScreen(point, *coords, window))
      Check(vx_text::FromScreen(*screen, *coords, window) == point);
    if (*coords == vx_text::Coords::kScreen) Check(from == point);
  }

  vx_text::Rect both = vx_text::Union(a, b);
  Check(both.x <= a.x && both.x <= b.x && both.y <= a.y && both.y <= b.y);
  // A negative width in either rectangle lifts this check, but not the one on the corner.
  Check(both.width >= 0 || a.width < 0 || b.width < 0);
  // The answer is not checked: just a crash or a sanitizer's report can fail this call.
  vx_text::Contains(a, b, x_clip, y_clip);
  return 0;
}
