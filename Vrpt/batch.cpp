#include "Vrpt/batch.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <variant>

#include "VWK-DB/view/form_view.h"
#include "VWK-DB/view/forms_io.h"
#include "Vrpt/report_run.h"
#include "platform/cp437.h"
#include "platform/error.h"
#include "platform/program_args.h"
#include "platform/quit_signal.h"

namespace vwk::report {

std::string VrptHelp() {
  return "Usage: Vrpt [APP [FORM [REPORT]]] [--output FILE | --print] [options]\n"
         "       Vrpt APP FORM [REPORT] --output FILE [--format text|csv|html|pdf] [--force]\n"
         "            [--paper letter|a4] [--param FIELD=VALUE]...\n"
         "            [--no-totals] [--columns F,G,..] [--sort [-]F,..] [--group F[,G]]\n"
         "            [--sum F,..] [--count] [--where FIELD=CRITERION]...\n"
         "       Vrpt APP FORM [REPORT] --print\n"
         "       Vrpt --list APP\n"
         "       Vrpt [APP [FORM [REPORT]]]          (the screens)\n"
         "\n"
         "  APP        an application (.VSL is added when no extension is given)\n"
         "  FORM       a form of that application\n"
         "  REPORT     a definition beside it (NAME.RPD, or NAME.LBD for labels)\n"
         "  -o, --output FILE  the report to FILE (\"-\": standard output), written\n"
         "             whole under a temporary name; an existing FILE only with --force\n"
         "  --format   text, csv, html or pdf (default: from FILE's extension, else text)\n"
         "  --paper    letter or a4: the PDF's paper in place of the definition's\n"
         "  --param FIELD=VALUE  the answer to the definition's question (ask) on FIELD\n"
         "  --print    the report to the printer of VWK_PRINTER\n"
         "  --list     the application's forms and the definitions of each\n"
         "  --columns, --sort, --group, --sum, --count, --where  an ad hoc report: each\n"
         "             replaces that item of the definition (--sort -F: descending)\n"
         "  --no-totals  CSV without the total rows\n"
         "  --data DIR   the forms' files (.FRM, .DAT, .NDX) are in DIR, not beside APP\n"
         "  -h, --help   this text      --version  the version\n"
         "  --         ends the options (for a name beginning with -)\n"
         "\n"
         "Without --output, --print and --list the screens open at the application,\n"
         "form and report given. Exit status: 0 done, 1 a failure (told with the file\n"
         "and line it concerns), 2 a command line that cannot be used.\n"
         "\n" +
         TerminalSettingsHelp("printer output as code page 437 bytes (default UTF-8)", false);
}

namespace {

// Empty items are dropped, so "A, ,B" gives A and B, and a value of commas alone gives an empty
// list, which ReadListOption refuses.
std::vector<std::string> SplitList(const std::string& s) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while (at <= s.size()) {
    auto comma = s.find(',', at);
    if (comma == std::string::npos) comma = s.size();
    std::string item = s.substr(at, comma - at);
    while (!item.empty() && item.front() == ' ') item.erase(0, 1);
    while (!item.empty() && item.back() == ' ') item.pop_back();
    if (!item.empty()) out.push_back(item);
    at = comma + 1;
  }
  return out;
}

// The application's .VSL: the path as given, else NAME.VSL (any case) in
// the directory it names.
std::string AppPath(const std::string& app) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (fs::is_regular_file(app, ec)) return app;
  // As the forms program takes the name: ".VSL" added only to a name
  // without an extension, the name matched without regard to case.
  const std::string dir = forms::DirOf(app);
  const std::string last = fs::path(app).filename().string();
  const bool plain = last.find('.') == std::string::npos || last == "." || last == "..";
  const std::string name = plain ? last + ".VSL" : last;
  const std::string found = forms::FindInDir(dir, name);
  if (fs::is_regular_file(found, ec)) return found;
  throw ReportError{app + ": no application (" + name + ") found"};
}

