#include "Vrpt/report_pages.h"

namespace vwk::report {

std::string CutRight(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

}  // namespace vwk::report
