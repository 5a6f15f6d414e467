// The rollback journal: how a change to one or more files is made so that a
// crash or power cut at any moment leaves either all of it or none of it.
//
//   Journal j(pc, {"PEOPLE.DAT"});
//   j.saveBytes("PEOPLE.DAT", offset, 512);  // what the change will overwrite
//   j.saveLength("PEOPLE.DAT");              // what an append will add to
//   j.write();    // the journal is on the disk: the change may begin
//   ...change the files...
//   j.commit();   // the files are synced, then the journal removed
//
// The journal is a sidecar file beside the first file it protects, named
// from it with the last character of the extension replaced by "$"
// (PEOPLE.DAT -> PEOPLE.DA$). Its layout is its own (magic, entries, a
// checksum); the protected files never learn of it. Removing it is the
// commit point. Whoever opens the files next and finds a journal rolls it
// back first (RecoverJournal), so the files are as they were before the
// change; a journal that is incomplete (bad length or checksum) was never
// finished, so no change began, and it is removed without touching the data.
// Recovery must run under the lock that keeps other programs out, or it
// could undo another program's change in progress.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "services/pc.h"

namespace vwk {

// "PEOPLE.DAT" -> "PEOPLE.DA$"; a name without extension gets ".$".
std::string JournalName(std::string_view dosName);

class Journal {
 public:
  // Starts a change to `files` (DOS names; the journal lives beside the
  // first). Nothing reaches the disk before write().
  Journal(Pc& pc, std::vector<std::string> files);
  // A journal neither committed nor rolled back is rolled back (errors are
  // swallowed: the journal then stays for the next opening to recover).
  ~Journal();
  Journal(const Journal&) = delete;
  Journal& operator=(const Journal&) = delete;

  // Undo images, taken from the files as they are now. saveBytes keeps the
  // bytes at [offset, offset + count) that exist; saveLength the length (or
  // that the file does not exist); saveWhole both, for a small file.
  void saveBytes(std::string_view file, std::int64_t offset, std::size_t count);
  void saveLength(std::string_view file);
  void saveWhole(std::string_view file);

  // Writes the journal (a new file, never an existing name), syncs it and
  // its folder. From here on the change may begin.
  void write();
  // Syncs every protected file, removes the journal (the commit point) and
  // syncs the folder.
  void commit();
  // Puts back the saved images, syncs the files and removes the journal.
  // Channels open on the files drop what they had read.
  void rollback();

  const std::string& journalName() const { return journalName_; }

 private:
  struct Entry {
    std::string file;          // name as recorded (relative to the journal's folder when inside it)
    std::int64_t offset = -1;  // -1: a length entry
    std::int64_t length = 0;   // old length (-1: the file did not exist)
    std::string bytes;         // old bytes at offset
  };
  std::string stored(std::string_view file) const;
  std::int64_t currentLength(std::string_view file);

  Pc& pc_;
  std::vector<std::string> files_;
  std::string journalName_;
  std::vector<Entry> entries_;
  bool created_ = false;   // the journal file exists (maybe incomplete)
  bool written_ = false;   // the journal is complete and synced
  bool finished_ = false;  // committed or rolled back

  friend bool RecoverJournal(Pc& pc, std::string_view dosNameOfProtectedFile);
};

// Rolls back and removes a journal left beside `dosNameOfProtectedFile` (the
// first file of the change); removes an incomplete one without touching the
// data. Returns true when a journal was rolled back. DosError when the
// rollback itself fails (the journal then stays).
bool RecoverJournal(Pc& pc, std::string_view dosNameOfProtectedFile);

}  // namespace vwk
