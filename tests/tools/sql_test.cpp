// SQL over the live form files: results of the vwkdb tables against the
// program's own query by form, the same queries with and without the
// comparisons handed to the module, the use of the index files (and not of
// stale ones), the sql command and the loadable extension.
#ifdef VWK_HAVE_SQLITE

#include <sqlite3.h>
#include <stdio.h>

#include <chrono>
#include <functional>
#include <map>
#include <set>
#include <thread>

#include "VWK-DB/engine/search.h"
#include "VWK-DB/files/data_file.h"
#include "VWK-DB/files/form_lock.h"
#include "platform/quit_signal.h"
#include "services/dates.h"
#include "tests/support/scoped_setting.h"
#include "tests/support/test_files.h"
#include "tests/tools/sql_fixture.h"
#include "tools/sqlite/sql_command.h"
#include "tools/sqlite/vwkdb_module.h"

namespace vwk::test {
namespace {

// Status byte, Name, No, Amount, Born, Region, Boss, Phone.
constexpr int kRecordLength = 1 + 20 + 2 + 8 + 2 + 2 + 2 + 10;

// Record 5's No set to `no` in place, the data file's modification time
// put back as a restore with its times leaves it: size and time as before.
void SetNoOfRecord5KeepingTimes(const std::string& dat, std::int16_t no) {
  const auto modified = fs::last_write_time(dat);
  {
    std::fstream f(dat, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(4 * kRecordLength + 21);
    f.write(StoreInt16(no).data(), 2);
  }
  fs::last_write_time(dat, modified);
}

class Sql : public SqlApp {
 protected:
  void SetUp() override {
    SqlApp::SetUp();
    ASSERT_EQ(sqlite3_open(":memory:", &db_), SQLITE_OK);
    forms::DeclareApplication(db_, App());
  }
  void TearDown() override { sqlite3_close(db_); }

  // The first column of every row.
  std::vector<std::string> Column(const std::string& sql) {
    sqlite3_stmt* stmt = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr), SQLITE_OK)
        << sql << ": " << sqlite3_errmsg(db_);
    std::vector<std::string> out;
    while (stmt && sqlite3_step(stmt) == SQLITE_ROW) {
      const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
      out.push_back(t ? t : "NULL");
    }
    sqlite3_finalize(stmt);
    return out;
  }
  std::vector<int> Rowids(const std::string& where) {
    std::vector<int> out;
    for (const auto& s : Column("SELECT rowid FROM people WHERE " + where + " ORDER BY rowid"))
      out.push_back(std::stoi(s));
    return out;
  }

