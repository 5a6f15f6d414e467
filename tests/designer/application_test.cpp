// The application read into the source model, written back through the
// compiler, and the refusals the compiler gives told at the field.
#include "Vform/model/application.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "VWK-DB/view/definition.h"
#include "Vform/model/field_rules.h"
#include "tests/support/fake_device.h"
#include "tests/support/test_files.h"
#include "tools/vwkforms/authoring/decompile.h"
#include "tools/vwkforms/maintenance/files_in_use.h"

namespace vwk::designer {
namespace {

namespace fs = std::filesystem;
using test::Slurp;

class DesignerApp : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::canonical(scratch.dir);
    const fs::path demo = fs::path(VWK_BINARY_DIR) / "demo";
    for (const char* f : {"CONTACTS.VSL", "COMPANY.FRM", "CONTACT.FRM", "CALLS.FRM", "COMPANY.DAT",
                          "CONTACT.DAT", "CALLS.DAT"})
      fs::copy_file(demo / f, dir / f);
  }
  std::string path(const std::string& f) const { return (dir / f).string(); }
  void Save(Application& app, const ConfirmChange& confirm = nullptr) {
    SaveApplication(app, pc, confirm);
  }
  test::ScratchDir scratch{"vformapp"};
  fs::path dir;
  test::FakeDevice device;
  HostFiles files;
  Pc pc{device, files};
};

FieldSpec Field(const std::string& name, int row, int first, int last, int type) {
  FieldSpec f;
  f.name = name;
  f.row = row;
  f.first = first;
  f.last = last;
  f.type = type;
  return f;
}

TEST_F(DesignerApp, SavingWhatWasOpenedWritesTheSameBytes) {
  std::map<std::string, std::string> before;
  for (const char* f : {"CONTACTS.VSL", "COMPANY.FRM", "CONTACT.FRM", "CALLS.FRM"})
    before[f] = Slurp(dir / f);
  Application app = OpenApplication(path("CONTACTS"));
  EXPECT_EQ(app.formNames(), (std::vector<std::string>{"COMPANY", "CONTACT", "CALLS"}));
  // Loaded and stored unchanged: nothing differs.
  for (const std::string& f : app.formNames()) {
    StoreForm(app, f, LoadForm(app, f));
    StoreHelp(app, f, LoadHelp(app, f));
  }
  Save(app);
  for (const auto& [f, bytes] : before) EXPECT_EQ(Slurp(dir / f), bytes) << f;
}

TEST_F(DesignerApp, OneWriterTheSavedFilesDecompileToASourceThatBuildsThem) {
  Application app = OpenApplication(path("CONTACTS.VSL"));
  // A form whose records are kept: its fields stay as they are while its
  // screen changes (a field moved keeps its shape).
  Document company = LoadForm(app, "COMPANY");
  company.canvas.setCh(4, 5, 'X');
  company.canvas.setAttr(4, 5, 0x4F);
  const int notes = [&] {
    for (std::size_t i = 0; i < company.fields.size(); ++i)
      if (company.fields[i].name == "Notes") return static_cast<int>(i);
    return -1;
  }();
  ASSERT_GE(notes, 0);
  company.fields[static_cast<std::size_t>(notes)].row = 21;
  StoreForm(app, "COMPANY", company);
  ASSERT_TRUE(LayoutChanges(app, CompileApplication(app)).empty());
  Save(app);
  // Decompile what was written and build that source: the same bytes.
  forms::Diagnostics diag;
  forms::Source s = forms::ParseSource(forms::DecompileFile(path("CONTACTS.VSL")), diag);
  ASSERT_FALSE(diag.any()) << diag.text();
  const auto built = forms::CompileSource(s, diag);
  ASSERT_FALSE(diag.any()) << diag.text();
  ASSERT_EQ(built.size(), 4u);
  for (const auto& [name, bytes] : built)
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), Slurp(dir / name)) << name;
  Application again = OpenApplication(path("CONTACTS"));
  const Document back = LoadForm(again, "COMPANY");
  EXPECT_EQ(back.canvas, company.canvas);
  EXPECT_EQ(back.fields[static_cast<std::size_t>(notes)].row, 21);
}

