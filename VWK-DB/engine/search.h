// Query by form and the lookup of linked fields: criteria read from the
// screen and the match range pop-up, and the walks through a data file that
// use an index key array when one fits a criterion.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "VWK-DB/engine/form_engine.h"
#include "VWK-DB/engine/value_codec.h"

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
// round). An empty text gives 0 and 0. `fault` says why a text is no range
// at all ("abc" is no number, 13/45/1990 no date): the pop-up takes such a
// text as the bounds it reads (0, the blank date), a reader that can refuse
// it says so instead.
struct MatchRange {
  double low = 0, high = 0;
  int alerts = 0;
  bool refused = false;
  std::string fault;
};
MatchRange ReadMatchRange(int type, std::string_view text, std::string_view today);

// How a criterion was typed: into the field's area on the form (the text
// the area shows, with the form's punctuation), or as a line of its own
// (PHONE, SSN and ZIP digits then also without the punctuation, from the
// first digit).
enum class TypedIn { kField, kLine };

// A criterion for a field of effective type `type` whose area is `area`
// columns, read as query by form reads it: for the text types the start of
// the text or a "*" pattern, for PHONE, SSN and ZIP the digits in stored
// order, for numbers and dates a match range (today is MM-DD-YYYY, for
// two-digit years). Query by form takes what it reads; a reader that can
// refuse is told in `fault` why it cannot be read and in `notes` which parts
// of a pattern the rule does not test.
struct CriterionReading {
  Criterion criterion;  // criterion.text empty: nothing was typed
  std::string fault;
  std::vector<std::string> notes;
};
CriterionReading ReadCriterion(int type, std::string_view typed, int area, std::string_view today,
                               TypedIn in);

}  // namespace vwk
