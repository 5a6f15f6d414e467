// A compiled form definition (.FRM) read back into its fields, and a
// compiled screen library (.VSL, .Psl) read back into its screens.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "VWK-DB/view/form_model.h"
#include "VWK-DB/view/forms_io.h"

namespace vwk::forms {

struct FieldDef {
  int row = 0, first = 0, last = 0;
  int width = 0;  // stored bytes
  int type = 0;
  int offset = 0;        // byte offset of the field in a record (status byte = 0)
  std::string linkForm;  // without trailing blanks
  int linkField = 0;
  int indexed = 0;
  std::string indexName;
  int toggle[2] = {0, 0};
  int decimals = 0;
  int noEntry = 0;
};

// A definition file as a reader found it: its path and (device, inode, size,
// modification and change time). A form change puts a new file in its place,
// so another file at the path means another definition.
struct DefinitionStamp {
  std::string path;
  std::array<std::int64_t, 5> file{};  // all zero: nothing was there
  bool operator==(const DefinitionStamp&) const = default;
};
DefinitionStamp StampDefinition(const std::string& path);

// For a read pass that holds its read level on a form's data file (see
// VWK-DB/files/form_lock.h): the records it reads belong to the definition
// it read before only while that is still the file at its path and no change
// of the form is at work. A change between reading the definition and
// opening the data file would otherwise have the records read at the old
// definition's offsets. Throws ToolError naming the form when either fails;
// reading the form again from its definition reads it right.
void ConfirmDefinition(const DefinitionStamp& read);

struct FormDef {
  std::string name;
  DefinitionStamp source;  // the file it was read from, as it was then
  std::size_t dataBytes = 0;
  std::vector<std::int16_t> words;  // kSlotWords words, zero beyond the file
  int recordLength = 0;
  std::vector<FieldDef> fields;
};

// Reads NAME.FRM (any path); its stamp is taken before its bytes are read,
// so that a later ConfirmDefinition sees any change that came meanwhile. Throws ToolError when it
// is not a usable definition (field count, types, widths that do not fit the record).
FormDef ReadFormDefinition(const std::string& path, const std::string& name);

// Reads the screens of a library file; throws ToolError when the directory or
// an image lies outside the file.
struct Library {
  std::size_t dataBytes = 0;
  std::vector<std::int16_t> words;
  std::vector<ScreenImage> screens;  // start always set
};
Library ReadLibrary(const std::string& path);

// Text of an 8-character name kept two characters per word.
std::string Name8(const std::vector<std::int16_t>& words, std::size_t at);

}  // namespace vwk::forms
