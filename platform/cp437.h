// Code page 437: the 256 codes as Unicode for display, and back for typed input.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vwk {

// Display glyph of a code (0 shows as a blank, 1-31 and 127 as their glyphs).
char32_t Cp437ToUnicode(std::uint8_t code);
// Code of a Unicode character, if code page 437 has it.
std::optional<std::uint8_t> UnicodeToCp437(char32_t ch);

// The capital of a letter where code page 437 has one (a-z, and ç ü é ä å
// æ ö ñ to Ç Ü É Ä Å Æ Ö Ñ); any other code as it is.
std::uint8_t Cp437Upper(std::uint8_t code);

// The case and the blanks of names, commands and typed words, as the PC's
// UCASE$, LCASE$ and LTRIM$/RTRIM$ have them: only a-z and A-Z change case
// (the code page's other letters keep theirs; Cp437Upper above is the wider
// rule of UPPER fields), and a blank is the space alone, never a tab.
inline char UpperAscii(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}
inline char LowerAscii(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
std::string UpperAscii(std::string_view s);
std::string LowerAscii(std::string_view s);
std::string TrimBlanks(std::string_view s);       // from both ends
std::string TrimRightBlanks(std::string_view s);  // from the end

std::string Cp437ToUtf8(std::string_view bytes);
// Characters that code page 437 lacks are dropped.
std::string Utf8ToCp437(std::string_view utf8);
// Appends the UTF-8 encoding of a character.
void AppendUtf8(std::string& out, char32_t ch);

}  // namespace vwk
