// The mouse driver over the device's mouse events. Positions are virtual
// pixels, 8 per text column and row; every call but MOUSERST does nothing
// (and returns zeros) until MOUSERST has found a mouse.
#include <algorithm>
#include <utility>

#include "services/devices.h"

namespace vwk {

namespace {

constexpr int kCellPixels = 8;
constexpr std::size_t kMaxSavedStates = 16;
// Bytes reported by function 21 for one saved state.
constexpr int kStateBytes = 64;

void Clamp(MouseDriver& m) {
  m.x = std::clamp(m.x, m.minX, m.maxX);
  m.y = std::clamp(m.y, m.minY, m.maxY);
}

void SetRange(int& lo, int& hi, int a, int b) {
  lo = std::min(a, b);
  hi = std::max(a, b);
}

void Reset(Pc& pc) {
  MouseDriver& m = pc.mouse;
  m.pressCount = {};
  m.pressX = {};
  m.pressY = {};
  m.releaseCount = {};
  m.releaseX = {};
  m.releaseY = {};
  m.minX = 0;
  m.maxX = (pc.screen.columns() - 1) * kCellPixels;
  m.minY = 0;
  m.maxY = (pc.screen.rows() - 1) * kCellPixels;
  m.x = pc.screen.columns() / 2 * kCellPixels;
  m.y = pc.screen.rows() / 2 * kCellPixels;
  m.hideLevel = 1;
  m.savedStates.clear();
  m.wheel = 0;
}

bool ValidButton(int index) {
  return index >= 0 && index < 3;
}

// Snapshot layout of a saved driver state.
enum Slot {
  kPressCount = 0,
  kPressX = 3,
  kPressY = 6,
  kReleaseCount = 9,
  kReleaseX = 12,
  kReleaseY = 15,
  kMinX = 18,
  kMaxX,
  kMinY,
  kMaxY,
  kHideLevel,
  kX,
  kY,
};

std::array<int, 32> Snapshot(const MouseDriver& m) {
  std::array<int, 32> s{};
  for (std::size_t b = 0; b < 3; ++b) {
    s[kPressCount + b] = m.pressCount[b];
    s[kPressX + b] = m.pressX[b];
    s[kPressY + b] = m.pressY[b];
    s[kReleaseCount + b] = m.releaseCount[b];
    s[kReleaseX + b] = m.releaseX[b];
    s[kReleaseY + b] = m.releaseY[b];
  }
  s[kMinX] = m.minX;
  s[kMaxX] = m.maxX;
  s[kMinY] = m.minY;
  s[kMaxY] = m.maxY;
  s[kHideLevel] = m.hideLevel;
  s[kX] = m.x;
  s[kY] = m.y;
  return s;
}

// The buttons stay as they are now: the hand on the mouse has not let go
// because a state was restored.
void Restore(MouseDriver& m, const std::array<int, 32>& s) {
  for (std::size_t b = 0; b < 3; ++b) {
    m.pressCount[b] = s[kPressCount + b];
    m.pressX[b] = s[kPressX + b];
    m.pressY[b] = s[kPressY + b];
    m.releaseCount[b] = s[kReleaseCount + b];
    m.releaseX[b] = s[kReleaseX + b];
    m.releaseY[b] = s[kReleaseY + b];
  }
  m.minX = s[kMinX];
  m.maxX = s[kMaxX];
  m.minY = s[kMinY];
  m.maxY = s[kMaxY];
  m.hideLevel = s[kHideLevel];
  m.x = s[kX];
  m.y = s[kY];
  Clamp(m);
}

}  // namespace

void MouseInput(Pc& pc, int row, int col, int buttons) {
  MouseDriver& m = pc.mouse;
  m.x = col * kCellPixels;
  m.y = row * kCellPixels;
  Clamp(m);
  buttons &= 7;
  for (std::size_t b = 0; b < 3; ++b) {
    const int bit = 1 << b;
    const bool was = (m.buttons & bit) != 0;
    const bool now = (buttons & bit) != 0;
    if (!was && now) {
      ++m.pressCount[b];
      m.pressX[b] = m.x;
      m.pressY[b] = m.y;
    } else if (was && !now) {
      ++m.releaseCount[b];
      m.releaseX[b] = m.x;
      m.releaseY[b] = m.y;
    }
  }
  m.buttons = buttons;
}

int MOUSERST(Pc& pc) {
  pc.mouse.present = pc.device.hasMouse();
  if (!pc.mouse.present) return 0;
  Reset(pc);
  return -1;
}

void MOUSESHO(Pc& pc) {
  if (pc.mouse.present && pc.mouse.hideLevel > 0) --pc.mouse.hideLevel;
}

void MOUSEHID(Pc& pc) {
  if (pc.mouse.present) ++pc.mouse.hideLevel;
}

MousePos MOUSEPOS(Pc& pc) {
  if (!pc.mouse.present) return {};
  return {pc.mouse.x, pc.mouse.y, pc.mouse.buttons & 7};
}

MousePress MOUSEPRS(Pc& pc, int button) {
  MouseDriver& m = pc.mouse;
  if (!m.present) return {};
  MousePress r;
  r.status = m.buttons & 7;
  const int index = button - 1;
  if (!ValidButton(index)) return r;
  const auto b = static_cast<std::size_t>(index);
  r.count = m.pressCount[b];
  r.x = m.pressX[b];
  r.y = m.pressY[b];
  m.pressCount[b] = 0;
  return r;
}

// Driver functions by AX:
//   0 reset (AX -1, BX buttons)          1 show pointer        2 hide pointer
//   3 position and buttons (BX buttons, CX x, DX y)            4 set position (CX, DX)
//   5 press information for button BX (0 left, 1 right, 2 middle): AX buttons,
//     BX presses since the last call (then reset), CX/DX position of the last
//   6 release information, as 5          7 horizontal limits CX..DX
//   8 vertical limits CX..DX             21 BX = bytes of a saved state
//   22 save the driver state             23 restore the state saved last
// Anything else leaves the registers as they are.
void MOUSECAL(Pc& pc, int& ax, int& bx, int& cx, int& dx) {
  MouseDriver& m = pc.mouse;
  if (!m.present) {
    ax = bx = cx = dx = 0;
    return;
  }
  switch (ax) {
    case 0:
      Reset(pc);
      ax = -1;
      bx = 3;
      break;
    case 1:
      MOUSESHO(pc);
      break;
    case 2:
      MOUSEHID(pc);
      break;
    case 3:
      bx = m.buttons & 7;
      cx = m.x;
      dx = m.y;
      break;
    case 4:
      m.x = cx;
      m.y = dx;
      Clamp(m);
      break;
    case 5:
    case 6: {
      const bool press = ax == 5;
      ax = m.buttons & 7;
      if (!ValidButton(bx)) {
        bx = cx = dx = 0;
        break;
      }
      const auto b = static_cast<std::size_t>(bx);
      auto& count = press ? m.pressCount[b] : m.releaseCount[b];
      bx = count;
      cx = press ? m.pressX[b] : m.releaseX[b];
      dx = press ? m.pressY[b] : m.releaseY[b];
      count = 0;
      break;
    }
    case 7:
      SetRange(m.minX, m.maxX, cx, dx);
      Clamp(m);
      break;
    case 8:
      SetRange(m.minY, m.maxY, cx, dx);
      Clamp(m);
      break;
    case 21:
      bx = kStateBytes;
      break;
    case 22:
      if (m.savedStates.size() == kMaxSavedStates) m.savedStates.pop_front();
      m.savedStates.push_back(Snapshot(m));
      break;
    case 23:
      if (!m.savedStates.empty()) {
        Restore(m, m.savedStates.back());
        m.savedStates.pop_back();
      }
      break;
    default:
      break;
  }
}

int TakeWheel(Pc& pc) {
  if (!pc.mouse.present) return 0;
  const int notches = pc.mouse.wheel;
  pc.mouse.wheel = 0;
  return notches;
}

void MOUSELIM(Pc& pc, int top, int left, int bottom, int right) {
  MouseDriver& m = pc.mouse;
  if (!m.present) return;
  SetRange(m.minX, m.maxX, (left - 1) * kCellPixels, (right - 1) * kCellPixels);
  SetRange(m.minY, m.maxY, (top - 1) * kCellPixels, (bottom - 1) * kCellPixels);
  Clamp(m);
}

}  // namespace vwk
