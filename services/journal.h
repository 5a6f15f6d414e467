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
// (PEOPLE.DAT -> PEOPLE.DA$). Every file it protects lies in that folder.
// Its layout is its own (journal_image.h); the protected files never learn
// of it. Removing it is the commit point. Whoever opens the files next and
// finds a journal rolls it back first (RecoverJournal), so the files are as
// they were before the change.
//
// A journal names nothing: it applies only to the files its reader says are
// its own (by base name, in the journal's folder), never to a name or path
// read from it. It belongs to those files, not to their folder: it records
// each one's identity (device and inode) and is never applied to another file
// under the name (a copy of the folder, a backup moved into place); nor to
// its own file when that was written since by someone else (through a hard
// link in another folder, or cut by another program): longer than the change
// leaves it, or holding bytes where the change writes that are neither the
// old nor the new ones. Undoing the change would undo theirs; such a journal
// is set aside and the user told, like a planted one. One that speaks of anything else, holds a
// length or place no change of these files could have left, or is not whole (a crash while it was
// written, or a planted or damaged file) is never used: it is set aside as NAME.DA$.bad and nothing
// is written. For a whole one (a planted or damaged file: a crash leaves none such) RecoverJournal
// says so, for the program to tell the user once. Recovery must run under the lock that keeps other
// programs out, or it could undo another program's change in progress.
//
// A journal may also say what the change will leave (saveNewBytes). Whoever
// finds such a journal first looks whether the change is all there; if so it
// keeps it (after syncing the files) instead of undoing it. The data sync is
// then the commit point, and the journal need not be synced again when it
// is ended.
//
// A program that changes a file often while it holds the file's lock keeps
// the journal file (JournalFile::kKept): KeepJournal creates it empty and
// holds it open (the first change through it syncs the folder, before the
// change begins; one that makes none syncs nothing); each change overwrites it, through
// that handle, from the start (filled up to the file's length, so the file
// keeps its size), and commit or rollback end it by zeroing its magic. The
// name is never opened again for writing, so a link or file put in its place
// later receives nothing (the change is refused: its journal would not be
// found after a crash). An empty or ended journal means "no journal" to
// everyone. ReleaseJournal closes it and removes it when the lock is given up.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "services/journal_image.h"
#include "services/pc.h"

namespace vwk {

// "PEOPLE.DAT" -> "PEOPLE.DA$"; a name without extension gets ".$".
std::string JournalName(std::string_view dosName);

// kPerChange: the journal file is created for the change and removed at its
// end. kKept: the file stays between changes (see KeepJournal) and is only
// ended (its magic zeroed).
enum class JournalFile { kPerChange, kKept };

class Journal {
 public:
  // Starts a change to `files` (DOS names, all in one folder; the journal
  // lives beside the first). Nothing reaches the disk before write(). A kept
  // journal is written through `keptHandle`, the handle KeepJournal gave.
  explicit Journal(Pc& pc, std::vector<std::string> files);
  Journal(Pc& pc, std::vector<std::string> files, int keptHandle);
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
  // What the change will write at `offset` (besides growing the file to hold
  // it, if it is shorter). Only for a file whose old bytes there and old
  // length were saved. When every file of the journal has them, a recovery
  // keeps a change found whole, and commit() ends the journal without a
  // sync of its own.
  void saveNewBytes(std::string_view file, std::int64_t offset, std::string_view bytes);

  // Writes the journal and syncs it: kPerChange as a new file (never an
  // existing name) and syncs its folder too; kKept over the kept journal
  // file, in place (the folder only when the file had to be created). From
  // here on the change may begin.
  void write();
  // Syncs every protected file, then ends the journal (the commit point):
  // kPerChange removes it and syncs the folder; kKept ends it and syncs
  // that, unless the journal holds the new bytes of every file (the files'
  // sync was the commit point then).
  void commit();
  // Puts back the saved images, syncs the files and ends the journal (removed
  // or ended, and synced). Channels open on the files drop what they had
  // read. A file that is no longer the one the journal was written for, or
  // that another program cut or wrote since, is not written: DosError 75
  // naming it, and the journal stays for the next opening to set aside.
  void rollback();

  const std::string& journalName() const { return journalName_; }

 private:
  bool describesTheChange() const;
  // The entries with the identity of each file that exists (device, inode,
  // length), so that the journal is applied to no other file; kept in
  // identities_ for rollback.
  std::vector<JournalEntry> withIdentities();
  void end(bool syncIt);
  std::string stored(std::string_view file) const;
  std::int64_t currentLength(std::string_view file);

  Pc& pc_;
  std::vector<std::string> files_;
  JournalFile how_;
  int kept_ = -1;  // the kept journal's handle
  std::string journalName_;
  std::vector<JournalEntry> entries_;
  std::vector<JournalEntry> identities_;  // the files as write() found them
  bool created_ = false;                  // the journal file exists (maybe incomplete)
  bool written_ = false;                  // the journal is complete and synced
  bool finished_ = false;                 // committed or rolled back
};

// What RecoverJournal did.
struct JournalRecovery {
  bool rolledBack = false;
  // Not empty when a whole journal was set aside unused: "<JOURNAL> set
  // aside as <JOURNAL>.bad: <why>" (base names), for the user. (One a crash
  // left half written is set aside without a word.)
  std::string setAside;
  explicit operator bool() const { return rolledBack; }
};

// Finishes a journal left beside `files.front()`, whose own files are
// `files` (all in that folder): rolls it back and removes it; removes an
// empty or ended one, and one whose change is found whole after syncing the
// files; sets aside (renames to NAME.DA$.bad, replacing an older one) one
// that must not be used, writing nothing to the files. DosError when the
// rollback itself fails (the journal then stays).
JournalRecovery RecoverJournal(Pc& pc, const std::vector<std::string>& files);
// The same for a journal whose only own file is `dosNameOfProtectedFile`.
JournalRecovery RecoverJournal(Pc& pc, std::string_view dosNameOfProtectedFile);

// For kKept journals, under the lock of `dosNameOfProtectedFile`, after
// RecoverJournal: creates the empty journal file beside it (when missing)
// and returns its handle, held until ReleaseJournal. Its folder is synced by
// the first Journal::write through it, so later changes need no folder sync. A journal file that is
// there and holds a change is recovered first.
int KeepJournal(Pc& pc, std::string_view dosNameOfProtectedFile);
// Closes the kept journal and removes it when it is empty or ended and the
// name still leads to it, and syncs the folder (not when no change was ever
// written into it: an empty journal is no journal); one that holds a change (a
// rollback failed) stays for the next opening. Call it while the lock is
// still held.
void ReleaseJournal(Pc& pc, std::string_view dosNameOfProtectedFile, int keptHandle);

}  // namespace vwk
