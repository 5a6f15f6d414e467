// Inside of ReportSource: how each field's value comes out of a record of
// the form (or of the linked record it points to), and the shown text of a
// stored value as the form shows it. Shared by the runs.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "VWK-DB/view/definition.h"
#include "VWK-DB/view/form_view.h"
#include "Vrpt/source.h"

namespace vwk::report {

// Where a field's bytes are: in the form's own record, or in the record of a
// linked form whose number the own record keeps at `viaOffset` (2 bytes).
struct Access {
  int linked = -1;  // index into Impl::linked; -1 for the own record
  std::size_t viaOffset = 0;
  int type = 0;  // effective type of the bytes
  std::size_t offset = 0, width = 0;
  int area = 0;  // display columns
  int decimals = 0;
};

struct LinkedForm {
  std::string form;
  std::unique_ptr<forms::FormView> view;
  forms::FormDef def;
  // The data file, read once per run (whole), under a shared lock.
  std::vector<std::uint8_t> data;
  bool loaded = false;
  // The file `data` came from: after the form's own pass its name must
  // still lead to it (forms::ConfirmStillNamed).
  std::optional<FileIdentity> read;
};

struct ReportSource::Impl {
  std::string appPath, form;
  std::string dataDir;  // where the forms' files are
  std::unique_ptr<forms::FormView> view;
  forms::FormDef def;
  std::vector<SourceField> fields;
  std::vector<Access> access;  // one per field
  std::vector<int> ownColumn;  // the view column of an own field; -1 for a linked one
  std::vector<LinkedForm> linked;

  // Reads the data files of the linked forms these fields reach (once per
  // run); the others are left unread.
  void LoadLinked(const std::vector<int>& fields);
  // The bytes of a field in a record of the form; nullopt when a linked
  // record does not exist or is deleted.
  std::optional<std::string_view> Bytes(const Access& a,
                                        std::span<const std::uint8_t> record) const;
  int IndexOf(const SourceField* f) const { return static_cast<int>(f - fields.data()); }
};

// The text a stored value shows as on the form, without leading and
// trailing blanks (code page 437): numbers through the field's template
// ("*" filling the area when they do not fit), dates MM-DD-YYYY, PHONE, SSN
// and ZIP with their punctuation. All-blank bytes show as "" (but for an
// INTEGER, whose two blanks are 8224).
std::string ShownValue(int type, std::string_view stored, int area, int decimals);

// The same appended to `out`.
void AppendShownValue(int type, std::string_view stored, int area, int decimals, std::string& out);
// The shown text of a number field's value (not NaN for a blank: the caller
// knows a blank shows as ""), appended to `out`: what the field's number
// template writes, without its blanks, or `area` "*"s when it does not fit.
void AppendShownNumber(int type, double v, int area, int decimals, std::string& out);
// The same through the number templates themselves: the general rule, which
// AppendShownNumber gives more quickly for the usual values.
std::string ShownNumberByTemplate(int type, double v, int area, int decimals);

// Whether a type shows its stored bytes as they are (a text: cut to its
// area, trailing blanks dropped, control codes as blanks).
bool ShownAsText(int type);
// The stored bytes of such a type that show: cut to the area, trailing
// blanks dropped (control codes still to be shown as blanks).
std::string_view ShownTextPart(std::string_view stored, int area);
// A control code shows as a blank: it would move a printer's head.
inline char ShownChar(char c) {
  return static_cast<unsigned char>(c) < 0x20 ? ' ' : c;
}

// A field's stored bytes as the value its column's totals take; nullopt when
// a SINGLE, DOUBLE or MONEY field's bytes are all blanks, a DATE shows blank,
// or the bytes of another field are all blanks.
std::optional<double> NumberOf(int type, std::string_view stored);

// A field name as a definition writes it: the label's runs of characters
// other than letters and digits as one "_", none at the ends.
std::string FieldName(std::string_view label);

}  // namespace vwk::report
