// Print templates, rounding to cents, record numbers, the balance file line
// and centring.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "escrow/account_files.h"
#include "escrow/print_template.h"
#include "escrow/support.h"
#include "platform/error.h"
#include "services/screen.h"
#include "tests/support/fake_device.h"

namespace vwk::escrow {
namespace {

// Padding for the expected strings, so that a field's width can be added up: Blanks(12) + "+2.13"
// is 17 characters, the length of "+#############.##". A negative count would turn into a huge
// size, so callers pass zero or more.
std::string Blanks(int n) {
  return std::string(static_cast<std::size_t>(n), ' ');
}

// Each row fills one template with its items and compares the whole result, padding included, so a
// field that is one column too narrow or too wide fails.
TEST(PrintTemplate, FillsFieldsAsTabled) {
  struct Case {
    const char* tmpl;
    std::vector<TemplateItem> items;
    std::string want;
  };
  // Shorter than the 27-column field it goes into, which counts both backslashes as columns, so
  // five blanks follow it on the right.
  const std::string text22 = "1234567890123456789012";
  // Halves go away from zero, and 2.675 must give 2.68 although its stored double lies slightly
  // below the half. A value that rounds to zero loses its minus sign. A template with items left
  // over starts again, as "(##)" does for two numbers, while one with too few items stops just
  // before the next field.
  const Case cases[] = {
      {"$$#,###.##", {1234.5}, " $1,234.50"},
      {"$$#,###.##", {12345.678}, "$12,345.68"},
      {"$$#,###.##", {-12.3}, "   -$12.30"},
      {"$$#,###.##", {0.5}, "     $0.50"},
      {"$$##,###.##", {0.0}, Blanks(6) + "$0.00"},
      {"+#############.##", {2.125}, Blanks(12) + "+2.13"},
      {"+#############.##", {-7.0}, Blanks(12) + "-7.00"},
      {"+#############.##", {2.675}, Blanks(12) + "+2.68"},
      {"+#############.##", {-2.125}, Blanks(12) + "-2.13"},
      // Overflow by one to four characters: "%" and the whole number.
      {"$$#,###.##", {100000.0}, "%$100,000.00"},
      {"####", {12345.0}, "%12345"},
      {"####", {0.0}, "   0"},
      {"####", {30.0}, "  30"},
      // The "0" before the point is left out when it would not fit.
      {"+.##", {0.5}, "+.50"},
      {"$$#,###.##", {-0.004}, "     $0.00"},
      {"\\        \\", {std::string("03-15-1990")}, "03-15-1990"},
      {"\\                         \\", {text22}, text22 + Blanks(5)},
      {"\\ \\", {std::string("abcdef")}, "abc"},
      {"\\\\", {std::string("+")}, "+ "},
      // Literals around the fields; after the last item up to the next mark.
      {"The current checking account balance is $$##,###.##",
       {512.37},
       "The current checking account balance is     $512.37"},
      {"a ## b ## c", {1.0}, "a  1 b "},
      {"(##)", {1.0, 2.0}, "( 1)( 2)"},
      {"\\        \\ \\                         \\ $$#,###.## \\\\=$$#,###.## #### ",
       {std::string("07-04-1990"), std::string(" withdraw from checkin"), 100.0, std::string("+"),
        412.37, 2.0},
       "07-04-1990  withdraw from checkin         $100.00 + =   $412.37    2 "},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FillTemplate(c.tmpl, c.items), c.want) << c.tmpl;
  }
}

// Text in a numeric field, a number in a text field, and an item for a template without fields
// must each throw instead of printing something.
TEST(PrintTemplate, WrongItemKindIsAnError) {
  try {
    FillTemplate("##.##", {std::string("x")});
    FAIL() << "text into a numeric field";
  } catch (const DosError& e) {
    EXPECT_EQ(e.number(), err::kIllegalFunctionCall);
  }
  // Only the first case checks the error number; these two check just the exception type.
  EXPECT_THROW(FillTemplate("\\  \\", {1.0}), DosError);
  EXPECT_THROW(FillTemplate("no fields", {1.0}), DosError);
  // Without items there is nothing to place, so a template that has no fields comes back as it is.
  EXPECT_EQ(FillTemplate("no fields", {}), "no fields");
}

// The comparison is exact, so RNDAMT must return the very double that the decimal literal gives,
// not one merely close to it. For -0.004 either sign of zero passes, because -0.0 equals 0.
TEST(Rounding, RndamtRoundsHalvesAwayFromZero) {
  const struct {
    double in, want;
  } cases[] = {{2.125, 2.13},   {-2.125, -2.13},  {7, 7},
               {2.675, 2.68},   {0.005, 0.01},    {-0.004, 0},
               {10.125, 10.13}, {412.37, 412.37}, {123456.785, 123456.79}};
  for (const auto& c : cases) EXPECT_EQ(RNDAMT(c.in), c.want) << c.in;
}

// With 80-byte records, the last number is length / 80 and the append number is length / 80 + 1,
// each rounded with halves to even. At 120 bytes these are 1.5 and 2.5, so both give 2; at 200
// bytes they are 2.5 and 3.5, giving 2 and 4. The append number is therefore not always the last
// number plus one.
TEST(AccountFiles, RecordNumbersRoundHalvesToEven) {
  const struct {
    std::int64_t length, last, append;
  } cases[] = {{0, 0, 1},   {39, 0, 1},  {40, 0, 2},  {41, 1, 2},  {80, 1, 2},
               {119, 1, 2}, {120, 2, 2}, {121, 2, 3}, {200, 2, 4}, {800000, 10000, 10001}};
  for (const auto& c : cases) {
    EXPECT_EQ(LastRecordNumber(c.length), c.last) << c.length;
    EXPECT_EQ(AppendRecordNumber(c.length), c.append) << c.length;
  }
}

// Checks chosen bytes at fixed offsets as well as the decoded fields, because an encode and decode
// that shared the same wrong layout would still agree with each other.
TEST(AccountFiles, RecordRoundTripsThroughItsBytes) {
  AccountRecord r;
  r.leading = 0x5A;
  r.mark = kCheckMark;
  r.word2 = 0;
  r.date = 3837;
  r.amount = 100;
  r.description = " Withdraw from escrow ";
  r.secondText = " deposit to checking ++++";  // cut to 22
  r.kind = r.kind2 = kWithdrawCode;
  r.balance = -12.3;
  const AccountRecord::Bytes b = r.encode();
  EXPECT_EQ(b[0], 0x5A);
  EXPECT_EQ(b[1], 251);
  // Words are stored low byte first: 3837 is 0x0EFD, so 0xFD comes before 0x0E.
  EXPECT_EQ(b[4], 3837 & 0xFF);
  EXPECT_EQ(b[5], 3837 >> 8);
  EXPECT_EQ(b[68], 0xF9);  // -7
  EXPECT_EQ(b[69], 0xFF);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[46]), 22), " deposit to checking +");
  const AccountRecord back = AccountRecord::decode(b);
  // Exact equality on -12.3, which has no exact binary form, shows that the double passes through
  // the bytes without being rounded.
  EXPECT_EQ(back.balance, -12.3);
  EXPECT_EQ(back.amount, 100);
  EXPECT_EQ(back.kind2, kWithdrawCode);
  // The text given has 22 characters but decoding returns the full 32-column field, so callers
  // that want the bare text must cut the rest themselves.
  EXPECT_EQ(back.description.substr(0, 22), " Withdraw from escrow ");
  EXPECT_EQ(back.description.size(), 32u);
}

