// `vwkforms sql APP "SELECT ..."`: runs SQL with every form of the
// application declared as a vwkdb table, and writes SQLite database files
// from SQL dumps for `export --format sqlite`.
#pragma once

#include <sqlite3.h>

#include <ostream>
#include <string>
#include <vector>

namespace vwk::forms {

// Runs `sql` (args without the program name, args[0] == "sql"); the exit
// status.
int RunSqlCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// Declares every form of the application on the connection as a vwkdb
// table named after the form (in lower case). Throws ToolError.
void DeclareApplication(sqlite3* db, const std::string& appPath);

// Writes the database file `path` from an SQL dump: built under a temporary
// name beside it and renamed into place when complete. Throws ToolError.
void WriteSqliteDatabase(const std::string& dump, const std::string& path);

}  // namespace vwk::forms