TEST_F(DesignerApp, RefusalsAreToldAtTheField) {
  const Application app = OpenApplication(path("CONTACTS"));
  const Document base = LoadForm(app, "CALLS");
  struct Case {
    const char* name;
    FieldSpec field;
    const char* says;  // part of the message
  } cases[] = {
      {"overlap", Field("Extra", 5, 20, 30, forms::kText), "overlaps"},
      {"a date's width", Field("When", 20, 17, 22, forms::kDate), "10 columns wide"},
      {"off the field rows", Field("Low", 25, 17, 22, forms::kText), "row 25"},
      {"a name twice", Field("Notes", 20, 17, 22, forms::kText), "defined twice"},
      {"decimals of text",
       [] {
         FieldSpec f = Field("Dec", 20, 17, 22, forms::kText);
         f.decimals = 2;
         return f;
       }(),
       "decimals"},
      {"a choice without a form", Field("Pick", 20, 17, 22, forms::kChoice), "link"},
      {"a link to no form",
       [] {
         FieldSpec f = Field("Pick", 20, 17, 22, forms::kChoice);
         f.linkForm = "NOSUCH";
         f.linkField = "Name";
         return f;
       }(),
       "not defined"},
  };
  for (const Case& c : cases) {
    Document d = base;
    d.fields.push_back(c.field);
    const int at = static_cast<int>(d.fields.size()) - 1;
    const auto why = CheckField(app, "CALLS", d, at);
    ASSERT_TRUE(why) << c.name;
    EXPECT_NE(why->find(c.says), std::string::npos) << c.name << ": " << *why;
  }
  // A good field passes, and so does the form as it is.
  Document ok = base;
  ok.fields.push_back(Field("Extra", 20, 17, 22, forms::kText));
  EXPECT_TRUE(CheckForm(app, "CALLS", ok).empty());
}

TEST_F(DesignerApp, LimitsOfAFormAreRefused) {
  Application app = OpenApplication(path("CONTACTS"));
  // 150 fields: one too many.
  Document many;
  for (int i = 0; i < 150; ++i)
    many.fields.push_back(Field("F" + std::to_string(i), 1 + i / 8, 1 + (i % 8) * 10,
                                5 + (i % 8) * 10, forms::kText));
  ASSERT_FALSE(AddForm(app, "BIG"));
  auto problems = CheckForm(app, "BIG", many);
  ASSERT_FALSE(problems.empty());
  EXPECT_NE(problems.front().message.find("149"), std::string::npos);
  many.fields.pop_back();
  EXPECT_TRUE(CheckForm(app, "BIG", many).empty());
  // Records over 32767 bytes.
  Document wide;
  for (int i = 0; i < 24; ++i) {
    FieldSpec f = Field("W" + std::to_string(i), i + 1, 1, 80, forms::kText);
    f.width = 1400;
    wide.fields.push_back(f);
  }
  problems = CheckForm(app, "BIG", wide);
  ASSERT_FALSE(problems.empty());
  EXPECT_NE(problems.front().message.find("32767"), std::string::npos);
  // A fifth linked form.
  for (const char* n : {"L1", "L2", "L3", "L4", "L5"}) {
    ASSERT_FALSE(AddForm(app, n));
    Document d;
    d.fields.push_back(Field("Key", 1, 1, 10, forms::kText));
    StoreForm(app, n, d);
  }
  Document links;
  int row = 1;
  for (const char* n : {"L1", "L2", "L3", "L4", "L5"}) {
    FieldSpec f = Field(std::string("P") + n, row++, 1, 10, forms::kChoice);
    f.linkForm = n;
    f.linkField = "Key";
    links.fields.push_back(f);
  }
  problems = CheckForm(app, "BIG", links);
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_EQ(problems.front().field, 4);
  EXPECT_NE(problems.front().message.find("four linked forms"), std::string::npos);
}

