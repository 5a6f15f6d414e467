#include "tools/sqlite/sql_command.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

#include "VWK-DB/view/form_view.h"
#include "VWK-DB/view/forms_io.h"
#include "VWK-DB/view/number_text.h"
#include "platform/error.h"
#include "platform/host_files.h"
#include "platform/quit_signal.h"
#include "platform/replacing_file.h"
#include "tools/sqlite/vwkdb_module.h"

namespace vwk::forms {

namespace {

namespace fs = std::filesystem;

constexpr const char* kSqlHelp =
    "usage: vwkforms sql APP \"STATEMENT; ...\" [--csv] [--no-header]\n"
    "\n"
    "Runs SQL over the live files of the application APP (APP.VSL or its\n"
    "path): every form with a definition file is a read-only table named\n"
    "after the form, one column per field (see docs/vwkforms-sql.md), a\n"
    "deleted column and rowid = record number. Rows are written with the\n"
    "column names first and the values separated by |, or as CSV with --csv;\n"
    "NULL is written as nothing. The files are only read: statements that\n"
    "attach a database, write to any table or schema, vacuum or change a\n"
    "setting are refused.\n";

// Closes the connection on each way out of a scope. Closing a null handle does nothing, so code
// that closes early must set db to null afterwards. Statements have to be finalized first, or
// sqlite3_close refuses with SQLITE_BUSY.
struct Db {
  sqlite3* db = nullptr;
  ~Db() { sqlite3_close(db); }
};

// Cells without a comma, double quote, CR or LF pass through as they are, so a NULL and an empty
// text both print as nothing.
std::string CsvCell(const std::string& s) {
  if (s.find_first_of(",\"\r\n") == std::string::npos) return s;
  return SqlQuote(s, '"');
}

// Pragmas that only report; every other pragma may change something.
bool PragmaReads(const char* name) {
  static const char* const kReading[] = {
      "table_info",     "table_xinfo",      "table_list",     "index_list",  "index_info",
      "index_xinfo",    "foreign_key_list", "function_list",  "module_list", "pragma_list",
      "collation_list", "database_list",    "compile_options"};
  for (const char* reading : kReading) {
    if (name && sqlite3_stricmp(name, reading) == 0) return true;
  }
  return false;
}

// The authorizer of the sql command: reading the forms' tables and SQLite's
// own functions, nothing that attaches, writes or changes a setting.
int OnlyReading(void*, int action, const char* first, const char* second, const char*,
                const char*) {
  switch (action) {
    case SQLITE_SELECT:
    case SQLITE_READ:
    case SQLITE_RECURSIVE:
    case SQLITE_TRANSACTION:
    case SQLITE_SAVEPOINT:
      return SQLITE_OK;
    case SQLITE_FUNCTION:
      // load_extension() loads code; fts3_tokenizer() hands out and takes
      // pointers into the process.
      return second && (sqlite3_stricmp(second, "load_extension") == 0 ||
                        sqlite3_stricmp(second, "fts3_tokenizer") == 0)
                 ? SQLITE_DENY
                 : SQLITE_OK;
    case SQLITE_PRAGMA:
      return PragmaReads(first) ? SQLITE_OK : SQLITE_DENY;
    default:  // ATTACH, DETACH, every write to any schema, ANALYZE, REINDEX...
      return SQLITE_DENY;
  }
}

// From here on the connection only reads: no database can be attached, no
// extension loaded, and the authorizer turns away everything else.
void OnlyRead(sqlite3* db) {
  sqlite3_limit(db, SQLITE_LIMIT_ATTACHED, 0);
  sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
  sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
  sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_FTS3_TOKENIZER, 0, nullptr);
  sqlite3_set_authorizer(db, OnlyReading, nullptr);
}

// Statements no authorizer sees when there is nothing for them to touch
// (REINDEX and ANALYZE with no index, VACUUM): refused by their first word.
bool RefusedByItsWord(sqlite3_stmt* stmt) {
  const char* sql = sqlite3_sql(stmt);
  if (sql == nullptr) return false;
  std::string_view text(sql);
  for (;;) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
      text.remove_prefix(1);
    if (text.starts_with("--")) {
      const auto nl = text.find('\n');
      text.remove_prefix(nl == std::string_view::npos ? text.size() : nl);
    } else if (text.starts_with("/*")) {
      const auto close = text.find("*/");
      text.remove_prefix(close == std::string_view::npos ? text.size() : close + 2);
    } else {
      break;
    }
  }
  std::size_t n = 0;
  while (n < text.size() && std::isalpha(static_cast<unsigned char>(text[n]))) ++n;
  const std::string word(text.substr(0, n));
  for (const char* refused : {"REINDEX", "ANALYZE", "VACUUM"}) {
    if (sqlite3_stricmp(word.c_str(), refused) == 0) return true;
  }
  return false;
}

