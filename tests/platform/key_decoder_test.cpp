/*
 * Checks how a KeyDecoder turns terminal input bytes into key, mouse and wheel events. Most tests
 * are tables: the bytes go through a new decoder with feed and then flush, and the events are
 * compared as short tagged strings. Other tests leave out flush to watch a sequence cut in half,
 * or call decodeOne directly to see its status and how far it read. The last tests load sequences
 * from terminal descriptions or terminal names into the decoder before feeding it.
 */
#include "platform/key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/terminal_keys.h"
#include "platform/terminfo.h"

namespace vwk {
namespace {

// Builds the two-byte form of a key that has no character: a NUL, then the scan code. The brace
// list sets the length to two; a plain C string would end at the NUL. Codes above 127, such as 155
// for Alt+Left, still fit in the one byte.
std::string X(int scan) {
  return std::string{'\0', static_cast<char>(scan)};
}

// Decodes a whole byte string (then resolves the tail as after the escape
// timeout) into a readable list: keys as "k:<bytes>" ("a:" prefix with Alt,
// "p:" for pasted text), mouse events as "m:row,col,buttons", wheel turns as
// "w:row,col,notches".
std::vector<std::string> Decode(const std::string& bytes) {
  // A new decoder for each call keeps held mouse buttons, paste mode and half-read sequences of
  // one case out of the next.
  KeyDecoder d;
  std::vector<InputEvent> events;
  d.feed(bytes, events);
  // Without this step an unfinished tail would yield nothing: a lone ESC stays pending after feed
  // and becomes the Esc key only here, and a cut-off ESC [ becomes Alt+[.
  d.flush(events);
  std::vector<std::string> out;
  for (const InputEvent& e : events) {
    // The order of the tests decides the tag. Pasted is looked at before Alt, and the wheel before
    // the buttons, so a wheel turn with the left button held reads "w:0,0,1" and its button mask
    // is not shown.
    if (e.kind == InputEvent::Kind::kKey)
      out.push_back((e.pasted ? "p:" : e.alt ? "a:" : "k:") + e.key);
    else if (e.wheel != 0)
      out.push_back("w:" + std::to_string(e.row) + "," + std::to_string(e.col) + "," +
                    std::to_string(e.wheel));
    else
      out.push_back("m:" + std::to_string(e.row) + "," + std::to_string(e.col) + "," +
                    std::to_string(e.buttons));
  }
  return out;
}

std::string K(const std::string& key) {
  return "k:" + key;
}
std::string A(const std::string& key) {
  return "a:" + key;
}

// One table row: the input bytes and the list Decode must return for them. An empty list means the
// input is consumed without an event. The name only labels a failure.
struct Case {
  const char* name;
  std::string bytes;
  std::vector<std::string> events;
};

TEST(KeyDecoder, DecodesKeyForms) {
  // In the xterm forms the modifier parameter is one plus a bit mask: 2 is Shift, 3 Alt, 5 Ctrl.
  // The function keys run in blocks of ten codes, plain from 59, Shift from 84, Ctrl from 94 and
  // Alt from 104, so ESC [1;3S, Alt+F4, gives 104 + 3 = 107. Literals such as "\x1b" "c" are split
  // because a hex escape takes in all hex digits that follow it, and "\x1bc" would be a single
  // escape.
  const Case cases[] = {
      // Ordinary keys and control characters.
      {"letter", "a", {K("a")}},
      {"enter", "\r", {K("\r")}},
      {"tab", "\t", {K("\t")}},
      {"backspace DEL", "\x7f", {K("\b")}},
      {"backspace BS", "\x08", {K("\b")}},
      {"lone esc", "\x1b", {K("\x1b")}},
      {"ctrl+space ignored", std::string(1, '\0'), {}},
      // xterm / tmux unmodified.
      {"SS3 F1", "\x1bOP", {K(X(59))}},
      {"SS3 F4", "\x1bOS", {K(X(62))}},
      {"CSI F5", "\x1b[15~", {K(X(63))}},
      {"CSI F10", "\x1b[21~", {K(X(68))}},
      {"CSI up", "\x1b[A", {K(X(72))}},
      {"SS3 up", "\x1bOA", {K(X(72))}},
      {"CSI down", "\x1b[B", {K(X(80))}},
      {"CSI right", "\x1b[C", {K(X(77))}},
      {"CSI left", "\x1b[D", {K(X(75))}},
      {"CSI home", "\x1b[H", {K(X(71))}},
      {"SS3 end", "\x1bOF", {K(X(79))}},
      {"tilde home", "\x1b[1~", {K(X(71))}},
      {"tilde end", "\x1b[4~", {K(X(79))}},
      {"ins", "\x1b[2~", {K(X(82))}},
      {"del", "\x1b[3~", {K(X(83))}},
      {"pgup", "\x1b[5~", {K(X(73))}},
      {"pgdn", "\x1b[6~", {K(X(81))}},
      {"shift+tab", "\x1b[Z", {K(X(15))}},
      {"keypad enter", "\x1bOM", {K("\r")}},
      {"keypad 7", "\x1bOw", {K("7")}},
      // xterm modifier forms.
      {"S-F1", "\x1b[1;2P", {K(X(84))}},
      {"S-F4", "\x1b[1;2S", {K(X(87))}},
      {"S-F5", "\x1b[15;2~", {K(X(88))}},
      {"S-F10", "\x1b[21;2~", {K(X(93))}},
      {"C-F2", "\x1b[1;5Q", {K(X(95))}},
      {"A-F4", "\x1b[1;3S", {A(X(107))}},
      {"C-Home", "\x1b[1;5H", {K(X(119))}},
      {"C-End", "\x1b[1;5F", {K(X(117))}},
      {"C-Left", "\x1b[1;5D", {K(X(115))}},
      {"C-Right", "\x1b[1;5C", {K(X(116))}},
      {"C-Right, the modifier alone", "\x1b[5C", {K(X(116))}},
      {"C-Home, the modifier alone", "\x1b[5H", {K(X(119))}},
      {"C-PgDn", "\x1b[6;5~", {K(X(118))}},
      {"A-Left", "\x1b[1;3D", {A(X(155))}},
      {"shift+up has no PC code", "\x1b[1;2A", {K(X(72))}},
      {"SS3 with modifier", "\x1bO2P", {K(X(84))}},
      // rxvt forms.
      {"rxvt S-F1", "\x1b[23~", {K(X(84))}},
      {"rxvt S-F3", "\x1b[25~", {K(X(86))}},
      {"rxvt S-F10", "\x1b[34~", {K(X(93))}},
      {"rxvt shift ins", "\x1b[2$", {K(X(82))}},
      {"rxvt C-Home", "\x1b[7^", {K(X(119))}},
      {"rxvt C-End", "\x1b[8^", {K(X(117))}},
      {"rxvt C-Left", "\x1bOd", {K(X(115))}},
      {"rxvt S-Left", "\x1b[d", {K(X(75))}},
      {"rxvt C-F1", "\x1b[11^", {K(X(94))}},
      {"linux F1", "\x1b[[A", {K(X(59))}},
      {"linux F5", "\x1b[[E", {K(X(63))}},
      // ESC-prefixed Alt.
      {"Alt+x", "\x1bx", {A(X(45))}},
      {"Alt+X", "\x1bX", {A(X(45))}},
      {"Alt+c",
       "\x1b"
       "c",
       {A(X(46))}},
      {"Alt+r", "\x1br", {A(X(19))}},
      {"Alt+1",
       "\x1b"
       "1",
       {A(X(120))}},
      {"Alt+0",
       "\x1b"
       "0",
       {A(X(129))}},
      {"Alt+punctuation", "\x1b.", {A(".")}},
      {"esc esc", "\x1b\x1b", {K("\x1b"), K("\x1b")}},
      {"esc then enter", "\x1b\r", {K("\x1b"), K("\r")}},
      {"cut-off CSI is Alt+[", "\x1b[", {A("[")}},
      // UTF-8 to code page 437.
      {"e acute", "\xc3\xa9", {K("\x82")}},
      {"box vertical", "\xe2\x94\x82", {K("\xb3")}},
      {"unmappable euro", "\xe2\x82\xac", {}},
      {"stray continuation byte", "\x80z", {K("z")}},
      // Sequences in a row.
      {"sequence run", "\x1b[A\x1b[1;2Sx\x1bOP", {K(X(72)), K(X(87)), K("x"), K(X(59))}},
      {"ignored reply then key", "\x1b[?1;2c\x1b[B", {K(X(80))}},
      {"focus event ignored", "\x1b[Iq", {K("q")}},
      {"broken CSI keeps next byte", "\x1b[1;5\x01", {K("\x01")}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Decode(c.bytes), c.events) << c.name;
  }
}

TEST(KeyDecoder, DecodesSgrAndLegacyMouse) {
  // Reports carry column before row, counted from 1, while events hold row before column, counted
  // from 0: "0;10;5" becomes row 4, column 9. Button numbers 0, 1 and 2 on the wire become mask
  // bits 1, 4 and 2. The mask builds up across reports: left then right gives 1, then 3, and
  // releasing left leaves 2. The legacy form adds 32 to each value, so a space is button 0, "!" is
  // coordinate 1 and "#" is 3, a release.
  const Case cases[] = {
      {"left press", "\x1b[<0;10;5M", {"m:4,9,1"}},
      {"press drag release",
       "\x1b[<0;10;5M\x1b[<32;11;5M\x1b[<32;12;6M\x1b[<0;12;6m",
       {"m:4,9,1", "m:4,10,1", "m:5,11,1", "m:5,11,0"}},
      {"right press", "\x1b[<2;1;1M", {"m:0,0,2"}},
      {"middle press", "\x1b[<1;80;25M", {"m:24,79,4"}},
      {"two buttons", "\x1b[<0;3;3M\x1b[<2;3;3M\x1b[<0;3;3m", {"m:2,2,1", "m:2,2,3", "m:2,2,2"}},
      {"wheel up and down", "\x1b[<64;3;2M\x1b[<65;80;25M", {"w:1,2,-1", "w:24,79,1"}},
      {"wheel with a button held", "\x1b[<0;1;1M\x1b[<65;1;1M", {"m:0,0,1", "w:0,0,1"}},
      {"sideways wheel ignored", "\x1b[<66;1;1M\x1b[<67;1;1M", {}},
      {"legacy wheel", "\x1b[M`!!\x1b[Ma!!", {"w:0,0,-1", "w:0,0,1"}},
      {"motion without button", "\x1b[<35;7;8M", {"m:7,6,0"}},
      {"legacy press and release", "\x1b[M !!\x1b[M#!!", {"m:0,0,1", "m:0,0,0"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Decode(c.bytes), c.events) << c.name;
  }
}

std::string P(const std::string& key) {
  return "p:" + key;
}

TEST(KeyDecoder, BracketedPasteIsTextOnly) {
  // Inside the paste markers the ESC byte is dropped and the rest of its sequence stays as text,
  // so a pasted cursor-up yields "[" and "A" and cannot move anything. Carriage returns are
  // dropped too, so pasted text cannot press Enter; the same byte after the end marker is a key
  // again.
  const Case cases[] = {
      {"escape sequences inside",
       "\x1b[200~ab\x1b[Ac\x1bOP\x1b[201~d",
       {P("a"), P("b"), P("["), P("A"), P("c"), P("O"), P("P"), K("d")}},
      {"controls dropped, tab a blank",
       "\x1b[200~x\ry\tz\x1b\x03\x1b[201~",
       {P("x"), P("y"), P(" "), P("z")}},
      {"utf8 inside", "\x1b[200~\xe2\x94\x80\x1b[201~", {P("\xc4")}},
      {"keys work again after", "\x1b[200~\x1b[201~\x1b[A", {K(X(72))}},
      {"enter and F2 inside are text",
       "\x1b[200~1\r\x1b[12~\x1b[201~\r",
       {P("1"), P("["), P("1"), P("2"), P("~"), K("\r")}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Decode(c.bytes), c.events) << c.name;
  }
}

// Characters typed or pasted as UTF-8 arrive as their code page 437 bytes;
// those the code page lacks arrive as nothing, like a key no field takes.
TEST(KeyDecoder, Cp437CharactersTypedAndPasted) {
  const struct {
    const char* text;
    const char* bytes;  // the code page 437 bytes; "" = refused
  } cases[] = {
      {"\u00e9", "\x82"}, {"\u00fc", "\x81"}, {"\u00f1", "\xA4"}, {"\u00df", "\xE1"},
      {"\u00a3", "\x9C"}, {"\u00a5", "\x9D"}, {"\u00c7", "\x80"}, {"\u00c9", "\x90"},
      {"\u00bd", "\xAB"}, {"\u20ac", ""},     {"\u4e2d", ""},     {"\U0001F600", ""},
  };
  for (const auto& c : cases) {
    std::vector<std::string> typed, pasted;
    if (*c.bytes != 0) {
      typed = {K(c.bytes)};
      pasted = {P(c.bytes)};
    }
    EXPECT_EQ(Decode(c.text), typed) << c.text;
    EXPECT_EQ(Decode(std::string("\x1b[200~") + c.text + "\x1b[201~"), pasted) << c.text;
  }
  // Pasted text keeps its characters and drops only the missing ones.
  EXPECT_EQ(Decode("\x1b[200~Caf\u00e9 \u20acM\u00fcller\x1b[201~"),
            (std::vector<std::string>{P("C"), P("a"), P("f"), P("\x82"), P(" "), P("M"), P("\x81"),
                                      P("l"), P("l"), P("e"), P("r")}));
}

TEST(KeyDecoder, WaitsForTheRestOfASplitSequence) {
  struct Split {
    const char* name;
    std::vector<std::string> chunks;
    std::vector<std::string> keys;
  };
  const Split splits[] = {
      {"CSI modifier", {"\x1b[1;", "5H"}, {X(119)}},
      {"lone ESC then bracket", {"\x1b", "[", "A"}, {X(72)}},
      {"utf8", {"\xe2\x94", "\x82"}, {"\xb3"}},
      {"paste end marker", {"\x1b[200~a\x1b[20", "1~b"}, {"a", "b"}},
      {"mouse report", {"\x1b[<0;1", "0;5M"}, {}},
  };
  // There is no flush here, since it would settle the waiting bytes early: after the chunk "\x1b"
  // it would report Esc, and "[" and "A" could no longer join it to make cursor up.
  for (const Split& s : splits) {
    KeyDecoder d;
    std::vector<InputEvent> events;
    for (std::size_t i = 0; i < s.chunks.size(); ++i) {
      d.feed(s.chunks[i], events);
      // After each chunk but the last the decoder must report that it is waiting; after the last
      // it must hold nothing back and be out of paste mode.
      if (i + 1 < s.chunks.size()) {
        EXPECT_TRUE(d.pending()) << s.name << " chunk " << i;
      }
    }
    EXPECT_FALSE(d.pending()) << s.name;
    EXPECT_FALSE(d.inPaste()) << s.name;
    std::vector<std::string> keys;
    // Mouse events are left out, which is why the split mouse report expects an empty list. Its
    // row checks only that the report is held until complete and does not leak out as keys.
    for (const InputEvent& e : events)
      if (e.kind == InputEvent::Kind::kKey) keys.push_back(e.key);
    EXPECT_EQ(keys, s.keys) << s.name;
  }
}

TEST(KeyDecoder, DecodeOneReportsStatus) {
  KeyDecoder d;
  std::vector<InputEvent> out;
  // An incomplete sequence must leave the read position at 0 and add no event, so the caller can
  // try again from the same byte once more input has come.
  StringSource partial("\x1b[15;2");
  EXPECT_EQ(d.decodeOne(partial, out), DecodeStatus::kIncomplete);
  EXPECT_EQ(partial.position(), 0u);
  EXPECT_TRUE(out.empty());

  // Seven bytes make up Shift+F5, and the "x" after them must stay unread: one call takes one
  // sequence.
  StringSource whole("\x1b[15;2~x");
  EXPECT_EQ(d.decodeOne(whole, out), DecodeStatus::kAccepted);
  EXPECT_EQ(whole.position(), 7u);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].key, X(88));

