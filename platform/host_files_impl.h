// The state behind HostFiles, shared by the files that implement it: the
// open files, the folder listings kept between lookups, and the power-cut
// simulator's record of what is not yet on the disk. Private to platform/.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/dos_names.h"
#include "platform/host_files.h"

namespace vwk {

// Host path helpers shared by the parts of the host file layer.
namespace host_detail {

std::string Join(const std::string& dir, std::string_view name);
// The folder holding `path` ("/" at the top).
std::string Parent(const std::string& path);
bool IsDirectory(const std::string& path);
// Whether anything (a dangling link included) has the name.
bool Exists(const std::string& path);
std::string CurrentDirectory();
// Absolute, canonical form of a drive directory (as given when it does not
// exist, so that it reports "not ready" later).
std::string CanonicalDir(const std::string& dir);

// When two stamps of a folder are equal, its entries are the same (a change
// of an entry moves the modification time, a replaced folder has another
// inode).
struct FolderStamp {
  dev_t dev = 0;
  ino_t ino = 0;
  std::int64_t mtime = 0;  // nanoseconds
  bool operator==(const FolderStamp&) const = default;
};

std::optional<FolderStamp> StampOf(const std::string& dir);

}  // namespace host_detail

struct HostFiles::Impl {
  std::map<char, std::string> drives;  // letter -> canonical host directory
  struct OpenFile {
    bool writable = false;
    bool dirty = false;
    std::string dosName;
    int lockHeld = 0;  // 0 none, 1 shared, 2 exclusive (taken through this handle)
    std::string path;  // the host path it was opened under
    // The file's identity, as at opening: a descriptor never changes file.
    std::uint64_t device = 0, inode = 0;
  };
  std::map<int, OpenFile> open;  // handle (the descriptor) -> state

  // Folder listings kept between name lookups: the entry names of a folder
  // as read, used while the folder's stamp is as it was then. Dropped at
  // every wait for input (forgetListings) and by this program's own
  // creations, removals and renames in the folder, so that a change another
  // program makes in the same clock tick as the reading is never hidden for
  // longer than the program's own uninterrupted work.
  struct Entry {
    std::string name;
    std::optional<std::string> shortName;  // dosname::ShortName of it
  };
  struct Listing {
    host_detail::FolderStamp stamp;
    std::vector<Entry> names;
  };
  mutable std::map<std::string, Listing> listings;
  mutable long directoryReads = 0;

  // The current directory and the drive roots found ready, kept from one
  // look until the next wait for input or this program's own change of
  // directory, as the listings are (forgetListings drops them), so that a
  // piece of work asks getcwd once instead of twice a name. Only where the
  // program asked for it (keepNamesBetweenWaits): a program that never
  // waits for a key, or changes directory behind this layer's back (the SQL
  // module inside another program), asks the host every time.
  bool keepNames = false;
  mutable std::optional<std::string> cwd;
  mutable std::string rootsReady;  // drive letters whose root is a directory

  // ---- names and drives (host_files_names.cpp) ----
  // The host's current directory (kept, as above).
  const std::string& currentDirectory() const;
  // Drops what is kept of the current directory and the drive roots.
  void forgetCurrentDirectory() const;

  // The entries of `dir`; nullptr when it cannot be read.
  const std::vector<Entry>* listing(const std::string& dir) const;

  // Whether the kept listing of `dir` still shows the folder; asked before a
  // change of the program's own there.
  bool listingCurrent(const std::string& dir) const;

  // After the program itself added or removed the entry `path`: a listing
  // that was current before takes the change and the folder's new stamp;
  // any other goes.
  void ownChange(const std::string& path, bool wasCurrent, bool added);

  // The entry of `dir` whose name equals `name` without regard to case: the
  // exact spelling when it exists, else the first in byte order. With
  // wantDir only directories count.
  std::optional<std::string> matchEntry(const std::string& dir, std::string_view name,
                                        bool wantDir) const;

  explicit Impl(std::map<char, std::string> map);

  const std::string& driveDir(char letter) const;

  char currentDrive() const;
  char driveOf(const std::string& dir) const;

  // The host directory a parsed name starts from.
  std::string base(const dosname::ParsedName& p, std::string& root) const;

  // Walks the first `count` components as directories.
  std::string walk(const dosname::ParsedName& p, std::size_t count) const;

