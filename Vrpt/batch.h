// The command line of the report program:
//   Vrpt APP FORM REPORT --output FILE [--format text|csv|html|pdf] [--force]
//        [--paper letter|a4] [--param FIELD=VALUE ...]
//   Vrpt APP FORM --output FILE [--columns F,G --sort F[,G..] --group F[,G]
//        --sum F,G --count --where "F=CRITERION" ...]   (an ad hoc report)
//   Vrpt APP FORM [REPORT] --print          (to VWK_PRINTER)
//   Vrpt --list APP
//   Vrpt [APP [FORM [REPORT]]]    the screens (screens.h)
//   Vrpt -h | --help | --version
// Exit status: 0 done, 1 a failure (told on standard error, naming the file
// or definition line), 2 misuse (told with the usage line, as every program
// tells it: platform/program_args.h).
#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Vrpt/definition.h"
#include "Vrpt/writers.h"

namespace vwk::report {

struct BatchArgs {
  bool list = false;
  bool help = false;              // -h, --help
  bool version = false;           // --version
  std::string app, form, report;  // positional
  std::string output;
  std::string dataDir;           // --data DIR: the forms' files when not beside the application
  std::optional<Format> format;  // default: from the output's extension, else text
  bool force = false;
  bool noTotals = false;  // --no-totals: CSV without total rows
  bool print = false;     // --print: to the printer of VWK_PRINTER
  // Ad hoc items (each replaces the definition's item of that kind).
  std::optional<std::vector<std::string>> columns, sort, groups, sums;
  bool count = false;
  std::vector<std::string> where;  // "FIELD=CRITERION"
  std::string paper;               // --paper letter|a4 (PDF)
  std::vector<std::pair<std::string, std::string>>
      params;  // --param FIELD=VALUE: the asks' answers
  bool adHoc() const { return columns || sort || groups || sums || count || !where.empty(); }
  // Whether the arguments ask for the screens (no --output, no --list).
  bool screens() const { return !list && !help && !version && output.empty() && !print; }
};

// Reads the arguments (without the program name); nothing with a message in
// `error` for misuse.
std::optional<BatchArgs> ParseBatchArgs(const std::vector<std::string>& args, std::string& error);

// Applies the ad hoc options to a report definition (a default one when no
// report is named). Throws ReportError for a malformed item.
void ApplyAdHoc(const BatchArgs& args, ReportDef& def);

// Runs a batch command; returns the exit status. Messages go to `err`,
// --list to `out`.
int RunBatch(const BatchArgs& args, std::ostream& out, std::ostream& err);

// The help text (-h, --help); its first line is the usage line that follows
// a refusal.
std::string VrptHelp();

// The whole program: batch or, without --output and --list, the screens
// (Vrpt/program.cpp, in the screens' library).
int VrptMain(const std::vector<std::string>& args);

}  // namespace vwk::report
