#include <string>
#include <vector>

#include "Vform/ui/program.h"
#include "platform/program_args.h"

int main(int argc, char** argv) {
  vwk::StartProcess();
  return vwk::designer::VformMain(vwk::ArgumentList(argc, argv));
}
