// Pure helpers for DOS names: splitting a path, the 8.3 shape of a host name,
// and matching "*" and "?" patterns the way a DOS directory search does.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/cp437.h"

namespace vwk::dosname {

struct ParsedName {
  char drive = 0;                  // upper-case letter, 0 when the name has none
  bool absolute = false;           // starts at the drive's root
  std::vector<std::string> parts;  // components; empty ones are dropped
  bool trailingSeparator = false;  // ends in "\" or "/" (names a directory)
};

// Splits a DOS name ("X:" prefix, "\" and "/" separators). Throws DosError 64
// for an empty name, a control character or a colon anywhere but after a
// leading drive letter.
ParsedName Parse(std::string_view name);

bool HasWildcard(std::string_view s);
using vwk::UpperAscii;  // platform/cp437.h: names take a-z to A-Z only
bool EqualIgnoringCase(std::string_view a, std::string_view b);

// The name DOS would show for a host file name (upper case, 8.3), or nothing
// when the host name does not fit: 1-8 name characters, at most one dot,
// 1-3 extension characters after it, none of them a blank, a control
// character or a character DOS forbids in names.
std::optional<std::string> ShortName(std::string_view hostName);

// Matches one name ("FORM.DAT", as ShortName gives it) against a pattern
// component. Name and extension are matched separately as blank-padded 8 and
// 3 character fields: "?" matches any character or the padding, "*" fills
// the rest of its field with "?", and a pattern without a dot has a blank
// extension, so it matches names without extension only.
bool Matches(std::string_view pattern, std::string_view name);

}  // namespace vwk::dosname
