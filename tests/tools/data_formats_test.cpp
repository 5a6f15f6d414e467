// Export formats beyond CSV: JSON and CSV back to byte-identical data files,
// JSON errors with their lines, and the SQL dump: standard syntax that
// PostgreSQL's rules accept, and (with SQLite) a database file with the same
// rows as the live tables and references that hold.
#include "tools/vwkforms/data/data_formats.h"

#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>
#include <set>

#include "VWK-DB/files/data_file.h"
#include "VWK-DB/files/form_lock.h"
#include "VWK-DB/view/form_view.h"
#include "services/dates.h"
#include "tests/support/test_files.h"
#include "tests/tools/sql_fixture.h"

#ifdef VWK_HAVE_SQLITE
#include <sqlite3.h>

#include "tests/support/scoped_setting.h"
#include "tools/sqlite/sql_command.h"
#endif

namespace vwk::test {
namespace {

class Formats : public SqlApp {};

constexpr int kRecordLength = 1 + 20 + 2 + 8 + 2 + 2 + 2 + 10;

TEST_F(Formats, ExportAndImportGiveBackTheSameDataFile) {
  BuildDemo("demo");
  struct Form {
    std::string dir, name;
  };
  const Form forms[] = {{dir_, "PEOPLE"},
                        {dir_, "REGION"},
                        {Path("demo"), "COMPANY"},
                        {Path("demo"), "CONTACT"},
                        {Path("demo"), "CALLS"}};
  for (const char* format : {"csv", "json"}) {
    for (const auto& f : forms) {
      const std::string file = Path(f.name + "." + format);
      auto r = Vwkforms(
          {"export", f.dir + "/" + f.name + ".FRM", "--deleted", "--format", format, "-o", file});
      ASSERT_EQ(r.status, 0) << r.err;
      r = Vwkforms(
          {"import", f.dir + "/" + f.name + ".FRM", file, "--data", Path("back.DAT"), "--replace"});
      ASSERT_EQ(r.status, 0) << format << " " << f.name << ": " << r.err;
      EXPECT_EQ(Read("back.DAT"), Read(fs::relative(f.dir + "/" + f.name + ".DAT", root_)))
          << format << " " << f.name;
    }
  }
}

// Export reads beside the program that has the form open; only a save in
// progress (held past the readers' patience) stops it, naming the file and
// the program.
TEST_F(Formats, ExportReadsBesideAWriterAndWaitsOnlyForASave) {
  HostFiles writer;
  const int h = writer.open(dir_ + "/PEOPLE.DAT", OpenHow::kReadWrite);
  TakeWriterLock(writer, h);
  const std::string whole = Vwkforms({"export", dir_ + "/PEOPLE.FRM"}).out;
  for (const std::string format : {"csv", "json", "sql"}) {
    const auto r = Vwkforms({"export", dir_ + "/PEOPLE.FRM", "--format", format});
    EXPECT_EQ(r.status, 0) << format << ": " << r.err;
  }
  {
    const SaveLevel save(writer, h);
    const ScopedSetting patience("VWK_LEVEL_WAIT_MS", kShortLevelWaitMs);
    for (const std::string format : {"csv", "sql"}) {
      const auto r = Vwkforms({"export", dir_ + "/PEOPLE.FRM", "--format", format});
      EXPECT_EQ(r.status, 1) << format;
      EXPECT_NE(r.err.find("PEOPLE.DAT: being changed by test_tools (process "), std::string::npos)
          << format << ": " << r.err;
    }
  }
  writer.close(h);
  EXPECT_EQ(Vwkforms({"export", dir_ + "/PEOPLE.FRM"}).out, whole);
}

TEST_F(Formats, JsonHasTypedMembers) {
  const auto r = Vwkforms({"export", dir_ + "/PEOPLE.FRM", "--format", "json", "--deleted"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find(R"({"Record": 1, "Deleted": false, "Name": "adler", "No": -99, )"
                       R"("Amount": 0.37, "Born": "1981-02-02", "Region": 1, )"
                       R"("Region.text": "North", "Boss": 1, "Phone": "(555) 011-0001"})"),
            std::string::npos)
      << r.out.substr(0, 300);
  // Month and day apart: a swap shows.
  EXPECT_NE(r.out.find(R"({"Record": 13, "Deleted": false, "Name": "Carr", "No": -87, )"
                       R"("Amount": 4.81, "Born": "1981-02-14", )"),
            std::string::npos)
      << r.out.substr(0, 1500);
  EXPECT_NE(r.out.find(R"("Born": null)"), std::string::npos);
  EXPECT_NE(r.out.find(R"({"Record": 97, "Deleted": true,)"), std::string::npos);
}

// Dates with month and day apart, and a date the program's calendar holds
// that ISO dates lack: NULL with a warning naming file, record and field in
// SQL; CSV keeps the form's text, and so does JSON (with a warning), so that
// it imports back.
class StrictDates : public Formats {
 protected:
  void SetUp() override {
    Formats::SetUp();
    // Record 1's Born becomes 02-29-1900; record 13's is 02-14-1981.
    std::fstream f(dir_ + "/PEOPLE.DAT", std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(kBornOffset);
    const std::string day = StoreInt16(static_cast<std::int16_t>(DATE2DAY("02-29-1900")));
    f.write(day.data(), 2);
  }
  static constexpr int kBornOffset = 1 + 20 + 2 + 8;
  const std::string warning_ =
      "vwkforms: PEOPLE.DAT: record 1: Born: 02-29-1900 is no ISO date; written as NULL\n";
  const std::string kept_ =
      "vwkforms: PEOPLE.DAT: record 1: Born: 02-29-1900 is no ISO date; written as the form "
      "shows it\n";
};

TEST_F(StrictDates, AreNullWithAWarningWhereIsoDatesAreRequired) {
  struct Case {
    const char* format;
    const char* leap;   // record 1's Born as written
    const char* apart;  // record 13's Born as written
    std::string warns;
  };
  const Case cases[] = {
      {"csv", "02-29-1900", "02-14-1981", ""},
      {"json", R"("Born": "02-29-1900")", R"("Born": "1981-02-14")", kept_},
      {"sql", "(1, 'adler', -99, 0.37, NULL, ", "'1981-02-14'", warning_},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    const auto r = Vwkforms({"export", dir_ + "/PEOPLE.FRM", "--format", c.format});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find(c.leap), std::string::npos) << r.out.substr(0, 600);
    EXPECT_NE(r.out.find(c.apart), std::string::npos);
    EXPECT_EQ(r.err, c.warns);
  }
}

#ifdef VWK_HAVE_SQLITE
// SQLite's parser takes the dump; every date in it is a real day.
TEST_F(StrictDates, TheDumpLoadsAndHoldsOnlyRealDays) {
  const auto r = Vwkforms({"export", App(), "--format", "sql"});
  ASSERT_EQ(r.status, 0) << r.err;
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
  char* error = nullptr;
  EXPECT_EQ(sqlite3_exec(db, r.out.c_str(), nullptr, nullptr, &error), SQLITE_OK)
      << (error ? error : "");
  sqlite3_free(error);
  sqlite3_stmt* stmt = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db,
                               "SELECT count(*), sum(born IS NULL AND \"record\" = 1), "
                               "sum(date(born) IS NOT born) FROM people WHERE born IS NOT NULL "
                               "OR \"record\" = 1",
                               -1, &stmt, nullptr),
            SQLITE_OK);
  ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
  EXPECT_GT(sqlite3_column_int(stmt, 0), 1000);
  EXPECT_EQ(sqlite3_column_int(stmt, 1), 1);  // record 1: NULL
  EXPECT_EQ(sqlite3_column_int(stmt, 2), 0);  // every other date is one SQLite knows
  sqlite3_finalize(stmt);
  sqlite3_close(db);
}
#endif

// Where PostgreSQL answers (psql installed and a server reachable through
// the usual PG* settings), the dump loads with ON_ERROR_STOP.
TEST_F(StrictDates, TheDumpLoadsIntoPostgresqlWhereOneAnswers) {
  if (std::system("command -v psql >/dev/null 2>&1") != 0) GTEST_SKIP() << "psql is not installed";
  if (std::system("psql -X -q -c 'SELECT 1' >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "no PostgreSQL server answers psql here";
  const auto r = Vwkforms({"export", dir_ + "/PEOPLE.FRM", "--format", "sql"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string schema = "vwk_test_" + std::to_string(::getpid());
  WriteText("load.sql", "CREATE SCHEMA " + schema + "; SET search_path TO " + schema + ";\n" +
                            r.out + "DROP SCHEMA " + schema + " CASCADE;\n");
  EXPECT_EQ(
      std::system(("psql -X -q -v ON_ERROR_STOP=1 -f " + Path("load.sql") + " >/dev/null").c_str()),
      0);
}

// A text that starts with "#" is text in CSV and JSON; only one that would
// read back as raw bytes ("#x" and hex) is written as raw bytes. Both come
// back byte for byte.
TEST_F(Formats, HashTextsStayTextAndComeBackWhole) {
  const std::string dat = dir_ + "/PEOPLE.DAT";
  {
    std::fstream f(dat, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(1);
    f.write("#1 customer         ", 20);
    f.seekp(kRecordLength + 1);
    f.write("#x41                ", 20);
  }
  struct Case {
    const char* format;
    const char* text;  // record 1's name as written
    const char* raw;   // record 2's
  };
  const Case cases[] = {
      {"csv", "1,,#1 customer,", "2,,#x2378343120"},
      {"json", R"("Name": "#1 customer")", R"("Name": "#x2378343120)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    const std::string file = Path(std::string("hash.") + c.format);
    auto r =
        Vwkforms({"export", dir_ + "/PEOPLE.FRM", "--deleted", "--format", c.format, "-o", file});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string text = Slurp(file);
    EXPECT_NE(text.find(c.text), std::string::npos) << text.substr(0, 400);
    EXPECT_NE(text.find(c.raw), std::string::npos) << text.substr(0, 400);
    r = Vwkforms({"import", dir_ + "/PEOPLE.FRM", file, "--data", Path("back.DAT"), "--replace"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Read("back.DAT"), Read(fs::relative(dat, root_)));
  }
}

TEST_F(Formats, JsonErrorsNameTheLineOfTheRecord) {
  struct Case {
    std::string json, message;
  } cases[] = {
      {"[\n\n{\"Name\": \"a\"},\n\n{\"No\": 99999}\n]\n", ":5: column No"},
      {"[\n{\"Name\": \"a\"},\n{\"Name\": [1]}\n]\n", ":3: a member value that is an object"},
      {"[{\"Name\": \"a\"}", ":1: expected ',' or ']'"},
      {"{\"Name\": \"a\"}", ":1: expected an array"},
      {"[{\"Name\": \"a\\nb\"}]", ":1: a value with a line break"},
      {"[{\"Nope\": 1}]", ":1: unknown column 'Nope'"},
  };
  for (const auto& c : cases) {
    WriteText("in.json", c.json);
    const auto r =
        Vwkforms({"import", dir_ + "/PEOPLE.FRM", Path("in.json"), "--data", Path("out.DAT")});
    EXPECT_EQ(r.status, 1) << c.json;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.json << " gave " << r.err;
    EXPECT_FALSE(fs::exists(Path("out.DAT")));
  }
  // Escapes and members in any order.
  WriteText("in.json", "[{\"No\": 5, \"Name\": \"\\u00fc\\\"q\\\\\"}]");
  const auto r =
      Vwkforms({"import", dir_ + "/PEOPLE.FRM", Path("in.json"), "--data", Path("out.DAT")});
  ASSERT_EQ(r.status, 0) << r.err;
  const Bytes out = Read("out.DAT");
  ASSERT_GE(out.size(), 24u);
  EXPECT_EQ(std::string(out.begin() + 1, out.begin() + 5), "\x81\"q\\");
  EXPECT_EQ(out[21], 5);
}

// The dump checked against PostgreSQL's documented lexical rules and the
// statements it accepts: quoted identifiers ("" inside), string constants
// '...' ('' inside, no E'' forms), numeric constants digits[.digits][e[+-]digits],
// the types INTEGER, DOUBLE PRECISION, NUMERIC(p,2) (MONEY, its values with
// exactly two places), TEXT and DATE (dates as YYYY-MM-DD),
// references only to tables made before, names of at most 63 bytes.
TEST_F(Formats, SqlDumpKeepsToStandardSyntax) {
  BuildDemo("demo");
  for (const std::string& app : {App(), Path("demo") + "/CONTACTS.VSL"}) {
    const auto r = Vwkforms({"export", app, "--format", "sql", "--deleted"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string& s = r.out;
    // Tokens.
    struct Token {
      char kind;  // i identifier, s string, n number, w word, p punctuation
      std::string text;
    };
    std::vector<Token> tokens;
    for (std::size_t i = 0; i < s.size();) {
      const char c = s[i];
      if (c == ' ' || c == '\n') {
        ++i;
      } else if (c == '"' || c == '\'') {
        std::string text;
        std::size_t j = i + 1;
        for (;; ++j) {
          ASSERT_LT(j, s.size()) << "unterminated " << c;
          if (s[j] == c && j + 1 < s.size() && s[j + 1] == c) {
            text += c;
            ++j;
          } else if (s[j] == c) {
            break;
          } else {
            text += s[j];
          }
        }
        tokens.push_back({c == '"' ? 'i' : 's', text});
        i = j + 1;
      } else if ((c >= '0' && c <= '9') || c == '-') {
        std::size_t j = i + 1;
        while (j < s.size() && std::string_view("0123456789.e+-").find(s[j]) != std::string::npos)
          ++j;
        tokens.push_back({'n', s.substr(i, j - i)});
        i = j;
      } else if (std::isalpha(static_cast<unsigned char>(c))) {
        std::size_t j = i;
        while (j < s.size() && std::isalpha(static_cast<unsigned char>(s[j]))) ++j;
        tokens.push_back({'w', s.substr(i, j - i)});
        i = j;
      } else {
        ASSERT_NE(std::string_view("(),;").find(c), std::string_view::npos)
            << "unexpected character " << c << " at " << i;
        tokens.push_back({'p', std::string(1, c)});
        ++i;
      }
    }
    const std::regex number(R"(-?[0-9]+(\.[0-9]+)?(e[+-]?[0-9]+)?)");
    const std::regex date(R"([0-9]{4}-[0-9]{2}-[0-9]{2})");
    const std::regex cents(R"(-?[0-9]+\.[0-9]{2})");
    bool money = false;  // a MONEY column was seen
    const std::set<std::string> words{
        "BEGIN", "COMMIT",  "CREATE", "TABLE",      "INTEGER", "DOUBLE", "PRECISION", "TEXT",
        "DATE",  "PRIMARY", "KEY",    "REFERENCES", "INSERT",  "INTO",   "VALUES",    "NULL",
        "NUMERIC"};
    std::set<std::string> tables;
    std::map<std::string, std::vector<std::string>> types;  // table -> column types
    std::size_t at = 0;
    auto next = [&]() -> const Token& { return tokens.at(at++); };
    while (at < tokens.size()) {
      const Token& head = next();
      ASSERT_EQ(head.kind, 'w');
      if (head.text == "BEGIN" || head.text == "COMMIT") {
        EXPECT_EQ(next().text, ";");
        continue;
      }
      for (std::size_t k = at; k < tokens.size() && tokens[k].text != ";"; ++k) {
        const Token& t = tokens[k];
        if (t.kind == 'w') {
          EXPECT_TRUE(words.contains(t.text)) << t.text;
        }
        if (t.kind == 'i') {
          EXPECT_LE(t.text.size(), 63u);
        }
        if (t.kind == 'n') {
          EXPECT_TRUE(std::regex_match(t.text, number)) << t.text;
        }
        if (t.kind == 's') {
          EXPECT_EQ(t.text.find('\0'), std::string::npos);
        }
      }
      if (head.text == "CREATE") {
        EXPECT_EQ(next().text, "TABLE");
        const std::string table = next().text;
        EXPECT_EQ(next().text, "(");
        for (;;) {
          EXPECT_EQ(next().kind, 'i');
          std::string type = next().text;
          if (type == "DOUBLE") type += " " + next().text;
          if (type == "NUMERIC") {
            EXPECT_EQ(next().text, "(");
            EXPECT_EQ(next().kind, 'n');
            EXPECT_EQ(next().text, ",");
            EXPECT_EQ(next().text, "2");
            EXPECT_EQ(next().text, ")");
            money = true;
          }
          EXPECT_TRUE(type == "INTEGER" || type == "DOUBLE PRECISION" || type == "TEXT" ||
                      type == "DATE" || type == "NUMERIC")
              << type;
          types[table].push_back(type);
          std::string t = next().text;
          if (t == "PRIMARY") {
            EXPECT_EQ(next().text, "KEY");
            t = next().text;
          }
          if (t == "REFERENCES") {
            EXPECT_TRUE(tables.contains(next().text)) << "a reference before its table";
            EXPECT_EQ(next().text, "(");
            EXPECT_EQ(next().text, "record");
            EXPECT_EQ(next().text, ")");
            t = next().text;
          }
          if (t == ")") break;
          EXPECT_EQ(t, ",");
        }
        EXPECT_EQ(next().text, ";");
        tables.insert(table);
      } else {
        ASSERT_EQ(head.text, "INSERT");
        EXPECT_EQ(next().text, "INTO");
        const std::string table = next().text;
        EXPECT_TRUE(tables.contains(table));
        while (next().text != "VALUES") {
        }
        for (;;) {
          EXPECT_EQ(next().text, "(");
          for (const auto& type : types[table]) {
            const Token& v = next();
            if (v.text != "NULL" || v.kind != 'w') {
              EXPECT_EQ(v.kind, type == "TEXT" || type == "DATE" ? 's' : 'n') << type;
              if (type == "DATE") {
                EXPECT_TRUE(std::regex_match(v.text, date)) << v.text;
              }
              if (type == "INTEGER") {
                EXPECT_EQ(v.text.find_first_of(".e"), std::string::npos);
              }
              if (type == "NUMERIC") {
                EXPECT_TRUE(std::regex_match(v.text, cents)) << v.text;
              }
            }
            const std::string sep = next().text;
            if (sep == ")") break;
            EXPECT_EQ(sep, ",");
          }
          const std::string t = next().text;
          if (t == ";") break;
          EXPECT_EQ(t, ",");
        }
      }
    }
    EXPECT_FALSE(tables.empty());
    EXPECT_TRUE(money) << app << ": no MONEY column to check";
  }
}

#ifdef VWK_HAVE_SQLITE
// The database file has the rows the live tables show, with references to
// records that are not there set to NULL so that every reference holds.
TEST_F(Formats, SqliteDatabaseHasTheLiveRows) {
  forms::SetDatabaseWriter(&forms::WriteSqliteDatabase);
  BuildDemo("demo");
  for (const std::string& app : {App(), Path("demo") + "/CONTACTS.VSL"}) {
    const std::string file = Path("out.db");
    auto r = Vwkforms({"export", app, "--format", "sqlite", file, "--force"});
    ASSERT_EQ(r.status, 0) << r.err;
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    forms::DeclareApplication(db, app);
    auto scalar = [&](const std::string& sql) {
      sqlite3_stmt* stmt = nullptr;
      EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr), SQLITE_OK)
          << sql << ": " << sqlite3_errmsg(db);
      std::string v = stmt && sqlite3_step(stmt) == SQLITE_ROW && sqlite3_column_text(stmt, 0)
                          ? reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0))
                          : "";
      sqlite3_finalize(stmt);
      return v;
    };
    EXPECT_EQ(scalar("SELECT count(*) FROM pragma_foreign_key_check"), "0");
    int compared = 0;
    for (const auto& form : forms::ApplicationForms(app)) {
      const std::string t = forms::SqlName(form);
      // Every column of the exported table, from the live table (references
      // to missing or deleted records as NULL).
      std::string live = "SELECT rowid", stored = "SELECT record";
      sqlite3_stmt* stmt = nullptr;
      ASSERT_EQ(sqlite3_prepare_v2(
                    db, ("SELECT name FROM pragma_table_info('" + t + "', 'main')").c_str(), -1,
                    &stmt, nullptr),
                SQLITE_OK);
      while (sqlite3_step(stmt) == SQLITE_ROW) {
        const std::string c = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
        if (c == "record") continue;
        stored += ", \"" + c + "\"";
        const std::string fk = scalar("SELECT \"table\" FROM pragma_foreign_key_list('" + t +
                                      "', 'main') WHERE \"from\" = '" + c + "'");
        live += fk.empty() ? ", \"" + c + "\""
                           : ", (SELECT rowid FROM temp." + fk + " WHERE rowid = v.\"" + c +
                                 "\" AND deleted = 0)";
      }
      sqlite3_finalize(stmt);
      live += " FROM temp." + t + " v WHERE deleted = 0";
      stored += " FROM main." + t;
      EXPECT_EQ(scalar("SELECT count(*) FROM (" + live + " EXCEPT " + stored + ")"), "0") << t;
      EXPECT_EQ(scalar("SELECT count(*) FROM (" + stored + " EXCEPT " + live + ")"), "0") << t;
      EXPECT_EQ(scalar("SELECT count(*) FROM main." + t),
                scalar("SELECT count(*) FROM temp." + t + " WHERE deleted = 0"));
      ++compared;
    }
    EXPECT_GE(compared, 2);
    if (app == App()) {
      // Boss 3 points at REGION's deleted record: NULL in the export.
      EXPECT_EQ(scalar("SELECT count(*) FROM main.people WHERE boss = 3"), "0");
      EXPECT_NE(scalar("SELECT count(*) FROM temp.people WHERE boss = 3"), "0");
      EXPECT_EQ(scalar("SELECT typeof(amount) || typeof(born) || typeof(no) FROM main.people "
                       "WHERE record = 1"),
                "realtextinteger");
    }
    sqlite3_close(db);
  }
}
#endif

}  // namespace
}  // namespace vwk::test
