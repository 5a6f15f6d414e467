// vwkforms: builds application, form definition and screen library files
// from text sources, turns them back into sources, and moves form data to
// and from CSV.
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "platform/program_args.h"
#include "tools/vwkforms/commands.h"
#ifdef VWK_HAVE_SQLITE
#include "tools/sqlite/sql_command.h"
#include "tools/vwkforms/data/data_formats.h"
#endif

int main(int argc, char** argv) {
  // A write beyond the file size limit fails with its error (the command
  // then says so and leaves the old files) instead of ending the program.
  vwk::StartProcess();
  std::vector<std::string> args(argv + 1, argv + argc);
#ifdef VWK_HAVE_SQLITE
  vwk::forms::SetDatabaseWriter(&vwk::forms::WriteSqliteDatabase);
  if (!args.empty() && args[0] == "sql")
    return vwk::forms::RunSqlCommand(args, std::cout, std::cerr);
#endif
  if (args.size() == 1 && (args[0] == "--version" || args[0] == "-V")) {
    std::cout << "vwkforms " << VWK_VERSION << "\n";
    return 0;
  }
  return vwk::forms::RunCommand(args, std::cout, std::cerr);
}
