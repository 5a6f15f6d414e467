// The comparisons the vwkdb module leaves to the walk alone: every WHERE of
// a column, an operator and a value gives the rows SQLite itself gives over
// a table of the same values; texts handed to SQLite outlive the walk that
// read them; the word-at-a-time tests of stored text agree with the rule.
#ifdef VWK_HAVE_SQLITE

#include <sqlite3.h>

#include <cstring>
#include <fstream>
#include <regex>

#include "VWK-DB/view/stored_values.h"
#include "tests/support/test_files.h"
#include "tests/tools/sql_fixture.h"
#include "tools/sqlite/sql_command.h"
#include "tools/sqlite/vwkdb_module.h"

namespace vwk::test {
namespace {

// Status byte, Name, No, Amount, Born, Region, Boss, Phone.
constexpr int kRecordLength = 1 + 20 + 2 + 8 + 2 + 2 + 2 + 10;

class SqlExact : public SqlApp {
 protected:
  void SetUp() override {
    SqlApp::SetUp();
    // Record 1's amount is 2^53, where a whole number of SQL one above it
    // becomes the same double; record 2's name holds a byte below 0x20.
    const std::string dat = dir_ + "/PEOPLE.DAT";
    std::string data = Slurp(dat);
    const double big = 9007199254740992.0;
    std::memcpy(data.data() + 21 + 2, &big, 8);
    data[kRecordLength + 1 + 3] = '\x01';
    std::ofstream(dat, std::ios::binary) << data;
    ASSERT_EQ(sqlite3_open(":memory:", &db_), SQLITE_OK);
    forms::DeclareApplication(db_, App());
  }
  void TearDown() override { sqlite3_close(db_); }

  // Native tables of the values the module hands out (no condition pushed:
  // every value read through the module's columns).
  void CopyTables() {
    char* error = nullptr;
    ASSERT_EQ(
        sqlite3_exec(db_,
                     "CREATE TABLE copy AS SELECT rowid AS r, name, no, amount, born, region, "
                     "region_record, boss, phone, deleted FROM people; "
                     "CREATE TABLE rcopy AS SELECT rowid AS r, name, code FROM region",
                     nullptr, nullptr, &error),
        SQLITE_OK)
        << (error ? error : "");
    sqlite3_free(error);
    ASSERT_EQ(Column("SELECT count(*) FROM copy"),
              std::vector<std::string>{std::to_string(kPeopleRecords)});
  }

  std::vector<std::string> Column(const std::string& sql) {
    sqlite3_stmt* stmt = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr), SQLITE_OK)
        << sql << ": " << sqlite3_errmsg(db_);
    std::vector<std::string> out;
    int rc = SQLITE_ROW;
    while (stmt && (rc = sqlite3_step(stmt)) == SQLITE_ROW) {
      const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
      out.push_back(t ? t : "NULL");
    }
    EXPECT_EQ(rc, SQLITE_DONE) << sql << ": " << sqlite3_errmsg(db_);
    sqlite3_finalize(stmt);
    return out;
  }

  sqlite3* db_ = nullptr;
};

// Every column kind (the record number, text, whole number, real, date,
// a CHOICE text and its record, LINKREF, digit groups, deleted) against
// numbers and texts by every operator the module takes, NULLs and blanks
// included: the rows and their order as SQLite gives them over a table of
// the values the module hands out.
TEST_F(SqlExact, EveryComparisonGivesTheRowsOfATableOfTheSameValues) {
  CopyTables();
  const char* columns[] = {"rowid",  "name",          "no",   "amount", "born",
                           "region", "region_record", "boss", "phone",  "deleted"};
  const char* ops[] = {"=", "<", "<=", ">", ">=", "LIKE"};
  const char* values[] = {"17",
                          "-100",
                          "0",
                          "1",
                          "3.5",
                          "7.0",
                          "-99.75",
                          "499",
                          "40000",
                          "9007199254740992",
                          "9007199254740993",
                          "-9223372036854775808",
                          "1e300",
                          "'Adams'",
                          "'ad%'",
                          "'a_a%'",
                          "'Adams '",
                          "''",
                          "'Ad'",
                          "'Müller'",
                          "'B'",
                          "'17'",
                          "'1985-02-03'",
                          "'1985'",
                          "'North'",
                          "'(555) 011-0001'",
                          "NULL"};
  int checked = 0, rows = 0;
  for (const char* column : columns) {
    for (const char* op : ops) {
      for (const char* value : values) {
        const std::string test = std::string(column) + " " + op + " " + value;
        const std::string copyTest =
            (std::strcmp(column, "rowid") == 0 ? std::string("r") : std::string(column)) + " " +
            op + " " + value;
        const auto got = Column("SELECT rowid FROM people WHERE " + test);
        const auto want = Column("SELECT r FROM copy WHERE " + copyTest);
        EXPECT_EQ(got, want) << test;
        ++checked;
        rows += static_cast<int>(want.size());
      }
    }
  }
  EXPECT_EQ(checked, 10 * 6 * 27);
  EXPECT_GT(rows, 100000);  // the cases are not all empty
  // Two comparisons on one column, one of them a range the index serves.
  for (const char* test :
       {"no BETWEEN 10 AND 20 AND no <> 15", "no >= 3.5 AND no < 9", "amount BETWEEN 10 AND 20.5",
        "name = 'Adams' AND no > 0", "rowid > 1400 AND rowid <= 1450 AND no < 300"}) {
    EXPECT_EQ(Column(std::string("SELECT rowid FROM people WHERE ") + test),
              Column(std::string("SELECT r FROM copy WHERE ") +
                     std::regex_replace(test, std::regex("rowid"), "r")))
        << test;
  }
}

