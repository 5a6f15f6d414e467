/*
 * Drives the field editor from scripted keys, pastes and clicks, then checks the screen cells,
 * because the screen itself holds the field being edited. A typical test puts text on a row, sets
 * the cursor with LOCATE, queues its input on the fake device and calls EDITFLD with an exit-key
 * table. EDITFLD takes its row and starting column from the cursor and changes the cells in place,
 * so the result is read back with Text and POS. Input must be queued before the call, which
 * returns only when some key or click ends the edit. INPUTLN, NUMTEXT, FIELDTXT and the cursor
 * shape calls are checked the same way through the Pc they share.
 */
#include "toolkit/field_editor.h"

#include <gtest/gtest.h>

#include <vector>

#include "services/devices.h"
#include "services/screen.h"
#include "tests/support/case_name.h"
#include "tests/support/fake_device.h"
#include "tests/toolkit/screen_helpers.h"

namespace vwk {
namespace {

using test::Put;
using test::Text;

constexpr int kRow = 5;
const std::string kEnter = "\r";
const std::string kEsc = "\x1b";

// Builds the string form of a key that has a scan code but no character, so that such keys can
// stand beside plain characters in one key list.
std::string Ext(int scanCode) {
  return ExtendedKey(scanCode);
}

// One edit: the field as it stands, the keys typed into it, and what must be on the screen and in
// the result afterwards. The row is kRow in each case, and columns count from 1.
struct EditCase {
  const char* name;
  std::string field;  // initial field text (defines left..right from column left)
  int left;
  // Column where the edit starts. It is a screen column, not an offset into the field: 12 in a
  // field that starts at 10 is the third character.
  int cursor;
  bool insert;
  // Range of character codes the field takes. It also selects the behaviour: 48 to 57 blanks the
  // old value on the first key, 32 to 96 turns letters into capitals, and 32 to 126 takes text as
  // typed.
  int lowest, highest;
  std::vector<std::string> keys;
  std::string expected;
  int expectedCursor;
  // 1 when a plain character ended the edit, whether by the exit table or by filling the last
  // column; the scan code when an extended key did, such as 75 for Left in the first column.
  int expectedCode;
  // 1 once a key has altered the text. Blanking a numeric field for a refused first key does not
  // count: "x" on "123" leaves three blanks and 0.
  int expectedChanged;
};

// End goes one column past the last text but not past the right edge: "AB  " from column 10 gives
// 12, and "ABCD" gives 13. A blank field gives left + 1, so 11, or 1 if it is one column wide at
// column 1. Del closes the gap in both modes, while Backspace does so only in insert mode: on
// "ABCD" at column 12 it gives "ACD " in insert mode and "A CD" in overtype. A numeric field keeps
// its value if an arrow comes first: Right and then "4" turns "123" into "143".
const EditCase kEditCases[] = {
    {"NumericBlanksOnFirstKey", "123", 10, 10, false, 48, 57, {"4", kEnter}, "4  ", 11, 1, 1},
    {"NumericArrowFirstKeepsValue",
     "123",
     10,
     10,
     false,
     48,
     57,
     {Ext(77), "4", kEnter},
     "143",
     12,
     1,
     1},
    {"NumericUpperCasesDAndE",
     "123",
     10,
     10,
     false,
     48,
     57,
     {"d", ".", "e", kEnter},
     "DE ",
     12,
     1,
     1},
    {"NumericAcceptsSpaceAndMinus", "123", 10, 10, false, 48, 57, {"-", " ", "7"}, "- 7", 12, 1, 1},
    {"NumericBackspaceFirstBlanks", "123", 10, 11, false, 48, 57, {"\b", kEnter}, "   ", 10, 1, 1},
    {"NumericRejectedFirstKeyBlanks", "123", 10, 10, false, 48, 57, {"x", kEnter}, "   ", 10, 1, 0},
    {"TextNotBlanked", "abc", 10, 10, false, 32, 126, {"X", kEnter}, "Xbc", 11, 1, 1},
    {"UpperTableUpperCases", "   ", 10, 10, false, 32, 96, {"a", "b", kEnter}, "AB ", 12, 1, 1},
    {"InsertShiftsRight", "ABC  ", 10, 10, true, 32, 126, {"X", kEnter}, "XABC ", 11, 1, 1},
    {"InsertAtFullFieldLosesLast",
     "ABCDE",
     10,
     10,
     true,
     32,
     126,
     {"X", kEnter},
     "XABCD",
     11,
     1,
     1},
    {"InsertInLastColumnIgnored", "ABCDE", 10, 14, true, 32, 126, {"X", kEnter}, "ABCDE", 14, 1, 0},
    {"BackspaceInsert", "ABCD", 10, 12, true, 32, 126, {"\b", kEnter}, "ACD ", 11, 1, 1},
    {"BackspaceOvertype", "ABCD", 10, 12, false, 32, 126, {"\b", kEnter}, "A CD", 11, 1, 1},
    {"BackspaceFirstColumnNothing",
     "ABCD",
     10,
     10,
     true,
     32,
     126,
     {"\b", kEnter},
     "ABCD",
     10,
     1,
     0},
    {"DelInsert", "ABCD", 10, 11, true, 32, 126, {Ext(83), kEnter}, "ACD ", 11, 1, 1},
    {"DelOvertype", "ABCD", 10, 11, false, 32, 126, {Ext(83), kEnter}, "ACD ", 11, 1, 1},
    {"DelLastColumnBlanksOnly",
     "ABCD",
     10,
     13,
     false,
     32,
     126,
     {Ext(83), kEnter},
     "ABC ",
     13,
     1,
     1},
    {"EndAfterLastText", "AB  ", 10, 10, false, 32, 126, {Ext(79), kEnter}, "AB  ", 12, 1, 0},
    {"EndFullField", "ABCD", 10, 10, false, 32, 126, {Ext(79), kEnter}, "ABCD", 13, 1, 0},
    {"EndBlankField", "    ", 10, 13, false, 32, 126, {Ext(79), kEnter}, "    ", 11, 1, 0},
    {"EndBlankFieldAtColumnOne", "    ", 1, 3, false, 32, 126, {Ext(79), kEnter}, "    ", 2, 1, 0},
    {"EndBlankOneColumnFieldAtColumnOne",
     " ",
     1,
     1,
     false,
     32,
     126,
     {Ext(79), kEnter},
     " ",
     1,
     1,
     0},
    {"Home", "ABCD", 10, 13, false, 32, 126, {Ext(71), kEnter}, "ABCD", 10, 1, 0},
    {"CtrlLeftToWordStart",
     "AB CD EF",
     10,
     16,
     false,
     32,
     126,
     {Ext(115), kEnter},
     "AB CD EF",
     13,
     1,
     0},
    {"CtrlLeftStopsAtLeft",
     "AB CD EF",
     10,
     11,
     false,
     32,
     126,
     {Ext(115), kEnter},
     "AB CD EF",
     10,
     1,
     0},
    {"CtrlRightToNextWord",
     "AB CD EF",
     10,
     10,
     false,
     32,
     126,
     {Ext(116), kEnter},
     "AB CD EF",
     13,
     1,
     0},
    {"CtrlRightStopsAtRight",
     "AB CD EF",
     10,
     16,
     false,
     32,
     126,
     {Ext(116), kEnter},
     "AB CD EF",
     17,
     1,
     0},
    {"AltCBlanksField", "ABCD", 10, 12, false, 32, 126, {Ext(46), kEnter}, "    ", 10, 1, 1},
    {"LeftInFirstColumnLeaves", "ABCD", 10, 10, false, 32, 126, {Ext(75)}, "ABCD", 10, 75, 0},
    {"RightInLastColumnLeaves", "ABCD", 10, 13, false, 32, 126, {Ext(77)}, "ABCD", 13, 77, 0},
    {"LeftMovesInside", "ABCD", 10, 12, false, 32, 126, {Ext(75), kEnter}, "ABCD", 11, 1, 0},
    {"UpLeavesBelowRowOne", "ABCD", 10, 12, false, 32, 126, {Ext(72)}, "ABCD", 12, 72, 0},
    {"DownLeavesAboveRow24", "ABCD", 10, 12, false, 32, 126, {Ext(80)}, "ABCD", 12, 80, 0},
    {"OvertypeLastColumnLeaves", "ABC", 10, 12, false, 32, 126, {"x"}, "ABx", 12, 1, 1},
    {"EnterNotInTableIsIgnored", "AB", 10, 10, false, 32, 126, {"\x0d", "\x1b"}, "AB", 10, 1, 0},
    // Code page 437 characters above ASCII (keys arrive as their bytes): a
    // text range takes them all, UPPER as capitals where the code page has
    // one; number and digit ranges refuse them.
    {"TextTakesCp437Letters",
     "        ",
     10,
     10,
     false,
     32,
     126,
     {"M", "\x81", "l", "l", "e", "r", "\xE1", kEnter},
     "M\x81ller\xE1 ",
     17,
     1,
     1},
    {"TextTakesCp437Signs",
     "      ",
     10,
     10,
     false,
     32,
     126,
     {"\x9C", "\x9D", "\x80", "\x7F", "\xFF", kEnter},
     "\x9C\x9D\x80\x7F\xFF ",
     15,
     1,
     1},
    {"UpperMakesCp437Capitals",
     "         ",
     10,
     10,
     false,
     32,
     96,
     {"\x82", "\x81", "\xA4", "\x87", "\x84", "\x86", "\x91", "\x94", kEnter},
     "\x90\x9A\xA5\x80\x8E\x8F\x92\x99 ",
     18,
     1,
     1},
    {"UpperKeepsLettersWithoutACapital",
     "    ",
     10,
     10,
     false,
     32,
     96,
     {"\xE1", "\xA0", "\x98", "{", kEnter},
     "\xE1\xA0\x98 ",
     13,
     1,
     1},
    {"DigitsRefuseCp437", "   ", 10, 10, false, 48, 57, {"\x82", "\x9C", kEnter}, "   ", 10, 1, 0},
    {"NumberRefusesCp437", "   ", 10, 10, false, 46, 57, {"\xE1", "1", kEnter}, "1  ", 11, 1, 1},
    {"DateRefusesCp437", "  ", 10, 10, false, 47, 57, {"\x9D", kEnter}, "  ", 10, 1, 0},
};

// A failing case is printed by its name, not as the bytes of the struct.
void PrintTo(const EditCase& c, std::ostream* os) {
  *os << c.name;
}

// Needs no members, since each case builds its own TestPc and so starts with a fresh screen, key
// queue and insert mode.
class EditFieldTest : public ::testing::TestWithParam<EditCase> {};

// Runs one table row through EDITFLD and checks the text, the cursor and the result, and also what
// the edit must leave alone: the colours, the cell to the right, the insert mode and, for extended
// keys, the key text.
TEST_P(EditFieldTest, EditsCellsInPlace) {
  const EditCase& c = GetParam();
  test::TestPc t;
  Pc& pc = t.pc;
  // Last column of the field, inclusive: "123" at column 10 ends at 12.
  const int right = c.left + static_cast<int>(c.field.size()) - 1;
  // 0x1E differs from the attribute of the neighbouring cell, so the colour check below would
  // notice cells rewritten with another attribute.
  Put(pc, kRow, c.left, c.field, 0x1E);
  Put(pc, kRow, right + 1, "|", 0x07);  // the cell after the field never changes
  LOCATE(pc, kRow, c.cursor);
  pc.insertMode = c.insert;
  // The whole script is queued before the edit starts, because EDITFLD does not return between
  // keys.
  for (const auto& k : c.keys) t.device.keys({k});
  // The last test case leaves Enter out of the table: only Esc ends it.
  const bool enterExits = std::string(c.name) != "EnterNotInTableIsIgnored";
  // Each row pairs a character code with a scan code, and 0 fills the half that is not used. Arrow
  // keys are missing here on purpose for the cases where they leave the field by themselves at its
  // edge.
  const ExitKeys table = enterExits ? MakeExitKeys(c.lowest, c.highest, {{13, 0}, {27, 0}})
                                    : MakeExitKeys(c.lowest, c.highest, {{27, 0}});
  // A marker value: if it is still there after the call, the edit did not write the key text.
  std::string keyText = "before";
  const EditResult r = EDITFLD(pc, c.left, right, table, keyText);
  EXPECT_EQ(Text(pc, kRow, c.left, right), c.expected);
  EXPECT_EQ(POS(pc), c.expectedCursor);
  EXPECT_EQ(CSRLIN(pc), kRow);
  EXPECT_EQ(r.keyCode, c.expectedCode);
  EXPECT_EQ(r.changed, c.expectedChanged);
  EXPECT_EQ(Text(pc, kRow, right + 1, right + 1), "|");
  // Typing, shifting and blanking may change only the character byte of a cell; its attribute has
  // to survive.
  for (int col = c.left; col <= right; ++col) EXPECT_EQ(test::Attr(pc, kRow, col), 0x1E) << col;
  // In each case the last key is the one that ends the edit, so it decides what the key text must
  // be.
  const std::string& last = c.keys.back();
  if (ScanCode(last) >= 0) {
    EXPECT_EQ(keyText, "before");  // extended keys leave the key text alone
  } else {
    EXPECT_EQ(keyText, last);
  }
  // An event left over would mean that the edit ended before the key meant to end it.
  EXPECT_TRUE(t.device.events.empty());
  EXPECT_EQ(pc.insertMode, c.insert);
}

INSTANTIATE_TEST_SUITE_P(Keys, EditFieldTest, ::testing::ValuesIn(kEditCases),
                         [](const auto& info) { return vwk::test::CaseName(info.param.name); });

// Up and Down normally leave a field with their scan code, but not where there is no row to go to:
// Up on row 1, and Down on row 24 as well as on 25. There the key is swallowed and the edit goes
// on.
TEST(EditField, UpAndDownStayAtScreenEdges) {
  struct Case {
    int row;
    int scanCode;
  };
  // Row 24 already counts as the bottom edge for Down, so a field there behaves like one on row
  // 25.
  for (const Case c : {Case{1, 72}, Case{24, 80}, Case{25, 80}}) {
    test::TestPc t;
    Put(t.pc, c.row, 10, "ABCD", 7);
    LOCATE(t.pc, c.row, 11);
    t.device.keys({Ext(c.scanCode), kEnter});
    std::string keyText;
    const EditResult r = EDITFLD(t.pc, 10, 13, MakeExitKeys(32, 126, {{13, 0}}), keyText);
    EXPECT_EQ(r.keyCode, 1) << c.row;  // ignored, then Enter ended it
    EXPECT_EQ(keyText, kEnter);
  }
}

// A key with scan code 0 equals the unused scan half of the {13, 0} row, so it ends the edit
// although Enter was not pressed. The code returned is the key's own scan code, 0, and the key
// text stays as it was.
TEST(EditField, ScanCodeZeroMatchesFirstRowWithoutScanCode) {
  test::TestPc t;
  Put(t.pc, kRow, 10, "AB", 7);
  LOCATE(t.pc, kRow, 10);
  // The length is given because a plain "\0\0" would be read as a C string and end at its first
  // null, giving an empty key.
  t.device.keys({std::string("\0\0", 2)});
  std::string keyText = "kept";
  const EditResult r = EDITFLD(t.pc, 10, 11, MakeExitKeys(32, 126, {{0, 59}, {13, 0}}), keyText);
  EXPECT_EQ(r.keyCode, 0);
  EXPECT_EQ(keyText, "kept");
}

// A control character can end the edit through its own table row and give code 1, as Enter does,
// yet the caller's key text keeps its old value.
TEST(EditField, ControlKeysBelowTabDoNotUpdateKeyText) {
  test::TestPc t;
  Put(t.pc, kRow, 10, "AB", 7);
  LOCATE(t.pc, kRow, 10);
  t.device.keys({"\x01"});
  std::string keyText = "kept";
  const EditResult r = EDITFLD(t.pc, 10, 11, MakeExitKeys(32, 126, {{1, 0}}), keyText);
  EXPECT_EQ(r.keyCode, 1);
  EXPECT_EQ(keyText, "kept");
}

// An extended key listed in the table ends the edit with its scan code. The key text still holds
// "Z", the last plain key typed, because the extended key does not replace it.
TEST(EditField, ExtendedExitKeyByScanCode) {
  test::TestPc t;
  Put(t.pc, kRow, 10, "AB", 7);
  LOCATE(t.pc, kRow, 11);
  t.device.keys({"Z", Ext(60)});
  std::string keyText;
  const EditResult r = EDITFLD(t.pc, 10, 12, MakeExitKeys(32, 126, {{13, 0}, {0, 60}}), keyText);
  EXPECT_EQ(r.keyCode, 60);
  EXPECT_EQ(r.changed, 1);
  EXPECT_EQ(keyText, "Z");
  EXPECT_EQ(Text(t.pc, kRow, 10, 12), "AZ ");
}

// With the cursor at column 20 and the field at 10 to 11, the first key ends the edit even though
// it is not in the exit table. It is reported in the key text but not written to the screen.
TEST(EditField, CursorOutsideFieldLeavesOnFirstKey) {
  test::TestPc t;
  Put(t.pc, kRow, 10, "AB", 7);
  LOCATE(t.pc, kRow, 20);
  t.device.keys({"Q"});
  std::string keyText;
  EDITFLD(t.pc, 10, 11, MakeExitKeys(32, 126, {{13, 0}}), keyText);
  EXPECT_EQ(keyText, "Q");
  EXPECT_EQ(Text(t.pc, kRow, 10, 11), "AB");
}

// Insert mode lives in the Pc and not in one edit, so Ins pressed in one field still holds in the
// next. The three edits run on the same cells, each starting from the text and mode that the one
// before left.
TEST(EditField, InsToggleCarriesOverAndShapesCursor) {
  test::TestPc t;
  Pc& pc = t.pc;
  Put(pc, kRow, 10, "ABC ", 7);
  LOCATE(pc, kRow, 10);
  t.device.keys({Ext(82), "X", kEnter});
  std::string keyText;
  const ExitKeys table = MakeExitKeys(32, 126, {{13, 0}});
  EDITFLD(pc, 10, 13, table, keyText);
  EXPECT_TRUE(pc.insertMode);
  EXPECT_TRUE(pc.screen.cursorIsBlock());
  EXPECT_EQ(Text(pc, kRow, 10, 13), "XABC");
  // The next field starts in insert mode with the block cursor.
  SetCursorShape(pc, false);
  // The shape was just set back by hand, so the block cursor seen after this edit must come from
  // EDITFLD reading insertMode at its start.
  LOCATE(pc, kRow, 10);
  t.device.keys({"Y", kEnter});
  EDITFLD(pc, 10, 13, table, keyText);
  // "Y" pushes "XABC" to the right and the "C" falls off the end of the four-column field.
  EXPECT_EQ(Text(pc, kRow, 10, 13), "YXAB");
  EXPECT_TRUE(pc.screen.cursorIsBlock());
  t.device.keys({Ext(82), kEnter});
  EDITFLD(pc, 10, 13, table, keyText);
  EXPECT_FALSE(pc.insertMode);
  EXPECT_FALSE(pc.screen.cursorIsBlock());
}

// Checks the values that depend on the display: the segment of the screen memory and the scan
// lines of the cursor.
TEST(CursorShape, ColourAndMonochrome) {
  test::TestPc colour;
  const CursorShape c = CURSHAPE(colour.pc);
  EXPECT_EQ(c.segment, 0xB800);
  EXPECT_EQ(c.stopLine, 7);
  EXPECT_EQ(c.insertStart, 3);
  test::TestPc mono;
  // Has to be set before CURSHAPE is called, as the display type decides all three values.
  mono.device.isColour = false;
  const CursorShape m = CURSHAPE(mono.pc);
  EXPECT_EQ(m.segment, 0xB000);
  EXPECT_EQ(m.stopLine, 13);
  EXPECT_EQ(m.insertStart, 5);
  // The insert cursor runs from insertStart to stopLine, here 5 to 13. The normal one starts one
  // line above stopLine, at 12, and so is two lines high.
  SetCursorShape(mono.pc, true);
  EXPECT_EQ(mono.pc.screen.cursorStart(), 5);
  EXPECT_EQ(mono.pc.screen.cursorStop(), 13);
  SetCursorShape(mono.pc, false);
  EXPECT_EQ(mono.pc.screen.cursorStart(), 12);
}

// INPUTLN shows a prompt, lets the line be edited and writes the result back to the caller's
// string. Enter strips the blanks around the text, Esc empties it, and Down ends the line and
// keeps it.
TEST(InputLine, EnterTrimsEscEmpties) {
  struct Case {
    std::vector<std::string> keys;
    std::string expected;
  };
  // In the second case Alt+C (46) blanks "abc", then " hi" is typed, and the leading blank goes
  // when Enter ends the line.
  const Case cases[] = {
      {{"x", kEnter}, "xbc"},
      {{Ext(46), " ", "h", "i", kEnter}, "hi"},
      {{"x", "y", kEsc}, ""},
      {{Ext(80)}, "abc"},  // Down leaves the line with its text
  };
  for (const Case& c : cases) {
    test::TestPc t;
    Pc& pc = t.pc;
    LOCATE(pc, 3, 5);
    for (const auto& k : c.keys) t.device.keys({k});
    std::string value = "abc";
    INPUTLN(pc, "Name:", value, 10);
    EXPECT_EQ(value, c.expected);
    // The prompt takes columns 5 to 9 and a blank follows at 10, so the ten-column field covers 11
    // to 20. The attribute checks sit on both ends of it and on the first cell beyond.
    EXPECT_EQ(Text(pc, 3, 5, 10), "Name: ");
    EXPECT_EQ(test::Attr(pc, 3, 11), 15);
    EXPECT_EQ(test::Attr(pc, 3, 20), 15);
    EXPECT_EQ(test::Attr(pc, 3, 21), 7);
    EXPECT_FALSE(pc.screen.cursorIsBlock());
  }
}

// No Enter is queued: the third character lands in the last column of a three-column field, which
// ends the edit. The value comes back as the field's text, without the part of the old string that
// did not fit.
TEST(InputLine, OvertypeInLastColumnEndsWithFieldText) {
  test::TestPc t;
  LOCATE(t.pc, 2, 1);
  t.device.keys({"a", "b", "c"});
  std::string value = "longer than three";
  INPUTLN(t.pc, "?", value, 3);
  EXPECT_EQ(value, "abc");
}

// NUMTEXT keeps the characters a number can use, moves them to the left and pads with blanks to
// the field's width. "(1,234.50)" is ten columns wide: the opening bracket becomes a minus, the
// comma and the closing bracket go, and two blanks fill the end. FIELDTXT returns the same cells
// unaltered.
TEST(NumberText, ReducesToNumberCharacters) {
  struct Case {
    std::string field;
    std::string expected;
  };
  const Case cases[] = {
      {"(1,234.50)", "-1234.50  "},
      {"$ 12e3  ", "12e3    "},
      {"abc", "   "},
      {"+1.5D2", "+1.5D2"},
  };
  for (const Case& c : cases) {
    test::TestPc t;
    Put(t.pc, 7, 3, c.field, 7);
    const int right = 3 + static_cast<int>(c.field.size()) - 1;
    EXPECT_EQ(NUMTEXT(t.pc, 7, 3, right), c.expected) << c.field;
    EXPECT_EQ(FIELDTXT(t.pc, 7, 3, right), c.field);
  }
}

// Input for the paste and click cases: "p:" + text is pasted, "c:COL" is a
// left click at that column of the field's row, anything else is a key.
struct PasteCase {
  const char* name;
  // Starts at column 10 in each case; its length sets the right edge, so five characters end at
  // 14.
  std::string field;
  int cursor;
  bool insert;
  int lowest, highest;
  std::vector<std::string> input;
  std::string expected;
  int expectedCursor;
  std::string keyText;  // after the edit
};

// Pasting "abcdefgh" into five columns keeps "abcde", drops the rest and leaves the edit running,
// whereas a typed character in the last column ends it. A paste also counts as the first key of a
// numeric field, so "987" is blanked before the "5" goes in.
const PasteCase kPasteCases[] = {
    {"fills the field and stops",
     "     ",
     10,
     false,
     32,
     126,
     {"p:abcdefgh", kEnter},
     "abcde",
     14,
     kEnter},
    {"typed key after the paste still counts",
     "     ",
     10,
     false,
     32,
     126,
     {"p:abcdefgh", "Z"},
     "abcdZ",
     14,
     "Z"},
    {"outside the range dropped",
     "     ",
     10,
     false,
     48,
     57,
     {"p:1a2.3", kEnter},
     "123  ",
     13,
     kEnter},
    {"numeric field blanked first",
     "987  ",
     10,
     false,
     48,
     57,
     {"p:5", kEnter},
     "5    ",
     11,
     kEnter},
    {"upper-case table", "     ", 10, false, 32, 96, {"p:ab", kEnter}, "AB   ", 12, kEnter},
    {"insert mode pushes right", "XY   ", 10, true, 32, 126, {"p:ab", kEnter}, "abXY ", 12, kEnter},
    {"printable exit key is text", "     ", 10, false, 32, 126, {"p:q!q", kEsc}, "q!q  ", 13, kEsc},
    {"key text keeps the last typed key",
     "     ",
     10,
     false,
     32,
     126,
     {"A", "p:bc", Ext(60)},
     "Abc  ",
     13,
     "A"},
    {"click inside moves the cursor",
     "abcde",
     10,
     false,
     32,
     126,
     {"c:13", "X", kEnter},
     "abcXe",
     14,
     kEnter},
    {"click outside ends the edit", "abcde", 11, false, 32, 126, {"c:40"}, "abcde", 11, "before"},
};

// Must stay in the same namespace as PasteCase, since Google Test finds it by argument-dependent
// lookup.
void PrintTo(const PasteCase& c, std::ostream* os) {
  *os << c.name;
}

class PasteTest : public ::testing::TestWithParam<PasteCase> {};

// Turns each input entry into device events, runs one edit over them and checks that pasted text
// neither spills over the field's edge nor shows up as the last key typed.
TEST_P(PasteTest, PasteStaysInTheFieldAndClicksPlaceTheCursor) {
  const PasteCase& c = GetParam();
  test::TestPc t;
  Pc& pc = t.pc;
  MOUSERST(pc);
  const int right = 10 + static_cast<int>(c.field.size()) - 1;
  Put(pc, kRow, 10, c.field, 0x1E);
  Put(pc, kRow, right + 1, "|", 0x07);
  LOCATE(pc, kRow, c.cursor);
  pc.insertMode = c.insert;
  for (const std::string& in : c.input) {
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    if (in.rfind("p:", 0) == 0) {
      // A paste arrives as one event per character, each with its own mark: "p:ab" becomes two
      // events.
      for (char ch : in.substr(2)) {
        InputEvent e;
        e.key = std::string(1, ch);
        e.pasted = true;
        t.device.events.push_back(e);
      }
    } else if (in.rfind("c:", 0) == 0) {
      // The case counts columns from 1 and the device from 0, so "c:13" is sent as 12. A click is
      // a press followed by a release.
      const int col = std::stoi(in.substr(2)) - 1;
      t.device.mouseAt(kRow - 1, col, 1);
      t.device.mouseAt(kRow - 1, col, 0);
    } else {
      t.device.keys({in});
    }
  }
  // '!' is listed so that a pasted "!" can be shown to go in as text and not end the edit. The
  // kClick row is what lets a click outside the field end it.
  const ExitKeys table = MakeExitKeys(
      c.lowest, c.highest, {{13, 0}, {27, 0}, {'!', 0}, {0, scan::kF2}, {0, scan::kClick}});
  std::string keyText = "before";
  EDITFLD(pc, 10, right, table, keyText);
  EXPECT_EQ(Text(pc, kRow, 10, right), c.expected) << c.name;
  EXPECT_EQ(POS(pc), c.expectedCursor) << c.name;
  EXPECT_EQ(keyText, c.keyText) << c.name;
  EXPECT_EQ(Text(pc, kRow, right + 1, right + 1), "|") << c.name;
  EXPECT_FALSE(pc.acceptPaste) << "only the field editor takes pasted text";
}

INSTANTIATE_TEST_SUITE_P(FieldEditor, PasteTest, ::testing::ValuesIn(kPasteCases),
                         [](const auto& info) { return vwk::test::CaseName(info.param.name); });

// A prompt's table has no click row: a click neither ends the edit nor
// leaves a key behind for the next reader.
TEST(FieldEditor, ClicksAreKeysOnlyForTablesThatListThem) {
  test::TestPc t;
  Pc& pc = t.pc;
  MOUSERST(pc);
  Put(pc, kRow, 10, "abc", 0x1E);
  LOCATE(pc, kRow, 10);
  t.device.mouseAt(kRow + 5, 40, 1);
  t.device.mouseAt(kRow + 5, 40, 0);
  t.device.keys({kEnter});
  std::string keyText;
  // Without a click row the click at row 11, column 41 is passed over, and Enter is the key that
  // ends the edit.
  const EditResult r = EDITFLD(pc, 10, 12, MakeExitKeys(32, 126, {{13, 0}, {27, 0}}), keyText);
  EXPECT_EQ(r.keyCode, 1);
  EXPECT_EQ(keyText, kEnter);
  EXPECT_FALSE(pc.clickKeys);
  // Once the edit is over, a press that is pumped in must not be queued as a key, or the next
  // reader would take it for typing.
  t.device.mouseAt(kRow + 5, 40, 1);
  PumpInput(pc);
  EXPECT_TRUE(pc.typed.empty()) << "no click key outside the editor";
}

// acceptPaste is off unless a field is being edited, so WaitKey passes over the pasted "y" and
// returns the typed "n".
TEST(FieldEditor, PastedTextIsDroppedOutsideAField) {
  test::TestPc t;
  Pc& pc = t.pc;
  InputEvent e;
  e.key = "y";
  e.pasted = true;
  t.device.events.push_back(e);
  t.device.keys({"n"});
  EXPECT_EQ(WaitKey(pc), "n") << "a question reading keys never sees the pasted y";
}

}  // namespace
}  // namespace vwk
