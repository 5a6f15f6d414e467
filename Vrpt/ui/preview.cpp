// The preview of a definition and the outputs offered from it.
#include <filesystem>

#include "Vrpt/ui/context.h"
#include "Vrpt/ui/dialogs.h"
#include "Vrpt/writers.h"
#include "services/devices.h"
#include "services/screen.h"
#include "toolkit/field_editor.h"

namespace vwk::report {

namespace {

// One file output as the user meets it: the extension is added to the file name offered, and what
// is the word that opens the success message.
struct OutputKind {
  Format format;
  const char* prompt;
  const char* extension;
  const char* what;
};

// Asks for the file name and writes the output; an existing file is
// replaced only when the user says so.
void WriteFile(Context& c, const Definition& def, const std::string& name, const OutputKind& kind,
               const RunOptions& run) {
  Pc& pc = c.pc;
  std::string file = name + kind.extension;
  if (!AskText(pc, kind.prompt, file, 50)) {
    Status(pc, "Nothing written.");
    return;
  }
  WriteOptions options;
  std::error_code ec;
  if (std::filesystem::exists(file, ec) || std::filesystem::is_symlink(file, ec)) {
    if (!AskYes(pc, file + " exists.  Replace it?", false)) {
      Status(pc, "Nothing written: " + file + " is kept.");
      return;
    }
    options.force = true;
  }
  Status(pc, "Writing " + file + "...");
  try {
    const RunStats stats = WriteToFile(def, *c.source, kind.format, file, options, run);
    Status(pc, std::string(kind.what) + " written to " + file + ": " +
                   std::to_string(stats.records) + " records, " + std::to_string(stats.pages) +
                   (stats.pages == 1 ? " page." : " pages."));
  } catch (const ReportError& e) {
    Complain(pc, e.message);
  }
}

void Print(Context& c, const Definition& def, const RunOptions& run) {
  Pc& pc = c.pc;
  Status(pc, "Printing...");
  try {
    const RunStats stats = PrintReport(def, *c.source, run);
    Status(pc, "Printed: " + std::to_string(stats.records) + " records, " +
                   std::to_string(stats.pages) + (stats.pages == 1 ? " page." : " pages."));
  } catch (const ReportError& e) {
    Complain(pc, e.message);
  }
}

// The definition's questions, asked one after another; false when one is
// left with Esc. An empty answer selects every record.
bool AskQuestions(Context& c, const Definition& def, RunOptions& run) {
  const auto& asks =
      std::visit([](const auto& d) -> const std::vector<AskDef>& { return d.asks; }, def);
  for (const auto& a : asks) {
    std::string answer;
    if (!AskLine(c.pc, a.prompt, answer, 40)) return false;
    run.params.emplace_back(a.field, answer);
  }
  return true;
}

}  // namespace

// Keeps the final slash so that a file name can be appended directly: "/data/ORDERS.VSL" gives
// "/data/". A path without a slash gives "", which leaves names relative to the current directory.
std::string AppDirectory(const Context& c) {
  const auto slash = c.appPath.rfind('/');
  return slash == std::string::npos ? std::string() : c.appPath.substr(0, slash + 1);
}

std::string DataDirectory(const Context& c) {
  if (c.dataDir.empty()) return AppDirectory(c);
  return c.dataDir.back() == '/' ? c.dataDir : c.dataDir + "/";
}

std::string DefinitionPath(const Context& c, const std::string& name, bool labels) {
  return AppDirectory(c) + name + std::string(labels ? kLabelExtension : kReportExtension);
}

// The date is read at each call, so an output made after midnight can carry a later date than the
// preview it was started from.
RunOptions TodayOptions(Pc& pc) {
  RunOptions options;
  options.today = DATETEXT(pc);
  return options;
}

std::vector<std::string> PreviewLines(const Document& doc) {
  std::vector<std::string> lines;
  for (std::size_t p = 0; p < doc.pages.size(); ++p) {
    // p counts from 0, so the break before the second page (p = 1) says Page 2, and the first page
    // has none. These lines count in the pager's line numbers.
    if (p > 0) lines.push_back(PageBreakLine(static_cast<int>(p) + 1));
    lines.insert(lines.end(), doc.pages[p].begin(), doc.pages[p].end());
  }
  return lines;
}

void Preview(Context& c, const Definition& def, const std::string& name) {
  Pc& pc = c.pc;
  Document doc;
  RunOptions run = TodayOptions(pc);
  if (!AskQuestions(c, def, run)) {
    Status(pc, "Nothing shown.");
    return;
  }
  Status(pc, "Reading " + c.form + "...");
  try {
    doc = RunToDocument(def, *c.source, run);
  } catch (const ReportError& e) {
    Complain(pc, e.message);
    c.notice = e.message;
    return;
  }
  const bool labels = std::holds_alternative<LabelDef>(def);
  const std::vector<std::string> lines = PreviewLines(doc);
  const std::string title = (name.empty() ? std::string("(new)") : name) +
                            (labels ? ": labels on " : ": report on ") + c.form + ", " +
                            std::to_string(doc.stats.records) + " records";
  PagerState state;
  state.tables = !labels;
  // A pattern part the selection does not test is told until the first key.
  if (!doc.stats.warnings.empty()) state.message = "Note: " + doc.stats.warnings.front();
  for (;;) {
    const PagerAction action = RunPager(pc, c.colours, title, lines, state);
    const std::string base = name.empty() ? c.form : name;
    switch (action) {
      case PagerAction::kBack:
        return;
      case PagerAction::kTextFile:
        WriteFile(c, def, base, {Format::kText, "Text file:", ".TXT", "Text"}, run);
        break;
      case PagerAction::kPrinter:
        Print(c, def, run);
        break;
      case PagerAction::kPdf:
        WriteFile(c, def, base, {Format::kPdf, "PDF file:", ".PDF", "PDF"}, run);
        break;
      case PagerAction::kCsv:
      case PagerAction::kHtml:
        if (labels) {
          Complain(pc, "Labels go to a text file, a PDF file or the printer.");
        } else if (action == PagerAction::kCsv) {
          WriteFile(c, def, base, {Format::kCsv, "CSV file:", ".CSV", "CSV"}, run);
        } else {
          WriteFile(c, def, base, {Format::kHtml, "HTML file:", ".HTM", "HTML"}, run);
        }
        break;
    }
    // What the output said stays on row 25 until the next key.
    state.message = FIELDTXT(pc, 25, 2, 79);
  }
}

}  // namespace vwk::report
