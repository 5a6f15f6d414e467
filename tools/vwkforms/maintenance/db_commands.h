// The commands that look after an application's data: check, repair, pack.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace vwk::forms {

extern const char* const kCheckHelp;
extern const char* const kRepairHelp;
extern const char* const kPackHelp;

// positional: APP [FORM...]; returns the exit status.
int RunCheck(const std::vector<std::string>& positional, bool json, std::ostream& out,
             std::ostream& err);
int RunRepair(const std::vector<std::string>& positional, bool json, std::ostream& out,
              std::ostream& err);
// positional: APP FORM.
int RunPack(const std::vector<std::string>& positional, bool json, std::ostream& out,
            std::ostream& err);

}  // namespace vwk::forms
