#include "VWK-DB/control/program.h"

#include <filesystem>
#include <new>

#include "VWK-DB/control/applications.h"
#include "VWK-DB/control/error_handler.h"
#include "VWK-DB/control/main_menu.h"
#include "VWK-DB/control/startup.h"
#include "platform/program_args.h"
#include "services/devices.h"
#include "services/files.h"
#include "services/screen.h"

namespace vwk {

namespace {

// Runs one step of the program; every error number comes back through the
// handler, which names the resumption point.
Next Step(Session& s, Next next) {
  switch (next) {
    case Next::kMainMenu:
      return MainMenu(s);
    case Next::kDirectoryPrompt:
      return ChangeDirectory(s, false);
    case Next::kApplicationDialog:
      return LoadApplicationCommand(s);
    case Next::kChooseForm:
      return ChooseAndOpenForm(s);
    case Next::kOpenForm:
      return OpenForm(s);
    default:
      return next;
  }
}

// What the report program is to read: the application this program loaded
// (as a host path taken when it was loaded), the open form, and, when the
// forms' files are read from another folder than the application's (after
// Change Directory), that folder as "--data DIR". An application that can no
// longer be found is left out.
std::vector<std::string> ReportArguments(DbState& db) {
  std::vector<std::string> args;
  if (db.AppFileName.empty()) return args;
  std::string app = db.AppHostPath;
  if (app.empty() || !std::filesystem::is_regular_file(app))
    app = HostPathNow(db.pc, db.AppFileName);
  if (app.empty()) return args;
  args.push_back(app);
  if (db.FormOpen != 0 && !db.FormName.empty()) args.push_back(db.FormName);
  const std::string data = HostPathNow(db.pc, db.DataPath);
  if (!data.empty() && data != std::filesystem::path(app).parent_path().string())
    args.insert(args.end(), {"--data", data});
  return args;
}

}  // namespace

ProgramResult RunForms(Pc& pc, std::span<const std::string> args) {
  Session s(pc);
  return RunForms(s, args);
}

ProgramResult RunForms(Session& s, std::span<const std::string> args) {
  DbState& db = s.db;
  Pc& pc = db.pc;
  // This callback and AskRetry below hold a reference to s, so they must not be called after the
  // Session is gone.
  s.engine.ApplicationHelp = [&s] { ApplicationHelp(s); };
  const CommandLine line = ParseCommandLine(args);
  InitProgram(s, line);
  // Returns true to repeat the operation and never returns false: Abort throws instead, unwinding
  // everything in progress to the handlers below.
  db.AskRetry = [&s](const DosError& e) {
    if (AskAbortRetry(s, e.number(), ErrorDetail(e))) return true;
    throw AbortToMainMenu{};
  };

  Next next = Next::kMainMenu;
  try {
    next = StartFromCommandLine(s, line);
  } catch (const DosError& e) {
    next = HandleError(s, e.number(), ErrorDetail(e));
  } catch (const AbortToMainMenu&) {
    next = Next::kMainMenu;
  }
  while (next != Next::kQuit && next != Next::kReport && next != Next::kEnd) {
    try {
      next = Step(s, next);
    } catch (const DosError& e) {
      next = HandleError(s, e.number(), ErrorDetail(e));
    } catch (const AbortToMainMenu&) {
      next = Next::kMainMenu;
    } catch (const std::bad_alloc&) {
      // The out-of-memory branch of HandleError cuts LookupList down to 1 by 1 before it shows its
      // message.
      next = HandleError(s, err::kOutOfMemory);
    }
  }

  ProgramResult result;
  // kEnd needs no clearing here, since OpenForm clears the screen before returning it.
  if (next == Next::kQuit) {
    COLOR(pc, 7, 0);
    CLS(pc);
  } else if (next == Next::kReport) {
    STUFFKEY(pc, "Vrpt\r");
    result.handOffArgs = ReportArguments(db);
  }
  CloseAll(pc);
  // Copied after STUFFKEY so that the report's keys are included; on the other endings, keys still
  // waiting in the buffer are handed over too.
  result.handOffKeys.assign(pc.keyboardBuffer.begin(), pc.keyboardBuffer.end());
  return result;
}

}  // namespace vwk
