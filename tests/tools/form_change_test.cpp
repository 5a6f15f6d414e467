// vwkforms build over forms that hold records: each kind of change checked in
// the bytes of the data file and the definitions, and in what export reads.
#include "VWK-DB/files/form_change.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <set>
#include <sstream>

#include "VWK-DB/engine/value_codec.h"
#include "VWK-DB/files/app_file.h"
#include "VWK-DB/files/field_table.h"
#include "VWK-DB/files/form_lock.h"
#include "VWK-DB/files/pack_plan.h"
#include "VWK-DB/view/form_view.h"
#include "platform/error.h"
#include "tests/tools/shop_fixture.h"

namespace vwk::test {
namespace {

using Edits = std::vector<std::pair<std::string, std::string>>;

// The shop's source with each `from` replaced by its `to` (each must be there).
std::string Edited(const Edits& edits) {
  std::string s = kShopSource;
  for (const auto& [from, to] : edits) {
    const auto at = s.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) s.replace(at, from.size(), to);
  }
  return s;
}

// One record of a data file.
std::string RecordOf(const Bytes& dat, int length, int r) {
  return std::string(dat.begin() + (r - 1) * length, dat.begin() + r * length);
}

int FrmWord(const Bytes& frm, int word) {
  const auto at = static_cast<std::size_t>(7 + 2 * word);
  return static_cast<std::int16_t>(frm[at] | (frm[at + 1] << 8));
}

class FormChange : public ShopDir {
 protected:
  RunResult BuildEdited(const Edits& edits, std::vector<std::string> flags = {}) {
    WriteText("NEW.src", Edited(edits));
    std::vector<std::string> args{"build", Path("NEW.src"), "-o", Path("shop")};
    args.insert(args.end(), flags.begin(), flags.end());
    return Vwkforms(args);
  }
  // What the compiler alone makes of the edited source.
  Bytes Compiled(const std::string& file) {
    const auto r = Vwkforms({"build", Path("NEW.src"), "-o", Dir("fresh")});
    EXPECT_EQ(r.status, 0) << r.err;
    return Read("fresh/" + file);
  }
  // export's rows by record number, each a map of column -> value.
  std::map<std::string, std::map<std::string, std::string>> Exported(const std::string& form) {
    const auto r = Vwkforms({"export", Path("shop/" + form + ".FRM")});
    EXPECT_EQ(r.status, 0) << r.err;
    std::map<std::string, std::map<std::string, std::string>> rows;
    std::vector<std::string> header;
    std::istringstream in(r.out);
    for (std::string line; std::getline(in, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      std::vector<std::string> cells;
      std::string cell;
      bool quoted = false;
      for (const char c : line) {
        if (c == '"') {
          quoted = !quoted;
        } else if (c == ',' && !quoted) {
          cells.push_back(cell);
          cell.clear();
        } else {
          cell += c;
        }
      }
      cells.push_back(cell);
      if (header.empty()) {
        header = cells;
        continue;
      }
      for (std::size_t i = 0; i < cells.size() && i < header.size(); ++i)
        rows[cells[0]][header[i]] = cells[i];
    }
    return rows;
  }
};

// The columns both exports have carry the same values, record for record.
void ExpectSameValues(const std::map<std::string, std::map<std::string, std::string>>& before,
                      const std::map<std::string, std::map<std::string, std::string>>& after,
                      const std::set<std::string>& changed = {}) {
  ASSERT_EQ(before.size(), after.size());
  for (const auto& [record, cells] : before) {
    ASSERT_TRUE(after.contains(record)) << record;
    for (const auto& [column, value] : cells) {
      if (changed.contains(column) || !after.at(record).contains(column)) continue;
      EXPECT_EQ(after.at(record).at(column), value) << "record " << record << " " << column;
    }
  }
}

TEST_F(FormChange, EachKindOfChangeKeepsEveryRecordInItsPlace) {
  const std::string noteLabel = "TownNo\nfields";
  const struct Case {
    const char* what;
    Edits edits;
    const char* form;  // the changed form
    int length;        // its new record length
    // Old record bytes -> the new record's bytes.
    std::function<std::string(const std::string&)> record;
    std::set<std::string> converted;  // export columns whose values change
  } cases[] = {
      {"a field added",
       {{noteLabel, "TownNo\nNote\nfields"},
        {"  TownNo  7 10-14 LINKREF link=TOWNS.No\n",
         "  TownNo  7 10-14 LINKREF link=TOWNS.No\n"
         "  Note    8 10-19 TEXT\n"}},
       "PEOPLE",
       56,
       [](const std::string& r) { return r + std::string(10, ' '); },
       {}},
      {"fields reordered",
       {{"fields\n  Name    1", "fields\n  order=asis\n  Name    1"},
        {"  Name    1 10-29 TEXT index=PNAME\n  Born    2 10    DATE index=PBORN\n",
         "  Born    2 10    DATE index=PBORN\n  Name    1 10-29 TEXT index=PNAME\n"}},
       "PEOPLE",
       46,
       [](const std::string& r) {
         return r.substr(0, 1) + r.substr(21, 2) + r.substr(1, 20) + r.substr(23);
       },
       {}},
      {"a field moved on the screen",
       {{"  Member  4 10    TOGGLE", "  Member  4 12    TOGGLE"}},
       "PEOPLE",
       46,
       [](const std::string& r) { return r; },
       {}},
      {"a field renamed with was=",
       {{"\nOwes\n", "\nDebt\n"},
        {"  Owes    3 10-21 MONEY decimals=2", "  Debt    3 10-21 MONEY decimals=2 was=Owes"}},
       "PEOPLE",
       46,
       [](const std::string& r) { return r; },
       {}},
      {"a text widened (deleted town kept)",
       {{"  Name  2 10-29 TEXT index=TNAME", "  Name  2 10-39 TEXT index=TNAME"}},
       "TOWNS",
       33,
       [](const std::string& r) { return r + std::string(10, ' '); },
       {}},
      {"a text narrowed over blanks",
       {{"  Name  2 10-29 TEXT index=TNAME", "  Name  2 10-25 TEXT index=TNAME"}},
       "TOWNS",
       19,
       [](const std::string& r) { return r.substr(0, 19); },
       {}},
      {"a TEXT made UPPER",
       {{"  Name  2 10-29 TEXT index=TNAME", "  Name  2 10-29 UPPER index=TNAME"}},
       "TOWNS",
       23,
       [](const std::string& r) {
         std::string u = r;
         for (char& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
         return u;
       },
       {"Town", "Town.text"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& e : fs::directory_iterator(root_)) fs::remove_all(e.path());
    MakeShop();
    const auto before = Snapshot();
    const auto exportedPeople = Exported("PEOPLE");
    const auto exportedTowns = Exported("TOWNS");
    const std::string form = c.form;
    const int oldLength = form == "TOWNS" ? kTownLength : kPersonLength;
    const RunResult r = BuildEdited(c.edits);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const Bytes oldDat = before.at(form + ".DAT");
    const Bytes dat = Read("shop/" + form + ".DAT");
    const int records = static_cast<int>(oldDat.size()) / oldLength;
    ASSERT_EQ(dat.size(), static_cast<std::size_t>(records * c.length));
    for (int rec = 1; rec <= records; ++rec)
      EXPECT_EQ(RecordOf(dat, c.length, rec), c.record(RecordOf(oldDat, oldLength, rec))) << rec;
    EXPECT_EQ(Read("shop/" + form + ".FRM"), Compiled(form + ".FRM"));
    if (dat != oldDat) {
      EXPECT_EQ(Read("shop/" + form + ".DBK"), oldDat);
      EXPECT_EQ(Read("shop/" + form + ".FBK"), before.at(form + ".FRM"));
    }
    // The other form's files are untouched.
    const std::string other = form == "TOWNS" ? "PEOPLE" : "TOWNS";
    EXPECT_EQ(Read("shop/" + other + ".DAT"), before.at(other + ".DAT"));
    EXPECT_EQ(Read("shop/" + other + ".FRM"), before.at(other + ".FRM"));
    ExpectSameValues(exportedPeople, Exported("PEOPLE"), c.converted);
    ExpectSameValues(exportedTowns, Exported("TOWNS"), c.converted);
    const auto check = Vwkforms({"check", App()});
    EXPECT_EQ(check.status, 0) << check.out << check.err;
  }
}

// Whatever would be lost is shown record by record, and nothing is written
// until --allow-loss says so.
TEST_F(FormChange, ALossIsNamedAndRefusedUnlessAllowed) {
  const struct {
    const char* what;
    Edits edits;
    const char* form;
    const char* shown;  // in the plan
    int length;
    std::function<std::string(const std::string&)> record;
  } cases[] = {
      {"a text narrowed over letters",
       {{"  Name  2 10-29 TEXT index=TNAME", "  Name  2 10-22 TEXT index=TNAME"}},
       "TOWNS",
       "1 record loses what the new shape cannot hold: record 4 \"North Haverbrook\"",
       16,
       [](const std::string& r) { return r.substr(0, 16); }},
      {"a field that holds values removed",
       {{"  Phone   5 10    PHONE\n", ""}},
       "PEOPLE",
       "1 record loses its value: record 1 \"(555) 123-4567\"",
       36,
       [](const std::string& r) { return r.substr(0, 32) + r.substr(42); }},
      {"a field renamed without was=",
       {{"\nOwes\n", "\nDebt\n"}, {"  Owes    3 10-21 MONEY", "  Debt    3 10-21 MONEY"}},
       "PEOPLE",
       "2 records lose its value: record 1 \"12.5\", record 4 \"1\"",
       46,
       [](const std::string& r) { return r.substr(0, 23) + DoubleBytes(0) + r.substr(31); }},
      {"MONEY made INTEGER",
       {{"  Owes    3 10-21 MONEY decimals=2", "  Owes    3 10-21 INTEGER"}},
       "PEOPLE",
       "1 record loses what the new shape cannot hold: record 1 \"12.5\"",
       40,
       [](const std::string& r) {
         const double v = StoredDouble(r.substr(23, 8));
         return r.substr(0, 23) + Int16Bytes(static_cast<std::int16_t>(std::nearbyint(v))) +
                r.substr(31);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& e : fs::directory_iterator(root_)) fs::remove_all(e.path());
    MakeShop();
    const auto before = Snapshot();
    const RunResult refused = BuildEdited(c.edits);
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.out.find(c.shown), std::string::npos) << refused.out;
    EXPECT_NE(refused.err.find("--allow-loss"), std::string::npos) << refused.err;
    EXPECT_EQ(Snapshot(), before);
    // --plan's status says whether the build would go through as asked.
    const RunResult planned = BuildEdited(c.edits, {"--plan"});
    EXPECT_EQ(planned.status, 1);
    EXPECT_NE(planned.out.find(c.shown), std::string::npos) << planned.out;
    EXPECT_EQ(BuildEdited(c.edits, {"--plan", "--allow-loss"}).status, 0);
    EXPECT_EQ(Snapshot(), before);
    const RunResult allowed = BuildEdited(c.edits, {"--allow-loss"});
    ASSERT_EQ(allowed.status, 0) << allowed.out << allowed.err;
    const std::string form = c.form;
    const int oldLength = form == "TOWNS" ? kTownLength : kPersonLength;
    const Bytes oldDat = before.at(form + ".DAT");
    const Bytes dat = Read("shop/" + form + ".DAT");
    const int records = static_cast<int>(oldDat.size()) / oldLength;
    ASSERT_EQ(dat.size(), static_cast<std::size_t>(records * c.length));
    for (int rec = 1; rec <= records; ++rec)
      EXPECT_EQ(RecordOf(dat, c.length, rec), c.record(RecordOf(oldDat, oldLength, rec))) << rec;
    EXPECT_EQ(Read("shop/" + form + ".DBK"), oldDat);
  }
}

// A value that does not name one day beyond doubt is no date: the loss line
// says what a date must look like, the two-digit year among the values shown.
TEST_F(FormChange, ALossOfDatesSaysWhatADateMustBe) {
  const Edits toText = {{"  Born    2 10    DATE index=PBORN", "  Born    2 10-19 TEXT"}};
  ASSERT_EQ(BuildEdited(toText).status, 0);
  const int length = FrmWord(Read("shop/PEOPLE.FRM"), 1);
  ASSERT_EQ(length, kPersonLength + 8);  // Born: 10 characters now, after Name
  Patch("PEOPLE.DAT", static_cast<std::size_t>(3 * length + 21),
        Bytes{'0', '3', '-', '0', '4', '-', '7', '0', ' ', ' '});
  const auto before = Snapshot();
  const RunResult planned = BuildEdited({}, {"--plan"});
  EXPECT_EQ(planned.status, 1);
  EXPECT_NE(planned.out.find("1 record loses what the new shape cannot hold: record 4 "
                             "\"03-04-70\" (a date is read only as MM-DD-YYYY, a real day with "
                             "a four-digit year: a two-digit year is not guessed at)"),
            std::string::npos)
      << planned.out;
  EXPECT_EQ(Snapshot(), before);
}

// Fields of PEOPLE name fields of TOWNS by number: a change of TOWNS's field
// order rewrites those numbers, and a change that would leave one pointing
// at nothing (or at copies it can no longer read) is refused.
TEST_F(FormChange, LinksIntoTheChangedFormAreRenumberedOrRefused) {
  const auto people = Exported("PEOPLE");
  const Bytes peopleFrm = Read("shop/PEOPLE.FRM");
  const Bytes peopleDat = Read("shop/PEOPLE.DAT");
  ASSERT_EQ(FrmWord(peopleFrm, 20 * 6 + 10), 2);  // Town: TOWNS field 2 (Name)
  ASSERT_EQ(FrmWord(peopleFrm, 20 * 7 + 10), 1);  // TownNo: TOWNS field 1 (No)
  // A field put first in TOWNS moves No to 2 and Name to 3.
  const Edits first = {

      {"No\nTown\nfields", "No\nTown\nCode\nfields"},
      {"fields\n  No    1 10-14 INTEGER\n",
       "fields\n  order=asis\n  Code  3 10-14 INTEGER\n  No    1 10-14 INTEGER\n"}};
  // Through the routine itself, as the designer's Save calls it: only
  // TOWNS's new definition is given; PEOPLE's numbers are its own work.
  WriteText("NEW.src", Edited(first));
  ASSERT_EQ(Vwkforms({"build", Path("NEW.src"), "-o", Dir("fresh")}).status, 0);
  FormChangeRequest request;
  request.folder = Path("shop") + "/";
  request.form = "TOWNS";
  request.before.names = {"No", "Town"};
  const Bytes fresh = Read("fresh/TOWNS.FRM");
  request.after.frm.assign(fresh.begin(), fresh.end());
  request.after.names = {"Code", "No", "Town"};
  FormChangeResult r;
  {
    forms::AppFiles app(App());
    const FormChangePlan plan = PlanFormChange(app.pc(), request);
    EXPECT_NE(FormChangePlanText(plan).find("PEOPLE field 6 now names TOWNS field 3 (was 2)"),
              std::string::npos)
        << FormChangePlanText(plan);
    r = ChangeForm(app.pc(), request, false);
  }
  ASSERT_TRUE(r.done) << FormChangePlanText(r.plan);
  EXPECT_EQ(Read("shop/TOWNS.FRM"), fresh);
  const Bytes renumbered = Read("shop/PEOPLE.FRM");
  EXPECT_EQ(FrmWord(renumbered, 20 * 6 + 10), 3);
  EXPECT_EQ(FrmWord(renumbered, 20 * 7 + 10), 2);
  EXPECT_EQ(Read("shop/PEOPLE.DAT"), peopleDat);  // record numbers into TOWNS stay
  EXPECT_EQ(Read("shop/PEOPLE.FBK"), peopleFrm);
  ExpectSameValues(people, Exported("PEOPLE"));
  for (const auto& [record, cells] : Exported("PEOPLE"))
    EXPECT_EQ(cells.at("Town.text"), people.at(record).at("Town.text"));

  for (const auto& e : fs::directory_iterator(root_)) fs::remove_all(e.path());
  MakeShop();
  const auto before = Snapshot();
  const struct {
    const char* what;
    Edits edits;
    const char* refusal;
  } refusals[] = {
      {"the linked field removed",
       {{"  No    1 10-14 INTEGER\n", ""}},
       "PEOPLE field 7 links to TOWNS field 1 (No), which the change removes"},
      {"a LINKREF's field retyped",
       {{"  No    1 10-14 INTEGER", "  No    1 10-14 TEXT"}},
       "PEOPLE field 7 links to TOWNS field 1 (No): its copies are INTEGER, the field becomes TEXT "
       "5"},
  };
  for (const auto& c : refusals) {
    SCOPED_TRACE(c.what);
    // PEOPLE stays out of the source (its links would not compile): the one
    // on disk is the one the change must not break.
    std::string source = Edited(c.edits);
    source.resize(source.find("\nform PEOPLE"));
    WriteText("NEW.src", source);
    const RunResult no = Vwkforms({"build", Path("NEW.src"), "-o", Path("shop"), "--allow-loss"});
    EXPECT_EQ(no.status, 1);
    EXPECT_NE(no.out.find(c.refusal), std::string::npos) << no.out;
    EXPECT_EQ(Snapshot(), before);
    // --plan tells by its status that the build would be refused.
    const RunResult planned =
        Vwkforms({"build", Path("NEW.src"), "-o", Path("shop"), "--allow-loss", "--plan"});
    EXPECT_EQ(planned.status, 1);
    EXPECT_NE(planned.out.find(c.refusal), std::string::npos) << planned.out;
    EXPECT_EQ(Snapshot(), before);
  }
}

// While a program has the form, or a form that links to it, open, the
// change is refused naming the file, and nothing is written.
TEST_F(FormChange, AFormOpenElsewhereIsNotChanged) {
  const Edits widen = {{"  Name  2 10-29 TEXT index=TNAME", "  Name  2 10-39 TEXT index=TNAME"}};
  for (const char* held : {"TOWNS.DAT", "PEOPLE.DAT"}) {
    SCOPED_TRACE(held);
    const auto before = Snapshot();
    HostFiles program;
    const int h = program.open(Path("shop/") + held, OpenHow::kReadWrite);
    TakeWriterLock(program, h);
    // TOWNS alone in the source: PEOPLE is held only as a form linking to it.
    std::string source = Edited(widen);
    source.resize(source.find("\nform PEOPLE"));
    source += "\n";
    WriteText("NEW.src", source);
    const RunResult r = Vwkforms({"build", Path("NEW.src"), "-o", Path("shop")});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(std::string(held) + " is open in another program"), std::string::npos)
        << r.err;
    program.close(h);
    EXPECT_EQ(Snapshot(), before);
  }
}

// A disk that fails at any write, sync or rename of the change: the error
// comes back and the old files are all there as they were, nothing left over.
TEST_F(FormChange, AFailedWriteLeavesTheOldFilesAsTheyWere) {
  WriteText("NEW.src",
            Edited({{"  Name  2 10-29 TEXT index=TNAME", "  Name  2 10-39 TEXT index=TNAME"}}));
  ASSERT_EQ(Vwkforms({"build", Path("NEW.src"), "-o", Dir("fresh")}).status, 0);
  FormChangeRequest request;
  request.folder = Path("shop") + "/";
  request.form = "TOWNS";
  request.before.names = request.after.names = {"No", "Town"};
  const Bytes fresh = Read("fresh/TOWNS.FRM");
  request.after.frm.assign(fresh.begin(), fresh.end());
  const auto before = Snapshot();
  int failures = 0;
  for (const FileOp op : {FileOp::kWrite, FileOp::kSync, FileOp::kRename}) {
    for (long n = 1;; ++n) {
      SCOPED_TRACE(std::to_string(static_cast<int>(op)) + " #" + std::to_string(n));
      forms::AppFiles app(App());
      app.files().faults().failNth(op, n, err::kDiskFull);
      bool failed = false;
      try {
        ChangeForm(app.pc(), request, false);
      } catch (const DosError& e) {
        failed = true;
        EXPECT_EQ(e.number(), err::kDiskFull) << e.what();
      }
      if (!failed) break;  // the change made fewer than n such calls
      ++failures;
      EXPECT_EQ(Snapshot(), before);
    }
    // Undo the change that went through, for the next kind of call.
    for (const auto& e : fs::directory_iterator(root_)) fs::remove_all(e.path());
    MakeShop();
    WriteText("NEW.src",
              Edited({{"  Name  2 10-29 TEXT index=TNAME", "  Name  2 10-39 TEXT index=TNAME"}}));
  }
  EXPECT_GE(failures, 8);  // three new files and the plan written, synced; five renames
}

// The power goes at every change a form change makes (writes since the last
// sync kept, dropped or torn, folder changes not yet synced undone); after
// repair TOWNS's data file and definition and PEOPLE's definition are all
// old or all new, and PEOPLE's links name what they named.
TEST_F(FormChange, APowerCutAtAnyPointLeavesTheOldFormOrTheNewOne) {
  const Edits first = {{"No\nTown\nfields", "No\nTown\nCode\nfields"},
                       {"fields\n  No    1 10-14 INTEGER\n",
                        "fields\n  order=asis\n  Code  3 10-14 INTEGER index=TCODE\n  No    1 "
                        "10-14 INTEGER\n"},
                       {"  Name  2 10-29 TEXT index=TNAME", "  Name  2 10-33 TEXT index=TNAME"}};
  WriteText("NEW.src", Edited(first));
  ASSERT_EQ(Vwkforms({"build", Path("NEW.src"), "-o", Dir("fresh")}).status, 0);
  const Bytes fresh = Read("fresh/TOWNS.FRM");
  FormChangeRequest request;
  request.folder = Path("shop") + "/";
  request.form = "TOWNS";
  request.before.names = {"No", "Town"};
  request.after.frm.assign(fresh.begin(), fresh.end());
  request.after.names = {"Code", "No", "Town"};
  const auto old = Snapshot();
  const auto people = Exported("PEOPLE");
  long total = 0;
  {
    forms::AppFiles app(App());
    app.files().armPowerCut(0, 0);
    ASSERT_TRUE(ChangeForm(app.pc(), request, false).done);
    total = app.files().changesCounted();
  }
  const auto changed = Snapshot();
  // The new field's index is a file the change adds: there is none to put
  // back, so a change rolled back leaves none.
  ASSERT_FALSE(old.contains("TCODE.NDX"));
  ASSERT_TRUE(changed.contains("TCODE.NDX"));
  const auto key = [](const std::map<std::string, Bytes>& files) {
    return std::vector<Bytes>{files.at("TOWNS.DAT"), files.at("TOWNS.FRM"), files.at("PEOPLE.FRM"),
                              files.at("PEOPLE.DAT")};
  };
  ASSERT_GT(total, 15);
  int rolledBack = 0, completed = 0;
  for (long cut = 1; cut <= total; ++cut) {
    for (std::uint64_t seed = 1; seed <= 2; ++seed) {
      SCOPED_TRACE(::testing::Message() << "cut " << cut << " seed " << seed);
      for (const auto& name : Files("shop")) fs::remove(root_ / "shop" / name);
      for (const auto& [name, bytes] : old) Write(name, bytes);
      {
        forms::AppFiles app(App());
        app.files().armPowerCut(cut, seed);
        try {
          ChangeForm(app.pc(), request, false);
        } catch (const PowerCut&) {
        }
      }
      const auto r = Vwkforms({"repair", App()});
      EXPECT_EQ(r.status, 0) << r.out << r.err;
      const auto now = Snapshot();
      const bool isOld = key(now) == key(old), isNew = key(now) == key(changed);
      EXPECT_TRUE(isOld || isNew);
      EXPECT_EQ(now.contains("TCODE.NDX"), isNew);
      rolledBack += isOld;
      completed += isNew;
      for (const auto& [name, bytes] : now) EXPECT_EQ(name.find(".PK"), std::string::npos) << name;
      ExpectSameValues(people, Exported("PEOPLE"));
    }
  }
  EXPECT_GT(rolledBack, 0);
  EXPECT_GT(completed, 0);
  std::printf("power cuts: %ld points x 2 seeds, old form back %d, new form %d\n", total,
              rolledBack, completed);
}

// What a cut-short change left: a program that only reads refuses the form
// and writes nothing; one that writes puts the old files back as it loads
// the application.
TEST_F(FormChange, OnlyAProgramThatWritesPutsBackACutShortChange) {
  WriteText("NEW.src",
            Edited({{"  Name  2 10-29 TEXT index=TNAME", "  Name  2 10-39 TEXT index=TNAME"}}));
  ASSERT_EQ(Vwkforms({"build", Path("NEW.src"), "-o", Dir("fresh")}).status, 0);
  FormChangeRequest request;
  request.folder = Path("shop") + "/";
  request.form = "TOWNS";
  request.before.names = request.after.names = {"No", "Town"};
  const Bytes fresh = Read("fresh/TOWNS.FRM");
  request.after.frm.assign(fresh.begin(), fresh.end());
  const auto old = Snapshot();
  long total = 0;
  {
    forms::AppFiles app(App());
    app.files().armPowerCut(0, 0);
    ASSERT_TRUE(ChangeForm(app.pc(), request, false).done);
    total = app.files().changesCounted();
  }
  for (const auto& e : fs::directory_iterator(root_)) fs::remove_all(e.path());
  MakeShop();
  // A cut that leaves the plan with TOWNS.DAT set aside (renamed, not yet
  // replaced).
  bool cut = false;
  for (long n = total * 4; n > 0 && !cut; --n) {
    for (const auto& name : Files("shop")) fs::remove(root_ / "shop" / name);
    for (const auto& [name, bytes] : old) Write(name, bytes);
    {
      forms::AppFiles app(App());
      app.files().armPowerCut(1 + n % total, static_cast<std::uint64_t>(n / total));
      try {
        ChangeForm(app.pc(), request, false);
      } catch (const PowerCut&) {
      }
    }
    cut = fs::exists(root_ / "shop" / "TOWNS.PK$") && !fs::exists(root_ / "shop" / "TOWNS.DAT");
  }
  ASSERT_TRUE(cut) << "no cut left the plan with the data file set aside";
  const auto left = Snapshot();
  {
    forms::AppFiles app(App());
    DbState reader(app.pc());
    reader.ReadsOnly = true;
    LoadApplication(reader, Path("shop/SHOP.VSL"));
    EXPECT_THROW(LoadFormDefinition(reader, Path("shop/TOWNS.FRM"), 1), DosError);
  }
  const auto r = Vwkforms({"export", Path("shop/TOWNS.FRM")});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("was cut short (TOWNS.PK$)"), std::string::npos) << r.err;
  EXPECT_EQ(Snapshot(), left);
  {
    forms::AppFiles app(App());
    DbState writer(app.pc());
    LoadApplication(writer, Path("shop/SHOP.VSL"));
  }
  EXPECT_EQ(Snapshot(), old);
}

// A reader that read a definition just before a change and opens the data
// file just after it would read the new records at the old offsets: every
// read pass confirms, with the data file open, that the definition it read
// is still the one there and that no change is at work. Both stale readers
// here (TOWNS itself; PEOPLE, whose CHOICE field reads TOWNS's records) are
// refused, and a reader that starts again reads the new form.
TEST_F(FormChange, AReadPassOverADefinitionReplacedMeanwhileIsRefused) {
  const auto column = [](const forms::FormView& v, const std::string& name) {
    for (std::size_t i = 0; i < v.columns().size(); ++i)
      if (v.columns()[i].name == name) return static_cast<int>(i);
    ADD_FAILURE() << "no column " << name;
    return 0;
  };
  const auto towns = [&](const forms::FormView& v) {
    std::vector<std::string> out;
    forms::RecordWalk walk(v, {}, false);
    while (walk.Next()) out.push_back(walk.Value(column(v, "town")).text);
    return out;
  };
  const forms::FormView oldTowns(Path("shop/SHOP.VSL"), "TOWNS");
  const forms::FormView oldPeople(Path("shop/SHOP.VSL"), "PEOPLE");
  const forms::FormDef oldDef = forms::ReadFormDefinition(Path("shop/TOWNS.FRM"), "TOWNS");
  const std::vector<std::string> names = towns(oldTowns);
  ASSERT_GE(names.size(), 2u);

  // A plan of a change at work, met by a pass whose definition read before it.
  PlanSwap swap{"TOWNS.DAT", std::string("TOWNS") + kChangeNewDataSuffix,
                std::string("TOWNS") + kDataBackupSuffix};
  WriteText("shop/TOWNS" + std::string(kPackPlanSuffix), PackPlanText({}, {swap}));
  try {
    towns(oldTowns);
    ADD_FAILURE() << "a pass read TOWNS while a change of it was at work";
  } catch (const forms::ToolError& e) {
    EXPECT_NE(e.message.find("(TOWNS.PK$)"), std::string::npos) << e.message;
  }
  fs::remove(root_ / "shop" / ("TOWNS" + std::string(kPackPlanSuffix)));
  EXPECT_EQ(towns(oldTowns), names);

  // The change itself (TOWNS's files only), between the definitions' reads
  // and the passes.
  WriteText("NEW.src",
            Edited({{"  Name  2 10-29 TEXT index=TNAME", "  Name  2 10-39 TEXT index=TNAME"}}));
  ASSERT_EQ(Vwkforms({"build", Path("NEW.src"), "-o", Dir("fresh")}).status, 0);
  FormChangeRequest request;
  request.folder = Path("shop") + "/";
  request.form = "TOWNS";
  request.before.names = request.after.names = {"No", "Town"};
  const Bytes fresh = Read("fresh/TOWNS.FRM");
  request.after.frm.assign(fresh.begin(), fresh.end());
  {
    forms::AppFiles app(App());
    ASSERT_TRUE(ChangeForm(app.pc(), request, false).done);
  }
  for (const auto& pass : std::vector<std::function<void()>>{
           [&] { towns(oldTowns); },
           [&] {
             forms::RecordWalk walk(oldPeople, {}, false);
             while (walk.Next()) walk.Value(column(oldPeople, "town"));
           },
           [&] { forms::ReadDataFile(Path("shop/TOWNS.DAT"), oldDef.source); }}) {
    try {
      pass();
      ADD_FAILURE() << "a pass read the changed form through its old definition";
    } catch (const forms::ToolError& e) {
      EXPECT_NE(e.message.find("TOWNS.FRM: the form was changed while it was being read"),
                std::string::npos)
          << e.message;
    }
  }
  EXPECT_EQ(towns(forms::FormView(Path("shop/SHOP.VSL"), "TOWNS")), names);
}

// The change is planned again under the locks; what it carries out is the
// plan the person saw, or nothing: a record saved between the plan and the
// yes that adds a loss refuses the change, even with losses allowed.
TEST_F(FormChange, OnlyThePlanThatWasShownIsCarriedOut) {
  WriteText("NEW.src",
            Edited({{"  Name  2 10-29 TEXT index=TNAME", "  Name  2 10-20 TEXT index=TNAME"}}));
  ASSERT_EQ(Vwkforms({"build", Path("NEW.src"), "-o", Dir("fresh")}).status, 0);
  FormChangeRequest request;
  request.folder = Path("shop") + "/";
  request.form = "TOWNS";
  request.before.names = request.after.names = {"No", "Town"};
  const Bytes fresh = Read("fresh/TOWNS.FRM");
  request.after.frm.assign(fresh.begin(), fresh.end());
  forms::AppFiles app(App());
  const FormChangePlan shown = PlanFormChange(app.pc(), request);
  ASSERT_EQ(shown.lossCount(), 1);  // North Haverbrook, record 4
  ASSERT_EQ(shown.fields.at(1).loss.records, 1);
  request.shownPlan = FormChangePlanText(shown);
  // Record 1 saved meanwhile with a name the new width cuts.
  const std::string longer = "Springfield Gardens ";
  Patch("TOWNS.DAT", 3, Bytes(longer.begin(), longer.end()));
  const auto before = Snapshot();
  const FormChangeResult refused = ChangeForm(app.pc(), request, true);
  EXPECT_FALSE(refused.done);
  EXPECT_EQ(refused.plan.fields.at(1).loss.records, 2);
  const std::string text = FormChangePlanText(refused.plan);
  EXPECT_NE(text.find("TOWNS: its records changed since the plan was shown"), std::string::npos)
      << text;
  EXPECT_NE(text.find("Springfield Gardens"), std::string::npos) << text;
  EXPECT_EQ(Snapshot(), before);
  // The plan as it stands now, once shown, is carried out.
  request.shownPlan = FormChangePlanText(PlanFormChange(app.pc(), request));
  EXPECT_TRUE(ChangeForm(app.pc(), request, true).done);
  EXPECT_NE(Snapshot(), before);
}

// A caller (the designer) that read the form before another change landed
// names a definition that is no longer there: nothing is changed.
TEST_F(FormChange, AStaleCopyOfTheReplacedDefinitionIsRefused) {
  WriteText("NEW.src",
            Edited({{"  Name  2 10-29 TEXT index=TNAME", "  Name  2 10-39 TEXT index=TNAME"}}));
  ASSERT_EQ(Vwkforms({"build", Path("NEW.src"), "-o", Dir("fresh")}).status, 0);
  FormChangeRequest request;
  request.folder = Path("shop") + "/";
  request.form = "TOWNS";
  request.before.names = request.after.names = {"No", "Town"};
  const Bytes fresh = Read("fresh/TOWNS.FRM");
  request.after.frm.assign(fresh.begin(), fresh.end());
  request.before.frm = request.after.frm;  // not what TOWNS.FRM holds
  const auto before = Snapshot();
  forms::AppFiles app(App());
  const FormChangeResult r = ChangeForm(app.pc(), request, true);
  EXPECT_FALSE(r.done);
  EXPECT_NE(FormChangePlanText(r.plan).find("changed since the definition being replaced was read"),
            std::string::npos);
  EXPECT_EQ(Snapshot(), before);
  request.before.frm.clear();
  EXPECT_TRUE(ChangeForm(app.pc(), request, true).done);
}

}  // namespace
}  // namespace vwk::test
