#include "Vrpt/batch.h"
#include "platform/program_args.h"

int main(int argc, char** argv) {
  vwk::StartProcess();
  return vwk::report::VrptMain(vwk::ArgumentList(argc, argv));
}
