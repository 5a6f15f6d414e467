// Keyboard input: events from the device, the typed-key queue, the keyboard
// buffer that STUFFKEY fills, and the blocking waits.
#include <utility>

#include "services/devices.h"

namespace vwk {

namespace {

constexpr std::size_t kBufferSlots = 15;

// Takes one ready event; false when the device has none.
void QueueKey(Pc& pc, std::string key, bool alt, bool pasted) {
  // Keys queued directly (without PumpInput) carry no Alt or pasted flag.
  if (pc.typedAlt.size() != pc.typed.size()) pc.typedAlt.assign(pc.typed.size(), false);
  if (pc.typedPasted.size() != pc.typed.size()) pc.typedPasted.assign(pc.typed.size(), false);
  pc.typed.push_back(std::move(key));
  pc.typedAlt.push_back(alt);
  pc.typedPasted.push_back(pasted);
}

bool PumpOne(Pc& pc) {
  std::optional<InputEvent> event = pc.device.poll();
  if (!event) return false;
  if (event->kind == InputEvent::Kind::kKey) {
    if (event->key.empty()) return true;
    QueueKey(pc, std::move(event->key), event->alt, event->pasted);
  } else {
    const bool leftBefore = (pc.mouse.buttons & 1) != 0;
    MouseInput(pc, event->row, event->col, event->buttons);
    if (pc.mouse.present) pc.mouse.wheel += event->wheel;
    if (pc.clickKeys && pc.mouse.present && !leftBefore && (event->buttons & 1) != 0) {
      pc.clickRow = event->row + 1;
      pc.clickCol = event->col + 1;
      QueueKey(pc, ExtendedKey(scan::kClick), false, false);
    }
  }
  return true;
}

// Takes the flag of the key at the front of typed (false when the flags are
// not kept for it).
bool PopFlag(std::deque<bool>& flags, std::size_t typedSize) {
  if (flags.size() != typedSize) {
    flags.clear();
    return false;
  }
  const bool flag = flags.front();
  flags.pop_front();
  return flag;
}

bool KeyPending(const Pc& pc) {
  return !pc.keyboardBuffer.empty() || !pc.typed.empty();
}

}  // namespace

std::string ExtendedKey(int scanCode) {
  return std::string{'\0', static_cast<char>(scanCode & 0xFF)};
}

int ScanCode(std::string_view key) {
  if (key.size() != 2 || key[0] != '\0') return -1;
  return static_cast<unsigned char>(key[1]);
}

void PumpInput(Pc& pc) {
  PumpOne(pc);
}

namespace {

// Ctrl+C through the meaning set for it; the meaning is put back however
// it ends, and a Ctrl+C while it runs (at its question) is the plain key.
std::string CtrlC(Pc& pc) {
  struct Restore {
    Pc& pc;
    std::function<std::string(Pc&)> meaning;
    ~Restore() { pc.ctrlC = std::move(meaning); }
  } restore{pc, std::move(pc.ctrlC)};
  pc.ctrlC = nullptr;
  return restore.meaning(pc);
}

}  // namespace

CtrlCMeaning::CtrlCMeaning(Pc& pc, std::function<std::string(Pc&)> meaning)
    : pc_(pc), before_(std::move(pc.ctrlC)) {
  pc_.ctrlC = std::move(meaning);
}

CtrlCMeaning::~CtrlCMeaning() {
  pc_.ctrlC = std::move(before_);
}

std::string INKEY(Pc& pc) {
  if (!pc.keyboardBuffer.empty()) {
    std::string key = std::move(pc.keyboardBuffer.front());
    pc.keyboardBuffer.pop_front();
    pc.altHeld = false;
    pc.pastedKey = false;
    return key;
  }
  while (!pc.typed.empty()) {
    const bool alt = PopFlag(pc.typedAlt, pc.typed.size());
    const bool pasted = PopFlag(pc.typedPasted, pc.typed.size());
    std::string key = std::move(pc.typed.front());
    pc.typed.pop_front();
    // Pasted text is never a command: only a field editor takes it.
    if (pasted && !pc.acceptPaste) continue;
    pc.altHeld = alt;
    pc.pastedKey = pasted;
    if (key == kCtrlCKey && !pasted && pc.ctrlC) {
      key = CtrlC(pc);
      if (key.empty()) continue;
    }
    return key;
  }
  return {};
}

void WaitForInput(Pc& pc, std::optional<double> deadline) {
  // Between two keys other programs may change the folders: the listings
  // kept for name lookups are read again after any wait for a key.
  pc.files.forgetListings();
  if (KeyPending(pc) || PumpOne(pc)) return;
  pc.device.wait(pc.screen, deadline);
  PumpOne(pc);
}

void UnreadKey(Pc& pc, std::string key) {
  // A key taken from the keyboard buffer goes back there, ahead of the
  // typed keys; a typed key goes back with the Alt state it was read with.
  if (!pc.keyboardBuffer.empty()) {
    pc.keyboardBuffer.push_front(std::move(key));
    return;
  }
  if (pc.typedAlt.size() == pc.typed.size()) pc.typedAlt.push_front(pc.altHeld);
  pc.typed.push_front(std::move(key));
}

std::string WaitKey(Pc& pc) {
  for (;;) {
    std::string key = INKEY(pc);
    if (!key.empty()) return key;
    WaitForInput(pc);
  }
}

bool AltHeld(Pc& pc) {
  return pc.altHeld;
}

bool KeyPasted(Pc& pc) {
  return pc.pastedKey;
}

void STUFFKEY(Pc& pc, std::string_view keys) {
  if (keys.empty()) return;
  std::deque<std::string> buffer;
  for (std::size_t i = 0; i < keys.size() && buffer.size() < kBufferSlots;) {
    if (keys[i] != '\0') {
      buffer.emplace_back(1, keys[i]);
      ++i;
    } else if (i + 1 < keys.size()) {
      buffer.push_back(std::string{'\0', keys[i + 1]});
      i += 2;
    } else {
      break;  // a lone zero byte at the end has no scan code
    }
  }
  pc.keyboardBuffer = std::move(buffer);
}

}  // namespace vwk