  // The host path of a DOS name; with `found` the last component must exist
  // (*found tells whether it does, and nothing is thrown for a missing one).
  std::string resolve(std::string_view dosName, bool* found) const;

  std::string resolve(std::string_view dosName, bool mustExist) const;

  // The host path of a DOS name with its last component as spelt (folders
  // resolved as resolve does, with the same errors); nothing for a name
  // that ends in a folder.
  std::optional<std::string> spelledPath(std::string_view dosName) const;

  // ---- open files (host_files_open.cpp) ----
  // The state of an open handle; error 52 for one that is not open.
  OpenFile& file(int handle);

  // Opens `path` with `flags` (O_CREAT among them) telling whether the open
  // created the file: an existing file is opened without O_CREAT, and only
  // when that says ENOENT is it created with O_EXCL, whose success proves
  // the creation (`created`); `wasListingCurrent` is the kept listing's
  // currency asked just before. -1 and errno as open(2) gives them.
  int openTellingCreation(const std::string& path, int flags, bool& created,
                          bool& wasListingCurrent) const;

  // Empties the file just opened as `fd` (`size` bytes), the old bytes
  // remembered for the power-cut simulator; a failure closes the handle.
  void emptyOpened(int fd, std::int64_t size, const std::string& name);

  // ---- locks (host_files_locks.cpp) ----
  // Whether another handle of this program holds a whole-file lock on the
  // file of `handle` at least as strong as `wanted` (1 shared, 2 exclusive).
  bool heldByProgram(int handle, int wanted) const;

  // ---- folder changes (host_files_replace.cpp) ----
  // Renames a host file; a power cut due at this change falls before or
  // after the rename. Without mayReplace an existing target is refused (58).
  void renameOnHost(const std::string& from, const std::string& to, std::string_view toDos,
                    bool mayReplace = true);

  // Removes a host file; a power cut due at this change falls before or
  // after the removal.
  void removeOnHost(const std::string& path, const std::string& name);

  // ---- power-cut simulator (host_files_power_cut.cpp) ----
  // What a file held at its last sync, as far as changes since then touched
  // it: the length then and the old bytes of every 512-byte sector written
  // or cut off since (fewer than 512 where the file ended, none past it).
  struct Unsynced {
    int fd = -1;  // our own descriptor, so the file can be reverted after a close
    std::int64_t syncedLength = 0;
    std::map<std::int64_t, std::string> oldSectors;
  };
  // Creations, removals and renames not yet made durable by a sync of their
  // folder, in the order they were made. A removed or replaced file is kept
  // under a hidden stash name (a hard link) until the operation is durable,
  // so that a cut can put it back.
  struct DirOp {
    enum Kind { kCreate, kRemove, kRename } kind;
    std::string path;   // created, removed or renamed from
    std::string to;     // renamed to
    std::string stash;  // the removed file, or the file a rename replaced
  };
  std::vector<DirOp> dirOps;
  unsigned stashes = 0;
  bool tracking = false;  // armed or counting
  long countdown = 0;     // changes until the cut; 0 = only counting
  long changes = 0;
  bool cut = false;
  std::mt19937_64 random;
  std::map<std::pair<dev_t, ino_t>, Unsynced> unsynced;

  void checkPower() const;

  // Counts one change; true when the power goes now.
  bool cutsNow();

  Unsynced* unsyncedOf(int fd, bool create);

  // Remembers the synced bytes of the sectors [from, to) is about to change.
  void remember(int fd, std::int64_t from, std::int64_t to);

  void forget(int fd);

  // A hard link to `path` under a hidden name beside it (never an 8.3
  // name, so no listing shows it); empty when it cannot be made.
  std::string stash(const std::string& path);

  void created(const std::string& path);

  static bool Touches(const DirOp& op, const std::string& dir);

  static void DropStash(const DirOp& op);

  // The folder is on the disk: every operation up to the last one in it is
  // durable (they reach the disk in order).
  void directorySynced(const std::string& dir);

  // The folders as the disk holds them after the cut: an in-order prefix of
  // the operations not yet durable survives, the rest is undone, latest
  // first.
  void undoDirectories();

  // The power goes: each file's unsynced writes are kept, dropped or torn.
  [[noreturn]] void powerCut();

  void stopTracking();

  static constexpr std::int64_t kSector = 512;
};

}  // namespace vwk
