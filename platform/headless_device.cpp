#include "platform/headless_device.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>

#include "platform/cp437.h"
#include "platform/key_decoder.h"
#include "platform/quit_signal.h"

namespace vwk {

namespace {

// An extended key is a NUL followed by its scan code. The braces build both characters, where a C
// string would end at the NUL.
std::string X(int scan) {
  return std::string{'\0', static_cast<char>(scan)};
}

// The key string (and Alt flag) of a named key; false when unknown.
bool NamedKey(const std::string& name, std::string& key, bool& alt) {
  struct Named {
    const char* name;
    pckey::Key key;
  };
  static const Named kNav[] = {
      {"up", pckey::kUp},       {"down", pckey::kDown}, {"left", pckey::kLeft},
      {"right", pckey::kRight}, {"home", pckey::kHome}, {"end", pckey::kEnd},
      {"pgup", pckey::kPgUp},   {"pgdn", pckey::kPgDn}, {"ins", pckey::kIns},
      {"del", pckey::kDel},
  };
  static const struct {
    const char* name;
    const char* key;
  } kPlain[] = {{"enter", "\r"}, {"esc", "\x1b"}, {"tab", "\t"},
                {"bs", "\b"},    {"space", " "},  {"lt", "<"}};
  alt = false;
  for (const auto& p : kPlain) {
    if (name == p.name) {
      key = p.key;
      return true;
    }
  }
  // Matched whole, because "tab" is in neither table searched after the prefix has been split off.
  if (name == "s-tab") {
    key = X(15);
    return true;
  }
  // Modifier prefix: "s-", "c-", "a-".
  int mods = 0;
  std::string base = name;
  // "c-left" becomes kModCtrl and "left". "alt-x" is not split here, since its second character is
  // not a hyphen; it is handled further down.
  if (base.size() > 2 && base[1] == '-' && (base[0] == 's' || base[0] == 'c' || base[0] == 'a')) {
    mods = base[0] == 's' ? kModShift : base[0] == 'c' ? kModCtrl : kModAlt;
    base = base.substr(2);
  }
  for (const Named& n : kNav) {
    if (base == n.name) {
      // Only the combinations the PC has: Ctrl with navigation keys.
      if (mods == kModShift) return false;
      key = PcKey(n.key, mods, alt);
      return true;
    }
  }
  // The length test lets "c-f" pass on to the control letters below instead of failing as a
  // function key without a number.
  if (base.size() >= 2 && base[0] == 'f') {
    char* end = nullptr;
    const long n = std::strtol(base.c_str() + 1, &end, 10);
    // The end check refuses "f1x" and "fx". The cast below relies on the function keys having
    // consecutive values from kF1 on.
    if (*end == '\0' && n >= 1 && n <= 10) {
      key = PcKey(static_cast<pckey::Key>(pckey::kF1 + (n - 1)), mods, alt);
      return true;
    }
    return false;
  }
  // Letters map to 1-26, so "c-c" gives 3. The name must already be in lower case, which Token()
  // sees to.
  if (mods == kModCtrl && base.size() == 1 && base[0] >= 'a' && base[0] <= 'z') {
    key = std::string(1, static_cast<char>(base[0] - 'a' + 1));
    return true;
  }
  if (name.size() == 5 && name.compare(0, 4, "alt-") == 0) {
    const int scan = pckey::AltScanCode(name[4]);
    if (scan == 0 || name[4] == '-' || name[4] == '=') return false;
    key = X(scan);
    alt = true;
    return true;
  }
  return false;
}

// The result counts only when ok is true. strtol clamps a number too large for long, so such a
// value still fails the range check before the cast to int.
int ParseInt(const std::string& word, bool& ok) {
  char* end = nullptr;
  const long v = std::strtol(word.c_str(), &end, 10);
  ok = !word.empty() && *end == '\0' && v >= -100000 && v <= 100000;
  return static_cast<int>(v);
}

int ButtonBit(const std::string& word) {
  const std::string w = LowerAscii(word);
  if (w == "left") return 1;
  if (w == "right") return 2;
  if (w == "middle") return 4;
  return 0;
}

std::string Hex2(std::uint8_t b) {
  static constexpr char kDigits[] = "0123456789abcdef";
  return {kDigits[b >> 4], kDigits[b & 15]};
}

// A key script being read: the items so far, the line for messages and the
// mouse buttons held down.
class KeyScriptReader {
 public:
  std::vector<ScriptItem> items;
  // Counted by ParseKeyScript, since the reader itself is handed only single characters and
  // tokens.
  int line = 1;

