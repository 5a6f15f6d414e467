#include "Vrpt/criteria.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "VWK-DB/engine/number_format.h"
#include "VWK-DB/engine/search.h"
#include "VWK-DB/engine/value_codec.h"
#include "VWK-DB/files/data_file.h"
#include "Vrpt/field_lookup.h"
#include "Vrpt/report_error.h"
#include "Vrpt/source_impl.h"

namespace vwk::report {

std::string TodayText(const RunOptions& o) {
  if (!o.today.empty()) return o.today;
  // The headless driver's clock, else the host's.
  if (const char* c = std::getenv("VWK_CLOCK"); c && std::strlen(c) >= 10) {
    const std::string s(c);
    return s.substr(5, 2) + "-" + s.substr(8, 2) + "-" + s.substr(0, 4);
  }
  const std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[16];
  std::strftime(buf, sizeof buf, "%m-%d-%Y", &tm);
  return buf;
}

namespace {

// Where a criterion was given, for its messages: the option on the command
// line, FILE:line in a definition (without the line for one made in the
// designer and not saved yet).
std::string CriterionPlace(const std::string& path, const CriterionDef& w) {
  if (w.commandLine) return "--where \"" + w.field + "=" + w.text + "\": ";
  return (path.empty() ? std::string("(definition)") : path) +
         (w.line > 0 ? ":" + std::to_string(w.line) : std::string()) + ": where " + w.field +
         " \"" + w.text + "\": ";
}

[[noreturn]] void FailCriterion(const std::string& path, const CriterionDef& w,
                                const std::string& why) {
  ReportError e{CriterionPlace(path, w) + why};
  e.commandLine = w.commandLine;
  throw e;
}

}  // namespace

std::vector<Test> BuildTests(const std::vector<CriterionDef>& where, const ReportSource& src,
                             const std::string& path, const std::string& today,
                             std::vector<std::string>* warnings) {
  const auto& m = src.impl();
  std::vector<Test> tests;
  for (const auto& w : where) {
    if (w.commandLine && !src.Find(w.field))
      FailCriterion(path, w, "the form " + src.form() + " has no field \"" + w.field + "\"");
    const SourceField& f = Resolve(src, w.field, path, w.line);
    const int i = m.IndexOf(&f);
    const int column = m.ownColumn[static_cast<std::size_t>(i)];
    if (column < 0)
      Fail(path, w.line, "a selection is on the form's own fields, not \"" + w.field + "\"");
    const forms::FormColumn& c = m.view->columns()[static_cast<std::size_t>(column)];
    const Access& a = m.access[static_cast<std::size_t>(i)];
    // The type query by form tests the field's bytes as.
    const int type = c.kind == forms::ColumnKind::kChoice ? ftype::kChoice : a.type;
    Test t;
    t.offset = c.offset;
    t.width = c.width;
    const CriterionReading r = ReadCriterion(type, Codes(w.text), a.area, today, TypedIn::kLine);
    t.criterion = r.criterion;
    if (!r.fault.empty()) FailCriterion(path, w, r.fault);
    if (t.criterion.text.empty()) FailCriterion(path, w, "the criterion is empty");
    if (warnings)
      for (const auto& note : r.notes) warnings->push_back(CriterionPlace(path, w) + note);
    tests.push_back(std::move(t));
  }
  return tests;
}

bool Selected(const std::vector<Test>& tests, std::span<const std::uint8_t> record) {
  if (record.empty() || record[0] == static_cast<std::uint8_t>(kDeletedMark)) return false;
  for (const Test& t : tests) {
    const std::string_view stored =
        t.offset + t.width <= record.size()
            ? std::string_view(reinterpret_cast<const char*>(record.data()) + t.offset, t.width)
            : std::string_view();
    if (!MatchesCriterion(t.criterion, stored)) return false;
  }
  return true;
}
namespace {

bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

std::vector<CriterionDef> RunCriteria(const std::vector<CriterionDef>& where,
                                      const std::vector<AskDef>& asks, const RunOptions& options,
                                      const std::string& path) {
  std::vector<CriterionDef> out = where;
  for (const auto& a : asks) {
    const std::pair<std::string, std::string>* answer = nullptr;
    for (const auto& p : options.params)
      if (SameName(p.first, a.field)) answer = &p;
    if (!answer)
      Fail(path, a.line, "\"" + a.prompt + "\" has no answer: give --param " + a.field + "=VALUE");
    if (answer->second.find_first_not_of(' ') != std::string::npos)
      out.push_back({a.field, answer->second, a.line});
  }
  return out;
}

}  // namespace vwk::report
