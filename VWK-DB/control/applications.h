// Loading an application, choosing and opening a form, and the application
// help.
#pragma once

#include <string>
#include <string_view>

#include "VWK-DB/control/program_flow.h"
#include "VWK-DB/control/session.h"

namespace vwk {

// The absolute host path a DOS name (a file or a directory, "" for the
// current directory) has now; "" when it cannot be resolved.
std::string HostPathNow(Pc& pc, std::string_view dosName);

// "Load Application...": the file dialog over DataPath + "*.VSL".
Next LoadApplicationCommand(Session& s);

// The form pick-list of the loaded application; returns the chosen name
// ("" when none) with its definition loaded into form slot 1.
std::string ChooseForm(Session& s);

// "Load Form...": ChooseForm, then OpenForm when a form was chosen.
Next ChooseAndOpenForm(Session& s);

// Opens FormName's files (its definition already in form slot 1): the data
// file, the linked forms, the choice lists and the indexes (built when
// missing), with a new record after the last current.
void OpenFormFiles(DbState& db);

// Opens FormName's files, runs the form, saves changed indexes. Returns
// kEnd when the form was started from the command line and left with Escape.
Next OpenForm(Session& s);

// Help screens of the form and of the program until Escape.
void ApplicationHelp(Session& s);

}  // namespace vwk
