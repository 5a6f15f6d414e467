// Form data (.DAT) to CSV and back. Columns: Record (the record number),
// Deleted (with --deleted), one per field named after the form's labels
// (CHOICE fields add NAME.text, the linked value), and Rest when records
// carry bytes after their last field. Values that would not come back to the
// same bytes are written as #x and hex digits.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "VWK-DB/view/definition.h"
#include "VWK-DB/view/pass_output.h"

namespace vwk::forms {

struct DataOptions {
  std::string appPath;   // .VSL for the field names; found beside the .FRM when empty
  std::string dataPath;  // .DAT; the form's name + .DAT beside the .FRM when empty
  bool deleted = false;  // export: include deleted records
  bool append = false;   // import: add after the existing records
  // export: names every strict reader takes as they are (letters, digits,
  // "_"): a CHOICE field's linked text as NAME_text, not NAME.text
  bool plainNames = false;
  // export: lines about values written as NULL (json, sql, sqlite)
  std::vector<std::string>* warnings = nullptr;
};

// Receives a text a piece at a time.
using TextSink = std::function<void(std::string_view)>;

// CSV text of the data file, handed to `output` in pieces of about 64 KiB
// as it is made, the records read a block at a time in one read pass (see
// PassOutput: a save never waits for the output's reader). Throws
// ToolError, after some of the text went out when the pass is refused at
// its end (a file replaced while it was read).
void ExportData(const std::string& frmPath, const DataOptions& options, PassOutput& output);
// The same into `sink` (the program's own memory).
void ExportData(const std::string& frmPath, const DataOptions& options, const TextSink& sink);
// The same as one string.
std::string ExportData(const std::string& frmPath, const DataOptions& options);

// The new data file for the CSV text; nothing when diag got errors.
// `existing` is the current data file (used with append).
std::optional<Bytes> ImportData(const std::string& frmPath, const std::string& csv,
                                const DataOptions& options, const Bytes& existing,
                                Diagnostics& diag);

// The same for the CSV file at csvPath, read a block at a time (only the
// row being read is held).
std::optional<Bytes> ImportDataFile(const std::string& frmPath, const std::string& csvPath,
                                    const DataOptions& options, const Bytes& existing,
                                    Diagnostics& diag);

// The CSV column names of a form's fields (without Record, Deleted, Rest).
std::vector<std::string> DataFieldNames(const std::string& frmPath, const DataOptions& options);

// The type each field is written as (LINKCOPY and LINKREF fields as the
// type of the field they link to; TEXT when that cannot be told).
std::vector<int> DataFieldTypes(const std::string& frmPath, const DataOptions& options);

// The data file path the options and the .FRM lead to.
std::string DataPathFor(const std::string& frmPath, const DataOptions& options);

// The index files (.NDX) of the form's indexed fields that sit beside the data
// file at dataPath, when that file is the form's own (its name and .DAT):
// after its records are replaced they no longer agree with it. Only files
// that exist are listed.
std::vector<std::string> IndexFilesOf(const std::string& frmPath, const std::string& dataPath);

}  // namespace vwk::forms
