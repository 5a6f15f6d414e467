/*
 * Turns terminal input into PC key strings and mouse events, one item at a time. Bytes collect in
 * a buffer, and a loop decodes items from its front until the buffer is empty or ends in an
 * unfinished item, which stays for the next call. An item is tried as paste content when a paste
 * is open, else against the learned sequences, then as an escape form or as text. Paste mode and
 * the held mouse buttons carry over between items, so the order of the bytes matters. A count of
 * the bytes taken lets every stage put back what it did not use.
 */
#include "platform/key_decoder.h"

#include <algorithm>
#include <array>

#include "platform/cp437.h"

namespace vwk {

namespace pckey {

namespace {

// Indexed by Key.
constexpr std::array<Codes, kCount> kCodes = {{
    {59, 84, 94, 104},   // F1
    {60, 85, 95, 105},   // F2
    {61, 86, 96, 106},   // F3
    {62, 87, 97, 107},   // F4
    {63, 88, 98, 108},   // F5
    {64, 89, 99, 109},   // F6
    {65, 90, 100, 110},  // F7
    {66, 91, 101, 111},  // F8
    {67, 92, 102, 112},  // F9
    {68, 93, 103, 113},  // F10
    {72, 72, 141, 152},  // Up
    {80, 80, 145, 160},  // Down
    {75, 75, 115, 155},  // Left
    {77, 77, 116, 157},  // Right
    {71, 71, 119, 151},  // Home
    {79, 79, 117, 159},  // End
    {73, 73, 132, 153},  // PgUp
    {81, 81, 118, 161},  // PgDn
    {82, 82, 146, 162},  // Ins
    {83, 83, 147, 163},  // Del
}};

}  // namespace

// The key must be a real one: kCount itself would index past the end of the table.
const Codes& CodesOf(Key key) {
  return kCodes[static_cast<std::size_t>(key)];
}

// Letters are numbered along their keyboard row, so the code is the row's start plus the position:
// 's' is at index 1 of the second row and gives 30 + 1 = 31. The digits run from '1' = 120 to '9'
// = 128, with '0' after them at 129.
int AltScanCode(char c) {
  static constexpr std::string_view kRows[] = {"qwertyuiop", "asdfghjkl", "zxcvbnm"};
  static constexpr int kRowStart[] = {16, 30, 44};
  if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  for (std::size_t r = 0; r < 3; ++r) {
    const std::size_t i = kRows[r].find(c);
    if (i != std::string_view::npos) return kRowStart[r] + static_cast<int>(i);
  }
  if (c >= '1' && c <= '9') return 120 + (c - '1');
  if (c == '0') return 129;
  if (c == '-') return 130;
  if (c == '=') return 131;
  return 0;
}

}  // namespace pckey

namespace {

using pckey::Key;

// An extended key is a two-byte string, NUL and then the scan code. The braces keep the NUL, which
// would end the text if the string were built from a C string.
std::string Ext(int scan) {
  return std::string{'\0', static_cast<char>(scan)};
}

// CSI <letter> and SS3 <letter> keys.
struct LetterKey {
  char final;
  Key key;
  int modifiers;  // modifiers implied by the form itself
};
// The lowercase finals imply Shift here but Ctrl in the SS3 table, so the two tables can't be
// merged.
constexpr LetterKey kCsiLetters[] = {
    {'A', pckey::kUp, 0},
    {'B', pckey::kDown, 0},
    {'C', pckey::kRight, 0},
    {'D', pckey::kLeft, 0},
    {'H', pckey::kHome, 0},
    {'F', pckey::kEnd, 0},
    {'P', pckey::kF1, 0},
    {'Q', pckey::kF2, 0},
    {'R', pckey::kF3, 0},
    {'S', pckey::kF4, 0},
    {'a', pckey::kUp, kModShift},
    {'b', pckey::kDown, kModShift},
    {'c', pckey::kRight, kModShift},
    {'d', pckey::kLeft, kModShift},
};
constexpr LetterKey kSs3Letters[] = {
    {'A', pckey::kUp, 0},           {'B', pckey::kDown, 0},        {'C', pckey::kRight, 0},
    {'D', pckey::kLeft, 0},         {'H', pckey::kHome, 0},        {'F', pckey::kEnd, 0},
    {'P', pckey::kF1, 0},           {'Q', pckey::kF2, 0},          {'R', pckey::kF3, 0},
    {'S', pckey::kF4, 0},           {'a', pckey::kUp, kModCtrl},   {'b', pckey::kDown, kModCtrl},
    {'c', pckey::kRight, kModCtrl}, {'d', pckey::kLeft, kModCtrl},
};

// CSI <number> ~ keys (xterm, tmux, rxvt, Linux console).
struct TildeKey {
  int number;
  Key key;
  // Combined with the modifiers found in the sequence, not replaced by them.
  int modifiers;
};
constexpr TildeKey kTildeKeys[] = {
    {1, pckey::kHome, 0},
    {2, pckey::kIns, 0},
    {3, pckey::kDel, 0},
    {4, pckey::kEnd, 0},
    {5, pckey::kPgUp, 0},
    {6, pckey::kPgDn, 0},
    {7, pckey::kHome, 0},
    {8, pckey::kEnd, 0},
    {11, pckey::kF1, 0},
    {12, pckey::kF2, 0},
    {13, pckey::kF3, 0},
    {14, pckey::kF4, 0},
    {15, pckey::kF5, 0},
    {17, pckey::kF6, 0},
    {18, pckey::kF7, 0},
    {19, pckey::kF8, 0},
    {20, pckey::kF9, 0},
    {21, pckey::kF10, 0},
    // rxvt: Shift+F1..F10 (xterm's F11 and F12 share 23 and 24).
    {23, pckey::kF1, kModShift},
    {24, pckey::kF2, kModShift},
    {25, pckey::kF3, kModShift},
    {26, pckey::kF4, kModShift},
    {28, pckey::kF5, kModShift},
    {29, pckey::kF6, kModShift},
    {31, pckey::kF7, kModShift},
    {32, pckey::kF8, kModShift},
    {33, pckey::kF9, kModShift},
    {34, pckey::kF10, kModShift},
};

// SS3 keypad keys in application mode that stand for characters.
constexpr std::string_view kKeypadFinals = "jklmnopqrstuvwxyXM";
// Parallel to kKeypadFinals, position by position: 'j' gives '*', 'p' gives '0' and 'M' gives a
// carriage return. Both strings must keep the same length and order.
constexpr std::string_view kKeypadChars = "*+,-./0123456789=\r";

constexpr int kMaxParams = 8;
constexpr int kMaxSequence = 64;
// Numbers are clamped to this after each digit, so the next multiplication by ten can't overflow
// an int however many digits arrive.
constexpr int kMaxNumber = 100000;

// Modifier bits of an xterm modifier parameter (1 = none). Meta counts as Alt.
int ModifierBits(int m) {
  // The parameter is one more than the bit set: 5 gives 4, which is Ctrl, and 9 gives 8, the Meta
  // bit that is turned into Alt. A missing parameter reads as 0 and means no modifiers.
  if (m < 2) return 0;
  const int bits = m - 1;
  return (bits & (kModShift | kModAlt | kModCtrl)) | ((bits & 8) ? kModAlt : 0);
}

void PushKey(std::vector<InputEvent>& out, std::string key, bool alt = false) {
  out.push_back(KeyEvent(std::move(key), alt));
}

// The flag lets the receiver tell pasted characters from typed ones.
void PushPasted(std::vector<InputEvent>& out, char c) {
  InputEvent e = KeyEvent(std::string(1, c));
  e.pasted = true;
  out.push_back(std::move(e));
}

void PushPcKey(std::vector<InputEvent>& out, Key key, int modifiers) {
  bool alt = false;
  // PcKey sets alt through its reference, so it has to run before alt is passed on. Within a
  // single call the order of evaluation would not be fixed.
  std::string k = PcKey(key, modifiers, alt);
  PushKey(out, std::move(k), alt);
}

// Alt + a printable character (ESC-prefixed input).
void PushAltChar(std::vector<InputEvent>& out, int c) {
  // Alt+x becomes the extended code 44 + 1 = 45. A character without a scan code keeps its own
  // byte, and only the alt flag marks it.
  const int scan = pckey::AltScanCode(static_cast<char>(c));
  if (scan != 0)
    PushKey(out, Ext(scan), true);
  else
    PushKey(out, std::string(1, static_cast<char>(c)), true);
}

}  // namespace

// Only one code is chosen, by the strongest modifier that has one: Ctrl+Shift+F1 gives 94 and
// Alt+Ctrl+F1 gives 104. The alt flag follows the modifier bits alone, whichever code is picked.
std::string PcKey(pckey::Key key, int modifiers, bool& alt) {
  const pckey::Codes& c = pckey::CodesOf(key);
  alt = (modifiers & kModAlt) != 0;
  int code = c.plain;
  if ((modifiers & kModAlt) && c.alt)
    code = c.alt;
  else if ((modifiers & kModCtrl) && c.ctrl)
    code = c.ctrl;
  else if ((modifiers & kModShift) && c.shift)
    code = c.shift;
  return Ext(code);
}

InputEvent KeyEvent(std::string key, bool alt) {
  InputEvent e;
  e.kind = InputEvent::Kind::kKey;
  e.key = std::move(key);
  e.alt = alt;
  return e;
}

// Counts the bytes taken so that an incomplete item can be put back whole.
class KeyDecoder::Reader {
 public:
  explicit Reader(ByteSource& in) : in_(in) {}
  int get() {
    // The end of input (-1) is not counted, because no byte was taken that could be put back.
    const int b = in_.get();
    if (b >= 0) ++taken_;
    return b;
  }
  // Stops at the first byte taken by this reader, so an item can't reach back into the one before
  // it.
  void unget() {
    if (taken_ > 0) {
      in_.unget();
      --taken_;
    }
  }
  void rewind() {
    while (taken_ > 0) unget();
  }
  int taken() const { return taken_; }

