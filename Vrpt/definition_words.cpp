#include "Vrpt/definition_words.h"

#include <algorithm>

#include "Vrpt/report_error.h"

namespace vwk::report {

std::vector<Token> Tokens(std::string_view s, const std::string& path, int line) {
  std::vector<Token> out;
  std::size_t i = 0;
  while (i < s.size()) {
    if (s[i] == ' ' || s[i] == '\t') {
      ++i;
      continue;
    }
    if (s[i] == '#') break;  // a comment to the end of the line
    Token t;
    t.quoted = s[i] == '"';
    while (i < s.size() && s[i] != ' ' && s[i] != '\t') {
      if (s[i] != '"') {
        t.text += s[i++];
        continue;
      }
      ++i;
      for (;;) {
        if (i >= s.size()) Fail(path, line, "a quoted text has no closing quote");
        if (s[i] == '"') {
          if (i + 1 < s.size() && s[i + 1] == '"') {
            t.text += '"';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        t.text += s[i++];
      }
    }
    out.push_back(std::move(t));
  }
  return out;
}

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string UpperName(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

bool ValidName(std::string_view s) {
  if (s.empty() || s.size() > 80) return false;
  return std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '.' || static_cast<unsigned char>(c) >= 0x80;
  });
}

bool ValidForm(std::string_view s) {
  if (s.empty() || s.size() > 8) return false;
  return std::none_of(s.begin(), s.end(), [](char c) {
    return c <= ' ' || std::string_view("\".*+,/:;<=>?[\\]|").find(c) != std::string_view::npos;
  });
}

Items Split(const std::vector<Token>& tokens) {
  Items it;
  it.keyword = Lower(tokens[0].text);
  for (std::size_t i = 1; i < tokens.size(); ++i) {
    const Token& t = tokens[i];
    const auto eq = t.quoted ? std::string::npos : t.text.find('=');
    if (eq != std::string::npos && eq > 0)
      it.options.emplace_back(Lower(t.text.substr(0, eq)), t.text.substr(eq + 1));
    else
      it.words.push_back(t);
  }
  return it;
}

}  // namespace vwk::report
