/*
 * Lists the escrow file's records as screen pages or as boxed sheets. EscrowReport reopens the
 * file, lets ROUTE choose the destination, and then runs either ListOnScreen or PrintSheets. Both
 * read records by number through kEscrowChannel into st.escrowRecord, so the record held there
 * before is overwritten. PrintSheets knows only the ReportSink interface; ChannelSink collects
 * lines into blocks, while PrinterSink sends each line at once.
 */
#include "escrow/report.h"

#include "escrow/print_template.h"
#include "escrow/route.h"
#include "escrow/support.h"
#include "platform/cp437.h"
#include "platform/error.h"
#include "services/dates.h"
#include "services/devices.h"
#include "services/files.h"
#include "services/screen.h"

namespace vwk::escrow {

namespace {

// Fields and items pair up by position, so the item list in PrintSheets must keep this order. The
// two-character field for the mark takes the place of the rule between amount and balance plus one
// blank, which keeps the line at 99 characters, as wide as RuleLine's.
constexpr char kPrintTemplate[] =
    "| \\        \\ |\\                         \\\\                      \\| $$#,###.## "
    "\\\\$$#,###.## | #### |";
constexpr char kScreenTemplate[] =
    "\\        \\ \\                         \\ $$#,###.## \\\\=$$#,###.## #### ";
constexpr char kScreenHeading[] =
    " Date        Description                   Amount       Balance   No.";
constexpr char kMargin[] = "       ";  // the sheet starts in column 8
constexpr int kSheetLines = 55;

// Code page 437 box-drawing characters.
constexpr char kH = '\xC4', kV = '\xB3';

// A box line: left, the five column widths of horizontal lines, joints, right.
std::string RuleLine(char left, char joint, char right) {
  // These widths must match the cells passed to TextLine and the columns of kPrintTemplate. They
  // add up to 93, and with six border characters a line has 99.
  static constexpr int kWidths[] = {12, 51, 12, 12, 6};
  std::string line(1, left);
  for (std::size_t i = 0; i < std::size(kWidths); ++i) {
    line.append(static_cast<std::size_t>(kWidths[i]), kH);
    line += i + 1 < std::size(kWidths) ? joint : right;
  }
  return line;
}

std::string TextLine(std::initializer_list<std::string_view> cells) {
  std::string line(1, kV);
  for (std::string_view cell : cells) {
    line.append(cell);
    line += kV;
  }
  return line;
}

std::string Mark(const AccountRecord& r) {
  return std::string(1, static_cast<char>(r.mark));
}

}  // namespace

// The line end is added here, after any conversion. Text stays in pending_ until it reaches 65536
// bytes, and no destructor writes the remainder, so a user of the sink must finish with flush().
void ChannelSink::add(std::string_view bytes) {
  constexpr std::size_t kBlock = 1 << 16;
  pending_.append(bytes);
  pending_ += "\r\n";
  if (pending_.size() >= kBlock) flush();
}

void ChannelSink::text(std::string_view line) {
  add(cp437_ ? std::string(line) : Cp437ToUtf8(line));
}

// Skips the conversion done in text(), so printer codes reach the file byte for byte whatever
// cp437_ says.
void ChannelSink::control(std::string_view bytes) {
  add(bytes);
}

void ChannelSink::flush() {
  if (pending_.empty()) return;
  WriteText(pc_, channel_, pending_, false);
  // Cleared only after the write has returned, so a write that throws leaves the text pending.
  pending_.clear();
}

void PrinterSink::text(std::string_view line) {
  std::string bytes(line);
  bytes += "\r\n";
  if (!PrinterWrite(pc_, bytes)) throw DosError(err::kDeviceIoError, "printer");
}

void PrinterSink::control(std::string_view bytes) {
  text(bytes);
}

// Built on the first call and shared from then on. The initializers follow the member order of
// SheetLines: top, two headings, separator, bottom.
const SheetLines& Sheet() {
  static const SheetLines lines{
      RuleLine('\xDA', '\xC2', '\xBF'),
      TextLine({"    Date    ", " Transaction Description                           ",
                "   Amount   ", "    Balance ", " entry"}),
      TextLine({"            ", "                                                   ",
                "            ", "  remaining ", "  no. "}),
      RuleLine('\xC3', '\xC5', '\xB4'),
      RuleLine('\xC0', '\xC1', '\xD9'),
  };
  return lines;
}

void PrintSheetHeader(Pc& pc, ReportSink& out, int sheetNumber) {
  out.text(std::string(21, ' ') + "Sheet " + std::to_string(sheetNumber) +
           " of escrow transactions as of " + DATETEXT(pc));
  const SheetLines& s = Sheet();
  for (const std::string* line : {&s.top, &s.heading1, &s.heading2, &s.separator}) {
    out.text(kMargin + *line);
  }
}

// reportLines counts records only: with 55, a full sheet also has a title, four heading lines and
// the bottom rule, 61 lines in all. If first is greater than last, one sheet with headings and no
// records comes out.
void PrintSheets(Pc& pc, EscrowState& st, ReportSink& out, std::int64_t first, std::int64_t last,
                 int reportLines) {
  int sheetNumber = 1;
  int lineCount = 0;
  out.control("\x0f");  // condensed print on
  PrintSheetHeader(pc, out, sheetNumber);
  for (std::int64_t n = first; n <= last; ++n) {
    st.escrowRecord = ReadRecord(pc, kEscrowChannel, n);
    const AccountRecord& r = st.escrowRecord;
    // The number field holds four digits; from record 10000 on the entry prints as "%10000" and
    // the line grows by two characters.
    out.text(kMargin +
             FillTemplate(kPrintTemplate, {DAY2DATE(r.date), r.description, r.secondText, r.amount,
                                           Mark(r), r.balance, static_cast<double>(n)}));
    if (++lineCount == reportLines) {
      lineCount = 0;
      ++sheetNumber;
      out.text(kMargin + Sheet().bottom);
      out.control("\x0c");
      PrintSheetHeader(pc, out, sheetNumber);
    }
  }
  out.text(kMargin + Sheet().bottom);
  out.control("\x12\x0c");  // condensed print off, form feed
  // Needed for ChannelSink, which may still hold the last lines.
  out.flush();
}

namespace {

void ListOnScreen(Pc& pc, EscrowState& st, std::int64_t first, std::int64_t last, int reportLines) {
  const int rows = st.display.ScreenRows;
  CLS(pc);
  LOCATE(pc, 1, 1);
  // The heading is printed before VIEWPRINT sets the range, because row 1 lies outside it.
  PRINT(pc, kScreenHeading);
  VIEWPRINT(pc, 2, rows);
  LOCATE(pc, 2, 1);
  int lineCount = 0;
  for (std::int64_t n = first; n <= last; ++n) {
    st.escrowRecord = ReadRecord(pc, kEscrowChannel, n);
    const AccountRecord& r = st.escrowRecord;
    PRINT(pc, FillTemplate(kScreenTemplate, {DAY2DATE(r.date), r.secondText, r.amount, Mark(r),
                                             r.balance, static_cast<double>(n)}));
    if (++lineCount == reportLines) {
      PRINT(pc, "press a key for the next page.", false);
      // Escape brings up the exit question here; after "N" GETKEY returns an empty text and the
      // listing goes on.
      GETKEY(pc, 0);
      CLS(pc);
      lineCount = 0;
    }
  }
  PRINT(pc, "Press a key to exit this report routine.", false);
  GETKEY(pc, 0);
  VIEWPRINT(pc);
}

}  // namespace

void EscrowReport(Pc& pc, EscrowState& st) {
  std::string message = " Escrow account transactions report ";
  std::string destination = st.PrinterFlag == 0 ? "No Printer" : "";
  int channel = 0;
  // Another escrow program may have added records since this channel last
  // read the file: a fresh open forgets what it read.
  CloseFile(pc, kEscrowChannel);
  OpenFile(pc, kEscrowChannel, st.DataPath() + st.AccountName + ".esc", FileMode::kRandom,
           kRecordLength);
  const std::int64_t length = FileLength(pc, kEscrowChannel);
  ROUTE(pc, destination, channel, length, message, st.display, st.routeMenu);
  COLOR(pc, st.ForeColour, st.BackColour);
  CLS(pc);
  const bool toScreen = destination == "CON";
  // Whatever is not one of ROUTE's three fixed words is the name of the file it has opened.
  const bool toFile = destination != "EXIT" && !toScreen && destination != "PRN";
  if (destination != "EXIT") {
    // On a 25-row screen this makes pages of 22 records, leaving room for the heading and the key
    // prompt.
    const int reportLines = toScreen ? st.display.ScreenRows - 3 : kSheetLines;
    const std::int64_t last = LastRecordNumber(length);
    std::int64_t first = 1;
    if (reportLines * static_cast<std::int64_t>(kRecordLength) < length) {
      CNTRLINE(pc, "Press `T' for total or `L' for last page only listing.", 12);
      // With 100 records and 55 lines, "L" starts at record 46. Any other key lists everything.
      if (GETKEY(pc, 0) == "L") first = std::max<std::int64_t>(1, last - reportLines + 1);
    }
    if (toScreen) {
      ListOnScreen(pc, st, first, last, reportLines);
    } else if (toFile) {
      ChannelSink sink(pc, channel, st.reportCp437);
      PrintSheets(pc, st, sink, first, last, reportLines);
    } else {
      PrinterSink sink(pc);
      PrintSheets(pc, st, sink, first, last, reportLines);
    }
  }
  // ROUTE sets channel for each destination but opens it only for a disk file, hence the IsOpen
  // test.
  if (channel > 0 && IsOpen(pc, channel)) CloseFile(pc, channel);
}

}  // namespace vwk::escrow
