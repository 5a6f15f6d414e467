// One writer per output format. Each is a ReportSink (report_run.h) that
// writes to a byte stream; the file functions below write through a
// temporary name beside the target and rename it into place at the end, so
// a failed run leaves no half file, and refuse to replace an existing file
// unless asked to.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "Vrpt/pdf_writer.h"
#include "Vrpt/report_run.h"

namespace vwk {
class HostFiles;
}

namespace vwk::report {

enum class Format { kText, kCsv, kHtml, kPdf };

// "text", "csv", "html", "pdf" (any case); false for anything else.
bool ParseFormat(std::string_view name, Format& format);

struct WriteOptions {
  WriteOptions() = default;
  WriteOptions(bool f, bool t) : force(f), totals(t) {}
  bool force = false;  // replace an existing file
  bool totals = true;  // CSV: group and grand totals as marked rows; false leaves them out
  std::string paper;   // PDF: "letter" or "a4" in place of the definition's paper
  // The file layer the output is written through; nullptr: one of its own.
  HostFiles* files = nullptr;
};

// The sheet a definition's PDF is drawn on: its paper and margin, its page
// width and length (a label sheet: at its characters per inch and 6 lines
// per inch from the corner). `paper` overrides the definition's when given.
PdfLayout PdfLayoutOf(const Definition& def, const std::string& paper = {});

// Where a writer's bytes go.
using ByteOut = std::function<void(std::string_view)>;

// Text: lines end in "\n", pages are separated by a form feed (code 12) when
// the report has page breaks; code page 437 turned into UTF-8.
std::unique_ptr<ReportSink> MakeTextWriter(ByteOut out);
// Printer bytes: code page 437 kept, lines end in CR LF, condensed print
// (code 15) before a report wider than 80 columns and normal print (18)
// after it, a form feed after every page.
std::unique_ptr<ReportSink> MakePrinterWriter(ByteOut out);
// CSV: a heading row ("Type", the group fields, the columns), then one row
// per record with its group keys; footers and grand totals as rows whose
// Type is "total" / "grand total" (left out when !totals). UTF-8, CRLF.
std::unique_ptr<ReportSink> MakeCsvWriter(ByteOut out, bool totals);
// HTML: one self-contained page (UTF-8), one table per innermost group
// (a single table without groups), numbers right-aligned, print CSS that
// breaks pages between groups.
std::unique_ptr<ReportSink> MakeHtmlWriter(ByteOut out);

// The writer of a format (text, CSV, HTML; PDF on letter paper).
std::unique_ptr<ReportSink> MakeWriter(Format format, ByteOut out, bool totals = true);
// The writer of a format for a definition (PDF on the definition's sheet).
std::unique_ptr<ReportSink> MakeWriterFor(const Definition& def, Format format, ByteOut out,
                                          const WriteOptions& options);

// Runs a definition into a file of the format. Throws ReportError ("FILE:
// exists, give --force to replace it", a write failure naming the file).
RunStats WriteToFile(const Definition& def, ReportSource& source, Format format,
                     const std::string& path, const WriteOptions& options,
                     const RunOptions& run = {});

// (Labels are written as text or PDF.) "-" as the path writes to standard
// output instead.
// Runs a definition to the printer of VWK_PRINTER (platform/printer_sink.h).
// Throws ReportError when no printer is set or it takes no bytes.
RunStats PrintReport(const Definition& def, ReportSource& source, const RunOptions& run = {});

}  // namespace vwk::report
