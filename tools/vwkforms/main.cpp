// vwkforms: builds application, form definition and screen library files
// from text sources, turns them back into sources, and moves form data to
// and from CSV.
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "tools/vwkforms/commands.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 1 && (args[0] == "--version" || args[0] == "-V")) {
    std::cout << "vwkforms " << VWK_VERSION << "\n";
    return 0;
  }
  return vwk::forms::RunCommand(args, std::cout, std::cerr);
}
