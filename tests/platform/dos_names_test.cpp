/*
 * Table-driven checks of Matches, ShortName and Parse: comparing a pattern with a name, turning a
 * host name into its upper-case 8.3 form, and splitting a path into drive and components. The rows
 * don't depend on one another, and each failure message carries its input, so one loop serves a
 * whole table.
 */
#include "platform/dos_names.h"

#include <gtest/gtest.h>

#include "platform/error.h"

namespace vwk::dosname {
namespace {

TEST(DosPattern, MatchesLikeADirectorySearch) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  };
  // In "A*B.DAT" the "*" takes the rest of the first part and the B after it is not compared, so
  // AXYZ.DAT matches without holding a B.
  const Case cases[] = {
      {"*.VSL", "A.VSL", true},
      {"*.VSL", "A.B.VSL", false},  // never an 8.3 name
      {"*.VSL", "A.VS", false},
      {"*.*", "FORM", true},
      {"*.*", "FORM.DAT", true},
      {"*", "FORM", true},
      {"*", "FORM.DAT", false},  // no dot: names without extension only
      {"FORM", "FORM.DAT", false},
      {"FORM", "FORM", true},
      {"form.dat", "FORM.DAT", true},
      {"FORM?", "FORM", true},  // "?" matches nothing at the end of a part
      {"FORM?", "FORMS", true},
      {"FORM?", "FORMAT", false},
      {"F?RM", "FRM", false},  // but not in the middle
      {"*.D?", "A.D", true},
      {"*.D?", "A.DA", true},
      {"*.D?", "A.DAT", false},
      {"*.", "A", true},
      {"*.", "A.B", false},
      {"A*B.DAT", "AXYZ.DAT", true},  // "*" fills the rest of its part
      {"????????.???", "ABCDEFGH.ABC", true},
      {"?.*", "AB.C", false},
      {".DAT", "X.DAT", false},
      {"ABCDEFGHIJ.DAT", "ABCDEFGH.DAT", true},  // parts cut to 8 and 3
      {"A.B.C", "A.B", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Matches(c.pattern, c.name), c.match) << c.pattern << " vs " << c.name;
  }
}

TEST(DosPattern, ShortNameKeepsOnly83Names) {
  struct Case {
    const char* host;
    const char* shown;  // nullptr: not listed
  };
  const Case cases[] = {
      {"form.dat", "FORM.DAT"},       {"README", "README"},   {"ABCDEFGH.ABC", "ABCDEFGH.ABC"},
      {"Mixed.Vsl", "MIXED.VSL"},     {"ABCDEFGHI", nullptr}, {"a.long", nullptr},
      {"a b.txt", nullptr},           {".profile", nullptr},  {"x.", nullptr},
      {"a+b.dat", nullptr},           {"a.b.c", nullptr},     {"a[1].txt", nullptr},
      {"caf\xc3\xa9", "CAF\xc3\xa9"},  // bytes 80h-FFh are allowed
  };
  for (const auto& c : cases) {
    const auto shown = ShortName(c.host);
    if (c.shown == nullptr) {
      EXPECT_FALSE(shown.has_value()) << c.host;
    } else {
      // value_or turns an unexpected refusal into a plain mismatch; reading an empty optional
      // would be undefined.
      EXPECT_EQ(shown.value_or("<none>"), c.shown) << c.host;
    }
  }
}

TEST(DosName, ParseSplitsDriveAndComponents) {
  // The drive letter is raised to upper case but the components keep their case. Both slashes
  // separate, and the doubled backslash yields no empty component.
  const auto a = Parse("c:\\Data/Sub\\\\form.dat");
  EXPECT_EQ(a.drive, 'C');
  EXPECT_TRUE(a.absolute);
  EXPECT_FALSE(a.trailingSeparator);
  EXPECT_EQ(a.parts, (std::vector<std::string>{"Data", "Sub", "form.dat"}));

  const auto b = Parse("X:rel");
  EXPECT_EQ(b.drive, 'X');
  EXPECT_FALSE(b.absolute);
  EXPECT_EQ(b.parts, (std::vector<std::string>{"rel"}));

  const auto c = Parse("dir\\");
  // The number 0, not the character '0', stands for a name without a drive.
  EXPECT_EQ(c.drive, 0);
  EXPECT_TRUE(c.trailingSeparator);
  EXPECT_EQ(c.parts, (std::vector<std::string>{"dir"}));
}

TEST(DosName, ParseRefusesBadNames) {
  for (const char* bad : {"", "a\x01", "ab:c", "1:x", "C:a:b", "\t"}) {
    try {
      Parse(bad);
      // A non-fatal failure, so the remaining names are still tried.
      ADD_FAILURE() << "accepted " << bad;
    } catch (const DosError& e) {
      EXPECT_EQ(e.number(), 64) << bad;
    }
  }
}

}  // namespace
}  // namespace vwk::dosname
