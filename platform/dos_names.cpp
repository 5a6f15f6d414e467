#include "platform/dos_names.h"

#include <array>
#include <cstring>

#include "platform/error.h"

namespace vwk::dosname {

namespace {

bool IsSeparator(char c) {
  return c == '\\' || c == '/';
}

bool IsLetter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Characters DOS refuses in a file name (the dot is handled by the caller).
bool ForbiddenInName(unsigned char c) {
  // This test must come first: strchr also finds the terminating NUL of its string, so a zero byte
  // would otherwise be judged by accident.
  if (c <= 0x20 || c == 0x7F) return true;
  return std::strchr("\"*+,./:;<=>?[\\]|", static_cast<int>(c)) != nullptr;
}

// One part of a name or pattern as a blank-padded field of `width`
// characters; "*" fills the rest of the field with "?".
template <std::size_t N>
std::array<char, N> Field(std::string_view part) {
  std::array<char, N> f;
  f.fill(' ');
  std::size_t i = 0;
  for (char c : part) {
    if (i == N) break;
    if (c == '*') {
      while (i < N) f[i++] = '?';
      break;
    }
    f[i++] = UpperAscii(c);
  }
  return f;
}

}  // namespace

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (UpperAscii(a[i]) != UpperAscii(b[i])) return false;
  }
  return true;
}

bool HasWildcard(std::string_view s) {
  return s.find_first_of("*?") != std::string_view::npos;
}

ParsedName Parse(std::string_view name) {
  if (name.empty()) throw DosError(err::kBadFileName, "empty name");
  for (char c : name) {
    if (static_cast<unsigned char>(c) < 0x20) throw DosError(err::kBadFileName, std::string(name));
  }
  ParsedName p;
  std::string_view rest = name;
  if (rest.size() >= 2 && rest[1] == ':') {
    if (!IsLetter(rest[0])) throw DosError(err::kBadFileName, std::string(name));
    p.drive = UpperAscii(rest[0]);
    rest.remove_prefix(2);
  }
  // The drive prefix is already gone, so a colon still found here is misplaced, as in "C:A:B".
  if (rest.find(':') != std::string_view::npos) {
    throw DosError(err::kBadFileName, std::string(name));
  }
  // Drive and root are independent: "C:FORM.DAT" has a drive but is not absolute. A lone "\" is
  // both absolute and ends in a separator, with no parts.
  p.absolute = !rest.empty() && IsSeparator(rest.front());
  p.trailingSeparator = !rest.empty() && IsSeparator(rest.back());
  std::string part;
  for (char c : rest) {
    if (IsSeparator(c)) {
      if (!part.empty()) p.parts.push_back(std::move(part));
      // A moved-from string has an unspecified value, so it is cleared before the next component
      // is collected.
      part.clear();
    } else {
      part += c;
    }
  }
  if (!part.empty()) p.parts.push_back(std::move(part));
  return p;
}

// The split is at the first dot, so "a.b.c" has the extension "b.c" and is refused for the dot
// inside it. A name such as ".profile" fails on its empty base, and "form." on its empty
// extension.
std::optional<std::string> ShortName(std::string_view hostName) {
  const std::size_t dot = hostName.find('.');
  const std::string_view base = hostName.substr(0, dot);
  const std::string_view ext =
      dot == std::string_view::npos ? std::string_view{} : hostName.substr(dot + 1);
  if (base.empty() || base.size() > 8) return std::nullopt;
  if (dot != std::string_view::npos && (ext.empty() || ext.size() > 3)) return std::nullopt;
  for (std::string_view part : {base, ext}) {
    for (char c : part) {
      if (ForbiddenInName(static_cast<unsigned char>(c))) return std::nullopt;
    }
  }
  return UpperAscii(hostName);
}

bool Matches(std::string_view pattern, std::string_view name) {
  auto split = [](std::string_view s) {
    const std::size_t dot = s.find('.');
    if (dot == std::string_view::npos) return std::pair{s, std::string_view{}};
    return std::pair{s.substr(0, dot), s.substr(dot + 1)};
  };
  const auto [pBase, pExt] = split(pattern);
  const auto [nBase, nExt] = split(name);
  // A name part longer than its field cannot be matched exactly; such a
  // name is never listed, but keep the check honest for any caller.
  if (nBase.size() > 8 || nExt.size() > 3 || nExt.find('.') != std::string_view::npos) {
    return false;
  }
  // Only the first dot divides a pattern, so one with a second dot matches nothing.
  if (pExt.find('.') != std::string_view::npos) return false;
  const auto pb = Field<8>(pBase);
  const auto pe = Field<3>(pExt);
  const auto nb = Field<8>(nBase);
  const auto ne = Field<3>(nExt);
  for (std::size_t i = 0; i < 8; ++i) {
    if (pb[i] != '?' && pb[i] != nb[i]) return false;
  }
  for (std::size_t i = 0; i < 3; ++i) {
    if (pe[i] != '?' && pe[i] != ne[i]) return false;
  }
  return true;
}

}  // namespace vwk::dosname