 private:
  ByteSource& in_;
  int taken_ = 0;
};

DecodeStatus KeyDecoder::decodeOne(ByteSource& source, std::vector<InputEvent>& out, bool final) {
  Reader in(source);
  DecodeStatus status;
  // An open paste is checked first, so that learned sequences and escape forms inside it are not
  // turned into keys.
  if (inPaste_) {
    status = decodePaste(in, out, final);
  } else {
    status = DecodeStatus::kRejected;
    if (!sequences_.empty()) status = matchSequence(in, out, final);
    if (status == DecodeStatus::kRejected) {
      const int b = in.get();
      if (b < 0) return DecodeStatus::kIncomplete;
      if (b == 0x1b) {
        status = decodeEscape(in, out, final);
      } else {
        // decodeText reads the lead byte itself, so it is put back first.
        in.unget();
        status = decodeText(in, out, final, false);
      }
    }
  }
  if (status == DecodeStatus::kIncomplete) {
    // The whole item goes back, to be decoded again from its start once more bytes are there.
    in.rewind();
  } else if (status == DecodeStatus::kRejected && in.taken() == 0) {
    in.get();  // always make progress
  }
  return status;
}

// Reads as many bytes as the longest learned sequence has, or as many as are available, and then
// compares them with each sequence. A shorter match returns its surplus: if five bytes were read
// and a three-byte sequence matches, two go back.
DecodeStatus KeyDecoder::matchSequence(Reader& in, std::vector<InputEvent>& out, bool final) {
  std::size_t longest = 0;
  for (const Sequence& s : sequences_) longest = std::max(longest, s.bytes.size());
  std::string got;
  bool ended = false;
  while (got.size() < longest) {
    const int b = in.get();
    if (b < 0) {
      ended = true;
      break;
    }
    got.push_back(static_cast<char>(b));
  }
  const Sequence* best = nullptr;
  bool prefix = false;
  for (const Sequence& s : sequences_) {
    if (got.size() >= s.bytes.size() && got.compare(0, s.bytes.size(), s.bytes) == 0) {
      // The strict comparison keeps the longest of the sequences that match in full.
      if (!best || s.bytes.size() > best->bytes.size()) best = &s;
    } else if (ended && s.bytes.size() > got.size() && s.bytes.compare(0, got.size(), got) == 0) {
      // Only a shortage of bytes makes a prefix worth waiting for; otherwise the mismatch is
      // already certain.
      prefix = true;
    }
  }
  if (best) {
    for (std::size_t i = best->bytes.size(); i < got.size(); ++i) in.unget();
    PushKey(out, best->key, best->alt);
    return DecodeStatus::kAccepted;
  }
  // The built-in forms must see the item from its first byte.
  in.rewind();
  // A prefix of a known sequence waits for more bytes, except a lone ESC
  // start, which the built-in forms resolve the same way.
  if (prefix && !final && !got.empty()) return DecodeStatus::kIncomplete;
  return DecodeStatus::kRejected;
}

// Called with the ESC already taken. A following '[' or 'O' may be typed with Alt or may start a
// sequence, so those two cases are settled in their own decoders.
DecodeStatus KeyDecoder::decodeEscape(Reader& in, std::vector<InputEvent>& out, bool final) {
  const int b = in.get();
  if (b < 0) {
    if (!final) return DecodeStatus::kIncomplete;
    PushKey(out, "\x1b");
    return DecodeStatus::kAccepted;
  }
  if (b == '[') return decodeCsi(in, out, final);
  if (b == 'O') return decodeSs3(in, out, final);
  if (b >= 0x20 && b < 0x7f) {
    PushAltChar(out, b);
    return DecodeStatus::kAccepted;
  }
  // ESC before a control character, another ESC or non-ASCII: Esc alone.
  in.unget();
  // Only the ESC is consumed. The byte after it is decoded as an item of its own, so ESC ESC [ A
  // gives Esc and then Up.
  PushKey(out, "\x1b");
  return DecodeStatus::kAccepted;
}

// The parts of a control sequence after ESC [: the private marker ('<', '=',
// '>', '?' or 0), the numbers and the final byte ('$' for rxvt's shifted
// keys).
struct KeyDecoder::Csi {
  char marker = 0;
  std::array<int, kMaxParams> params{};
  int nparams = 0;
  char final = 0;

