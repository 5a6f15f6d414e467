// A small form for whole editing sessions: field table columns and a form
// image built in memory, data files in a temporary directory, and a device
// that hands the program one scripted key each time it waits for input (so
// a search that polls for a waiting key sees none).
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "VWK-DB/engine/edit_form.h"
#include "VWK-DB/engine/form_engine.h"
#include "VWK-DB/engine/value_codec.h"
#include "VWK-DB/files/data_file.h"
#include "VWK-DB/files/db_state.h"
#include "VWK-DB/files/field_table.h"
#include "services/files.h"
#include "tests/support/fake_device.h"
#include "tests/support/test_files.h"

namespace vwk::test {

struct Field {
  int type = ftcode::kText;
  int row = 1, first = 1, last = 10;
  int width = 10;  // stored width
  int decimals = 0;
  int noEntry = 0;
  int indexed = 0;
  std::string index = {};
  std::string link = {};  // linked form name (link types); toggle choices "YN"
  int linkField = 0;
};

inline void PutName(std::vector<std::int16_t>& w, std::size_t at, const std::string& name) {
  std::string padded = name;
  padded.resize(8, ' ');
  for (std::size_t i = 0; i < 4; ++i)
    w[at + i] = static_cast<std::int16_t>(static_cast<unsigned char>(padded[2 * i]) |
                                          static_cast<unsigned char>(padded[2 * i + 1]) << 8);
}

// The words of a form definition.
inline std::vector<std::int16_t> Definition(const std::vector<Field>& fields) {
  std::vector<std::int16_t> w(static_cast<std::size_t>(kFieldTableWords), 0);
  int length = 1;
  for (std::size_t k = 1; k <= fields.size(); ++k) {
    const Field& f = fields[k - 1];
    const std::size_t b = 20 * k;
    w[b + 1] = static_cast<std::int16_t>(f.row);
    w[b + 2] = static_cast<std::int16_t>(f.first);
    w[b + 3] = static_cast<std::int16_t>(f.last);
    w[b + 4] = static_cast<std::int16_t>(f.width);
    w[b + 5] = static_cast<std::int16_t>(f.type);
    if (f.type == ftcode::kToggle) {
      w[b + 6] = static_cast<std::int16_t>(f.link.empty() ? 'Y' : f.link[0]);
      w[b + 7] = static_cast<std::int16_t>(f.link.size() < 2 ? 'N' : f.link[1]);
    } else if (!f.link.empty()) {
      PutName(w, b + 6, f.link);
    }
    w[b + 10] = static_cast<std::int16_t>(f.linkField);
    w[b + 11] = static_cast<std::int16_t>(f.indexed);
    if (!f.index.empty()) PutName(w, b + 12, f.index);
    w[b + 16] = static_cast<std::int16_t>(f.decimals);
    w[b + 18] = static_cast<std::int16_t>(f.noEntry);
    length += f.width;
  }
  w[0] = static_cast<std::int16_t>(fields.size());
  w[1] = static_cast<std::int16_t>(length);
  return w;
}

// What a field area shows in the form image.
inline std::string ImageText(const Field& f) {
  const int w = f.last - f.first + 1;
  std::string t;
  switch (f.type) {
    case ftcode::kDate:
      t = "  -  -19  ";
      break;
    case ftcode::kPhone:
      t = "(   )    -    ";
      break;
    case ftcode::kSsn:
      t = "   -  -    ";
      break;
    case ftcode::kZip:
      t = "     -    ";
      break;
    default:
      break;
  }
  t.resize(static_cast<std::size_t>(w), ' ');
  return t;
}

inline constexpr int kFieldAttr = 0x1F;
inline constexpr int kFormAttr = 0x17;

// A screen library with one image per (name, cells) pair.
inline std::vector<std::int16_t> Library(
    const std::vector<std::pair<std::string, std::vector<std::int16_t>>>& screens,
    const std::vector<int>& positions) {
  const std::size_t n = screens.size();
  std::vector<std::int16_t> w(11 * (n + 1), 0);
  w[0] = static_cast<std::int16_t>(n);
  for (std::size_t i = 1; i <= n; ++i) {
    const auto& [name, cells] = screens[i - 1];
    w[11 * i] = static_cast<std::int16_t>(w.size());
    w[11 * i + 1] = static_cast<std::int16_t>(cells.size());
    w[11 * i + 2] = static_cast<std::int16_t>(positions[i - 1]);
    for (std::size_t j = 0; j < name.size() && j < 8; ++j)
      w[11 * i + 3 + j] = static_cast<std::int16_t>(name[j]);
    w.insert(w.end(), cells.begin(), cells.end());
  }
  return w;
}

inline std::vector<std::int16_t> Cells(const std::string& text, int attr) {
  std::vector<std::int16_t> cells;
  for (char c : text)
    cells.push_back(static_cast<std::int16_t>(static_cast<unsigned char>(c) | attr << 8));
  return cells;
}

// The image of a whole form screen (rows 1..25, as the painted forms are): a
// label row and the field areas.
inline std::vector<std::int16_t> FormImage(const std::vector<Field>& fields,
                                           const std::vector<int>& questionDates = {}) {
  std::vector<std::int16_t> cells(25 * 80, static_cast<std::int16_t>(' ' | kFormAttr << 8));
  const std::string title = "TEST FORM";
  for (std::size_t i = 0; i < title.size(); ++i)
    cells[i] = static_cast<std::int16_t>(title[i] | kFormAttr << 8);
  for (std::size_t k = 0; k < fields.size(); ++k) {
    const Field& f = fields[k];
    std::string t = ImageText(f);
    for (int q : questionDates)
      if (q == static_cast<int>(k) + 1) t[0] = '?';
    for (int c = f.first; c <= f.last; ++c)
      cells[static_cast<std::size_t>((f.row - 1) * 80 + c - 1)] = static_cast<std::int16_t>(
          static_cast<unsigned char>(t[static_cast<std::size_t>(c - f.first)]) | kFieldAttr << 8);
  }
  return cells;
}

inline const std::string kLegend =
    " F1 Help  F2 Save  F3 Prev  F4 Next  F5 Blank  F6 New  F7 Del  F8 Print  F9 Query";

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = scratch_.dir;
    db.DataPath = dir_.string() + "/";
    std::string legend = kLegend;
    legend.resize(80, ' ');
    db.ScreenLib = Library({{"FUNKEY", Cells(legend, 0x70)},
                            {"500LIMIT", Cells("FIVE HUNDRED LIMIT", 0x4F)},
                            {"32KLIMIT", Cells("RECORD LIMIT", 0x4F)}},
                           {24 * 160, 10 * 160, 10 * 160});
  }
  void TearDown() override { CloseAll(pc); }

  // Makes FORM the open form: its definition in slot 1, its image in the
  // application, its data file (with these records) on channel 1, and the
  // linked forms written as files and opened.
  void Open(const std::vector<Field>& fields, const std::vector<std::string>& records = {},
            const std::vector<int>& questionDates = {}) {
    fields_ = fields;
    const auto words = Definition(fields);
    std::string data;
    for (const auto& r : records) data += Record(r, words[1]);
    Put("FORM.DAT", data);
    std::copy(words.begin(), words.end(), db.FieldTable.column(1).begin());
    db.AppImage = Library({{"FORM", FormImage(fields, questionDates)}}, {0});
    db.FormName = "FORM";
    OpenDataFile(db, db.DataPath + "FORM.DAT", 1);
    OpenLinkedForms(db);
    BuildLookupLists(db);
    db.RecordCount = CountRecords(db, 1);
    db.CurrentRecord = db.RecordCount + 1;
    db.NewRecord = 1;
    db.FormOpen = 1;
  }

  // Writes a linked form's definition and data file.
  void LinkedForm(const std::string& name, const std::vector<Field>& fields,
                  const std::vector<std::string>& records) {
    const auto words = Definition(fields);
    std::string image;
    for (const auto v : words) {
      image += static_cast<char>(v & 0xFF);
      image += static_cast<char>((v >> 8) & 0xFF);
    }
    const std::size_t n = 2 * 20 * (fields.size() + 1);
    image.resize(n);
    std::string file{'\xFD', 0, 0, 0, 0};
    file += static_cast<char>(n & 0xFF);
    file += static_cast<char>(n >> 8);
    Put(name + ".FRM", file + image);
    std::string data;
    for (const auto& r : records) data += Record(r, words[1]);
    Put(name + ".DAT", data);
  }

  static std::string Record(const std::string& bytes, int length) {
    std::string r = bytes;
    r.resize(static_cast<std::size_t>(length), ' ');
    return r;
  }

  // Runs the editing loop over the queued keys; false when the keys ran
  // out before the loop returned.
  bool Run() {
    try {
      EditForm(e);
      return true;
    } catch (const InputClosed&) {
      return false;
    }
  }

  std::string Row(int row) const {
    std::string s;
    for (int c = 0; c < 80; ++c) s += static_cast<char>(pc.screen.charAt(0, row - 1, c));
    return s;
  }
  // What field k's area shows.
  std::string Shown(int k) const {
    const Field& f = fields_[static_cast<std::size_t>(k - 1)];
    return Row(f.row).substr(static_cast<std::size_t>(f.first - 1),
                             static_cast<std::size_t>(f.last - f.first + 1));
  }

  std::string HostPath(const std::string& name) const { return (dir_ / name).string(); }
  void Put(const std::string& name, const std::string& bytes) const {
    std::ofstream(HostPath(name), std::ios::binary) << bytes;
  }
  std::string Get(const std::string& name) {
    // Written records go straight to the file; close nothing.
    std::ifstream in(HostPath(name), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  // Record n (from 1) of the form's data file.
  std::string FileRecord(int n) {
    const int length = db.FieldTable(1, 1);
    const std::string all = Get("FORM.DAT");
    const auto at = static_cast<std::size_t>((n - 1) * length);
    if (at + static_cast<std::size_t>(length) > all.size()) return {};
    return all.substr(at, static_cast<std::size_t>(length));
  }

  // How often the alert tune was played.
  int Alerts() const {
    return static_cast<int>(std::count(device.music.begin(), device.music.end(), kAlert));
  }

  // Keys.
  void Type(const std::string& text) { device.type(text); }
  void Key(int scanCode) { device.ext(scanCode); }
  void Enter() { device.type("\r"); }
  void Tab() { device.type("\t"); }
  void Esc() { device.type("\x1b"); }

  ScratchDir scratch_{"engine"};
  std::filesystem::path dir_;
  std::vector<Field> fields_;
  TypistDevice device;
  HostFiles files;
  Pc pc{device, files};
  DbState db{pc};
  FormEngine e{db};
};

}  // namespace vwk::test
