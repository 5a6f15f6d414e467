// A compiled form definition (.FRM) read back into its fields, and a
// compiled screen library (.VSL, .Psl) read back into its screens.
#pragma once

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

struct FormDef {
  std::string name;
  std::size_t dataBytes = 0;
  std::vector<std::int16_t> words;  // kSlotWords words, zero beyond the file
  int recordLength = 0;
  std::vector<FieldDef> fields;
};

// Reads NAME.FRM (any path). Throws ToolError when it is not a usable
// definition (field count, types, widths that do not fit the record).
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
