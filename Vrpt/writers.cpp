#include "Vrpt/writers.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <variant>

#include "VWK-DB/view/forms_io.h"
#include "VWK-DB/view/output_guard.h"
#include "Vrpt/output_file.h"
#include "platform/cp437.h"
#include "platform/printer_sink.h"
#include "platform/quit_signal.h"

namespace vwk::report {

namespace {

// One character outside the printable ASCII range sends the whole string through the conversion.
// The two comparisons together catch codes from 128 up whether char is signed (they are negative,
// so below 0x20) or unsigned (they are above 0x7E).
std::string Utf8(std::string_view codes) {
  // Most lines are plain ASCII: copied as they are.
  for (const char c : codes)
    if (c < 0x20 || c > 0x7E) return forms::CodesToUtf8(codes);
  return std::string(codes);
}

// Whether every character is printable ASCII (0x20 to 0x7E), eight at a
// time: a byte below 0x80 is 0x20 or more when adding 0x60 sets its top
// bit, and is not 0x7F when adding 1 leaves it clear (no carry crosses
// bytes below 0x80).
bool PlainAscii(std::string_view text) {
  constexpr std::uint64_t kTop = 0x8080808080808080ULL;
  std::size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t w;
    std::memcpy(&w, text.data() + i, sizeof w);
    if ((w & kTop) != 0 || ((w + 0x6060606060606060ULL) & kTop) != kTop ||
        ((w + 0x0101010101010101ULL) & kTop) != 0)
      return false;
  }
  for (; i < text.size(); ++i)
    if (text[i] < 0x20 || text[i] > 0x7E) return false;
  return true;
}

class TextWriter : public ReportSink {
 public:
  explicit TextWriter(ByteOut out) : out_(std::move(out)) {}
  void Begin(const Layout& l) override {
    layout_ = l;
    if (l.ejectBefore) out_("\f");
  }
  void PageStart(int page) override {
    if (page > 1) out_("\f");
  }
  void Line(std::string_view text) override {
    // Most lines are plain ASCII: copied as they are, into room kept.
    line_.clear();
    if (PlainAscii(text))
      line_.append(text);
    else
      line_ = forms::CodesToUtf8(text);
    line_ += '\n';
    out_(line_);
  }
  bool WantsRows() const override { return false; }
  void End() override {
    if (layout_.ejectAfter) out_("\f");
  }

 private:
  ByteOut out_;
  Layout layout_;
  std::string line_;
};

class PrinterWriter : public ReportSink {
 public:
  explicit PrinterWriter(ByteOut out) : out_(std::move(out)) {}
  void Begin(const Layout& l) override {
    // Exactly 80 columns still print in normal width; 81 switch to condensed. The choice is
    // remembered so that End sends the code for normal print only if Begin changed it.
    condensed_ = l.width > 80;
    if (condensed_) out_("\x0F");
    if (l.ejectBefore) out_("\f");
  }
  void Line(std::string_view text) override {
    std::string line(text);
    line += "\r\n";
    out_(line);
  }
  // The last page is fed out here too, so End has no feed of its own to add and ejectAfter is not
  // consulted.
  void PageEnd(int) override { out_("\f"); }
  bool WantsRows() const override { return false; }
  void End() override {
    if (condensed_) out_("\x12");
  }