TEST_F(DesignerApp, FormNamesAndTheirFiles) {
  Application app = OpenApplication(path("CONTACTS"));
  EXPECT_TRUE(AddForm(app, "TOO.LONG"));
  EXPECT_TRUE(AddForm(app, "NINECHARS"));
  EXPECT_TRUE(AddForm(app, "COMPANY"));
  EXPECT_TRUE(AddForm(app, "!HELP"));
  // A name whose files are there already (a form of another application).
  std::ofstream(dir / "OLD.DAT") << "x";
  EXPECT_TRUE(AddForm(app, "old"));
  // COMPANY is linked to: not removed.
  const auto refused = RemoveForm(app, "COMPANY");
  ASSERT_TRUE(refused);
  EXPECT_NE(refused->find("CONTACT"), std::string::npos);
  EXPECT_EQ(RecordsOnDisk(app, "COMPANY"), 16);
  // Renamed with its files: the records go along, the links follow.
  ASSERT_FALSE(RenameForm(app, "COMPANY", "FIRMS"));
  EXPECT_EQ(RecordsOnDisk(app, "FIRMS"), 16);
  const std::string dat = Slurp(dir / "COMPANY.DAT");
  try {
    Save(app);
  } catch (const DesignError& e) {
    FAIL() << e.message;
  }
  EXPECT_FALSE(fs::exists(dir / "COMPANY.DAT"));
  EXPECT_FALSE(fs::exists(dir / "COMPANY.FRM"));
  EXPECT_EQ(Slurp(dir / "FIRMS.DAT"), dat);
  Application again = OpenApplication(path("CONTACTS"));
  EXPECT_EQ(again.formNames(), (std::vector<std::string>{"FIRMS", "CONTACT", "CALLS"}));
  for (const FieldSpec& f : again.form("CONTACT")->fields)
    if (forms::IsLink(f.type)) {
      EXPECT_EQ(f.linkForm, "FIRMS") << f.name;
    }
  EXPECT_EQ(LoadHelp(again, "FIRMS").canvas, LoadHelp(app, "FIRMS").canvas);
}

TEST_F(DesignerApp, ALayoutChangeOverRecordsIsRefusedAndNothingIsWritten) {
  const std::string frm = Slurp(dir / "COMPANY.FRM");
  const std::string vsl = Slurp(dir / "CONTACTS.VSL");
  struct Case {
    const char* name;
    void (*change)(Document&);
    bool refused;
  } cases[] = {
      {"widened", [](Document& d) { d.fields[4].last += 4; }, true},
      {"retyped", [](Document& d) { d.fields[4].type = forms::kText; }, true},
      {"removed", [](Document& d) { d.fields.pop_back(); }, true},
      {"reordered", [](Document& d) { std::swap(d.fields[0], d.fields[1]); }, true},
      {"toggle characters", [](Document& d) { d.fields[1].toggle[0] = 'J'; }, true},
      {"moved on the screen", [](Document& d) { d.fields[4].row = 9; }, false},
      {"renamed, decimals, no-entry",
       [](Document& d) {
         d.fields[4].name = "Trade";
         d.fields[14].decimals = 2;
         d.fields[3].noEntry = true;
       },
       false},
  };
  for (const Case& c : cases) {
    Application app = OpenApplication(path("CONTACTS"));
    Document d = LoadForm(app, "COMPANY");
    ASSERT_EQ(d.fields[4].name, "Industry");
    c.change(d);
    StoreForm(app, "COMPANY", d);
    const auto changes = LayoutChanges(app, CompileApplication(app));
    EXPECT_EQ(!changes.empty(), c.refused) << c.name;
    if (c.refused) {
      EXPECT_NE(changes.front().find("16 records"), std::string::npos) << changes.front();
      EXPECT_THROW(Save(app), DesignError) << c.name;
      EXPECT_EQ(Slurp(dir / "COMPANY.FRM"), frm) << c.name;
      EXPECT_EQ(Slurp(dir / "CONTACTS.VSL"), vsl) << c.name;
    }
  }
  // Without records the same change is saved.
  fs::resize_file(dir / "COMPANY.DAT", 0);
  Application app = OpenApplication(path("CONTACTS"));
  Document d = LoadForm(app, "COMPANY");
  d.fields[4].last += 4;
  StoreForm(app, "COMPANY", d);
  Save(app);
  EXPECT_NE(Slurp(dir / "COMPANY.FRM"), frm);
  // A change over the records is refused the same way, and writes nothing.
  const std::string saved = Slurp(dir / "COMPANY.FRM");
  const std::string dat = Slurp(dir / "COMPANY.DAT");
  Document wider = LoadForm(app, "COMPANY");
  wider.fields[4].last += 2;
  StoreForm(app, "COMPANY", wider);
  {
    forms::FilesInUse other(std::vector<std::string>{path("COMPANY.DAT")});
    EXPECT_THROW(Save(app, [](const FormChangePlan&) -> std::optional<bool> { return false; }),
                 DesignError);
  }
  EXPECT_EQ(Slurp(dir / "COMPANY.FRM"), saved);
  EXPECT_EQ(Slurp(dir / "COMPANY.DAT"), dat);
}

