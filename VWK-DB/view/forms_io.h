// Shared pieces of the form tool: diagnostics, array image files on the host,
// little-endian words, code page 437 text in UTF-8 sources, colour names and
// DOS base names.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"
#include "platform/host_files.h"
#include "platform/replacing_file.h"

namespace vwk::forms {

using Bytes = std::vector<std::uint8_t>;

// Messages "file:line: message" collected while reading a source or data file.
struct Diagnostics {
  std::string file;
  std::vector<std::pair<int, std::string>> items;  // line (0 = none), message

  // Warnings are told but do not stop a command.
  std::vector<std::pair<int, std::string>> warnings;

  void add(int line, std::string message) { items.emplace_back(line, std::move(message)); }
  void warn(int line, std::string message) { warnings.emplace_back(line, std::move(message)); }
  bool any() const { return !items.empty(); }
  std::string text() const;
  std::string warningText() const;  // "file:line: warning: message" lines
};

// Thrown for a file that cannot be read or is not what the command expects.
struct ToolError {
  std::string message;
  bool wholeLine = false;  // printed as it stands, without the program's name before it
};

// Exit statuses of the tools' commands.
inline constexpr int kExitOk = 0;
inline constexpr int kExitDataError = 1;
inline constexpr int kExitMisuse = 2;

// ---- host files ----
Bytes ReadFileBytes(const std::string& path);       // throws ToolError
std::string ReadFileText(const std::string& path);  // the same as text
std::optional<Bytes> ReadFileIfExists(const std::string& path);
// Writes every file whole (paths on the host): each into a new temporary
// beside it (a unique name, created where no file or link is), synced; once
// all are written each is renamed over its name and the folder synced. A
// link in the way is replaced by the file itself, never written through.
// Throws ToolError and leaves no temporary.
void WriteFiles(const std::map<std::string, Bytes>& files);
void WriteFiles(HostFiles& host, const std::map<std::string, Bytes>& files);
// Copies the host file `from` to the new name `to`: written under a
// temporary beside it, synced, then renamed to a name nobody has taken (an
// existing `to`, a link included, is refused and left as it is). A failure
// leaves no copy and no temporary; it is a DosError naming the file.
void CopyToNewFile(HostFiles& host, const std::string& from, const std::string& to);
// One file written in pieces the way WriteFiles writes a whole one: the
// host file layer's replacing write (platform/replacing_file.h), with its
// failures as ToolError naming the path. Until commit() the file at `path`
// is as it was; a writer destroyed before it removes its temporary.
class ReplacingFile {
 public:
  ReplacingFile(HostFiles& host, const std::string& path);
  ~ReplacingFile();
  ReplacingFile(const ReplacingFile&) = delete;
  ReplacingFile& operator=(const ReplacingFile&) = delete;
  void write(std::string_view bytes);
  void commit();

 private:
  [[noreturn]] void Fail(const DosError& e);
  std::string path_;
  std::unique_ptr<vwk::ReplacingFile> file_;
};
// The host's reason of a failed file operation ("permission denied").
std::string ErrorReason(const DosError& e);
// The path of `name` in `dir`, matched without regard to case; the plain
// joined path when no such file exists.
std::string FindInDir(const std::string& dir, const std::string& name);
bool FileExists(const std::string& path);
std::string DirOf(const std::string& path);
std::string BaseOf(const std::string& path);  // file name without directories
std::string JoinPath(const std::string& dir, const std::string& name);

// ---- array image files ----
Bytes MakeImage(const Bytes& data);  // FDh, segment 0, offset 0, length, data
// The data part (bytes from offset 7); ToolError when shorter than 7 bytes.
Bytes ImageData(const Bytes& file, const std::string& name);

// ---- words ----
std::vector<std::int16_t> WordsOf(const Bytes& data);  // odd tail padded with 0
Bytes BytesOf(const std::vector<std::int16_t>& words, std::size_t length);
inline std::int16_t GetI16(const std::uint8_t* p) {
  return static_cast<std::int16_t>(p[0] | (p[1] << 8));
}
inline void PutI16(std::uint8_t* p, int v) {
  p[0] = static_cast<std::uint8_t>(v & 0xFF);
  p[1] = static_cast<std::uint8_t>((v >> 8) & 0xFF);
}

// ---- text ----
// Code page 437 codes to UTF-8 and back. Code 0 is written as U+2400 so that
// it stays apart from the blank. FromUtf8 returns nothing when a character
// has no code.
std::string CodesToUtf8(std::string_view codes);
std::optional<std::string> Utf8ToCodes(std::string_view utf8);
std::string CodeToUtf8(std::uint8_t code);

std::string Upper(std::string_view s);
std::string Trim(std::string_view s);
std::string TrimRight(std::string_view s);
std::vector<std::string> SplitWords(std::string_view line);
std::optional<int> ParseInt(std::string_view s);

// A DOS base name: 1 to 8 characters, none of them a blank, control, dot or
// one of  " * + , / : ; < = > ? [ \ ] |
bool IsDosBaseName(std::string_view name);

// "yellow on blue", "white on red blink", or two hex digits ("1E").
std::optional<int> ParseAttribute(std::string_view text);
std::string AttributeName(int attribute);

}  // namespace vwk::forms
