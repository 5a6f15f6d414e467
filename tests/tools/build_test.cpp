// vwkforms build and decompile: round trips, source errors, the command line.
#include <gtest/gtest.h>

#include <sstream>

#include "platform/error.h"
#include "platform/host_files.h"
#include "tests/tools/tools_support.h"

namespace vwk::test {
namespace {

using BuildTest = ToolDir;

TEST_F(BuildTest, DemoSourcesDecompileToSourcesThatBuildTheSameBytes) {
  const std::string s = SamplesDir();
  const std::string a = Dir("a");
  auto r = Vwkforms({"build", s + "/screens/VWK-DB.src", s + "/contacts/CONTACTS.src", "-o", a});
  // ASSERT and not EXPECT, because the steps after it need the files that the run was to write.
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> built = Files("a");
  ASSERT_EQ(built, (std::vector<std::string>{"CALLS.FRM", "COMPANY.FRM", "CONTACT.FRM",
                                             "CONTACTS.VSL", "VWK-DB.Psl"}));
  // The application with its forms, the library, and a form on its own
  // (with the forms it links to).
  const std::string b = Dir("b");
  const std::string c = Dir("c");
  for (const auto& [file, out] : std::vector<std::pair<std::string, std::string>>{
           {"CONTACTS.VSL", b}, {"VWK-DB.Psl", b}, {"CALLS.FRM", c}}) {
    SCOPED_TRACE(file);
    r = Vwkforms({"decompile", a + "/" + file});
    ASSERT_EQ(r.status, 0) << r.err;
    WriteText(file + ".src", r.out);
    r = Vwkforms({"build", Path(file + ".src"), "-o", out});
    ASSERT_EQ(r.status, 0) << r.err;
  }
  // The application and the library were rebuilt into the same folder b, so between them they must
  // give back the five files of the first build.
  for (const auto& name : built) EXPECT_EQ(Read("a/" + name), Read("b/" + name)) << name;
  // CALLS.FRM alone brings back COMPANY and CONTACT through its links, but neither the library nor
  // the application file.
  EXPECT_EQ(Files("c"), (std::vector<std::string>{"CALLS.FRM", "COMPANY.FRM", "CONTACT.FRM"}));
  for (const auto& name : Files("c")) EXPECT_EQ(Read("a/" + name), Read("c/" + name)) << name;
  // The field names of the decompiled form come from its labels.
  const std::string text = ReadText("CONTACTS.VSL.src");
  EXPECT_NE(text.find("link=COMPANY.Company"), std::string::npos);
  EXPECT_NE(text.find("help COMPANY"), std::string::npos);
}

// Small sources with the less common constructs; each must come back to
// the same bytes through decompile.
TEST_F(BuildTest, SmallSourcesRoundTrip) {
  // Text is written in its screen column: offset 170 is row 2, column 6, hence the five blanks
  // before Hello. In the colours block the b stands in column 7 and recolours the e, while the
  // blank cells keep the fill.
  const char* cases[] = {
      // partial rows, an explicit start, blank colour cells, overrides
      "library LIB\n"
      "palette\n  a = 1F\n  b = yellow on red blink\nend\n"
      "screen ONE offset=170 cells=5 fill=a\n     Hello\ncolours\n      b\n"
      "screen TWO rows=25 fill=b start=40\n F1 Help\n"
      "word 5 = -3\n",
      // definitions only: field order as written, record length, widths, codes
      "definitions\n"
      "form MAIN noscreen\nfields\n  reclen=90 order=asis\n"
      "  Second 3 10-19 TEXT width=12 index=SECOND\n"
      "  First 2 10-13 INTEGER decimals=1\n"
      "  Flag 2 20 TOGGLE toggle=1,255 noentry\n"
      "  Pick 4 1-20 CHOICE link=OTHER.Name\n"
      "  Copy 5 1-10 LINKCOPY link=OTHER.#2\n"
      "  word 17 = 99\n"
      "end\n"
      "form OTHER noscreen\nfields\n  Name 1 1-20 UPPER\n  When 2 1-10 DATE\nend\n",
      // an application whose help screen comes before its form, and a
      // screen of its own
      "application APP\npalette\n  x = black on cyan\nend\n"
      "help F fill=x rows=1-2\nHelp line\n\n"
      "screen LOGO rows=3 fill=x\n╔═╗\n"
      "form F rows=1-1 fill=x\nName:\nfields\n  Name 1 7-20 TEXT\nend\n",
  };
  int n = 0;
  for (const char* source : cases) {
    SCOPED_TRACE(source);
    // The number keeps the files of the cases apart: case 0 uses 0.src and the folders 0a and 0b.
    const std::string id = std::to_string(n++);
    WriteText(id + ".src", source);
    const std::string a = Dir(id + "a");
    auto r = Vwkforms({"build", Path(id + ".src"), "-o", a});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto built = Files(id + "a");
    ASSERT_FALSE(built.empty());
    const std::string b = Dir(id + "b");
    for (const auto& name : built) {
      if (name.ends_with(".FRM") && built.size() > 1 && name != built.front() &&
          std::string(source).starts_with("definitions")) {
        continue;  // one definition brings its linked forms along
      }
      r = Vwkforms({"decompile", a + "/" + name, "-o", Path(id + name + ".src")});
      ASSERT_EQ(r.status, 0) << r.err;
      r = Vwkforms({"build", Path(id + name + ".src"), "-o", b});
      ASSERT_EQ(r.status, 0) << r.err << ReadText(id + name + ".src");
    }
    // Comparing the lists first catches an extra file, which the loop over built would miss.
    EXPECT_EQ(Files(id + "b"), built);
    for (const auto& name : built)
      EXPECT_EQ(Read(id + "a/" + name), Read(id + "b/" + name)) << name;
  }
}

TEST_F(BuildTest, CompiledLayoutOfAFormDefinition) {
  WriteText("f.src",
            "definitions\nform MAIN noscreen\nfields\n"
            "  When   3 20 DATE index=WHEN\n"
            "  Name   2 10-29 TEXT\n"
            "  Phone  3 40 PHONE\n"
            "  Pick   4 10-30 CHOICE link=OTHER.Code\n"
            "  Copy   5 10-14 LINKCOPY link=OTHER.Code\n"
            "  Flag   6 10 TOGGLE toggle=YN noentry\n"
            "end\n"
            "form OTHER noscreen\nfields\n  Code 1 1-5 INTEGER decimals=0\nend\n");
  auto r = Vwkforms({"build", Path("f.src"), "-o", Dir("out")});
  ASSERT_EQ(r.status, 0) << r.err;
  const Bytes b = Read("out/MAIN.FRM");
  // A 7-byte header comes before the body, and its last two bytes give the body's length, low byte
  // first. 6002 bytes are 3001 words: the words 0 to 20, then 20 for each of up to 149 fields.
  ASSERT_EQ(b.size(), 7u + 6002u);
  EXPECT_EQ(b[0], 0xFD);
  EXPECT_EQ(b[5] | (b[6] << 8), 6002);
  // Word i of the body, low byte first: word(0) is made of bytes 7 and 8. The cast makes values
  // above 32767 negative.
  auto word = [&](int i) { return static_cast<std::int16_t>(b[7 + 2 * i] | (b[8 + 2 * i] << 8)); };
  EXPECT_EQ(word(0), 6);
  // Fields row by row, left to right: Name, When, Phone, Pick, Copy, Flag.
  const int expected[][6] = {// row, first, last, width, type
                             {2, 10, 29, 20, 1}, {3, 20, 29, 2, 6},  {3, 40, 53, 10, 7},
                             {4, 10, 30, 2, 13}, {5, 10, 14, 2, 11}, {6, 10, 10, 1, 14}};
  // The record length starts at 1 and adds the stored widths: 1 + 20 + 2 + 10 + 2 + 2 + 1 = 38.
  // Stored and shown widths differ: a DATE takes 10 columns on the screen but 2 bytes in the
  // record, a PHONE 14 columns but 10 bytes.
  int record = 1;
  for (int k = 1; k <= 6; ++k) {
    SCOPED_TRACE(k);
    // Field k has its words at 20 * k + 1 onward, so field 1 starts at word 21. The source gives
    // only a first column for When, Phone and Flag; the last column must have been worked out from
    // the type, as 20 to 29 for the DATE.
    for (int w = 0; w < 5; ++w) EXPECT_EQ(word(20 * k + 1 + w), expected[k - 1][w]);
    record += expected[k - 1][3];
  }
  EXPECT_EQ(word(1), record);
  // When is written first in the source but is field 2 here, because Name on row 2 sorts before
  // it. Names are packed two letters to a word, the first in the low byte, and filled up with
  // blanks.
  EXPECT_EQ(word(20 * 2 + 11), 1);  // When indexed as WHEN
  EXPECT_EQ(word(20 * 2 + 12), 'W' | ('H' << 8));
  EXPECT_EQ(word(20 * 2 + 13), 'E' | ('N' << 8));
  EXPECT_EQ(word(20 * 2 + 14), ' ' | (' ' << 8));
  EXPECT_EQ(word(20 * 4 + 6), 'O' | ('T' << 8));  // link form OTHER, blank-padded
  EXPECT_EQ(word(20 * 4 + 8), 'R' | (' ' << 8));
  // The link is stored as a field number, not a name: Code is field 1 of OTHER.
  EXPECT_EQ(word(20 * 4 + 10), 1);
  // Unlike names, the two toggle letters take a word each.
  EXPECT_EQ(word(20 * 6 + 6), 'Y');
  EXPECT_EQ(word(20 * 6 + 7), 'N');
  EXPECT_EQ(word(20 * 6 + 18), 1);
}

struct ErrorCase {
  const char* fields;  // lines of the fields block of form MAIN (form OTHER exists)
  int line;            // expected line (the fields block starts at line 4)
  const char* message;
};

TEST_F(BuildTest, SourceErrorsNameTheirLineAndWriteNothing) {
  const ErrorCase cases[] = {
      {"  A 2 10-20 TEXT\n  B 2 15-25 TEXT\n", 5, "overlaps field A"},
      {"  A 0 10-20 TEXT\n", 4, "off the form"},
      {"  A 25 10-20 TEXT\n", 4, "row 25 is the status line"},
      {"  A 3 75-85 TEXT\n", 4, "off the screen"},
      {"  A 3 10-20 TEXTE\n", 4, "unknown field type 'TEXTE'"},
      {"  A 3 10-20 LINKCOPY link=NOPE.Name\n", 4, "form NOPE, which is not defined"},
      {"  A 3 10-20 CHOICE link=OTHER.Nope\n", 4, "field Nope, which form OTHER does not have"},
      {"  A 3 10-18 DATE\n", 4, "a DATE field is 10 columns wide, not 9"},
      {"  A 3 10-22 PHONE\n", 4, "a PHONE field is 14 columns wide, not 13"},
      {"  A 3 10-21 SSN\n", 4, "a SSN field is 11 columns wide, not 12"},
      {"  A 3 10-18 ZIP\n", 4, "a ZIP field is 10 columns wide, not 9"},
      {"  A 3 10-20 TEXT index=TOOLONGNAME\n", 4,
       "index name 'TOOLONGNAME' is not a DOS file name"},
      {"  A 3 10-20 TEXT index=BAD*\n", 4, "is not a DOS file name"},
      {"  A 3 10-20 TEXT index=IX\n  B 4 10-20 TEXT index=IX\n", 5, "index name IX is used twice"},
      {"  A 3 10-20 TEXT\n  A 4 10-20 TEXT\n", 5, "field A is defined twice"},
      {"  A 3 10 TOGGLE\n", 4, "needs toggle=XY"},
      {"  A 3 10-20 TEXT decimals=2\n", 4, "decimals= applies to"},
      {"  A 3 10-20 CHOICE\n", 4, "needs link=FORM.FIELD"},
      {"  A 3 10-20 LINKCOPY link=MAIN.B\n  B 4 10-20 TEXT\n", 4, "cannot link to itself"},
      {"  A 3 10-20 LINKCOPY link=OTHER.Copy\n", 4, "which is itself a link"},
      {"  A 3 10-20 TEXT bogus\n", 4, "unknown field option 'bogus'"},
      {"  A 3 10-20\n", 4, "expected 'NAME ROW FIRST-LAST TYPE"},
      {"  A 3 10 TEXT\n", 4, "give the last column"},
      {"  9A 3 10-20 TEXT\n", 4, "field name '9A'"},
      {"  reclen=3\n  A 3 10-20 TEXT\n", 2, "reclen=3 is shorter than the fields need (12)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fields);
    // OTHER is always there as a valid link target. Its field Copy is itself a link back to MAIN,
    // which serves the case that links to a link.
    WriteText("e.src", std::string("definitions\nform MAIN noscreen\nfields\n") + c.fields +
                           "end\nform OTHER noscreen\nfields\n  Name 1 1-20 TEXT\n"
                           "  Copy 2 1-20 LINKCOPY link=MAIN.#1\nend\n");
    const std::string out = Dir("out");
    const auto r = Vwkforms({"build", Path("e.src"), "-o", out});
    EXPECT_EQ(r.status, 1);
    // The message must begin with the source path and the line, as in e.src:4:, so that the author
    // of a source can go straight to the fault.
    const std::string want = Path("e.src") + ":" + std::to_string(c.line) + ": ";
    EXPECT_NE(r.err.find(want), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_TRUE(Files("out").empty());
  }
}

// The top and bottom of a double frame across the screen.
std::string FrameRow(const char* left, const char* right) {
  // One corner, 78 bars and one corner make 80 columns, the full width of the screen.
  std::string row = left;
  for (int i = 0; i < 78; ++i) row += "\u2550";
  return row + right;
}
const std::string kFrameTop = FrameRow("\u2554", "\u2557");
const std::string kFrameBottom = FrameRow("\u255a", "\u255d");

TEST_F(BuildTest, FormLevelErrors) {
  std::string many = "definitions\nform MAIN noscreen\nfields\n";
  for (int k = 1; k <= 150; ++k)
    many += "  F" + std::to_string(k) + " " + std::to_string(1 + (k - 1) / 10) + " " +
            std::to_string(1 + 8 * ((k - 1) % 10)) + "-" + std::to_string(7 + 8 * ((k - 1) % 10)) +
            " TEXT\n";
  many += "end\n";
  // The 182 words of the library case are two directory blocks of 11 for one screen plus 2 * 80
  // cells. In the last case the bad row has a frame character, two blanks and 77 letters, so it is
  // exactly 80 wide and passes the width check, but leaves no place for the right frame.
  const struct {
    std::string source;
    int line;
    const char* message;
  } cases[] = {
      {many, 153, "more than 149 fields (150)"},
      {"application TOO-LONG-NAME\n", 1, "is not a DOS file name"},
      {"application APP\nform BAD.NAME noscreen\nfields\n  A 1 1-2 TEXT\nend\n", 2,
       "form name 'BAD.NAME' is not a DOS file name"},
      {"definitions\nform A noscreen\nfields\n  X 1 1-2 TEXT\nend\nform A noscreen\nfields\n  X 1 "
       "1-2 TEXT\nend\n",
       6, "form A is defined twice (first at line 2)"},
      {"application APP\nhelp NOFORM fill=a\n", 2, "fill symbol 'a' is not in the palette"},
      {"application APP\npalette\n  a = 1F\nend\nhelp NOFORM rows=1 fill=a\nx\n", 5,
       "help for form NOFORM, which is not defined"},
      {"library L maxwords=100\npalette\n  a = 1F\nend\nscreen S rows=1-2 fill=a\n", 1,
       "the library needs 182 words; maxwords is 100"},
      {"library L\npalette\n  a = 1F\nend\nscreen S rows=1\nxyz\ncolours\nq\n", 8,
       "colour symbol 'q'"},
      {"library L\npalette\n  a = 1F\nend\nscreen S rows=1 fill=a\n\tx\n", 6, "tab in screen text"},
      {"library L\npalette\n  a = purple on blue\nend\n", 3, "bad colour 'purple on blue'"},
      {"library L\npalette\n  a = 1F\nend\nscreen S rows=1 fill=a\n" + std::string(81, 'x') + "\n",
       6, "longer than 80 columns"},
      {"library L\npalette\n  a = 1F\nend\nscreen S rows=1 fill=a\nx\nscreen S rows=2 fill=a\ny\n",
       7, "two screens named S (first at line 5)"},
      {"nonsense\n", 1, "must start with"},
      {"application APP\npalette\n  a = 1F\nend\nform A rows=1 fill=a\nx\nfields\n  X 1 1-2 "
       "TEXT\nend\nhelp A rows=1-3 fill=a\n" +
           kFrameTop + "\n\u2551  " + std::string(77, 'x') + "\n" + kFrameBottom + "\n",
       12, "help screen !: the text runs over the right side of its frame"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source.substr(0, 80));
    WriteText("e.src", c.source);
    const auto r = Vwkforms({"build", Path("e.src"), "-o", Dir("out")});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(Path("e.src") + ":" + std::to_string(c.line) + ": "), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    // The folder has to stay empty also where the fault comes late in the source, so nothing may
    // be written before the whole source has been checked.
    EXPECT_TRUE(Files("out").empty());
  }
}

TEST_F(BuildTest, AnErrorInOneSourceKeepsEveryFileUnwritten) {
  WriteText("good.src", "definitions\nform A noscreen\nfields\n  X 1 1-2 TEXT\nend\n");
  WriteText("bad.src", "definitions\nform B noscreen\nfields\n  X 1 1-2 TEXTX\nend\n");
  // The valid source is named first, so a builder that wrote each source's files as soon as it was
  // done would leave A.FRM behind and fail here.
  const auto r = Vwkforms({"build", Path("good.src"), Path("bad.src"), "-o", Dir("out")});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(Files("out").empty());
}

TEST_F(BuildTest, CommandLine) {
  // Status 0 is success, 2 a command line that cannot be understood, and 1 a well-formed command
  // whose input is missing or unusable.
  for (const char* cmd : {"build", "decompile", "export", "import"}) {
    SCOPED_TRACE(cmd);
    auto r = Vwkforms({cmd, "--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find(std::string("usage: vwkforms ") + cmd), std::string::npos);
    r = Vwkforms({cmd});  // missing arguments
    EXPECT_EQ(r.status, 2);
    r = Vwkforms({cmd, "--no-such-option", "x"});
    EXPECT_EQ(r.status, 2);
  }
  EXPECT_EQ(Vwkforms({}).status, 2);
  EXPECT_EQ(Vwkforms({"frobnicate"}).status, 2);
  EXPECT_EQ(Vwkforms({"--help"}).status, 0);
  EXPECT_EQ(Vwkforms({"build", Path("missing.src")}).status, 1);
  EXPECT_EQ(Vwkforms({"decompile", Path("missing.VSL")}).status, 1);
  WriteText("x.txt", "hello");
  EXPECT_EQ(Vwkforms({"decompile", Path("x.txt")}).status, 1);
  WriteText("short.FRM", "abc");
  EXPECT_EQ(Vwkforms({"decompile", Path("short.FRM")}).status, 1);
}

// A one-form application whose PHONE and DATE fields start at column 17,
// with the templates painted from column `phoneAt` and `dateAt`.
std::string PhonesSource(int phoneAt, int dateAt, const char* phoneTemplate = "(   )    -    ") {
  // A template painted from column n needs n - 1 blanks before it, so both arguments must be at
  // least 1. The fields stay at column 17 whatever is passed; moving just the painting is what
  // creates a mismatch.
  return "application PHONES\npalette\n  b = white on blue\nend\nform PEOPLE fill=b\n" +
         std::string(phoneAt - 1, ' ') + phoneTemplate + "\n" + std::string(dateAt - 1, ' ') +
         "  -  -19  \n" + "fields\n  Phone 1 17 PHONE\n  Birthday 2 17 DATE\nend\n";
}

TEST_F(BuildTest, MissingOutputFolderIsMade) {
  WriteText("PHONES.src", PhonesSource(17, 17));
  // Two levels are given, out and demo inside it, so making just the last folder would not be
  // enough.
  const auto r = Vwkforms({"build", Path("PHONES.src"), "-o", Path("out/demo")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Files("out/demo"), (std::vector<std::string>{"PEOPLE.FRM", "PHONES.VSL"}));
}

// An output folder that cannot be made fails the build as any other failure
// does, names the folder, and leaves none of the folders it would have made.
TEST_F(BuildTest, AnOutputFolderThatCannotBeMadeFailsTheBuildAndLeavesNothing) {
  WriteText("PHONES.src", PhonesSource(17, 17));
  const int failure = Vwkforms({"build", Path("missing.src"), "-o", Path("x")}).status;
  ASSERT_NE(failure, 0);
  EXPECT_FALSE(fs::exists(Path("x")));
  // Through the command: a file where a folder should be.
  WriteText("plain", "a file");
  const auto r = Vwkforms({"build", Path("PHONES.src"), "-o", Path("plain/out")});
  EXPECT_EQ(r.status, failure);
  EXPECT_NE(r.err.find(Path("plain/out") + ": cannot create the folder: "), std::string::npos)
      << r.err;
  EXPECT_EQ(ReadText("plain"), "a file");
  // The disk refusing the second of the three folders (the fault plan): the
  // first one made is taken away again.
  HostFiles files;
  files.faults().failNth(FileOp::kMakeFolder, 2, err::kDiskFull);
  std::ostringstream err;
  EXPECT_EQ(forms::MakeOutputFolder(files, Path("new/a/b"), err), failure);
  EXPECT_NE(err.str().find(Path("new/a/b") + ": cannot create the folder: "), std::string::npos)
      << err.str();
  EXPECT_NE(err.str().find(DosError(err::kDiskFull).what()), std::string::npos) << err.str();
  EXPECT_FALSE(fs::exists(Path("new")));
}

// Painted separators that do not sit where the field's display puts them
// are warned about; the files are written all the same.
TEST_F(BuildTest, FieldsOffTheirPaintedSeparatorsAreWarnedNotRefused) {
  // The DATE template has its dashes in its third and sixth places, so painted from column 17 they
  // fall on 19 and 22. Painted from 18 they fall on 20 and 23, and column 19 is blank. A template
  // without any separators gives no warning, as there is nothing to line up with.
  const struct {
    const char* what;
    std::string source;
    const char* warning;  // "" = none
  } cases[] = {
      {"lined up", PhonesSource(17, 17), ""},
      {"date one column right", PhonesSource(17, 18),
       "field Birthday (DATE, row 2, columns 17-26) does not line up with the painted "
       "separators: column 19 shows ' ' where the display puts '-'"},
      {"phone one column left", PhonesSource(16, 17),
       "field Phone (PHONE, row 1, columns 17-30) does not line up"},
      {"nothing painted", PhonesSource(17, 17, "              "), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteText("PHONES.src", c.source);
    // Each case writes to its own folder, so the check for PEOPLE.FRM cannot be met by a file from
    // the case before.
    const std::string out = Dir(std::string("out-") + c.what);
    const auto r = Vwkforms({"build", Path("PHONES.src"), "-o", out});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::exists(out + "/PEOPLE.FRM"));
    if (*c.warning == 0) {
      // A form that lines up must give no output at all on the error stream, not merely lack this
      // one warning.
      EXPECT_EQ(r.err, "");
    } else {
      EXPECT_NE(r.err.find(std::string("PHONES.src:")), std::string::npos) << r.err;
      // Only the start of the message is given for the phone case, so the search is for a part of
      // the text.
      EXPECT_NE(r.err.find(std::string("warning: ") + c.warning), std::string::npos) << r.err;
    }
  }
}

}  // namespace
}  // namespace vwk::test