// The text of a field in a record of a data file, by the definition beside it.
// (Field names are the labels painted before the fields, as the tools read
// them.)
std::string ValueOf(const fs::path& dir, const std::string& form, const std::string& field,
                    int record) {
  const forms::FormDef def = forms::ReadFormDefinition((dir / (form + ".FRM")).string(), form);
  const std::string dat = Slurp(dir / (form + ".DAT"));
  Application app = OpenApplication((dir / "CONTACTS.VSL").string());
  const auto& fields = app.form(form)->fields;
  for (std::size_t k = 0; k < fields.size(); ++k) {
    if (fields[k].name != field) continue;
    const auto at =
        static_cast<std::size_t>((record - 1) * def.recordLength + def.fields[k].offset);
    return dat.substr(at, static_cast<std::size_t>(def.fields[k].width));
  }
  return "?";
}

TEST_F(DesignerApp, AChangeOverRecordsGoesThroughItsPlanAndKeepsTheValues) {
  const std::string industry = ValueOf(dir, "COMPANY", "Industry", 3);
  ASSERT_NE(industry.find_first_not_of(' '), std::string::npos);
  const std::string frm = Slurp(dir / "COMPANY.FRM");
  // Widened, and Notes renamed: no loss.
  Application app = OpenApplication(path("CONTACTS"));
  Document d = LoadForm(app, "COMPANY");
  d.fields[4].last += 4;
  d.fields.back().name = "Remarks";
  d.fields.back().was = "Notes";
  StoreForm(app, "COMPANY", d);
  // Declined: nothing written.
  int asked = 0;
  EXPECT_THROW(Save(app,
                    [&](const FormChangePlan&) -> std::optional<bool> {
                      ++asked;
                      return std::nullopt;
                    }),
               DesignError);
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(Slurp(dir / "COMPANY.FRM"), frm);
  const std::string notes = ValueOf(dir, "COMPANY", "Notes", 2);
  Save(app, [&](const FormChangePlan& plan) -> std::optional<bool> {
    EXPECT_FALSE(plan.lossy());
    EXPECT_NE(FormChangePlanText(plan).find("Industry"), std::string::npos);
    return false;
  });
  EXPECT_NE(Slurp(dir / "COMPANY.FRM"), frm);
  EXPECT_EQ(RecordsOnDisk(OpenApplication(path("CONTACTS")), "COMPANY"), 16);
  EXPECT_EQ(ValueOf(dir, "COMPANY", "Industry", 3), industry + "    ");
  EXPECT_EQ(ValueOf(dir, "COMPANY", "Notes", 2), notes);
  EXPECT_TRUE(fs::exists(dir / "COMPANY.DBK"));
}

TEST_F(DesignerApp, AReorderedFormRenumbersTheLinksIntoIt) {
  Application app = OpenApplication(path("CONTACTS"));
  Document d = LoadForm(app, "COMPANY");
  std::swap(d.fields[0], d.fields[1]);  // No after Customer in the entry order
  StoreForm(app, "COMPANY", d);
  int plans = 0;
  Save(app, [&](const FormChangePlan& plan) -> std::optional<bool> {
    ++plans;
    EXPECT_FALSE(plan.links.empty());
    return false;
  });
  EXPECT_EQ(plans, 1);
  const forms::FormDef contact =
      forms::ReadFormDefinition((dir / "CONTACT.FRM").string(), "CONTACT");
  EXPECT_EQ(contact.fields[4].linkField, 2);  // CompanyNo shows COMPANY's No
  EXPECT_EQ(contact.fields[3].linkField, 4);  // Company still COMPANY's Company
  const Application again = OpenApplication(path("CONTACTS"));
  EXPECT_EQ(again.form("COMPANY")->fields[1].name, "Company_No");
  // What is on disk is still one writer's.
  forms::Diagnostics diag;
  forms::Source s = forms::ParseSource(forms::DecompileFile(path("CONTACTS.VSL")), diag);
  for (const auto& [name, bytes] : forms::CompileSource(s, diag))
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), Slurp(dir / name)) << name;
  EXPECT_FALSE(diag.any()) << diag.text();
}

TEST_F(DesignerApp, ALossIsChangedOnlyWhenAllowed) {
  const std::string frm = Slurp(dir / "COMPANY.FRM");
  Application app = OpenApplication(path("CONTACTS"));
  Document d = LoadForm(app, "COMPANY");
  d.fields[3].last = d.fields[3].first + 2;  // Company cut to three characters
  StoreForm(app, "COMPANY", d);
  bool lossy = false;
  const auto noLoss = [&](const FormChangePlan& plan) -> std::optional<bool> {
    lossy = plan.lossy();
    return false;
  };
  EXPECT_THROW(Save(app, noLoss), DesignError);
  EXPECT_TRUE(lossy);
  EXPECT_EQ(Slurp(dir / "COMPANY.FRM"), frm);
  Save(app, [](const FormChangePlan&) -> std::optional<bool> { return true; });
  EXPECT_EQ(ValueOf(dir, "COMPANY", "Company", 1).size(), 3u);
}

