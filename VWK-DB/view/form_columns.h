// The columns of a form seen as a typed table (form_view.h), the values
// they give and the conditions a record's values may meet: what the stored
// bytes are read by, apart from the view that reads them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace vwk::forms {

// How a column's value comes out of a record.
enum class ColumnKind {
  kText,          // text types, TOGGLE, links that cannot be resolved: text without trailing blanks
  kGrouped,       // PHONE, SSN, ZIP: the digit groups with their dashes, as the form shows them
  kInteger,       // INTEGER
  kReal,          // SINGLE, DOUBLE, MONEY
  kDate,          // DATE: YYYY-MM-DD; NULL for the blank date, a day outside the calendar
                  // or one without an ISO form (02-29-1900)
  kLinkRef,       // LINKREF: the linked record number (NULL when below 1)
  kChoice,        // CHOICE: the text of the linked record's field (NULL when none)
  kChoiceRecord,  // hidden: the record number a CHOICE field stores (NULL when 0)
  kDeleted,       // 1 for a deleted record, else 0
};

struct FormColumn {
  std::string name;   // SQL name: lower case, unique in the form
  std::string label;  // the field's name as export writes it
  const char* sqlType = "TEXT";
  ColumnKind kind = ColumnKind::kText;
  int field = 0;           // 1..N; 0 for deleted
  int type = 0;            // effective type code (a link's linked type)
  std::size_t offset = 0;  // in the record (status byte = 0)
  std::size_t width = 0;
  bool hidden = false;
  int link = -1;          // CHOICE, LINKREF: index into FormView::links()
  std::string indexPath;  // own index file, when the field has one whose keys can be used
};

// A value as SQL sees it.
struct SqlValue {
  enum Type { kNull, kInteger, kReal, kText } type = kNull;
  std::int64_t integer = 0;
  double real = 0;
  std::string text;
};

// A comparison of a column with a value that a record may meet.
enum class CompareOp { kEq, kGt, kGe, kLt, kLe, kLikePrefix };

struct Condition {
  int column = 0;  // index into columns(); -1 = the record number
  CompareOp op = CompareOp::kEq;
  // The right-hand side: a number, or a text (a LIKE pattern for kLikePrefix).
  bool isNumber = false;
  double number = 0;
  std::string text;
};

}  // namespace vwk::forms