  sqlite3* db_ = nullptr;
};

// Query by form in the program: every record the search finds from record 1
// on, one search after the other.
std::vector<int> ProgramQuery(
    const std::string& dir,
    const std::vector<std::tuple<int, std::string, double, double>>& criteria) {
  OpenForm f(dir, "PEOPLE");
  std::vector<int> found;
  int from = 1;
  while (from <= f.db.RecordCount) {
    f.e.ClearQuery();
    for (const auto& [field, text, low, high] : criteria) {
      f.e.QueryText[static_cast<std::size_t>(field)] = text;
      f.e.QueryRange[static_cast<std::size_t>(field)] = {low, high};
    }
    f.db.CurrentRecord = from;
    f.device.type("x");  // answers "No match"
    SearchForm(f.e, 1);
    // No match: back before the start, or a blank record after the last.
    if (f.db.CurrentRecord < from || f.db.CurrentRecord > f.db.RecordCount) break;
    found.push_back(f.db.CurrentRecord);
    from = f.db.CurrentRecord + 1;
    f.device.events.clear();
  }
  return found;
}

TEST_F(Sql, AgreesWithTheProgramsQueryByForm) {
  const double d85 = DATE2DAY("01-01-1985"), d86 = DATE2DAY("12-31-1986");
  struct Case {
    std::vector<std::tuple<int, std::string, double, double>> criteria;
    std::string where;
  } cases[] = {
      {{{1, "AD", 1, 0}}, "name LIKE 'ad%'"},  // indexed text
      {{{1, "a", 1, 0}}, "name LIKE 'a%'"},
      {{{1, "ZED", 1, 0}}, "name LIKE 'zed%'"},
      {{{1, "NOBODY", 1, 0}}, "name LIKE 'nobody%'"},
      {{{2, "1", 100, 200}}, "no BETWEEN 100 AND 200"},  // indexed integer
      {{{2, "1", -50, -50}}, "no = -50"},
      {{{3, "1", 10, 20.5}}, "amount BETWEEN 10 AND 20.5"},  // money, no index
      {{{4, "1", d85, d86}}, "born BETWEEN '1985-01-01' AND '1986-12-31'"},
      {{{1, "B", 1, 0}, {2, "1", 0, 300}}, "name LIKE 'b%' AND no BETWEEN 0 AND 300"},
  };
  for (const auto& c : cases) {
    const auto expected = ProgramQuery(dir_, c.criteria);
    EXPECT_EQ(Rowids("deleted = 0 AND " + c.where), expected) << c.where;
  }
  // The table is not trivially empty for the cases that find something.
  EXPECT_GT(Rowids("deleted = 0 AND name LIKE 'ad%'").size(), 100u);
}

// Each query against itself with the comparisons kept from the module ("+"
// makes the column an expression SQLite tests alone).
TEST_F(Sql, ComparisonsHandedToTheModuleLoseNoRow) {
  const char* cases[][2] = {
      {"name = 'Adams'", "+name = 'Adams'"},
      {"name = '  Ada lead'", "+name = '  Ada lead'"},  // leading blanks: built key skips them
      {"name = 'Ad'", "+name = 'Ad'"},
      {"name = ''", "+name = ''"},
      {"name = 'Müller'", "+name = 'Müller'"},
      {"name = 'adams'", "+name = 'adams'"},
      {"name LIKE 'A%'", "+name LIKE 'A%'"},
      {"name LIKE 'b_x%'", "+name LIKE 'b_x%'"},
      {"name LIKE '{b%'", "+name LIKE '{b%'"},
      {"name LIKE 'O''N%'", "+name LIKE 'O''N%'"},
      {"name LIKE ' %'", "+name LIKE ' %'"},
      {"name LIKE '%er'", "+name LIKE '%er'"},
      {"name LIKE 'a\\_%' ESCAPE '\\'", "+name LIKE 'a\\_%' ESCAPE '\\'"},
      {"name LIKE 'ä%'", "+name LIKE 'ä%'"},
      {"name >= 'B' AND name < 'C'", "+name >= 'B' AND +name < 'C'"},
      {"name = 'Adams' COLLATE NOCASE", "+name = 'Adams' COLLATE NOCASE"},
      {"no > 400", "+no > 400"},
      {"no <= -99", "+no <= -99"},
      {"no = 7.5", "+no = 7.5"},
      {"no = '7'", "+no = 7"},  // the column's affinity makes '7' a number
      {"no >= 3.5 AND no < 9", "+no >= 3.5 AND +no < 9"},
      {"amount > 99.5", "+amount > 99.5"},
      {"born = '1985-02-03'", "+born = '1985-02-03'"},
      {"born < '1981'", "+born < '1981'"},
      {"born > '1990-12-31'", "+born > '1990-12-31'"},
      {"born IS NULL", "+born IS NULL"},
      {"boss = 3", "+boss = 3"},
      {"region_record = 2", "+region_record = 2"},
      {"region = 'South'", "+region = 'South'"},
      {"deleted = 1", "+deleted = 1"},
      {"rowid = 97", "+rowid = 97"},
      {"rowid > 1400 AND rowid <= 1450", "+rowid > 1400 AND +rowid <= 1450"},
      {"rowid = 3.5", "+rowid = 3.5"},
      {"rowid < 0", "+rowid < 0"},
      {"name = NULL", "+name = NULL"},
  };
  for (const auto& c : cases) {
    const auto pushed = Rowids(c[0]);
    EXPECT_EQ(pushed, Rowids(c[1])) << c[0];
  }
  EXPECT_EQ(Rowids("name = '  Ada lead'").size(), Rowids("+name = '  Ada lead'").size());
  EXPECT_FALSE(Rowids("name = '  Ada lead'").empty());
  EXPECT_EQ(Rowids("deleted = 1").size(), static_cast<std::size_t>(kPeopleRecords / 97));
}

TEST_F(Sql, ValuesAreTyped) {
  EXPECT_EQ(Column("SELECT name || '|' || no || '|' || amount || '|' || born || '|' || region || "
                   "'|' || region_record || '|' || boss || '|' || phone || '|' || deleted "
                   "FROM people WHERE rowid = 1"),
            std::vector<std::string>{"adler|-99|0.37|1981-02-02|North|1|1|(555) 011-0001|0"});
  EXPECT_EQ(Column("SELECT typeof(name) || typeof(no) || typeof(amount) || typeof(born) || "
                   "typeof(region) || typeof(boss) FROM people WHERE rowid = 1"),
            std::vector<std::string>{"textintegerrealtexttextinteger"});
  // A blank date, a CHOICE of a deleted record, a LINKREF of 0: NULL.
  EXPECT_EQ(Column("SELECT born IS NULL FROM people WHERE rowid = 11"),
            std::vector<std::string>{"1"});
  EXPECT_EQ(Column("SELECT region IS NULL AND region_record = 3 FROM people WHERE rowid = 3"),
            std::vector<std::string>{"1"});
  EXPECT_EQ(Column("SELECT boss IS NULL FROM people WHERE rowid = 7"),
            std::vector<std::string>{"1"});
  EXPECT_EQ(Column("SELECT name FROM people WHERE rowid = 10"), std::vector<std::string>{"Müller"});
  // The hidden column stays out of SELECT *; the table is read-only.
  EXPECT_EQ(Column("SELECT group_concat(name) FROM pragma_table_info('people')"),
            std::vector<std::string>{"name,no,amount,born,region,boss,phone,deleted"});
  char* error = nullptr;
  EXPECT_NE(sqlite3_exec(db_, "DELETE FROM people", nullptr, nullptr, &error), SQLITE_OK);
  sqlite3_free(error);
}

// Records read per row returned: an index reads only its hits (both ends of
// a range bound the keys, in either order); where the hits would cost more
// than the walk, the walk. Every answer as the walk gives it.
TEST_F(Sql, IndexReadsOnlyItsHitsWhereThatCostsLessThanAWalk) {
  struct Case {
    const char* where;
    const char* index;  // the index file used; "" for a walk
  };
  const Case cases[] = {
      {"no = 17", "PNO.NDX"},
      {"no BETWEEN 10 AND 12", "PNO.NDX"},
      {"no > 10 AND no < 13", "PNO.NDX"},
      {"no < 13 AND no > 10", "PNO.NDX"},
      {"no >= 498 AND no <= 499", "PNO.NDX"},
      {"no > -100", ""},        // nearly every record: the walk
      {"name LIKE 'ad%'", ""},  // a quarter of the records
      {"amount > 50", ""},      // no index
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    const auto rows = Rowids(c.where);
    const forms::ScanStats used = forms::LastScanStats();
    EXPECT_EQ(rows, Rowids(std::string("+") + c.where)) << "the walk's answer";
    EXPECT_EQ(fs::path(used.index).filename().string(), c.index);
    if (*c.index) {
      EXPECT_FALSE(rows.empty());
      // Hits are the keys that fit: the rows, and the deleted records among them.
      EXPECT_EQ(
          used.recordsRead,
          static_cast<long>(
              Rowids(std::string("+") + c.where + " OR (deleted = 1 AND " + c.where + ")").size()));
      EXPECT_EQ(used.keysTested, kPeopleRecords);
    } else {
      EXPECT_EQ(used.recordsRead, kPeopleRecords);
    }
  }
  const auto plan = [&](const std::string& where) {
    sqlite3_stmt* stmt = nullptr;
    EXPECT_EQ(
        sqlite3_prepare_v2(db_, ("EXPLAIN QUERY PLAN SELECT * FROM people WHERE " + where).c_str(),
                           -1, &stmt, nullptr),
        SQLITE_OK);
    std::string text;
    while (sqlite3_step(stmt) == SQLITE_ROW)
      text += reinterpret_cast<const char*>(sqlite3_column_text(stmt, 3));
    sqlite3_finalize(stmt);
    return text;
  };
  EXPECT_NE(plan("no = 17").find("index PNO.NDX"), std::string::npos) << plan("no = 17");
  EXPECT_EQ(plan("no > -100").find("index"), std::string::npos) << plan("no > -100");
}

// An index whose keys disagree with the records (a record changed in the
// same clock tick as the index was written, a key overwritten) costs a
// walk, never a row; `vwkforms sql` and a connection of its own alike.
TEST_F(Sql, AnIndexThatDisagreesWithTheRecordsIsNotBelieved) {
  const std::string dat = dir_ + "/PEOPLE.DAT", ndx = dir_ + "/PNO.NDX";
  const auto put = [](const std::string& file, std::streamoff at, const std::string& bytes) {
    std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(at);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  };
  const auto sql = [&](const std::string& where) {
    std::ostringstream out, err;
    forms::RunSqlCommand({"sql", App(), "SELECT rowid FROM people WHERE " + where, "--no-header"},
                         out, err);
    return out.str() + err.str();
  };
  struct Case {
    std::string name;
    int record;
    std::function<void(int)> damage;
  };
  // The first, a middle and the last record: the key check looks at each.
  std::vector<Case> cases;
  for (const int r : {1, kPeopleRecords / 2, kPeopleRecords}) {
    const std::streamoff at = static_cast<std::streamoff>(r - 1) * kRecordLength + 21;
    cases.push_back({"record " + std::to_string(r) + "'s number changed in the index's clock tick",
                     r, [&, at](int) {
                       put(dat, at, StoreInt16(4321));
                       fs::last_write_time(dat, fs::last_write_time(ndx));
                     }});
    cases.push_back({"record " + std::to_string(r) + "'s key overwritten, the index newer", r,
                     [&, at](int record) {
                       put(dat, at, StoreInt16(4321));
                       put(ndx, 7 + 2 * record, StoreInt16(4322));
                       fs::last_write_time(ndx, fs::last_write_time(dat) + std::chrono::seconds(1));
                     }});
  }
  const std::string dataBefore = Slurp(dat), indexBefore = Slurp(ndx);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream(dat, std::ios::binary) << dataBefore;
    std::ofstream(ndx, std::ios::binary) << indexBefore;
    c.damage(c.record);
    EXPECT_EQ(sql("no = 4321"), std::to_string(c.record) + "\n");
    EXPECT_EQ(Rowids("no = 4321"), std::vector<int>{c.record});
    EXPECT_NE(forms::LastScanStats().indexRefused, "");
    EXPECT_EQ(forms::LastScanStats().recordsChecked, kPeopleRecords);
  }
}

