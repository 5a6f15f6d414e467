/*
 * Turns the text painted beside each field of a form into a name that is unique within that form.
 * FieldNames takes the fields in order. It marks the cells fields occupy in a row, has LabelLeftOf
 * cut out the label and Identifier reduce it to ASCII letters, digits and underscores, then
 * settles clashes against the names already given. ScreenRows builds the 80-column rows such a
 * search reads from a stored screen image.
 */
#include "VWK-DB/view/screen_labels.h"

#include <algorithm>
#include <cctype>
#include <set>

namespace vwk::forms {

namespace {

bool IsBoxCode(unsigned char c) {
  return c >= 0xB0 && c <= 0xDF;
}

// Columns in `first` count from 1, so first - 2 is the cell just before the field. With "Company:
// " and a field at column 10, the search starts at index 8, skips the blank and the colon, and
// returns "Company".
std::string LabelLeftOf(const std::string& row, const std::vector<bool>& taken, int first) {
  int c = first - 2;  // 0-based column left of the field
  auto at = [&](int i) {
    return static_cast<unsigned char>(
        i < static_cast<int>(row.size()) ? row[static_cast<std::size_t>(i)] : ' ');
  };
  // Skip the punctuation between a label and its field.
  while (c >= 0 && !taken[static_cast<std::size_t>(c)] &&
         (at(c) == ' ' || at(c) == ':' || at(c) == '.' || at(c) == '_' || at(c) == '=' ||
          at(c) == '>' || at(c) == 0xAF || at(c) == 0xFA || at(c) == 0x10)) {
    --c;
  }
  const int end = c;
  // One blank may stand inside a label, but two in a row end it, as do a box character and a cell
  // of another field.
  while (c >= 0 && !taken[static_cast<std::size_t>(c)] && !IsBoxCode(at(c)) &&
         !(at(c) == ' ' && c > 0 && at(c - 1) == ' ')) {
    --c;
  }
  std::string label;
  for (int i = c + 1; i <= end; ++i) label += static_cast<char>(at(i));
  return label;
}

std::string Identifier(const std::string& label) {
  std::string id;
  bool gap = false;
  // A run of other characters becomes one underscore, written only before the next kept character,
  // so none stands at either end: "Zip / Code:" gives Zip_Code.
  for (const char ch : label) {
    if (std::isalnum(static_cast<unsigned char>(ch)) && static_cast<unsigned char>(ch) < 0x80) {
      if (gap && !id.empty()) id += '_';
      id += ch;
      gap = false;
    } else {
      gap = true;
    }
  }
  if (!id.empty() && std::isdigit(static_cast<unsigned char>(id[0]))) id = "F_" + id;
  return id;
}

}  // namespace

std::vector<std::string> FieldNames(const std::vector<std::string>& rows,
                                    const std::vector<FieldArea>& fields) {
  std::vector<std::string> names;
  std::set<std::string> used;
  for (std::size_t k = 0; k < fields.size(); ++k) {
    const FieldArea& f = fields[k];
    std::string name;
    if (f.row >= 1 && static_cast<std::size_t>(f.row) <= rows.size() && f.first >= 1 &&
        f.first <= 80) {
      std::vector<bool> taken(80, false);
      for (const auto& g : fields) {
        if (g.row != f.row) continue;
        for (int c = std::max(1, g.first); c <= std::min(80, g.last); ++c)
          taken[static_cast<std::size_t>(c - 1)] = true;
      }
      name = Identifier(LabelLeftOf(rows[static_cast<std::size_t>(f.row - 1)], taken, f.first));
    }
    if (name.size() > 24) name.resize(24);
    const std::string numbered = "F" + std::to_string(k + 1);
    if (name.empty()) name = numbered;
    // A label such as "F3" on another field would take that field's fallback name, so only the
    // field's own number is allowed.
    auto reserved = [&](const std::string& s) {
      const std::string u = Upper(s);
      if (u == "RECORD" || u == "DELETED" || u == "REST") return true;
      const bool numberedLike =
          u.size() > 1 && u[0] == 'F' && std::all_of(u.begin() + 1, u.end(), [](char c) {
            return std::isdigit(static_cast<unsigned char>(c));
          });
      return numberedLike && u != Upper(numbered);
    };
    // Names are compared without regard to case; a second "Name" becomes Name_2. The suffix comes
    // after the cut to 24 characters and may make the name longer.
    std::string unique = name;
    for (int n = 2; used.contains(Upper(unique)) || reserved(unique); ++n)
      unique = name + "_" + std::to_string(n);
    used.insert(Upper(unique));
    names.push_back(unique);
  }
  return names;
}

std::vector<std::string> ScreenRows(const ScreenImage& image) {
  // The offset counts bytes, two to a cell: offset 160 is cell 80, the first column of the second
  // row.
  const int firstCell = image.offset / 2;
  const int lastRow = image.cells == 0 ? 0 : (firstCell + image.cells - 1) / 80 + 1;
  std::vector<std::string> rows(static_cast<std::size_t>(std::max(25, lastRow)),
                                std::string(80, ' '));
  for (int j = 0; j < image.cells && static_cast<std::size_t>(j) < image.data.size(); ++j) {
    const int a = firstCell + j;
    rows[static_cast<std::size_t>(a / 80)][static_cast<std::size_t>(a % 80)] =
        static_cast<char>(image.data[static_cast<std::size_t>(j)] & 0xFF);
  }
  return rows;
}

}  // namespace vwk::forms
