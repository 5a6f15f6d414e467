// The field type codes of a form definition and their widths.
#include "VWK-DB/view/form_model.h"

#include "VWK-DB/view/forms_io.h"

namespace vwk::forms {

namespace {

// A DATE takes 2 bytes in the record but 10 cells on the screen. Code 15 has no row, so it counts
// as unknown.
constexpr TypeInfo kTypes[] = {
    {kText, "TEXT", 0, 0},     {kUpper, "UPPER", 0, 0},       {kInteger, "INTEGER", 2, 0},
    {kSingle, "SINGLE", 4, 0}, {kDouble, "DOUBLE", 8, 0},     {kDate, "DATE", 2, 10},
    {kPhone, "PHONE", 10, 14}, {kSsn, "SSN", 9, 11},          {kZip, "ZIP", 9, 10},
    {kMoney, "MONEY", 8, 0},   {kLinkCopy, "LINKCOPY", 0, 0}, {kLinkRef, "LINKREF", 0, 0},
    {kChoice, "CHOICE", 2, 0}, {kToggle, "TOGGLE", 1, 1},     {kDigits, "DIGITS", 0, 0},
};

}  // namespace

const TypeInfo* TypeInfoOf(int type) {
  for (const auto& t : kTypes) {
    if (t.code == type) return &t;
  }
  return nullptr;
}

const char* TypeName(int type) {
  const TypeInfo* info = TypeInfoOf(type);
  return info ? info->name : nullptr;
}

// The name is put in upper case first, so "date" and "DATE" both find kDate.
std::optional<int> TypeFromName(std::string_view name) {
  const std::string u = Upper(name);
  for (const auto& t : kTypes) {
    if (u == t.name) return t.code;
  }
  return std::nullopt;
}

// Zero means either an unknown code or a type without a fixed width; use TypeName to tell the two
// apart.
int FixedStorage(int type) {
  const TypeInfo* info = TypeInfoOf(type);
  return info ? info->storage : 0;
}

// ReadFormDefinition reads a linked form and field only for these types.
bool IsLink(int type) {
  return type == kLinkCopy || type == kLinkRef || type == kChoice;
}

}  // namespace vwk::forms
