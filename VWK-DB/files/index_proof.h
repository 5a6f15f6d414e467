// Proofs of index checks that passed: when every key of a data file's
// indexes was checked against its records and fitted, what the check saw
// (each file's identity, size and times to the nanosecond, and what the
// check depended on) is kept in a small file of a per-user cache. A later
// opening that finds every one of those exactly as they were may use the
// indexes without reading the records; anything else checks every key
// again (index_trust.h), and a check that passes makes a new proof.
//
// Why a file's times can prove it unchanged when they cannot tell an old
// file from a new one: the kernel sets a file's status-change time (ctime)
// to the current time on every change of its bytes or of its metadata, and
// no call a copy or restore tool can make sets it back (setting the
// modification time, as cp -p, rsync -a and tar do, moves the ctime to
// now). A restored backup therefore carries a later ctime than the proof,
// and a file put in place of another a new inode. Two ways it could still
// be fooled are closed off: a change in the same clock tick as the check
// (the kernel's file times move in ticks), by proving only files whose
// ctime was at least two seconds old before the check began and which did
// not change while it ran; and file systems whose ctime is not the
// kernel's own (FAT through FUSE, network file systems), by using proofs
// only on a short list of local file system kinds.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "VWK-DB/files/key_source.h"

namespace vwk {

class HostFiles;

// What identifies a file and its last change.
struct FileStamp {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t size = 0;
  std::int64_t modifiedNs = 0;  // mtime
  std::int64_t changedNs = 0;   // ctime
  bool operator==(const FileStamp&) const = default;
};

// The stamp of the file at a host path (symbolic links followed, as the
// files are opened); nothing when there is none.
std::optional<FileStamp> StampOf(const std::string& hostPath);

// What a check of the indexes of one data file depended on: the files as
// they were, the record layout and each index's key source.
struct CheckedFiles {
  struct Index {
    std::string path;  // host path of the index file
    KeySource source;
    FileStamp stamp;
    bool operator==(const Index&) const = default;
  };
  std::string dataPath;  // host path of the data file
  FileStamp data;
  int recordLength = 0;
  int recordCount = 0;
  std::vector<Index> indexes;
  bool operator==(const CheckedFiles&) const = default;
};

// Where proofs are kept and the clock they are made by. Proofs are a
// cache: failing to read or write one is never an error, the indexes are
// then checked.
struct IndexProofs {
  // The folder of proof files; empty: proofs are not used. From the
  // setting VWK_CACHE_DIR (a folder; empty or "off": no proofs), else
  // $XDG_CACHE_HOME/vwk, else $HOME/.cache/vwk.
  std::string folder;
  // The time now, nanoseconds since 1970 (CLOCK_REALTIME, the clock file
  // times are set from). Tests give another.
  std::function<std::int64_t()> clock;
  // The file system kinds (statfs f_type) whose ctime the kernel keeps.
  std::vector<std::int64_t> fileSystems;

  // Seen by tests: openings of a data file's indexes taken on a proof,
  // and proofs written.
  long proven = 0;
  long recorded = 0;

  static IndexProofs FromSettings();
  bool on() const { return !folder.empty(); }
  std::int64_t now() const;
};

// How old a file's last change must be, before the check begins, for the
// check to be kept as a proof.
inline constexpr std::int64_t kProofMarginNs = 2'000'000'000;

// The same files and sources as `checked`, stamped now; nothing when one
// of the files is gone.
std::optional<CheckedFiles> StampAgain(const CheckedFiles& checked);

// Whether a proof of exactly `now` is kept (`now` taken after the indexes
// were read, and equal to what was taken before they were). Reads one
// small file.
bool Proven(const IndexProofs& proofs, const CheckedFiles& before, const CheckedFiles& now);

// Keeps a proof of a check that passed, when the files were the same
// before the check (`before`, taken after `startedNs` was read from the
// clock and before anything was read) and after it (`after`), and each
// last change was at least kProofMarginNs before `startedNs`. The other
// indexes a proof of the same data file holds stay in it. Writes through
// `files` without a sync; any failure leaves no proof.
void RecordProof(IndexProofs& proofs, HostFiles& files, const CheckedFiles& before,
                 const CheckedFiles& after, std::int64_t startedNs);

// The proof file's bytes for `checked`, and back (nothing when the bytes
// are not a whole proof: torn, foreign, another version).
std::string ProofText(const CheckedFiles& checked);
std::optional<CheckedFiles> ParseProof(std::string_view text);

// The proof file of a data file: named by its device and inode.
std::string ProofPath(const IndexProofs& proofs, const FileStamp& data);

}  // namespace vwk
