/*
 * Hands the command line, less the program name, to VrptMain.
 */
#include <string>
#include <vector>

#include "Vrpt/batch.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return vwk::report::VrptMain(args);
}
