// A readable GoogleTest name for a case of a parameterized table: the case's
// own name with every character other than a letter or digit as "_".
#pragma once

#include <cctype>
#include <string>

namespace vwk::test {

inline std::string CaseName(const std::string& name) {
  std::string n = name.empty() ? std::string("unnamed") : name;
  for (char& c : n) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return n;
}

}  // namespace vwk::test
