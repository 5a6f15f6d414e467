// The form the VWK-DB harnesses run the program on. FORM: field 1 TEXT of 20
// on row 3, indexed (NAMEIDX); field 2 INTEGER on row 5. Record: status,
// name, number: 23 bytes.
#pragma once

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/engine/engine_rig.h"
#include "tests/support/test_files.h"

namespace vwk::test {

inline const std::vector<Field> kFields = {
    {ftcode::kText, 3, 10, 29, 20, 0, 0, 1, "NAMEIDX"},
    {ftcode::kInteger, 5, 10, 15, 2},
};
inline constexpr std::size_t kLength = 23;

// Puts into `dir` the program library, the application DEMO with its form
// FORM, and an empty data file.
inline void PutOneFormApp(const std::filesystem::path& dir) {
  const auto put = [&](const std::string& name, const std::string& bytes) {
    std::ofstream(dir / name, std::ios::binary | std::ios::trunc) << bytes;
  };
  std::string legend = kLegend;
  legend.resize(80, ' ');
  put("VWK-DB.Psl", ImageFile(Library({{"BANNERAP", Cells(std::string(80, ' '), 0x1E)},
                                       {"FUNKEY", Cells(legend, 0x70)},
                                       {"HELP-APP", Cells("PROGRAM HELP", 0x1E)}},
                                      {5 * 160, 24 * 160, 10 * 160})));
  put("DEMO.VSL", ImageFile(Library({{"FORM", FormImage(kFields)}}, {0})));
  auto words = Definition(kFields);
  words.resize(20 * (kFields.size() + 1));
  put("FORM.FRM", ImageFile(words));
  put("FORM.DAT", "");
}

}  // namespace vwk::test