  // A byte that cannot start a character is rejected but still consumed, so a caller that loops
  // moves on to the "a" instead of meeting the same byte for ever.
  StringSource bad(
      "\xff"
      "a");
  // The list still holds the Shift+F5 event and must be emptied before the check that a rejected
  // byte adds none.
  out.clear();
  EXPECT_EQ(d.decodeOne(bad, out), DecodeStatus::kRejected);
  EXPECT_EQ(bad.position(), 1u);
  EXPECT_TRUE(out.empty());
}

TEST(KeyDecoder, ExactSequencesWinOverBuiltInForms) {
  KeyDecoder d;
  // A registered sequence is matched as a whole, and its neighbours keep their built-in meaning:
  // after ESC [11~ is registered, ESC [12~ still decodes as F2.
  d.addSequence("\x1b\t", X(15));    // Linux console Shift+Tab
  d.addSequence("\x1b[11~", X(60));  // a remapped key
  std::vector<InputEvent> events;
  d.feed("\x1b\t\x1b[11~\x1b[12~", events);
  d.flush(events);
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].key, X(15));
  EXPECT_EQ(events[1].key, X(60));
  EXPECT_EQ(events[2].key, X(60));  // built-in F2
}

TEST(KeyDecoder, PcKeyPrefersAltThenCtrlThenShift) {
  // PcKey reports through this variable whether the code it chose is an Alt code. With Ctrl and
  // Shift on F1 the Ctrl code 94 wins; with Alt and Ctrl the Alt code 104 wins and the flag is
  // set. Shift+Del has no code of its own and falls back to plain Del, 83.
  bool alt = false;
  EXPECT_EQ(PcKey(pckey::kF1, kModShift | kModCtrl, alt), X(94));
  EXPECT_FALSE(alt);
  EXPECT_EQ(PcKey(pckey::kF1, kModAlt | kModCtrl, alt), X(104));
  EXPECT_TRUE(alt);
  EXPECT_EQ(PcKey(pckey::kDel, kModShift, alt), X(83));
  // Letter case does not matter to the scan code, and 0 means the character has none. That is why
  // Alt+. in the table above arrives as the character itself with the Alt mark.
  EXPECT_EQ(pckey::AltScanCode('m'), 50);
  EXPECT_EQ(pckey::AltScanCode('Q'), 16);
  EXPECT_EQ(pckey::AltScanCode('9'), 128);
  EXPECT_EQ(pckey::AltScanCode('!'), 0);
}

