// The escrow report: every record of the escrow file on the screen a page at
// a time, or as boxed sheets of 55 lines into a file or to the printer.
#pragma once

#include <string>
#include <string_view>

#include "escrow/escrow_state.h"
#include "services/pc.h"

namespace vwk::escrow {

// Where the printed form of the report goes, one line at a time (code page
// 437 text; a control line holds only printer control characters).
class ReportSink {
 public:
  virtual ~ReportSink() = default;
  virtual void text(std::string_view line) = 0;
  virtual void control(std::string_view bytes) = 0;
  // Writes out what is still held back.
  virtual void flush() {}
};

// A file open for output on a channel: UTF-8 text, or code page 437 bytes
// when cp437 is set; control characters stay single bytes either way. Lines
// are written in blocks; flush() writes the rest.
class ChannelSink : public ReportSink {
 public:
  ChannelSink(Pc& pc, int channel, bool cp437) : pc_(pc), channel_(channel), cp437_(cp437) {}
  void text(std::string_view line) override;
  void control(std::string_view bytes) override;
  void flush() override;

 private:
  void add(std::string_view bytes);

  Pc& pc_;
  int channel_;
  bool cp437_;
  std::string pending_;
};

// The printer of the host layer (DosError 57 when it fails).
class PrinterSink : public ReportSink {
 public:
  explicit PrinterSink(Pc& pc) : pc_(pc) {}
  void text(std::string_view line) override;
  void control(std::string_view bytes) override;

 private:
  Pc& pc_;
};

// The box lines of a printed sheet (code page 437).
struct SheetLines {
  std::string top, heading1, heading2, separator, bottom;
};
const SheetLines& Sheet();

// The heading block of one sheet.
void PrintSheetHeader(Pc& pc, ReportSink& out, int sheetNumber);

// Prints records first..last of the escrow file as sheets of `reportLines`
// lines, from condensed print on to the closing form feed.
void PrintSheets(Pc& pc, EscrowState& st, ReportSink& out, std::int64_t first, std::int64_t last,
                 int reportLines);

// Main menu item 3.
void EscrowReport(Pc& pc, EscrowState& st);

}  // namespace vwk::escrow