// The limit on the work of one statement (the setting VWK_SQL_STEPS: virtual
// machine steps, 0 = none) and the way out of a runaway one by SIGINT,
// SIGTERM or SIGHUP: the progress handler ends the statement.
struct Progress {
  long long limit = 0;
  long long steps = 0;
  bool overLimit = false;
};
constexpr int kStepsPerCheck = 10000;
constexpr long long kDefaultSteps = 20'000'000'000LL;

int OnProgress(void* context) {
  auto* p = static_cast<Progress*>(context);
  if (quit::Requested() != 0) return 1;
  p->steps += kStepsPerCheck;
  if (p->limit > 0 && p->steps > p->limit) {
    p->overLimit = true;
    return 1;
  }
  return 0;
}

long long StepLimit() {
  const char* v = std::getenv("VWK_SQL_STEPS");
  if (v == nullptr || *v == '\0') return kDefaultSteps;
  long long n = 0;
  const auto [end, ec] = std::from_chars(v, v + std::strlen(v), n);
  return ec == std::errc() && *end == '\0' && n >= 0 ? n : kDefaultSteps;
}

// One result row: the values separated by | (or as CSV).
void PrintRow(sqlite3_stmt* stmt, int n, bool csv, std::ostream& out) {
  for (int c = 0; c < n; ++c) {
    std::string value;
    const double real = sqlite3_column_double(stmt, c);
    if (sqlite3_column_type(stmt, c) == SQLITE_FLOAT && std::isfinite(real)) {
      // The shortest text that reads back to the same double (SQLite's
      // own has 15 digits), a whole number with ".0" as SQLite shows it.
      value = NumberText(real);
      if (value.find_first_of(".e") == std::string::npos) value += ".0";
    } else if (const auto* v = reinterpret_cast<const char*>(sqlite3_column_text(stmt, c))) {
      value.assign(v, static_cast<std::size_t>(sqlite3_column_bytes(stmt, c)));
    }
    out << (c ? (csv ? "," : "|") : "") << (csv ? CsvCell(value) : value);
  }
  out << (csv ? "\r\n" : "\n");
}

// Why a statement stopped before its end: a signal, the step limit, or
// what SQLite says.
std::string WhyItStopped(sqlite3* db, const Progress& progress) {
  if (const int sig = quit::Requested()) return "interrupted (signal " + std::to_string(sig) + ")";
  if (progress.overLimit)
    return "the statement ran past " + std::to_string(progress.limit) +
           " steps (the setting VWK_SQL_STEPS)";
  return sqlite3_errmsg(db);
}

constexpr const char* kOnlyReads = " (vwkforms sql only reads)";

// An existing path is taken as typed; otherwise the same directory is searched for the base name
// with .VSL added. If that fails too, the text comes back unchanged for DeclareApplication to deal
// with.
std::string AppPath(const std::string& app) {
  if (FileExists(app)) return app;
  const std::string withExt = FindInDir(DirOf(app), BaseOf(app) + ".VSL");
  return FileExists(withExt) ? withExt : app;
}

}  // namespace

// Stops at the first form that fails, leaving the ones before it declared. The path is made
// absolute so that each table keeps naming the same file whatever the current folder is later.
void DeclareApplication(sqlite3* db, const std::string& appPath) {
  if (RegisterVwkdbModule(db) != SQLITE_OK) throw ToolError{sqlite3_errmsg(db)};
  const std::string app = fs::absolute(appPath).string();
  for (const std::string& form : ApplicationForms(app)) {
    const std::string sql = "CREATE VIRTUAL TABLE temp." + SqlQuote(SqlName(form), '"') +
                            " USING vwkdb(" + SqlQuote(app, '\'') + ", " + SqlQuote(form, '\'') +
                            ")";
    char* message = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
      // sqlite3_exec allocates the message, so it is copied before being freed; it can also be
      // null, hence the fallback text.
      const std::string text = message ? message : "cannot declare the form";
      sqlite3_free(message);
      throw ToolError{form + ": " + text};
    }
  }
}

int RunSqlCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  std::vector<std::string> positional;
  bool csv = false, header = true;
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--help" || args[i] == "-h") {
      out << kSqlHelp;
      return kExitOk;
    }
    if (args[i] == "--csv") {
      csv = true;
    } else if (args[i] == "--no-header") {
      header = false;
    } else if (args[i].size() > 1 && args[i][0] == '-' && positional.size() < 1) {
      err << "vwkforms: unknown option " << args[i] << "\n\n" << kSqlHelp;
      return kExitMisuse;
    } else {
      positional.push_back(args[i]);
    }
  }
  if (positional.size() != 2) {
    err << "vwkforms: sql takes an application and the SQL text\n\n" << kSqlHelp;
    return kExitMisuse;
  }
  Db conn;
  if (sqlite3_open_v2(":memory:", &conn.db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
      SQLITE_OK) {
    err << "vwkforms: cannot open SQLite\n";
    return kExitDataError;
  }
  try {
    DeclareApplication(conn.db, AppPath(positional[0]));
    OnlyRead(conn.db);
  } catch (const ToolError& e) {
    err << e.message << "\n";
    return kExitDataError;
  }
  // Ctrl+C (and SIGTERM, SIGHUP) ends a statement that runs too long.
  quit::Open();
  quit::InstallHandlers();
  Progress progress;
  progress.limit = StepLimit();
  sqlite3_progress_handler(conn.db, kStepsPerCheck, OnProgress, &progress);
  const std::string& text = positional[1];
  const char* at = text.c_str();
  const char* end = at + text.size();
  while (at < end) {
    sqlite3_stmt* stmt = nullptr;
    const char* tail = nullptr;
    if (sqlite3_prepare_v2(conn.db, at, static_cast<int>(end - at), &stmt, &tail) != SQLITE_OK) {
      const std::string message = sqlite3_errmsg(conn.db);
      const bool writes = sqlite3_errcode(conn.db) == SQLITE_AUTH ||
                          message.find("not authorized") != std::string::npos ||
                          message.find("may not be modified") != std::string::npos;
      err << "vwkforms: SQL error: " << message << (writes ? kOnlyReads : "") << "\n";
      return kExitDataError;
    }
    at = tail;
    if (!stmt) continue;  // blanks or a comment
    progress.steps = 0;
    // What no authorizer sees (VACUUM, VACUUM INTO) still writes.
    if (!sqlite3_stmt_readonly(stmt) || RefusedByItsWord(stmt)) {
      err << "vwkforms: SQL error: not authorized" << kOnlyReads << "\n";
      sqlite3_finalize(stmt);
      return kExitDataError;
    }
    const int n = sqlite3_column_count(stmt);
    const char* sep = csv ? "," : "|";
    // The header once the statement has run its first step: a statement that
    // fails at once prints nothing on standard output.
    int rc = sqlite3_step(stmt);
    if (header && n > 0 && (rc == SQLITE_ROW || rc == SQLITE_DONE)) {
      for (int c = 0; c < n; ++c) {
        const std::string name = sqlite3_column_name(stmt, c);
        out << (c ? sep : "") << (csv ? CsvCell(name) : name);
      }
      out << (csv ? "\r\n" : "\n");
    }
    for (; rc == SQLITE_ROW; rc = sqlite3_step(stmt)) {
      PrintRow(stmt, n, csv, out);
    }
    if (rc != SQLITE_DONE) {
      err << "vwkforms: SQL error: " << WhyItStopped(conn.db, progress) << "\n";
      sqlite3_finalize(stmt);
      return quit::ExitStatus(kExitDataError);
    }
    sqlite3_finalize(stmt);
  }
  return kExitOk;
}

void WriteSqliteDatabase(const std::string& dump, const std::string& path) {
  HostFiles files({{'C', "/"}});
  auto failed = [&](const std::string& why) { return ToolError{path + ": " + why}; };
  std::unique_ptr<vwk::ReplacingFile> file;
  try {
    file = std::make_unique<vwk::ReplacingFile>(files, path, true);
  } catch (const DosError& e) {
    throw failed(std::string("cannot create the database: ") + e.what());
  }
  try {
    {
      Db conn;
      // No rollback journal beside it (the temporary is thrown away whole
      // when a step fails), and never through a link put in its place.
      if (sqlite3_open_v2(file->temporaryPath().c_str(), &conn.db,
                          SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW, nullptr) != SQLITE_OK)
        throw failed("cannot create the database");
      const std::string sql = "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF;\n" + dump;
      char* message = nullptr;
      if (sqlite3_exec(conn.db, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
        const std::string text = message ? message : "cannot write the database";
        sqlite3_free(message);
        throw failed(text);
      }
      if (sqlite3_close(conn.db) != SQLITE_OK) throw failed("cannot write the database");
      conn.db = nullptr;
    }
    file->commit();
  } catch (const DosError& e) {
    throw failed(std::string("cannot write the database: ") + e.what());
  }
}

}  // namespace vwk::forms
