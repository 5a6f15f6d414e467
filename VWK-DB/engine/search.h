// Query by form and the lookup of linked fields: criteria read from the
// screen and the match range pop-up, and the walks through a data file that
// use an index key array when one fits a criterion.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "VWK-DB/engine/form_engine.h"

namespace vwk {

// The match range pop-up of field k in query entry (the cursor at the
// field). Sets e.KeyText and e.KeyCode and the field's query criterion;
// true when it ended with Esc.
bool AskMatchRange(FormEngine& e, int k);

// Reads criteria from the screen: every field when k is 0 (a query), field
// k alone otherwise (a lookup).
void CaptureCriteria(FormEngine& e, std::vector<std::string>& texts,
                     std::vector<std::array<double, 2>>& ranges, int k);

// The query search from CurrentRecord in direction d (1 or -1): shows the
// first matching record, or says so and goes back to the record shown
// before (or a blank record).
void SearchForm(FormEngine& e, int d);

// The lookup of e.LookupField in its linked data file from e.LookupPosition
// in direction e.LookupDirection over e.LookupCount records; a match fills
// every field taken from that linked form.
void LookupLinked(FormEngine& e);

// The bounds of a match range typed for a field of `type` ("  >8  <20",
// "5", ">1/1/90 <12/31/90"): numbers, or day numbers for a DATE field (a
// two-digit year windowed around `today`, MM-DD-YYYY). `alerts` counts the
// alert sounds the pop-up gives (a date that cannot be read, bounds the wrong
// way round); `refused` when the pop-up stays open (date bounds the wrong way
// round). An empty text gives 0 and 0.
struct MatchRange {
  double low = 0, high = 0;
  int alerts = 0;
  bool refused = false;
};
MatchRange ReadMatchRange(int type, std::string_view text, std::string_view today);

}  // namespace vwk
