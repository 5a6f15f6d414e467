/*
 * Converts account records to and from their 80 stored bytes, and a balance to and from its line
 * of text. Reading fetches a record by its number, counted from 1, and decodes it; appending
 * derives the next number from the current length of the channel's file, then encodes and writes.
 * No state is kept here between calls. Record numbers out of range, short balance lines and
 * balances that are not finite end in a DosError.
 */
#include "escrow/account_files.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <vector>

#include "escrow/input_items.h"
#include "escrow/print_template.h"
#include "platform/error.h"
#include "services/files.h"

namespace vwk::escrow {

namespace {

// The texts fill bytes 14 to 45 and 46 to 67, between the amount, which ends at 13, and kind at
// 68.
constexpr std::size_t kDescriptionOffset = 14, kDescriptionWidth = 32;
constexpr std::size_t kSecondOffset = 46, kSecondWidth = 22;

// Low byte first. Going through the unsigned type keeps the bit pattern of a negative value: -2
// becomes FE FF.
void PutWord(AccountRecord::Bytes& b, std::size_t at, std::int16_t v) {
  const auto u = static_cast<std::uint16_t>(v);
  b[at] = static_cast<std::uint8_t>(u & 0xFF);
  b[at + 1] = static_cast<std::uint8_t>(u >> 8);
}

void PutDouble(AccountRecord::Bytes& b, std::size_t at, double v) {
  const auto u = std::bit_cast<std::uint64_t>(v);
  for (std::size_t i = 0; i < 8; ++i) b[at + i] = static_cast<std::uint8_t>(u >> (8 * i));
}

// Longer text is cut at the width and shorter text padded with blanks, which GetText keeps when it
// reads the field back.
void PutText(AccountRecord::Bytes& b, std::size_t at, std::size_t width, std::string_view text) {
  for (std::size_t i = 0; i < width; ++i) {
    b[at + i] = i < text.size() ? static_cast<std::uint8_t>(text[i]) : std::uint8_t{' '};
  }
}

std::int16_t GetWord(std::span<const std::uint8_t, kRecordLength> b, std::size_t at) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8)));
}

double GetDouble(std::span<const std::uint8_t, kRecordLength> b, std::size_t at) {
  std::uint64_t u = 0;
  for (std::size_t i = 0; i < 8; ++i) u |= static_cast<std::uint64_t>(b[at + i]) << (8 * i);
  return std::bit_cast<double>(u);
}

std::string GetText(std::span<const std::uint8_t, kRecordLength> b, std::size_t at,
                    std::size_t width) {
  return std::string(reinterpret_cast<const char*>(b.data() + at), width);
}

// Length / 80 + extra, rounded to the nearest whole number, halves to even.
std::int64_t RoundedRecords(std::int64_t length, std::int64_t extra) {
  if (length < 0) length = 0;
  std::int64_t q = length / kRecordLength + extra;
  const std::int64_t r = length % kRecordLength;
  // extra is already in q when an exact half is settled by parity: 120 bytes give 2 with extra 0
  // (1 is odd and goes up) and also 2 with extra 1 (2 is even and stays).
  if (r * 2 > kRecordLength || (r * 2 == kRecordLength && q % 2 != 0)) ++q;
  return q;
}

}  // namespace

AccountRecord::Bytes AccountRecord::encode() const {
  Bytes b{};
  b[0] = leading;
  b[1] = mark;
  PutWord(b, 2, word2);
  PutWord(b, 4, date);
  PutDouble(b, 6, amount);
  PutText(b, kDescriptionOffset, kDescriptionWidth, description);
  PutText(b, kSecondOffset, kSecondWidth, secondText);
  PutWord(b, 68, kind);
  PutWord(b, 70, kind2);
  PutDouble(b, 72, balance);
  return b;
}

AccountRecord AccountRecord::decode(std::span<const std::uint8_t, kRecordLength> b) {
  AccountRecord r;
  r.leading = b[0];
  r.mark = b[1];
  r.word2 = GetWord(b, 2);
  r.date = GetWord(b, 4);
  r.amount = GetDouble(b, 6);
  r.description = GetText(b, kDescriptionOffset, kDescriptionWidth);
  r.secondText = GetText(b, kSecondOffset, kSecondWidth);
  r.kind = GetWord(b, 68);
  r.kind2 = GetWord(b, 70);
  r.balance = GetDouble(b, 72);
  return r;
}

std::int64_t LastRecordNumber(std::int64_t fileLength) {
  return RoundedRecords(fileLength, 0);
}
std::int64_t AppendRecordNumber(std::int64_t fileLength) {
  return RoundedRecords(fileLength, 1);
}