TEST_F(DesignerApp, SaveAsWritesANewApplicationBesideTheOld) {
  std::map<std::string, std::string> before;
  for (const auto& e : fs::directory_iterator(dir)) before[e.path().filename()] = Slurp(e.path());
  Application app = OpenApplication(path("CONTACTS"));
  Document d = LoadForm(app, "CALLS");
  d.canvas.setCh(22, 40, 'Q');
  StoreForm(app, "CALLS", d);
  // A folder that is not there is named, and nothing is made.
  try {
    SaveApplicationAs(app, pc, (dir / "copy").string(), "BOOK2");
    ADD_FAILURE() << "saved into a folder that is not there";
  } catch (const DesignError& e) {
    EXPECT_NE(e.message.find("no folder"), std::string::npos) << e.message;
  }
  EXPECT_FALSE(fs::exists(dir / "copy"));
  EXPECT_EQ(app.path(), path("CONTACTS.VSL"));
  fs::create_directories(dir / "copy");
  SaveApplicationAs(app, pc, (dir / "copy").string(), "BOOK2");
  EXPECT_EQ(app.path(), (dir / "copy").string() + "/BOOK2.VSL");
  // The old application is as it was; the new one has the change and the records.
  for (const auto& [name, bytes] : before) EXPECT_EQ(Slurp(dir / name), bytes) << name;
  const Application copy = OpenApplication((dir / "copy/BOOK2").string());
  EXPECT_EQ(copy.formNames(), app.formNames());
  EXPECT_EQ(LoadForm(copy, "CALLS").canvas.ch(22, 40), 'Q');
  EXPECT_EQ(Slurp(dir / "copy/CALLS.DAT"), before["CALLS.DAT"]);
  EXPECT_EQ(RecordsOnDisk(copy, "COMPANY"), 16);
  // Not over an application that is there.
  EXPECT_THROW(SaveApplicationAs(app, pc, (dir / "copy").string(), "BOOK2"), DesignError);
  // Nor with a change over records (Save makes that).
  Application again = OpenApplication(path("CONTACTS"));
  Document c = LoadForm(again, "COMPANY");
  c.fields[4].last += 2;
  StoreForm(again, "COMPANY", c);
  fs::create_directories(dir / "other");
  EXPECT_THROW(SaveApplicationAs(again, pc, (dir / "other").string(), "X"), DesignError);
  EXPECT_FALSE(fs::exists(dir / "other/COMPANY.DAT"));
}

// A Save As the disk stops half way (a copy of records refused, its disk
// full or its rename refused after others were copied) leaves the new
// folder as it was: no copied records, no temporaries; the application
// stays where it was, and the same Save As goes through once the disk is well.
TEST_F(DesignerApp, ASaveAsTheDiskStopsLeavesTheNewFolderEmpty) {
  struct Case {
    const char* name;
    FileOp op;
    long nth;
    int error;
  };
  for (const Case& k : {Case{"first copy's disk full", FileOp::kWrite, 1, 61},
                        Case{"second copy's rename refused", FileOp::kRename, 2, 5}}) {
    SCOPED_TRACE(k.name);
    test::ScratchDir target{"vformas"};
    const std::string to = fs::canonical(target.dir).string();
    Application app = OpenApplication(path("CONTACTS"));
    files.faults().failNth(k.op, k.nth, k.error);
    try {
      SaveApplicationAs(app, pc, to, "BOOK2");
      ADD_FAILURE() << "saved on a failing disk";
    } catch (const DesignError& e) {
      EXPECT_NE(e.message.find("cannot be copied"), std::string::npos) << e.message;
    }
    files.faults().clear();
    EXPECT_TRUE(fs::is_empty(to)) << fs::directory_iterator(to)->path();
    EXPECT_EQ(app.path(), path("CONTACTS.VSL"));
    SaveApplicationAs(app, pc, to, "BOOK2");
    EXPECT_EQ(Slurp(fs::path(to) / "COMPANY.DAT"), Slurp(dir / "COMPANY.DAT"));
    EXPECT_EQ(Slurp(fs::path(to) / "CALLS.DAT"), Slurp(dir / "CALLS.DAT"));
  }
}

