#include "Vrpt/text_template.h"

namespace vwk::report {

std::string Substitute(std::string_view tmpl,
                       const std::function<std::string(std::string_view)>& value) {
  std::string out;
  for (std::size_t i = 0; i < tmpl.size(); ++i) {
    if (tmpl[i] == '{' && i + 1 < tmpl.size() && tmpl[i + 1] == '{') {
      out += '{';
      ++i;
    } else if (tmpl[i] == '}' && i + 1 < tmpl.size() && tmpl[i + 1] == '}') {
      out += '}';
      ++i;
    } else if (tmpl[i] == '{') {
      const auto close = tmpl.find('}', i);
      if (close == std::string_view::npos) {
        out += tmpl.substr(i);
        break;
      }
      out += value(tmpl.substr(i + 1, close - i - 1));
      i = close;
    } else {
      out += tmpl[i];
    }
  }
  return out;
}

std::vector<std::string> TemplateFields(std::string_view tmpl) {
  std::vector<std::string> out;
  Substitute(tmpl, [&](std::string_view f) {
    out.emplace_back(f);
    return std::string();
  });
  return out;
}

}  // namespace vwk::report
