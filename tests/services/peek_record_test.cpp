// PeekRecord: a record seen in the channel's read window gives the bytes
// GetRecord copies, in both walking directions and across window edges.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/error.h"
#include "services/files.h"
#include "tests/support/fake_device.h"
#include "tests/support/test_files.h"

namespace vwk {
namespace {

// Records of 300 bytes (windows of the channel cache do not hold a whole
// number of them); record n is filled with the byte n mod 251 and starts with
// its number.
constexpr int kLength = 300;
constexpr int kCount = 700;

class PeekRecordTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = scratch_.dir;
    std::string data;
    for (int n = 1; n <= kCount; ++n) {
      std::string rec(kLength, static_cast<char>(n % 251));
      const std::string number = std::to_string(n);
      rec.replace(0, number.size(), number);
      data += rec;
    }
    data += "tail";  // a partial record at the end
    std::ofstream(dir_ / "R.DAT", std::ios::binary) << data;
    OpenFile(t.pc, 1, (dir_ / "R.DAT").string(), FileMode::kRandom, kLength);
  }
  void TearDown() override { CloseAll(t.pc); }
  std::vector<std::uint8_t> Copied(int n) {
    std::vector<std::uint8_t> out(kLength);
    GetRecord(t.pc, 1, n, out);
    return out;
  }

  test::ScratchDir scratch_{"peek"};
  std::filesystem::path dir_;
  test::TestPc t;
};

TEST_F(PeekRecordTest, GivesTheBytesGetRecordCopiesForwardsAndBackwards) {
  for (int n = 1; n <= kCount; ++n) {
    const auto seen = PeekRecord(t.pc, 1, n, kLength);
    const std::vector<std::uint8_t> peeked(seen.begin(), seen.end());
    ASSERT_EQ(peeked, Copied(n)) << "record " << n;
  }
  for (int n = kCount; n >= 1; --n) {
    const auto seen = PeekRecord(t.pc, 1, n, kLength);
    const std::vector<std::uint8_t> peeked(seen.begin(), seen.end());
    ASSERT_EQ(peeked, Copied(n)) << "record " << n;
  }
}

// A walk that takes each window's records as a run, as the query does: every
// record it passes through (whole runs, and runs cut by window edges in either
// direction, with the record size smaller than the record length too) is the
// one GetRecord copies; a run never reaches past the end of the file.
TEST_F(PeekRecordTest, RunsOfAWindowGiveEveryRecordOnce) {
  for (const std::size_t size : {static_cast<std::size_t>(kLength), std::size_t{7}}) {
    for (const int d : {1, -1}) {
      CloseAll(t.pc);
      OpenFile(t.pc, 1, (dir_ / "R.DAT").string(), FileMode::kRandom, kLength);
      RecordRun run;
      int runs = 0;
      for (int n = d == 1 ? 1 : kCount; n >= 1 && n <= kCount; n += d) {
        if (!run.holds(n)) {
          run = PeekRecords(t.pc, 1, n, size);
          ++runs;
          ASSERT_TRUE(run.holds(n)) << n;
          ASSERT_LE(run.first + run.count - 1, kCount) << n;
        }
        // (Compared with the bytes the file was made of: a read through the
        // channel would move its window under the run.)
        const auto seen = run.at(n, size);
        std::string want(kLength, static_cast<char>(n % 251));
        want.replace(0, std::to_string(n).size(), std::to_string(n));
        want.resize(size);
        ASSERT_EQ(std::string(seen.begin(), seen.end()), want)
            << "record " << n << " size " << size << " direction " << d;
      }
      // One run per window of 64 KiB, not one per record.
      EXPECT_LE(runs, kCount * kLength / 65536 + 2) << size << " " << d;
    }
  }
  EXPECT_EQ(PeekRecords(t.pc, 1, kCount + 1, kLength).count, 0);  // only "tail" of it exists
}

TEST_F(PeekRecordTest, ARecordPastTheEndIsEmpty) {
  EXPECT_TRUE(PeekRecord(t.pc, 1, kCount + 1, kLength).empty());  // only "tail" of it exists
  EXPECT_TRUE(PeekRecord(t.pc, 1, kCount + 5, kLength).empty());
  EXPECT_EQ(PeekRecord(t.pc, 1, kCount, kLength).size(), static_cast<std::size_t>(kLength));
}

TEST_F(PeekRecordTest, SeesWhatWasJustWritten) {
  (void)PeekRecord(t.pc, 1, 2, kLength);  // the window now holds record 3
  std::vector<std::uint8_t> rec(kLength, 'w');
  PutRecord(t.pc, 1, 3, rec);
  const auto seen = PeekRecord(t.pc, 1, 3, kLength);
  EXPECT_EQ(std::vector<std::uint8_t>(seen.begin(), seen.end()), rec);
}

TEST_F(PeekRecordTest, RefusesWhatGetRecordRefuses) {
  for (auto call : {+[](Pc& pc) { (void)PeekRecord(pc, 1, 0, kLength); },
                    +[](Pc& pc) { (void)PeekRecord(pc, 1, 1, kLength + 1); },
                    +[](Pc& pc) { (void)PeekRecord(pc, 2, 1, kLength); }}) {
    EXPECT_THROW(call(t.pc), DosError);
  }
}

}  // namespace
}  // namespace vwk
