// vwk-setup: writes SETUP.DAT, the setup file escrow reads (colours, data
// location, printer flag, monitor setting), by questions or by options.
#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "escrow/rdsetup.h"
#include "platform/error.h"
#include "platform/install_dirs.h"
#include "platform/program_args.h"
#include "platform/replacing_file.h"
#include "tools/vwk-setup/setup_file.h"

namespace {

using vwk::escrow::SetupValues;

// UnknownOption gets just the part up to the first line break, so the first line has to stay a
// complete synopsis. The defaults quoted in the text repeat those set by vwk::setup::Defaults()
// and have to change with them.
constexpr const char* kUsage =
    "usage: vwk-setup [options]\n"
    "\n"
    "Writes SETUP.DAT into the current directory (or --dir DIR): the screen\n"
    "colours, the data location, the printer flag and the monitor setting that\n"
    "escrow reads when it starts. Values not given keep those of an existing\n"
    "SETUP.DAT (else the defaults 14 on 1, border 1, no printer, monitor 0,\n"
    "data in the current directory).\n"
    "\n"
    "Without options, and with a terminal, it asks for each value in turn\n"
    "(Enter keeps the value shown in brackets). With options it asks nothing.\n"
    "\n"
    "  --fore N        foreground colour, 0-15 (16-31 the same blinking)\n"
    "  --back N        background colour, 0-7\n"
    "  --border N      border colour, 0-15\n"
    "  --printer y|n   a printer is attached (escrow then offers printer output)\n"
    "  --monitor N     monitor setting (kept for the suite; escrow ignores it)\n"
    "  --data DIR      data location: the directory of the checkbook files\n"
    "                  (\"\" = the directory escrow is started in)\n"
    "  --dir DIR       where to write SETUP.DAT (default: the current directory)\n"
    "  --defaults      ask nothing; write the values as they stand\n"
    "  --show          print the SETUP.DAT that would be written; write nothing\n"
    "  -h, --help      this text      --version  the version\n";

// The help text, with the place of the format description as installed (in
// the source tree's docs/ when run from a build tree).
std::string Help() {
  std::string doc = vwk::InstalledDocument("setup-file.md");
  if (doc.empty()) doc = "docs/setup-file.md of the source tree";
  return std::string(kUsage) + "\nThe file's format is described in " + doc + ".\n";
}

// An empty optional means the option was not given, which differs from a given 0 or an empty data
// location; main overwrites just the values that are set here.
struct Options {
  std::optional<int> fore, back, border, printer, monitor;
  std::optional<std::string> data;
  std::string dir = ".";
  // Cleared by --defaults, --show and every option that sets a value. With --dir alone it stays
  // true, so the questions are still asked.
  bool ask = true;
  bool show = false;
};

// Accepts plain digits only, so a sign or a blank gives nothing and no result is negative. The
// limit of six digits caps the value at 999999, which keeps the multiplication below within int.
// Ranges are left to the callers.
std::optional<int> Number(const std::string& s) {
  if (s.empty() || s.size() > 6) return std::nullopt;
  int value = 0;
  for (const char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

std::optional<int> YesNo(const std::string& s) {
  if (s == "y" || s == "Y" || s == "yes" || s == "1") return 1;
  if (s == "n" || s == "N" || s == "no" || s == "0") return 0;
  return std::nullopt;
}

// The name of the setup file in `dir` as it stands there (any case), or
// "SETUP.DAT" when there is none.
std::string SetupName(const std::string& dir) {
  // The spelling found on disk is kept because main both reads and writes this name: with
  // "setup.dat" present, a fixed "SETUP.DAT" would create a second file on a case-sensitive file
  // system. A directory that cannot be opened also gives the default name, and the error then
  // shows when writing.
  std::string found = "SETUP.DAT";
  if (DIR* d = ::opendir(dir.c_str())) {
    while (const dirent* e = ::readdir(d)) {
      if (::strcasecmp(e->d_name, "SETUP.DAT") == 0) {
        found = e->d_name;
        break;
      }
    }
    ::closedir(d);
  }
  return found;
}

// An empty directory adds no slash, as that would turn the name into one in the root directory.
std::string Join(const std::string& dir, const std::string& name) {
  return dir.empty() || dir.back() == '/' ? dir + name : dir + "/" + name;
}

// Writes the file under a temporary name, syncs it and renames it into place,
// so that escrow never reads half a setup file and a link planted beside it
// is never written through.
bool WriteAtomically(const std::string& path, const std::string& text, std::string& why) {
  try {
    vwk::HostFiles files({{'C', "/"}});
    vwk::WriteFileReplacing(files, path, text);
    return true;
  } catch (const vwk::DosError& e) {
    why = e.detail().starts_with(path + ": ") ? e.detail().substr(path.size() + 2) : e.what();
    return false;
  }
}

// One question on the terminal; Enter keeps `current`. False at the end of
// the input.
bool Ask(const std::string& question, const std::string& current, std::string& answer) {
  std::cout << question << " [" << current << "]: " << std::flush;
  if (!std::getline(std::cin, answer)) return false;
  while (!answer.empty() && (answer.back() == ' ' || answer.back() == '\r')) answer.pop_back();
  const auto b = answer.find_first_not_of(' ');
  answer = b == std::string::npos ? std::string() : answer.substr(b);
  // Blanks alone count as Enter, since the answer has been trimmed by now.
  if (answer.empty()) answer = current;
  return true;
}

// Asks for every value; each answer is checked at once and asked again
// when it does not fit.
bool AskAll(SetupValues& v) {
  struct NumberQuestion {
    const char* text;
    int* value;
    int low, high;
  };
  // The pointers lead into `v`, so each accepted answer is stored at once. If the input ends
  // later, `v` is partly changed, but main then returns without writing. The ranges repeat those
  // in vwk::setup::Problem.
  const NumberQuestion numbers[] = {
      {"Foreground colour (0-15, 16-31 blinking)", &v.ForeColour, 0, 31},
      {"Background colour (0-7)", &v.BackColour, 0, 7},
      {"Border colour (0-15)", &v.BorderColour, 0, 15},
  };
  std::string answer;
  for (const auto& q : numbers) {
    for (;;) {
      // The current value goes through the same check as a typed one: if an existing file holds 40
      // for the foreground, Enter yields "40", which is refused and asked again.
      if (!Ask(q.text, std::to_string(*q.value), answer)) return false;
      const auto n = Number(answer);
      if (n && *n >= q.low && *n <= q.high) {
        *q.value = *n;
        break;
      }
      std::cout << "  Please give a number from " << q.low << " to " << q.high << ".\n";
    }
  }
  for (;;) {
    if (!Ask("Printer attached (y/n)", v.PrinterFlag != 0 ? "y" : "n", answer)) return false;
    if (const auto yes = YesNo(answer)) {
      v.PrinterFlag = *yes;
      break;
    }
    std::cout << "  Please answer y or n.\n";
  }
  for (;;) {
    if (!Ask("Monitor setting (kept for the suite)", std::to_string(v.MonitorSetting), answer))
      return false;
    if (const auto n = Number(answer); n && *n <= 32767) {
      v.MonitorSetting = *n;
      break;
    }
    std::cout << "  Please give a number from 0 to 32767.\n";
  }
  for (;;) {
    // The two parts are shown joined and split again afterwards: "C:" and "\DATA\" appear as
    // "C:\DATA\" and come back as the same two parts.
    const std::string current = v.DataPath1 + v.DataPath2;
    std::cout << "Data location: the directory of the checkbook files; \".\" or empty = the\n"
                 "directory escrow is started in.\n";
    if (!Ask("Data location", current, answer)) return false;
    // Enter returns the current location, so "." is what clears one that is already set.
    if (answer == ".") answer.clear();
    // The split is tried on a copy, so a refused location leaves `v` untouched. The other values
    // have passed their questions by now, so a problem reported here concerns the location.
    SetupValues trial = v;
    vwk::setup::SplitDataLocation(answer, trial.DataPath1, trial.DataPath2);
    if (const auto problem = vwk::setup::Problem(trial)) {
      std::cout << "  " << *problem << ".\n";
      continue;
    }
    v = trial;
    break;
  }
  return true;
}

int Misuse(const std::string& message) {
  std::cerr << "vwk-setup: " << message << "\n\n" << kUsage;
  return 2;
}

// Reads the command line into `o`; the exit status when it ends the run
// (help, version, misuse).
std::optional<int> ReadOptions(int argc, char** argv, Options& o) {
  bool anyValue = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "-h" || a == "--help") {
      std::cout << Help();
      return 0;
    }
    if (a == "--version") {
      std::cout << "vwk-setup " << VWK_VERSION << "\n";
      return 0;
    }
    if (a == "--defaults") {
      o.ask = false;
      continue;
    }
    if (a == "--show") {
      o.show = true;
      o.ask = false;
      continue;
    }
    const bool valued = a == "--fore" || a == "--back" || a == "--border" || a == "--printer" ||
                        a == "--monitor" || a == "--data" || a == "--dir";
    if (!valued && vwk::LooksLikeOption(a)) {
      const std::string_view usage(kUsage);
      return vwk::UnknownOption(std::cerr, "vwk-setup", a, usage.substr(0, usage.find('\n')));
    }
    if (!valued) return Misuse("unknown argument " + a);
    if (i + 1 >= argc) return Misuse(a + " needs a value");
    const std::string value = argv[++i];
    if (a == "--dir") {
      o.dir = value;
      continue;
    }
    anyValue = true;
    if (a == "--data") {
      o.data = value;
      continue;
    }
    const auto n = a == "--printer" ? YesNo(value) : Number(value);
    if (!n) return Misuse(a + " " + value + ": not " + (a == "--printer" ? "y or n" : "a number"));
    (a == "--fore"      ? o.fore
     : a == "--back"    ? o.back
     : a == "--border"  ? o.border
     : a == "--printer" ? o.printer
                        : o.monitor) = *n;
  }
  if (anyValue) o.ask = false;
  return std::nullopt;
}

// The values given on the command line over those of the file.
void ApplyOptions(const Options& o, SetupValues& v) {
  if (o.fore) v.ForeColour = *o.fore;
  if (o.back) v.BackColour = *o.back;
  if (o.border) v.BorderColour = *o.border;
  if (o.printer) v.PrinterFlag = *o.printer;
  if (o.monitor) v.MonitorSetting = *o.monitor;
  if (o.data)
    vwk::setup::SplitDataLocation(*o.data == "." ? "" : *o.data, v.DataPath1, v.DataPath2);
}

}  // namespace

