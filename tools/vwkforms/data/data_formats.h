// Form data in other formats than CSV: JSON (both ways, the same values as
// the CSV columns) and an SQL dump of typed tables that SQLite and
// PostgreSQL both load.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tools/vwkforms/data/records.h"

namespace vwk::forms {

// The records as a JSON array of objects, one per record, with the members
// of the CSV columns: numbers as numbers, dates YYYY-MM-DD (a blank date
// null), Deleted true or false, handed to `output` as it is made, under
// the export's one read pass (see ExportData). Throws ToolError.
void ExportJson(const std::string& frmPath, const DataOptions& options, PassOutput& output);
// The same as one string.
std::string ExportJson(const std::string& frmPath, const DataOptions& options);

// The CSV text (with the line of the JSON text each row came from) of a
// JSON array of objects as ExportJson writes it; nothing when diag got
// errors.
struct JsonRows {
  std::string csv;
  std::vector<int> lines;  // the JSON line of CSV row 2, 3, ...
};
std::optional<JsonRows> JsonToCsv(const std::string& json, Diagnostics& diag);

// The data file for a JSON text, as ImportData gives it for CSV; errors are
// reported with the JSON line of the record.
std::optional<Bytes> ImportJson(const std::string& frmPath, const std::string& json,
                                const DataOptions& options, const Bytes& existing,
                                Diagnostics& diag);

// An SQL dump of forms of the application: one table per form (the form's
// name in lower case) with a "record" primary key and a typed column per
// field; LINKREF fields and the record numbers of CHOICE fields reference
// the forms they point into when those are dumped too (a reference to a
// record that is not dumped is NULL). Deleted records only with `deleted`,
// which adds a "deleted" column. Standard SQL only: quoted names,
// '...' strings, INTEGER, DOUBLE PRECISION, TEXT and DATE. A date the form
// holds that ISO dates lack (02-29-1900) is NULL, and a line naming the
// file, record and field goes to `warnings`.
std::string SqlDump(const std::string& appPath, const std::vector<std::string>& forms, bool deleted,
                    std::vector<std::string>* warnings = nullptr);
// The same handed to `output` as it is made: each form in one read pass of
// its own, its rows written while its records are read (see PassOutput).
void SqlDump(const std::string& appPath, const std::vector<std::string>& forms, bool deleted,
             std::vector<std::string>* warnings, PassOutput& output);
// The dump `export --format sql` writes for a .FRM (its form) or a .VSL
// (every form), into `output`.
void ExportSql(const std::string& path, const DataOptions& options, PassOutput& output);

// export in the format json, sql or sqlite (the dump): of the form of a
// .FRM, or (sql, sqlite) of every form of a .VSL. Throws ToolError.
std::string ExportText(const std::string& format, const std::string& path,
                       const DataOptions& options);

// Writes an SQLite database file from a dump; set by the program when it is
// built with SQLite (the tool itself does not need SQLite).
using DatabaseWriter = void (*)(const std::string& dump, const std::string& path);
void SetDatabaseWriter(DatabaseWriter writer);
DatabaseWriter GetDatabaseWriter();

}  // namespace vwk::forms
