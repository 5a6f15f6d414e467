#include "VWK-DB/view/forms_io.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <system_error>
#include <utility>

#include "platform/cp437.h"
#include "platform/error.h"
#include "platform/replacing_file.h"

namespace vwk::forms {

namespace fs = std::filesystem;

namespace {

std::string Lines(const std::string& file, std::vector<std::pair<int, std::string>> sorted,
                  const char* prefix) {
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::string out;
  for (const auto& [line, message] : sorted) {
    out += file;
    if (line > 0) out += ":" + std::to_string(line);
    out += std::string(": ") + prefix + message + "\n";
  }
  return out;
}

}  // namespace

std::string Diagnostics::warningText() const {
  return Lines(file, warnings, "warning: ");
}

std::string Diagnostics::text() const {
  return Lines(file, items, "");
}

namespace {

// The whole file in one read of the size it has (a file that grows
// meanwhile is read on to its end).
template <typename Container>
Container ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw ToolError{path + ": cannot open the file"};
  Container data;
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  in.seekg(0, std::ios::beg);
  if (size > 0) {
    data.resize(static_cast<std::size_t>(size));
    in.read(reinterpret_cast<char*>(data.data()), size);
    data.resize(static_cast<std::size_t>(in.gcount()));
  }
  if (in)
    data.insert(data.end(), std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (in.bad()) throw ToolError{path + ": cannot read the file"};
  return data;
}

}  // namespace

Bytes ReadFileBytes(const std::string& path) {
  return ReadWhole<Bytes>(path);
}

std::string ReadFileText(const std::string& path) {
  return ReadWhole<std::string>(path);
}

// Only a path that is not a regular file, a directory included, gives nothing; a file that is
// there but cannot be opened still throws.
std::optional<Bytes> ReadFileIfExists(const std::string& path) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return std::nullopt;
  return ReadFileBytes(path);
}

// Keeps what follows the first ": " of the detail, so that a caller can put its own path in front
// without naming the file twice. Without that separator the whole what() text serves.
std::string ErrorReason(const DosError& e) {
  const std::string& detail = e.detail();
  const auto colon = detail.find(": ");
  return colon == std::string::npos ? e.what() : detail.substr(colon + 2);
}

void WriteFiles(const std::map<std::string, Bytes>& files) {
  HostFiles host({{'C', "/"}});
  WriteFiles(host, files);
}

