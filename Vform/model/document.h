// One screen being designed: the painted cells and, for a form, its fields
// in entry order. The editing operations change it in place and say whether
// they did; refusals come back as a message and change nothing.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Vform/model/box_lines.h"
#include "Vform/model/canvas.h"
#include "tools/vwkforms/authoring/source.h"

namespace vwk::designer {

using forms::FieldSpec;

struct Document {
  Canvas canvas;
  std::vector<FieldSpec> fields;  // entry order
  bool operator==(const Document& o) const;
};

// The field whose area holds the cell; -1 for none.
int FieldAt(const Document& doc, int row, int col);
// The fields whose areas lie in the rectangle.
std::vector<int> FieldsInside(const Document& doc, const Rect& r);

// ---- text ----
// Types a character at the cell. Overwrite replaces it; insert moves the rest
// of the row right (the last column's character is lost). Attributes stay.
void TypeChar(Document& doc, int row, int col, std::uint8_t ch, bool insert);
// Removes the character at the cell, the rest of the row moving left and a
// blank coming in at column 80.
void DeleteChar(Document& doc, int row, int col);

// ---- rows ----
// A row of blanks before `row`; the rows below and their fields move down.
// Refused when the last row holds characters or a field would go onto it.
std::optional<std::string> InsertRow(Document& doc, int row);
// Removes a row; the rows below and their fields move up and a blank row
// comes in at the bottom. Refused when a field lies on the row.
std::optional<std::string> DeleteRow(Document& doc, int row);

// ---- fields ----
// Moves the field at `from` to place `to` of the entry order (0-based), the
// fields between moving up or down one place. false when either is no place.
bool MoveInEntryOrder(Document& doc, int from, int to);

// ---- blocks ----
// Colours: foreground 0-15, background 0-7, blink.
void ColourBlock(Document& doc, const Rect& r, int foreground, int background, bool blink);
// Blanks the characters (colours stay).
void ClearBlock(Document& doc, const Rect& r);
// Copies the cells to the rectangle of the same size at (row, col), cut at
// the screen's edge, with the fields that lie wholly inside the block: each
// copy takes a name no field of the form has (Name_2, Name_3, ...), no index
// (index files are one per field) and the end of the entry order. Refused,
// changing nothing, when a copied field would leave the screen's field rows
// or overlap another.
std::optional<std::string> CopyBlock(Document& doc, const Rect& r, int row, int col);
// A name for a copy of a field: `name` with the first suffix _2, _3, ...
// that no field of the document has (compared without regard to case).
std::string UnusedFieldName(const Document& doc, const std::string& name);
// Moves the cells there, with the fields that lie wholly inside the block;
// the cells left behind become blanks in their colours. Refused when a field
// would leave the screen's field rows or overlap another.
std::optional<std::string> MoveBlock(Document& doc, const Rect& r, int row, int col);

}  // namespace vwk::designer
