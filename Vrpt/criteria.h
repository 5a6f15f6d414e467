// Selection: a definition's criteria as query by form takes them, tested
// against the bytes of each record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "VWK-DB/engine/value_codec.h"
#include "Vrpt/definition.h"
#include "Vrpt/report_sink.h"
#include "Vrpt/source.h"

namespace vwk::report {

struct Test {
  Criterion criterion;
  std::size_t offset = 0, width = 0;  // in the own record
};

// The run's date ("MM-DD-YYYY"): the options', the headless driver's clock
// or the host's.
std::string TodayText(const RunOptions& o);

// The tests of the criteria, read as query by form reads them. A criterion
// that cannot be read throws ReportError "PATH:line: where FIELD "TEXT": why"
// (on the command line, line 0: "--where "FIELD=TEXT": why", commandLine
// set); a pattern part the "*" rule does not test goes to `warnings`.
std::vector<Test> BuildTests(const std::vector<CriterionDef>& where, const ReportSource& src,
                             const std::string& path, const std::string& today,
                             std::vector<std::string>* warnings = nullptr);

// The criteria of a run: the definition's, then an answer's to each of its
// questions (an empty answer selects all). ReportError "PATH:line: ..." for
// a question without an answer.
std::vector<CriterionDef> RunCriteria(const std::vector<CriterionDef>& where,
                                      const std::vector<AskDef>& asks, const RunOptions& options,
                                      const std::string& path);

// Whether a record (not deleted) meets every test.
bool Selected(const std::vector<Test>& tests, std::span<const std::uint8_t> record);

}  // namespace vwk::report
