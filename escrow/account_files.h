// The account files of a checkbook: the 80-byte records of the checkbook
// (.CHK) and escrow (.ESC) journals, their record numbers, and the one-line
// balance file (.bal).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "services/pc.h"

namespace vwk::escrow {

inline constexpr int kRecordLength = 80;
inline constexpr std::uint8_t kCheckMark = 251;  // the checkbook file's mark

// Kind codes of a transfer record.
inline constexpr int kDepositCode = -6;   // money out of checking into escrow
inline constexpr int kWithdrawCode = -7;  // money out of escrow into checking

struct AccountRecord {
  std::uint8_t leading = 0;  // offset 0, carried over from the record read
  std::uint8_t mark = 0;     // offset 1
  std::int16_t word2 = 0;    // offset 2
  std::int16_t date = 0;     // offset 4, day number
  double amount = 0;         // offset 6
  std::string description;   // offset 14, 32 bytes
  std::string secondText;    // offset 46, 22 bytes
  std::int16_t kind = 0;     // offset 68
  std::int16_t kind2 = 0;    // offset 70
  double balance = 0;        // offset 72

  using Bytes = std::array<std::uint8_t, kRecordLength>;
  // Texts are cut or blank-padded to their fields.
  Bytes encode() const;
  static AccountRecord decode(std::span<const std::uint8_t, kRecordLength> bytes);
};

// Record numbers from a file length: halves round to the even number.
std::int64_t LastRecordNumber(std::int64_t fileLength);
std::int64_t AppendRecordNumber(std::int64_t fileLength);

// Record I/O on an open random-access channel of 80-byte records. Reading
// record 0 (an empty file has no last record) throws DosError 63.
AccountRecord ReadRecord(Pc& pc, int channel, std::int64_t record);
void AppendRecord(Pc& pc, int channel, const AccountRecord& record);

// The balance file line: balance, integer, quoted text.
struct BalanceLine {
  double balance = 0;
  int number = 0;
  std::string text;
};

// Reads the three items of a balance file line; DosError 62 when one is
// missing, 6 when the integer does not fit 16 bits.
BalanceLine ParseBalanceLine(std::string_view line);
// The line as written, without its line end.
std::string FormatBalanceLine(const BalanceLine& line);
// A balance as the balance file holds it: 16 significant digits, no leading
// zero, no trailing zeros ("1234.5", ".25", "-3", "100").
std::string FormatBalanceNumber(double value);

// The number at the start of a text, read leniently: blanks are skipped,
// then an optional sign, digits with at most one point and an optional
// exponent (E or D); the first other character ends the number; a text that
// starts with no number gives 0.
double LeadingNumber(std::string_view text);

}  // namespace vwk::escrow
