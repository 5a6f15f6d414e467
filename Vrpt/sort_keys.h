// Sort keys: for each record a byte string that compares, byte by byte, as
// the records are to be ordered (groups first, then the other sort fields).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "Vrpt/definition.h"
#include "Vrpt/source_impl.h"

namespace vwk::report {

struct KeyPart {
  int field = 0;  // index into fields
  bool descending = false;
  std::size_t offset = 0, size = 0;  // in the key
  // A group by part of its field: the month, quarter or year of a date, the
  // first characters of a text.
  GroupPart part = GroupPart::kWhole;
};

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
