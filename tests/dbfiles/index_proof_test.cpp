// Proofs of index checks: an opening that finds the data and index files
// exactly as a passed check found them uses the indexes without reading
// the records; every way the files can differ (a byte changed with its
// time put back, an older copy, a definition changed, a change in the
// clock tick of the check or during it) checks again and finds the bad
// key, and a proof file that is not this user's own whole proof is never
// believed.
#include "VWK-DB/files/index_proof.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>

#include "VWK-DB/files/data_file.h"
#include "VWK-DB/files/field_table.h"
#include "VWK-DB/files/index_file.h"
#include "services/files.h"
#include "tests/dbfiles/dbfiles_support.h"

namespace vwk::test {
namespace {

namespace fs = std::filesystem;

constexpr int kRecords = 8000;  // 72,000 bytes of records: two read windows
constexpr std::int64_t kSecond = 1'000'000'000;

std::int64_t RealNow() {
  timespec t{};
  ::clock_gettime(CLOCK_REALTIME, &t);
  return static_cast<std::int64_t>(t.tv_sec) * kSecond + t.tv_nsec;
}

// Runs `change` on the file and puts its access and modification times
// back, as a tool that restores times does.
void KeepingTimes(const std::string& path, const std::function<void()>& change) {
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0) << path;
  change();
  const timespec times[2] = {st.st_atim, st.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// Writes bytes over part of a file, in place (same inode, same size).
void Overwrite(const std::string& path, std::int64_t at, const std::string& bytes) {
  std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
  f.seekp(at);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

class IndexProofTest : public DbFilesTest {
 protected:
  struct Opening {
    bool proven = false;
    bool recorded = false;
    long reads = 0;
  };

  void SetUp() override {
    DbFilesTest::SetUp();
    cache_ = HostPath("cache");
    db.Proofs = IndexProofs::FromSettings();
    db.Proofs.folder = cache_;
    // Files made by the test count as settled: ten seconds from now.
    db.Proofs.clock = [this] { return clockNs_ ? clockNs_ : RealNow() + 10 * kSecond; };
    SetSlot(1, Fields(false));
    std::string records;
    for (int r = 1; r <= kRecords; ++r) records += Record(r, "ab");
    Put("MAIN.DAT", records);
  }

  // MAIN: NAME TEXT(6) indexed as NAMEIX, QTY INTEGER indexed as QTYIX;
  // moved: a TEXT(2) first and NAME cut to 4 (the same record length).
  static std::vector<std::int16_t> Fields(bool moved) {
    std::vector<FieldSpec> f;
    if (moved) f.push_back({.type = ftcode::kText, .width = 2});
    f.push_back({.type = ftcode::kText, .width = moved ? 4 : 6, .indexed = 1, .index = "NAMEIX"});
    f.push_back({.type = ftcode::kInteger, .width = 2, .indexed = 1, .index = "QTYIX"});
    return FormWords(f);
  }
  // Record r: its name starts with two letters from r (so most keys differ
  // from their neighbours'), then `tail` and digits.
  static std::string Record(int r, const std::string& tail) {
    std::string name{static_cast<char>('a' + r % 26), static_cast<char>('a' + r / 26 % 26)};
    name += tail + std::to_string(r % 100);
    name.resize(6, ' ');
    return " " + name + StoreInt16(static_cast<std::int16_t>(r));
  }
  static std::int64_t RecordAt(int r) { return 9LL * (r - 1); }
  static std::int64_t KeyAt(int r) { return 7 + 2LL * r; }

  Opening Open() {
    CloseAll(t.pc);
    db.Proofs.proven = db.Proofs.recorded = 0;
    const long before = t.pc.files.counters().reads;
    OpenDataFile(db, db.DataPath + "MAIN.DAT", 1);
    db.RecordCount = CountRecords(db, 1);
    OpenLinkedForms(db);
    LoadIndexes(db);
    return {db.Proofs.proven > 0, db.Proofs.recorded > 0, t.pc.files.counters().reads - before};
  }

  // The keys NAMEIX must hold for the records as they are now (the build
  // rule of the current definition), and whether the opening's keys and
  // the file on disk are those.
  std::vector<std::int16_t> TrueNameKeys() {
    const std::string data = Get("MAIN.DAT");
    const RecordPlace place = PlaceInRecord(db, 1, FieldCount(db, 1) - 1);
    std::vector<std::int16_t> keys(kRecords + 1, 0);
    for (int r = 1; r <= kRecords; ++r) {
      keys[static_cast<std::size_t>(r)] = static_cast<std::int16_t>(BuildKey(
          ftcode::kText, std::string_view(data).substr(RecordAt(r) + place.offset, place.width)));
    }
    return keys;
  }
  void ExpectNameKeysTrue() {
    const std::vector<std::int16_t> truth = TrueNameKeys();
    const auto& loaded = db.IndexKeys[1];
    ASSERT_GE(loaded.size(), truth.size());
    EXPECT_TRUE(std::equal(truth.begin() + 1, truth.end(), loaded.begin() + 1))
        << "the opening uses a key that does not fit its record";
    EXPECT_EQ(Get("NAMEIX.NDX").substr(9), Bytes16(truth).substr(2));
  }

  // Opens until both index files exist and a proof of them is kept.
  void MakeProof() {
    Open();  // builds both index files (and may prove them)
    fs::remove_all(cache_);
    const Opening checked = Open();
    ASSERT_FALSE(checked.proven);
    ASSERT_TRUE(checked.recorded);
    const Opening proven = Open();
    ASSERT_TRUE(proven.proven);
    ASSERT_FALSE(proven.recorded);
    checkedReads_ = checked.reads;
  }

  std::string ProofFile() const {
    for (const auto& e : fs::directory_iterator(cache_)) return e.path().string();
    return {};
  }
  // The newest status change of the form's three files.
  std::int64_t NewestChange() const {
    std::int64_t newest = 0;
    for (const char* name : {"MAIN.DAT", "NAMEIX.NDX", "QTYIX.NDX"}) {
      newest = std::max(newest, StampOf(HostPath(name))->changedNs);
    }
    return newest;
  }

  std::string cache_;
  std::int64_t clockNs_ = 0;
  long checkedReads_ = 0;
};

// A proof lets the next opening use both indexes without reading the
// records: two reads fewer (the two windows of records) than the opening
// that checked them, with the same keys.
TEST_F(IndexProofTest, AProofLetsTheNextOpeningSkipReadingTheRecords) {
  MakeProof();
  const Opening proven = Open();
  EXPECT_TRUE(proven.proven);
  EXPECT_LE(proven.reads + 2, checkedReads_) << proven.reads << " reads, checked " << checkedReads_;
  ExpectNameKeysTrue();
  // Off: every opening checks.
  db.Proofs.folder.clear();
  const Opening off = Open();
  EXPECT_FALSE(off.proven);
  EXPECT_GE(off.reads, proven.reads + 2);
}

// A reader checks one index; its proof keeps the data file's other proven
// indexes, so that the next opening of the form still needs no check.
TEST_F(IndexProofTest, AProofOfOneIndexKeepsTheOthersOfTheSameDataFile) {
  MakeProof();
  const std::optional<CheckedFiles> both = ParseProof(Slurp(ProofFile()));
  ASSERT_TRUE(both);
  ASSERT_EQ(both->indexes.size(), 2u);
  CheckedFiles one = *both;
  one.indexes.erase(one.indexes.begin());
  const long recorded = db.Proofs.recorded;
  RecordProof(db.Proofs, t.pc.files, one, one, db.Proofs.now());
  EXPECT_EQ(db.Proofs.recorded, recorded + 1);
  const std::optional<CheckedFiles> after = ParseProof(Slurp(ProofFile()));
  ASSERT_TRUE(after);
  EXPECT_EQ(after->indexes.size(), 2u);
  EXPECT_TRUE(Open().proven);
}

// Every change to what the check saw makes the next opening check again,
// and the bad key is found and the index built again.
TEST_F(IndexProofTest, AnythingChangedSinceTheProofIsCheckedAgain) {
  const struct {
    const char* what;
    std::function<void()> change;
  } cases[] = {
      {"the index damaged in place, the same size, its times put back",
       [&] {
         KeepingTimes(HostPath("NAMEIX.NDX"),
                      [&] { Overwrite(HostPath("NAMEIX.NDX"), KeyAt(4321), "QQ"); });
       }},
      {"the index replaced by a copy with its times (a new inode)",
       [&] {
         const std::string index = HostPath("NAMEIX.NDX"), copy = index + ".copy";
         fs::copy_file(index, copy);
         Overwrite(copy, KeyAt(kRecords), "QQ");
         struct stat st {};
         ::stat(index.c_str(), &st);
         const timespec times[2] = {st.st_atim, st.st_mtim};
         ::utimensat(AT_FDCWD, copy.c_str(), times, 0);
         fs::rename(copy, index);
       }},
      {"the data file changed in place, its times put back",
       [&] {
         KeepingTimes(HostPath("MAIN.DAT"), [&] {
           Overwrite(HostPath("MAIN.DAT"), RecordAt(1), Record(1, "ab").replace(1, 2, "zz"));
         });
       }},
      {"the definition moved the indexed field (same record length)",
       [&] { SetSlot(1, Fields(true)); }},
      // Both files are proven indexes of this data file, of the same size:
      // each name must still lead to the file its proof names.
      {"the two index files exchanged, each a proven index of the form",
       [&] {
         ASSERT_EQ(::renameat2(AT_FDCWD, HostPath("NAMEIX.NDX").c_str(), AT_FDCWD,
                               HostPath("QTYIX.NDX").c_str(), RENAME_EXCHANGE),
                   0);
       }},
      {"the index made again from a copy of the other, the times put back",
       [&] { KeepingTimes(HostPath("NAMEIX.NDX"), [&] { Put("NAMEIX.NDX", Get("QTYIX.NDX")); }); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SetSlot(1, Fields(false));
    fs::remove_all(cache_);
    fs::remove(HostPath("NAMEIX.NDX"));
    fs::remove(HostPath("QTYIX.NDX"));
    Put("MAIN.DAT", Get("MAIN.DAT").replace(RecordAt(1), 9, Record(1, "ab")));
    MakeProof();
    c.change();
    const Opening next = Open();
    EXPECT_FALSE(next.proven);
    ExpectNameKeysTrue();
  }
}

// A proof is kept only for files whose last change was at least two
// seconds before the check began: a write in the same tick of the file
// times could otherwise leave them as the proof has them.
TEST_F(IndexProofTest, FilesChangedWithinTwoSecondsOfTheCheckAreNotProven) {
  Open();  // builds both index files (and proves them: the clock is ahead)
  fs::remove_all(cache_);
  const std::int64_t newest = NewestChange();
  clockNs_ = newest + kProofMarginNs - 100'000'000;
  EXPECT_FALSE(Open().recorded);
  EXPECT_FALSE(Open().proven);
  clockNs_ = newest + kProofMarginNs;
  EXPECT_TRUE(Open().recorded);
  EXPECT_TRUE(Open().proven);
}

// A file that changes while the check runs (another program's write after
// its part was read) is not proven: the check saw the old bytes, so the
// next opening checks again and finds the key that no longer fits.
TEST_F(IndexProofTest, AFileChangedDuringTheCheckIsNotProven) {
  const struct {
    const char* what;
    const char* file;
    std::int64_t at;
    std::string bytes;
  } cases[] = {
      {"a record the check has read", "MAIN.DAT", RecordAt(1) + 1, "zz"},
      {"a key the opening has loaded", "NAMEIX.NDX", KeyAt(2), "QQ"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(cache_);
    fs::remove(HostPath("NAMEIX.NDX"));
    fs::remove(HostPath("QTYIX.NDX"));
    Put("MAIN.DAT", Get("MAIN.DAT").replace(RecordAt(1), 9, Record(1, "ab")));
    Open();  // builds both index files
    // The reads of an opening that checks and keeps no proof.
    fs::remove_all(cache_);
    clockNs_ = 1;
    const long reads = Open().reads;
    clockNs_ = 0;
    // Just before the last read (the second window of records), when the
    // first record and both indexes have been read.
    const std::string path = HostPath(c.file);
    bool ran = false;
    t.pc.files.faults().atNth(FileOp::kRead, reads, [&] {
      ran = true;
      KeepingTimes(path, [&] { Overwrite(path, c.at, c.bytes); });
    });
    const Opening during = Open();
    t.pc.files.faults().clear();
    ASSERT_TRUE(ran);
    EXPECT_FALSE(during.proven);
    EXPECT_FALSE(during.recorded);
    const Opening next = Open();
    EXPECT_FALSE(next.proven);
    ExpectNameKeysTrue();
  }
}

// A proof file is believed only when it is this user's own, whole, and
// written by no one else: a proof forged for the damaged files is refused
// in each of these forms and the damage found; the same bytes as this
// user's own file are believed (the control that shows the forgery fits).
TEST_F(IndexProofTest, OnlyThisUsersOwnWholeProofIsBelieved) {
  const struct {
    const char* what;
    std::function<void(const std::string& path, std::string& text)> spoil;
    bool believed;
  } cases[] = {
      {"this user's own proof", [](const std::string&, std::string&) {}, true},
      {"a checksum that does not match",
       [](const std::string&, std::string& text) { text[text.size() - 2] ^= 1; }, false},
      {"torn before its index lines",
       [](const std::string&, std::string& text) { text.resize(text.find("index ")); }, false},
      {"writable by others",
       [](const std::string& path, std::string&) { ::chmod(path.c_str(), 0666); }, false},
      {"a symbolic link to a proof",
       [](const std::string& path, std::string&) {
         fs::rename(path, path + ".real");
         fs::create_symlink(path + ".real", path);
       },
       false},
      {"another user's",
       [](const std::string& path, std::string&) {
         if (::geteuid() == 0) {
           EXPECT_EQ(::chown(path.c_str(), 12345, 12345), 0);
         } else {
           ::chmod(path.c_str(), 0666);  // without root: as good as another user's
         }
       },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(cache_);
    fs::remove(HostPath("NAMEIX.NDX"));
    fs::remove(HostPath("QTYIX.NDX"));
    MakeProof();
    const std::string path = ProofFile();
    const std::optional<CheckedFiles> kept = ParseProof(Slurp(path));
    ASSERT_TRUE(kept);
    KeepingTimes(HostPath("NAMEIX.NDX"),
                 [&] { Overwrite(HostPath("NAMEIX.NDX"), KeyAt(77), "QQ"); });
    std::string forged = ProofText(*StampAgain(*kept));
    c.spoil(path, forged);
    { std::ofstream(path, std::ios::binary | std::ios::trunc) << forged; }
    const Opening next = Open();
    EXPECT_EQ(next.proven, c.believed);
    if (c.believed) continue;
    ExpectNameKeysTrue();
    // The index built again is checked and proven at the next opening, the
    // refused file replaced by this user's own.
    EXPECT_TRUE(Open().recorded);
    EXPECT_TRUE(Open().proven);
    EXPECT_FALSE(fs::is_symlink(fs::symlink_status(path)));
  }
}

// The proof file is this user's alone whatever the umask: one left
// writable by the group (umask 002, the usual one where each user has a
// group of their own) would be refused by every later opening, each of
// which would then check every key and write the proof again.
TEST_F(IndexProofTest, AProofIsTheUsersAloneWhateverTheUmask) {
  for (const mode_t mask : {mode_t{022}, mode_t{002}, mode_t{0}}) {
    SCOPED_TRACE("umask " + std::to_string(mask));
    fs::remove_all(cache_);
    fs::remove(HostPath("NAMEIX.NDX"));
    fs::remove(HostPath("QTYIX.NDX"));
    const mode_t was = ::umask(mask);
    MakeProof();
    const Opening next = Open();
    ::umask(was);
    EXPECT_TRUE(next.proven);
    EXPECT_FALSE(next.recorded);
    struct stat st {};
    ASSERT_EQ(::stat(ProofFile().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & (S_IWGRP | S_IWOTH), 0u);
  }
}

// A cache that cannot be read or written, or a file system not on the
// list, costs the proof only: the opening checks and works.
TEST_F(IndexProofTest, NoUsableCacheMeansEveryOpeningChecks) {
  Put("afile", "x");
  const struct {
    const char* what;
    std::function<void(IndexProofs&)> set;
  } cases[] = {
      {"the folder is a file", [&](IndexProofs& p) { p.folder = HostPath("afile"); }},
      {"the folder is under a file", [&](IndexProofs& p) { p.folder = HostPath("afile/vwk"); }},
      {"the files on no listed file system", [](IndexProofs& p) { p.fileSystems.clear(); }},
      {"the disk refuses the folder's second level",
       [&](IndexProofs& p) {
         p.folder = HostPath("cache/a/b");
         t.pc.files.faults().failNth(FileOp::kMakeFolder, 2, err::kDiskFull, true);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.set(db.Proofs);
    Open();
    for (int i = 0; i < 2; ++i) {
      const Opening o = Open();
      EXPECT_FALSE(o.proven);
      EXPECT_FALSE(o.recorded);
    }
    ExpectNameKeysTrue();
    db.Proofs = IndexProofs::FromSettings();
    db.Proofs.folder = cache_;
    db.Proofs.clock = [] { return RealNow() + 10 * kSecond; };
    t.pc.files.faults().clear();
  }
  EXPECT_EQ(Get("afile"), "x");
  EXPECT_FALSE(fs::exists(HostPath("cache")));  // nothing half made
}

// The proof file reads back what was written, and refuses any other bytes.
TEST(IndexProofText, ReadsBackWhatItWroteAndRefusesAnythingElse) {
  CheckedFiles c;
  c.dataPath = "/data/with blanks/MAIN.DAT";
  c.data = {1, 2, 3, 4, 5};
  c.recordLength = 9;
  c.recordCount = 8000;
  c.indexes = {{"/data/NAMEIX.NDX", {1, 6, true}, {1, 7, 16009, -1, 1736000000123456789}},
               {"/data/QTYIX.NDX", {7, 2, false}, {1, 8, 16009, 9, 10}}};
  const std::string text = ProofText(c);
  const std::optional<CheckedFiles> back = ParseProof(text);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, c);
  for (std::size_t cut = 0; cut < text.size(); ++cut) {
    EXPECT_FALSE(ParseProof(text.substr(0, cut))) << cut;
  }
  EXPECT_FALSE(ParseProof(""));
  EXPECT_FALSE(ParseProof(std::string(100, '\0')));
}

}  // namespace
}  // namespace vwk::test
