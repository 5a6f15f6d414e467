// The pages of a report: each starts with the page heading (the date and
// "Page N"), the titles and the column headings; blocks of lines that must
// stay together move to a new page whole, and a page that a group goes on
// over starts with the group's headers "(continued)".
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "Vrpt/definition.h"
#include "Vrpt/report_sink.h"

namespace vwk::report {

// A line without its trailing blanks.
std::string CutRight(std::string s);

class Pager {
 public:
  Pager(const ReportDef& d, ReportSink& sink, std::string today, std::vector<std::string> top)
      : d_(d), sink_(sink), today_(std::move(today)), top_(std::move(top)) {}

  // Lines kept on one page, with `reserve` more lines after them.
  void Block(const std::vector<std::string>& lines, int reserve = 0) {
    if (!open_) StartPage();
    // A blank line that would open a page's body is left out.
    if (d_.pageLength > 0 && lines.size() == 1 && lines[0].empty() &&
        (body_ == 0 || used_ >= d_.pageLength))
      return;
    const int n = static_cast<int>(lines.size());
    if (d_.pageLength > 0 && used_ + n + reserve > d_.pageLength && body_ > 0) {
      NewPage();
    }
    for (const auto& l : lines) {
      if (d_.pageLength > 0 && used_ >= d_.pageLength) NewPage();
      Put(l);
      ++body_;
    }
  }

  // Ends the page at once (a group that asks for it).
  void Eject() {
    if (open_ && body_ > 0) {
      sink_.PageEnd(page_);
      open_ = false;
    }
  }

  void Finish() {
    if (!open_) StartPage();
    sink_.PageEnd(page_);
    open_ = false;
  }

  int pages() const { return page_; }
  std::function<std::vector<std::string>()> continued;

 private:
  void NewPage() {
    sink_.PageEnd(page_);
    open_ = false;
    StartPage();
    if (continued)
      for (const auto& l : continued()) Put(l);
  }

  void Put(const std::string& line) {
    sink_.Line(CutRight(line));
    ++used_;
  }

  void StartPage() {
    ++page_;
    open_ = true;
    used_ = 0;
    body_ = 0;
    sink_.PageStart(page_);
    const std::string margin(static_cast<std::size_t>(d_.leftMargin), ' ');
    if (d_.pageHeading) {
      std::string line = margin + today_;
      const std::string p = "Page " + std::to_string(page_);
      const std::size_t right = static_cast<std::size_t>(d_.pageWidth);
      if (line.size() + 1 + p.size() > right)
        line += " " + p;
      else
        line += std::string(right - line.size() - p.size(), ' ') + p;
      Put(line);
      Put("");
    }
    for (const auto& l : top_) Put(l);
  }

  const ReportDef& d_;
  ReportSink& sink_;
  std::string today_;
  std::vector<std::string> top_;
  int page_ = 0, used_ = 0, body_ = 0;
  bool open_ = false;
};

}  // namespace vwk::report
