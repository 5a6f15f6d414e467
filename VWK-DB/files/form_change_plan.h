// The plan of a form change as a pure function: which old field each new
// field takes its values from, and what every record becomes. No files.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "VWK-DB/files/form_change.h"
#include "VWK-DB/files/value_convert.h"

namespace vwk {

// A form's definition as words (the .FRM's data, at least one field table
// column) with its fields' names.
struct FormTable {
  std::vector<std::int16_t> words;
  std::vector<std::string> names;  // names[k - 1]; "" reads as "#k"
  int fieldCount() const { return words.empty() ? 0 : words[0]; }
  int recordLength() const { return words.size() < 2 ? 0 : words[1]; }
  std::string name(int k) const;
  FieldShape shape(int k) const { return ShapeOf(words, k); }
  int offset(int k) const;  // of field k in a record (the status byte is 0)
};

// The words of a .FRM file (after its 7-byte header), padded with zeros to
// one field table column. DosError 5 when it is not an array image.
std::vector<std::int16_t> FrmWords(std::span<const std::uint8_t> frm);

// For every field of the new table, the old field it takes its values from
// (0: a new field), and the plan's field lines without losses yet. Fields
// match by name, without regard to case; `renamed` (new name -> old name)
// comes first. A rename naming no old field, or an old field twice, is a
// refusal.
struct FieldMatch {
  std::vector<int> source;  // source[k - 1] for new field k
  std::vector<int> target;  // target[j - 1]: the new field of old field j, 0 removed
};
FieldMatch MatchFields(const FormTable& before, const FormTable& after,
                       const std::map<std::string, std::string>& renamed, FormChangePlan& plan);

// Converts every record of `records` (old layout; deleted records too, kept
// where they are) into the new layout, counting losses into plan.fields:
// only live records count (a deleted record is never shown again). A value
// of a removed field that is not blank is a loss. `records` may end with a
// partial record, which is left out.
std::vector<std::uint8_t> ConvertRecords(const FormTable& before, const FormTable& after,
                                         const FieldMatch& match,
                                         std::span<const std::uint8_t> records,
                                         FormChangePlan& plan);

// How many first records a loss line names.
inline constexpr std::size_t kLossExamples = 5;

}  // namespace vwk