  [[noreturn]] void Fail(const std::string& what) const {
    throw ScriptError("key script line " + std::to_string(line) + ": " + what);
  }

  // The UTF-8 character at text[i], typed; returns its length in bytes.
  std::size_t Character(std::string_view text, std::size_t i) {
    const auto b = static_cast<unsigned char>(text[i]);
    // The lead byte gives the length: 0xC3 masked with 0xE0 is 0xC0, so two bytes are taken. The
    // check below keeps substr from silently returning a shortened character.
    const std::size_t len = b < 0x80 ? 1 : (b & 0xe0) == 0xc0 ? 2 : (b & 0xf0) == 0xe0 ? 3 : 4;
    if (i + len > text.size()) Fail("cut-off UTF-8 character");
    const std::string cp = Utf8ToCp437(text.substr(i, len));
    if (cp.size() != 1) Fail("character not in code page 437: " + std::string(text.substr(i, len)));
    Input(KeyEvent(cp));
    return len;
  }

  // The words between "<" and ">".
  void Token(const std::string& token) {
    if (token.find('\n') != std::string::npos) Fail("named key spans lines: <" + token + ">");
    std::istringstream in(token);
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    if (words.empty()) Fail("empty <>");
    const std::string head = LowerAscii(words[0]);
    if (head == "paste") {
      Paste(token);
    } else if (head == "resize") {
      Resize(token, words);
    } else if (head == "wheel") {
      Wheel(token, words);
    } else if (head == "press" || head == "release" || head == "move") {
      Button(token, words, head);
    } else if (head == "wait") {
      Wait(token, words);
    } else if (head == "mark") {
      Mark(token, words);
    } else {
      if (words.size() != 1) Fail("unknown <" + token + ">");
      NamedKeys(token, head);
    }
  }

 private:
  // A new ScriptItem already has kind kInput, so only the event has to be filled in.
  void Input(InputEvent e) {
    ScriptItem item;
    item.event = std::move(e);
    items.push_back(std::move(item));
  }

  // A mouse event at 1-based `row` and `col` with the buttons held.
  InputEvent Mouse(int row, int col) const {
    InputEvent e;
    e.kind = InputEvent::Kind::kMouse;
    // Script positions are 1-based and events 0-based. The row is still a terminal row here;
    // poll() turns it into a grid row.
    e.row = row - 1;
    e.col = col - 1;
    e.buttons = buttons_;
    return e;
  }

  // <paste TEXT>: its characters, marked as pasted.
  void Paste(const std::string& token) {
    // The 5 is the length of "paste", which must therefore open the token directly. Blanks before
    // the text are skipped and those after it are kept.
    const std::size_t at = token.find_first_not_of(' ', 5);
    if (token.size() < 6 || token[5] != ' ' || at == std::string::npos)
      Fail("<paste TEXT> expected");
    const std::string cp = Utf8ToCp437(token.substr(at));
    // Code page 437 has one byte per character, so a loop over bytes gives one key event per
    // character.
    for (char ch : cp) {
      InputEvent e = KeyEvent(std::string(1, ch));
      e.pasted = true;
      Input(e);
    }
  }

