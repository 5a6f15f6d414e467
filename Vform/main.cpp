#include <string>
#include <vector>

#include "Vform/ui/program.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return vwk::designer::VformMain(args);
}
