// Texts with field values in braces ("State: {State}"), as group headers,
// footers and label lines write them; "{{" and "}}" stand for braces.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vwk::report {

// "{Field}" replaced by value("Field").
std::string Substitute(std::string_view tmpl,
                       const std::function<std::string(std::string_view)>& value);

// The fields a text names, in order.
std::vector<std::string> TemplateFields(std::string_view tmpl);

}  // namespace vwk::report
