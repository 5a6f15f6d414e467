// vwkforms export and import of form data.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdlib>

#include "tests/tools/tools_support.h"

namespace vwk::test {
namespace {

// Googletest constructs the fixture anew for each test, so the demo application is built again
// every time and a test may replace its data or index files without upsetting the next.
class DataTest : public ToolDir {
 protected:
  DataTest() { BuildDemo("demo"); }
};

// CSV and JSON alike; CONTACT holds 02-29-1900, a day ISO dates lack.
TEST_F(DataTest, ExportWithDeletedRecordsImportsBackToTheSameBytes) {
  for (const std::string format : {"csv", "json"})
    for (const char* form : {"COMPANY", "CONTACT", "CALLS"}) {
      SCOPED_TRACE(format + " " + form);
      const std::string frm = Path("demo/") + form + ".FRM";
      const std::string file = Path(std::string(form) + "." + format);
      auto r = Vwkforms({"export", frm, "--deleted", "--format", format, "-o", file});
      ASSERT_EQ(r.status, 0) << r.err;
      r = Vwkforms({"import", frm, file, "--data", Path(std::string(form) + ".copy")});
      ASSERT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(Read(std::string(form) + ".copy"), Read("demo/" + std::string(form) + ".DAT"));
      std::filesystem::remove(Path(std::string(form) + ".copy"));
    }
}

// With --plain-names every column name is letters, digits and "_" (the
// linked text NAME_text), which csv2rec takes; import reads it back to the
// same bytes. Without it the names stay as they were.
TEST_F(DataTest, PlainNamesAreTakenByStrictReadersAndImportBack) {
  const bool recutils = std::system("command -v csv2rec > /dev/null 2>&1") == 0;
  for (const char* form : {"CONTACT", "CALLS"}) {
    SCOPED_TRACE(form);
    const std::string frm = Path("demo/") + form + ".FRM";
    const std::string csv = Path(std::string(form) + ".csv");
    auto r = Vwkforms({"export", frm, "--deleted", "--plain-names", "-o", csv});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string header = ReadText(std::string(form) + ".csv").substr(0, 300);
    const std::string names = header.substr(0, header.find('\r'));
    EXPECT_EQ(
        names.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_,"),
        std::string::npos)
        << names;
    EXPECT_NE(names.find("_text"), std::string::npos) << names;
    if (recutils) {
      const std::string command = "csv2rec '" + csv + "' > /dev/null 2>&1";
      EXPECT_EQ(std::system(command.c_str()), 0) << names;
    }
    r = Vwkforms({"import", frm, csv, "--data", Path(std::string(form) + ".copy")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Read(std::string(form) + ".copy"), Read("demo/" + std::string(form) + ".DAT"));
    r = Vwkforms({"export", frm});
    EXPECT_NE(r.out.find(".text,"), std::string::npos);
  }
  if (!recutils) GTEST_SKIP() << "csv2rec is not installed (scripts/deps installs recutils)";
}

TEST_F(DataTest, ExportShowsValuesAsTheFormDoesAndLeavesDeletedRecordsOut) {
  // Without -o the CSV goes to standard output, which is where the checks below look for it.
  const auto r = Vwkforms({"export", Path("demo/CONTACT.FRM")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(
      r.out.starts_with("Record,Last_name,First_name,Title,Company,Company.text,Company_No,City,"));
  // The linked Company field gives two columns, the stored record number (1) and the text it
  // stands for (Acme Tool & Die). The leading line break ties the match to the start of a row.
  EXPECT_NE(
      r.out.find(
          "\r\n1,Adams,Margaret,Purchasing Manager,1,Acme Tool & Die,1,Cleveland,(216) 555-0142,"),
      std::string::npos);
  EXPECT_EQ(r.out.find("\r\n11,"), std::string::npos);  // record 11 is deleted
  // Record 12 keeps its number although 11 is left out, so the Record column shows gaps and is not
  // a running count of the rows.
  EXPECT_NE(r.out.find("\r\n12,"), std::string::npos);
  const auto co = Vwkforms({"export", Path("demo/COMPANY.FRM")});
  // The commas on both sides make each of these searches match a whole value and not part of a
  // longer one.
  EXPECT_NE(co.out.find(",44114-2301,"), std::string::npos);  // ZIP+4
  EXPECT_NE(co.out.find(",21401,"), std::string::npos);       // ZIP without the 4
  EXPECT_NE(co.out.find(",03-14-1962,"), std::string::npos);  // dates MM-DD-YYYY
  EXPECT_NE(co.out.find(",25000,"), std::string::npos);       // money as a plain number
}

// What export writes for stored bytes at the edges of each kind of value:
// the text the form shows where it reads back to the same bytes, quoted
// where CSV needs it, and raw bytes (#x and hex) where it would not; every
// record imports back to the same bytes.
TEST_F(DataTest, EachStoredValueExportsAsTextThatReadsBackOrAsRawBytes) {
  WriteText("f.src",
            "definitions\nform F noscreen\nfields\n  T 1 1-6 TEXT\n  U 2 1-4 UPPER\n"
            "  N 3 1-6 INTEGER\n  D 4 1-10 DATE\n  P 5 1-14 PHONE\n  S 6 1-11 SSN\n"
            "  Z 7 1-10 ZIP\nend\n");
  ASSERT_EQ(Vwkforms({"build", Path("f.src"), "-o", Dir("f")}).status, 0);
  const auto i16 = [](int v) {
    return std::string{static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)};
  };
  struct Case {
    const char* what;
    std::string t, u;
    int n, d;
    std::string p, s, z;
    const char* csv;  // the row after its record number
  };
  // Day 1 is 01-01-1980; -30000 lies before the calendar. The digit groups
  // take any character where a digit goes, as the form does.
  const Case cases[] = {
      {"plain values", "Ann   ", "OH  ", 7, 3655, "2125551234", "123456789", "123456789",
       "Ann,OH,7,01-02-1990,(212) 555-1234,123-45-6789,12345-6789"},
      {"blanks", "      ", "    ", 0, -32765, std::string(10, ' '), std::string(9, ' '),
       std::string(9, ' '), ",,0,,,,"},
      {"text that reads as raw bytes", "#xAB  ", "AB  ", -32768, 1, "2125551234", "123456789",
       "12345    ", "#x237841422020,AB,-32768,01-01-1980,(212) 555-1234,123-45-6789,12345"},
      {"lower case in an UPPER field", "a,b\"c ", "abC ", 32767, -30000, "2125551234", "123456789",
       "123456789", "\"a,b\"\"c\",#x61624320,32767,#-30000,(212) 555-1234,123-45-6789,12345-6789"},
      {"blank first, code page 437, groups not all digits", " lead ", "\x8E   ", 1, 3655,
       "21255512a4", "12345678 ", "1234 6789",
       "\" lead\",\xC3\x84,1,01-02-1990,(212) 555-12a4,\"123-45-678 \",1234 -6789"},
  };
  std::string data, expected = "Record,F1,F2,F3,F4,F5,F6,F7\r\n";
  int record = 0;
  for (const Case& c : cases) {
    data += " " + c.t + c.u + i16(c.n) + i16(c.d) + c.p + c.s + c.z;
    expected += std::to_string(++record) + "," + c.csv + "\r\n";
  }
  WriteText("f/F.DAT", data);
  const auto r = Vwkforms({"export", Path("f/F.FRM"), "-o", Path("f.csv")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadText("f.csv"), expected);
  const auto back = Vwkforms({"import", Path("f/F.FRM"), Path("f.csv"), "--data", Path("copy")});
  ASSERT_EQ(back.status, 0) << back.err;
  EXPECT_EQ(Read("copy"), Read("f/F.DAT"));
}

// Import stores each way of writing a value as the form would: the plain
// forms export writes, and the others import also takes (a sign, blanks
// around a number, money with $ and commas, bare digits, raw bytes, code
// page 437 text).
TEST_F(DataTest, EachWayOfWritingAValueStoresTheSameBytesAsTheForm) {
  WriteText("g.src",
            "definitions\nform G noscreen\nfields\n  T 1 1-6 TEXT\n  U 2 1-4 UPPER\n"
            "  N 3 1-6 INTEGER\n  M 4 1-12 MONEY\n  P 5 1-14 PHONE\n  S 6 1-11 SSN\n"
            "  Z 7 1-10 ZIP\nend\n");
  ASSERT_EQ(Vwkforms({"build", Path("g.src"), "-o", Dir("g")}).status, 0);
  const auto i16 = [](int v) {
    return std::string{static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)};
  };
  const auto money = [](double v) {
    const auto bits = std::bit_cast<std::uint64_t>(v);
    std::string out;
    for (int i = 0; i < 8; ++i) out += static_cast<char>((bits >> (8 * i)) & 0xFF);
    return out;
  };
  struct Case {
    const char* row;
    std::string record;
  };
  const Case cases[] = {
      {"ab,ab,-5,12.5,(212) 555-1234,123-45-6789,12345",
       " ab    AB  " + i16(-5) + money(12.5) + "2125551234" + "123456789" + "12345    "},
      {"#x414243444546,aB,+5,\"$1,200.50\",2125551234,123456789,12345-6789",
       " ABCDEFAB  " + i16(5) + money(1200.5) + "2125551234" + "123456789" + "123456789"},
      {"\xC3\xA9,,  7 ,-0,,,123456789", " \x82     " + std::string("    ") + i16(7) + money(-0.0) +
                                            std::string(10, ' ') + std::string(9, ' ') +
                                            "123456789"},
  };
  std::string csv = "F1,F2,F3,F4,F5,F6,F7\r\n", want;
  for (const Case& c : cases) {
    csv += std::string(c.row) + "\r\n";
    want += c.record;
  }
  WriteText("g.csv", csv);
  const auto r = Vwkforms({"import", Path("g/G.FRM"), Path("g.csv"), "--data", Path("g.dat")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadText("g.dat"), want);
  // "#x" starts raw bytes even where the text would fit as it stands.
  WriteText("g.csv", "F1\r\n#xAB\r\n");
  const auto raw = Vwkforms({"import", Path("g/G.FRM"), Path("g.csv"), "--data", Path("h.dat")});
  EXPECT_EQ(raw.status, 1);
  EXPECT_NE(raw.err.find(":2: column F1: raw value #x needs 6 bytes"), std::string::npos)
      << raw.err;
}

// A quoted value left open is the one error an import reports, wherever it
// lies and whatever else is wrong before it.
TEST_F(DataTest, AQuoteLeftOpenIsTheOneErrorReported) {
  WriteText("f.src",
            "definitions\nform F noscreen\nfields\n  Name 1 1-10 TEXT\n"
            "  No 2 1-6 INTEGER\nend\n");
  ASSERT_EQ(Vwkforms({"build", Path("f.src"), "-o", Dir("f")}).status, 0);
  const struct {
    const char* what;
    const char* csv;
  } cases[] = {
      {"in a row", "F1,F2\nann,1\nbob,\"2\n"},
      {"after rows that do not fit", "F1,F2\nann,x\nbob,1,2\ncat,\"3\n"},
      {"after an unknown column", "F1,F9\nann,1\nbob,\"2\n"},
      {"with a Record column and --append", "Record,F1\n1,ann\n2,\"bob\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteText("bad.csv", c.csv);
    const auto r =
        Vwkforms({"import", Path("f/F.FRM"), Path("bad.csv"), "--data", Path("x.dat"), "--append"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, Path("bad.csv") + ":" +
                         (std::string(c.csv).find("cat") != std::string::npos ? "4" : "3") +
                         ": quoted value without its closing quote\n");
  }
}

// A CSV file is read a block of 64 KiB at a time: a value quoted with a
// doubled quote inside, a comma, a line end and a plain value read the
// same wherever the block ends among them.
TEST_F(DataTest, RowsReadTheSameWhereverABlockOfTheFileEnds) {
  WriteText("f.src",
            "definitions\nform F noscreen\nfields\n  Name 1 1-10 TEXT\n"
            "  No 2 1-6 INTEGER\nend\n");
  ASSERT_EQ(Vwkforms({"build", Path("f.src"), "-o", Dir("f")}).status, 0);
  const auto record = [](std::string name, int no) {
    name.resize(10, ' ');
    return " " + name + std::string{static_cast<char>(no & 0xFF), static_cast<char>(no >> 8)};
  };
  constexpr std::size_t kBlock = 64 * 1024;
  // The names q"x, and abcdefgh: a quoted value, then a plain one.
  const std::string special = "\"q\"\"x,\",7\r\nabcdefgh,8\r\n";
  for (std::size_t k = 1; k <= special.size(); ++k) {
    SCOPED_TRACE("the block ends " + std::to_string(k) + " bytes into the row");
    std::string csv = "F1,F2\r\n";
    std::string want;
    // Rows of 7 bytes, then one of 8 to 14 bytes, so that the special row
    // starts k bytes before the end of the first block.
    const std::size_t start = kBlock - k;
    while (start - csv.size() > 14) {
      csv += "pad,1\r\n";
      want += record("pad", 1);
    }
    const std::string fill(start - csv.size() - 4, 'p');
    csv += fill + ",2\r\n";
    want += record(fill, 2);
    ASSERT_EQ(csv.size(), start);
    csv += special + "end,3\r\n";
    want += record("q\"x,", 7) + record("abcdefgh", 8) + record("end", 3);
    WriteText("big.csv", csv);
    const auto r = Vwkforms({"import", Path("f/F.FRM"), Path("big.csv"), "--data", Path("x.dat")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadText("x.dat"), want);
    fs::remove(Path("x.dat"));
  }
}

TEST_F(DataTest, ImportWithoutRecordNumbersAndAppend) {
  WriteText("a.csv", "Name,When\r\nsmith,01-02-1990\r\n\"Doe, J\",\r\n");
  WriteText("more.csv", "F1,F2\nlee,1990-03-04\n");
  WriteText("f.src",
            "definitions\nform F noscreen\nfields\n  Name 1 1-10 UPPER\n  When 2 1-10 DATE\nend\n");
  // Field names without a screen are F1, F2; a source name is not stored.
  ASSERT_EQ(Vwkforms({"build", Path("f.src"), "-o", Dir("f")}).status, 0);
  auto r = Vwkforms({"import", Path("f/F.FRM"), Path("a.csv")});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find(Path("a.csv") + ":1: unknown column 'Name'"), std::string::npos) << r.err;
  WriteText("a.csv", "F1,F2\r\nsmith,01-02-1990\r\n\"Doe, J\",\r\n");
  r = Vwkforms({"import", Path("f/F.FRM"), Path("a.csv")});
  ASSERT_EQ(r.status, 0) << r.err;
  // The appended file differs on purpose: it has bare line feeds and a year-first date, and both
  // must be accepted.
  r = Vwkforms({"import", Path("f/F.FRM"), Path("more.csv"), "--append"});
  ASSERT_EQ(r.status, 0) << r.err;
  const Bytes data = Read("f/F.DAT");
  // A record is 13 bytes: one status byte, 10 characters for F1 and a two-byte date. Two imported
  // rows and one appended row make three records.
  ASSERT_EQ(data.size(), 3u * 13u);
  EXPECT_EQ(std::string(data.begin(), data.begin() + 11), " SMITH     ");
  // Dates are stored low byte first as a day count. The value fits a count in which 01-01-1980 is
  // day 1: ten years with three leap days bring 01-01-1990 to 3654, and the next day is 3655.
  EXPECT_EQ(data[11] | (data[12] << 8), 3655);  // 01-02-1990
  EXPECT_EQ(std::string(data.begin() + 13, data.begin() + 24), " DOE, J    ");
  // The two bytes join to a positive int (32771), so the cast to 16 bits is needed to get the
  // negative number that marks a blank date.
  EXPECT_EQ(static_cast<std::int16_t>(data[24] | (data[25] << 8)), -32765);  // blank date
  EXPECT_EQ(std::string(data.begin() + 26, data.begin() + 37), " LEE       ");
}

// An import into the form's own data file removes the index files that
// would disagree with it (whatever the record count); into another file it
// leaves them.
TEST_F(DataTest, ImportRemovesTheIndexesOfTheDataFileItReplaces) {
  const std::string frm = Path("demo/COMPANY.FRM");
  auto r = Vwkforms({"export", frm, "--deleted", "-o", Path("company.csv")});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string stale(10, '\0');
  // Both passes write all three index files again first, so the second pass does not depend on
  // what the first one left.
  for (const bool own : {false, true}) {
    SCOPED_TRACE(own);
    WriteText("demo/CONO.NDX", stale);
    WriteText("demo/coname.ndx", stale);  // names match without regard to case
    WriteText("demo/OTHER.NDX", stale);
    std::vector<std::string> args = {"import", frm, Path("company.csv"), "--replace"};
    // The copy lies in the same directory as the form's own data, so it is the target file and not
    // its directory that decides whether the indexes go.
    if (!own) args.insert(args.end(), {"--data", Path("demo/COPY.DAT")});
    r = Vwkforms(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(fs::exists(Path("demo/CONO.NDX")), !own);
    EXPECT_EQ(fs::exists(Path("demo/coname.ndx")), !own);
    EXPECT_TRUE(fs::exists(Path("demo/OTHER.NDX")));
  }
}

// A toggle takes a lower-case choice as the form does: "n" is stored as N.
TEST_F(DataTest, ToggleChoicesInEitherCase) {
  WriteText("t.src",
            "definitions\nform T noscreen\nfields\n  Flag 1 1-1 TOGGLE toggle=YN\n"
            "  Mark 2 1-1 TOGGLE toggle=ab\nend\n");
  ASSERT_EQ(Vwkforms({"build", Path("t.src"), "-o", Dir("t")}).status, 0);
  WriteText("t.csv", "F1,F2\nn,a\ny,b\nN,\n,\n");
  const auto r = Vwkforms({"import", Path("t/T.FRM"), Path("t.csv")});
  ASSERT_EQ(r.status, 0) << r.err;
  const Bytes data = Read("t/T.DAT");
  // Four records of three bytes: status, Flag, Mark. The stored case follows the definition, so n
  // becomes N while a and b stay lower case. An empty value is stored as a space, and the row with
  // both values empty still makes a record.
  EXPECT_EQ(std::string(data.begin(), data.end()), " Na Yb N    ");
}

// A copied field without a column takes the value of the record chosen in
// the CHOICE field before it, as the form fills it; with a column it keeps
// what the column says.
TEST_F(DataTest, CopiedFieldsWithoutAColumnComeFromTheChosenRecord) {
  WriteText("l.src",
            "definitions\nform CO noscreen\nfields\n  Name 1 1-6 TEXT\n  Town 2 1-6 TEXT\nend\n"
            "form P noscreen\nfields\n  Who 1 1-4 TEXT\n  Co 2 1-6 CHOICE link=CO.Name\n"
            "  Town 3 1-6 LINKCOPY link=CO.Town\nend\n");
  ASSERT_EQ(Vwkforms({"build", Path("l.src"), "-o", Dir("l")}).status, 0);
  WriteText("co.csv", "Record,Deleted,F1,F2\n1,,Acme,Bonn\n2,,Best,Graz\n3,yes,Gone,Oslo\n");
  auto r = Vwkforms({"import", Path("l/CO.FRM"), Path("co.csv")});
  ASSERT_EQ(r.status, 0) << r.err;
  auto rec = [](const std::string& who, char chosen, const std::string& town) {
    std::string r = " " + who;
    r.resize(5, ' ');
    r += chosen;
    r += '\0';
    return r + town + std::string(6 - town.size(), ' ');
  };
  const struct {
    const char* csv;
    std::string data;
  } cases[] = {
      {"F1,F2\nAnn,2\nBob,1\nCy,0\nDi,3\n",
       rec("Ann", 2, "Graz") + rec("Bob", 1, "Bonn") + rec("Cy", 0, "") + rec("Di", 3, "")},
      {"F1,F2,F3\nAnn,2,Rome\nBob,1,\n", rec("Ann", 2, "Rome") + rec("Bob", 1, "")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.csv);
    WriteText("p.csv", c.csv);
    r = Vwkforms({"import", Path("l/P.FRM"), Path("p.csv"), "--replace"});
    ASSERT_EQ(r.status, 0) << r.err;
    const Bytes data = Read("l/P.DAT");
    EXPECT_EQ(std::string(data.begin(), data.end()), c.data);
  }
  // A record number the linked form does not have is refused, and nothing
  // is written; a deleted one (3) is a record of the form.
  const Bytes before = Read("l/P.DAT");
  for (const char* number : {"4", "7", "32767"}) {
    SCOPED_TRACE(number);
    WriteText("p.csv", std::string("F1,F2\nAnn,2\nEd,") + number + "\n");
    r = Vwkforms({"import", Path("l/P.FRM"), Path("p.csv"), "--replace"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(":3: F2: record number " + std::string(number) +
                         " is outside the linked form CO (3 records)"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(Read("l/P.DAT"), before);
  }
}

TEST_F(DataTest, RowsThatDoNotFitAreNamedAndNothingIsWritten) {
  // Taken once before the loop: every refused import must leave exactly these bytes, so no case
  // can affect the next.
  const Bytes before = Read("demo/COMPANY.DAT");
  const struct {
    const char* row;
    const char* message;
  } cases[] = {
      {"1,,1,Y,1,Acme,,,,,,,,,,,,,,", "the row has 20 values; the header has 19"},
      {"1,1,Y,1,Acme,,,,,,,,99999,,,,,,",
       "column Employees: expected a whole number from -32768 to 32767"},
      {"1,1,Y,1,Acme,,,,,,,,,02-30-1990,,,,,", "column Founded: expected a date MM-DD-YYYY"},
      {"1,1,Y,1,Acme,,,,,,,,,12-31-2065,,,,,",
       "column Founded: expected a date MM-DD-YYYY from 01-01-1900 to "},
      {"1,1,Q,1,Acme,,,,,,,,,,,,,,", "column Customer_Y_N: expected Y or N"},
      {"1,1,q,1,Acme,,,,,,,,,,,,,,", "column Customer_Y_N: expected Y or N"},
      {"1,1,Y,1,This company name is much too long to fit,,,,,,,,,,,,,,",
       "column Company: too long (41"},
      {"1,1,Y,1,Acme,,,,,,(216) 555-01,,,,,,,,", "column Phone: expected a phone number"},
      {"1,1,Y,1,Acme,,,,,1234,,,,,,,,,", "column ZIP: expected a ZIP code"},
      {"1,1,Y,1,Acme,,,,,,,,,,,ten,,,", "column Rating_0_10: expected a number"},
      {"0,1,Y,1,Acme,,,,,,,,,,,,,,", "column Record: expected a record number"},
      {"1,1,Y,1,Acme \xe2\x82\xac,,,,,,,,,,,,,,",
       "column Company: a character that code page 437 lacks"},
  };
  const std::string header =
      "Record,Company_No,Customer_Y_N,Account_No,Company,Industry,Street,City,State,ZIP,Phone,Fax,"
      "Employees,"
      "Founded,Annual_sales,Rating_0_10,Credit_limit,Entered,Notes\r\n";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.row);
    WriteText("bad.csv", header + "2,2,N,7,Fine Co,,,,,,,,,,,,,,\r\n" + c.row + "\r\n");
    const auto r = Vwkforms({"import", Path("demo/COMPANY.FRM"), Path("bad.csv"), "--replace"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(Path("bad.csv") + ":3: " + c.message), std::string::npos) << r.err;
    EXPECT_EQ(Read("demo/COMPANY.DAT"), before);
  }
}

TEST_F(DataTest, RecordNumbersAreKeptAndGapsBecomeDeletedRecords) {
  // Deleted records are left out here, so the import can learn of them only from the missing
  // record numbers.
  auto r = Vwkforms({"export", Path("demo/CALLS.FRM"), "-o", Path("live.csv")});
  ASSERT_EQ(r.status, 0) << r.err;
  r = Vwkforms({"import", Path("demo/CALLS.FRM"), Path("live.csv"), "--data", Path("calls.copy")});
  ASSERT_EQ(r.status, 0) << r.err;
  const Bytes original = Read("demo/CALLS.DAT");
  const Bytes copy = Read("calls.copy");
  // Equal sizes also need the last record of CALLS to be live, since a deleted one at the end
  // would leave no row to show that it was there.
  ASSERT_EQ(copy.size(), original.size());
  const std::size_t length = 230;  // the CALLS record
  ASSERT_EQ(original.size() % length, 0u);
  for (std::size_t r0 = 0; r0 < original.size(); r0 += length) {
    if (original[r0] == '!') {
      // Only the mark is compared, because the old contents of a deleted record are not in the
      // CSV. Live records must match in every byte.
      EXPECT_EQ(copy[r0], '!');
    } else {
      EXPECT_TRUE(std::equal(original.begin() + static_cast<std::ptrdiff_t>(r0),
                             original.begin() + static_cast<std::ptrdiff_t>(r0 + length),
                             copy.begin() + static_cast<std::ptrdiff_t>(r0)));
    }
  }
}

}  // namespace
}  // namespace vwk::test
