// Sort keys: for each record a byte string that compares, byte by byte, as
// the records are to be ordered (groups first, then the other sort fields).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Vrpt/definition.h"
#include "Vrpt/source_impl.h"

namespace vwk::report {

struct KeyPart {
  int field = 0;  // index into fields
  bool descending = false;
  std::size_t size = 0;  // the bytes it takes (an ended text: at most, without its end byte)
  // A group by part of its field: the month, quarter or year of a date, the
  // first characters of a text.
  GroupPart part = GroupPart::kWhole;
  // A whole text: its shown bytes (at most size) and an end byte, which no
  // shown character is (0, or 0xFF descending), instead of blanks up to
  // size. Ordered byte by byte as the padded text would be: a blank is the
  // least character a text shows, the end byte less still, and no text
  // ends in a blank.
  bool ended = false;
};

// Where the part p of a key, which starts at `from`, ends.
inline std::size_t KeyPartEnd(const KeyPart& p, std::string_view key, std::size_t from) {
  if (!p.ended) return std::min(key.size(), from + p.size);
  const std::size_t end = key.find(p.descending ? '\xFF' : '\0', from);
  return end == std::string_view::npos ? key.size() : end + 1;
}
// The bytes of the first `parts` parts of a key.
std::size_t KeyPartsLength(const std::vector<KeyPart>& key, std::size_t parts,
                           std::string_view bytes);
// The most bytes a key of these parts takes.
std::size_t MostKeyBytes(const std::vector<KeyPart>& key);

// The shown value of a group by part of its field, from the field's shown
// value: "January 1990", "Q1 1990", "1990", the first characters upper case.
std::string ShownPart(const GroupDef& group, std::string_view shown);

// The bytes a field's key part takes.
std::size_t KeySize(const Access& a);

// Appends the key part of a record.
void AppendKey(const ReportSource::Impl& m, const KeyPart& p, std::span<const std::uint8_t> rec,
               std::string& out);

// The key parts of a report: the groups first (in the direction a sort of
// the same field gives), then the other sort fields.
std::vector<KeyPart> OrderOf(const std::vector<GroupDef>& groups, const std::vector<SortKey>& sort,
                             const ReportSource& src, const std::string& path);

}  // namespace vwk::report
