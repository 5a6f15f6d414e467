// The pages of a report: each starts with its top margin, the page heading
// (the date and "Page N"), the titles and the column headings, and ends
// with the page footer above its bottom margin; blocks of lines that must
// stay together move to a new page whole, and a page that a group goes on
// over starts with the group's headers "(continued)".
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "Vrpt/definition.h"
#include "Vrpt/report_sink.h"

namespace vwk::report {

// A line without its trailing blanks.
std::string CutRight(std::string s);

// A page footer's text: {page}, {pages} and {date} replaced (any case);
// "{{" and "}}" as braces.
std::string FooterText(std::string_view text, int page, int pages, const std::string& today);

class Pager {
 public:
  Pager(const ReportDef& d, ReportSink& sink, std::string today, std::vector<std::string> top);

  // Lines kept on one page, with `reserve` more lines after them.
  void Block(const std::vector<std::string>& lines, int reserve = 0);
  // Block({line}).
  void Line(const std::string& line);
  // Whether a block of n lines would start a new page.
  bool Breaks(int n) const;
  // Ends the page at once (a group that asks for it).
  void Eject();
  void Finish();

  int pages() const { return page_; }
  std::function<std::vector<std::string>()> continued;

 private:
  void NewPage();
  void Put(std::string_view line);
  void StartPage();
  void EndPage();
  // The page footer's lines of a page, at the foot of its body.
  std::vector<std::string> FooterLines(int page, int pages, int used) const;

  const ReportDef& d_;
  ReportSink& sink_;
  std::string today_;
  std::vector<std::string> top_;
  int limit_ = 0;  // lines a page's top, body and continued lines may fill (0: no limit)
  int page_ = 0, used_ = 0, body_ = 0;
  bool open_ = false;
  // A footer showing the page count: pages are kept until the count is known.
  bool keep_ = false;
  std::vector<std::vector<std::string>> kept_;
};

}  // namespace vwk::report