  // <resize COLUMNS ROWS>
  void Resize(const std::string& token, const std::vector<std::string>& words) {
    bool okC = false, okR = false;
    if (words.size() != 3) Fail("<resize COLUMNS ROWS> expected");
    ScriptItem item;
    item.kind = ScriptItem::Kind::kResize;
    item.columns = ParseInt(words[1], okC);
    item.rows = ParseInt(words[2], okR);
    // Zero must be refused: in HeadlessOptions it means a terminal as large as the grid.
    if (!okC || !okR || item.columns < 1 || item.rows < 1 || item.columns > 1000 ||
        item.rows > 1000)
      Fail("<" + token + ">: sizes 1-1000 expected");
    items.push_back(item);
  }

  // <wheel ROW COLUMN up|down>
  void Wheel(const std::string& token, const std::vector<std::string>& words) {
    bool okR = false, okC = false;
    if (words.size() != 4) Fail("<wheel ROW COLUMN up|down> expected");
    const int r = ParseInt(words[1], okR);
    const int col = ParseInt(words[2], okC);
    const std::string dir = LowerAscii(words[3]);
    if (!okR || !okC || r < 1 || r > 50 || col < 1 || col > CellGrid::kColumns ||
        (dir != "up" && dir != "down"))
      Fail("<" + token + ">: row 1-50, column 1-80 and up or down expected");
    InputEvent e = Mouse(r, col);
    e.wheel = dir == "up" ? -1 : 1;
    Input(e);
  }

  // <press ROW COLUMN [BUTTON]>, <release ROW COLUMN [BUTTON]>, <move ROW COLUMN>
  void Button(const std::string& token, const std::vector<std::string>& words,
              const std::string& head) {
    // A move names no button; it reports those still held from earlier presses.
    const std::size_t maxWords = head == "move" ? 3 : 4;
    if (words.size() < 3 || words.size() > maxWords) Fail("<" + token + ">: expected ROW COLUMN");
    bool okR = false, okC = false;
    const int r = ParseInt(words[1], okR);
    const int col = ParseInt(words[2], okC);
    if (!okR || !okC || r < 1 || r > 50 || col < 1 || col > CellGrid::kColumns)
      Fail("<" + token + ">: row 1-50 and column 1-80 expected");
    int bit = 1;
    if (words.size() == 4) {
      bit = ButtonBit(words[3]);
      if (bit == 0) Fail("<" + token + ">: button is left, right or middle");
    }
    // The state changes before the event is built, so a press includes its own button and a
    // release no longer does. Pressing left and then right gives 1 and 3; releasing left then
    // leaves 2.
    if (head == "press") buttons_ |= bit;
    if (head == "release") buttons_ &= ~bit;
    Input(Mouse(r, col));
  }

  // <wait SECONDS>
  void Wait(const std::string& token, const std::vector<std::string>& words) {
    if (words.size() != 2) Fail("<wait SECONDS> expected");
    char* end = nullptr;
    const double s = std::strtod(words[1].c_str(), &end);
    // strtod also accepts "inf" and "nan", which the finite check keeps away from the clock.
    if (*end != '\0' || !std::isfinite(s) || s < 0 || s > 1e7)
      Fail("bad seconds in <" + token + ">");
    ScriptItem item;
    item.kind = ScriptItem::Kind::kWait;
    item.seconds = s;
    items.push_back(item);
  }

  // <mark NAME>: the name is the rest of the token, inner blanks kept.
  void Mark(const std::string& token, const std::vector<std::string>& words) {
    if (words.size() < 2) Fail("<mark NAME> expected");
    ScriptItem item;
    item.kind = ScriptItem::Kind::kMark;
    // The search starts behind the first word so that a name also found inside "mark" is not
    // matched there: for "mark ar" it finds position 5, not 1.
    const std::size_t start = token.find(words[1], token.find(words[0]) + words[0].size());
    item.name = token.substr(start);
    while (!item.name.empty() && item.name.back() == ' ') item.name.pop_back();
    items.push_back(item);
  }