// Between the plan shown and the files written a program may save records.
// The form change carries out only the plan that was shown, and a form that
// had no records when Save looked but has them under the locks is not given
// a definition of another layout: in both, Save is refused and the form's
// definition and records stay as they are.
TEST_F(DesignerApp, RecordsSavedWhileTheQuestionIsOpenRefuseTheSave) {
  const std::string frm = Slurp(dir / "COMPANY.FRM");
  const std::string dat = Slurp(dir / "COMPANY.DAT");
  const auto length = static_cast<std::size_t>(
      forms::ReadFormDefinition(path("COMPANY.FRM"), "COMPANY").recordLength);
  ASSERT_GT(dat.size(), length);
  const auto widened = [&](Application& app) {
    Document d = LoadForm(app, "COMPANY");
    d.fields[4].last += 4;
    StoreForm(app, "COMPANY", d);
  };
  {
    // A record gone while the plan of COMPANY's change is on the screen.
    Application app = OpenApplication(path("CONTACTS"));
    widened(app);
    const std::string shorter = dat.substr(0, dat.size() - length);
    try {
      Save(app, [&](const FormChangePlan&) -> std::optional<bool> {
        std::ofstream(dir / "COMPANY.DAT", std::ios::binary) << shorter;
        return true;
      });
      ADD_FAILURE() << "a plan other than the one shown was carried out";
    } catch (const DesignError& e) {
      EXPECT_NE(e.message.find("changed since the plan was shown"), std::string::npos) << e.message;
    }
    EXPECT_EQ(Slurp(dir / "COMPANY.FRM"), frm);
    EXPECT_EQ(Slurp(dir / "COMPANY.DAT"), shorter);
  }
  {
    // COMPANY empty when Save looks, its records back while CONTACT's
    // change is being confirmed.
    fs::resize_file(dir / "COMPANY.DAT", 0);
    Application app = OpenApplication(path("CONTACTS"));
    widened(app);
    Document contact = LoadForm(app, "CONTACT");
    std::swap(contact.fields[0], contact.fields[1]);
    StoreForm(app, "CONTACT", contact);
    int asked = 0;
    try {
      Save(app, [&](const FormChangePlan& plan) -> std::optional<bool> {
        ++asked;
        EXPECT_EQ(plan.form, "CONTACT");
        std::ofstream(dir / "COMPANY.DAT", std::ios::binary) << dat;
        return true;
      });
      ADD_FAILURE() << "COMPANY's new layout was written over its records";
    } catch (const DesignError& e) {
      EXPECT_NE(e.message.find("COMPANY.DAT got records while this was saved"), std::string::npos)
          << e.message;
    }
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(Slurp(dir / "COMPANY.FRM"), frm);
    EXPECT_EQ(Slurp(dir / "COMPANY.DAT"), dat);
  }
}

TEST_F(DesignerApp, SaveIsRefusedWhileAnotherProgramHasAFormOpen) {
  const std::string frm = Slurp(dir / "COMPANY.FRM");
  Application app = OpenApplication(path("CONTACTS"));
  Document d = LoadForm(app, "COMPANY");
  d.fields[4].row = 9;  // moved only: written as a file, under the program's lock
  StoreForm(app, "COMPANY", d);
  {
    forms::FilesInUse other(std::vector<std::string>{path("COMPANY.DAT")});
    try {
      Save(app);
      ADD_FAILURE() << "saved while the form was open elsewhere";
    } catch (const DesignError& e) {
      EXPECT_NE(e.message.find("COMPANY.DAT"), std::string::npos) << e.message;
    }
    EXPECT_EQ(Slurp(dir / "COMPANY.FRM"), frm);
  }
  Save(app);
  EXPECT_NE(Slurp(dir / "COMPANY.FRM"), frm);
  // A change over the records is refused the same way, and writes nothing.
  const std::string saved = Slurp(dir / "COMPANY.FRM");
  const std::string dat = Slurp(dir / "COMPANY.DAT");
  Document wider = LoadForm(app, "COMPANY");
  wider.fields[4].last += 2;
  StoreForm(app, "COMPANY", wider);
  {
    forms::FilesInUse other(std::vector<std::string>{path("COMPANY.DAT")});
    EXPECT_THROW(Save(app, [](const FormChangePlan&) -> std::optional<bool> { return false; }),
                 DesignError);
  }
  EXPECT_EQ(Slurp(dir / "COMPANY.FRM"), saved);
  EXPECT_EQ(Slurp(dir / "COMPANY.DAT"), dat);
}

