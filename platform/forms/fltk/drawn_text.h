// Text as FLTK draws it, from the bytes it is given: its decoder, which draws a byte that is
// not UTF-8 as CP1252, and the '@' that starts a symbol in a label. Pure functions, so that
// every reader of a text shown by the backend reads it alike.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace forms::backend::drawn_text {

// One character as FLTK draws it: its code point as FLTK's decoder reads it, and how many
// bytes it takes (at least one).
struct Character {
  char32_t code;
  std::size_t length;
};

// The character that starts at bytes[at]; `at` is inside `bytes`.
Character At(std::string_view bytes, std::size_t at);

// The characters of `bytes`, one for each character drawn: a byte that does not start a
// well-formed sequence (overlong, cut short, a stray continuation) is its CP1252 (else its
// Latin-1) character.
std::u32string Characters(std::string_view bytes);

// The same characters as valid UTF-8, for a reader that needs it (the accessibility bus): a
// NUL, which the bus's strings cannot carry, and what no font draws (an encoded surrogate,
// beyond U+10FFFF) are U+FFFD.
std::string Utf8(std::string_view bytes);

// How many characters start before byte `byte` (one cut by it included).
std::size_t CharacterIndex(std::string_view bytes, std::size_t byte);
// The byte where character `index` starts; the end when there are fewer.
std::size_t ByteIndex(std::string_view bytes, std::size_t index);

// A label's text for FLTK, which reads '@' as the start of a symbol: each '@' doubled, as
// "@@" draws a plain '@'.
std::string EscapeLabel(std::string_view text);
// What FLTK draws of a label so escaped: each "@@" one '@'.
std::string UnescapeLabel(std::string_view label);

// What FLTK draws of a menu item's text, without its mnemonic mark: "&&" is one '&', a single
// '&' underlines the next character (the item's key) and is not drawn, unless it ends the text.
std::string WithoutMnemonic(std::string_view text);

}  // namespace forms::backend::drawn_text