// The key check reaches every record: a number changed in the first, a
// middle or the last record, its index key left as it was, is found by the
// data and not by the index.
TEST_F(Sql, AKeyThatNoLongerFitsIsFoundInAnyRecord) {
  const std::string dat = dir_ + "/PEOPLE.DAT";
  const std::string dataBefore = Slurp(dat);
  for (const int r : {1, kPeopleRecords / 2, kPeopleRecords}) {
    SCOPED_TRACE("record " + std::to_string(r));
    std::string data = dataBefore;
    data.replace(static_cast<std::size_t>(r - 1) * kRecordLength + 21, 2, StoreInt16(4321));
    std::ofstream(dat, std::ios::binary) << data;
    EXPECT_EQ(Rowids("no = 4321"), std::vector<int>{r});
    EXPECT_EQ(forms::LastScanStats().index, "");
    EXPECT_NE(forms::LastScanStats().indexRefused, "");
  }
}

// An index the program left stale (a record changed after the index file
// was written, or records added) is not used: the answer comes from the data.
TEST_F(Sql, StaleIndexFilesAreNotUsed) {
  const std::string dat = dir_ + "/PEOPLE.DAT";
  // Record 5's name becomes "Adzzz" behind the index's back.
  {
    std::fstream f(dat, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(4 * kRecordLength + 1);
    f.write("Adzzz               ", 20);
  }
  fs::last_write_time(dat, fs::last_write_time(dir_ + "/PNAME.NDX") + std::chrono::seconds(2));
  EXPECT_EQ(Rowids("name LIKE 'adz%'"), std::vector<int>{5});
  EXPECT_EQ(forms::LastScanStats().index, "");

  // One record more than the index holds, with the index newer again.
  {
    std::ofstream f(dat, std::ios::app | std::ios::binary);
    std::string rec(kRecordLength, ' ');
    rec.replace(1, 5, "Adnew");
    rec.replace(21, 2, std::string("\0\0", 2));
    f << rec;
  }
  fs::last_write_time(dir_ + "/PNAME.NDX", fs::last_write_time(dat) + std::chrono::seconds(2));
  EXPECT_EQ(Rowids("name LIKE 'adnew%'"), std::vector<int>{kPeopleRecords + 1});
  EXPECT_EQ(forms::LastScanStats().index, "");
}

// The index is judged by its keys, not by the files' times: a data file
// restored from a backup with its times (cp -p, rsync -a, tar) looks older
// than the index and still holds a record the index does not know; a data
// file only touched looks newer and still fits its index.
TEST_F(Sql, AnIndexIsUsedOnlyWhenItsKeysFitTheRecords) {
  const std::string dat = dir_ + "/PEOPLE.DAT";
  const std::string ndx = dir_ + "/PNO.NDX";
  fs::last_write_time(dat, fs::last_write_time(ndx) + std::chrono::seconds(2));
  const auto walked = Rowids("+no = 17");
  EXPECT_EQ(Rowids("no = 17"), walked);
  EXPECT_TRUE(forms::LastScanStats().index.ends_with("PNO.NDX"));
  {
    std::fstream f(dat, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(4 * kRecordLength + 21);
    f.write(StoreInt16(4321).data(), 2);
  }
  fs::last_write_time(dat, fs::last_write_time(ndx) - std::chrono::hours(24));
  EXPECT_EQ(Rowids("no = 4321"), std::vector<int>{5});
  EXPECT_EQ(forms::LastScanStats().index, "");
  EXPECT_NE(forms::LastScanStats().indexRefused, "");
}

// A verdict of the key check is kept for files no one wrote since, and only
// for those: the same query again checks no key; a record changed behind
// the index (a new status-change time) is checked again and found. Files
// changed within the settle window are checked at every query.
TEST_F(Sql, TheKeyCheckIsNotRepeatedForFilesUnchangedSince) {
  const auto walked17 = Rowids("+no = 17"), walked18 = Rowids("+no = 18");
  {
    // The fixture's files were all written within the last ten minutes.
    const ScopedSetting recent("VWK_INDEX_SETTLE_MS", "600000");
    for (int twice = 0; twice < 2; ++twice) {
      EXPECT_EQ(Rowids("no = 17"), walked17);
      EXPECT_TRUE(forms::LastScanStats().index.ends_with("PNO.NDX"));
      EXPECT_EQ(forms::LastScanStats().recordsChecked, kPeopleRecords);
    }
  }
  // No settle window: every file counts as settled, and a verdict is kept.
  const ScopedSetting settled("VWK_INDEX_SETTLE_MS", "0");
  EXPECT_EQ(Rowids("no = 17"), walked17);
  EXPECT_EQ(forms::LastScanStats().recordsChecked, kPeopleRecords);
  EXPECT_EQ(Rowids("no = 18"), walked18);
  EXPECT_TRUE(forms::LastScanStats().index.ends_with("PNO.NDX"));
  EXPECT_EQ(forms::LastScanStats().recordsChecked, 0);
  // The kept keys, looked up in key order, answer as the walk does: both
  // ends of a range, negative numbers, no hit at all, a name, a prefix of
  // one or two characters (a few records of names, where the index is
  // cheaper than the walk). Only the keys in range are tested, except for a
  // one-character prefix. The first name query checks the name index.
  Rowids("name = 'Zed' AND rowid <= 60");
  const struct {
    const char* where;
    long keys;  // most keys tested
  } lookups[] = {
      {"no = 17", 3},
      {"no BETWEEN 10 AND 12", 9},
      {"no < -95", 15},
      {"no >= 495 AND no < 497", 6},
      {"no = -100", 3},
      {"no = 17.5", 0},
      {"no > 498", 3},
      {"name = 'Zed' AND rowid <= 60", 200},
      {"name = 'A' AND rowid <= 60", 200},
      {"name LIKE 'ze%' AND rowid <= 60", 200},
      {"name LIKE 'z%' AND rowid <= 60", kPeopleRecords},
  };
  for (const auto& c : lookups) {
    SCOPED_TRACE(c.where);
    const auto walked = Rowids(std::string("+") + c.where);
    const auto rows = Rowids(c.where);
    const forms::ScanStats used = forms::LastScanStats();
    EXPECT_EQ(rows, walked);
    EXPECT_FALSE(used.index.empty());
    EXPECT_EQ(used.recordsChecked, 0);
    EXPECT_LE(used.keysTested, c.keys);
  }
  // A record changed and the data file's time set back, as a restore with
  // its times leaves it: size and modification time as before.
  const std::string dat = dir_ + "/PEOPLE.DAT";
  SetNoOfRecord5KeepingTimes(dat, 4321);
  EXPECT_EQ(Rowids("no = 4321"), std::vector<int>{5});
  EXPECT_EQ(forms::LastScanStats().recordsChecked, kPeopleRecords);
}

// A check that passed is kept as a proof (index_proof.h) that the next
// reader uses, in this process or another: a new view of the unchanged files
// reads no record to check the index; a record changed behind the index with
// its times put back is checked again and found.
TEST_F(Sql, AProofOfAPassedCheckServesTheNextReaderUntilAFileChanges) {
  const std::string proofs = dir_ + "/proofs";
  const auto view = [&] {
    auto v = std::make_unique<forms::FormView>(App(), "PEOPLE");
    v->proofs().folder = proofs;
    // The fixture's files count as settled: ten seconds from now.
    v->proofs().clock = [] {
      return std::chrono::duration_cast<std::chrono::nanoseconds>(
                 std::chrono::system_clock::now().time_since_epoch() + std::chrono::seconds(10))
          .count();
    };
    return v;
  };
  const auto walk = [](const forms::FormView& v, double value) {
    int no = -1;
    for (std::size_t i = 0; i < v.columns().size(); ++i) {
      if (v.columns()[i].name == "no") no = static_cast<int>(i);
    }
    forms::Condition c;
    c.column = no;
    c.isNumber = true;
    c.number = value;
    forms::RecordWalk w(v, {c});
    std::vector<int> rows;
    while (w.Next()) rows.push_back(w.record());
    return std::pair{rows, w.stats()};
  };
  const auto walked = Rowids("+no = 17");
  const auto [first, checked] = walk(*view(), 17);
  EXPECT_EQ(first, walked);
  EXPECT_TRUE(checked.index.ends_with("PNO.NDX"));
  EXPECT_EQ(checked.recordsChecked, kPeopleRecords);
  const auto [second, proven] = walk(*view(), 17);
  EXPECT_EQ(second, walked);
  EXPECT_TRUE(proven.index.ends_with("PNO.NDX"));
  EXPECT_EQ(proven.recordsChecked, 0);
  const std::string dat = dir_ + "/PEOPLE.DAT";
  SetNoOfRecord5KeepingTimes(dat, 4321);
  const auto [changed, again] = walk(*view(), 4321);
  EXPECT_EQ(changed, std::vector<int>{5});
  EXPECT_EQ(again.recordsChecked, kPeopleRecords);
  EXPECT_NE(again.indexRefused, "");
}

// Each statement opens the data file the name leads to now: one put in its
// place since the last statement (a restore, a pack) is read, and its
// index checked again, however the name's case changed meanwhile.
TEST_F(Sql, EachStatementReadsTheFileItsNameLeadsToNow) {
  const ScopedSetting settled("VWK_INDEX_SETTLE_MS", "0");
  const auto walked = Rowids("+no = 17");
  EXPECT_EQ(Rowids("no = 17"), walked);
  EXPECT_EQ(Rowids("no = 17"), walked);
  EXPECT_EQ(forms::LastScanStats().recordsChecked, 0);  // the verdict kept
  const std::string dat = dir_ + "/PEOPLE.DAT";
  std::string data = Slurp(dat);
  data.replace(4 * kRecordLength + 21, 2, StoreInt16(4321));
  std::ofstream(dir_ + "/PEOPLE.NEW", std::ios::binary) << data;
  fs::last_write_time(dir_ + "/PEOPLE.NEW", fs::last_write_time(dat));
  fs::rename(dir_ + "/PEOPLE.NEW", dat);
  EXPECT_EQ(Rowids("no = 4321"), std::vector<int>{5});
  EXPECT_EQ(forms::LastScanStats().recordsChecked, kPeopleRecords);
  // The same file under a name in another case.
  fs::rename(dat, dir_ + "/people.dat");
  EXPECT_EQ(Rowids("no = 4321"), std::vector<int>{5});
  EXPECT_EQ(Rowids("+no = 4321"), std::vector<int>{5});
  EXPECT_EQ(Rowids("no = 17"), walked);
}

// A walk of a data file no one changed since an earlier walk read it
// whole, and quiet then, takes the records that walk read; after any
// change (a record rewritten with the times put back, a record appended)
// the file is read again.
TEST_F(Sql, AWalkTakesTheRecordsReadBeforeOnlyWhileTheFileIsUnchanged) {
  const std::vector<int> seventeen = Rowids("+no = 17");
  ASSERT_FALSE(seventeen.empty());
  {
    // The fixture's files were all written within the last ten minutes.
    const ScopedSetting recent("VWK_INDEX_SETTLE_MS", "600000");
    EXPECT_EQ(Rowids("+no = 17"), seventeen);
    EXPECT_EQ(Rowids("+no = 17"), seventeen);
    EXPECT_EQ(forms::LastScanStats().recordsKept, 0);
  }
  const ScopedSetting settled("VWK_INDEX_SETTLE_MS", "0");
  EXPECT_EQ(Rowids("+no = 17"), seventeen);
  EXPECT_EQ(forms::LastScanStats().recordsKept, 0);  // read, and kept
  EXPECT_EQ(Rowids("+no = 17"), seventeen);
  EXPECT_EQ(forms::LastScanStats().recordsKept, kPeopleRecords);
  std::vector<int> above600;
  for (const int r : seventeen) {
    if (r > 600) above600.push_back(r);
  }
  EXPECT_EQ(Rowids("+no = 17 AND rowid > 600"), above600);
  EXPECT_EQ(forms::LastScanStats().recordsKept, kPeopleRecords - 600);
  const std::string dat = dir_ + "/PEOPLE.DAT";
  SetNoOfRecord5KeepingTimes(dat, 4321);
  EXPECT_EQ(Rowids("+no = 4321"), std::vector<int>{5});
  EXPECT_EQ(forms::LastScanStats().recordsKept, 0);
  EXPECT_EQ(Rowids("+no = 4321"), std::vector<int>{5});
  EXPECT_EQ(forms::LastScanStats().recordsKept, kPeopleRecords);
  {
    std::ofstream f(dat, std::ios::app | std::ios::binary);
    std::string rec(kRecordLength, ' ');
    rec.replace(21, 2, StoreInt16(4321));
    f << rec;
  }
  EXPECT_EQ(Rowids("+no = 4321"), (std::vector<int>{5, kPeopleRecords + 1}));
  EXPECT_EQ(forms::LastScanStats().recordsKept, 0);
}

// Queries run beside the program that has the form open; a save in
// progress held past the readers' patience fails the query, naming the
// file and the program.
TEST_F(Sql, ReadsBesideAWriterAndWaitsOnlyForASave) {
  HostFiles writer;
  const int h = writer.open(dir_ + "/PEOPLE.DAT", OpenHow::kReadWrite);
  TakeWriterLock(writer, h);
  EXPECT_EQ(Rowids("rowid = 2"), std::vector<int>{2});
  {
    const SaveLevel save(writer, h);
    const ScopedSetting patience("VWK_LEVEL_WAIT_MS", kShortLevelWaitMs);
    sqlite3_stmt* stmt = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db_, "SELECT count(*) FROM people", -1, &stmt, nullptr),
              SQLITE_OK);
    EXPECT_EQ(sqlite3_step(stmt), SQLITE_ERROR);
    sqlite3_finalize(stmt);
    const std::string message = sqlite3_errmsg(db_);
    EXPECT_NE(message.find("PEOPLE.DAT: being changed by test_tools (process "), std::string::npos)
        << message;
  }
  writer.close(h);
  EXPECT_EQ(Rowids("rowid = 2"), std::vector<int>{2});
}

