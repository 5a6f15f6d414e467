// The form a report reads, as a report sees it: its fields (its own and
// those reached through its links) by the names a definition uses.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vwk::report {

// A field a report can show: one of the form's own, or one of a linked
// form's reached through a CHOICE or LINKREF field ("Contact.First_name").
struct SourceField {
  std::string name;      // as a definition names it: "State", "Contact.First_name"
  std::string label;     // the heading it gets by default: "State", "First name"
  int type = 0;          // effective field type code (VWK-DB/engine/number_format.h ftype)
  int width = 0;         // display columns (the field's area on the form)
  int decimals = 0;      // number fields
  bool numeric = false;  // INTEGER, SINGLE, DOUBLE, MONEY: can be summed
  bool indexed = false;  // the form has a usable index on it
  bool linked = false;   // reached through a link
};

// The form a report reads. Opening reads the form's definition and those of
// the forms its links point to; records are read by each run.
class ReportSource {
 public:
  // APP is the application's .VSL path; FORM a form of it. Throws ReportError.
  // dataDir: where the forms' files are when not beside the application
  // (the folder VWK-DB reads after a Change Directory); "" beside it.
  ReportSource(const std::string& appPath, const std::string& form,
               const std::string& dataDir = {});
  ~ReportSource();
  ReportSource(const ReportSource&) = delete;
  ReportSource& operator=(const ReportSource&) = delete;

  const std::string& appPath() const;
  const std::string& form() const;
  // The form's own fields in form order, then the linked forms' fields.
  const std::vector<SourceField>& fields() const;
  // The field a definition names; nullptr when there is none.
  const SourceField* Find(std::string_view name) const;

  struct Impl;
  Impl& impl() { return *impl_; }
  const Impl& impl() const { return *impl_; }

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace vwk::report