  // <NAME> or <NAME*COUNT>: a named key, typed COUNT times.
  void NamedKeys(const std::string& token, std::string name) {
    int repeat = 1;
    // "down*3" is cut at the star into the name "down" and a count of 3; without a star the key is
    // typed once.
    if (const std::size_t star = name.find('*'); star != std::string::npos) {
      bool ok = false;
      repeat = ParseInt(name.substr(star + 1), ok);
      if (!ok || repeat < 1 || repeat > 10000) Fail("bad repeat count in <" + token + ">");
      name.resize(star);
    }
    std::string key;
    bool alt = false;
    if (!NamedKey(name, key, alt)) Fail("unknown key <" + token + ">");
    for (int k = 0; k < repeat; ++k) Input(KeyEvent(key, alt));
  }

  // Bits from ButtonBit, kept from token to token for the whole script.
  int buttons_ = 0;
};

}  // namespace

// One pass in which each branch moves i forward or throws. Outside angle brackets, line ends are
// dropped and other characters become keys.
std::vector<ScriptItem> ParseKeyScript(std::string_view text) {
  KeyScriptReader reader;
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '\n') {
      ++reader.line;
      ++i;
    } else if (c == '\r') {
      ++i;
    } else if (c != '<') {
      i += reader.Character(text, i);
    } else {
      // The first ">" closes the token, so no token can contain one. Outside a token, ">" is typed
      // like other characters.
      const std::size_t close = text.find('>', i + 1);
      if (close == std::string_view::npos)
        reader.Fail("\"<\" without \">\" (use <lt> for a literal \"<\")");
      reader.Token(std::string(text.substr(i + 1, close - i - 1)));
      i = close + 1;
    }
  }
  // The explicit move is needed because a member of a local object is not moved from automatically
  // on return.
  return std::move(reader.items);
}

LocalTime ParseClock(std::string_view text) {
  const std::string s(text);
  LocalTime t;
  int consumed = 0;
  // %n does not add to the count of 6. It stores how much was read, and comparing that with the
  // length refuses trailing text.
  if (std::sscanf(s.c_str(), "%4d-%2d-%2d %2d:%2d:%2d%n", &t.year, &t.month, &t.day, &t.hour,
                  &t.minute, &t.second, &consumed) != 6 ||
      static_cast<std::size_t>(consumed) != s.size())
    throw ScriptError("VWK_CLOCK: expected \"YYYY-MM-DD HH:MM:SS\", got \"" + s + "\"");
  std::tm tm{};
  tm.tm_year = t.year - 1900;
  tm.tm_mon = t.month - 1;
  tm.tm_mday = t.day;
  tm.tm_hour = t.hour;
  tm.tm_min = t.minute;
  tm.tm_sec = t.second;
  // timegm carries fields that are out of range into the next ones, so converting back exposes
  // them: 1990-02-30 returns as March 2 and fails the month comparison.
  const std::time_t when = timegm(&tm);
  std::tm back{};
  gmtime_r(&when, &back);
  if (t.year < 1980 || t.year > 2099 || back.tm_mon != t.month - 1 || back.tm_mday != t.day ||
      back.tm_hour != t.hour || back.tm_min != t.minute || back.tm_sec != t.second)
    throw ScriptError("VWK_CLOCK: not a date and time from 1980 to 2099: \"" + s + "\"");
  // 10:30:00 gives 37800.
  t.secondsSinceMidnight = t.hour * 3600 + t.minute * 60 + t.second;
  return t;
}

// With viewRows 3, 4, 5, grid row 4 is found at index 1 and yields text[1]; without a view it
// yields text[3]. The pointer refers into text and is good only while text is unchanged.
const std::string* ScreenDump::row(int gridRow) const {
  int index = gridRow - 1;
  if (!viewRows.empty()) {
    const auto at = std::find(viewRows.begin(), viewRows.end(), gridRow);
    index = at == viewRows.end() ? -1 : static_cast<int>(at - viewRows.begin());
  }
  if (index < 0 || index >= static_cast<int>(text.size())) return nullptr;
  return &text[static_cast<std::size_t>(index)];
}

std::string ScreenDump::screenText() const {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // The separator goes before each row but the first, so the result has no newline at the end.
    if (i) out.push_back('\n');
    out += text[i];
  }
  return out;
}