TEST_F(Sql, CommandRunsStatementsOverEveryForm) {
  std::ostringstream out, err;
  const int status = forms::RunSqlCommand(
      {"sql", dir_ + "/SQLAPP",
       "SELECT name, code FROM region WHERE deleted = 0 ORDER BY code DESC LIMIT 2;"
       "SELECT count(*) FROM people p JOIN region g ON g.rowid = p.boss WHERE g.deleted = 0"},
      out, err);
  EXPECT_EQ(status, 0) << err.str();
  const int joined =
      std::stoi(Column("SELECT count(*) FROM people p JOIN region g ON g.rowid = "
                       "p.boss WHERE g.deleted = 0")[0]);
  EXPECT_EQ(out.str(),
            "name|code\nWest, far|50\nEast|40\ncount(*)\n" + std::to_string(joined) + "\n");

  std::ostringstream csv, csvErr;
  EXPECT_EQ(forms::RunSqlCommand({"sql", App(), "SELECT name FROM region WHERE rowid = 5", "--csv"},
                                 csv, csvErr),
            0);
  EXPECT_EQ(csv.str(), "name\r\n\"West, far\"\r\n");

  std::ostringstream bad, badErr;
  EXPECT_EQ(forms::RunSqlCommand({"sql", App(), "SELECT nosuch FROM people"}, bad, badErr), 1);
  EXPECT_NE(badErr.str().find("no such column"), std::string::npos);
  EXPECT_EQ(forms::RunSqlCommand({"sql", App()}, bad, badErr), 2);
}

