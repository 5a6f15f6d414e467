#include "tools/vwkforms/commands.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>

#include "VWK-DB/view/form_view.h"
#include "VWK-DB/view/output_guard.h"
#include "platform/error.h"
#include "platform/host_files.h"
#include "platform/no_terminal.h"
#include "platform/program_args.h"
#include "tools/vwkforms/authoring/decompile.h"
#include "tools/vwkforms/authoring/source.h"
#include "tools/vwkforms/data/data_formats.h"
#include "tools/vwkforms/data/records.h"
#include "tools/vwkforms/maintenance/db_commands.h"
#include "tools/vwkforms/maintenance/files_in_use.h"
#include "tools/vwkforms/maintenance/form_changes.h"

namespace vwk::forms {

namespace {

namespace fs = std::filesystem;

// The first line has to remain the one-line synopsis, because RunCommand cuts the text at the
// first newline to answer an unknown option.
constexpr const char* kUsage =
    "usage: vwkforms COMMAND [options]\n"
    "\n"
    "Commands:\n"
    "  build      compile sources into .VSL, .FRM and .Psl files\n"
    "  decompile  turn a .VSL, .Psl or .FRM file back into a source\n"
    "  export     write a form's data file as CSV\n"
    "  import     write a form's data file from CSV\n"
    "  check      check that an application's files are whole\n"
    "  repair     put right a partial record and disagreeing indexes\n"
    "  pack       remove a form's deleted records for good\n"
    "  sql        run SQL over an application's files (built with SQLite)\n"
    "\n"
    "'vwkforms COMMAND --help' describes a command; 'vwkforms --version' prints\n"
    "the version. Exit status: 0 done, 1 an error in a source or data file\n"
    "(nothing written), 2 misuse.\n";

constexpr const char* kBuildHelp =
    "usage: vwkforms build SOURCE... [-o DIR] [--plan] [--allow-loss]\n"
    "\n"
    "Compiles each source (an application, a screen library or form\n"
    "definitions; see docs/vwkforms.md) and writes its files into DIR (the\n"
    "current directory by default): NAME.VSL and FORM.FRM for an application,\n"
    "NAME.Psl for a screen library; a missing DIR is made. Mistakes are reported\n"
    "as file:line: message and then nothing at all is written. A DATE, PHONE,\n"
    "SSN or ZIP field whose painted separators do not line up with its display\n"
    "(MM-DD-YYYY, (AAA) EEE-NNNN, DDD-DD-DDDD, DDDDD-DDDD) gets a warning.\n"
    "\n"
    "A definition written over a form that holds records changes the form: its\n"
    "records are converted to the new fields (matched by name; was=OLDNAME on a\n"
    "field line names a renamed one), other forms' links renumbered and its\n"
    "indexes built again, in one step a crash cannot cut in half; the old files\n"
    "stay as FORM.DBK and FORM.FBK. The plan is printed first. --plan prints it\n"
    "and writes nothing; a plan that loses values is refused unless --allow-loss\n"
    "is given. With --plan the status is 1 when the build would be refused (a\n"
    "loss without --allow-loss, a link to a removed field), else 0.\n";

constexpr const char* kDecompileHelp =
    "usage: vwkforms decompile FILE [-o SOURCE]\n"
    "\n"
    "Writes the source of FILE to standard output (or SOURCE): a .VSL with the\n"
    ".FRM files of its forms found beside it, a .Psl screen library, or a .FRM\n"
    "with the forms it links to. Building that source gives the same bytes.\n";

constexpr const char* kExportHelp =
    "usage: vwkforms export FORM.FRM [-o FILE.csv] [--deleted] [--app APP.VSL]\n"
    "                      [--data FILE.DAT] [--format csv|json|sql] [--plain-names]\n"
    "       vwkforms export APP.VSL|FORM.FRM --format sqlite FILE.db [--deleted]\n"
    "                      [--force]\n"
    "\n"
    "Writes the records of the form's data file (FORM.DAT beside the .FRM) as\n"
    "CSV: a header of field names taken from the form's labels (from the .VSL\n"
    "beside it, or --app), then one row per record: Record (its number), the\n"
    "fields as shown (dates MM-DD-YYYY, blank dates empty, phone, SSN and ZIP\n"
    "with their dashes), and for a CHOICE field the record number and the\n"
    "linked text (NAME.text; NAME_text with --plain-names, for readers such as\n"
    "csv2rec that take only letters, digits and _ in names; import reads\n"
    "both). Deleted records are left out unless --deleted is given, which adds\n"
    "a Deleted column.\n"
    "\n"
    "--format json writes the same columns as a JSON array of objects (dates\n"
    "YYYY-MM-DD). --format sql writes an SQL dump that SQLite and PostgreSQL\n"
    "load, --format sqlite FILE.db a database file (with SQLite); given an\n"
    "application (APP.VSL) instead of a .FRM they dump every form of it, with\n"
    "references between the tables. See docs/vwkforms-sql.md. An existing\n"
    "FILE.db is replaced only with --force.\n";

constexpr const char* kImportHelp =
    "usage: vwkforms import FORM.FRM FILE.csv|FILE.json [--replace|--append]\n"
    "                      [--app APP.VSL] [--data FILE.DAT]\n"
    "\n"
    "Writes the form's data file from CSV with a header row naming the columns\n"
    "(as export writes them; F1, F2... name fields by number; NAME.text columns\n"
    "are ignored; missing fields are left blank, but a copied field without a\n"
    "column takes the value of the record chosen in the CHOICE field before it).\n"
    "With a Record column each row goes to that record number and gaps become\n"
    "deleted records; without one the rows are numbered from 1, or follow the\n"
    "existing records with --append. A row that does not fit is reported as\n"
    "file:line: column NAME: reason and nothing is written. The form's index\n"
    "files (.NDX) beside its own data file are removed, so that none disagrees\n"
    "with the new records; the program builds them again when the form opens.\n"
    "A file ending in .json is read as the JSON that export --format json writes.\n"
    "\n"
    "A data file that holds records is replaced only with --replace, which keeps\n"
    "the old file as FORM.BAK (so does --append). The data file is held as the\n"
    "program holds an open form's: the import is refused while a program has\n"
    "the form open, and a change a crash left half done is rolled back first.\n";

// Option names are stored with their dashes, as in values["-o"]. A repeated valued option keeps
// its last value. An empty bad means that the words parsed; otherwise it holds the last problem
// met, ready for Misuse.
struct Args {
  std::vector<std::string> positional;
  std::map<std::string, std::string> values;
  std::map<std::string, bool> flags;
  bool help = false;
  std::string bad;
};

// Starts at 1 because args[0] is the command name. Parsing goes on after a bad option, so a --help
// further along is still noticed. With "-o" valued, "build A.TXT -o OUT" gives positional
// {"A.TXT"} and values {"-o": "OUT"}.
Args ParseArgs(const std::vector<std::string>& args, const std::vector<std::string>& valued,
               const std::vector<std::string>& flags) {
  Args a;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& s = args[i];
    if (s == "--help" || s == "-h") {
      a.help = true;
    } else if (std::find(valued.begin(), valued.end(), s) != valued.end()) {
      if (i + 1 >= args.size()) {
        a.bad = s + " needs a value";
      } else {
        // Takes the next word whatever it looks like and steps over it, so in "-o --help" the
        // second word becomes the value and help stays false.
        a.values[s] = args[++i];
      }
    } else if (std::find(flags.begin(), flags.end(), s) != flags.end()) {
      // A flag is entered only when it is given, which lets the handlers test it with contains()
      // alone.
      a.flags[s] = true;
    } else if (s.size() > 1 && s[0] == '-') {
      // A lone "-" fails the length test above and is kept as a positional word.
      a.bad = "unknown option '" + s + "'";
    } else {
      a.positional.push_back(s);
    }
  }
  return a;
}

std::string ReadText(const std::string& path) {
  return ReadFileText(path);
}

// Returns the misuse status so that a handler can report and leave in one statement.
int Misuse(std::ostream& err, const std::string& message, const char* help) {
  err << "vwkforms: " << message << "\n\n" << help;
  return kExitMisuse;
}

// The changes with each form before the forms of the build that link to it:
// a change renumbers the links into its form in the other definitions as
// they are on disk, so those must still be the old ones when it runs.
std::vector<BuildChange> InLinkOrder(std::vector<BuildChange> left) {
  std::vector<BuildChange> order;
  const auto linksToAnotherLeft = [&](const BuildChange& c) {
    for (const BuildChange& o : left) {
      if (&o == &c) continue;
      for (const auto& l : o.plan.links)
        if (l.form == c.plan.form) return true;  // c links into o: o goes first
    }
    return false;
  };
  while (!left.empty()) {
    auto next = std::find_if(left.begin(), left.end(),
                             [&](const BuildChange& c) { return !linksToAnotherLeft(c); });
    if (next == left.end()) next = left.begin();  // links both ways: the build's order
    order.push_back(std::move(*next));
    left.erase(next);
  }
  return order;
}

// A machine over the host's files for planning (it reads, and locks nothing).
struct PlanMachine {
  NoTerminal device;
  HostFiles files{{{'C', "/"}}};
  Pc pc{device, files, 25};
};

// Compiles every source named into `files` (output path -> bytes), each
// parsed source kept in `sources`; false when any has errors (shown on err).
bool CompileSources(const Args& a, const std::string& dir, std::map<std::string, Bytes>& files,
                    std::vector<Source>& sources, std::ostream& err) {
  std::map<std::string, std::string> writer;  // output name -> source
  bool failed = false;
  for (const auto& path : a.positional) {
    Diagnostics diag;
    diag.file = path;
    std::string text;
    try {
      text = ReadText(path);
    } catch (const ToolError& e) {
      err << e.message << "\n";
      failed = true;
      continue;
    }
    Source src = ParseSource(text, diag);
    auto compiled = CompileSource(src, diag);
    for (auto& [name, bytes] : compiled) {
      if (writer.contains(Upper(name))) {
        diag.add(0, name + " is also written by " + writer[Upper(name)]);
      }
      writer[Upper(name)] = path;
      files[JoinPath(dir, name)] = std::move(bytes);
    }
    sources.push_back(std::move(src));
    err << diag.warningText();
    if (diag.any()) {
      err << diag.text();
      failed = true;
    }
  }
  return !failed;
}

// Shows the plan of each change the build makes; whether one is refused,
// and whether one loses values.
struct PlansShown {
  bool refused = false, lossy = false;
};

PlansShown ShowPlans(const std::vector<BuildChange>& changes, bool planOnly, std::ostream& out) {
  PlansShown shown;
  for (const BuildChange& c : changes) {
    if (!c.needed()) {
      if (planOnly)
        out << c.plan.form << ": " << c.plan.records
            << " records; the new definition reads every one of them as it is\n";
      continue;
    }
    out << FormChangePlanText(c.plan);
    shown.refused = shown.refused || !c.plan.refusals.empty();
    shown.lossy = shown.lossy || c.plan.lossy();
  }
  return shown;
}

// Carries out the changes and writes the other files, holding the data files
// of the forms whose definitions it rewrites. The files written with a
// change go to `changed`. kExitOk, or kExitDataError with the reason on err.
int WriteBuild(const std::map<std::string, Bytes>& files, const std::vector<BuildChange>& changes,
               bool allowLoss, std::vector<std::string>& changed, std::ostream& out,
               std::ostream& err) {
  try {
    // Definitions of forms that have data already are rewritten as the
    // program's save would be: holding their data files.
    std::vector<std::string> data;
    for (const auto& [path, bytes] : files) {
      if (!Upper(path).ends_with(".FRM")) continue;
      const std::string base = BaseOf(path);
      const std::string dat = FindInDir(DirOf(path), base.substr(0, base.size() - 4) + ".DAT");
      if (FileExists(dat)) data.push_back(dat);
    }
    FilesInUse held(data);
    for (const auto& line : held.recover()) out << line << "\n";
    // Each changed form in one step of its own, planned again under its locks.
    // The screen library goes in with the last of them, so that no kill
    // leaves a changed form beside the old screens or the new screens beside
    // the old form (earlier changes of the same build stand by themselves).
    const std::vector<BuildChange> ordered = InLinkOrder(changes);
    std::size_t last = ordered.size();
    for (std::size_t i = 0; i < ordered.size(); ++i)
      if (ordered[i].needed()) last = i;
    for (std::size_t i = 0; i < ordered.size(); ++i) {
      const BuildChange& c = ordered[i];
      if (!c.needed()) continue;
      // The plan carried out must be the one printed above.
      FormChangeRequest request = c.request;
      request.shownPlan = FormChangePlanText(c.plan);
      std::vector<std::string> libraries;
      if (i == last) {
        for (const auto& [path, bytes] : files) {
          if (!Upper(path).ends_with(".VSL")) continue;
          request.alongside[BaseOf(path)] = bytes;
          libraries.push_back(path);
        }
      }
      const FormChangeResult r = ChangeForm(held.pc(), request, allowLoss);
      if (!r.done) {
        err << FormChangePlanText(r.plan) << "vwkforms: " << c.request.form
            << " changed while it was planned; not changed\n";
        return kExitDataError;
      }
      for (const auto& line : r.actions) out << line << "\n";
      changed.push_back(c.frmPath);
      changed.insert(changed.end(), libraries.begin(), libraries.end());
    }
    std::map<std::string, Bytes> rest = files;
    for (const auto& p : changed) rest.erase(p);
    WriteFiles(held.files(), rest);
  } catch (const ToolError& e) {
    err << e.message << "\n";
    return kExitDataError;
  } catch (const DosError& e) {
    err << (e.number() == err::kSharingViolation && !e.detail().empty()
                ? BaseOf(e.detail().substr(0, e.detail().find(": "))) +
                      " is open in another program; close it and try again"
                : std::string(e.what()))
        << "\n";
    return kExitDataError;
  }
  return kExitOk;
}

}  // namespace

