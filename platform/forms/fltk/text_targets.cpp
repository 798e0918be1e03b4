// The text targets' conversions, pure: see text_targets.h.
#include "text_targets.h"

#include <cstdio>

namespace forms::backend::selections {

// The ranges are tested in rising order, so each character takes its shortest form: U+20AC fails
// the first two tests and becomes e2 82 ac.
std::string Utf8(const std::u32string& text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (char32_t c : text) {
    if (c < 0x80) {
      bytes += static_cast<char>(c);
    } else if (c < 0x800) {
      bytes += static_cast<char>(0xc0 | (c >> 6));
      bytes += static_cast<char>(0x80 | (c & 0x3f));
    } else if (c < 0x10000) {
      // A lone surrogate is written as it came, as FLTK's encoder writes it.
      bytes += static_cast<char>(0xe0 | (c >> 12));
      bytes += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
      bytes += static_cast<char>(0x80 | (c & 0x3f));
    } else if (c <= 0x10ffff) {
      bytes += static_cast<char>(0xf0 | (c >> 18));
      bytes += static_cast<char>(0x80 | ((c >> 12) & 0x3f));
      bytes += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
      bytes += static_cast<char>(0x80 | (c & 0x3f));
    } else {
      bytes += "\xef\xbf\xbd";
    }
  }
  return bytes;
}

std::u32string Cleaned(const std::u32string& text) {
  std::u32string clean;
  clean.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char32_t c = text[i];
    if (c == U'\r') {
      // Steps over the \n of a pair, which would otherwise come out as a second line end.
      if (i + 1 < text.size() && text[i + 1] == U'\n') ++i;
      clean += U'\n';
    } else if (!((c < 0x20 && c != U'\t' && c != U'\n') || (c >= 0x7f && c < 0xa0))) {
      clean += c;
    }
  }
  return clean;
}

// `last` must not exceed 0xff: a character up to it is cast to a single byte. A backslash already
// in the text is not escaped, so the result cannot be told apart from a written escape.
std::string Narrowed(const std::u32string& text, char32_t last) {
  std::string bytes;
  bytes.reserve(text.size());
  for (char32_t c : text) {
    if (c <= last) {
      bytes += static_cast<char>(c);
      continue;
    }
    char escape[16];
    std::snprintf(escape, sizeof escape, c < 0x10000 ? "\\u%04x" : "\\U%08x",
                  static_cast<unsigned>(c));
    bytes += escape;
  }
  return bytes;
}

namespace {

// Serves UTF-8 bytes as well as code points: every byte of a multi-byte sequence is 0x80 or above,
// so none is taken for a line end.
template <typename Text>
Text CrLf(const Text& text) {
  Text lines;
  lines.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' || text[i] == '\r') {
      lines += '\r';
      lines += '\n';
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      lines += text[i];
    }
  }
  return lines;
}

}  // namespace

std::string WithCrLf(const std::string& text) { return CrLf(text); }
std::u32string WithCrLf(const std::u32string& text) { return CrLf(text); }

// Cleaned first, since Narrowed would pass the controls through as bytes.
std::string Latin1(const std::u32string& shown) { return Narrowed(Cleaned(shown), 0xff); }

std::string PlainAscii(const std::u32string& shown) { return Narrowed(WithCrLf(shown), 0x7f); }

std::string PlainUtf8(const std::string& copied) { return WithCrLf(copied); }

std::string CompoundTextSource(const std::u32string& shown) { return Utf8(Cleaned(shown)); }

}  // namespace forms::backend::selections