// Reals come out as the shortest texts that read back to the same double;
// the header only
// once a statement has run, so a failing one prints nothing on standard output.
TEST_F(Sql, CommandPrintsRealsThatReadBackAndNoHeaderBeforeAFailure) {
  std::ostringstream out, err;
  EXPECT_EQ(forms::RunSqlCommand(
                {"sql", App(),
                 "SELECT 1.7976931348623157e308, 0.1, 12.0, 1e-300, -2.5e20, 5.2e7, 1e21, 1e-7"},
                out, err),
            0)
      << err.str();
  // Plain decimals from 1e-6 up to 1e21, an exponent outside.
  EXPECT_EQ(out.str(),
            "1.7976931348623157e308|0.1|12.0|1e-300|-2.5e20|5.2e7|1e21|1e-7\n"
            "1.7976931348623157e+308|0.1|12.0|1e-300|-250000000000000000000.0|52000000.0|1e+21|"
            "1e-07\n");
  std::ostringstream none, why;
  EXPECT_EQ(forms::RunSqlCommand({"sql", App(), "SELECT abs(-9223372036854775807 - 1)"}, none, why),
            1);
  EXPECT_EQ(none.str(), "");
  EXPECT_NE(why.str(), "");
}

// A table declared with a relative path and used from another folder says
// which folder it looked in.
TEST_F(Sql, ARelativePathThatFailsNamesTheFolderSearched) {
  const fs::path old = fs::current_path();
  fs::current_path(Path(""));
  char* error = nullptr;
  const int rc =
      sqlite3_exec(db_, "CREATE VIRTUAL TABLE elsewhere USING vwkdb('SQLAPP.VSL', 'PEOPLE')",
                   nullptr, nullptr, &error);
  const std::string message = error ? error : "";
  sqlite3_free(error);
  fs::current_path(old);
  EXPECT_NE(rc, SQLITE_OK);
  EXPECT_NE(message.find("SQLAPP.VSL was looked for in " + fs::canonical(Path("")).string() +
                         ", the current folder"),
            std::string::npos)
      << message;
}

