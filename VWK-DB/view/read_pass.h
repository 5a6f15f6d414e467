// One read pass over a form's data file, as every reader makes it (the
// exports, SQL, the SQLite extension, the form view the report program reads
// through): never zero records where there are records, never one state of a
// form beside another of the forms it links to.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "platform/host_files.h"

namespace vwk::forms {

// What the last look for pack plans in a form's folder found: none, with the
// folder as it was then (device, inode, modification time). While the folder
// is unchanged, read passes need not list it again.
struct PackWatch {
  bool clear = false;
  std::array<std::int64_t, 3> folder{};
};

// Every read pass over a form's data file goes through these two. A reader
// writes nothing, so it neither finishes nor rolls back a pack: it refuses.
//
// OpenForReadPass opens the data file for reading; -1 when it is missing
// and that is what a form without records looks like. ToolError naming the
// file when a pack of the form is at work ("being packed by ...; try again")
// or stopped half way (naming `vwkforms repair`), and when the file is
// missing while something says the form has records: the files a pack
// or a form change leaves (FORM.PK%, FORM.PK#, FORM.DC#, the backup
// FORM.DBK), an index file of its own holding keys, or
// another form beside it that links to it and holds records.
int OpenForReadPass(HostFiles& files, const std::string& dataPath);
// After the pass's reads (its shared level given up): ToolError when a pack
// of the form became pending, or the name no longer leads to the file read
// (a pack put another in its place while the pass waited).
// With a watch, the folder is listed again only when it changed since a
// look that found no plan.
void CheckReadPass(HostFiles& files, int handle, const std::string& dataPath,
                   PackWatch* watch = nullptr);
// For a pass over two forms' files one after the other (a form and the
// form its CHOICE fields link to): ToolError unless `dataPath` still leads
// to the file read earlier (`read`). A pack of the first one run whole
// before the second pass puts new files of both in place (it renumbers the
// links), and the old records of one would be paired with the new ones of
// the other.
void ConfirmStillNamed(const std::string& dataPath, const FileIdentity& read);
// Why a pass over the form's data file may not be trusted now: a pack of it
// at work or stopped half way; empty when none.
std::string PendingPackRefusal(HostFiles& files, const std::string& dataPath);
// Why a missing data file is not an empty form; empty when nothing says so.
std::string MissingDataRefusal(HostFiles& files, const std::string& dataPath);

}  // namespace vwk::forms