  // Zero stands for a missing number and matches no entry in the key table.
  int first() const { return nparams > 0 ? params[0] : 0; }
  // The modifier is the second number: CSI 15;2~ has 15 for F5 and 2 for Shift.
  int modifiers() const { return nparams > 1 ? ModifierBits(params[1]) : 0; }
};

DecodeStatus KeyDecoder::decodeCsi(Reader& in, std::vector<InputEvent>& out, bool final) {
  // What a cut-off sequence becomes when no more bytes will come: ESC [ alone
  // is Alt+[, anything longer is dropped.
  auto cutOff = [&]() {
    if (!final) return DecodeStatus::kIncomplete;
    // Two bytes taken means just ESC and '['. An attempt to read past the end leaves the count
    // unchanged, so this holds after a failed get.
    if (in.taken() == 2) PushAltChar(out, '[');
    return DecodeStatus::kAccepted;
  };
  const int c = in.get();
  if (c < 0) return cutOff();
  if (c == '[') {  // Linux console F1..F5: CSI [ A..E
    const int d = in.get();
    if (d < 0) return cutOff();
    if (d >= 'A' && d <= 'E') {
      // Relies on F1 to F5 being consecutive in Key: 'C' is F1 + 2, which is F3.
      PushPcKey(out, static_cast<Key>(pckey::kF1 + (d - 'A')), 0);
      return DecodeStatus::kAccepted;
    }
    // The three bytes before it are dropped, while this one is decoded next on its own.
    in.unget();
    return DecodeStatus::kRejected;
  }
  Csi csi;
  const DecodeStatus read = readCsi(in, c, csi);
  if (read == DecodeStatus::kIncomplete) return cutOff();
  if (read == DecodeStatus::kRejected) return read;

  if (csi.marker == '<') {
    // Without three numbers there is no button, column and row to report, so the sequence is
    // swallowed without an event.
    if ((csi.final == 'M' || csi.final == 'm') && csi.nparams >= 3)
      mouseReport(csi.params[0], csi.params[1], csi.params[2], csi.final == 'm', out);
    return DecodeStatus::kAccepted;
  }
  if (csi.marker != 0) return DecodeStatus::kAccepted;  // replies and private forms: ignored

  // The three values follow the final byte as raw bytes, so they are still unread here. Without
  // this step they would come out as typed text.
  if (csi.final == 'M' && csi.nparams == 0) {  // CSI M b x y
    if (oldMouseReport(in, out) == DecodeStatus::kIncomplete) return cutOff();
    return DecodeStatus::kAccepted;
  }
  if (csi.final == '~' || csi.final == '$' || csi.final == '^' || csi.final == '@') {
    tildeKey(csi, out);
  } else if (csi.final == 'Z') {
    PushKey(out, Ext(15));
  } else {
    letterKey(csi, out);
  }
  return DecodeStatus::kAccepted;  // other well-formed sequences are ignored
}

// Collects the numbers into csi.params, where c is a byte already taken. Empty fields stay 0: ";5"
// gives 0 and 5 with nparams 2, while a sequence with neither digits nor separators has nparams 0.
// Numbers past the eighth are read but not stored.
DecodeStatus KeyDecoder::readCsi(Reader& in, int c, Csi& csi) {
  if (c == '<' || c == '=' || c == '>' || c == '?') {
    csi.marker = static_cast<char>(c);
    c = in.get();
  }
  int count = 0;
  bool any = false;
  while (c >= 0 && ((c >= '0' && c <= '9') || c == ';' || c == ':')) {
    if (c == ';' || c == ':') {
      if (count < kMaxParams) ++count;
    } else if (count < kMaxParams) {
      int& p = csi.params[static_cast<std::size_t>(count)];
      p = std::min(kMaxNumber, p * 10 + (c - '0'));
      any = true;
    }
    // Bounds a sequence that never ends. The bytes read so far stay consumed, and decoding resumes
    // with what follows them.
    if (in.taken() > kMaxSequence) return DecodeStatus::kRejected;
    c = in.get();
  }
  if (c < 0) return DecodeStatus::kIncomplete;
  csi.nparams = (any || count > 0) ? std::min(count + 1, kMaxParams) : 0;
  // rxvt's shifted keys end in '$'; other intermediates precede the final.
  if (c == '$') {
    csi.final = '$';
    return DecodeStatus::kAccepted;
  }
  // Intermediate bytes are skipped and not recorded, so they have no influence on the key chosen.
  while (c >= 0x20 && c <= 0x2f) {
    if (in.taken() > kMaxSequence) return DecodeStatus::kRejected;
    c = in.get();
  }
  if (c < 0) return DecodeStatus::kIncomplete;
  if (c < 0x40 || c > 0x7e) {
    // Broken sequence: drop what was read, keep the offending byte.
    in.unget();
    return DecodeStatus::kRejected;
  }
  csi.final = static_cast<char>(c);
  return DecodeStatus::kAccepted;
}

// Each value arrives as one byte offset by 32, and the coordinates also count from 1. A position
// byte of 33 is therefore column or row 0.
DecodeStatus KeyDecoder::oldMouseReport(Reader& in, std::vector<InputEvent>& out) {
  std::array<int, 3> v{};
  for (int& x : v) {
    x = in.get();
    if (x < 0) return DecodeStatus::kIncomplete;
  }
  const int b = v[0] - 32;
  // Low bits 3 without the motion bit mean a release that doesn't say which button, so all of them
  // are cleared. For example, a first byte of 35 gives 35 - 32 = 3.
  if ((b & 3) == 3 && !(b & 32)) {
    buttons_ = 0;
    InputEvent e;
    e.kind = InputEvent::Kind::kMouse;
    e.col = std::max(0, v[1] - 33);
    e.row = std::max(0, v[2] - 33);
    e.buttons = 0;
    if (!(b & 64)) out.push_back(e);
  } else {
    // mouseReport expects coordinates counted from 1, so only the offset of 32 is removed here.
    mouseReport(b, v[1] - 32, v[2] - 32, false, out);
  }
  return DecodeStatus::kAccepted;
}

void KeyDecoder::tildeKey(const Csi& csi, std::vector<InputEvent>& out) {
  const int p0 = csi.first();
  if (p0 == 200) {
    // Produces no event; the next item is already read as paste content.
    inPaste_ = true;
    return;
  }
  // An end marker with no paste open is ignored.
  if (p0 == 201) return;
  int mods = csi.modifiers();
  if (csi.final == '$') mods |= kModShift;
  if (csi.final == '^') mods |= kModCtrl;
  if (csi.final == '@') mods |= kModCtrl | kModShift;
  for (const TildeKey& t : kTildeKeys) {
    if (t.number == p0) {
      // CSI 23^ combines Shift from the table with Ctrl from the final byte. Ctrl wins in PcKey,
      // which gives 94, the code of Ctrl+F1.
      PushPcKey(out, t.key, mods | t.modifiers);
      return;
    }
  }
}

void KeyDecoder::letterKey(const Csi& csi, std::vector<InputEvent>& out) {
  for (const LetterKey& l : kCsiLetters) {
    if (l.final == csi.final) {
      // CSI 1;5A; some terminals send the modifier alone (CSI 5A).
      int mods = csi.modifiers();
      // CSI 5A has the single number 5, which is read as Ctrl and gives Ctrl+Up, code 141. In CSI
      // 1A the 1 adds nothing.
      if (csi.nparams == 1 && csi.first() > 1) mods = ModifierBits(csi.first());
      PushPcKey(out, l.key, mods | l.modifiers);
      return;
    }
  }
}

// Called after ESC O. Digits before the final byte are a modifier in xterm's numbering, so ESC O 5
// P is Ctrl+F1.
DecodeStatus KeyDecoder::decodeSs3(Reader& in, std::vector<InputEvent>& out, bool final) {
  int c = in.get();
  int modifier = 0;
  while (c >= '0' && c <= '9') {
    modifier = std::min(kMaxNumber, modifier * 10 + (c - '0'));
    c = in.get();
  }
  if (c < 0) {
    if (!final) return DecodeStatus::kIncomplete;
    // With digits read as well, more than two bytes are taken and the unfinished form is dropped.
    if (in.taken() == 2) PushAltChar(out, 'O');
    return DecodeStatus::kAccepted;
  }
  if (c < 0x20 || c > 0x7e) {
    // Not a key form: ESC O was Alt+O.
    in.unget();
    while (in.taken() > 2) in.unget();
    // Everything after ESC O has been put back, digits included, so those bytes are still decoded
    // as text.
    PushAltChar(out, 'O');
    return DecodeStatus::kAccepted;
  }
  const int mods = ModifierBits(modifier);
  for (const LetterKey& l : kSs3Letters) {
    if (l.final == c) {
      PushPcKey(out, l.key, mods | l.modifiers);
      return DecodeStatus::kAccepted;
    }
  }
  // A final byte found in neither table is consumed without an event.
  const std::size_t k = kKeypadFinals.find(static_cast<char>(c));
  if (k != std::string_view::npos) PushKey(out, std::string(1, kKeypadChars[k]));
  return DecodeStatus::kAccepted;
}

// Decodes one ASCII or UTF-8 character. Inside a paste the same bytes are filtered more strictly,
// so that only printable characters come out.
DecodeStatus KeyDecoder::decodeText(Reader& in, std::vector<InputEvent>& out, bool final,
                                    bool paste) {
  const int b = in.get();
  if (b < 0) return DecodeStatus::kIncomplete;
  if (b < 0x80) {
    if (paste) {
      // Pasted text is characters only: a tab becomes a blank, other control
      // characters are dropped.
      if (b == '\t')
        PushPasted(out, ' ');
      else if (b >= 0x20 && b != 0x7f)
        PushPasted(out, static_cast<char>(b));
      return DecodeStatus::kAccepted;
    }
    if (b == 0) return DecodeStatus::kAccepted;  // Ctrl+Space: no PC key
    if (b == 0x7f) {
      // The byte 0x7f, which many terminals send for Backspace, becomes the PC's backspace
      // character.
      PushKey(out, "\x08");
      return DecodeStatus::kAccepted;
    }
    PushKey(out, std::string(1, static_cast<char>(b)));
    return DecodeStatus::kAccepted;
  }
  int length;
  char32_t cp;
  if ((b & 0xe0) == 0xc0) {
    length = 2;
    cp = static_cast<char32_t>(b & 0x1f);
  } else if ((b & 0xf0) == 0xe0) {
    length = 3;
    cp = static_cast<char32_t>(b & 0x0f);
  } else if ((b & 0xf8) == 0xf0) {
    length = 4;
    cp = static_cast<char32_t>(b & 0x07);
  } else {
    return DecodeStatus::kRejected;  // stray continuation or invalid lead byte
  }
  for (int i = 1; i < length; ++i) {
    const int c = in.get();
    if (c < 0) {
      if (!final) return DecodeStatus::kIncomplete;
      return DecodeStatus::kAccepted;  // cut off: dropped
    }
    if ((c & 0xc0) != 0x80) {
      // The broken character is dropped but this byte is kept, since it may start a valid item
      // such as an ESC sequence.
      in.unget();
      return DecodeStatus::kRejected;
    }
    // Each continuation byte adds six bits: C3 A9 starts with 3 and gives 3 * 64 + 0x29 = 0xE9.
    cp = (cp << 6) | static_cast<char32_t>(c & 0x3f);
  }
  // A multi-byte form of an ASCII character, such as C1 81 for 'A', is ignored. In a paste, codes
  // below 0x20 are dropped too, because as key strings they would look like control characters.
  if (cp >= 0x80) {
    if (const auto code = UnicodeToCp437(cp); code && (!paste || *code >= 0x20)) {
      if (paste)
        PushPasted(out, static_cast<char>(*code));
      else
        PushKey(out, std::string(1, static_cast<char>(*code)));
    }
  }
  return DecodeStatus::kAccepted;
}

DecodeStatus KeyDecoder::decodePaste(Reader& in, std::vector<InputEvent>& out, bool final) {
  const int b = in.get();
  // The paste stays open here even on final input; only its end marker or reset closes it.
  if (b < 0) return DecodeStatus::kIncomplete;
  if (b != 0x1b) {
    in.unget();
    return decodeText(in, out, final, true);
  }
  static constexpr std::string_view kEnd = "[201~";
  // The marker may be split between reads, so running out of bytes partway puts the whole item
  // back to be matched again later.
  for (char want : kEnd) {
    const int c = in.get();
    if (c < 0) {
      if (!final) return DecodeStatus::kIncomplete;
      break;
    }
    if (c != static_cast<unsigned char>(want)) {
      // Not the end marker: the ESC is dropped and the rest is text.
      while (in.taken() > 1) in.unget();
      return DecodeStatus::kAccepted;
    }
  }
  // All five marker bytes plus the ESC make six. Fewer means final input cut the marker short, so
  // the ESC is dropped and the rest is read as pasted text.
  if (in.taken() == static_cast<int>(kEnd.size()) + 1) {
    inPaste_ = false;
  } else {
    while (in.taken() > 1) in.unget();
  }
  return DecodeStatus::kAccepted;
}

// Takes coordinates counted from 1 and keeps buttons_ in step, so that each event carries the full
// set of held buttons and not just the one that changed.
void KeyDecoder::mouseReport(int b, int x, int y, bool release, std::vector<InputEvent>& out) {
  if (b & 128) return;  // extra buttons
  if (b & 64) {
    // Wheel: 64 up, 65 down; 66 and 67 (sideways) are not used.
    if ((b & 3) > 1 || release) return;
    InputEvent e;
    e.kind = InputEvent::Kind::kMouse;
    e.row = std::max(0, y - 1);
    e.col = std::max(0, x - 1);
    // A wheel step leaves the held buttons as they are.
    e.buttons = buttons_;
    e.wheel = (b & 1) ? 1 : -1;
    out.push_back(e);
    return;
  }
  static constexpr int kPcBit[] = {1, 4, 2, 0};  // left, middle, right, none
  // The terminal numbers the middle button 1 and the right button 2, while the event has right as
  // bit value 2 and middle as 4. The table swaps them.
  const int bit = kPcBit[b & 3];
  if (release) {
    buttons_ &= ~bit;
    if (bit == 0) buttons_ = 0;
  } else if (b & 32) {
    // Adding the bit again recovers the state if the press was never reported. Plain movement, 35,
    // has no button bit and changes nothing.
    if (bit) buttons_ |= bit;  // drag with this button held
  } else {
    buttons_ |= bit;
  }
  InputEvent e;
  e.kind = InputEvent::Kind::kMouse;
  e.row = std::max(0, y - 1);
  e.col = std::max(0, x - 1);
  e.buttons = buttons_;
  out.push_back(e);
}

void KeyDecoder::drain(std::vector<InputEvent>& out, bool final) {
  // The source only views buffer_, so the buffer must stay unchanged until the loop is done. That
  // is why the consumed bytes are erased once at the end.
  StringSource src(buffer_);
  while (src.position() < buffer_.size()) {
    const std::size_t before = src.position();
    const DecodeStatus st = decodeOne(src, out, final);
    if (st == DecodeStatus::kIncomplete) {
      src.seek(before);
      break;
    }
  }
  buffer_.erase(0, src.position());
}

void KeyDecoder::feed(std::string_view bytes, std::vector<InputEvent>& out) {
  // Joining the new bytes to the pending tail lets a sequence split between two calls decode as
  // one.
  buffer_.append(bytes);
  drain(out, false);
}

void KeyDecoder::flush(std::vector<InputEvent>& out) {
  drain(out, true);
}

void KeyDecoder::addSequence(std::string bytes, std::string key, bool alt) {
  // An empty sequence would match without consuming a byte, and the loop in drain would never end.
  if (bytes.empty() || key.empty()) return;
  for (Sequence& s : sequences_) {
    if (s.bytes == bytes) {
      // Learning the same bytes again replaces the key, so the latest definition counts.
      s.key = std::move(key);
      s.alt = alt;
      return;
    }
  }
  sequences_.push_back({std::move(bytes), std::move(key), alt});
}

// The learned sequences are kept, as they describe the terminal and not the current input.
void KeyDecoder::reset() {
  buffer_.clear();
  inPaste_ = false;
  buttons_ = 0;
}

}  // namespace vwk