void TellWarnings(const RunStats& stats, std::ostream& err) {
  for (const auto& w : stats.warnings) err << "Vrpt: warning: " << w << "\n";
}

// Carries a usage fault out of the nested readers; ParseBatchArgs catches it and hands the message
// to its caller.
struct Misuse {
  std::string message;
};

// The field names of a list option (--columns, --sort, --group, --sum).
void ReadListOption(const std::string& option, const std::string& value, BatchArgs& a) {
  // The list is assigned, not added to, so when an option is given twice the last one counts.
  auto items = SplitList(value);
  if (items.empty()) throw Misuse{option + " needs field names"};
  if (option == "--columns") a.columns = items;
  if (option == "--sort") {
    if (items.size() > static_cast<std::size_t>(kMaxSort))
      throw Misuse{"--sort takes at most " + std::to_string(kMaxSort) + " fields"};
    a.sort = items;
  }
  if (option == "--group") {
    if (items.size() > static_cast<std::size_t>(kMaxGroups))
      throw Misuse{"--group takes at most " + std::to_string(kMaxGroups) + " fields"};
    a.groups = items;
  }
  if (option == "--sum") a.sums = items;
}

// The argument at args[i] (and its value, moving i past it); an argument
// that is no option goes to `positional`.
void ReadArgument(const std::vector<std::string>& args, std::size_t& i, BatchArgs& a,
                  std::vector<std::string>& positional) {
  std::string arg = args[i];
  std::optional<std::string> inlineValue;  // "--option=value"
  if (arg.starts_with("--")) {
    if (const auto eq = arg.find('='); eq != std::string::npos) {
      inlineValue = arg.substr(eq + 1);
      arg = arg.substr(0, eq);
    }
  }
  auto value = [&]() -> std::string {
    if (inlineValue) return *inlineValue;
    if (i + 1 >= args.size()) throw Misuse{arg + " needs a value"};
    return args[++i];
  };
  auto flag = [&](bool& set) {
    if (inlineValue) throw Misuse{arg + " takes no value"};
    set = true;
  };
  if (arg == "--list") {
    flag(a.list);
  } else if (arg == "--help" || arg == "-h") {
    a.help = true;
  } else if (arg == "--version") {
    a.version = true;
  } else if (arg == "--force") {
    flag(a.force);
  } else if (arg == "--no-totals") {
    flag(a.noTotals);
  } else if (arg == "--count") {
    flag(a.count);
  } else if (arg == "--print") {
    flag(a.print);
  } else if (arg == "--output" || arg == "-o") {
    a.output = value();
    if (a.output.empty()) throw Misuse{"--output needs a file name"};
  } else if (arg == "--data") {
    a.dataDir = value();
    if (a.dataDir.empty()) throw Misuse{"--data needs a directory"};
  } else if (arg == "--format") {
    const std::string v = value();
    Format f;
    if (!ParseFormat(v, f)) throw Misuse{"--format is text, csv, html or pdf, not \"" + v + "\""};
    a.format = f;
  } else if (arg == "--paper") {
    const std::string v = value();
    Paper p;
    if (!ParsePaper(v, p)) throw Misuse{"--paper is letter or a4, not \"" + v + "\""};
    a.paper = PaperName(p);
  } else if (arg == "--param") {
    const std::string v = value();
    const auto eq = v.find('=');
    if (eq == std::string::npos || eq == 0)
      throw Misuse{"--param takes FIELD=VALUE, e.g. --param \"State=OH\""};
    a.params.emplace_back(v.substr(0, eq), v.substr(eq + 1));
  } else if (arg == "--columns" || arg == "--sort" || arg == "--group" || arg == "--sum") {
    ReadListOption(arg, value(), a);
  } else if (arg == "--where") {
    const std::string v = value();
    const auto eq = v.find('=');
    if (eq == std::string::npos || eq == 0 || eq + 1 >= v.size())
      throw Misuse{"--where takes FIELD=CRITERION, e.g. --where \"State=OH\""};
    a.where.push_back(v);
  } else if (arg.starts_with("-") && arg != "-") {
    throw Misuse{"unknown option '" + arg + "'"};
  } else {
    positional.push_back(args[i]);
  }
}

