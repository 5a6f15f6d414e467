#include "Vform/ui/program.h"

namespace vwk::designer {
int RunDesigner(Pc&, const Start&) { return 0; }
int VformMain(const std::vector<std::string>&) { return 0; }
}  // namespace vwk::designer