 private:
  ByteOut out_;
  bool condensed_ = false;
};

// Quotes a field only if it holds a comma, a quote or a line break, and doubles the quotes inside.
// For example, 5" pipe, steel becomes "5"" pipe, steel".
std::string CsvField(std::string_view codes) {
  const std::string s = Utf8(codes);
  if (s.find_first_of(",\"\r\n") == std::string::npos) return s;
  std::string out = "\"";
  for (const char c : s) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

// A number as the form shows it, without "$" and thousands separators.
std::string PlainNumber(std::string_view shown) {
  std::string out;
  for (const char c : shown)
    if (c != '$' && c != ',') out += c;
  return out;
}

// The default covers both kStatSum and 0; CsvWriter::Emit treats the same two values as a sum when
// it fills the Count cell.
const char* StatName(unsigned stat) {
  switch (stat) {
    case kStatAverage:
      return "average";
    case kStatMinimum:
      return "minimum";
    case kStatMaximum:
      return "maximum";
    case kStatCount:
      return "values";
    default:
      return "total";
  }
}

class CsvWriter : public ReportSink {
 public:
  CsvWriter(ByteOut out, bool totals) : out_(std::move(out)), totals_(totals) {}
  void Begin(const Layout& l) override {
    layout_ = l;
    std::vector<std::string> cells{"Type"};
    // A group field that is a column too is that column alone: a reader that
    // takes cells by heading finds the key there, not in an empty twin.
    for (std::size_t g = 0; g < l.groupNames.size(); ++g)
      if (!ShownInColumn(g)) cells.push_back(l.groupNames[g]);
    for (const auto& c : l.columns) cells.push_back(c.heading);
    cells.emplace_back("Count");
    Write(cells);
  }
  void Emit(const Row& row) override {
    if (row.kind == RowKind::kGroupHeader) return;
    if (row.kind != RowKind::kRecord && !totals_) return;
    std::vector<std::string> cells;
    if (row.kind == RowKind::kRecord)
      cells.emplace_back("record");
    else if (row.kind == RowKind::kGrandTotal)
      cells.push_back(std::string("grand ") + StatName(row.stat));
    else
      cells.emplace_back(StatName(row.stat));
    for (std::size_t g = 0; g < layout_.groupNames.size(); ++g)
      if (!ShownInColumn(g)) cells.push_back(g < row.keys.size() ? row.keys[g] : std::string());
    for (std::size_t i = 0; i < layout_.columns.size(); ++i) {
      std::string v = i < row.cells.size() ? row.cells[i] : std::string();
      // A footer's group key in the column of its field, where no total is.
      if (row.kind != RowKind::kRecord && v.empty())
        for (std::size_t g = 0; g < layout_.groupColumn.size() && g < row.keys.size(); ++g)
          if (layout_.groupColumn[g] == static_cast<int>(i)) v = row.keys[g];
      cells.push_back(layout_.columns[i].numeric ? PlainNumber(v) : v);
    }
    const bool counted = row.kind != RowKind::kRecord && (row.stat == kStatSum || row.stat == 0);
    cells.push_back(counted ? std::to_string(row.count) : std::string());
    Write(cells);
  }

 private:
  bool ShownInColumn(std::size_t group) const {
    return group < layout_.groupColumn.size() && layout_.groupColumn[group] >= 0;
  }
  void Write(const std::vector<std::string>& cells) {
    std::string line;
    for (std::size_t i = 0; i < cells.size(); ++i) {
      if (i) line += ',';
      line += CsvField(cells[i]);
    }
    out_(line + "\r\n");
  }
  ByteOut out_;
  bool totals_;
  Layout layout_;
};

// Escaping byte by byte after the conversion is sound because the bytes of a multi-byte UTF-8
// character are all 0x80 or above, so none can match a markup character.
std::string Html(std::string_view codes) {
  std::string out;
  for (const char c : Utf8(codes)) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// The page's own style sheet: nothing outside the file. Printed, the column
// headings repeat on each page, a record or footer row is never split, and a
// page starts only where the definition asks for one.
constexpr const char* kStyle =
    "body{font-family:sans-serif;margin:1em}"
    ".titles h1,.titles p{margin:0.1em 0;text-align:center}"
    ".titles h1{font-size:1.4em}.titles p{font-size:1.1em;font-weight:bold}"
    "table{border-collapse:collapse;margin:0.6em 0 1em 0}"
    "th,td{padding:1px 6px;text-align:left;vertical-align:top}"
    "thead th{border-bottom:1px solid #000}"
    ".num{text-align:right}"
    "tr.group td{font-weight:bold;padding-top:0.6em}"
    "tr.group2 td{padding-left:1.5em}"
    "tr.total td{border-top:1px solid #888;font-weight:bold}"
    "tr.more td{border-top:none}"
    "tr.grand td{border-top:2px solid #000}"
    "@media print{thead{display:table-header-group}tr{break-inside:avoid;"
    "page-break-inside:avoid}tr.next{break-before:page;page-break-before:always}}";

// One table for the whole report: the column headings once, each group's
// header a row across the columns, its records and its footer rows under the
// same columns, the grand totals last; a footer's text in the first column
// when that column holds no total, else in a row of its own above.
class HtmlWriter : public ReportSink {
 public:
  explicit HtmlWriter(ByteOut out) : out_(std::move(out)) {}
  void Begin(const Layout& l) override {
    layout_ = l;
    const std::string title = l.title.empty() ? std::string("Report") : Html(l.title);
    out_("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>" + title +
         "</title>\n<style>" + kStyle + "</style>\n</head>\n<body>\n");
    if (!l.titles.empty()) {
      out_("<div class=\"titles\">\n");
      for (std::size_t i = 0; i < l.titles.size(); ++i)
        out_(i == 0 ? "<h1>" + Html(l.titles[i]) + "</h1>\n"
                    : "<p>" + Html(l.titles[i]) + "</p>\n");
      out_("</div>\n");
    }
    std::string s = "<table class=\"report\">\n<thead><tr>";
    for (const auto& c : layout_.columns)
      s += std::string(c.numeric ? "<th class=\"num\">" : "<th>") + Html(c.heading) + "</th>";
    out_(s + "</tr></thead>\n<tbody>\n");
  }
  void Emit(const Row& row) override {
    switch (row.kind) {
      case RowKind::kGroupHeader:
        out_(Open("group group" + std::to_string(row.level)) + "<td colspan=\"" +
             std::to_string(Span()) + "\">" + Html(row.label) + "</td></tr>\n");
        break;
      case RowKind::kRecord:
        Cells(row, Open(""));
        break;
      case RowKind::kGroupFooter:
      case RowKind::kGrandTotal: {
        const bool grand = row.kind == RowKind::kGrandTotal;
        // The first row of a footer carries its text; the others their stat's word.
        const bool first = row.level != lastFooterLevel_ || grand != lastGrand_;
        lastFooterLevel_ = row.level;
        lastGrand_ = grand;
        std::string kind = grand ? "total grand" : "total";
        if (!first) kind += " more";
        Cells(row, Open(kind), true);
        if (!grand && static_cast<std::size_t>(row.level) <= layout_.groupEject.size() &&
            layout_.groupEject[static_cast<std::size_t>(row.level - 1)])
          breakPending_ = true;
        return;
      }
    }
    lastFooterLevel_ = -1;
  }
  void End() override { out_("</tbody>\n</table>\n</body>\n</html>\n"); }

 private:
  int Span() const { return std::max<int>(1, static_cast<int>(layout_.columns.size())); }

  // The start of a row of these classes; a row after a footer whose group
  // asks for a new page starts the next printed page.
  std::string Open(std::string kind) {
    if (breakPending_) {
      kind += kind.empty() ? "next" : " next";
      breakPending_ = false;
    }
    return kind.empty() ? "<tr>" : "<tr class=\"" + kind + "\">";
  }

  void Cells(const Row& row, const std::string& open, bool total = false) {
    std::vector<std::string> cells;
    for (std::size_t i = 0; i < layout_.columns.size(); ++i)
      cells.push_back(i < row.cells.size() ? row.cells[i] : std::string());
    std::string s;
    if (total && !row.label.empty()) {
      if (!cells.empty() && cells[0].empty()) {
        cells[0] = row.label;
      } else {
        // The text has no free cell: a row of its own across the columns.
        s += open + "<td colspan=\"" + std::to_string(Span()) + "\">" + Html(row.label) +
             "</td></tr>\n";
      }
    }
    s += s.empty() ? open : (total ? std::string("<tr class=\"total more\">") : open);
    for (std::size_t i = 0; i < cells.size(); ++i) {
      const bool label = total && i == 0 && cells[0] == row.label;
      const bool num = layout_.columns[i].numeric && !label;
      s += std::string(num ? "<td class=\"num\">" : "<td>") + Html(cells[i]) + "</td>";
    }
    if (cells.empty()) s += "<td>" + Html(row.label) + "</td>";
    out_(s + "</tr>\n");
  }

  ByteOut out_;
  Layout layout_;
  bool breakPending_ = false;
  int lastFooterLevel_ = -1;
  bool lastGrand_ = false;
};

RunStats RunInto(const Definition& def, ReportSource& source, ReportSink& sink,
                 const RunOptions& run) {
  if (const auto* r = std::get_if<ReportDef>(&def)) return RunReport(*r, source, sink, run);
  return RunLabels(std::get<LabelDef>(def), source, sink, run);
}

}  // namespace

bool ParseFormat(std::string_view name, Format& format) {
  const std::string n = LowerAscii(name);
  if (n == "text" || n == "txt")
    format = Format::kText;
  else if (n == "csv")
    format = Format::kCsv;
  else if (n == "html" || n == "htm")
    format = Format::kHtml;
  else if (n == "pdf")
    format = Format::kPdf;
  else
    return false;
  return true;
}

std::unique_ptr<ReportSink> MakeTextWriter(ByteOut out) {
  return std::make_unique<TextWriter>(std::move(out));
}
std::unique_ptr<ReportSink> MakePrinterWriter(ByteOut out) {
  return std::make_unique<PrinterWriter>(std::move(out));
}
std::unique_ptr<ReportSink> MakeCsvWriter(ByteOut out, bool totals) {
  return std::make_unique<CsvWriter>(std::move(out), totals);
}
std::unique_ptr<ReportSink> MakeHtmlWriter(ByteOut out) {
  return std::make_unique<HtmlWriter>(std::move(out));
}

std::unique_ptr<ReportSink> MakeWriter(Format format, ByteOut out, bool totals) {
  switch (format) {
    case Format::kCsv:
      return MakeCsvWriter(std::move(out), totals);
    case Format::kHtml:
      return MakeHtmlWriter(std::move(out));
    case Format::kPdf:
      return MakePdfWriter(std::move(out), PdfLayout{});
    default:
      return MakeTextWriter(std::move(out));
  }
}

PdfLayout PdfLayoutOf(const Definition& def, const std::string& paper) {
  PdfLayout l;
  const PaperDef& p = std::visit([](const auto& d) -> const PaperDef& { return d.paper; }, def);
  const std::string size = paper.empty() ? p.size : paper;
  if (!size.empty() && !ParsePaper(size, l.paper))
    throw ReportError{"the paper is letter or a4, not \"" + size + "\""};
  if (!p.margin.empty()) MarginPoints(p.margin, l.margin);
  if (const auto* r = std::get_if<ReportDef>(&def)) {
    l.columns = r->pageWidth;
    l.lines = r->pageLength;
  } else {
    const auto& labels = std::get<LabelDef>(def);
    const SheetLayout sheet = LayOutSheet(labels);
    l.columns = sheet.starts.back() + sheet.width;
    l.lines = sheet.pageLength;
    if (!labels.sheet.empty()) {
      l.cpi = labels.cpi;
      l.lpi = 6;
    }
  }
  return l;
}

std::unique_ptr<ReportSink> MakeWriterFor(const Definition& def, Format format, ByteOut out,
                                          const WriteOptions& options) {
  if (format == Format::kPdf) return MakePdfWriter(std::move(out), PdfLayoutOf(def, options.paper));
  return MakeWriter(format, std::move(out), options.totals);
}

RunStats WriteToFile(const Definition& def, ReportSource& source, Format format,
                     const std::string& path, const WriteOptions& options, const RunOptions& run) {
  if (format != Format::kText && format != Format::kPdf && std::holds_alternative<LabelDef>(def))
    throw ReportError{"labels are written as text or PDF only"};
  // Whatever the user named or answered, the application's own files are
  // never what a report replaces: looked at before and again just before
  // the file is put in place.
  const auto refuse = [&] {
    try {
      forms::RefuseApplicationOutput({source.appPath()}, path);
    } catch (const forms::ToolError& e) {
      throw ReportError{e.message};
    }
  };
  refuse();
  // The writer first: a PDF that cannot be made leaves no file behind.
  std::unique_ptr<OutputFile> file;
  auto sink = MakeWriterFor(
      def, format, [&](std::string_view b) { file->Write(b); }, options);
  file = std::make_unique<OutputFile>(path, options.force, options.files);
  const RunStats stats = RunInto(def, source, *sink, run);
  refuse();
  file->Commit();
  return stats;
}

RunStats PrintReport(const Definition& def, ReportSource& source, const RunOptions& run) {
  PrinterSink printer = PrinterSink::FromEnvironment();
  // A command that failed or was ended says so with its status; a request
  // to end the program ends the command too (quit::WaitChild).
  const auto failed = [&](const std::string& what) {
    if (const int sig = quit::Requested())
      return ReportError{what + ": the program was asked to end (signal " + std::to_string(sig) +
                         ")"};
    if (printer.commandStatus() > 0)
      return ReportError{what + ": the printer command ended with status " +
                         std::to_string(printer.commandStatus())};
    return ReportError{what};
  };
  if (!printer.configured()) throw ReportError{"no printer: VWK_PRINTER is not set"};
  if (!printer.ready()) throw failed("the printer is not ready");
  auto sink = MakePrinterWriter([&](std::string_view b) {
    if (!printer.write(b)) throw failed("the printer did not take the report");
  });
  const RunStats stats = RunInto(def, source, *sink, run);
  printer.close();
  if (quit::Requested() != 0 || printer.commandStatus() > 0)
    throw failed("the report was not printed");
  return stats;
}

}  // namespace vwk::report
