// Built twice: into the vwkforms program (linked with SQLite) and, with
// VWK_SQLITE_LOADABLE, into the loadable extension, whose calls go through
// the routines SQLite hands over when it loads the extension.
#ifdef VWK_SQLITE_LOADABLE
#include <sqlite3ext.h>
// Declares the pointer to SQLite's routines that the calls below go through;
// SQLITE_EXTENSION_INIT2 in the entry point fills it.
SQLITE_EXTENSION_INIT1
#else
#include <sqlite3.h>
#endif

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"
#include "tools/sqlite/vwkdb_module.h"

namespace vwk::forms {

namespace {

// Figures of the walk most recently closed or replaced on this thread. A cursor still open has not
// reported its current walk here.
thread_local ScanStats lastStats;

// SQLite holds only a pointer to base, and TableOf casts it back to the whole object, so base must
// stay the first member.
struct Table {
  sqlite3_vtab base{};
  std::unique_ptr<FormView> view;
};

// As with Table, base must come first. Filter creates walk and replaces it on each new scan; until
// then eof is true, so the cursor reports no rows.
struct Cursor {
  sqlite3_vtab_cursor base{};
  std::unique_ptr<RecordWalk> walk;
  bool eof = true;
};

Table* TableOf(sqlite3_vtab* v) {
  return reinterpret_cast<Table*>(v);
}
Cursor* CursorOf(sqlite3_vtab_cursor* c) {
  return reinterpret_cast<Cursor*>(c);
}

// SQLite hands module arguments over as raw text, quotes included. Blanks around the argument are
// dropped, and text without matching outer quotes is returned as it then stands.
std::string Dequote(std::string s) {
  while (!s.empty() && s.front() == ' ') s.erase(s.begin());
  while (!s.empty() && s.back() == ' ') s.pop_back();
  if (s.size() >= 2 && (s.front() == '\'' || s.front() == '"') && s.back() == s.front()) {
    const char q = s.front();
    std::string out;
    for (std::size_t i = 1; i + 1 < s.size(); ++i) {
      out += s[i];
      // A doubled quote yields one: 'a''b' becomes a'b. The test i + 2 < s.size() keeps the
      // closing quote from being taken as the second half of a pair.
      if (s[i] == q && i + 2 < s.size() && s[i + 1] == q) ++i;
    }
    return out;
  }
  return s;
}

// Runs a callback body, turning exceptions into an SQLite error on the table.
template <typename F>
int Guard(sqlite3_vtab* tab, F&& body) {
  // Exceptions must not pass through SQLite's C code, so callbacks that can throw run their body
  // in here.
  try {
    return body();
  } catch (const ToolError& e) {
    if (tab) {
      // SQLite releases zErrMsg with sqlite3_free, so the text must come from sqlite3_mprintf, and
      // an older message is freed first or it would leak. The "%s" keeps percent signs in the
      // message from being read as formats.
      sqlite3_free(tab->zErrMsg);
      tab->zErrMsg = sqlite3_mprintf("%s", e.message.c_str());
    }
  } catch (const std::exception& e) {
    if (tab) {
      sqlite3_free(tab->zErrMsg);
      tab->zErrMsg = sqlite3_mprintf("%s", e.what());
    }
  }
  return SQLITE_ERROR;
}

int Connect(sqlite3* db, void*, int argc, const char* const* argv, sqlite3_vtab** out,
            char** error) {
  try {
    if (argc != 5) {
      *error = sqlite3_mprintf("vwkdb needs two arguments: the application file and the form name");
      return SQLITE_ERROR;
    }
    const std::string given = Dequote(argv[3]);
    const std::string app = std::filesystem::absolute(given).string();
    const std::string form = Dequote(argv[4]);

    auto table = std::make_unique<Table>();
    try {
      table->view = std::make_unique<FormView>(app, form);
      // Statements walk the table again and again: an unchanged file's
      // records are read once.
      table->view->KeepWalkedRecords(true);
    } catch (const ToolError& e) {
      // A table saved with a relative path is looked for from the folder the
      // connection runs in, which may not be the one it was made in.
      if (!std::filesystem::path(given).is_relative()) throw;
      std::error_code ec;
      throw ToolError{e.message + " (" + given + " was looked for in " +
                      std::filesystem::current_path(ec).string() +
                      ", the current folder; declare the table with an absolute path)"};
    }
    std::string schema = "CREATE TABLE x(";
    bool first = true;
    for (const FormColumn& c : table->view->columns()) {
      schema += (first ? "" : ", ") + SqlQuote(c.name, '"') + " " + c.sqlType +
                (c.hidden ? " HIDDEN" : "");
      first = false;
    }
    schema += ")";
    const int rc = sqlite3_declare_vtab(db, schema.c_str());
    if (rc != SQLITE_OK) {
      *error = sqlite3_mprintf("%s", sqlite3_errmsg(db));
      return rc;
    }
    *out = &table.release()->base;
    return SQLITE_OK;
  } catch (const ToolError& e) {
    *error = sqlite3_mprintf("%s", e.message.c_str());
  } catch (const std::exception& e) {
    *error = sqlite3_mprintf("%s", e.what());
  }
  return SQLITE_ERROR;
}

// Used for closing the connection and for DROP TABLE alike.
int Disconnect(sqlite3_vtab* tab) {
  delete TableOf(tab);
  return SQLITE_OK;
}

// Which comparisons the walk can test for a column (-1 = rowid).
bool Takes(const FormView& view, int column, CompareOp op) {
  // Refusing a comparison costs speed, not correctness: SQLite then tests it itself on the rows
  // returned. The rowid is a number, so it takes everything but LIKE.
  if (column < 0) return op != CompareOp::kLikePrefix;
  const FormColumn& c = view.columns()[static_cast<std::size_t>(column)];
  switch (c.kind) {
    case ColumnKind::kText:
      return op == CompareOp::kEq || op == CompareOp::kLikePrefix;
    case ColumnKind::kInteger:
    case ColumnKind::kReal:
    case ColumnKind::kDate:
    case ColumnKind::kLinkRef:
    case ColumnKind::kChoiceRecord:
    case ColumnKind::kDeleted:
      return op != CompareOp::kLikePrefix;
    default:
      return false;
  }
}

// The comparisons in the plan text, in CompareOp order.
constexpr std::string_view kOpChars = "=>G<L~";

// The value a constraint compares with, when SQLite knows it while planning.
std::optional<Condition> KnownCondition(sqlite3_index_info* info, int i, int column, CompareOp op) {
  sqlite3_value* v = nullptr;
  // May be asked only while xBestIndex runs, with i the constraint's place in aConstraint. NULLs
  // and blobs also end up as nullopt, just like a value not yet known.
  if (sqlite3_vtab_rhs_value(info, i, &v) != SQLITE_OK || !v) return std::nullopt;
  Condition c;
  c.column = column;
  c.op = op;
  switch (sqlite3_value_type(v)) {
    case SQLITE_INTEGER:
    case SQLITE_FLOAT:
      c.isNumber = true;
      c.number = sqlite3_value_double(v);
      return c;
    case SQLITE_TEXT:
      c.text = reinterpret_cast<const char*>(sqlite3_value_text(v));
      return c;
    default:
      return std::nullopt;
  }
}

// Records in the form's data file now.
long RecordCount(const FormView& view) {
  // Integer division drops an incomplete last record: 1050 bytes at 100 each give 10. A file that
  // cannot be measured counts as 0, which BestIndex raises to 1.
  std::error_code ec;
  const auto size = std::filesystem::file_size(view.dataPath(), ec);
  if (ec || view.recordLength() == 0) return 0;
  return static_cast<long>(size / view.recordLength());
}

// The comparison an SQLite constraint makes, when the walk knows it.
std::optional<CompareOp> OpOf(unsigned char op) {
  switch (op) {
    case SQLITE_INDEX_CONSTRAINT_EQ:
      return CompareOp::kEq;
    case SQLITE_INDEX_CONSTRAINT_GT:
      return CompareOp::kGt;
    case SQLITE_INDEX_CONSTRAINT_GE:
      return CompareOp::kGe;
    case SQLITE_INDEX_CONSTRAINT_LT:
      return CompareOp::kLt;
    case SQLITE_INDEX_CONSTRAINT_LE:
      return CompareOp::kLe;
    case SQLITE_INDEX_CONSTRAINT_LIKE:
      return CompareOp::kLikePrefix;
    default:
      return std::nullopt;
  }
}

// The constraints handed to the walk: the plan text Filter reads them back
// from, and what the planner needs to cost them.
struct Pushed {
  std::string plan;
  std::string index;  // the index file a condition may use
  int argv = 0;
  bool rowidEq = false, any = false;
  // The conditions an index may serve, with their values when known, and
  // how many of them have none yet (a join's, a parameter's).
  std::vector<Condition> known;
  int unknown = 0;
  bool indexEq = false, indexBoth = false;
  int indexColumn = -2;
};

// Notes a pushed condition on a column with an index.
void NoteIndexed(const FormView& view, sqlite3_index_info* info, int i, int column, CompareOp op,
                 Pushed& p) {
  if (p.index.empty() || op == CompareOp::kEq) {
    const auto& col = view.columns()[static_cast<std::size_t>(column)];
    p.index = std::filesystem::path(col.indexPath).filename().string();
  }
  if (p.indexColumn != -2 && p.indexColumn == column && op != CompareOp::kEq) p.indexBoth = true;
  p.indexColumn = column;
  p.indexEq = p.indexEq || op == CompareOp::kEq;
  if (auto k = KnownCondition(info, i, column, op)) {
    p.known.push_back(*k);
  } else {
    ++p.unknown;
  }
}

Pushed PushConstraints(const FormView& view, sqlite3_index_info* info) {
  Pushed p;
  for (int i = 0; i < info->nConstraint; ++i) {
    const auto& con = info->aConstraint[i];
    if (!con.usable) continue;
    const std::optional<CompareOp> op = OpOf(con.op);
    if (!op) continue;
    const int column = con.iColumn;
    if (!Takes(view, column, *op)) continue;
    // Equality of texts is tested byte for byte: only with the binary collation.
    if (column >= 0 && *op == CompareOp::kEq &&
        view.columns()[static_cast<std::size_t>(column)].kind == ColumnKind::kText &&
        sqlite3_stricmp(sqlite3_vtab_collation(info, i), "BINARY") != 0)
      continue;
    info->aConstraintUsage[i].argvIndex = ++p.argv;
    // SQLite tests every returned row again, unless the walk's own test is
    // the very comparison for the value it is given now (a constant of the
    // statement, the same at every run of its plan).
    const std::optional<Condition> given = KnownCondition(info, i, column, *op);
    info->aConstraintUsage[i].omit = given && RecordWalk::DecidesExactly(view, *given) ? 1 : 0;
    p.plan += std::to_string(column) + kOpChars[static_cast<int>(*op)] + ",";
    p.any = true;
    if (column < 0 && *op == CompareOp::kEq) p.rowidEq = true;
    Condition c;
    c.column = column;
    c.op = *op;
    if (column < 0) {
      if (auto k = KnownCondition(info, i, column, *op)) p.known.push_back(*k);
    } else if (view.IndexServes(c)) {
      NoteIndexed(view, info, i, column, *op, p);
    }
  }
  return p;
}

// Costs in records' worth of reading (see WalkCost, IndexCost): a walk reads
// every record; with no condition pushed SQLite also decodes and tests every
// row itself. The index is dropped from the plan where the walk reads less.
struct PlanCost {
  double cost = 0, rows = 0;
  bool unique = false;
};

PlanCost CostOf(const FormView& view, Pushed& p) {
  const long records = std::max(1L, RecordCount(view));
  if (p.rowidEq) return {1, 1, true};
  if (!p.any) return {2 * WalkCost(records), static_cast<double>(records)};
  PlanCost c{WalkCost(records), records / 4.0};
  if (p.index.empty()) return c;
  // The hits counted from the index file when every value is known; else a
  // share of the records by the kind of condition.
  std::optional<RecordWalk::Estimate> e;
  if (p.unknown == 0) e = RecordWalk::EstimateIndex(view, p.known);
  // Unknown hits are taken as scattered: a read each.
  if (!e) {
    const long hits = p.indexEq     ? records / 100 + 1
                      : p.indexBoth ? records / 10 + 1
                                    : records / 3 + 1;
    e = RecordWalk::Estimate{hits, records, hits, hits};
  }
  if (IndexCost(e->records, e->reads, e->recordsRead) < WalkCost(e->records)) {
    c.cost = IndexCost(e->records, e->reads, e->recordsRead);
    c.rows = static_cast<double>(std::max(1L, e->hits));
  } else {
    p.index.clear();
  }
  return c;
}

int BestIndex(sqlite3_vtab* tab, sqlite3_index_info* info) {
  return Guard(tab, [&] {
    const FormView& view = *TableOf(tab)->view;
    Pushed p = PushConstraints(view, info);
    const PlanCost c = CostOf(view, p);
    if (c.unique) info->idxFlags |= SQLITE_INDEX_SCAN_UNIQUE;
    info->estimatedCost = c.cost;
    info->estimatedRows = static_cast<sqlite3_int64>(c.rows);
    if (info->nOrderBy == 1 && info->aOrderBy[0].iColumn < 0 && !info->aOrderBy[0].desc)
      info->orderByConsumed = 1;  // records come in record order
    if (!p.index.empty()) p.plan += ";index " + p.index;
    info->idxNum = p.argv;
    info->idxStr = sqlite3_mprintf("%s", p.plan.c_str());
    info->needToFreeIdxStr = 1;
    return SQLITE_OK;
  });
}

// Runs outside Guard, so allocation must not throw and reports SQLITE_NOMEM instead. SQLite sets
// the cursor's pVtab after this returns.
int Open(sqlite3_vtab* tab, sqlite3_vtab_cursor** out) {
  auto* cursor = new (std::nothrow) Cursor();
  if (!cursor) return SQLITE_NOMEM;
  *out = &cursor->base;
  return SQLITE_OK;
}

// Has to run before a walk is destroyed, or its figures are lost; without a walk it leaves the
// previous ones in place.
void Remember(Cursor* c) {
  if (c->walk) lastStats = c->walk->stats();
}

int Close(sqlite3_vtab_cursor* cur) {
  Cursor* c = CursorOf(cur);
  Remember(c);
  delete c;
  return SQLITE_OK;
}

// Starts a scan and leaves the cursor on the first matching record or at the end. In a join SQLite
// calls it again on the same cursor for each outer row, so the old walk is dropped first.
int Filter(sqlite3_vtab_cursor* cur, int idxNum, const char* idxStr, int argc,
           sqlite3_value** argv) {
  Cursor* c = CursorOf(cur);
  return Guard(cur->pVtab, [&] {
    Remember(c);
    c->walk.reset();
    const FormView& view = *TableOf(cur->pVtab)->view;
    std::vector<Condition> conditions;
    const std::string plan = idxStr ? idxStr : "";
    std::size_t at = 0;
    for (int i = 0; i < argc && at < plan.size() && plan[at] != ';'; ++i) {
      const std::size_t comma = plan.find(',', at);
      if (comma == std::string::npos) break;
      const std::string item = plan.substr(at, comma - at);
      at = comma + 1;
      Condition cond;
      // The last character is the operator and the rest the column: "-1G" gives column -1 and
      // position 2 in kOpChars, which is kGe.
      cond.column = std::stoi(item.substr(0, item.size() - 1));
      cond.op = static_cast<CompareOp>(kOpChars.find(item.back()));
      switch (sqlite3_value_type(argv[i])) {
        case SQLITE_INTEGER:
        case SQLITE_FLOAT:
          cond.isNumber = true;
          cond.number = sqlite3_value_double(argv[i]);
          break;
        case SQLITE_TEXT:
          cond.text = reinterpret_cast<const char*>(sqlite3_value_text(argv[i]));
          break;
        default:
          // Dropping the condition only lets the walk return more rows. Since at has already moved
          // past the item, the next one still meets its own argument.
          continue;  // SQLite decides what NULL and blobs give
      }
      conditions.push_back(std::move(cond));
    }
    (void)idxNum;
    const bool indexPlanned = plan.find(";index ") != std::string::npos;
    c->walk = std::make_unique<RecordWalk>(view, std::move(conditions), indexPlanned);
    c->eof = !c->walk->Next();
    return SQLITE_OK;
  });
}

int Next(sqlite3_vtab_cursor* cur) {
  Cursor* c = CursorOf(cur);
  return Guard(cur->pVtab, [&] {
    c->eof = !c->walk->Next();
    return SQLITE_OK;
  });
}

int Eof(sqlite3_vtab_cursor* cur) {
  return CursorOf(cur)->eof ? 1 : 0;
}

int Column(sqlite3_vtab_cursor* cur, sqlite3_context* ctx, int i) {
  Cursor* c = CursorOf(cur);
  return Guard(cur->pVtab, [&] {
    // SQLite keeps a copy of a text: a value it holds past this row (min,
    // max, a subquery's result) would otherwise point into records a
    // later Filter of this cursor replaces.
    const RecordWalk::Plain plain = c->walk->PlainValue(i);
    switch (plain.type) {
      case RecordWalk::Plain::kInteger:
        sqlite3_result_int64(ctx, plain.integer);
        return SQLITE_OK;
      case RecordWalk::Plain::kNull:
        sqlite3_result_null(ctx);
        return SQLITE_OK;
      case RecordWalk::Plain::kText:
        sqlite3_result_text(ctx, plain.text.data(), static_cast<int>(plain.text.size()),
                            SQLITE_TRANSIENT);
        return SQLITE_OK;
      case RecordWalk::Plain::kNone:
        break;
    }
    const SqlValue v = c->walk->Value(i);
    switch (v.type) {
      case SqlValue::kNull:
        sqlite3_result_null(ctx);
        break;
      case SqlValue::kInteger:
        sqlite3_result_int64(ctx, v.integer);
        break;
      case SqlValue::kReal:
        sqlite3_result_double(ctx, v.real);
        break;
      case SqlValue::kText:
        sqlite3_result_text(ctx, v.text.data(), static_cast<int>(v.text.size()), SQLITE_TRANSIENT);
        break;
    }
    return SQLITE_OK;
  });
}

// Gives the record number, the same number that conditions on column -1 compare with.
int Rowid(sqlite3_vtab_cursor* cur, sqlite3_int64* rowid) {
  *rowid = CursorOf(cur)->walk->record();
  return SQLITE_OK;
}

// Members not set here stay null; without xUpdate the tables are read-only. Because xCreate equals
// xConnect, SQLite also accepts the bare name vwkdb as a table, in which case Connect sees three
// arguments and reports its error.
sqlite3_module MakeModule() {
  sqlite3_module m{};
  m.iVersion = 0;
  m.xCreate = Connect;
  m.xConnect = Connect;
  m.xBestIndex = BestIndex;
  m.xDisconnect = Disconnect;
  m.xDestroy = Disconnect;
  m.xOpen = Open;
  m.xClose = Close;
  m.xFilter = Filter;
  m.xNext = Next;
  m.xEof = Eof;
  m.xColumn = Column;
  m.xRowid = Rowid;
  return m;
}

const sqlite3_module kModule = MakeModule();

}  // namespace

// Needed on each connection before a statement names vwkdb. SQLite keeps the pointer to kModule,
// which therefore has to outlive the connection.
int RegisterVwkdbModule(sqlite3* db) {
  return sqlite3_create_module_v2(db, "vwkdb", &kModule, nullptr, nullptr);
}

ScanStats LastScanStats() {
  return lastStats;
}

}  // namespace vwk::forms

#ifdef VWK_SQLITE_LOADABLE
// The entry point SQLite looks for in a library named vwkforms.
extern "C" __attribute__((visibility("default"))) int sqlite3_vwkforms_init(
    sqlite3* db, char** error, const sqlite3_api_routines* api) {
  // Must precede every other SQLite call, since those go through the pointer set here.
  SQLITE_EXTENSION_INIT2(api);
  (void)error;
  return vwk::forms::RegisterVwkdbModule(db);
}
#endif
