// The source of an application, a screen library or a set of form
// definitions, as read from text, and its compilation into the files the
// forms program reads (.VSL, .FRM, .Psl).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tools/vwkforms/forms_io.h"

namespace vwk::forms {

// Field type codes of a form definition.
enum FieldType : int {
  kText = 1,
  kUpper = 2,
  kInteger = 3,
  kSingle = 4,
  kDouble = 5,
  kDate = 6,
  kPhone = 7,
  kSsn = 8,
  kZip = 9,
  kMoney = 10,
  kLinkCopy = 11,
  kLinkRef = 12,
  kChoice = 13,
  kToggle = 14,
  kDigits = 16
};

const char* TypeName(int type);  // "TEXT"...; nullptr for an unknown code
std::optional<int> TypeFromName(std::string_view name);
int FixedStorage(int type);      // bytes of the stored form; 0 for text types and links
int FixedScreenWidth(int type);  // required screen width; 0 when free
bool IsLink(int type);           // LINKCOPY, LINKREF, CHOICE

inline constexpr int kSlotWords = 3001;  // a form definition: one field table column
inline constexpr int kMaxFields = 149;
inline constexpr int kFormDataBytes = 2 * kSlotWords;

// One screen of a library: a run of `cells` screen cells from byte `offset`.
struct ScreenImage {
  int line = 0;
  std::string name;
  int offset = 0;
  int cells = 0;
  std::optional<int> start;         // element holding the first cell; next free one when unset
  std::vector<std::uint16_t> data;  // character low byte, attribute high byte
};

struct FieldSpec {
  int line = 0;
  std::string name;
  int row = 0, first = 0, last = 0;
  int type = 0;
  int decimals = 0;
  std::string indexName;  // empty: not indexed
  std::string linkForm;   // LINKCOPY, LINKREF, CHOICE
  std::string linkField;  // a field name or "#n"
  int toggle[2] = {0, 0};
  bool noEntry = false;
  std::optional<int> width;  // stored width when not derived
};

struct FormSpec {
  int line = 0;
  std::string name;
  bool orderAsIs = false;
  std::optional<int> recordLength;
  std::optional<int> size;  // data bytes of the .FRM (default one field table column)
  std::vector<std::pair<int, int>> words;  // word index, value: written last
  std::vector<FieldSpec> fields;           // in field order once compiled
};

enum class EntryKind { kForm, kHelp, kScreen };

struct LibEntry {
  EntryKind kind = EntryKind::kScreen;
  std::string form;  // the form of a form or help entry
  ScreenImage image;
};

enum class SourceKind { kApplication, kLibrary, kDefinitions };

struct Source {
  SourceKind kind = SourceKind::kApplication;
  std::string name;  // base name of the .VSL or .Psl
  int line = 0;
  int maxWords = 0;  // 0: only the file format's limit
  std::optional<int> size;
  std::vector<std::pair<int, int>> words;
  std::vector<LibEntry> entries;
  std::vector<FormSpec> forms;
};

// Reads a source text. Problems go to diag (file:line: message).
Source ParseSource(const std::string& text, Diagnostics& diag);

// Output files by name ("CONTACTS.VSL", "COMPANY.FRM", "VWK-DB.Psl"), each the
// whole file (header and data). Empty when diag received errors.
std::map<std::string, Bytes> CompileSource(Source& source, Diagnostics& diag);

// The entry name of a form's help screen: "!" and the name without its first
// character.
std::string HelpName(const std::string& form);

}  // namespace vwk::forms
