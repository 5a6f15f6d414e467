#include "platform/program_args.h"

#include <csignal>

#include "platform/cp437.h"

namespace vwk {

namespace {}  // namespace

// "--" passes this test too, so ReadProgramArgs has to check for it first.
bool LooksLikeOption(std::string_view arg) {
  return arg.size() > 1 && arg[0] == '-';
}

ProgramArgs ReadProgramArgs(std::span<const std::string> args, std::size_t maxNames) {
  ProgramArgs out;
  bool options = true;
  for (const std::string& arg : args) {
    if (options && arg == "--") {
      options = false;
      continue;
    }
    if (options && LooksLikeOption(arg)) {
      if (arg == "-h" || arg == "--help") {
        out.action = ProgramArgs::Action::kHelp;
      } else if (arg == "--version") {
        out.action = ProgramArgs::Action::kVersion;
      } else {
        out.action = ProgramArgs::Action::kUnknownOption;
        out.unknownOption = arg;
      }
      return out;
    }
    std::string name = UpperAscii(arg);
    if (name == "/B") {
      out.monochrome = true;
    } else {
      out.names.push_back(std::move(name));
    }
  }
  if (out.names.size() > maxNames) out.action = ProgramArgs::Action::kTooManyNames;
  return out;
}

void StartProcess() {
  std::signal(SIGXFSZ, SIG_IGN);
}

std::vector<std::string> ArgumentList(int argc, char** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  return args;
}

int ReportArgs(const ProgramArgs& args, std::string_view program, std::string_view help,
               std::ostream& out, std::ostream& err) {
  const std::string_view usageLine = UsageLine(help);
  switch (args.action) {
    case ProgramArgs::Action::kHelp:
      out << help;
      return 0;
    case ProgramArgs::Action::kVersion:
      out << program << " " << VWK_VERSION << "\n";
      return 0;
    case ProgramArgs::Action::kUnknownOption:
      return UnknownOption(err, program, args.unknownOption, usageLine);
    case ProgramArgs::Action::kTooManyNames:
      return Refuse(err, program,
                    "too many arguments (a name with blanks is one argument: quote it)", usageLine);
    case ProgramArgs::Action::kRun:
      break;
  }
  return 0;
}

int UnknownOption(std::ostream& err, std::string_view program, std::string_view option,
                  std::string_view usageLine) {
  return Refuse(err, program, "unknown option '" + std::string(option) + "'", usageLine);
}

int Refuse(std::ostream& err, std::string_view program, std::string_view complaint,
           std::string_view usageLine) {
  err << program << ": " << complaint << "\n" << usageLine << "\n";
  return kExitMisuse;
}

std::string TerminalSettingsHelp(std::string_view cp437, bool rows) {
  std::string text =
      "Settings (environment variables):\n"
      "  VWK_DRIVE_A..VWK_DRIVE_Z  host directory of a drive letter (C: is / by default)\n"
      "  VWK_PRINTER               file to append printer output to, or \"|command args\"\n"
      "  VWK_PRINTER_CP437=1       ";
  text += cp437;
  text += "\n  VWK_NOMOUSE=1             no mouse      VWK_QUIET=1  no bell\n";
  if (rows) text += "  VWK_ROWS=43|50            taller screen when the terminal has the rows\n";
  text += "  VWK_KEYS, VWK_SCREEN, VWK_CLOCK  headless run from a key script (for tests)\n";
  return text;
}

std::string_view UsageLine(std::string_view help) {
  return help.substr(0, help.find('\n'));
}

}  // namespace vwk
