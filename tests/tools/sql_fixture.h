// A small application for the SQL and export tests: PEOPLE (TEXT and
// INTEGER indexed, MONEY, DATE, CHOICE and LINKREF into REGION, PHONE) with
// 1,500 generated records, some deleted, and REGION with a deleted record;
// the index files are built by the program itself when it opens the form.
#pragma once

#include <string>

#include "VWK-DB/control/applications.h"
#include "VWK-DB/engine/form_engine.h"
#include "VWK-DB/files/db_state.h"
#include "VWK-DB/files/field_table.h"
#include "services/files.h"
#include "tests/support/fake_device.h"
#include "tests/tools/tools_support.h"

namespace vwk::test {

inline constexpr int kPeopleRecords = 1500;

inline const char* kSqlAppSource = R"(application SQLAPP

palette
  b = white on blue
end

form REGION fill=b
 Name
 Code
fields
  Name    1 10-29 TEXT
  Code    2 10-15 INTEGER
end

form PEOPLE fill=b
 Name
 No
 Amount
 Born
 Region
 Boss
 Phone
fields
  Name    1 10-29 TEXT index=PNAME
  No      2 10-15 INTEGER index=PNO
  Amount  3 10-23 MONEY decimals=2
  Born    4 10-19 DATE
  Region  5 10-29 CHOICE link=REGION.Name
  Boss    6 10-15 LINKREF link=REGION.Code
  Phone   7 10 PHONE
end
)";

// The program with a form open, as Open Form leaves it (linked forms,
// choice lists, indexes loaded and built when missing).
struct OpenForm {
  OpenForm(const std::string& dir, const std::string& form) {
    db.DataPath = dir + "/";
    if (!LoadFormDefinition(db, db.DataPath + form + ".FRM", 1)) throw std::runtime_error("FRM");
    db.FormName = form;
    OpenFormFiles(db);
  }
  ~OpenForm() {
    try {
      CloseAll(pc);
    } catch (const DosError&) {
    }
  }
  TypistDevice device;
  HostFiles files;
  Pc pc{device, files};
  DbState db{pc};
  FormEngine e{db};
};

class SqlApp : public ToolDir {
 protected:
  void SetUp() override {
    dir_ = Dir("app");
    WriteText("app.src", kSqlAppSource);
    auto r = Vwkforms({"build", Path("app.src"), "-o", dir_});
    ASSERT_EQ(r.status, 0) << r.err;
    // REGION: records 1, 2, 4, 5 (3 is a gap, so deleted).
    WriteText("region.csv",
              "Record,Name,Code\n1,North,10\n2,South,20\n4,East,40\n5,\"West, far\",50\n");
    r = Vwkforms({"import", dir_ + "/REGION.FRM", Path("region.csv")});
    ASSERT_EQ(r.status, 0) << r.err;
    static const char* names[] = {"Adams",  "adler",   "  Ada lead", "Baker", "baxter",
                                  "Zed",    "{brace}", "O'Neil",     "Ad",    "A",
                                  "Müller", "Ärger",   "",           "Carr",  "bAd"};
    std::string csv = "Record,Name,No,Amount,Born,Region,Boss,Phone\n";
    for (int r = 1; r <= kPeopleRecords; ++r) {
      if (r % 97 == 0) continue;  // a gap: a deleted record
      std::string name = names[r % 15];
      if (!name.empty() && r % 4 == 0) name += " " + std::to_string(r);
      const std::string quoted = "\"" + name + "\"";
      char born[16] = "";
      if (r % 11 != 0)
        std::snprintf(born, sizeof born, "%02d-%02d-%04d", 1 + r % 12, 1 + r % 28, 1980 + r % 12);
      char line[200];
      std::snprintf(line, sizeof line, "%d,%s,%d,%.2f,%s,%d,%d,(555) 01%d-%04d\n", r,
                    quoted.c_str(), r % 600 - 100, (r * 37 % 10000) / 100.0, born, r % 6, r % 7,
                    r % 10, r);
      csv += line;
    }
    WriteText("people.csv", csv);
    r = Vwkforms({"import", dir_ + "/PEOPLE.FRM", Path("people.csv")});
    ASSERT_EQ(r.status, 0) << r.err;
    // The program opens the form once: PNAME.NDX and PNO.NDX are built.
    { OpenForm open(dir_, "PEOPLE"); }
    ASSERT_TRUE(fs::exists(dir_ + "/PNAME.NDX"));
    ASSERT_TRUE(fs::exists(dir_ + "/PNO.NDX"));
  }
  std::string App() const { return dir_ + "/SQLAPP.VSL"; }

  std::string dir_;
};

}  // namespace vwk::test
