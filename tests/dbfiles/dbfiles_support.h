// Small definition, data and index files for the data-file tests, made in a
// temporary directory per test.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "VWK-DB/files/db_state.h"
#include "VWK-DB/files/field_table.h"
#include "services/files.h"
#include "tests/support/fake_device.h"
#include "tests/support/test_files.h"

namespace vwk::test {

// The tests fill this with designated initializers, which C++ accepts only in declaration order,
// so moving a member breaks their lists.
struct FieldSpec {
  int type = ftcode::kText;
  int width = 10;
  int indexed = 0;
  std::string index = {};  // index name (up to 8 characters)
  std::string link = {};   // linked form name
  int linkField = 0;
  int row = 1;
  int first = 1;
  int last = 10;
};

// The words of a form slot for these fields; record length 1 + widths +
// extra unless given.
inline std::vector<std::int16_t> FormWords(const std::vector<FieldSpec>& fields, int extra = 0,
                                           int recordLength = -1) {
  // Words left unset stay zero, so a field without an index or link name has zero words there, not
  // blanks.
  std::vector<std::int16_t> w(static_cast<std::size_t>(kFieldTableWords), 0);
  // Starts at 1 for the status byte at the front of each record, a blank or "!".
  int used = 1;
  auto putName = [&](std::size_t at, const std::string& name) {
    // Padded or cut to exactly 8 characters, then packed two to a word with the first in the low
    // byte: "AB" gives 0x4241.
    std::string padded = name;
    padded.resize(8, ' ');
    for (std::size_t i = 0; i < 4; ++i) {
      w[at + i] = static_cast<std::int16_t>(static_cast<unsigned char>(padded[2 * i]) |
                                            static_cast<unsigned char>(padded[2 * i + 1]) << 8);
    }
  };
  for (std::size_t k = 1; k <= fields.size(); ++k) {
    const FieldSpec& f = fields[k - 1];
    // Fields count from 1 and take 20 words each, so words 0 to 19 are left for the form's own
    // values.
    const std::size_t b = 20 * k;
    w[b + 1] = static_cast<std::int16_t>(f.row);
    w[b + 2] = static_cast<std::int16_t>(f.first);
    w[b + 3] = static_cast<std::int16_t>(f.last);
    w[b + 4] = static_cast<std::int16_t>(f.width);
    w[b + 5] = static_cast<std::int16_t>(f.type);
    if (!f.link.empty()) putName(b + 6, f.link);
    w[b + 10] = static_cast<std::int16_t>(f.linkField);
    w[b + 11] = static_cast<std::int16_t>(f.indexed);
    if (!f.index.empty()) putName(b + 12, f.index);
    used += f.width;
  }
  w[0] = static_cast<std::int16_t>(fields.size());
  // Any negative recordLength means "work it out": widths 6, 2 and 2 give 1 + 10 = 11, plus extra.
  w[1] = static_cast<std::int16_t>(recordLength >= 0 ? recordLength : used + extra);
  return w;
}

// Low byte first, whatever the host's byte order: -5 becomes FB FF.
inline std::string Bytes16(const std::vector<std::int16_t>& words) {
  std::string out;
  for (const std::int16_t v : words) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>((v >> 8) & 0xFF);
  }
  return out;
}

// An array image file: FDh, two address words, the length word, the data.
inline std::string Image(const std::string& data) {
  // With the two length bytes added below, the header is 7 bytes. The length keeps only the low 16
  // bits of the size.
  std::string out{'\xFD', 0, 0, 0, 0};
  out += static_cast<char>(data.size() & 0xFF);
  out += static_cast<char>((data.size() >> 8) & 0xFF);
  return out + data;
}

// Member order matters: db is built from t.pc, so t has to be declared before it.
class DbFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = scratch_.dir;
    // The tests append file names straight to DataPath, so it must end in a separator.
    db.DataPath = dir_.string() + "/";
  }
  void TearDown() override { CloseAll(t.pc); }

  std::string HostPath(const std::string& name) const { return (dir_ / name).string(); }
  void Put(const std::string& name, const std::string& bytes) const {
    // The stream is a temporary, closed at the end of this statement, so the bytes can be read
    // back as soon as Put returns. Earlier contents are replaced.
    std::ofstream(HostPath(name), std::ios::binary) << bytes;
  }
  // A file that does not exist reads as an empty string, so tests use Exists to tell it from an
  // empty one.
  std::string Get(const std::string& name) const {
    std::ifstream in(HostPath(name), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  bool Exists(const std::string& name) const { return std::filesystem::exists(HostPath(name)); }
  void PutForm(const std::string& name, const std::vector<std::int16_t>& words) const {
    Put(name + ".FRM", Image(Bytes16(words)));
  }
  // Puts the words into a slot of the field table.
  void SetSlot(int slot, const std::vector<std::int16_t>& words) {
    auto col = db.FieldTable.column(slot);
    std::copy(words.begin(), words.end(), col.begin());
  }

  ScratchDir scratch_{"dbfiles"};
  std::filesystem::path dir_;
  TestPc t;
  DbState db{t.pc};
};

}  // namespace vwk::test
