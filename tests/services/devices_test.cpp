#include "services/devices.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "services/screen.h"
#include "tests/support/fake_device.h"

namespace vwk {
namespace {

class DevicesTest : public ::testing::Test {
 protected:
  test::TestPc t;
  Pc& pc = t.pc;
  test::FakeDevice& dev = t.device;

  std::vector<std::string> ReadAll() {
    std::vector<std::string> keys;
    for (std::string k = INKEY(pc); !k.empty(); k = INKEY(pc)) keys.push_back(k);
    return keys;
  }
  void PumpAll() {
    while (!dev.events.empty()) PumpInput(pc);
  }
};

// ---- keyboard ----

TEST_F(DevicesTest, StuffkeyFillsTheBufferReadBeforeTypedKeys) {
  struct Case {
    std::string keys;
    std::vector<std::string> expect;
  };
  const std::string f1{'\0', 59};
  const Case cases[] = {
      {"VRPT\r", {"V", "R", "P", "T", "\r"}},
      {f1, {f1}},
      {std::string("A") + f1 + "B", {"A", f1, "B"}},
      {std::string("AB") + '\0', {"A", "B"}},  // a lone zero at the end is dropped
      {std::string(20, 'k'), std::vector<std::string>(15, "k")},
      {std::string("\0\0", 2), {std::string("\0\0", 2)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    STUFFKEY(pc, "old");
    STUFFKEY(pc, c.keys);
    EXPECT_EQ(ReadAll(), c.expect);
  }
  STUFFKEY(pc, "kept");
  STUFFKEY(pc, "");  // an empty string changes nothing
  EXPECT_EQ(pc.keyboardBuffer.size(), 4u);

  dev.type("t");
  WaitForInput(pc);  // already pending: no wait
  EXPECT_EQ(dev.waits, 0);
  PumpInput(pc);
  EXPECT_EQ(ReadAll(), (std::vector<std::string>{"k", "e", "p", "t", "t"}));
  EXPECT_EQ(INKEY(pc), "");
}

TEST_F(DevicesTest, ScanCodesOfKeyStrings) {
  EXPECT_EQ(ExtendedKey(scan::kF1), std::string("\0\x3b", 2));
  EXPECT_EQ(ScanCode(ExtendedKey(scan::kPgDn)), scan::kPgDn);
  EXPECT_EQ(ScanCode(ExtendedKey(200)), 200);
  EXPECT_EQ(ScanCode("a"), -1);
  EXPECT_EQ(ScanCode(""), -1);
  EXPECT_EQ(ScanCode("ab"), -1);
}

TEST_F(DevicesTest, AltFollowsTheKeyLastRead) {
  dev.events.push_back({InputEvent::Kind::kKey, ExtendedKey(33), true, 0, 0, 0});
  dev.type("x");
  PumpAll();
  pc.keyboardBuffer.push_back("s");
  EXPECT_EQ(INKEY(pc), "s");
  EXPECT_FALSE(AltHeld(pc));
  EXPECT_EQ(INKEY(pc), ExtendedKey(33));
  EXPECT_TRUE(AltHeld(pc));
  EXPECT_EQ(INKEY(pc), "x");
  EXPECT_FALSE(AltHeld(pc));
  // Keys queued directly carry no Alt flag and do not upset the bookkeeping.
  pc.typed.push_back("d");
  dev.events.push_back({InputEvent::Kind::kKey, "e", true, 0, 0, 0});
  PumpInput(pc);
  EXPECT_EQ(INKEY(pc), "d");
  EXPECT_FALSE(AltHeld(pc));
  EXPECT_EQ(INKEY(pc), "e");
  EXPECT_TRUE(AltHeld(pc));
}

TEST_F(DevicesTest, WaitingBlocksInTheDeviceUntilInputOrDeadline) {
  // Nothing queued: the device waits until the deadline.
  WaitForInput(pc, 1002.5);
  EXPECT_EQ(dev.waits, 1);
  EXPECT_DOUBLE_EQ(Monotonic(pc), 1002.5);
  EXPECT_EQ(INKEY(pc), "");

  // A mouse event is input too: the wait returns after it without blocking.
  ASSERT_EQ(MOUSERST(pc), -1);
  dev.mouseAt(3, 4, 1);
  WaitForInput(pc, 2000.0);
  EXPECT_EQ(dev.waits, 1);
  EXPECT_EQ(MOUSEPOS(pc).buttons, 1);

  // WaitKey passes over mouse events to the next key.
  dev.mouseAt(3, 5, 0);
  dev.ext(scan::kF2);
  EXPECT_EQ(WaitKey(pc), ExtendedKey(scan::kF2));
  EXPECT_EQ(MOUSEPOS(pc).buttons, 0);

  // No input will come: the fake device reports the input closed.
  EXPECT_THROW(WaitKey(pc), InputClosed);
}

TEST_F(DevicesTest, PumpTakesOneEventAtATimeInOrder) {
  ASSERT_EQ(MOUSERST(pc), -1);
  dev.mouseAt(2, 2, 1);
  dev.type("a");
  dev.mouseAt(2, 2, 0);
  PumpInput(pc);
  EXPECT_EQ(MOUSEPOS(pc).buttons, 1);
  EXPECT_TRUE(pc.typed.empty());
  PumpInput(pc);
  EXPECT_EQ(pc.typed.size(), 1u);
  EXPECT_EQ(MOUSEPOS(pc).buttons, 1);
  PumpInput(pc);
  EXPECT_EQ(MOUSEPOS(pc).buttons, 0);
  EXPECT_TRUE(dev.events.empty());
}

// ---- mouse ----

TEST_F(DevicesTest, WithoutAMouseEveryCallReturnsZeros) {
  dev.mouse = false;
  EXPECT_EQ(MOUSERST(pc), 0);
  dev.mouseAt(5, 6, 1);
  PumpAll();
  const MousePos pos = MOUSEPOS(pc);
  EXPECT_EQ(pos.x, 0);
  EXPECT_EQ(pos.y, 0);
  EXPECT_EQ(pos.buttons, 0);
  const MousePress press = MOUSEPRS(pc, 1);
  EXPECT_EQ(press.status, 0);
  EXPECT_EQ(press.count, 0);
  EXPECT_EQ(press.x, 0);
  EXPECT_EQ(press.y, 0);
  const MouseDriver before = pc.mouse;
  MOUSELIM(pc, 2, 2, 3, 3);
  MOUSEHID(pc);
  EXPECT_EQ(pc.mouse.minX, before.minX);
  EXPECT_EQ(pc.mouse.maxY, before.maxY);
  EXPECT_EQ(pc.mouse.hideLevel, before.hideLevel);
  int ax = 3, bx = 7, cx = 7, dx = 7;
  MOUSECAL(pc, ax, bx, cx, dx);
  EXPECT_EQ(ax | bx | cx | dx, 0);
}

TEST_F(DevicesTest, PressesAreCountedPerButtonAndResetByTheQuery) {
  ASSERT_EQ(MOUSERST(pc), -1);
  dev.mouseAt(4, 10, 1);  // left down at column 11, row 5
  dev.mouseAt(4, 12, 0);  // left up
  dev.mouseAt(6, 20, 1);  // left down again
  dev.mouseAt(6, 20, 3);  // right down too
  dev.mouseAt(7, 21, 2);  // left up
  PumpAll();
  MousePos pos = MOUSEPOS(pc);
  EXPECT_EQ(pos.x, 21 * 8);
  EXPECT_EQ(pos.y, 7 * 8);
  EXPECT_EQ(pos.buttons, 2);

  MousePress left = MOUSEPRS(pc, 1);
  EXPECT_EQ(left.status, 2);
  EXPECT_EQ(left.count, 2);
  EXPECT_EQ(left.x, 160);
  EXPECT_EQ(left.y, 48);
  EXPECT_EQ(MOUSEPRS(pc, 1).count, 0);  // the query reset it
  const MousePress right = MOUSEPRS(pc, 2);
  EXPECT_EQ(right.count, 1);
  EXPECT_EQ(right.x, 160);
  EXPECT_EQ(MOUSEPRS(pc, 3).count, 0);
  EXPECT_EQ(MOUSEPRS(pc, 4).count, 0);  // no such button

  int ax = 6, bx = 0, cx = 0, dx = 0;  // left release information
  MOUSECAL(pc, ax, bx, cx, dx);
  EXPECT_EQ(ax, 2);
  EXPECT_EQ(bx, 2);
  EXPECT_EQ(cx, 21 * 8);
  EXPECT_EQ(dx, 7 * 8);
  ax = 6, bx = 0;
  MOUSECAL(pc, ax, bx, cx, dx);
  EXPECT_EQ(bx, 0);
}

TEST_F(DevicesTest, LimitsConfineThePointer) {
  ASSERT_EQ(MOUSERST(pc), -1);
  MOUSELIM(pc, 1, 1, 25, 80);
  EXPECT_EQ(pc.mouse.minX, 0);
  EXPECT_EQ(pc.mouse.maxX, 632);
  EXPECT_EQ(pc.mouse.minY, 0);
  EXPECT_EQ(pc.mouse.maxY, 192);

  MOUSELIM(pc, 5, 10, 8, 20);
  struct Case {
    int row, col;
    int x, y;
  };
  const Case cases[] = {{0, 0, 72, 32}, {24, 79, 152, 56}, {6, 15, 120, 48}};
  for (const Case& c : cases) {
    dev.mouseAt(c.row, c.col, 0);
    PumpInput(pc);
    const MousePos pos = MOUSEPOS(pc);
    EXPECT_EQ(pos.x, c.x);
    EXPECT_EQ(pos.y, c.y);
  }
  int ax = 4, bx = 0, cx = 600, dx = 0;  // set position: clamped too
  MOUSECAL(pc, ax, bx, cx, dx);
  ax = 3;
  MOUSECAL(pc, ax, bx, cx, dx);
  EXPECT_EQ(cx, 152);
  EXPECT_EQ(dx, 32);
  ax = 7, cx = 400, dx = 8;  // reversed limits are taken in order
  MOUSECAL(pc, ax, bx, cx, dx);
  EXPECT_EQ(pc.mouse.minX, 8);
  EXPECT_EQ(pc.mouse.maxX, 400);
  ax = 8, cx = 0, dx = 16;
  MOUSECAL(pc, ax, bx, cx, dx);
  EXPECT_EQ(pc.mouse.maxY, 16);
  EXPECT_EQ(MOUSEPOS(pc).y, 16);
}

TEST_F(DevicesTest, ResetAndPointerVisibility) {
  ASSERT_EQ(MOUSERST(pc), -1);
  EXPECT_EQ(pc.mouse.hideLevel, 1);
  MOUSESHO(pc);
  MOUSESHO(pc);
  EXPECT_EQ(pc.mouse.hideLevel, 0);
  MOUSEHID(pc);
  MOUSEHID(pc);
  EXPECT_EQ(pc.mouse.hideLevel, 2);
  int ax = 1, bx = 0, cx = 0, dx = 0;
  MOUSECAL(pc, ax, bx, cx, dx);
  EXPECT_EQ(pc.mouse.hideLevel, 1);
  ax = 2;
  MOUSECAL(pc, ax, bx, cx, dx);
  EXPECT_EQ(pc.mouse.hideLevel, 2);

  dev.mouseAt(1, 1, 1);
  PumpInput(pc);
  MOUSELIM(pc, 1, 1, 2, 2);
  ax = 0;
  MOUSECAL(pc, ax, bx, cx, dx);
  EXPECT_EQ(ax, -1);
  EXPECT_EQ(pc.mouse.hideLevel, 1);
  EXPECT_EQ(pc.mouse.maxX, 632);
  EXPECT_EQ(MOUSEPRS(pc, 1).count, 0);
}

TEST_F(DevicesTest, SavedStateKeepsAPressPendingForTheCaller) {
  ASSERT_EQ(MOUSERST(pc), -1);
  int ax = 21, bx = 0, cx = 0, dx = 0;
  MOUSECAL(pc, ax, bx, cx, dx);
  EXPECT_GT(bx, 0);

  dev.mouseAt(20, 70, 1);  // a press outside some list
  PumpInput(pc);
  ax = 22;
  MOUSECAL(pc, ax, bx, cx, dx);
  ax = 5, bx = 0;  // the list reads the press...
  MOUSECAL(pc, ax, bx, cx, dx);
  EXPECT_EQ(bx, 1);
  EXPECT_EQ(cx, 560);
  EXPECT_EQ(dx, 160);
  MOUSELIM(pc, 1, 1, 2, 2);
  ax = 23;  // ...and hands it back
  MOUSECAL(pc, ax, bx, cx, dx);
  const MousePress press = MOUSEPRS(pc, 1);
  EXPECT_EQ(press.count, 1);
  EXPECT_EQ(press.x, 560);
  EXPECT_EQ(press.y, 160);
  EXPECT_EQ(pc.mouse.maxX, 632);  // limits restored as well
  EXPECT_EQ(MOUSEPOS(pc).x, 560);

  // Restore without a saved state changes nothing; saves do not pile up.
  ax = 23;
  MOUSECAL(pc, ax, bx, cx, dx);
  EXPECT_EQ(MOUSEPRS(pc, 1).count, 0);
  for (int i = 0; i < 1000; ++i) {
    ax = 22;
    MOUSECAL(pc, ax, bx, cx, dx);
  }
  EXPECT_LE(pc.mouse.savedStates.size(), 16u);
}

// ---- printer, memory, clock and sound ----

TEST_F(DevicesTest, PrinterReadyOnlyForLpt1) {
  EXPECT_TRUE(PRNREADY(pc, 1));
  EXPECT_FALSE(PRNREADY(pc, 2));
  EXPECT_FALSE(PRNREADY(pc, 0));
  dev.printerOn = false;
  EXPECT_FALSE(PRNREADY(pc, 1));
  EXPECT_FALSE(PrinterWrite(pc, "x"));
  dev.printerOn = true;
  EXPECT_TRUE(PrinterWrite(pc, std::string("\x0f\xc9\x0c", 3)));
  EXPECT_EQ(dev.printed, std::string("\x0f\xc9\x0c", 3));
}

TEST_F(DevicesTest, ScreenDumpPrintsPageZeroCharactersRowByRow) {
  pc.screen.cursor() = CursorPos{0, 0};
  PRINTATR(pc, "Top", 0x70);
  pc.screen.cursor() = CursorPos{24, 77};
  PRINTATR(pc, "end", 0x1F);
  pc.screen.setActivePage(1);
  int printer = 1;
  PRNTSCRN(pc, printer);
  EXPECT_EQ(printer, 1);
  ASSERT_EQ(dev.printed.size(), 25u * 82u);
  EXPECT_EQ(dev.printed.substr(0, 82), "Top" + std::string(77, ' ') + "\r\n");
  EXPECT_EQ(dev.printed.substr(24 * 82), std::string(77, ' ') + "end\r\n");

  dev.printerOn = false;
  PRNTSCRN(pc, printer);
  EXPECT_EQ(printer, -1);
  int lpt2 = 2;
  PRNTSCRN(pc, lpt2);
  EXPECT_EQ(lpt2, -1);
}

TEST_F(DevicesTest, PeekByteTellsMonochromeFromColour) {
  EXPECT_EQ(PEEKBYTE(pc, 0, 0x463), 0xD4);
  EXPECT_EQ(PEEKBYTE(pc, 0, 0x464), 0);
  EXPECT_EQ(PEEKBYTE(pc, 0x40, 0x63), 0);
  test::TestPc mono;
  mono.device.isColour = false;
  EXPECT_EQ(PEEKBYTE(mono.pc, 0, 0x463), 0xB4);
}

TEST_F(DevicesTest, ClockAndSound) {
  EXPECT_DOUBLE_EQ(TIMER(pc), 37800.0);
  EXPECT_EQ(DATETEXT(pc), "07-04-1990");
  EXPECT_EQ(TIMETEXT(pc), "10:30:00");
  dev.advance(3723.5);
  EXPECT_EQ(TIMETEXT(pc), "11:32:03");
  EXPECT_DOUBLE_EQ(TIMER(pc), 41523.5);
  EXPECT_DOUBLE_EQ(Monotonic(pc), 4723.5);
  dev.time.year = 2005;
  dev.time.month = 12;
  dev.time.day = 9;
  EXPECT_EQ(DATETEXT(pc), "12-09-2005");
  BEEP(pc);
  PLAY(pc, "L64O3AFA");
  EXPECT_EQ(dev.bells, 1);
  EXPECT_EQ(dev.music, std::vector<std::string>{"L64O3AFA"});
}

}  // namespace
}  // namespace vwk
