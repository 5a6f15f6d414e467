#include "Vrpt/computed.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "VWK-DB/engine/number_format.h"
#include "VWK-DB/engine/value_codec.h"
#include "Vrpt/defaults.h"
#include "Vrpt/field_lookup.h"
#include "Vrpt/report_error.h"
#include "Vrpt/totals.h"

namespace vwk::report {

ComputedColumn MakeComputed(const ColumnDef& c, const ReportSource& source,
                            const std::string& path) {
  ComputedColumn out;
  std::string error;
  if (!Expression::Parse(c.expression, out.expression, error))
    Fail(path, c.line, "the expression: " + error);
  const auto& m = source.impl();
  const bool text = out.expression.joins();
  const bool divides = c.expression.find('/') != std::string::npos;
  SourceField& f = out.field;
  f.name = c.field;
  f.label = c.field;
  f.numeric = !text;
  int width = 0;
  bool money = false;
  for (const auto& name : out.expression.fields()) {
    const SourceField& s = Resolve(source, name, path, c.line);
    out.fields.push_back(m.IndexOf(&s));
    if (!text && !s.numeric)
      Fail(path, c.line, "\"" + name + "\" is not a number field: it cannot be in arithmetic");
    if (text) {
      width += s.width;
      continue;
    }
    width = std::max(width, s.width);
    if (out.fields.size() == 1) {
      f.type = s.type;
      f.decimals = s.decimals;
    }
    if (s.type == ftype::kMoney) money = true;
    f.decimals = std::max(f.decimals, s.decimals);
  }
  if (text) {
    // The joined fields' widths and the texts between them.
    std::size_t literal = 0;
    for (std::size_t q = c.expression.find('\''); q != std::string::npos;) {
      const auto close = c.expression.find('\'', q + 1);
      literal += close - q - 1;
      q = c.expression.find('\'', close + 1);
    }
    f.type = ftype::kText;
    f.width = std::min(width + static_cast<int>(literal), kMaxPageWidth);
  } else {
    if (money) {
      f.type = ftype::kMoney;
      f.decimals = 2;
    } else if (f.type == ftype::kInteger && divides) {
      f.type = ftype::kDouble;
      f.decimals = 2;
    }
    if (c.decimals >= 0) {
      if (f.type == ftype::kInteger) f.type = ftype::kDouble;
      f.decimals = c.decimals;
    }
    f.width = std::max(width, 10);
  }
  if (c.width > 0) f.width = c.width;
  return out;
}

double ComputedNumber(const ComputedColumn& c, const ReportSource::Impl& m,
                      std::span<const std::uint8_t> record) {
  return c.expression.Number([&](std::size_t i) {
    const Access& a = m.access[static_cast<std::size_t>(c.fields[i])];
    const auto bytes = m.Bytes(a, record);
    const auto v = bytes ? NumberOf(a.type, *bytes) : std::nullopt;
    return v ? *v : std::numeric_limits<double>::quiet_NaN();
  });
}

std::string ComputedText(const ComputedColumn& c, const ReportSource::Impl& m,
                         std::span<const std::uint8_t> record) {
  if (c.expression.joins()) {
    return TrimBlanks(c.expression.Text([&](std::size_t i) {
      const Access& a = m.access[static_cast<std::size_t>(c.fields[i])];
      const auto bytes = m.Bytes(a, record);
      return bytes ? ShownValue(a.type, *bytes, a.area, a.decimals) : std::string();
    }));
  }
  const double v = ComputedNumber(c, m, record);
  if (std::isnan(v) || std::isinf(v)) return {};
  return FormatNumber(c.field.type, c.field.width, c.field.decimals, v);
}

}  // namespace vwk::report
