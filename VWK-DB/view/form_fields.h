// The names of a form's fields as the tools show them: the label painted to
// the left of each field on the form's screen in its application.
#pragma once

#include <string>
#include <vector>

namespace vwk::forms {

// The name of a file without directories and extension, in upper case.
std::string Stem(const std::string& path);

// The text rows of FORM's screen in the application appPath or, when appPath
// is empty, in the first .VSL beside frmPath (by name) that has the form;
// empty when none has it. Throws ToolError when appPath cannot be read.
std::vector<std::string> FormScreenRows(const std::string& frmPath, const std::string& form,
                                        const std::string& appPath);

// One name per field of the definition frmPath, from its screen's labels.
std::vector<std::string> FormFieldLabels(const std::string& frmPath, const std::string& appPath);

}  // namespace vwk::forms