AccountRecord ReadRecord(Pc& pc, int channel, std::int64_t record) {
  // Checked in 64 bits, before the cast below could wrap a large number into a valid one.
  if (record < 1 || record > std::numeric_limits<std::int32_t>::max()) {
    throw DosError(err::kBadRecordNumber);
  }
  AccountRecord::Bytes bytes{};
  GetRecord(pc, channel, static_cast<std::int32_t>(record), bytes);
  return AccountRecord::decode(bytes);
}

void AppendRecord(Pc& pc, int channel, const AccountRecord& record) {
  // A tail shorter than half a record is written over: 100 bytes give record 2, which starts at
  // offset 80.
  const std::int64_t number = AppendRecordNumber(FileLength(pc, channel));
  if (number > std::numeric_limits<std::int32_t>::max()) throw DosError(err::kBadRecordNumber);
  const AccountRecord::Bytes bytes = record.encode();
  PutRecord(pc, channel, static_cast<std::int32_t>(number), bytes);
}

// Blanks, tabs and newlines drop out wherever they stand, so "1 2" reads as 12. Reading stops at
// the first character that does not fit; text without a digit before that gives 0.
double LeadingNumber(std::string_view text) {
  std::string s;
  for (char c : text) {
    if (c != ' ' && c != '\t' && c != '\n') s += c;
  }
  std::size_t i = 0;
  std::string number;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) number += s[i++];
  bool digits = false, point = false;
  for (; i < s.size(); ++i) {
    const char c = s[i];
    if (std::isdigit(static_cast<unsigned char>(c))) {
      digits = true;
      number += c;
    } else if (c == '.' && !point) {
      point = true;
      number += c;
    } else {
      break;
    }
  }
  if (!digits) return 0;
  if (i < s.size() && (s[i] == 'E' || s[i] == 'e' || s[i] == 'D' || s[i] == 'd')) {
    std::size_t j = i + 1;
    std::string exponent = "e";
    if (j < s.size() && (s[j] == '+' || s[j] == '-')) exponent += s[j++];
    const std::size_t firstDigit = j;
    while (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j]))) exponent += s[j++];
    // An exponent counts once it has a digit: "5E+" is 5, while "1.5D2" goes to strtod as 1.5e2,
    // because strtod does not know D.
    if (j > firstDigit) number += exponent;
  }
  return std::strtod(number.c_str(), nullptr);
}

std::string FormatBalanceNumber(double value) {
  if (!std::isfinite(value)) throw DosError(err::kOverflow);
  if (value == 0) return "0";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.15e", std::fabs(value));
  std::string digits;
  // Sixteen significant digits: buf[0] is the first, buf[1] the point, the next 15 the rest, and
  // the exponent's sign stands at buf[18].
  digits += buf[0];
  digits.append(buf + 2, 15);
  int exponent = std::atoi(buf + 18);
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  std::string out = value < 0 ? "-" : "";
  const int n = static_cast<int>(digits.size());
  if (exponent >= 16 || exponent < -16) {
    // Beyond 16 digits the run time writes a mantissa and a D exponent.
    out += digits[0];
    if (n > 1) out += '.' + digits.substr(1);
    char e[16];
    std::snprintf(e, sizeof e, "D%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
    return out + e;
  }
  // No zero goes before the point: 0.05 has the digit 5 and exponent -2, giving .05.
  if (exponent < 0) {
    out += '.';
    out.append(static_cast<std::size_t>(-exponent - 1), '0');
    return out + digits;
  }
  const int integerDigits = exponent + 1;
  // 100000 has the single digit 1 and exponent 5, so five zeros follow; 1234.5 has five digits for
  // four places and is split below.
  if (n <= integerDigits) {
    return out + digits + std::string(static_cast<std::size_t>(integerDigits - n), '0');
  }
  out += digits.substr(0, static_cast<std::size_t>(integerDigits));
  return out + '.' + digits.substr(static_cast<std::size_t>(integerDigits));
}

BalanceLine ParseBalanceLine(std::string_view line) {
  const std::vector<InputItem> items = ReadInputItems(line, 3);
  if (items.size() < 3) throw DosError(err::kInputPastEnd);
  BalanceLine out;
  out.balance = LeadingNumber(items[0].text);
  out.number = ItemInteger(items[1]);
  out.text = items[2].text;
  return out;
}

// Gives the line without its line end, for example 100000,1,"bench".
std::string FormatBalanceLine(const BalanceLine& line) {
  return FormatBalanceNumber(line.balance) + ',' + std::to_string(line.number) + ",\"" + line.text +
         '"';
}

}  // namespace vwk::escrow
