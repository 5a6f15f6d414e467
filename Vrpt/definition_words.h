// The words of a definition line: blank-separated, "..." holding blanks,
// a keyword first, then plain words and key=value options.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vwk::report {

struct Token {
  std::string text;
  bool quoted = false;  // started with a quote: never split at "="
};

// Words separated by blanks; "..." holds blanks, "" inside stands for one
// quote; a quote may also follow "key=". ReportError "PATH:line: ..." for a
// quote left open.
std::vector<Token> Tokens(std::string_view s, const std::string& path, int line);

// Reads one line's items: the keyword, plain words and key=value options.
struct Items {
  std::string keyword;
  std::vector<Token> words;                                  // after the keyword
  std::vector<std::pair<std::string, std::string>> options;  // key (lower case), value
};

Items Split(const std::vector<Token>& tokens);

std::string Lower(std::string_view s);
std::string UpperName(std::string_view s);
// A field name as a definition may write it.
bool ValidName(std::string_view s);
// A form name as a file name takes it.
bool ValidForm(std::string_view s);

}  // namespace vwk::report
