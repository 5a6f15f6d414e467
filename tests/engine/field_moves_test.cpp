#include "VWK-DB/engine/field_moves.h"

#include <gtest/gtest.h>

#include <vector>

namespace vwk {
namespace {

// Row 3: fields 1-3; row 5: fields 4-5; row 7: field 6.
const std::vector<FieldPlace> kForm = {
    {3, 10, 20}, {3, 30, 40}, {3, 50, 60}, {5, 10, 15}, {5, 40, 45}, {7, 20, 70},
};

TEST(FieldMoves, UpAndDownByColumn) {
  struct Case {
    bool up;
    int current, x, expected;
  } cases[] = {
      {true, 6, 42, 5},  // first field above whose last column reaches x
      {true, 6, 50, 5},  // all left of x: the row's last field
      {true, 6, 5, 4},   // the row's first field
      {true, 4, 35, 2},
      {true, 4, 10, 1},
      {true, 5, 70, 3},
      {true, 1, 15, 6},  // from the first row to the last row
      {true, 2, 35, 6},
      {false, 1, 12, 4},  // last field below whose first column is at or left of
                          // x
      {false, 3, 50, 5},
      {false, 2, 5, 4},  // all right of x: the row's first field
      {false, 4, 12, 6},
      {false, 6, 35, 2},  // from the last row to the first row
      {false, 6, 5, 1},
      {false, 6, 79, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << (c.up ? "up" : "down") << " from " << c.current << " x " << c.x);
    EXPECT_EQ(c.up ? FieldAbove(kForm, c.current, c.x) : FieldBelow(kForm, c.current, c.x),
              c.expected);
  }
}

TEST(FieldMoves, OneRowFormStaysOnItsRow) {
  const std::vector<FieldPlace> row = {{4, 1, 10}, {4, 20, 30}, {4, 40, 50}};
  EXPECT_EQ(FieldAbove(row, 3, 25), 2);
  EXPECT_EQ(FieldBelow(row, 1, 45), 3);
  const std::vector<FieldPlace> single = {{4, 1, 10}};
  EXPECT_EQ(FieldAbove(single, 1, 5), 1);
  EXPECT_EQ(FieldBelow(single, 1, 5), 1);
}

}  // namespace
}  // namespace vwk