// SQLite itself loads the extension and declares a table with it.
TEST_F(Sql, LoadableExtensionWorksInSqlite) {
  const std::string so = std::string(VWK_BINARY_DIR) + "/lib/vwkforms.so";
  ASSERT_TRUE(fs::exists(so));
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
  sqlite3_enable_load_extension(db, 1);
  char* error = nullptr;
  const std::string sql = "SELECT load_extension('" + std::string(VWK_BINARY_DIR) +
                          "/lib/vwkforms'); CREATE VIRTUAL TABLE p USING vwkdb('" + App() +
                          "', 'PEOPLE');";
  ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK)
      << (error ? error : "");
  int count = -1;
  sqlite3_exec(
      db, "SELECT count(*) FROM p WHERE name LIKE 'ad%' AND deleted = 0",
      [](void* c, int, char** v, char**) {
        *static_cast<int*>(c) = std::atoi(v[0]);
        return 0;
      },
      &count, &error);
  sqlite3_close(db);
  EXPECT_EQ(count, static_cast<int>(Rowids("deleted = 0 AND +name LIKE 'ad%'").size()));
  EXPECT_GT(count, 0);
}

TEST_F(Sql, MissingFormsAndBadArgumentsAreErrors) {
  char* error = nullptr;
  EXPECT_NE(
      sqlite3_exec(db_, ("CREATE VIRTUAL TABLE x USING vwkdb('" + App() + "', 'NOSUCH')").c_str(),
                   nullptr, nullptr, &error),
      SQLITE_OK);
  ASSERT_NE(error, nullptr);
  EXPECT_NE(std::string(error).find("NOSUCH"), std::string::npos);
  sqlite3_free(error);
  error = nullptr;
  EXPECT_NE(
      sqlite3_exec(db_, "CREATE VIRTUAL TABLE y USING vwkdb('only one')", nullptr, nullptr, &error),
      SQLITE_OK);
  sqlite3_free(error);
  // A form whose data file is missing while another form holds records that
  // link to it is no empty table: the query fails, naming the file and the
  // repair.
  fs::remove(dir_ + "/REGION.DAT");
  EXPECT_NE(sqlite3_exec(db_, "SELECT count(*) FROM region", nullptr, nullptr, &error), SQLITE_OK);
  ASSERT_NE(error, nullptr);
  EXPECT_NE(std::string(error).find("REGION.DAT: missing, though PEOPLE.DAT holds records"),
            std::string::npos)
      << error;
  EXPECT_NE(std::string(error).find("vwkforms repair"), std::string::npos) << error;
  sqlite3_free(error);
  // With no record anywhere, a form whose data file does not exist yet is
  // an empty table.
  for (const auto& e : fs::directory_iterator(dir_)) {
    const std::string ext = e.path().extension().string();
    if (ext == ".NDX") fs::remove(e.path());
  }
  std::ofstream(dir_ + "/PEOPLE.DAT", std::ios::trunc).close();
  EXPECT_EQ(Column("SELECT count(*) FROM region"), std::vector<std::string>{"0"});
}

