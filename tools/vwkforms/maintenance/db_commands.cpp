/*
 * Carries out the check, repair and pack commands and turns each outcome into printed output and
 * an exit status. A command first tests its arguments, then sets up the application's files and a
 * guard over them, and lets the guard recover what an interrupted change left behind before
 * anything is judged. Repair and pack then do their own work, and a check made at the end decides
 * the exit status. Notes of what was done are collected on the way and printed with that last
 * report. Errors thrown at any of these steps end in Reported, which prints one line.
 */
#include "tools/vwkforms/maintenance/db_commands.h"

#include "VWK-DB/view/forms_io.h"
#include "platform/error.h"
#include "tools/vwkforms/maintenance/check.h"
#include "tools/vwkforms/maintenance/files_in_use.h"
#include "tools/vwkforms/maintenance/pack.h"
#include "tools/vwkforms/maintenance/repair.h"

namespace vwk::forms {

// The header's extern declaration gives these texts external linkage; a const pointer at namespace
// scope would otherwise be private to its source file. The exit statuses described must match what
// the Run functions return.
const char* const kCheckHelp =
    "usage: vwkforms check APP [FORM...] [--json]\n"
    "\n"
    "Checks that the files of application APP (APP.VSL and the forms it names,\n"
    "or only the FORMs given) are whole: the screen library's entries, every\n"
    "form definition and its links, each data file a whole number of records\n"
    "with valid status bytes and decodable values (CHOICE and LINKREF record\n"
    "numbers pointing at live records of the linked file), and every index\n"
    "file equal, key by key, to what its data gives. One line per problem:\n"
    "FILE: record N, field NAME: what is wrong. --json writes one JSON object\n"
    "instead. Exit status 0 when whole, 1 when not (or when the files are in\n"
    "use by another program), 2 misuse.\n";

const char* const kRepairHelp =
    "usage: vwkforms repair APP [FORM...] [--json]\n"
    "\n"
    "Puts right what can be put right without touching a record: rolls back\n"
    "an unfinished change (a journal or an interrupted pack), moves a partial\n"
    "record at the end of a data file into FORM.TAIL, and rebuilds the index\n"
    "files that disagree with their data. Prints what it did, then what check\n"
    "still finds. Exit status 0 when the files are whole afterwards, 1 when\n"
    "not, 2 misuse.\n";

const char* const kPackHelp =
    "usage: vwkforms pack APP FORM [--json]\n"
    "\n"
    "Removes the deleted records of FORM for good, renumbers every CHOICE and\n"
    "LINKREF record number that points into FORM from any form of the\n"
    "application, and rebuilds their index files. Refuses when check finds a\n"
    "problem. The new data files are written beside the old ones and renamed\n"
    "into place only when all are written; until then the old files stay. A\n"
    "pack that fails puts them back itself; one a crash interrupted is rolled\n"
    "back by the next check, repair, pack or import, or by the program when it\n"
    "opens one of its forms.\n"
    "Exit status 0 packed, 1 refused or failed, 2 misuse.\n";

namespace {

// The message and the help go to the error stream, so a caller reading the normal output for JSON
// never gets usage text there.
int Misuse(std::ostream& err, const std::string& message, const char* help) {
  err << "vwkforms: " << message << "\n\n" << help;
  return kExitMisuse;
}

void PrintReport(const AppFiles& app, const CheckReport& report,
                 const std::vector<std::string>& actions, bool json, std::ostream& out) {
  // Returns before any plain line is written, because the output must stay a single JSON object.
  // The actions travel inside it.
  if (json) {
    out << ReportJson(app, report, actions);
    return;
  }
  for (const auto& a : actions) out << a << "\n";
  for (const auto& p : report.problems) out << ProblemLine(p) << "\n";
  if (report.whole()) {
    out << app.vslName() << ": whole (" << report.forms
        << (report.forms == 1 ? " form, " : " forms, ") << report.records
        << (report.records == 1 ? " record)" : " records)") << "\n";
  } else {
    out << app.vslName() << ": " << report.problems.size()
        << (report.problems.size() == 1 ? " problem" : " problems") << "\n";
  }
}

// Needs at least one element, since it steps over the application name; the callers test for that
// first. An empty result makes CheckApplication take all forms.
std::vector<std::string> FormsOf(const std::vector<std::string>& positional) {
  return {positional.begin() + 1, positional.end()};
}

// Runs a command on an application's files; a failure is one line on the
// error stream and a data-error exit.
template <class Command>
int Reported(std::ostream& err, Command&& run) {
  // By the time a handler prints, unwinding has already destroyed the command's guard and
  // AppFiles. Other exception types pass through to the caller.
  try {
    return run();
  } catch (const ToolError& e) {
    // A message marked wholeLine already reads as a complete line and gets no program name in
    // front.
    err << (e.wholeLine ? "" : "vwkforms: ") << e.message << "\n";
  } catch (const DosError& e) {
    err << "vwkforms: " << e.what() << "\n";
  }
  return kExitDataError;
}

}  // namespace

int RunCheck(const std::vector<std::string>& positional, bool json, std::ostream& out,
             std::ostream& err) {
  if (positional.empty()) return Misuse(err, "check needs an application", kCheckHelp);
  return Reported(err, [&] {
    AppFiles app(positional[0]);
    // Declared after app, which it is built from, so it is destroyed first. It lives until the
    // lambda returns, which covers the recovery, the check and the printing.
    FilesInUse guard(app, FormsOf(positional));
    // Must run before the check, or a half-finished change would be reported as damage. It also
    // means that a plain check can alter files.
    const std::vector<std::string> actions = guard.recover();
    const CheckReport report = CheckApplication(app, FormsOf(positional));
    PrintReport(app, report, actions, json, out);
    return report.whole() ? kExitOk : kExitDataError;
  });
}

int RunRepair(const std::vector<std::string>& positional, bool json, std::ostream& out,
              std::ostream& err) {
  if (positional.empty()) return Misuse(err, "repair needs an application", kRepairHelp);
  return Reported(err, [&] {
    AppFiles app(positional[0]);
    FilesInUse guard(app, FormsOf(positional));
    std::vector<std::string> actions = guard.recover();
    const auto more = RepairApplication(app, FormsOf(positional));
    actions.insert(actions.end(), more.begin(), more.end());
    // Tested after both lists are joined, so the line appears only when neither the recovery nor
    // the repair did anything.
    if (actions.empty()) actions.push_back("nothing to repair");
    // Looks at the files as the repair left them, so problems it could not put right are printed
    // and give the data-error status.
    const CheckReport report = CheckApplication(app, FormsOf(positional));
    PrintReport(app, report, actions, json, out);
    return report.whole() ? kExitOk : kExitDataError;
  });
}

int RunPack(const std::vector<std::string>& positional, bool json, std::ostream& out,
            std::ostream& err) {
  // Exactly one form is packed per run; a missing or an extra argument is misuse.
  if (positional.size() != 2) return Misuse(err, "pack takes an application and a form", kPackHelp);
  return Reported(err, [&] {
    AppFiles app(positional[0]);
    FilesInUse guard(app, {});
    std::vector<std::string> actions = guard.recover();
    // Takes in the whole application, not just the form to pack, because packing renumbers record
    // numbers in any form that points into it. A number that is already wrong could not be
    // renumbered sensibly.
    const CheckReport report = CheckApplication(app, {});
    if (!report.whole()) {
      // The report goes to the normal output and the refusal to the error stream, so JSON output
      // stays readable. What recover() did is still listed.
      PrintReport(app, report, actions, json, out);
      err << "vwkforms: pack refused: " << positional[1]
          << " is not packed while check finds problems"
          << " (vwkforms repair may put them right)\n";
      return kExitDataError;
    }
    const PackResult r = PackForm(app, Upper(positional[1]));
    actions.insert(actions.end(), r.actions.begin(), r.actions.end());
    // A second full check, now on the packed files, decides the exit status; a pack that ran to
    // its end still gives the data-error status if this finds a problem.
    const CheckReport after = CheckApplication(app, {});
    PrintReport(app, after, actions, json, out);
    return after.whole() ? kExitOk : kExitDataError;
  });
}

}  // namespace vwk::forms
