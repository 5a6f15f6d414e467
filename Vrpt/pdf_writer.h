// PDF: the report's pages as the text report lays them out, one sheet per
// page, drawn in a monospaced font (DejaVu Sans Mono) so that columns,
// box-drawing characters and the code page's letters stand where they
// stand in the text. Built on cairo's PDF surface; without cairo at build
// time the writer refuses with a message.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "Vrpt/report_sink.h"

namespace vwk::report {

enum class Paper { kLetter, kA4 };

// "letter", "a4" (any case); false for anything else.
bool ParsePaper(std::string_view name, Paper& paper);
std::string PaperName(Paper paper);

struct PdfLayout {
  Paper paper = Paper::kLetter;
  double margin = 36;  // points on every side of the sheet (72 to the inch)
  // The text page's extent: the writer fits `columns` columns and `lines`
  // lines inside the margins (the report's page width and length).
  int columns = 80;
  int lines = 66;
  // A fixed pitch instead of fitting: characters and lines per inch from the
  // sheet's corner, margins ignored (label sheets, laid out in columns and
  // lines of the sheet).
  double cpi = 0, lpi = 0;
};

// Whether this build writes PDF.
bool PdfAvailable();

// Where the PDF's bytes go.
using PdfOut = std::function<void(std::string_view)>;

// A writer of text pages into PDF. A page longer than layout.lines goes on
// over as many sheets as it needs (an endless page). Throws ReportError
// when the font cannot be loaded or the build has no PDF.
std::unique_ptr<ReportSink> MakePdfWriter(PdfOut out, const PdfLayout& layout);

}  // namespace vwk::report
