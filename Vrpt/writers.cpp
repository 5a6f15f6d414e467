#include "Vrpt/writers.h"

#include <algorithm>
#include <variant>

#include "VWK-DB/view/forms_io.h"
#include "Vrpt/output_file.h"
#include "platform/cp437.h"
#include "platform/printer_sink.h"
#include "platform/quit_signal.h"

namespace vwk::report {

namespace {

std::string Utf8(std::string_view codes) {
  // Most lines are plain ASCII: copied as they are.
  for (const char c : codes)
    if (c < 0x20 || c > 0x7E) return forms::CodesToUtf8(codes);
  return std::string(codes);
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
    if (std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c <= 0x7E; }))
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
    condensed_ = l.width > 80;
    if (condensed_) out_("\x0F");
    if (l.ejectBefore) out_("\f");
  }
  void Line(std::string_view text) override {
    std::string line(text);
    line += "\r\n";
    out_(line);
  }
  void PageEnd(int) override { out_("\f"); }
  bool WantsRows() const override { return false; }
  void End() override {
    if (condensed_) out_("\x12");
  }

 private:
  ByteOut out_;
  bool condensed_ = false;
};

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
    for (const auto& g : l.groupNames) cells.push_back(g);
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
      cells.push_back(g < row.keys.size() ? row.keys[g] : std::string());
    for (std::size_t i = 0; i < layout_.columns.size(); ++i) {
      const std::string& v = i < row.cells.size() ? row.cells[i] : std::string();
      cells.push_back(layout_.columns[i].numeric ? PlainNumber(v) : v);
    }
    const bool counted = row.kind != RowKind::kRecord && (row.stat == kStatSum || row.stat == 0);
    cells.push_back(counted ? std::to_string(row.count) : std::string());
    Write(cells);
  }

 private:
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

constexpr const char* kStyle =
    "body{font-family:sans-serif;margin:1em}"
    "table{border-collapse:collapse;margin:0 0 1em 0}"
    "th,td{padding:1px 6px;text-align:left;vertical-align:top}"
    "th{border-bottom:1px solid #000}"
    ".num{text-align:right}"
    "tr.total td{border-top:1px solid #888;font-weight:bold}"
    "h2,h3{margin:0.6em 0 0.2em 0}"
    "@media print{h2.next{break-before:page;page-break-before:always}"
    "table{page-break-inside:auto}tr{page-break-inside:avoid}}";

class HtmlWriter : public ReportSink {
 public:
  explicit HtmlWriter(ByteOut out) : out_(std::move(out)) {}
  void Begin(const Layout& l) override {
    layout_ = l;
    const std::string title = l.title.empty() ? std::string("Report") : Html(l.title);
    out_("<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<title>" + title +
         "</title>\n<style>" + kStyle + "</style>\n</head>\n<body>\n");
    if (!l.title.empty()) out_("<h1>" + title + "</h1>\n");
  }
  void Emit(const Row& row) override {
    const auto groups = static_cast<int>(layout_.groupNames.size());
    switch (row.kind) {
      case RowKind::kGroupHeader: {
        Close();
        const std::string tag = row.level == 1 ? "h2" : "h3";
        const bool next = row.level == 1 && headers_++ > 0;
        out_("<" + tag + (next ? " class=\"next\"" : "") + ">" + Html(row.label) + "</" + tag +
             ">\n");
        break;
      }
      case RowKind::kRecord:
        Open("group");
        Cells(row, false);
        break;
      case RowKind::kGroupFooter:
      case RowKind::kGrandTotal: {
        const int level = row.kind == RowKind::kGrandTotal ? 0 : row.level;
        const bool grand = row.kind == RowKind::kGrandTotal;
        if (level == groups) {
          Open("group");
        } else if (open_ != "totals" || grand != grandOpen_) {
          // Outer footers in a table of their own; the grand totals in another.
          Close();
          Open("totals");
          grandOpen_ = grand;
        }
        Cells(row, true);
        break;
      }
    }
  }
  void End() override {
    Close();
    out_("</body>\n</html>\n");
  }

 private:
  void Open(const std::string& kind) {
    if (!open_.empty()) return;
    open_ = kind;
    std::string s = "<table class=\"" + kind + "\">\n<thead><tr>";
    if (kind == "totals") s += "<th></th>";
    for (const auto& c : layout_.columns)
      s += std::string(c.numeric ? "<th class=\"num\">" : "<th>") + Html(c.heading) + "</th>";
    out_(s + "</tr></thead>\n<tbody>\n");
  }
  void Close() {
    if (open_.empty()) return;
    out_("</tbody>\n</table>\n");
    open_.clear();
  }
  void Cells(const Row& row, bool total) {
    std::string s = total ? "<tr class=\"total\">" : "<tr>";
    if (open_ == "totals") {
      s += "<td>" + Html(row.label) + "</td>";
    }
    for (std::size_t i = 0; i < layout_.columns.size(); ++i) {
      std::string v = i < row.cells.size() ? row.cells[i] : std::string();
      // A total row in a group's table names itself in its first empty cell.
      if (total && open_ != "totals" && i == 0 && v.empty()) v = row.label;
      s += std::string(layout_.columns[i].numeric ? "<td class=\"num\">" : "<td>") + Html(v) +
           "</td>";
    }
    out_(s + "</tr>\n");
  }
  ByteOut out_;
  Layout layout_;
  std::string open_;
  bool grandOpen_ = false;  // the open totals table holds the grand totals
  int headers_ = 0;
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
  // The writer first: a PDF that cannot be made leaves no file behind.
  std::unique_ptr<OutputFile> file;
  auto sink = MakeWriterFor(
      def, format, [&](std::string_view b) { file->Write(b); }, options);
  file = std::make_unique<OutputFile>(path, options.force);
  const RunStats stats = RunInto(def, source, *sink, run);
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
