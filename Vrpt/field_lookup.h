// The names a definition uses, looked up in the form a run reads: a
// definition's text in the report's code page, and each field it names.
#pragma once

#include <string>
#include <string_view>

#include "Vrpt/source.h"

namespace vwk::report {

// Definition texts are UTF-8; the report works in code page 437.
std::string Codes(std::string_view utf8);

// The field `name` of the source; ReportError "PATH:line: ..." saying which
// part of the name the form lacks.
const SourceField& Resolve(const ReportSource& src, const std::string& name,
                           const std::string& path, int line);

// A definition names the form it is for on its first line.
void CheckForm(const std::string& form, const ReportSource& src, const std::string& path);

}  // namespace vwk::report
