/*
 * Turns a template and a list of values into one printed line. FillTemplate walks the template
 * with NextField, copies the literals between fields and hands each item to FormatNumber or
 * FormatText, depending on the kind of field found. FormatNumber takes its digits from
 * RoundDecimal, which rounds on decimal text; RoundToDecimals uses the same digits, so computed
 * and printed amounts agree. Nothing is kept between calls.
 */
#include "escrow/print_template.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "platform/error.h"

namespace vwk::escrow {

namespace {

struct Field {
  enum class Kind { kNone, kNumber, kText };
  Kind kind = Kind::kNone;
  std::size_t start = 0;
  std::size_t length = 0;
  // numeric fields
  bool dollar = false;
  bool plus = false;
  bool comma = false;
  bool point = false;
  int decimals = 0;
};

bool At(std::string_view t, std::size_t i, char c) {
  return i < t.size() && t[i] == c;
}

// The field starting at position i, or kind kNone.
Field FieldAt(std::string_view t, std::size_t i) {
  Field f;
  f.start = i;
  if (t[i] == '\\') {
    std::size_t j = i + 1;
    while (At(t, j, ' ')) ++j;
    if (At(t, j, '\\')) {
      f.kind = Field::Kind::kText;
      f.length = j + 1 - i;
    }
    return f;
  }
  std::size_t j = i;
  if (t[j] == '+') {
    // A plus that no number follows is a literal: in "+$#" the plus and the single dollar print as
    // they stand and only "#" is a field.
    const bool startsNumber = At(t, j + 1, '#') || (At(t, j + 1, '$') && At(t, j + 2, '$')) ||
                              (At(t, j + 1, '.') && At(t, j + 2, '#'));
    if (!startsNumber) return f;
    f.plus = true;
    ++j;
  }
  if (At(t, j, '$')) {
    if (!At(t, j + 1, '$')) return f;
    f.dollar = true;
    j += 2;
  } else if (At(t, j, '.')) {
    if (!At(t, j + 1, '#')) return f;
  } else if (!At(t, j, '#')) {
    return f;
  }
  // A comma counts only when "#" or the point follows, so the one in "##, " stays a literal.
  // "$$#,###.##" gives length 10 and 2 decimals.
  while (At(t, j, '#') || (At(t, j, ',') && (At(t, j + 1, '#') || At(t, j + 1, '.')))) {
    if (t[j] == ',') f.comma = true;
    ++j;
  }
  if (At(t, j, '.')) {
    f.point = true;
    ++j;
    while (At(t, j, '#')) {
      ++f.decimals;
      ++j;
    }
  }
  f.kind = Field::Kind::kNumber;
  f.length = j - i;
  return f;
}

// The next field at or after position i; kind kNone when there is none.
Field NextField(std::string_view t, std::size_t i) {
  for (; i < t.size(); ++i) {
    const char c = t[i];
    if (c != '\\' && c != '+' && c != '$' && c != '.' && c != '#') continue;
    Field f = FieldAt(t, i);
    if (f.kind != Field::Kind::kNone) return f;
  }
  Field none;
  none.start = t.size();
  return none;
}

std::string FormatNumber(const Field& f, double value) {
  std::string body;
  bool negative = false;
  const RoundedDecimal r = RoundDecimal(value, f.decimals);
  if (!r.finite) {
    negative = std::signbit(value);
    body = std::isnan(value) ? "NAN" : "INF";
  } else {
    negative = r.negative;
    const std::string& digits = r.integer;
    if (f.comma) {
      for (std::size_t k = 0; k < digits.size(); ++k) {
        // The number of digits still to come decides: 1234567 gets commas at k = 1 and k = 4,
        // giving 1,234,567.
        if (k > 0 && (digits.size() - k) % 3 == 0) body += ',';
        body += digits[k];
      }
    } else {
      body = digits;
    }
    if (f.point) body += '.' + r.fraction;
  }
  std::string prefix;
  if (f.plus) {
    prefix = negative ? "-" : "+";
  } else if (negative) {
    prefix = "-";
  }
  if (f.dollar) prefix += '$';
  if (r.finite && r.integer.empty()) {
    // A zero integer part shows as "0" when the field has room for it.
    const std::size_t without = prefix.size() + body.size();
    // 0.5 prints as ".50" in ".##", which it fills, and as "0.50" in "#.##". Without a point the
    // body is empty, so the zero must go in.
    if (!f.point || without < f.length) body.insert(0, "0");
  }
  std::string out = prefix + body;
  // A number that is too wide is not cut: 123 in "##" gives "%123", which shifts the rest of the
  // line.
  if (out.size() > f.length) return '%' + out;
  return std::string(f.length - out.size(), ' ') + out;
}

// Cut or padded to the field's length, in which both backslashes count.
std::string FormatText(const Field& f, std::string_view text) {
  std::string out(text.substr(0, f.length));
  out.resize(f.length, ' ');
  return out;
}

}  // namespace

// decimals must not be negative, as it becomes an unsigned length.
RoundedDecimal RoundDecimal(double value, int decimals) {
  RoundedDecimal r;
  r.fraction.assign(static_cast<std::size_t>(decimals), '0');
  if (!std::isfinite(value)) {
    r.finite = false;
    return r;
  }
  const double magnitude = std::fabs(value);
  if (magnitude == 0) return r;
  // 16 significant digits: d.ddddddddddddddde[+-]xx
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.15e", magnitude);
  std::string digits;
  digits += buf[0];
  digits.append(buf + 2, 15);
  const int exponent = std::atoi(buf + 18);
  // Kept digits D stand for D * 10^-decimals.
  const long keep = static_cast<long>(exponent) + 1 + decimals;
  // 1.005 to 2 places has the digits 1005000000000000 and exponent 0, so keep is 3: "100" is kept,
  // the next digit 5 raises it to "101", and the result is 1.01. A negative keep leaves kept
  // empty, which means zero.
  std::string kept;
  if (keep >= 16) {
    kept = digits + std::string(static_cast<std::size_t>(keep - 16), '0');
  } else if (keep >= 0) {
    kept = digits.substr(0, static_cast<std::size_t>(keep));
    if (digits[static_cast<std::size_t>(keep)] >= '5') {
      // The carry runs left through nines: 9.999 to 2 places goes from "999" to "1000", or 10.00.
      // With nothing kept, 0.007 becomes "1", the last decimal place.
      std::size_t k = kept.size();
      while (k > 0 && kept[k - 1] == '9') kept[--k] = '0';
      if (k == 0) {
        kept.insert(0, "1");
      } else {
        ++kept[k - 1];
      }
    }
  }
  const std::size_t firstNonZero = kept.find_first_not_of('0');
  if (firstNonZero == std::string::npos) return r;  // rounds to zero
  kept.erase(0, firstNonZero);
  // Set only after the zero test, so -0.004 to 2 places shows no minus.
  r.negative = value < 0;
  const auto d = static_cast<std::size_t>(decimals);
  if (kept.size() < d) kept.insert(0, d - kept.size(), '0');
  r.integer = kept.substr(0, kept.size() - d);
  r.fraction = kept.substr(kept.size() - d);
  return r;
}

double RoundToDecimals(double value, int decimals) {
  const RoundedDecimal r = RoundDecimal(value, decimals);
  if (!r.finite) return value;
  std::string text = r.negative ? "-" : "";
  text += r.integer.empty() ? "0" : r.integer;
  if (decimals > 0) text += '.' + r.fraction;
  return std::strtod(text.c_str(), nullptr);
}

std::string FillTemplate(std::string_view tmpl, std::span<const TemplateItem> items) {
  std::string out;
  std::size_t pos = 0;
  std::size_t next = 0;
  while (next < items.size()) {
    Field f = NextField(tmpl, pos);
    if (f.kind == Field::Kind::kNone) {
      // Out of fields: the rest of the template, then from its start again.
      out.append(tmpl.substr(pos));
      // Without this test a template that has no fields would loop forever, since no item is ever
      // used up.
      if (NextField(tmpl, 0).kind == Field::Kind::kNone) throw DosError(err::kIllegalFunctionCall);
      pos = 0;
      continue;
    }
    out.append(tmpl.substr(pos, f.start - pos));
    const TemplateItem& item = items[next++];
    if (f.kind == Field::Kind::kNumber) {
      const double* v = std::get_if<double>(&item);
      if (!v) throw DosError(err::kIllegalFunctionCall);
      out += FormatNumber(f, *v);
    } else {
      const std::string* s = std::get_if<std::string>(&item);
      if (!s) throw DosError(err::kIllegalFunctionCall);
      out += FormatText(f, *s);
    }
    pos = f.start + f.length;
  }
  // When no field is left, f.start is the template's size and the whole tail is copied.
  const Field f = NextField(tmpl, pos);
  out.append(tmpl.substr(pos, f.start - pos));
  return out;
}

std::string FillTemplate(std::string_view tmpl, std::initializer_list<TemplateItem> items) {
  return FillTemplate(tmpl, std::span<const TemplateItem>(items.begin(), items.size()));
}

}  // namespace vwk::escrow