// Rows of the view that lie outside the grid are left out. The same row list drives both the text
// and the attributes, so the two blocks match line for line. The cursor stays in grid coordinates
// even when its row is not in the view.
std::string FormatScreenDump(std::string_view name, const CellGrid& grid,
                             const std::vector<int>* view) {
  const int page = grid.activePage();
  const CursorPos cur = grid.cursor();
  std::vector<int> rows;
  if (view) {
    for (int r : *view)
      if (r >= 0 && r < grid.rows()) rows.push_back(r);
  } else {
    for (int r = 0; r < grid.rows(); ++r) rows.push_back(r);
  }
  std::string out = "@@ screen " + std::string(name) + "\n";
  out += "cursor " + std::to_string(cur.row + 1) + " " + std::to_string(cur.col + 1) +
         (grid.cursorVisible() ? " shown" : " hidden") +
         (grid.cursorIsBlock() ? " block\n" : " underline\n");
  if (view) {
    out += "view";
    for (int r : rows) out += " " + std::to_string(r + 1);
    out += "\n";
  }
  out += "text\n";
  for (int r : rows) {
    for (int c = 0; c < grid.columns(); ++c) {
      const char32_t u = Cp437ToUnicode(grid.charAt(page, r, c));
      // A cell that maps to U+0000 becomes a blank, which keeps NUL bytes out of the text.
      AppendUtf8(out, u == 0 ? U' ' : u);
    }
    out.push_back('\n');
  }
  out += "attributes\n";
  for (int r : rows) {
    for (int c = 0; c < grid.columns(); ++c) out += Hex2(grid.attrAt(page, r, c));
    out.push_back('\n');
  }
  out += "@@ end\n";
  return out;
}

// Follows the layout of FormatScreenDump with a fixed cursor line, so one reader serves both. Each
// text line gets an attribute line with two digits per byte.
std::string FormatNoticeDump(std::string_view name, const std::vector<std::string>& lines) {
  std::string out = "@@ screen " + std::string(name) + "\ncursor 1 1 hidden underline\nnotice\n";
  out += "text\n";
  for (const std::string& line : lines) out += line + "\n";
  out += "attributes\n";
  for (const std::string& line : lines) {
    for (std::size_t i = 0; i < line.size(); ++i) out += "07";
    out.push_back('\n');
  }
  out += "@@ end\n";
  return out;
}

// Checks the lines strictly in the order they are written. At each step, line holds the one to be
// examined next, so an optional view or notice line must be followed by another read before the
// test for "text".
std::vector<ScreenDump> ReadScreenDumps(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw ScriptError("cannot read screen dumps from " + path);
  std::vector<ScreenDump> dumps;
  std::string line;
  // Throws in each case, so the code after a failed check never runs on bad data.
  auto bad = [&](const std::string& what) { throw ScriptError(path + ": " + what); };
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    if (line.rfind("@@ screen ", 0) != 0) bad("expected \"@@ screen\", got \"" + line + "\"");
    ScreenDump d;
    d.name = line.substr(10);
    if (!std::getline(in, line)) bad("cut off");
    {
      std::istringstream w(line);
      std::string word, shown, shape;
      w >> word >> d.cursorRow >> d.cursorCol >> shown >> shape;
      if (word != "cursor" || !w) bad("bad cursor line \"" + line + "\"");
      d.cursorShown = shown == "shown";
      d.cursorBlock = shape == "block";
    }
    if (!std::getline(in, line)) bad("cut off");
    if (line.rfind("view ", 0) == 0) {
      std::istringstream w(line.substr(5));
      int row = 0;
      while (w >> row) {
        // Rows must rise strictly, which also refuses duplicates.
        if (row < 1 || (!d.viewRows.empty() && row <= d.viewRows.back()))
          bad("bad view line \"" + line + "\"");
        d.viewRows.push_back(row);
      }
      // The loop stops both at the end of the line and at something that is not a number; only the
      // first sets eof.
      if (!w.eof() || d.viewRows.empty()) bad("bad view line \"" + line + "\"");
      if (!std::getline(in, line)) bad("cut off");
    } else if (line == "notice") {
      d.notice = true;
      if (!std::getline(in, line)) bad("cut off");
    }
    if (line != "text") bad("expected \"text\"");
    while (std::getline(in, line) && line != "attributes") d.text.push_back(line);
    while (std::getline(in, line) && line != "@@ end") {
      std::vector<std::uint8_t> row;
      if (line.size() % 2) bad("odd attribute line");
      for (std::size_t i = 0; i + 1 < line.size(); i += 2)
        row.push_back(static_cast<std::uint8_t>(std::stoi(line.substr(i, 2), nullptr, 16)));
      d.attrs.push_back(std::move(row));
    }
    // The loop above also ends when the file does, and this test tells that apart from a complete
    // dump.
    if (line != "@@ end") bad("dump \"" + d.name + "\" cut off");
    if (d.attrs.size() != d.text.size()) bad("text and attribute rows differ");
    dumps.push_back(std::move(d));
  }
  return dumps;
}

