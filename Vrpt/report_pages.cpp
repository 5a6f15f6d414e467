#include "Vrpt/report_pages.h"

#include <algorithm>
#include <cctype>

#include "Vrpt/field_lookup.h"

namespace vwk::report {

std::string CutRight(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

namespace {

std::string LowerWord(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

std::string FooterText(std::string_view text, int page, int pages, const std::string& today) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if ((c == '{' || c == '}') && i + 1 < text.size() && text[i + 1] == c) {
      out += c;
      ++i;
      continue;
    }
    const auto close = c == '{' ? text.find('}', i) : std::string_view::npos;
    if (close == std::string_view::npos) {
      out += c;
      continue;
    }
    const std::string name = LowerWord(text.substr(i + 1, close - i - 1));
    if (name == "page")
      out += std::to_string(page);
    else if (name == "pages")
      out += std::to_string(pages);
    else if (name == "date")
      out += today;
    i = close;
  }
  return out;
}

Pager::Pager(const ReportDef& d, ReportSink& sink, std::string today, std::vector<std::string> top)
    : d_(d), sink_(sink), today_(std::move(today)), top_(std::move(top)) {
  if (d_.pageLength > 0) {
    // The footer takes its lines and a blank above them; the bottom margin
    // is left empty below.
    const int foot = d_.footers.empty() ? 0 : 1 + static_cast<int>(d_.footers.size());
    limit_ = d_.pageLength - d_.bottomMargin - foot;
  }
  for (const auto& f : d_.footers)
    if (LowerWord(f).find("{pages}") != std::string::npos) keep_ = true;
}

void Pager::Line(const std::string& line) {
  // A block of one line, without making the block.
  if (!open_) StartPage();
  if (limit_ > 0 && line.empty() && (body_ == 0 || used_ >= limit_)) return;
  if (limit_ > 0 && used_ + 1 > limit_ && body_ > 0) NewPage();
  if (limit_ > 0 && used_ >= limit_) NewPage();
  Put(line);
  ++body_;
}

void Pager::Block(const std::vector<std::string>& lines, int reserve) {
  if (!open_) StartPage();
  // A blank line that would open a page's body is left out.
  if (limit_ > 0 && lines.size() == 1 && lines[0].empty() && (body_ == 0 || used_ >= limit_))
    return;
  const int n = static_cast<int>(lines.size());
  if (limit_ > 0 && used_ + n + reserve > limit_ && body_ > 0) {
    NewPage();
  }
  for (const auto& l : lines) {
    if (limit_ > 0 && used_ >= limit_) NewPage();
    Put(l);
    ++body_;
  }
}

bool Pager::Breaks(int n) const {
  return !open_ || (limit_ > 0 && body_ > 0 && used_ + n > limit_);
}

void Pager::Eject() {
  if (open_ && body_ > 0) EndPage();
}

void Pager::Finish() {
  if (!open_) StartPage();
  EndPage();
  if (keep_) {
    // The count is known: the kept pages go out with their footers.
    const int pages = static_cast<int>(kept_.size());
    for (int p = 1; p <= pages; ++p) {
      sink_.PageStart(p);
      const auto& lines = kept_[static_cast<std::size_t>(p - 1)];
      for (const auto& l : lines) sink_.Line(l);
      for (const auto& l : FooterLines(p, pages, static_cast<int>(lines.size()))) sink_.Line(l);
      sink_.PageEnd(p);
    }
    kept_.clear();
  }
}

void Pager::NewPage() {
  EndPage();
  StartPage();
  if (continued)
    for (const auto& l : continued()) Put(l);
}

void Pager::Put(std::string_view line) {
  while (!line.empty() && line.back() == ' ') line.remove_suffix(1);
  if (keep_)
    kept_.back().emplace_back(line);
  else
    sink_.Line(line);
  ++used_;
}

std::vector<std::string> Pager::FooterLines(int page, int pages, int used) const {
  std::vector<std::string> lines;
  if (d_.footers.empty()) return lines;
  // On a page of fixed length the footer stands at its foot.
  const int at = d_.pageLength > 0
                     ? d_.pageLength - d_.bottomMargin - static_cast<int>(d_.footers.size())
                     : used + 1;
  for (int i = used; i < at; ++i) lines.emplace_back();
  const std::string margin(static_cast<std::size_t>(d_.leftMargin), ' ');
  for (const auto& f : d_.footers) {
    const std::string s = Codes(FooterText(f, page, pages, today_));
    const int room = d_.pageWidth - d_.leftMargin;
    const int pad = std::max(0, (room - static_cast<int>(s.size())) / 2);
    lines.push_back(CutRight(margin + std::string(static_cast<std::size_t>(pad), ' ') + s));
  }
  return lines;
}

void Pager::EndPage() {
  if (!keep_) {
    for (const auto& l : FooterLines(page_, 0, used_)) sink_.Line(l);
    sink_.PageEnd(page_);
  }
  open_ = false;
}

void Pager::StartPage() {
  ++page_;
  open_ = true;
  used_ = 0;
  body_ = 0;
  if (keep_)
    kept_.emplace_back();
  else
    sink_.PageStart(page_);
  for (int i = 0; i < d_.topMargin; ++i) Put("");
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

}  // namespace vwk::report