// The sql command only reads: what would attach, write or vacuum is refused
// with nothing written anywhere, and the application stays whole.
TEST_F(Sql, CommandRefusesEverythingThatWrites) {
  const std::string outside = Path("outside");
  fs::create_directories(outside);
  WriteText("app/EMPTY.DAT", "");
  const std::string cases[] = {
      {"ATTACH '" + outside + "/x.db' AS x; CREATE TABLE x.t(a)"},
      {"ATTACH '" + dir_ + "/EMPTY.DAT' AS e; CREATE TABLE e.t(a)"},
      {"ATTACH '" + dir_ + "/PEOPLE.DAT' AS p"},
      {"VACUUM INTO '" + outside + "/copy.db'"},
      {"VACUUM"},
      {"CREATE TABLE t(a)"},
      {"CREATE TEMP TABLE t(a)"},
      {"CREATE TEMP VIEW v AS SELECT 1"},
      {"DROP TABLE people"},
      {"INSERT INTO people(name) VALUES ('x')"},
      {"DELETE FROM region"},
      {"PRAGMA user_version = 7"},
      {"PRAGMA temp.user_version = 7"},
      {"PRAGMA journal_mode = WAL"},
      {"PRAGMA optimize"},
      {"DETACH temp"},
      {"SELECT load_extension('" + outside + "/x')"},
      {"REINDEX"},
      {"  /* all */ reindex nocase"},
      {"ANALYZE"},
      {"SELECT fts3_tokenizer('simple')"},
      {"SELECT hex(fts3_tokenizer('simple'))"},
  };
  std::map<std::string, Bytes> files;
  for (const auto& e : fs::directory_iterator(dir_))
    files[e.path().filename().string()] = Read("app/" + e.path().filename().string());
  for (const std::string& sql : cases) {
    SCOPED_TRACE(sql);
    std::ostringstream out, err;
    EXPECT_EQ(forms::RunSqlCommand({"sql", App(), sql}, out, err), 1);
    EXPECT_NE(err.str().find("only reads"), std::string::npos) << err.str();
    EXPECT_EQ(out.str(), "");
  }
  EXPECT_TRUE(fs::is_empty(outside));
  std::map<std::string, Bytes> now;
  for (const auto& e : fs::directory_iterator(dir_))
    now[e.path().filename().string()] = Read("app/" + e.path().filename().string());
  EXPECT_EQ(now, files);
  // Reading pragmas and ordinary queries still run.
  std::ostringstream out, err;
  EXPECT_EQ(forms::RunSqlCommand({"sql", App(),
                                  "PRAGMA table_info(region); BEGIN; SELECT count(*) FROM "
                                  "region WHERE deleted = 0; COMMIT",
                                  "--no-header"},
                                 out, err),
            0)
      << err.str();
  EXPECT_NE(out.str().find("name|"), std::string::npos) << out.str();
  EXPECT_NE(out.str().find("\n4\n"), std::string::npos) << out.str();
}