void WriteFiles(HostFiles& host, const std::map<std::string, Bytes>& files) {
  // Every file written whole before the first is put in place; renaming puts
  // the file itself where a link may have been, and what the link pointed at
  // is never written.
  std::vector<std::unique_ptr<vwk::ReplacingFile>> written;
  std::string current;
  try {
    for (const auto& [path, data] : files) {
      current = path;
      written.push_back(std::make_unique<vwk::ReplacingFile>(host, path, true));
      written.back()->write(
          std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
      written.back()->finishWriting();
    }
    for (auto& file : written) {
      current = file->path();
      file->commit();
    }
  } catch (const DosError& e) {
    throw ToolError{current + ": cannot write the file: " + ErrorReason(e)};
  }
}

void CopyToNewFile(HostFiles& host, const std::string& from, const std::string& to) {
  std::string temporary, placed;
  int in = -1, out = -1;
  try {
    in = host.openExact(from, OpenHow::kRead);
    out = host.createTemporaryExact(to, temporary);
    std::vector<char> buffer(std::size_t{1} << 16);
    for (std::int64_t at = 0;;) {
      const std::size_t n = host.readAt(in, at, buffer.data(), buffer.size());
      if (n == 0) break;
      host.writeAt(out, at, buffer.data(), n);
      at += static_cast<std::int64_t>(n);
    }
    host.sync(out);
    host.close(std::exchange(out, -1));
    host.close(std::exchange(in, -1));
    host.renameExact(temporary, to, false);
    placed = to;
    host.syncDirectoryExact(to);
  } catch (const DosError&) {
    // Tidied as far as the disk lets; the first failure is the one told.
    // The name was free before the copy, so a copy put there goes too.
    auto quietly = [](auto&& step) {
      try {
        step();
      } catch (const DosError&) {
      }
    };
    if (out >= 0) quietly([&] { host.close(out); });
    if (in >= 0) quietly([&] { host.close(in); });
    if (!placed.empty())
      quietly([&] { host.removeExact(placed); });
    else if (!temporary.empty())
      quietly([&] { host.removeExact(temporary); });
    throw;
  }
}

ReplacingFile::ReplacingFile(HostFiles& host, const std::string& path) : path_(path) {
  try {
    file_ = std::make_unique<vwk::ReplacingFile>(host, path, true);
  } catch (const DosError& e) {
    Fail(e);
  }
}

ReplacingFile::~ReplacingFile() = default;

void ReplacingFile::Fail(const DosError& e) {
  throw ToolError{path_ + ": cannot write the file: " + ErrorReason(e)};
}

void ReplacingFile::write(std::string_view bytes) {
  try {
    file_->write(bytes);
  } catch (const DosError& e) {
    Fail(e);
  }
}

void ReplacingFile::commit() {
  try {
    file_->commit();
  } catch (const DosError& e) {
    Fail(e);
  }
}

// An exact match wins; otherwise the first entry equal but for case is taken, in whatever order
// the directory lists them. With no match, or an unreadable directory, the plain joined path comes
// back, which gives the caller a name for its error message.
std::string FindInDir(const std::string& dir, const std::string& name) {
  const std::string joined = JoinPath(dir, name);
  std::error_code ec;
  if (fs::exists(joined, ec)) return joined;
  const std::string want = Upper(name);
  for (fs::directory_iterator it(dir.empty() ? "." : dir, ec), end; !ec && it != end;
       it.increment(ec)) {
    if (Upper(it->path().filename().string()) == want)
      return JoinPath(dir, it->path().filename().string());
  }
  return joined;
}

bool FileExists(const std::string& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

std::string DirOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::string BaseOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// An empty directory means the current one and adds no slash, which fits what DirOf returns for a
// bare file name.
std::string JoinPath(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  return dir.back() == '/' ? dir + name : dir + "/" + name;
}

// Puts a 7-byte header before the data: 0xFD at offset 0, zeros at 1 to 4 and the data's size as a
// 16-bit number at 5.
Bytes MakeImage(const Bytes& data) {
  Bytes out(7 + data.size());
  out[0] = 0xFD;
  PutI16(&out[5], static_cast<int>(data.size()));
  std::copy(data.begin(), data.end(), out.begin() + 7);
  return out;
}

// Drops the header without looking at its marker or size; a file of exactly 7 bytes gives empty
// data.
Bytes ImageData(const Bytes& file, const std::string& name) {
  if (file.size() < 7) throw ToolError{name + ": not an array image file (shorter than 7 bytes)"};
  return Bytes(file.begin() + 7, file.end());
}

// The low byte comes first, and an odd last byte gets a zero high byte: 34 12 FF becomes 0x1234,
// 0x00FF.
std::vector<std::int16_t> WordsOf(const Bytes& data) {
  std::vector<std::int16_t> words((data.size() + 1) / 2);
  for (std::size_t i = 0; i < data.size(); ++i) {
    auto& w = words[i / 2];
    const int byte = data[i];
    w = static_cast<std::int16_t>(i % 2 == 0 ? ((w & 0xFF00) | byte)
                                             : ((w & 0x00FF) | (byte << 8)));
  }
  return words;
}

// The length decides the result: words beyond it are cut off and missing ones read as zeros.
// Passing the original size undoes WordsOf even for an odd count.
Bytes BytesOf(const std::vector<std::int16_t>& words, std::size_t length) {
  Bytes out(length, 0);
  for (std::size_t i = 0; i < length && i / 2 < words.size(); ++i) {
    const auto w = static_cast<std::uint16_t>(words[i / 2]);
    out[i] = static_cast<std::uint8_t>(i % 2 == 0 ? (w & 0xFF) : (w >> 8));
  }
  return out;
}

// Code 0 is shown as U+2400, so no NUL lands in the text; Utf8ToCodes turns that character back
// into 0.
std::string CodeToUtf8(std::uint8_t code) {
  std::string out;
  AppendUtf8(out, code == 0 ? U'\u2400' : Cp437ToUnicode(code));
  return out;
}

std::string CodesToUtf8(std::string_view codes) {
  std::string out;
  for (const char c : codes) out += CodeToUtf8(static_cast<std::uint8_t>(c));
  return out;
}

// All or nothing: one malformed sequence, control character or character outside code page 437
// refuses the whole text. For example C3 A9 gives (3 << 6) | 0x29 = 0xE9, which is code 0x82.
std::optional<std::string> Utf8ToCodes(std::string_view utf8) {
  std::string out;
  std::size_t i = 0;
  while (i < utf8.size()) {
    const auto b = static_cast<unsigned char>(utf8[i]);
    char32_t ch = 0;
    int more = 0;
    if (b < 0x80) {
      ch = b;
    } else if ((b & 0xE0) == 0xC0) {
      ch = b & 0x1F;
      more = 1;
    } else if ((b & 0xF0) == 0xE0) {
      ch = b & 0x0F;
      more = 2;
    } else if ((b & 0xF8) == 0xF0) {
      ch = b & 0x07;
      more = 3;
    } else {
      return std::nullopt;
    }
    ++i;
    for (int m = 0; m < more; ++m, ++i) {
      // Catches both a text that ends inside a sequence and a following byte that is not of the
      // form 10xxxxxx.
      if (i >= utf8.size() || (static_cast<unsigned char>(utf8[i]) & 0xC0) != 0x80) {
        return std::nullopt;
      }
      ch = (ch << 6) | (static_cast<unsigned char>(utf8[i]) & 0x3F);
    }
    if (ch == U'\u2400') {
      out += '\0';
      continue;
    }
    if (ch < 0x20 || ch == 0x7F) return std::nullopt;  // controls are not characters of a line
    const auto code = UnicodeToCp437(ch);
    if (!code || *code == 0) return std::nullopt;
    out += static_cast<char>(*code);
  }
  return out;
}

std::string Upper(std::string_view s) {
  return UpperAscii(s);
}

std::string Trim(std::string_view s) {
  const auto b = s.find_first_not_of(" \t\r");
  if (b == std::string_view::npos) return {};
  const auto e = s.find_last_not_of(" \t\r");
  return std::string(s.substr(b, e - b + 1));
}

std::string TrimRight(std::string_view s) {
  const auto e = s.find_last_not_of(" \t\r");
  return e == std::string_view::npos ? std::string() : std::string(s.substr(0, e + 1));
}

std::vector<std::string> SplitWords(std::string_view line) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
    std::size_t j = i;
    while (j < line.size() && line[j] != ' ' && line[j] != '\t' && line[j] != '\r') ++j;
    // Trailing blanks leave j equal to i, so they add no empty word.
    if (j > i) words.emplace_back(line.substr(i, j - i));
    i = j;
  }
  return words;
}

