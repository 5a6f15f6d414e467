#include "VWK-DB/view/definition.h"

#include <sys/stat.h>

#include <filesystem>

#include "VWK-DB/files/pack_plan.h"
#include "platform/error.h"

namespace vwk::forms {

// Each word holds two characters, the low byte first: 0x4241 gives "AB". The unsigned cast keeps
// the shift from dragging a sign bit along. The caller must make sure that four words exist from
// `at`.
std::string Name8(const std::vector<std::int16_t>& words, std::size_t at) {
  std::string name;
  for (std::size_t i = 0; i < 4; ++i) {
    const auto w = static_cast<std::uint16_t>(words[at + i]);
    name += static_cast<char>(w & 0xFF);
    name += static_cast<char>(w >> 8);
  }
  while (!name.empty() && (name.back() == ' ' || name.back() == '\0')) name.pop_back();
  return name;
}

namespace {

// A form change cut short leaves its plan beside the form: until a program
// that may write puts the old files back, its definition and data file may
// be of two different versions, so nothing of it is read.
void RefuseUnfinishedChange(const std::string& path) {
  std::vector<std::string> pending;
  try {
    HostFiles host{{{'C', "/"}}};
    pending = PendingChanges(host, std::filesystem::absolute(path).string());
  } catch (const DosError&) {  // a folder that cannot be listed holds no plan to heed
    return;
  } catch (const std::filesystem::filesystem_error&) {
    return;
  }
  if (!pending.empty()) {
    throw ToolError{
        path + ": a change of this form is at work or was cut short (" + BaseOf(pending.front()) +
        "); it can be read once the change ends, or once VWK-DB or vwkforms repair has opened it"};
  }
}

}  // namespace

DefinitionStamp StampDefinition(const std::string& path) {
  DefinitionStamp s;
  s.path = path;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return s;
  s.file = {static_cast<std::int64_t>(st.st_dev), static_cast<std::int64_t>(st.st_ino),
            static_cast<std::int64_t>(st.st_size),
            static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
            static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec};
  return s;
}

// A change that began since the definition was read is seen by its stamp;
// a plan beside the data file is the read pass's to refuse (it looks at the
// folder once per pass, and not at all while the folder has not changed).
void ConfirmDefinition(const DefinitionStamp& read) {
  if (read.path.empty()) return;  // a definition made in memory, not read from a file
  if (StampDefinition(read.path) != read) {
    throw ToolError{read.path +
                    ": the form was changed while it was being read; read it again (run the "
                    "command again)"};
  }
}

FormDef ReadFormDefinition(const std::string& path, const std::string& name) {
  RefuseUnfinishedChange(path);
  DefinitionStamp source = StampDefinition(path);
  const Bytes data = ImageData(ReadFileBytes(path), path);
  FormDef def;
  def.name = name;
  def.source = std::move(source);
  def.dataBytes = data.size();
  if (data.size() > static_cast<std::size_t>(kFormDataBytes)) {
    throw ToolError{path + ": not a form definition (data part longer than 6002 bytes)"};
  }
  def.words = WordsOf(data);
  def.words.resize(kSlotWords, 0);
  const int n = def.words[0];
  if (n < 1 || n > kMaxFields) {
    throw ToolError{path + ": not a form definition (field count " + std::to_string(n) + ")"};
  }
  def.recordLength = def.words[1];
  int offset = 1;
  for (int k = 1; k <= n; ++k) {
    const auto e = static_cast<std::size_t>(20 * k);
    FieldDef f;
    f.row = def.words[e + 1];
    f.first = def.words[e + 2];
    f.last = def.words[e + 3];
    f.width = def.words[e + 4];
    f.type = def.words[e + 5];
    f.offset = offset;
    if (!TypeName(f.type)) {
      throw ToolError{path + ": field " + std::to_string(k) + " has the unknown type code " +
                      std::to_string(f.type)};
    }
    if (f.width < 1 || offset + f.width > def.recordLength) {
      throw ToolError{path + ": field " + std::to_string(k) + " does not fit the record length " +
                      std::to_string(def.recordLength)};
    }
    offset += f.width;
    if (IsLink(f.type)) {
      f.linkForm = Name8(def.words, e + 6);
      f.linkField = def.words[e + 10];
    }
    if (f.type == kToggle) {
      f.toggle[0] = def.words[e + 6];
      f.toggle[1] = def.words[e + 7];
    }
    f.indexed = def.words[e + 11];
    f.indexName = Name8(def.words, e + 12);
    f.decimals = def.words[e + 16];
    f.noEntry = def.words[e + 18];
    def.fields.push_back(f);
  }
  return def;
}

Library ReadLibrary(const std::string& path) {
  const Bytes data = ImageData(ReadFileBytes(path), path);
  Library lib;
  lib.dataBytes = data.size();
  lib.words = WordsOf(data);
  const auto size = lib.words.size();
  const int n = size > 0 ? lib.words[0] : 0;
  // The last word read for entry n is 11 * n + 10, so two entries need at least 33 words.
  if (n < 0 || (n > 0 && static_cast<std::size_t>(11 * n + 10) >= size)) {
    throw ToolError{path + ": not a screen library (" + std::to_string(n) +
                    " entries do not fit the file)"};
  }
  for (int i = 1; i <= n; ++i) {
    const auto d = static_cast<std::size_t>(11 * i);
    ScreenImage img;
    const int start = lib.words[d];
    img.cells = lib.words[d + 1];
    img.offset = static_cast<std::uint16_t>(lib.words[d + 2]);
    for (std::size_t c = 0; c < 8; ++c) {
      const int ch = lib.words[d + 3 + c];
      if (ch < 1) break;
      img.name += static_cast<char>(ch & 0xFF);
    }
    if (start < 0 || img.cells < 0 ||
        static_cast<std::size_t>(start) + static_cast<std::size_t>(img.cells) > size) {
      throw ToolError{path + ": screen " + std::to_string(i) + " (" + img.name +
                      ") lies outside the file"};
    }
    img.start = start;
    for (int c = 0; c < img.cells; ++c) {
      img.data.push_back(
          static_cast<std::uint16_t>(lib.words[static_cast<std::size_t>(start + c)]));
    }
    lib.screens.push_back(std::move(img));
  }
  return lib;
}

}  // namespace vwk::forms
