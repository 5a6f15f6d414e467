#include "VWK-DB/view/number_text.h"

#include <charconv>
#include <cmath>

namespace vwk {

namespace {

// Plain decimals from 1e-6 up to 1e21, an exponent outside (the rule
// JavaScript's numbers print by, so JSON readers see what they expect).
template <typename T>
std::string Shortest(T v) {
  char buf[64];
  const T a = v < 0 ? -v : v;
  const bool plain = a == 0 || (a >= static_cast<T>(1e-6) && a < static_cast<T>(1e21));
  const auto r = plain ? std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed)
                       : std::to_chars(buf, buf + sizeof buf, v);
  return r.ec == std::errc() ? std::string(buf, r.ptr) : std::string();
}

}  // namespace

std::string NumberText(double v) {
  return Shortest(v);
}

std::string NumberText(float v) {
  return Shortest(v);
}

std::string CentsText(double v) {
  if (!std::isfinite(v)) return {};
  char buf[400];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 2);
  return r.ec == std::errc() ? std::string(buf, r.ptr) : std::string();
}

}  // namespace vwk