std::optional<int> ParseInt(std::string_view s) {
  int value = 0;
  if (s.empty()) return std::nullopt;
  const char* first = s.data();
  // from_chars does not accept a leading plus sign, so it is skipped here.
  if (*first == '+') ++first;
  const auto [ptr, ec] = std::from_chars(first, s.data() + s.size(), value);
  // The whole text must be used up: "12a", "12 " and numbers outside int are refused.
  if (ec != std::errc() || ptr != s.data() + s.size()) return std::nullopt;
  return value;
}

// Takes 1 to 8 bytes without an extension, since the period is among the refused characters; bytes
// from 0x80 up pass.
bool IsDosBaseName(std::string_view name) {
  if (name.empty() || name.size() > 8) return false;
  for (const char c : name) {
    const auto u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u == 0x7F) return false;
    if (std::string_view("\".*+,/:;<=>?[\\]|").find(c) != std::string_view::npos) return false;
  }
  return true;
}

namespace {

// The position is the colour's number in an attribute, for parsing and naming alike, so the order
// must stay.
constexpr std::array<const char*, 16> kColourNames = {
    "black",    "blue",         "green",    "cyan",      "red",        "magenta",
    "brown",    "lightgray",    "darkgray", "lightblue", "lightgreen", "lightcyan",
    "lightred", "lightmagenta", "yellow",   "white"};

std::optional<int> ColourCode(std::string_view word) {
  const std::string w = [&] {
    std::string s;
    for (const char c : word) s += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s == "grey"        ? std::string("lightgray")
           : s == "lightgrey" ? std::string("lightgray")
           : s == "darkgrey"  ? std::string("darkgray")
                              : s;
  }();
  for (std::size_t i = 0; i < kColourNames.size(); ++i) {
    if (w == kColourNames[i]) return static_cast<int>(i);
  }
  return std::nullopt;
}

}  // namespace

// Accepts two hex digits or "colour on colour", optionally with "blink". "yellow on blue blink"
// gives 14 | (1 << 4) | 0x80 = 0x9E, the same as "9E".
std::optional<int> ParseAttribute(std::string_view text) {
  const auto words = SplitWords(text);
  if (words.size() == 1 && words[0].size() == 2 &&
      std::isxdigit(static_cast<unsigned char>(words[0][0])) &&
      std::isxdigit(static_cast<unsigned char>(words[0][1]))) {
    return std::stoi(words[0], nullptr, 16);
  }
  if (words.size() != 3 && words.size() != 4) return std::nullopt;
  if (Upper(words[1]) != "ON") return std::nullopt;
  const auto fg = ColourCode(words[0]);
  const auto bg = ColourCode(words[2]);
  // The background has only bits 4 to 6; a value of 8 or more would spill into bit 7, the blink
  // bit.
  if (!fg || !bg || *bg > 7) return std::nullopt;
  int blink = 0;
  if (words.size() == 4) {
    if (Upper(words[3]) != "BLINK") return std::nullopt;
    blink = 0x80;
  }
  return *fg | (*bg << 4) | blink;
}

// The masks keep both indexes inside the table and ignore bits above 7. ParseAttribute reads the
// result back to the same low 8 bits.
std::string AttributeName(int attribute) {
  std::string s = kColourNames[static_cast<std::size_t>(attribute & 15)];
  s += " on ";
  s += kColourNames[static_cast<std::size_t>((attribute >> 4) & 7)];
  if (attribute & 0x80) s += " blink";
  return s;
}

}  // namespace vwk::forms