// The options that go together: --list alone; --output or --print, not
// both, for a report to a file or the printer, which names the form.
void CheckTogether(const BatchArgs& a, std::size_t positional) {
  if (a.list) {
    if (positional != 1 || !a.output.empty() || a.print || a.adHoc())
      throw Misuse{"--list takes the application alone"};
    return;
  }
  const bool batch = !a.output.empty() || a.print;
  if (!a.output.empty() && a.print) throw Misuse{"--output and --print cannot be given together"};
  if (!batch &&
      (a.format || a.force || a.noTotals || a.adHoc() || !a.paper.empty() || !a.params.empty()))
    throw Misuse{"the options need --output FILE or --print"};
  if (batch && positional < 2)
    throw Misuse{"a report to a file needs the application and the form"};
}

// The format --format names, else the output file's extension's, else text.
Format FormatOf(const BatchArgs& a) {
  if (a.format) return *a.format;
  const std::string lower = LowerAscii(a.output);
  if (lower.ends_with(".csv")) return Format::kCsv;
  if (lower.ends_with(".html") || lower.ends_with(".htm")) return Format::kHtml;
  if (lower.ends_with(".pdf")) return Format::kPdf;
  return Format::kText;
}

}  // namespace

std::optional<BatchArgs> ParseBatchArgs(const std::vector<std::string>& args, std::string& error) {
  BatchArgs a;
  std::vector<std::string> positional;
  try {
    std::size_t i = 0;
    for (; i < args.size() && args[i] != "--"; ++i) ReadArgument(args, i, a, positional);
    // After "--" every argument is a name, one beginning with "-" too.
    if (i < args.size()) positional.insert(positional.end(), args.begin() + i + 1, args.end());
    if (positional.size() > 3) throw Misuse{"too many arguments: \"" + positional[3] + "\""};
    if (!positional.empty()) a.app = positional[0];
    if (positional.size() > 1) a.form = positional[1];
    if (positional.size() > 2) a.report = positional[2];
    if (!a.help && !a.version) CheckTogether(a, positional.size());
  } catch (const Misuse& m) {
    error = m.message;
    return std::nullopt;
  }
  return a;
}

void ApplyAdHoc(const BatchArgs& args, ReportDef& def) {
  if (!args.adHoc()) return;
  const std::string where = "command line";
  if (def.path.empty()) def.path = where;
  if (args.columns) {
    def.columns.clear();
    for (const auto& c : *args.columns) def.columns.push_back({c, "", 0, 0, 0});
  }
  if (args.sums) {
    for (auto& c : def.columns) c.stats &= ~static_cast<unsigned>(kStatSum);
    for (const auto& s : *args.sums) {
      bool found = false;
      for (auto& c : def.columns) {
        if (LowerAscii(c.field) == LowerAscii(s)) {
          c.stats |= kStatSum;
          found = true;
        }
      }
      if (!found) def.columns.push_back({s, "", 0, kStatSum, 0});
    }
  }
  if (args.sort) {
    def.sort.clear();
    for (auto s : *args.sort) {
      const bool desc = s.starts_with("-");
      if (desc) s.erase(0, 1);
      def.sort.push_back({s, desc, 0});
    }
  }
  if (args.groups) {
    def.groups.clear();
    for (const auto& g : *args.groups) def.groups.push_back({g, "", "", false, 0});
  }
  if (args.count) def.countRecords = true;
  for (const auto& w : args.where) {
    const auto eq = w.find('=');
    if (eq == std::string::npos) throw ReportError{"--where takes FIELD=CRITERION"};
    def.where.push_back({w.substr(0, eq), w.substr(eq + 1), 0, true});
  }
  if (def.columns.empty()) throw ReportError{"the report has no columns"};
}

