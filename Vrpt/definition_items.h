// The items of a definition, one line at a time, into a ReportDef or a
// LabelDef: the checks every item shares, then those of report items and of
// label items. Each fault is thrown as "PATH:line: message".
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "Vrpt/definition.h"
#include "Vrpt/definition_words.h"

namespace vwk::report {

// What items of both kinds read: numbers, on/off, field names, sort and
// where, texts with fields in braces; `line` is the line being read.
class ItemReader {
 public:
  explicit ItemReader(const std::string& path) : path_(path) {}

  [[noreturn]] void Fault(const std::string& message) const { Fail(path_, line, message); }
  int Number(std::string_view value, int low, int high, const std::string& what);
  bool OnOff(const Items& it);
  std::string Field(const Items& it, std::size_t i = 0);
  void NoWordsAfter(const Items& it, std::size_t n);
  [[noreturn]] void UnknownOption(const Items& it, const std::string& key);
  SortKey Sort(const Items& it);
  CriterionDef Where(const Items& it);
  // A sort, where, ask or paper item into its place; false for any other item.
  bool Common(const Items& it, std::vector<SortKey>& sort, std::vector<CriterionDef>& where,
              std::vector<AskDef>& asks, PaperDef& paper);
  // A page footer's text: braces name only {page}, {pages} and {date}.
  void CheckFooter(std::string_view s);
  void CheckBraces(std::string_view s);

  int line = 0;

 private:
  const std::string& path_;
};

class ReportItems {
 public:
  explicit ReportItems(ItemReader& r) : r_(r) {}
  void Read(const Items& it, ReportDef& d);

 private:
  void PageItem(const Items& it, ReportDef& d);
  void EjectItem(const Items& it, ReportDef& d);
  ColumnDef Column(const Items& it);
  GroupDef Group(const Items& it);
  ColumnDef Computed(const Items& it);
  ItemReader& r_;
};

class LabelItems {
 public:
  explicit LabelItems(ItemReader& r) : r_(r) {}
  void Read(const Items& it, LabelDef& d);

 private:
  void SizeItem(const Items& it, LabelDef& d);
  ItemReader& r_;
};

}  // namespace vwk::report