// Feeds one key string to the caller's decoder, so sequences it has learned apply. Anything but
// exactly one key event comes back as a text such as "<2 events>", which matches no expected key
// and shows the count in the failure. The Alt and paste marks are not reported.
std::string DecodeKey(KeyDecoder& d, const std::string& bytes) {
  std::vector<InputEvent> events;
  d.feed(bytes, events);
  d.flush(events);
  return events.size() == 1 && events[0].kind == InputEvent::Kind::kKey
             ? events[0].key
             : "<" + std::to_string(events.size()) + " events>";
}

// The key strings of real terminal descriptions decode to the PC keys: the
// built-in forms cover the xterm, tmux, screen and rxvt families; sequences
// learned from terminfo cover the rest (the Linux console's ESC Tab).
TEST(KeyDecoder, DecodesTerminfoKeysOfRealTerminals) {
  struct Term {
    const char* name;
    bool builtIn;       // built-in forms alone suffice
    int firstShiftedF;  // kfN of Shift+F1 (0: not checked)
    int f12;            // what the terminal's F12 string decodes to
  };
  // The codes 134 and 85 are F12 and Shift+F2. For rxvt-unicode the two columns agree: Shift+F1 is
  // kf11, so kf12 is Shift+F2, 84 + 1 = 85.
  const Term terms[] = {{"xterm-256color", true, 13, 134}, {"xterm", true, 13, 134},
                        {"tmux-256color", true, 13, 134},  {"screen", true, 0, 134},
                        {"rxvt-unicode", true, 11, 85},    {"linux", false, 0, 85}};
  int known = 0;
  for (const Term& t : terms) {
    const TerminalCaps caps = ReadTerminalCaps(t.name, -1);
    // Terminals that this machine has no description for are passed over, so the result depends on
    // what is installed; the test is skipped only if none was found.
    if (!caps.known) continue;
    ++known;
    KeyDecoder learned;
    LearnTerminalKeys(learned, caps, t.name);
    // F12 is never Shift+F2 (copy record) where the terminal can tell them apart.
    ASSERT_TRUE(caps.keys.count("kf12")) << t.name;
    EXPECT_EQ(DecodeKey(learned, caps.keys.at("kf12")), X(t.f12)) << t.name;
    int checked = 0;
    for (const TerminfoKey& k : TerminfoKeyTable()) {
      auto it = caps.keys.find(k.cap);
      if (it == caps.keys.end()) continue;
      ++checked;
      EXPECT_EQ(DecodeKey(learned, it->second), k.key) << t.name << " " << k.cap;
      if (t.builtIn) {
        KeyDecoder plain;
        EXPECT_EQ(DecodeKey(plain, it->second), k.key) << t.name << " " << k.cap << " built-in";
      }
    }
    // Missing capabilities are skipped in the loop, so this minimum keeps a nearly empty
    // description from passing unnoticed: 4 arrows, 6 navigation keys, 10 function keys and
    // Shift+Tab make 21.
    EXPECT_GE(checked, 21) << t.name;  // arrows, navigation, F1-F10, Shift+Tab
    if (t.firstShiftedF) {
      // For xterm this walks kf13 to kf22 and expects 84 to 93. The learned decoder must agree
      // with the plain one, so learning must not disturb the shifted keys.
      for (int n = 0; n < 10; ++n) {
        const std::string cap = "kf" + std::to_string(t.firstShiftedF + n);
        ASSERT_TRUE(caps.keys.count(cap)) << t.name << " " << cap;
        KeyDecoder plain;
        EXPECT_EQ(DecodeKey(plain, caps.keys.at(cap)), X(84 + n)) << t.name << " " << cap;
        EXPECT_EQ(DecodeKey(learned, caps.keys.at(cap)), X(84 + n)) << t.name << " " << cap;
      }
    }
  }
  if (known == 0) GTEST_SKIP() << "no terminfo database";
}

// Without a terminfo entry the type's name tells whether CSI 23~ / 24~ are
// F11/F12 or Shift+F1/F2.
TEST(KeyDecoder, UnknownTerminalTypesReadF11AndF12ByName) {
  // The default TerminalCaps supplies no key strings, which leaves the name to decide. Names that
  // merely begin with rxvt or linux, such as "linux-16", must give Shift+F1, 84; the others give
  // F11, 133. A null name must be accepted as well.
  const struct {
    const char* term;
    std::string f11;
  } cases[] = {{"rxvt-custom", X(84)},
               {"linux-16", X(84)},
               {"xterm-new", X(133)},
               {"", X(133)},
               {nullptr, X(133)}};
  for (const auto& c : cases) {
    KeyDecoder d;
    LearnTerminalKeys(d, TerminalCaps{}, c.term);
    EXPECT_EQ(DecodeKey(d, "\x1b[23~"), c.f11) << (c.term ? c.term : "null");
  }
}

}  // namespace
}  // namespace vwk