// A query that never ends on its own is ended by the step limit (a setting)
// or by Ctrl+C, with a message saying which; the next statement would run.
TEST_F(Sql, ARunawayQueryEndsAtTheStepLimitOrOnCtrlC) {
  const std::string runaway =
      "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT count(*) FROM c";
  ::setenv("VWK_SQL_STEPS", "200000", 1);
  std::ostringstream out, err;
  const int status = forms::RunSqlCommand({"sql", App(), runaway}, out, err);
  ::unsetenv("VWK_SQL_STEPS");
  EXPECT_EQ(status, 1);
  EXPECT_NE(err.str().find("ran past 200000 steps (the setting VWK_SQL_STEPS)"), std::string::npos)
      << err.str();
  EXPECT_EQ(out.str(), "");
  // Ctrl+C that came while it ran (the default limit is far off): in a child,
  // whose signal state is its own.
  const std::string errFile = Path("sigint.err");
  const pid_t child = ::fork();
  if (child == 0) {
    quit::Open();
    quit::InstallHandlers();
    ::raise(SIGINT);
    std::ostringstream o, e;
    const int code = forms::RunSqlCommand({"sql", App(), runaway}, o, e);
    std::ofstream(errFile) << e.str();
    ::_exit(code);
  }
  int ws = 0;
  ::waitpid(child, &ws, 0);
  ASSERT_TRUE(WIFEXITED(ws));
  EXPECT_EQ(WEXITSTATUS(ws), 128 + SIGINT);
  EXPECT_NE(ReadText("sigint.err").find("interrupted (signal 2)"), std::string::npos)
      << ReadText("sigint.err");
}

}  // namespace
}  // namespace vwk::test

#endif  // VWK_HAVE_SQLITE
