// Terminal input bytes -> PC key strings and mouse events.
//
// The decoder reads from an abstract byte source, so it runs on byte strings
// in tests and on the terminal's bytes in the program. Each call decodes one
// item at the front of the source and says whether it was accepted (bytes
// consumed, zero or more events produced), rejected (not a known form: the
// first byte is dropped) or incomplete (a prefix of a longer form: nothing is
// consumed until more bytes arrive or the caller's escape timeout passes).
//
// Forms understood: plain characters (UTF-8, mapped to code page 437;
// characters it lacks are ignored), control characters, CSI and SS3 keys with
// and without xterm modifiers (CSI 1;2P, CSI 15;2~, CSI 1;5H, SS3 P, ...),
// rxvt forms (CSI 23~ .. CSI 34~ for Shift+F1..F10 unless a learned sequence
// says otherwise, as for xterm's F11/F12; CSI n$ / CSI n^ / CSI n@,
// CSI a..d, SS3 a..d), the Linux console's CSI [A..E, CSI Z (Shift+Tab),
// ESC-prefixed characters (Alt), SGR mouse reports (CSI < b;x;y M/m) and the
// older CSI M b x y reports, and bracketed paste (CSI 200~ ... CSI 201~),
// whose contents arrive as plain characters only: escape sequences and
// control characters inside a paste are never commands.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/device.h"

namespace vwk {

// Bytes to decode. get() returns the next byte (0-255) or -1 when no further
// byte is available now; unget() puts back the byte last taken (repeated
// calls put back earlier bytes too).
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual int get() = 0;
  virtual void unget() = 0;
};

// A byte source over a string; position() tells how much was consumed.
class StringSource : public ByteSource {
 public:
  explicit StringSource(std::string_view bytes) : bytes_(bytes) {}
  int get() override {
    if (pos_ >= bytes_.size()) return -1;
    return static_cast<unsigned char>(bytes_[pos_++]);
  }
  void unget() override {
    if (pos_ > 0) --pos_;
  }
  std::size_t position() const { return pos_; }
  void seek(std::size_t pos) { pos_ = pos; }

 private:
  std::string_view bytes_;
  std::size_t pos_ = 0;
};

enum class DecodeStatus { kAccepted, kRejected, kIncomplete };

// PC scan codes of the keys the decoder produces.
namespace pckey {
// Plain, Shift, Ctrl and Alt scan codes of one key (0 = no such key).
struct Codes {
  std::uint8_t plain, shift, ctrl, alt;
};
enum Key : int {
  kF1,
  kF2,
  kF3,
  kF4,
  kF5,
  kF6,
  kF7,
  kF8,
  kF9,
  kF10,
  kUp,
  kDown,
  kLeft,
  kRight,
  kHome,
  kEnd,
  kPgUp,
  kPgDn,
  kIns,
  kDel,
  kCount
};
// Codes of each Key.
const Codes& CodesOf(Key key);
// Alt+letter or Alt+digit scan code of a character ('a'..'z', 'A'..'Z',
// '0'..'9', '-', '='), 0 when it has none.
int AltScanCode(char c);
}  // namespace pckey

// Modifier bits as in xterm's parameter m - 1.
enum Modifier : int { kModShift = 1, kModAlt = 2, kModCtrl = 4 };

// The PC key string of a key with modifiers: Alt wins over Ctrl, Ctrl over
// Shift, as on the PC; a combination without a PC code gives the plain key.
// Sets alt when Alt is among the modifiers.
std::string PcKey(pckey::Key key, int modifiers, bool& alt);

class KeyDecoder {
 public:
  // Decodes one item at the front of the source (see the file comment).
  // With final true the source will not grow (the escape timeout passed): a
  // lone ESC is the Esc key and an unfinished sequence is resolved as typed
  // characters (ESC + character = Alt) or dropped.
  DecodeStatus decodeOne(ByteSource& in, std::vector<InputEvent>& out, bool final = false);

  // Convenience for a stream of bytes: appends bytes to the pending buffer and
  // decodes every complete item; an incomplete tail stays pending.
  void feed(std::string_view bytes, std::vector<InputEvent>& out);
  // Resolves a pending tail as final input (after the escape timeout).
  void flush(std::vector<InputEvent>& out);
  // Bytes are waiting for the rest of a sequence.
  bool pending() const { return !buffer_.empty(); }
  // Inside a bracketed paste.
  bool inPaste() const { return inPaste_; }
  // Buttons held according to the mouse reports so far (bit 0 left, bit 1
  // right, bit 2 middle).
  int mouseButtons() const { return buttons_; }

  // Exact sequences with their key (from terminfo), tried before the built-in
  // forms; the longest match wins.
  void addSequence(std::string bytes, std::string key, bool alt = false);
  // Forgets the paste and mouse state and pending bytes.
  void reset();

 private:
  struct Sequence {
    std::string bytes;
    std::string key;
    bool alt;
  };
  class Reader;
  struct Csi;
  DecodeStatus decodeEscape(Reader& in, std::vector<InputEvent>& out, bool final);
  DecodeStatus decodeCsi(Reader& in, std::vector<InputEvent>& out, bool final);
  // The marker, numbers and final byte of a CSI sequence from its first byte
  // `c` on; kIncomplete when the bytes ran out first.
  DecodeStatus readCsi(Reader& in, int c, Csi& csi);
  // CSI M b x y; kIncomplete when the bytes ran out first.
  DecodeStatus oldMouseReport(Reader& in, std::vector<InputEvent>& out);
  void tildeKey(const Csi& csi, std::vector<InputEvent>& out);
  void letterKey(const Csi& csi, std::vector<InputEvent>& out);
  DecodeStatus decodeSs3(Reader& in, std::vector<InputEvent>& out, bool final);
  DecodeStatus decodeText(Reader& in, std::vector<InputEvent>& out, bool final, bool paste);
  DecodeStatus decodePaste(Reader& in, std::vector<InputEvent>& out, bool final);
  DecodeStatus matchSequence(Reader& in, std::vector<InputEvent>& out, bool final);
  void mouseReport(int b, int x, int y, bool release, std::vector<InputEvent>& out);
  void drain(std::vector<InputEvent>& out, bool final);

  std::vector<Sequence> sequences_;
  std::string buffer_;
  bool inPaste_ = false;
  int buttons_ = 0;
};

// A key event with the given PC key string.
InputEvent KeyEvent(std::string key, bool alt = false);

}  // namespace vwk
