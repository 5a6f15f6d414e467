// SETUP.DAT as vwk-setup writes it: the seven items escrow reads (colours,
// printer flag, monitor setting, data location), checked and laid out as
// two lines: the five numbers, then the two parts of the data location in
// double quotes.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "escrow/rdsetup.h"

namespace vwk::setup {

// The values a fresh SETUP.DAT gets: yellow on blue (escrow's own colours
// on a colour display), border 1, no printer, monitor 0, current directory.
escrow::SetupValues Defaults();

// The two parts of a data location: the drive ("C:") or nothing, then the
// rest, which gets a final "/" when it names a directory without one
// ("/home/u/books" -> "", "/home/u/books/"; "C:\DATA" -> "C:", "\DATA\").
void SplitDataLocation(std::string_view location, std::string& part1, std::string& part2);

// What is wrong with the values, or nothing: colours out of range, a text
// with a double quote or a control character (it could not be read back).
std::optional<std::string> Problem(const escrow::SetupValues& v);

// The file's text, lines ended by CR LF.
std::string Format(const escrow::SetupValues& v);

}  // namespace vwk::setup
