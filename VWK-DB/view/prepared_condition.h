// A walk's condition prepared for the stored bytes: shared by
// record_walk.cpp and walk_index.cpp only.
#pragma once

#include <string>

#include "VWK-DB/view/form_columns.h"
#include "VWK-DB/view/form_view.h"

namespace vwk::forms {

struct RecordWalk::Test {
  Condition c;
  const FormColumn* column = nullptr;
  bool usable = false;  // false: the bytes cannot tell; every record passes
  int day = 0;          // a DATE column's right-hand side
  // An INTEGER column's test as the range of stored numbers that meet it.
  bool wholeRange = false;
  int lowest = 0, highest = -1;
  std::string ascii;  // a text column's right-hand side (LIKE: its literal start)
};

}  // namespace vwk::forms