// A text SQLite holds past the row it came from (the greatest name over
// an inner walk made again for every outer row, a subquery's result) is
// its own copy, not bytes of records the walk let go (the sanitizer build
// tells a text left pointing into them).
TEST_F(SqlExact, TextsOutliveTheWalkThatReadThem) {
  CopyTables();
  const std::string join =
      "SELECT max(b.name) || '|' || min(b.name) || '|' || count(*) FROM %1 a CROSS JOIN %2 b "
      "WHERE b.no BETWEEN a.code - 10 AND a.code AND b.deleted = 0";
  const auto with = [&](const char* region, const char* people) {
    return std::regex_replace(std::regex_replace(join, std::regex("%1"), region), std::regex("%2"),
                              people);
  };
  const auto want = Column(with("rcopy", "copy"));
  ASSERT_EQ(want.size(), 1u);
  EXPECT_NE(want[0].find("|"), 0u);
  EXPECT_EQ(Column(with("region", "people")), want);
  // The greatest and least of a subquery's result, the subquery's walk
  // made again for every region.
  const char* subquery =
      "SELECT max(x) || '|' || min(x) FROM (SELECT (SELECT name FROM %2 p WHERE p.%3 = a.%4 + 1) "
      "AS x FROM %1 a)";
  const auto over = [&](const char* region, const char* people, const char* r) {
    std::string q = subquery;
    for (const auto& [from, to] : {std::pair{"%1", region}, {"%2", people}, {"%3", r}, {"%4", r}})
      q = std::regex_replace(q, std::regex(from), to);
    return Column(q);
  };
  EXPECT_EQ(over("region", "people", "rowid"), over("rcopy", "copy", "r"));
}

// The word-at-a-time tests of stored text against the byte-at-a-time rule,
// every byte value at every place of fields of 0 to 24 bytes.
TEST(StoredBytes, PrintableAndTrimmedTextAgreeWithTheRuleForEveryByte) {
  const auto printable = [](std::string_view s) {
    for (const char c : s) {
      if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E)
        return false;
    }
    return true;
  };
  const auto trimmed = [](std::string_view s) {
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return s;
  };
  int wrong = 0, cases = 0, notPrintable = 0;
  for (std::size_t length = 0; length <= 24; ++length) {
    for (std::size_t at = 0; at < std::max<std::size_t>(length, 1); ++at) {
      for (int byte = 0; byte < 256; ++byte) {
        for (const char fill : {'a', ' '}) {
          std::string s(length, fill);
          if (length > 0) s[at] = static_cast<char>(byte);
          ++cases;
          notPrintable += printable(s) ? 0 : 1;
          if (forms::stored::Printable(s) != printable(s)) ++wrong;
          if (forms::stored::TrimBlanksRight(s) != trimmed(s)) ++wrong;
          // Read from a field inside a record, as the walk does.
          const std::string record = "\x7F" + s + "\x7F";
          const std::string_view field(record.data() + 1, length);
          if (forms::stored::Printable(field) != printable(s)) ++wrong;
          if (forms::stored::TrimBlanksRight(field) != trimmed(s)) ++wrong;
        }
      }
    }
  }
  EXPECT_EQ(wrong, 0);
  EXPECT_GT(notPrintable, cases / 3);
}

}  // namespace
}  // namespace vwk::test

#endif  // VWK_HAVE_SQLITE
