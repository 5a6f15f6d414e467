// A two-form application for the check, repair and pack tests: PEOPLE points
// into TOWNS with a CHOICE field (Town) and a LINKREF field (TownNo).
//
// TOWNS record (23 bytes):  status | No INTEGER 1-2 | Name TEXT 3-22
// PEOPLE record (46 bytes): status | Name TEXT 1-20 | Born DATE 21-22 |
//   Owes MONEY 23-30 | Member TOGGLE 31 | Phone PHONE 32-41 |
//   Town CHOICE 42-43 | TownNo LINKREF 44-45
#pragma once

#include <cstring>

#include "tests/tools/tools_support.h"
#include "tools/vwkforms/maintenance/app_files.h"

namespace vwk::test {

inline constexpr int kTownLength = 23;
inline constexpr int kPersonLength = 46;
namespace at {
inline constexpr int kName = 1, kBorn = 21, kOwes = 23, kMember = 31, kPhone = 32, kTown = 42,
                     kTownNo = 44;
}

inline const char* const kShopSource = R"(application SHOP

palette
  b = white on blue
end

form TOWNS fill=b
No
Town
fields
  No    1 10-14 INTEGER
  Name  2 10-29 TEXT index=TNAME
end

form PEOPLE fill=b
Name
Born       -  -19
Owes
Member
Phone    (   )    -
Town
TownNo
fields
  Name    1 10-29 TEXT index=PNAME
  Born    2 10    DATE index=PBORN
  Owes    3 10-21 MONEY decimals=2
  Member  4 10    TOGGLE toggle=YN
  Phone   5 10    PHONE
  Town    6 10-29 CHOICE link=TOWNS.Name index=PTOWN
  TownNo  7 10-14 LINKREF link=TOWNS.No
end
)";

// Town 2 is deleted; person 3 (deleted) still points at it.
inline const char* const kTownsCsv =
    "Record,Deleted,No,Town\n1,,1,Springfield\n2,yes,2,Shelbyville\n3,,3,Ogdenville\n"
    "4,,4,North Haverbrook\n";
inline const char* const kPeopleCsv =
    "Record,Deleted,Name,Born,Owes,Member,Phone,Town,TownNo\n"
    "1,,Ann,01-02-1960,12.5,Y,(555) 123-4567,3,3\n2,,Bob,,0,N,,1,1\n3,yes,Cy,,0,,,2,2\n"
    "4,,Di,03-04-1970,1,Y,,4,4\n5,,Ed,,0,,,0,0\n";

class ShopDir : public ToolDir {
 protected:
  ShopDir() { MakeShop(); }

  void MakeShop() {
    WriteText("SHOP.src", kShopSource);
    WriteText("TOWNS.csv", kTownsCsv);
    WriteText("PEOPLE.csv", kPeopleCsv);
    auto r = Vwkforms({"build", Path("SHOP.src"), "-o", Dir("shop")});
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char* form : {"TOWNS", "PEOPLE"}) {
      r = Vwkforms({"import", Path("shop/") + form + ".FRM", Path(std::string(form) + ".csv")});
      ASSERT_EQ(r.status, 0) << r.err;
    }
    forms::AppFiles app(App());
    std::vector<std::string> built;
    for (const char* form : {"TOWNS", "PEOPLE"}) forms::BuildIndexes(app, form, built);
    ASSERT_EQ(built.size(), 4u);
  }

  std::string App() const { return Path("shop/SHOP.VSL"); }

  // Changes bytes of a file of the application in place.
  void Patch(const std::string& file, std::size_t offset, const Bytes& bytes) {
    Bytes b = Read("shop/" + file);
    ASSERT_LE(offset + bytes.size(), b.size()) << file;
    std::memcpy(b.data() + offset, bytes.data(), bytes.size());
    Write(file, b);
  }
  void Write(const std::string& file, const Bytes& b) {
    std::ofstream(root_ / "shop" / file, std::ios::binary)
        .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
  }
  static std::size_t Person(int record, int field) {
    return static_cast<std::size_t>((record - 1) * kPersonLength + field);
  }
  static Bytes Word(int v) {
    return {static_cast<std::uint8_t>(v & 0xFF), static_cast<std::uint8_t>((v >> 8) & 0xFF)};
  }
  // Every file of the application, by name.
  std::map<std::string, Bytes> Snapshot() const {
    std::map<std::string, Bytes> files;
    for (const auto& name : Files("shop")) files[name] = Read("shop/" + name);
    return files;
  }
};

}  // namespace vwk::test
