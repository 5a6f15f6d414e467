// Computed columns: an expression over the fields of a record, shown as a
// number through the format of the fields it uses or as joined texts.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "Vrpt/definition.h"
#include "Vrpt/expression.h"
#include "Vrpt/source_impl.h"

namespace vwk::report {

struct ComputedColumn {
  Expression expression;
  std::vector<int> fields;  // the source's field of each field the expression names
  // What the column is to the layout and the totals: its name and heading,
  // width, and for a number its type (MONEY when a MONEY field is in it,
  // else the first field's; an INTEGER divided becomes a DOUBLE) and places.
  SourceField field;
};

// Reads and checks a computed column against the form. Throws ReportError
// "PATH:line: ..." for a field the form lacks or a text in arithmetic.
ComputedColumn MakeComputed(const ColumnDef& c, const ReportSource& source,
                            const std::string& path);

// The value of an arithmetic column for a record: NaN when a field is
// blank or a division is by zero.
double ComputedNumber(const ComputedColumn& c, const ReportSource::Impl& m,
                      std::span<const std::uint8_t> record);
// What the column shows for a record ("" for a blank number).
std::string ComputedText(const ComputedColumn& c, const ReportSource::Impl& m,
                         std::span<const std::uint8_t> record);

}  // namespace vwk::report