// A rename refused because a form is open in another program moves no
// records: the old form keeps its data file, and once the other program is
// done the same Save goes through.
TEST_F(DesignerApp, ARenameRefusedWhileAFormIsOpenElsewhereMovesNoRecords) {
  const std::string dat = Slurp(dir / "COMPANY.DAT");
  for (const char* open : {"COMPANY.DAT", "CONTACT.DAT"}) {
    SCOPED_TRACE(open);
    Application app = OpenApplication(path("CONTACTS"));
    ASSERT_FALSE(RenameForm(app, "COMPANY", "FIRMS"));
    {
      forms::FilesInUse other(std::vector<std::string>{path(open)});
      EXPECT_THROW(Save(app), DesignError);
      EXPECT_TRUE(Slurp(dir / "COMPANY.DAT") == dat);
      EXPECT_FALSE(fs::exists(dir / "FIRMS.DAT"));
    }
    if (std::string(open) == "CONTACT.DAT") {
      try {
        Save(app);
      } catch (const DesignError& e) {
        FAIL() << e.message;
      }
      EXPECT_TRUE(Slurp(dir / "FIRMS.DAT") == dat);
      EXPECT_FALSE(fs::exists(dir / "COMPANY.DAT"));
    }
  }
}

// A disk that refuses the second of two renames fails the Save: the record
// file moved first goes back, the application still holds both renames, and
// the same Save goes through once the disk is well.
TEST_F(DesignerApp, ARenameTheDiskRefusesLeavesTheRecordsWhereTheyWere) {
  const std::string company = Slurp(dir / "COMPANY.DAT");
  const std::string calls = Slurp(dir / "CALLS.DAT");
  Application app = OpenApplication(path("CONTACTS"));
  ASSERT_FALSE(RenameForm(app, "COMPANY", "FIRMS"));
  ASSERT_FALSE(RenameForm(app, "CALLS", "PHONES"));
  files.faults().failNth(FileOp::kRename, 2, 5);
  EXPECT_THROW(Save(app), DesignError);
  EXPECT_EQ(Slurp(dir / "COMPANY.DAT"), company);
  EXPECT_EQ(Slurp(dir / "CALLS.DAT"), calls);
  EXPECT_FALSE(fs::exists(dir / "FIRMS.DAT"));
  EXPECT_FALSE(fs::exists(dir / "PHONES.DAT"));
  EXPECT_TRUE(app.changed);
  files.faults().clear();
  try {
    Save(app);
  } catch (const DesignError& e) {
    FAIL() << e.message;
  }
  EXPECT_EQ(Slurp(dir / "FIRMS.DAT"), company);
  EXPECT_EQ(Slurp(dir / "PHONES.DAT"), calls);
  EXPECT_FALSE(fs::exists(dir / "COMPANY.DAT"));
  EXPECT_FALSE(fs::exists(dir / "CALLS.DAT"));
}

// The definitions are written on the Save's own disk: a disk that fails
// while they are written fails the Save, the renamed form's records go back,
// and the folder is as it was, no temporary left; the same Save goes
// through once the disk is well.
TEST_F(DesignerApp, ADiskFailingWhileTheDefinitionsAreWrittenLeavesTheFolderAsItWas) {
  struct Case {
    const char* name;
    FileOp op;
    int error;
  };
  for (const Case& k :
       {Case{"disk full", FileOp::kWrite, 61}, Case{"sync refused", FileOp::kSync, 5}}) {
    SCOPED_TRACE(k.name);
    test::ScratchDir here{"vformdisk"};
    const fs::path d = fs::canonical(here.dir);
    std::map<std::string, std::string> before;
    for (const auto& e : fs::directory_iterator(dir)) {
      fs::copy_file(e.path(), d / e.path().filename());
      before[e.path().filename()] = Slurp(e.path());
    }
    Application app = OpenApplication((d / "CONTACTS").string());
    ASSERT_FALSE(RenameForm(app, "COMPANY", "FIRMS"));
    Document f = LoadForm(app, "FIRMS");
    f.canvas.setCh(22, 40, 'Q');
    StoreForm(app, "FIRMS", f);
    files.faults().failNth(k.op, 1, k.error, true);
    EXPECT_THROW(SaveApplication(app, pc), DesignError);
    files.faults().clear();
    std::map<std::string, std::string> after;
    for (const auto& e : fs::directory_iterator(d)) after[e.path().filename()] = Slurp(e.path());
    EXPECT_TRUE(after == before) << after.size() << " files, " << before.size() << " before";
    EXPECT_TRUE(app.changed);
    try {
      EXPECT_TRUE(SaveApplication(app, pc).empty());
    } catch (const DesignError& e) {
      ADD_FAILURE() << e.message;
    }
    EXPECT_TRUE(Slurp(d / "FIRMS.DAT") == before["COMPANY.DAT"]);
    EXPECT_EQ(LoadForm(OpenApplication((d / "CONTACTS").string()), "FIRMS").canvas.ch(22, 40), 'Q');
  }
}

