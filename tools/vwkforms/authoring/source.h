// The source of an application, a screen library or a set of form
// definitions, as read from text, and its compilation into the files the
// forms program reads (.VSL, .FRM, .Psl).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "VWK-DB/view/form_model.h"
#include "VWK-DB/view/forms_io.h"

namespace vwk::forms {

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
  std::string was;           // the name it had before a rename (was=OLDNAME); "" when none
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
