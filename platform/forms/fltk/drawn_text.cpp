// Text as FLTK draws it: FLTK's own decoder, read one character at a time.
#include "drawn_text.h"

#include <FL/fl_utf8.h>

#include "fltk_internals.h"

namespace forms::backend::drawn_text {

Character At(std::string_view bytes, std::size_t at) {
  const char* p = bytes.data() + at;
  int length = 1;
  unsigned code = fl_utf8decode(p, bytes.data() + bytes.size(), &length);
  // The length is held to at least one because the loops below step by it, and a zero would keep
  // them on the same byte forever.
  return {static_cast<char32_t>(code), length < 1 ? 1u : static_cast<std::size_t>(length)};
}

std::u32string Characters(std::string_view bytes) {
  std::u32string text;
  for (std::size_t at = 0; at < bytes.size();) {
    Character c = At(bytes, at);
    text += c.code;
    at += c.length;
  }
  return text;
}

std::string Utf8(std::string_view bytes) {
  std::string out;
  for (std::size_t at = 0; at < bytes.size();) {
    Character c = At(bytes, at);
    unsigned code = c.code;
    // The replacement comes before encoding, so a stray byte 0x80, which the decoder reads as
    // U+20AC, passes through and comes out as three valid bytes.
    if (code == 0 || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) code = 0xFFFD;
    char buffer[8];
    out.append(buffer, static_cast<std::size_t>(fl_utf8encode(code, buffer)));
    at += c.length;
  }
  return out;
}

std::size_t CharacterIndex(std::string_view bytes, std::size_t byte) {
  std::size_t count = 0;
  // A byte inside a character counts that character: in "aé", three bytes long, byte 1 gives 1 and
  // byte 2 gives 2.
  for (std::size_t at = 0; at < byte && at < bytes.size(); ++count) at += At(bytes, at).length;
  return count;
}

std::size_t ByteIndex(std::string_view bytes, std::size_t index) {
  std::size_t at = 0;
  for (std::size_t i = 0; i < index && at < bytes.size(); ++i) at += At(bytes, at).length;
  return at < bytes.size() ? at : bytes.size();
}

std::string EscapeLabel(std::string_view text) {
  std::string label;
  // Going byte by byte is enough: '@' is ASCII and never occurs inside a multibyte UTF-8 sequence.
  for (char c : text) {
    label += c;
    if (c == '@') label += '@';
  }
  return label;
}

std::string UnescapeLabel(std::string_view label) {
  std::string text;
  for (std::size_t i = 0; i < label.size(); ++i) {
    text += label[i];
    // Pairs are taken from the left, so "@@@" gives "@@"; a lone '@' stays.
    if (label[i] == '@' && i + 1 < label.size() && label[i + 1] == '@') ++i;
  }
  return text;
}

// src/fl_draw.cxx, expand_text_ with fl_draw_shortcut set, as Fl_Menu_Item::draw sets it.
std::string WithoutMnemonic(std::string_view text) {
  std::string plain;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Stepping onto the next character copies it unexamined, so "&&&x" gives "&x".
    if (text[i] == '&' && i + 1 < text.size()) ++i;
    plain += text[i];
  }
  return plain;
}

}  // namespace forms::backend::drawn_text