// A zero before the point is dropped, but a plain 0 keeps its digit. The row 0.1 + 0.2, stored as
// 0.30000000000000004, and the 16-digit whole number together pin the output to sixteen
// significant digits; 1e20 needs more places and switches to a D exponent.
TEST(BalanceFile, NumbersHaveNoLeadingOrTrailingZeros) {
  const struct {
    double value;
    const char* want;
  } cases[] = {{1234.5, "1234.5"},
               {0.25, ".25"},
               {100, "100"},
               {-3, "-3"},
               {0, "0"},
               {-0.5, "-.5"},
               {412.37, "412.37"},
               {0.1 + 0.2, ".3"},
               {0.05, ".05"},
               {1e20, "1D+20"},
               {1234567890123456.0, "1234567890123456"}};
  for (const auto& c : cases) EXPECT_EQ(FormatBalanceNumber(c.value), c.want) << c.value;
}

// Blanks around the items and the line end are skipped, while a comma inside the quotes stays part
// of the text. The formatted line has no line end of its own.
TEST(BalanceFile, ReadsThreeItemsAndWritesThemBack) {
  const BalanceLine b = ParseBalanceLine(" 512.37 , 7 , \"Home, sweet\" \r\n");
  EXPECT_EQ(b.balance, 512.37);
  EXPECT_EQ(b.number, 7);
  EXPECT_EQ(b.text, "Home, sweet");
  EXPECT_EQ(FormatBalanceLine({412.37, -2, "x"}), "412.37,-2,\"x\"");

  // Two items or none run out of input before the third. 99999 does not fit in 16 bits and must be
  // refused rather than wrapped.
  const struct {
    const char* line;
    int error;
  } bad[] = {{"512.37,7", err::kInputPastEnd},
             {"", err::kInputPastEnd},
             {"1,99999,\"x\"", err::kOverflow}};
  for (const auto& c : bad) {
    try {
      ParseBalanceLine(c.line);
      // Unlike FAIL, this does not leave the test, so the remaining bad lines are still tried.
      ADD_FAILURE() << c.line;
    } catch (const DosError& e) {
      EXPECT_EQ(e.number(), c.error) << c.line;
    }
  }
}

