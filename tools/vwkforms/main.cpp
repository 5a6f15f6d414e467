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
  return vwk::forms::RunCommand(args, std::cout, std::cerr);
}