HeadlessOptions HeadlessOptions::FromEnvironment() {
  HeadlessOptions o;
  const char* keys = std::getenv("VWK_KEYS");
  // An empty value is treated like an unset one.
  if (!keys || !*keys) throw ScriptError("VWK_KEYS is not set");
  std::ifstream in(keys, std::ios::binary);
  if (!in) throw ScriptError(std::string("VWK_KEYS: cannot read ") + keys);
  std::ostringstream text;
  text << in.rdbuf();
  o.script = ParseKeyScript(text.str());
  if (const char* s = std::getenv("VWK_SCREEN")) o.screenPath = s;
  if (const char* c = std::getenv("VWK_CLOCK"); c && *c) o.start = ParseClock(c);
  if (const char* p = std::getenv("VWK_PRINTER")) o.printer = p;
  const char* cp = std::getenv("VWK_PRINTER_CP437");
  // Only the exact value "1" switches this on; the mouse setting below is likewise switched off
  // only by "1".
  o.printerCp437 = cp && std::strcmp(cp, "1") == 0;
  const char* nm = std::getenv("VWK_NOMOUSE");
  o.mouse = !(nm && std::strcmp(nm, "1") == 0);
  if (const char* r = std::getenv("VWK_ROWS")) {
    const int rows = std::atoi(r);
    // Anything but 43 or 50, including text that is not a number, falls back to 25.
    o.rows = (rows == 43 || rows == 50) ? rows : 25;
  }
  if (const char* t = std::getenv("VWK_TERMINAL_SIZE"); t && *t) {
    int cols = 0, rows = 0, used = 0;
    // "80x24" sets cols to 80, rows to 24 and used to 5, where the string must end.
    if (std::sscanf(t, "%dx%d%n", &cols, &rows, &used) != 2 || t[used] != '\0' || cols < 1 ||
        rows < 1 || cols > 1000 || rows > 1000)
      throw ScriptError(std::string("VWK_TERMINAL_SIZE: expected COLUMNSxROWS, got \"") + t + "\"");
    o.terminalColumns = cols;
    o.terminalRows = rows;
  }
  return o;
}

// printer_ is built from options_, so options_ must stay declared before it in the class.
HeadlessDevice::HeadlessDevice(HeadlessOptions options)
    : options_(std::move(options)), printer_(options_.printer, options_.printerCp437) {
  quit::InstallHandlers();
  if (!options_.screenPath.empty()) {
    // Dumps of an earlier run must not be mistaken for this run's.
    std::FILE* f = std::fopen(options_.screenPath.c_str(), "w");
    if (!f) throw ScriptError("VWK_SCREEN: cannot write " + options_.screenPath);
    std::fclose(f);
  }
}

HeadlessDevice::~HeadlessDevice() {
  // The printer command is waited for while a signal can still end the wait.
  printer_.close();
  quit::RemoveHandlers();
  // An exception must not leave a destructor, so a final dump that throws is given up.
  try {
    finish();
  } catch (...) {
  }
}

