// PDF: the pages the text report lays out, read back with pdftotext (where
// poppler-utils is installed): the same number of pages, the same text on
// each, the code page's letters and box-drawing characters among it, on
// letter or A4 paper inside the margins asked for.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "Vrpt/pdf_writer.h"
#include "platform/host_files.h"
#include "tests/report/report_fixture.h"

namespace vwk::test {
namespace {

// A command's standard output (its arguments quoted for the shell).
std::string Output(const std::vector<std::string>& args) {
  std::string cmd;
  for (const auto& a : args) {
    cmd += " '";
    for (const char c : a) cmd += c == '\'' ? std::string("'\\''") : std::string(1, c);
    cmd += "'";
  }
  std::string out;
  if (FILE* p = ::popen(cmd.c_str(), "r")) {
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    ::pclose(p);
  }
  return out;
}

bool Have(const char* tool) {
  return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// Each page's words, line by line, free of the blanks between them.
std::vector<std::vector<std::string>> PageWords(const std::string& text) {
  std::vector<std::vector<std::string>> pages(1);
  std::string line;
  auto endLine = [&]() {
    std::istringstream words(line);
    std::string w, joined;
    while (words >> w) joined += (joined.empty() ? "" : " ") + w;
    if (!joined.empty()) pages.back().push_back(joined);
    line.clear();
  };
  for (const char c : text) {
    if (c == '\n') {
      endLine();
    } else if (c == '\f') {
      endLine();
      pages.emplace_back();
    } else {
      line += c;
    }
  }
  endLine();
  // pdftotext ends the last page with a form feed.
  while (pages.size() > 1 && pages.back().empty()) pages.pop_back();
  return pages;
}

class Pdf : public ReportDir {
 protected:
  void SetUp() override {
    if (!report::PdfAvailable()) GTEST_SKIP() << "this build has no PDF writer (no cairo)";
    if (!Have("pdftotext") || !Have("pdfinfo"))
      GTEST_SKIP() << "pdftotext and pdfinfo (poppler-utils) are not installed";
    MakeDemo();
  }

  // A definition written as text and as PDF: the text, and the PDF's text.
  std::pair<std::string, std::string> Both(const report::Definition& def, const std::string& form,
                                           const std::string& pdf) {
    report::ReportSource source(DemoApp(), form);
    report::RunOptions o;
    o.today = kReportDay;
    const std::string txt = Path("out.txt");
    report::WriteToFile(def, source, report::Format::kText, txt, {true, true}, o);
    report::WriteToFile(def, source, report::Format::kPdf, Path(pdf), {true, true}, o);
    return {ReadText("out.txt"), Output({"pdftotext", "-layout", Path(pdf), "-"})};
  }

 public:
  report::Definition Demo(const std::string& name) {
    return report::ParseDefinition(ReadText("demo/" + name), name);
  }
};

TEST_F(Pdf, PagesAndTheirTextAreTheTextReports) {
  struct Case {
    const char* name;
    const char* form;
    std::function<report::Definition(Pdf&)> def;
    int minPages;
  };
  const std::vector<Case> cases = {
      {"BYSTATE on short pages", "COMPANY",
       [](Pdf& t) {
         auto d = t.Demo("BYSTATE.RPD");
         std::get<report::ReportDef>(d).pageLength = 20;
         return d;
       },
       3},
      {"CALLLOG, wide", "CALLS", [](Pdf& t) { return t.Demo("CALLLOG.RPD"); }, 1},
      {"labels on a 3x10 sheet", "CONTACT",
       [](Pdf& t) {
         auto d = t.Demo("LABELS.LBD");
         auto& l = std::get<report::LabelDef>(d);
         l.sheet = "3x10";
         l.lines.resize(std::min<std::size_t>(l.lines.size(), 6));
         return d;
       },
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto [text, pdf] = Both(c.def(*this), c.form, "out.pdf");
    const auto want = PageWords(text), got = PageWords(pdf);
    ASSERT_GE(static_cast<int>(want.size()), c.minPages) << text;
    const std::string info = Output({"pdfinfo", Path("out.pdf")});
    EXPECT_NE(info.find("Pages:           " + std::to_string(want.size()) + "\n"),
              std::string::npos)
        << info;
    ASSERT_EQ(got.size(), want.size()) << pdf;
    for (std::size_t p = 0; p < want.size(); ++p) EXPECT_EQ(got[p], want[p]) << "page " << p + 1;
  }
}

TEST_F(Pdf, CodePageLettersAndBoxDrawingAreDrawn) {
  auto d = Demo("BYSTATE.RPD");
  auto& r = std::get<report::ReportDef>(d);
  r.titles = {"╔══╗ Café Über Straße ½ ░▒▓ ┌─┬─┐ │π│"};
  const auto [text, pdf] = Both(d, "COMPANY", "letters.pdf");
  EXPECT_NE(text.find(r.titles[0]), std::string::npos) << text;
  EXPECT_NE(pdf.find(r.titles[0]), std::string::npos) << pdf;
}

TEST_F(Pdf, PaperAndMargins) {
  struct Case {
    const char* paper;
    const char* margin;
    const char* size;  // as pdfinfo tells it
    double left;       // points: the left edge of the text
  };
  const std::vector<Case> cases = {
      {"letter", "1in", "612 x 792 pts (letter)", 72},
      {"a4", "10mm", "595.28 x 841.89 pts (A4)", 28.35},
      {"", "", "612 x 792 pts (letter)", 36},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.paper) + " " + c.margin);
    auto d = Demo("BYSTATE.RPD");
    auto& r = std::get<report::ReportDef>(d);
    r.paper.size = c.paper;
    r.paper.margin = c.margin;
    Both(d, "COMPANY", "paper.pdf");
    const std::string info = Output({"pdfinfo", Path("paper.pdf")});
    EXPECT_NE(info.find(c.size), std::string::npos) << info;
    // The leftmost word of the first page: the date at the margin.
    const std::string box =
        Output({"pdftotext", "-bbox", "-f", "1", "-l", "1", Path("paper.pdf"), "-"});
    double least = 1e9;
    for (std::size_t at = box.find("xMin=\""); at != std::string::npos;
         at = box.find("xMin=\"", at + 1))
      least = std::min(least, std::atof(box.c_str() + at + 6));
    EXPECT_NEAR(least, c.left, 0.5) << box.substr(0, 600);
  }
}

// The output failing under cairo (a full disk): the failure comes out of the
// run as itself, and the file is left as it was.
TEST_F(Pdf, AFailingOutputIsTheRunsFailure) {
  const auto def = Demo("BYSTATE.RPD");
  report::ReportSource source(DemoApp(), "COMPANY");
  std::size_t written = 0;
  auto sink = report::MakePdfWriter(
      [&](std::string_view b) {
        if (written + b.size() > 2000) throw report::ReportError{"out.pdf: the disk is full"};
        written += b.size();
      },
      report::PdfLayoutOf(def));
  report::RunOptions o;
  o.today = kReportDay;
  try {
    report::RunReport(std::get<report::ReportDef>(def), source, *sink, o);
    ADD_FAILURE() << "the run went on after its output failed";
  } catch (const report::ReportError& e) {
    EXPECT_EQ(e.message, "out.pdf: the disk is full");
  }
  EXPECT_LE(written, 2000u);

  // A failure that does not repeat (the output would take more bytes after
  // it): nothing more is handed to the output once it failed, the writer's
  // end included, so no file goes on with a hole in it.
  {
    bool failed = false;
    std::size_t after = 0;
    {
      auto once = report::MakePdfWriter(
          [&](std::string_view b) {
            if (failed) {
              after += b.size();
              return;
            }
            if (written + b.size() > 100) {
              failed = true;
              throw report::ReportError{"out.pdf: the disk is full"};
            }
            written += b.size();
          },
          report::PdfLayoutOf(def));
      written = 0;
      EXPECT_THROW(report::RunReport(std::get<report::ReportDef>(def), source, *once, o),
                   report::ReportError);
    }
    EXPECT_TRUE(failed);
    EXPECT_EQ(after, 0u) << "bytes written after the output failed";
  }

  WriteText("kept.pdf", "the old file");
  EXPECT_THROW(
      report::WriteToFile(def, source, report::Format::kPdf, Path("kept.pdf"), {false, true}, o),
      report::ReportError);
  EXPECT_EQ(ReadText("kept.pdf"), "the old file");
}

// A full disk met while cairo hands over the PDF (a report far larger than
// the output's buffer, so the first write to the disk is made from inside
// cairo's output callback): the run fails naming the file, the file that
// was there is kept and no temporary is left beside it.
TEST_F(Pdf, AFullDiskInsideCairoFailsTheRunAndLeavesNoTemporary) {
  std::string rows;
  for (int i = 1; i <= 3000; ++i)
    rows += std::to_string(i) + ",,Rep " + std::to_string(i % 37) + ",OH," +
            std::to_string(i % 500) + ".25," + std::to_string(i % 9) + ",1\n";
  MakeSales(rows);
  const report::Definition def = report::ParseDefinition(
      "report SALES\npage length=12\ncolumn Rep\ncolumn State\ncolumn Amount sum\n"
      "column Qty sum\nend\n",
      "BIG.RPD");
  report::ReportSource source(SalesApp(), "SALES");
  report::RunOptions o;
  o.today = kReportDay;
  const std::string whole = Path("whole.pdf");
  report::WriteToFile(def, source, report::Format::kPdf, whole, {true, true}, o);
  ASSERT_GT(fs::file_size(whole), 4u * 64 * 1024) << "too small to reach the disk inside cairo";

  WriteText("sales/full.pdf", "the old file");
  HostFiles files({{'C', "/"}});
  files.faults().failNth(FileOp::kWrite, 1, 61, /*sticky=*/true);
  report::WriteOptions options(true, true);
  options.files = &files;
  try {
    report::WriteToFile(def, source, report::Format::kPdf, Path("sales/full.pdf"), options, o);
    ADD_FAILURE() << "the run went on after the disk was full";
  } catch (const report::ReportError& e) {
    EXPECT_EQ(e.message, Path("sales/full.pdf") + ": disk full");
  }
  EXPECT_EQ(ReadText("sales/full.pdf"), "the old file");
  for (const auto& entry : fs::directory_iterator(Dir("sales"))) {
    const std::string name = entry.path().filename().string();
    EXPECT_EQ(name.find("full.pdf."), std::string::npos) << name << " left behind";
  }
}

}  // namespace
}  // namespace vwk::test