int main(int argc, char** argv) {
  vwk::StartProcess();  // a write beyond the file size limit fails with its error
  Options o;
  if (const auto status = ReadOptions(argc, argv, o)) return *status;

  const std::string path = Join(o.dir, SetupName(o.dir));
  SetupValues v = vwk::setup::Defaults();
  if (std::ifstream in(path, std::ios::binary); in) {
    std::stringstream text;
    text << in.rdbuf();
    try {
      v = vwk::escrow::ParseSetup(text.str());
    } catch (const vwk::DosError& e) {
      std::cerr << "vwk-setup: " << path << " cannot be read (" << e.what()
                << "); starting from the defaults\n";
    }
  }
  ApplyOptions(o, v);

  if (o.ask && ::isatty(STDIN_FILENO)) {
    std::cout << "vwk-setup: the settings escrow reads from " << path << "\n";
    if (!AskAll(v)) {
      std::cout << "\nvwk-setup: nothing written\n";
      return 1;
    }
  }
  if (const auto problem = vwk::setup::Problem(v)) {
    std::cerr << "vwk-setup: " << *problem << "; nothing written\n";
    return 2;
  }
  const std::string text = vwk::setup::Format(v);
  if (o.show) {
    std::cout << text;
    return 0;
  }
  std::string why;
  if (!WriteAtomically(path, text, why)) {
    std::cerr << "vwk-setup: " << path << ": " << why << "; nothing written\n";
    return 1;
  }
  std::cout << "vwk-setup: wrote " << path << ": colours " << v.ForeColour << " on " << v.BackColour
            << ", border " << v.BorderColour << ", "
            << (v.PrinterFlag != 0 ? "printer attached" : "no printer") << ", monitor "
            << v.MonitorSetting << ", data in ";
  const std::string location = v.DataPath1 + v.DataPath2;
  std::cout << (location.empty() ? "the current directory" : location) << "\n";
  return 0;
}
