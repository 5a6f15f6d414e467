// Stored field bytes and the texts of the field areas: little-endian numbers,
// capture of a field text into its stored form, the pieces a stored value
// shows as, and the criteria a search tests stored values against. Pure
// functions; the screen side is in value_format.h.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/cp437.h"  // UpperAscii, TrimBlanks

namespace vwk {

// ---- stored numbers (little-endian; missing bytes read as blanks) ----
std::int16_t StoredInt16(std::string_view bytes);
float StoredSingle(std::string_view bytes);
double StoredDouble(std::string_view bytes);
std::string Int16Bytes(std::int16_t v);
std::string SingleBytes(float v);
std::string DoubleBytes(double v);
// The stored value of a number type as a real (INTEGER, SINGLE, DOUBLE,
// MONEY); DATE and CHOICE read as their 2-byte integer.
double StoredNumber(int type, std::string_view bytes);

// A captured value put into a field of `width` bytes: blank-padded or cut.
std::string FitStored(std::string value, int width);

// ---- capture (screen text to stored form, before fitting) ----
// TEXT, UPPER, TOGGLE, DIGITS, DATE, PHONE, SSN, ZIP from the field text.
std::string CaptureText(int type, std::string_view fieldText);
// INTEGER, SINGLE, DOUBLE, MONEY from the NUMTEXT of the field; a value that
// the stored type cannot hold throws DosError 6 (overflow).
std::string CaptureNumber(int type, std::string_view numText);
// The day number of a DATE field text: the blank date when two blanks are
// next to each other, else DATE2DAY.
int DateTextDay(std::string_view fieldText);
// The PHONE, SSN or ZIP digit groups of a field text in stored order.
std::string GroupedDigits(int type, std::string_view fieldText);

// ---- display of the non-number types ----
struct DisplayPiece {
  int offset = 0;  // from the field's first column
  std::string text;
};
// What a stored value of a text, DATE, PHONE, SSN or ZIP field shows as in
// an area of `width` columns. Text values are blank-padded to the width.
std::vector<DisplayPiece> DisplayPieces(int type, std::string_view stored, int width);

// ---- search criteria ----
struct Criterion {
  int type = 0;              // effective type
  std::string text;          // trimmed, in capitals; "" = no criterion
  double low = 0, high = 0;  // ranges; start position for PHONE, SSN, ZIP
  bool lookup = false;       // DIGITS keep their leading blanks in a lookup
};
// Whether a stored value meets the criterion (an empty text matches).
bool MatchesCriterion(const Criterion& c, std::string_view stored);

// The same test made ready once for a walk over many records: the kind of
// comparison is chosen when it is made, not per value. Keeps a reference to
// the criterion, which must outlive it.
class CriterionTest {
 public:
  explicit CriterionTest(const Criterion& c);
  bool operator()(std::string_view stored) const {
    // Most values of a walk differ from a text criterion at the first
    // character: that test stays in the walk's loop.
    if (kind_ == Kind::kStartsWithUpper && !part_.empty() && !stored.empty()) {
      const char c = stored[0];
      if ((c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c) != part_[0]) return false;
    }
    return test(stored);
  }

 private:
  bool test(std::string_view stored) const;
  enum class Kind {
    kAny,
    kStartsWithUpper,        // text types: the value in capitals starts with the text
    kContains,               // "*" in the text: the part before (or after) it anywhere
    kStartsWith,             // DIGITS in a lookup
    kStartsWithAfterBlanks,  // DIGITS: leading blanks skipped
    kStartsWithAt,           // PHONE, SSN, ZIP: from a start position
    kInt16Range,
    kNumberRange,
  };
  const Criterion& criterion_;
  Kind kind_ = Kind::kAny;
  std::string_view part_;
  std::size_t at_ = 0;
};

// M/D/Y to the digit form DATE2DAY reads ("1/5/88" gives "010588"); empty
// when the text has no two separators, a short year or an empty part.
std::string NormaliseDateText(std::string_view s);

// The four-digit year of a date typed with a two-digit year yy (0..99): the
// one that puts month/day/year within the hundred years from 80 years before
// today up to 20 years after today.
int WindowYear(int yy, int month, int day, int todayYear, int todayMonth, int todayDay);

}  // namespace vwk