// The final dump is written before the throw, so a run ended by a signal still leaves its last
// screen.
void HeadlessDevice::endOnSignal() {
  if (quit::Requested() == 0) return;
  finish();
  throw InputClosed{};
}

// Signals are looked at only after a failed write. Without one, the failure goes back to the
// caller as false.
bool HeadlessDevice::printerWrite(std::string_view bytes) {
  const bool ok = printer_.write(bytes);
  if (!ok) endOnSignal();
  return ok;
}

// Keeps a copy, so a dump can still be made once the caller's grid is gone. last_ has to be set
// before the view is updated, because small() and shownRows() read it.
void HeadlessDevice::remember(const CellGrid& screen) {
  if (!last_)
    last_ = std::make_unique<CellGrid>(screen);
  else
    *last_ = screen;
  if (!small()) view_.update(screen, std::min(shownRows(), screen.rows()));
}

// Without a set terminal size, the height follows the last grid seen, or the configured mode
// before the first one.
int HeadlessDevice::shownRows() const {
  if (options_.terminalRows > 0) return options_.terminalRows;
  return last_ ? last_->rows() : terminalRows();
}

// Worked out afresh on each call, so a resize step takes effect immediately.
bool HeadlessDevice::small() const {
  const int cols = options_.terminalColumns > 0 ? options_.terminalColumns : CellGrid::kColumns;
  return !TerminalFits(last_ ? last_->rows() : terminalRows(), shownRows(), cols);
}

void HeadlessDevice::dump(std::string_view name) {
  // Until present() or wait() has supplied a screen there is nothing to write, and the request is
  // dropped silently.
  if (options_.screenPath.empty() || !last_) return;
  // Appends, so the dumps of a run follow one another in the file the constructor emptied.
  std::FILE* f = std::fopen(options_.screenPath.c_str(), "a");
  if (!f) return;
  std::string text;
  if (small()) {
    const int cols = options_.terminalColumns > 0 ? options_.terminalColumns : CellGrid::kColumns;
    text = FormatNoticeDump(name, SmallTerminalNotice(last_->rows(), shownRows(), cols));
  } else if (shownRows() < last_->rows()) {
    text = FormatScreenDump(name, *last_, &view_.rows());
  } else {
    text = FormatScreenDump(name, *last_);
  }
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
}

// Reached from a signal, from the end of the script and from the destructor. The flag is set
// before the dump so that "end" is written at most once.
void HeadlessDevice::finish() {
  if (finished_) return;
  finished_ = true;
  dump("end");
}

// Stores the size only; the view is brought up to date by remember(), which wait() calls right
// afterwards.
void HeadlessDevice::resize(const ScriptItem& item) {
  options_.terminalColumns = item.columns;
  options_.terminalRows = item.rows;
}

// Never moves the clock or writes a mark. At such a step it returns nothing and leaves the step
// for wait(), which keeps input behind it held back.
std::optional<InputEvent> HeadlessDevice::poll() {
  endOnSignal();
  if (quitRequested_) throw QuitRequested{};
  while (next_ < options_.script.size()) {
    const ScriptItem& item = options_.script[next_];
    if (item.kind == ScriptItem::Kind::kResize) {
      resize(item);
      ++next_;
      continue;
    }
    if (item.kind != ScriptItem::Kind::kInput) return std::nullopt;
    ++next_;
    // A copy, since the row is changed below and the script item should stay as parsed.
    InputEvent e = item.event;
    if (small()) {
      // The notice: only its quit keys count.
      if (e.kind == InputEvent::Kind::kKey && IsNoticeQuitKey(e.key)) {
        // Remembered so that later calls of poll() and wait() throw again even if this exception
        // is caught.
        quitRequested_ = true;
        throw QuitRequested{};
      }
      // The input has already been consumed, so keys and mouse events sent to the notice are lost
      // and do not reappear after a resize.
      continue;
    }
    if (e.kind == InputEvent::Kind::kMouse) e.row = view_.gridRow(e.row);
    view_.inputTaken();
    return e;
  }
  return std::nullopt;
}

