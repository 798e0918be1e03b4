// The field's text in each text target of the X selections, as GTK 3 writes it: no toolkit
// and no display here, so that every conversion is table-tested and fuzzed on its own. The
// one conversion that needs the display (COMPOUND_TEXT, Xlib's for the locale) is the
// caller's; this file gives it its input.
#pragma once

#include <string>

namespace forms::backend::selections {

// The bytes copied, as UTF-8 (a code point beyond Unicode becomes U+FFFD).
std::string Utf8(const std::u32string& text);

// GTK's cleaning for STRING and COMPOUND_TEXT: \r\n and a lone \r become \n; the C0 controls
// but tab and newline, DEL and the C1 controls are dropped.
std::u32string Cleaned(const std::u32string& text);

// Each character beyond `last` written as GTK writes it: \uXXXX, or \UXXXXXXXX beyond the
// 16 bits.
std::string Narrowed(const std::u32string& text, char32_t last);

// Every line end (\n, \r\n, a lone \r) as \r\n, as GTK ends the text/plain targets' lines.
std::string WithCrLf(const std::string& text);
std::u32string WithCrLf(const std::u32string& text);

// STRING: ISO 8859-1, cleaned, with the escapes beyond it.
std::string Latin1(const std::u32string& shown);

// text/plain: ASCII with the escapes beyond it, lines ended by \r\n.
std::string PlainAscii(const std::u32string& shown);

// text/plain;charset=utf-8: the bytes copied, lines ended by \r\n.
std::string PlainUtf8(const std::string& copied);

// What Xlib turns into COMPOUND_TEXT: the shown text cleaned, as UTF-8.
std::string CompoundTextSource(const std::u32string& shown);

}  // namespace forms::backend::selections
