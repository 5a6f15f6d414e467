// vwkforms check: whether an application's files are whole. Reads the screen
// library, every form definition, data file and own index file and reports
// one problem per line ("FILE: record N, field NAME: what").
#pragma once

#include <string>
#include <vector>

#include "tools/vwkforms/maintenance/app_files.h"

namespace vwk::forms {

struct Problem {
  std::string file;   // DOS name of the file ("PEOPLE.DAT")
  int record = 0;     // 0 = the file as a whole
  std::string field;  // field name, empty for none
  std::string message;
};

// What an index file holds compared with the keys its data gives.
struct IndexState {
  std::string form;
  int field = 0;     // field number in the form
  std::string file;  // NAME.NDX
  bool present = false;
  bool agrees = true;  // exact size, right count, every key as built or saved
};

struct CheckReport {
  std::vector<Problem> problems;
  std::vector<IndexState> indexes;
  int forms = 0;
  long records = 0;
  bool whole() const { return problems.empty(); }
};

// The problem of a temporary file an index save that did not finish left
// beside an index file (NAME.NDX.$pid-n); repair removes such files.
inline constexpr char kLeftByAnIndexSave[] =
    "temporary file left by an index save that did not finish";

// The problem of a temporary file in the application's folder whose program
// has ended (NAME.$pid-n, temporary_names.h), followed by " (process PID)";
// repair removes such files.
inline constexpr char kLeftByAnEndedProgram[] = "temporary file left by a program that ended";

// Checks the named forms (all forms of the application when empty) and the
// screen library.
CheckReport CheckApplication(AppFiles& app, const std::vector<std::string>& forms);

// "FILE: record N, field NAME: message" (the parts that apply).
std::string ProblemLine(const Problem& p);
// The report as one JSON object.
std::string ReportJson(const AppFiles& app, const CheckReport& report,
                       const std::vector<std::string>& actions);
std::string JsonString(const std::string& text);

}  // namespace vwk::forms