int MakeOutputFolder(HostFiles& files, const std::string& dir, std::ostream& err) {
  // A missing output folder is made, as a build tool's output folder is.
  try {
    files.makeFolderExact(dir);
  } catch (const DosError& e) {
    err << dir << ": cannot create the folder: " << e.what() << "\n";
    return kExitDataError;
  }
  return kExitOk;
}

namespace {

int Build(const Args& a, std::ostream& out, std::ostream& err) {
  if (a.positional.empty()) return Misuse(err, "build needs a source file", kBuildHelp);
  const std::string dir = a.values.contains("-o") ? a.values.at("-o") : std::string();
  const bool planOnly = a.flags.contains("--plan");
  const bool allowLoss = a.flags.contains("--allow-loss");
  std::map<std::string, Bytes> files;
  std::vector<Source> sources;
  if (!CompileSources(a, dir, files, sources, err)) return kExitDataError;
  // Definitions that land on forms holding records change those forms:
  // planned before anything is written.
  std::vector<BuildChange> changes;
  try {
    PlanMachine m;
    changes = PlanBuildChanges(m.pc, files, sources);
  } catch (const ToolError& e) {
    err << e.message << "\n";
    return kExitDataError;
  } catch (const DosError& e) {
    err << e.what() << "\n";
    return kExitDataError;
  }
  const PlansShown shown = ShowPlans(changes, planOnly, out);
  if (planOnly) {
    out << "nothing written (--plan)\n";
    // The status says whether the build would go through as asked, so that a
    // script can look before it builds.
    return shown.refused || (shown.lossy && !allowLoss) ? kExitDataError : kExitOk;
  }
  if (shown.refused) {
    err << "vwkforms: the change cannot be made as it stands; nothing written\n";
    return kExitDataError;
  }
  if (shown.lossy && !allowLoss) {
    err << "vwkforms: the change loses the values shown; nothing written (--allow-loss "
           "makes it anyway)\n";
    return kExitDataError;
  }
  if (!dir.empty()) {
    HostFiles host;
    if (const int status = MakeOutputFolder(host, dir, err); status != kExitOk) return status;
  }
  std::vector<std::string> changed;
  if (const int status = WriteBuild(files, changes, allowLoss, changed, out, err);
      status != kExitOk)
    return status;
  for (const auto& [name, bytes] : files) {
    if (std::find(changed.begin(), changed.end(), name) != changed.end()) continue;
    out << "wrote " << name << " (" << bytes.size() << " bytes)\n";
  }
  return kExitOk;
}

int Decompile(const Args& a, std::ostream& out, std::ostream& err) {
  if (a.positional.size() != 1) return Misuse(err, "decompile takes one file", kDecompileHelp);
  try {
    const std::string text = DecompileFile(a.positional[0]);
    if (a.values.contains("-o")) {
      RefuseApplicationOutput({a.positional[0]}, a.values.at("-o"));
      WriteFiles({{a.values.at("-o"), Bytes(text.begin(), text.end())}});
    } else {
      out << text;
    }
  } catch (const ToolError& e) {
    err << e.message << "\n";
    return kExitDataError;
  }
  return kExitOk;
}

DataOptions Options(const Args& a) {
  DataOptions o;
  if (a.values.contains("--app")) o.appPath = a.values.at("--app");
  if (a.values.contains("--data")) o.dataPath = a.values.at("--data");
  o.deleted = a.flags.contains("--deleted");
  o.append = a.flags.contains("--append");
  o.plainNames = a.flags.contains("--plain-names");
  return o;
}

// The applications an export reads: the form's (or the .VSL's) folder and
// the one --app names.
std::vector<std::string> ExportedApplication(const Args& a) {
  std::vector<std::string> apps{a.positional[0]};
  if (a.values.contains("--app")) apps.push_back(a.values.at("--app"));
  if (a.values.contains("--data")) apps.push_back(a.values.at("--data"));
  return apps;
}

int Export(const Args& a, std::ostream& out, std::ostream& err) {
  const std::string format = a.values.contains("--format") ? a.values.at("--format") : "csv";
  if (format != "csv" && format != "json" && format != "sql" && format != "sqlite")
    return Misuse(err, "unknown format " + format, kExportHelp);
  const bool database = format == "sqlite";
  const std::size_t files = database && !a.values.contains("-o") ? 2 : 1;
  if (a.positional.size() != files)
    return Misuse(
        err,
        database ? "export --format sqlite takes a file and FILE.db" : "export takes one .FRM file",
        kExportHelp);
  try {
    // Each form's records are read in one read pass beside a program that
    // has the form open: as they were between two of its saves.
    std::vector<std::string> warnings;
    DataOptions options = Options(a);
    options.warnings = &warnings;
    if (!database) {
      // Written as it is made, a piece at a time.
      const auto exportTo = [&](PassOutput& output) {
        if (format == "csv") {
          ExportData(a.positional[0], options, output);
        } else if (format == "json") {
          ExportJson(a.positional[0], options, output);
        } else {
          ExportSql(a.positional[0], options, output);
        }
      };
      if (a.values.contains("-o")) {
        // Never over a file of the application, looked at before the file
        // is made and again before it is put in place.
        RefuseApplicationOutput(ExportedApplication(a), a.values.at("-o"));
        HostFiles host({{'C', "/"}});
        ReplacingFile file(host, a.values.at("-o"));
        PassOutput output([&](std::string_view piece) { file.write(piece); });
        exportTo(output);
        RefuseApplicationOutput(ExportedApplication(a), a.values.at("-o"));
        file.commit();
      } else if (&out == &std::cout) {
        // Standard output itself, so that a reader slower than the export
        // (a pipe, a terminal) is found out before it could hold a save.
        out.flush();
        PassOutput output(STDOUT_FILENO, "standard output");
        exportTo(output);
      } else {
        PassOutput output([&](std::string_view piece) {
          out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
        });
        exportTo(output);
      }
      for (const std::string& w : warnings) err << "vwkforms: " << w << "\n";
      return kExitOk;
    }
    const std::string csv = ExportText(format, a.positional[0], options);
    for (const std::string& w : warnings) err << "vwkforms: " << w << "\n";
    {
      const DatabaseWriter write = GetDatabaseWriter();
      if (!write) throw ToolError{"vwkforms: this build has no SQLite; use --format sql"};
      const std::string db = files == 2 ? a.positional[1] : a.values.at("-o");
      RefuseApplicationOutput(ExportedApplication(a), db);
      std::error_code ec;
      if (fs::exists(fs::symlink_status(db, ec)) && !a.flags.contains("--force"))
        throw ToolError{db + ": the file exists; give --force to replace it"};
      write(csv, db);
      out << "wrote " << db << "\n";
      return kExitOk;
    }
  } catch (const ToolError& e) {
    err << e.message << "\n";
    return kExitDataError;
  }
  return kExitOk;
}

// The whole of a file held open by a tool.
Bytes ReadWhole(HostFiles& files, const std::string& path) {
  const int h = files.open(path, OpenHow::kRead);
  Bytes b;
  try {
    // Sized from the reported length first, then cut to the count readAt returns, so a short read
    // leaves no zero bytes at the end.
    b.resize(static_cast<std::size_t>(files.length(h)));
    b.resize(files.readAt(h, 0, b.data(), b.size()));
  } catch (...) {
    // The handle is a plain number that nothing closes by itself, so the failing path has to close
    // it before the exception goes on.
    files.close(h);
    throw;
  }
  files.close(h);
  return b;
}

std::int64_t LengthOf(HostFiles& files, const std::string& path) {
  const int h = files.open(path, OpenHow::kRead);
  std::int64_t n = 0;
  try {
    n = files.length(h);
  } catch (...) {
    files.close(h);
    throw;
  }
  files.close(h);
  return n;
}

// FORM.BAK beside FORM.DAT.
std::string BackupPath(const std::string& dataPath) {
  // Only the base name is searched for the dot, so one in a folder name does not matter:
  // "v1.2/CONTACTS" gives "v1.2/CONTACTS.BAK" and "CONTACTS.DAT" gives "CONTACTS.BAK".
  const std::string base = BaseOf(dataPath);
  const auto dot = base.find_last_of('.');
  return JoinPath(DirOf(dataPath),
                  (dot == std::string::npos ? base : base.substr(0, dot)) + ".BAK");
}

// Puts the imported records in place of the data file: the old file kept as
// FORM.BAK when it held anything, the form's index files removed (so that
// none disagrees with the new records; the program builds them again when
// the form opens), then the new data file renamed into place.
// The old records are copied into FORM.BAK a block at a time from the held
// file (`oldSize` bytes), not held in memory.
void ReplaceData(HostFiles& files, const std::string& frm, const std::string& dataPath,
                 std::int64_t oldSize, const Bytes& data, std::ostream& out) {
  if (oldSize > 0) {
    ReplacingFile backup(files, BackupPath(dataPath));
    const int h = files.open(fs::absolute(dataPath).string(), OpenHow::kRead);
    try {
      std::string block(64 * 1024, '\0');
      for (std::int64_t at = 0; at < oldSize;) {
        const std::size_t got =
            files.readAt(h, at, block.data(),
                         static_cast<std::size_t>(std::min<std::int64_t>(oldSize - at, 64 * 1024)));
        if (got == 0) break;
        backup.write({block.data(), got});
        at += static_cast<std::int64_t>(got);
      }
    } catch (...) {
      files.close(h);
      throw;
    }
    files.close(h);
    backup.commit();
    out << "kept the old records as " << BackupPath(dataPath) << "\n";
  }
  const std::vector<std::string> indexes = IndexFilesOf(frm, dataPath);
  for (const std::string& index : indexes) {
    try {
      files.remove(fs::absolute(index).string());
    } catch (const DosError& e) {
      throw ToolError{index + ": cannot remove the index file: " + ErrorReason(e)};
    }
    out << "removed " << index << " (built again when the form is opened)\n";
  }
  if (!indexes.empty()) files.syncDirectory(fs::absolute(dataPath).string());
  ReplacingFile file(files, dataPath);
  file.write({reinterpret_cast<const char*>(data.data()), data.size()});
  file.commit();
  out << "wrote " << dataPath << " (" << data.size() << " bytes)\n";
}

int Import(const Args& a, std::ostream& out, std::ostream& err) {
  if (a.positional.size() != 2)
    return Misuse(err, "import takes a .FRM file and a CSV file", kImportHelp);
  const DataOptions options = Options(a);
  const bool replace = a.flags.contains("--replace");
  if (replace && options.append)
    return Misuse(err, "--replace and --append do not go together", kImportHelp);
  try {
    const std::string frm = a.positional[0];
    // JSON is read whole; CSV a block at a time as the rows are stored (a
    // file that cannot be read is named before anything else is done).
    const bool json = Upper(a.positional[1]).ends_with(".JSON");
    const std::string csv = json ? ReadText(a.positional[1]) : std::string();
    if (!json && !std::ifstream(a.positional[1], std::ios::binary))
      throw ToolError{a.positional[1] + ": cannot open the file"};
    const std::string dataPath = DataPathFor(frm, options);
    const std::string dos = fs::absolute(dataPath).string();
    const bool existed = FileExists(dataPath);
    // Held as the program holds the data file of an open form, with what a
    // crash or an interrupted pack left put right first.
    FilesInUse held({dataPath});
    for (const auto& line : held.recover()) out << line << "\n";
    // The old records are read only to be kept (--append).
    const std::int64_t oldSize = LengthOf(held.files(), dos);
    const Bytes existing = options.append ? ReadWhole(held.files(), dos) : Bytes{};
    // A refused or failed import leaves no data file it had to create.
    const auto refuse = [&](const std::string& text) {
      if (!existed && oldSize == 0) held.files().remove(dos);
      err << text;
      return kExitDataError;
    };
    if (oldSize > 0 && !replace && !options.append) {
      return refuse(dataPath + " holds records; give --replace to replace them (the old file is " +
                    "kept as " + BaseOf(BackupPath(dataPath)) + ") or --append to add to them\n");
    }
    Diagnostics diag;
    diag.file = a.positional[1];
    const auto data = json ? ImportJson(frm, csv, options, existing, diag)
                           : ImportDataFile(frm, a.positional[1], options, existing, diag);
    if (!data) return refuse(diag.text());
    ReplaceData(held.files(), frm, dataPath, oldSize, *data, out);
  } catch (const ToolError& e) {
    err << e.message << "\n";
    return kExitDataError;
  } catch (const DosError& e) {
    err << e.what() << "\n";
    return kExitDataError;
  }
  return kExitOk;
}

// Fits a function that takes the words and a JSON switch to the handler signature of the command
// table. Run is a template argument, so each DataCommand<...> is an ordinary function whose
// address can stand in the table. The number of words is left for Run to judge.
template <int (*Run)(const std::vector<std::string>&, bool, std::ostream&, std::ostream&)>
int DataCommand(const Args& a, std::ostream& out, std::ostream& err) {
  return Run(a.positional, a.flags.contains("--json"), out, err);
}

}  // namespace

int RunCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  if (args.empty()) {
    err << kUsage;
    return kExitMisuse;
  }
  const std::string& cmd = args[0];
  if (cmd == "--help" || cmd == "-h" || cmd == "help") {
    const std::string topic = args.size() > 1 ? args[1] : "";
    out << (topic == "build"       ? kBuildHelp
            : topic == "decompile" ? kDecompileHelp
            : topic == "export"    ? kExportHelp
            : topic == "import"    ? kImportHelp
            : topic == "check"     ? kCheckHelp
            : topic == "repair"    ? kRepairHelp
            : topic == "pack"      ? kPackHelp
                                   : kUsage);
    return kExitOk;
  }
  struct Command {
    const char* name;
    const char* help;
    std::vector<std::string> valued, flags;
    int (*run)(const Args&, std::ostream&, std::ostream&);
  };
  const Command commands[] = {
      {"build", kBuildHelp, {"-o"}, {"--plan", "--allow-loss"}, Build},
      {"decompile", kDecompileHelp, {"-o"}, {}, Decompile},
      {"export",
       kExportHelp,
       {"-o", "--app", "--data", "--format"},
       {"--deleted", "--force", "--plain-names"},
       Export},
      {"import", kImportHelp, {"--app", "--data"}, {"--append", "--replace"}, Import},
      {"check", kCheckHelp, {}, {"--json"}, DataCommand<RunCheck>},
      {"repair", kRepairHelp, {}, {"--json"}, DataCommand<RunRepair>},
      {"pack", kPackHelp, {}, {"--json"}, DataCommand<RunPack>},
  };
  for (const auto& c : commands) {
    if (cmd != c.name) continue;
    const Args a = ParseArgs(args, c.valued, c.flags);
    if (a.help) {
      out << c.help;
      return kExitOk;
    }
    if (!a.bad.empty()) return Misuse(err, a.bad, c.help);
    return c.run(a, out, err);
  }
  if (LooksLikeOption(cmd)) {
    const std::string_view usage(kUsage);
    return UnknownOption(err, "vwkforms", cmd, usage.substr(0, usage.find('\n')));
  }
  err << "vwkforms: unknown command '" << cmd << "'\n\n" << kUsage;
  return kExitMisuse;
}

}  // namespace vwk::forms