// Reading stops at the first character that cannot continue the number, such as the second point
// in "1.2.3", but blanks are skipped even between digits, so " - 1 2" is -12. Text with no number
// gives 0, including the lone Escape that FILTER can return.
TEST(LeadingNumber, ReadsTheNumberAtTheStart) {
  const struct {
    const char* text;
    double want;
  } cases[] = {{"1250.75", 1250.75}, {"", 0},       {"\x1b", 0},  {"1.2.3", 1.2},
               {" - 1 2", -12},      {"12abc", 12}, {"1D2", 100}, {".5", 0.5}};
  for (const auto& c : cases) EXPECT_EQ(LeadingNumber(c.text), c.want) << c.text;
}

// The half is a whole-number division: 59 / 2 is 29, so the text starts in column 41 - 29 = 12.
TEST(Cntrline, CentresOnColumn41MinusHalfTheLength) {
  test::TestPc t;
  const struct {
    std::size_t length;
    int column;
  } cases[] = {{59, 12}, {1, 41}, {2, 40}, {79, 2}};
  for (const auto& c : cases) {
    CLS(t.pc);
    std::string text(c.length, 'x');
    // A distinct first letter shows where the text begins. Screen cells count from 0, so the
    // column before the start is c.column - 2, which is still cell 0 for the 79-character text.
    text[0] = 'A';
    CNTRLINE(t.pc, text, 5);
    EXPECT_EQ(t.pc.screen.charAt(0, 4, c.column - 1), 'A') << c.length;
    EXPECT_EQ(t.pc.screen.charAt(0, 4, c.column - 2), ' ') << c.length;
  }
  // CNTRLINE shortens the caller's own string, so the text must be a variable and is changed after
  // the call.
  std::string longText(85, 'y');
  CNTRLINE(t.pc, longText, 3);
  EXPECT_EQ(longText.size(), 79u);
  EXPECT_EQ(t.pc.screen.charAt(0, 2, 1), 'y');  // column 41 - 39 = 2

  // An empty text and row 0 must both print nothing. The screen is cleared first because the long
  // text is still on row 3.
  CLS(t.pc);
  std::string empty;
  CNTRLINE(t.pc, empty, 5);
  std::string word = "word";
  CNTRLINE(t.pc, word, 0);
  for (int r = 0; r < 25; ++r) {
    for (int c = 0; c < 80; ++c) ASSERT_EQ(t.pc.screen.charAt(0, r, c), ' ');
  }
}

}  // namespace
}  // namespace vwk::escrow
