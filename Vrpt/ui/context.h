// What the report program's screens share for a run: the machine, the
// colours, the application and the form open, and the pick-list choices
// kept between showings.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Vrpt/definition.h"
#include "Vrpt/report_run.h"
#include "Vrpt/ui/pager.h"
#include "services/pc.h"
#include "toolkit/colour_set.h"
#include "toolkit/vert_menu.h"

namespace vwk::report {

struct Context {
  explicit Context(Pc& machine) : pc(machine) {}
  Pc& pc;
  ColourSet colours = ColourDisplaySet(3);
  std::string appPath;  // host path of the .VSL; "" until one is open
  std::string form;     // upper case; "" until one is chosen
  std::string dataDir;  // the forms' files when not beside the application ("" beside it)
  std::unique_ptr<ReportSource> source;
  std::string notice;  // shown on row 25 when the main screen is drawn next
  PickListState formPick;
  VertMenuState listMenu;
  int definitionChoice = 1;
};

// The directory of the application (with its final "/"), "" for none.
std::string AppDirectory(const Context& c);
// The directory of the forms' files (with its final "/"): the one the
// command line gave (--data), else the application's.
std::string DataDirectory(const Context& c);

// The path a new definition of that name gets beside the application.
std::string DefinitionPath(const Context& c, const std::string& name, bool labels);

// The day for page headings, from the program's clock ("MM-DD-YYYY").
RunOptions TodayOptions(Pc& pc);

// The lines a document shows in the pager: its pages one after another with
// a marked rule where a page ends.
std::vector<std::string> PreviewLines(const Document& doc);

// Shows a definition in the pager, with its output keys, until Esc.
void Preview(Context& c, const Definition& def, const std::string& name);

}  // namespace vwk::report