void HeadlessDevice::present(const CellGrid& screen) {
  remember(screen);
}

// Works through the script until the deadline is reached or the next step is input. That input is
// left in place for poll() to fetch.
void HeadlessDevice::wait(const CellGrid& screen, std::optional<double> deadline) {
  remember(screen);
  endOnSignal();
  if (quitRequested_) throw QuitRequested{};
  for (;;) {
    // The deadline first: after a <wait> step the program redraws (a clock)
    // before a following mark is taken.
    if (deadline && *deadline <= clock_) return;
    if (next_ < options_.script.size() &&
        options_.script[next_].kind == ScriptItem::Kind::kResize) {
      resize(options_.script[next_]);
      ++next_;
      // Brings the view in line with the new size before a following mark is dumped.
      remember(screen);
      continue;
    }
    if (next_ < options_.script.size() && options_.script[next_].kind == ScriptItem::Kind::kMark) {
      dump(options_.script[next_].name);
      ++next_;
      continue;
    }
    // A deadline still ahead does not keep the run going once the script is used up.
    if (next_ >= options_.script.size()) {
      finish();
      throw InputClosed{};
    }
    const ScriptItem& item = options_.script[next_];
    if (item.kind == ScriptItem::Kind::kInput) return;
    // A <wait> step.
    if (waitLeft_ < 0) waitLeft_ = item.seconds;
    // At clock 1000 with a 5 s step and deadline 1002, 2 is less than 5: 3 s stay in waitLeft_,
    // the clock becomes 1002 and the step remains current. If the deadline is 1005, the step is
    // finished instead and the check at the top of the loop returns.
    if (deadline && *deadline - clock_ < waitLeft_) {
      waitLeft_ -= *deadline - clock_;
      clock_ = *deadline;
      return;
    }
    clock_ += waitLeft_;
    // Marks the next wait step as not yet begun; 0 would read as a step with no time left.
    waitLeft_ = -1;
    ++next_;
  }
}

// timegm and gmtime_r treat the start as UTC, so the host's time zone and daylight saving cannot
// shift the result.
LocalTime HeadlessDevice::localTime() const {
  std::tm tm{};
  tm.tm_year = options_.start.year - 1900;
  tm.tm_mon = options_.start.month - 1;
  tm.tm_mday = options_.start.day;
  tm.tm_hour = options_.start.hour;
  tm.tm_min = options_.start.minute;
  tm.tm_sec = options_.start.second;
  const double elapsed = clock_ - kClockStart;
  const double whole = std::floor(elapsed);
  // Whole seconds carry over into the date: 23:59:59 plus 2 s is 00:00:01 on the next day.
  const std::time_t when = timegm(&tm) + static_cast<std::time_t>(whole);
  std::tm now{};
  gmtime_r(&when, &now);
  LocalTime t;
  t.year = now.tm_year + 1900;
  t.month = now.tm_mon + 1;
  t.day = now.tm_mday;
  t.hour = now.tm_hour;
  t.minute = now.tm_min;
  t.second = now.tm_sec;
  // The fraction appears only here: 1.25 s after 10:30:00, second is 1 and this value is 37801.25.
  t.secondsSinceMidnight = t.hour * 3600 + t.minute * 60 + t.second + (elapsed - whole);
  return t;
}

int HeadlessDevice::runShell(std::string_view) {
  // Nobody is there to talk to an interactive shell: the request is recorded.
  programsRun_.emplace_back("<shell>");
  return 0;
}

int HeadlessDevice::runProgram(const std::string& path, const std::vector<std::string>& args) {
  std::string entry = path;
  // Arguments are joined without quoting, so one that contains a blank looks like two in the
  // record.
  for (const std::string& a : args) entry += " " + a;
  programsRun_.push_back(entry);
  return 0;
}

}  // namespace vwk
