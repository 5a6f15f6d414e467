// vwkforms export and import of form data.
#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/tools/tools_support.h"

namespace vwk::test {
namespace {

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
  const auto r = Vwkforms({"export", Path("demo/CONTACT.FRM")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(
      r.out.starts_with("Record,Last_name,First_name,Title,Company,Company.text,Company_No,City,"));
  EXPECT_NE(
      r.out.find(
          "\r\n1,Adams,Margaret,Purchasing Manager,1,Acme Tool & Die,1,Cleveland,(216) 555-0142,"),
      std::string::npos);
  EXPECT_EQ(r.out.find("\r\n11,"), std::string::npos);  // record 11 is deleted
  EXPECT_NE(r.out.find("\r\n12,"), std::string::npos);
  const auto co = Vwkforms({"export", Path("demo/COMPANY.FRM")});
  EXPECT_NE(co.out.find(",44114-2301,"), std::string::npos);  // ZIP+4
  EXPECT_NE(co.out.find(",21401,"), std::string::npos);       // ZIP without the 4
  EXPECT_NE(co.out.find(",03-14-1962,"), std::string::npos);  // dates MM-DD-YYYY
  EXPECT_NE(co.out.find(",25000,"), std::string::npos);       // money as a plain number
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
  r = Vwkforms({"import", Path("f/F.FRM"), Path("more.csv"), "--append"});
  ASSERT_EQ(r.status, 0) << r.err;
  const Bytes data = Read("f/F.DAT");
  ASSERT_EQ(data.size(), 3u * 13u);
  EXPECT_EQ(std::string(data.begin(), data.begin() + 11), " SMITH     ");
  EXPECT_EQ(data[11] | (data[12] << 8), 3655);  // 01-02-1990
  EXPECT_EQ(std::string(data.begin() + 13, data.begin() + 24), " DOE, J    ");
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
  for (const bool own : {false, true}) {
    SCOPED_TRACE(own);
    WriteText("demo/CONO.NDX", stale);
    WriteText("demo/coname.ndx", stale);  // names match without regard to case
    WriteText("demo/OTHER.NDX", stale);
    std::vector<std::string> args = {"import", frm, Path("company.csv"), "--replace"};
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
  auto r = Vwkforms({"export", Path("demo/CALLS.FRM"), "-o", Path("live.csv")});
  ASSERT_EQ(r.status, 0) << r.err;
  r = Vwkforms({"import", Path("demo/CALLS.FRM"), Path("live.csv"), "--data", Path("calls.copy")});
  ASSERT_EQ(r.status, 0) << r.err;
  const Bytes original = Read("demo/CALLS.DAT");
  const Bytes copy = Read("calls.copy");
  ASSERT_EQ(copy.size(), original.size());
  const std::size_t length = 230;  // the CALLS record
  ASSERT_EQ(original.size() % length, 0u);
  for (std::size_t r0 = 0; r0 < original.size(); r0 += length) {
    if (original[r0] == '!') {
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
