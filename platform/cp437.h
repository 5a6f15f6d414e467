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

std::string Cp437ToUtf8(std::string_view bytes);
// Characters that code page 437 lacks are dropped.
std::string Utf8ToCp437(std::string_view utf8);
// Appends the UTF-8 encoding of a character.
void AppendUtf8(std::string& out, char32_t ch);

}  // namespace vwk
