// A stored field value carried from one field shape to another, as a form
// change does for every record: what the value becomes, and whether any of
// it is lost on the way.
//
// The rules, from the old shape to the new:
//   - the same shape: the bytes as they are;
//   - text (TEXT, UPPER, DIGITS) to text: blank-padded or cut, a cut of
//     anything but blanks lost; into UPPER the letters are capitalised as
//     typing would (code page 437 letters too); into DIGITS a value of
//     anything but digits and blanks is lost;
//   - a number (INTEGER, SINGLE, DOUBLE, MONEY) to a number: lost when out
//     of the new type's range or when it would not come back equal;
//   - TOGGLE to TOGGLE: the first choice character to the first, the second
//     to the second, blank to blank; any other character lost;
//   - anything else through the value's text (what a person reads: a number
//     in its shortest exact form, a date as MM-DD-YYYY, a phone number as
//     (AAA) EEE-NNNN...), which must read whole as the new type: a value
//     that does not is lost, record by record. An empty value (blank text,
//     the blank date, a zero number, CHOICE 0) becomes the new type's blank.
// A lost value is stored as what could be kept (the cut text, the rounded
// number) where the new type has room for it, else as the new type's blank.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vwk {

struct FieldShape {
  int type = 0;
  int width = 0;     // stored bytes
  int decimals = 0;  // display only: never a data change
  std::uint8_t toggle[2] = {0, 0};
  std::string linkForm;  // link types
  int linkField = 0;
  // The same stored form. The linked field's number is left out: it changes
  // when the linked form's fields are renumbered, and a CHOICE or LINKREF
  // value is a record number whatever field it shows.
  bool operator==(const FieldShape& o) const {
    return type == o.type && width == o.width && toggle[0] == o.toggle[0] &&
           toggle[1] == o.toggle[1] && linkForm == o.linkForm;
  }
};

// Shape of field k of a form slot's words (the .FRM's data words).
FieldShape ShapeOf(std::span<const std::int16_t> words, int k);

// "TEXT 20", "INTEGER", "TOGGLE YN", "CHOICE COMPANY.4".
std::string ShapeText(const FieldShape& shape);

// The stored blank of a new field of this shape: blanks for the text types,
// the blank date, zero for numbers and CHOICE.
std::string BlankValue(const FieldShape& shape);

// Whether a stored value is the shape's blank (nothing a person entered).
bool IsBlankValue(const FieldShape& shape, std::string_view stored);

// The value as a person reads it, for the lines that name a loss.
std::string ValueText(const FieldShape& shape, std::string_view stored);

struct ConvertedValue {
  std::string stored;  // exactly the new shape's width
  bool lost = false;
};

ConvertedValue ConvertValue(const FieldShape& from, const FieldShape& to, std::string_view stored);

}  // namespace vwk
