// Form definitions, form images and screen libraries built in memory for the
// fuzz targets of the forms database.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "VWK-DB/files/db_state.h"
#include "VWK-DB/files/field_table.h"
#include "fuzz/fuzz_support.h"

namespace vwk::fuzz {

// One field as a target describes it. Definition turns it into a 20-word block of the .FRM image
// and FormImage into a coloured area of the screen, so both need the same list.
struct FieldSpec {
  int type;
  // Row and columns count from 1 on the screen; width is the field's share of the data record in
  // bytes, so an integer shown in columns 10 to 16 still stores 2.
  int row, first, last, width;
  int indexed = 0;
  const char* index = "";
  const char* link = "";  // linked form; toggle: the two choices
  int linkField = 0;
  int decimals = 0;
};

// Packs two characters to a word, the first in the low byte, into the four words from `at`.
// Shorter names are padded with blanks, longer ones cut to 8.
inline void PutName(std::vector<std::int16_t>& w, std::size_t at, std::string name) {
  name.resize(8, ' ');
  for (std::size_t i = 0; i < 4; ++i)
    w[at + i] = static_cast<std::int16_t>(static_cast<unsigned char>(name[2 * i]) |
                                          static_cast<unsigned char>(name[2 * i + 1]) << 8);
}

// Block 0 is the header (field count, record length) and field k fills the 20 words from 20 * k,
// hence one block more than there are fields. Words not set stay 0.
inline std::vector<std::int16_t> Definition(const std::vector<FieldSpec>& fields) {
  std::vector<std::int16_t> w(20 * (fields.size() + 1), 0);
  // Starts at 1 for the status byte ahead of the fields: the widths of EveryType add up to 115, so
  // its records are 116 bytes.
  int length = 1;
  for (std::size_t k = 1; k <= fields.size(); ++k) {
    const FieldSpec& f = fields[k - 1];
    const std::size_t b = 20 * k;
    w[b + fword::kRow] = static_cast<std::int16_t>(f.row);
    w[b + fword::kFirstColumn] = static_cast<std::int16_t>(f.first);
    w[b + fword::kLastColumn] = static_cast<std::int16_t>(f.last);
    w[b + fword::kWidth] = static_cast<std::int16_t>(f.width);
    w[b + fword::kType] = static_cast<std::int16_t>(f.type);
    const std::string link = f.link;
    // A toggle keeps its two choices where other types name a linked form; Y and N stand in for
    // missing ones.
    if (f.type == ftcode::kToggle) {
      w[b + fword::kToggleFirst] = link.size() > 0 ? link[0] : 'Y';
      w[b + fword::kToggleSecond] = link.size() > 1 ? link[1] : 'N';
    } else if (!link.empty()) {
      PutName(w, b + fword::kLinkName, link);
    }
    w[b + fword::kLinkField] = static_cast<std::int16_t>(f.linkField);
    w[b + fword::kIndexed] = static_cast<std::int16_t>(f.indexed);
    if (*f.index) PutName(w, b + fword::kIndexName, f.index);
    w[b + fword::kDecimals] = static_cast<std::int16_t>(f.decimals);
    length += f.width;
  }
  w[0] = static_cast<std::int16_t>(fields.size());
  w[1] = static_cast<std::int16_t>(length);
  return w;
}

// Low byte first, the order in which Words reads them back.
inline std::string Bytes(const std::vector<std::int16_t>& words) {
  std::string s;
  for (const auto v : words) {
    s += static_cast<char>(v & 0xFF);
    s += static_cast<char>((v >> 8) & 0xFF);
  }
  return s;
}

// A screen library of named cell images at screen byte offsets.
struct Screen {
  std::string name;
  std::vector<std::int16_t> cells;
  int offset;
};
inline std::vector<std::int16_t> Library(const std::vector<Screen>& screens) {
  std::vector<std::int16_t> w(11 * (screens.size() + 1), 0);
  w[0] = static_cast<std::int16_t>(screens.size());
  for (std::size_t i = 1; i <= screens.size(); ++i) {
    const Screen& s = screens[i - 1];
    // Taken before the insert below, so it is the word index where this image will start. With
    // three screens the directory takes 44 words: the first image starts at 44 and, if it has 80
    // cells, the second at 124.
    w[11 * i] = static_cast<std::int16_t>(w.size());
    w[11 * i + 1] = static_cast<std::int16_t>(s.cells.size());
    w[11 * i + 2] = static_cast<std::int16_t>(s.offset);
    // One character to a word here, unlike PutName; the 8 name words fill the rest of the 11-word
    // entry.
    for (std::size_t j = 0; j < s.name.size() && j < 8; ++j)
      w[11 * i + 3 + j] = static_cast<std::int16_t>(s.name[j]);
    w.insert(w.end(), s.cells.begin(), s.cells.end());
  }
  return w;
}

// Character in the low byte, attribute in the high one. Without the unsigned cast a character
// above 127 would overwrite the attribute with sign bits.
inline std::vector<std::int16_t> Cells(const std::string& text, int attr) {
  std::vector<std::int16_t> cells;
  for (char c : text)
    cells.push_back(static_cast<std::int16_t>(static_cast<unsigned char>(c) | attr << 8));
  return cells;
}

// Rows 1..24 of a form: blanks with the field areas in the field colour.
inline std::vector<std::int16_t> FormImage(const std::vector<FieldSpec>& fields) {
  std::vector<std::int16_t> cells(24 * 80, static_cast<std::int16_t>(' ' | 0x17 << 8));
  for (const FieldSpec& f : fields) {
    std::string t;
    if (f.type == ftcode::kDate) t = "?  -  -19  ";
    if (f.type == ftcode::kPhone) t = "(   )    -    ";
    if (f.type == ftcode::kSsn) t = "   -  -    ";
    if (f.type == ftcode::kZip) t = "     -    ";
    for (int c = f.first; c <= f.last && c <= 80; ++c) {
      const std::size_t i = static_cast<std::size_t>(c - f.first);
      const char ch = i < t.size() ? t[i] : ' ';
      // Row 2, column 10 lands on cell 89. Only the right edge is clipped, so row must be 1 to 24
      // and first at least 1.
      cells[static_cast<std::size_t>((f.row - 1) * 80 + c - 1)] =
          static_cast<std::int16_t>(static_cast<unsigned char>(ch) | 0x1F << 8);
    }
  }
  return cells;
}

// The program's own screens the engine shows (key legend, limit screens).
inline std::vector<std::int16_t> ProgramLibrary() {
  std::string legend = " F1 Help  F2 Save  F3 Prev  F4 Next  F5 Blank  F6 New  F7 Del";
  // Padded to 80 cells to cover the whole of row 25, which starts at byte 24 * 160 with two bytes
  // a cell.
  legend.resize(80, ' ');
  return Library({{"FUNKEY", Cells(legend, 0x70), 24 * 160},
                  {"500LIMIT", Cells("FIVE HUNDRED LIMIT", 0x4F), 10 * 160},
                  {"32KLIMIT", Cells("RECORD LIMIT", 0x4F), 10 * 160}});
}

// A form of every field type, with two indexes and links to LINKA.
inline const std::vector<FieldSpec>& EveryType() {
  static const std::vector<FieldSpec> f = {
      {ftcode::kText, 2, 10, 29, 20, 1, "NAMEIDX"},
      {ftcode::kUpper, 3, 10, 19, 10},
      {ftcode::kInteger, 4, 10, 16, 2, 1, "NUMIDX"},
      {ftcode::kSingle, 5, 10, 21, 4, 0, "", "", 0, 2},
      {ftcode::kDouble, 6, 10, 29, 8, 0, "", "", 0, 3},
      {ftcode::kDate, 7, 10, 20, 2},
      {ftcode::kPhone, 8, 10, 23, 10},
      {ftcode::kSsn, 9, 10, 20, 9},
      {ftcode::kZip, 10, 10, 19, 9},
      {ftcode::kMoney, 11, 10, 25, 8, 0, "", "", 0, 2},
      {ftcode::kToggle, 12, 10, 10, 1, 0, "", "YN"},
      {ftcode::kDigits, 13, 10, 17, 8},
      {ftcode::kLinkCopy, 14, 10, 29, 20, 0, "", "LINKA", 1},
      {ftcode::kLinkRef, 15, 10, 16, 2, 0, "", "LINKA", 2},
      {ftcode::kChoice, 16, 10, 29, 2, 0, "", "LINKA", 1},
  };
  return f;
}

// The linkField numbers in EveryType count these fields from 1. edit_form_fuzz builds its linked
// records by hand as 1 + 20 + 2 bytes, so a changed width must be changed there too.
inline const std::vector<FieldSpec>& LinkedFields() {
  static const std::vector<FieldSpec> f = {
      {ftcode::kText, 2, 10, 29, 20, 1, "LNAMEIDX"},
      {ftcode::kInteger, 3, 10, 16, 2},
  };
  return f;
}

// Writes FORM.FRM and LINKA.FRM of the every-type form (with data files
// as given) into the scratch directory.
inline void WriteForms(const std::string& formData, const std::string& linkedData) {
  // Definitions get the image header, data files go out as raw records. This must run before
  // OpenEveryTypeForm, which aborts if FORM.FRM does not load; index files are left to the target.
  PutFile("FORM.FRM", ImageFile(Bytes(Definition(EveryType()))));
  PutFile("FORM.DAT", formData);
  PutFile("LINKA.FRM", ImageFile(Bytes(Definition(LinkedFields()))));
  PutFile("LINKA.DAT", linkedData);
}

}  // namespace vwk::fuzz