// The old definitions of renamed and removed forms go after the Save has
// written the new ones. A disk that refuses their removal leaves the Save
// made (the model agrees with the disk, so the next Save goes through) and
// names what it kept; without the fault they go.
TEST_F(DesignerApp, OldDefinitionsTheDiskKeepsAreToldAndTheSaveStands) {
  const std::string company = Slurp(dir / "COMPANY.DAT");
  for (const bool diskRefuses : {true, false}) {
    SCOPED_TRACE(diskRefuses ? "removals refused" : "removals made");
    test::ScratchDir here{"vformkept"};
    const fs::path d = fs::canonical(here.dir);
    for (const auto& e : fs::directory_iterator(dir))
      fs::copy_file(e.path(), d / e.path().filename());
    Application app = OpenApplication((d / "CONTACTS").string());
    ASSERT_FALSE(RenameForm(app, "COMPANY", "FIRMS"));
    ASSERT_FALSE(RemoveForm(app, "CALLS"));
    if (diskRefuses) files.faults().failNth(FileOp::kRemove, 1, 5, true);
    std::vector<std::string> kept;
    try {
      kept = SaveApplication(app, pc);
    } catch (const DesignError& e) {
      FAIL() << e.message;
    }
    files.faults().clear();
    EXPECT_EQ(Slurp(d / "FIRMS.DAT"), company);
    EXPECT_TRUE(fs::exists(d / "FIRMS.FRM"));
    EXPECT_FALSE(fs::exists(d / "COMPANY.DAT"));
    EXPECT_TRUE(fs::exists(d / "CALLS.DAT"));  // a removed form's records are kept
    EXPECT_EQ(fs::exists(d / "COMPANY.FRM"), diskRefuses);
    EXPECT_EQ(fs::exists(d / "CALLS.FRM"), diskRefuses);
    if (diskRefuses) {
      ASSERT_EQ(kept.size(), 2u);
      for (const std::string& k : kept)
        EXPECT_NE(k.find("could not be removed"), std::string::npos) << k;
      EXPECT_NE(kept[0].find("COMPANY.FRM"), std::string::npos) << kept[0];
      EXPECT_NE(kept[1].find("CALLS.FRM"), std::string::npos) << kept[1];
    } else {
      EXPECT_TRUE(kept.empty()) << kept.front();
    }
    EXPECT_FALSE(app.changed);
    EXPECT_TRUE(app.renamed.empty());
    EXPECT_EQ(OpenApplication((d / "CONTACTS").string()).formNames(),
              (std::vector<std::string>{"FIRMS", "CONTACT"}));
    // The saved application saves again: no rename is left to meet FIRMS.DAT.
    Document f = LoadForm(app, "FIRMS");
    f.canvas.setCh(22, 40, 'Q');
    StoreForm(app, "FIRMS", f);
    try {
      EXPECT_TRUE(SaveApplication(app, pc).empty());
    } catch (const DesignError& e) {
      ADD_FAILURE() << e.message;
    }
    EXPECT_EQ(LoadForm(OpenApplication((d / "CONTACTS").string()), "FIRMS").canvas.ch(22, 40), 'Q');
  }
}

TEST_F(DesignerApp, ProposedNamesAndIndexNames) {
  const Application app = OpenApplication(path("CONTACTS"));
  Document d = LoadForm(app, "COMPANY");
  d.fields.clear();
  const FieldSpec f = ProposeField(d, 7, 17, 30, forms::kDate);
  EXPECT_EQ(f.name, "Company");
  EXPECT_EQ(f.last, 26);  // a DATE's own width
  d.fields.push_back(f);
  EXPECT_EQ(ProposeField(d, 7, 40, 45, forms::kText).name, "Company2");
  const std::string ix = ProposeIndexName(app, "COMPANY", f);
  EXPECT_TRUE(forms::IsDosBaseName(ix));
  EXPECT_NE(ix, "CONAME");
  FieldSpec taken = f;
  taken.name = "NAME";  // CO + NAME = CONAME, which COMPANY's index has
  EXPECT_EQ(ProposeIndexName(app, "CO", taken), "CONAME2");
}

}  // namespace
}  // namespace vwk::designer