int RunBatch(const BatchArgs& args, std::ostream& out, std::ostream& err) {
  try {
    const std::string app = AppPath(args.app);
    if (args.list) {
      std::vector<std::string> forms;
      try {
        forms = forms::ApplicationForms(app);
      } catch (const forms::ToolError& e) {
        throw ReportError{e.message};
      }
      const auto defs = ListDefinitions(app);
      for (const auto& f : forms) {
        out << f << "\n";
        for (const auto& d : defs)
          if (forms::Upper(d.form) == f)
            out << "  " << d.name << std::string(d.name.size() < 10 ? 10 - d.name.size() : 1, ' ')
                << (d.labels ? "labels" : "report") << "\n";
      }
      // Definitions that cannot be read, or for no form of the application.
      for (const auto& d : defs) {
        if (!d.error.empty())
          err << "Vrpt: " << d.error << "\n";
        else if (std::find(forms.begin(), forms.end(), forms::Upper(d.form)) == forms.end())
          err << "Vrpt: " << d.path << ": for the form " << d.form
              << ", which the application does not have\n";
      }
      return 0;
    }
    ReportSource source(app, args.form, args.dataDir);
    Definition def;
    if (!args.report.empty()) {
      def = LoadDefinition(app, args.report);
    } else {
      ReportDef d = DefaultReport(source);
      d.path = "command line";
      if (args.adHoc()) {
        d.countRecords = false;
        for (auto& c : d.columns) c.stats = 0;
      }
      def = d;
    }
    if (auto* r = std::get_if<ReportDef>(&def)) {
      ApplyAdHoc(args, *r);
      // Columns chosen on the command line: a page as wide as they are.
      if (args.columns || args.report.empty())
        r->pageWidth = std::clamp(NaturalWidth(*r, source), 80, kMaxPageWidth);
    } else if (args.adHoc()) {
      err << "Vrpt: " << args.report << " is a label definition: --columns, --sort, --group, "
          << "--sum, --count and --where are for reports\n";
      return 2;
    }
    RunOptions run;
    run.params = args.params;
    if (const std::string missing = MissingAnswer(def, run); !missing.empty()) {
      err << "Vrpt: " << missing << "\n";
      return 2;
    }
    // From here on SIGTERM, SIGHUP and SIGINT only ask the run to end: the
    // output stops at its next block, its temporary goes and a printer
    // command is ended with the program (128 + the signal).
    quit::Open();
    quit::InstallHandlers();
    if (args.print) {
      TellWarnings(PrintReport(def, source, run), err);
      return 0;
    }
    const Format format = FormatOf(args);
    if (format != Format::kText && format != Format::kPdf &&
        std::holds_alternative<LabelDef>(def)) {
      err << "Vrpt: labels are written as text or PDF only\n";
      return 2;
    }
    WriteOptions options;
    options.force = args.force;
    options.totals = !args.noTotals;
    options.paper = args.paper;
    if (args.output == "-") {
      auto sink = MakeWriterFor(
          def, format, [&](std::string_view b) { out << b; }, options);
      const RunStats stats = std::holds_alternative<ReportDef>(def)
                                 ? RunReport(std::get<ReportDef>(def), source, *sink, run)
                                 : RunLabels(std::get<LabelDef>(def), source, *sink, run);
      out.flush();
      TellWarnings(stats, err);
      return 0;
    }
    TellWarnings(WriteToFile(def, source, format, args.output, options, run), err);
    return 0;
  } catch (const ReportError& e) {
    err << "Vrpt: " << e.message << "\n";
    if (e.commandLine) return 2;
  } catch (const forms::ToolError& e) {
    err << "Vrpt: " << e.message << "\n";
  } catch (const DosError& e) {
    err << "Vrpt: " << (e.detail().empty() ? std::string(e.what()) : e.detail()) << "\n";
  }
  return quit::ExitStatus(1);
}

}  // namespace vwk::report
