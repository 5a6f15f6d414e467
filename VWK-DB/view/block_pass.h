// A read pass over a form's data file for a reader that works on the records
// as it reads them (the exports): the file a block of whole records at a
// time through one reused buffer, instead of the whole file at once.
//
// The shared level (VWK-DB/files/form_lock.h) is held from the first block
// to the last, so the blocks together are the form as it was between two
// saves, as a pass that reads the file in one go sees it. A save waits for
// the whole pass meanwhile: the reader must work only at its own pace while
// it holds the level. A reader about to wait for someone else (a pipe that
// is full, see PassOutput) lets go first: the rest of the file is read into
// memory at once and the level given up, and the remaining blocks come from
// there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "VWK-DB/files/form_lock.h"
#include "VWK-DB/view/definition.h"
#include "VWK-DB/view/read_pass.h"
#include "platform/host_files.h"

namespace vwk::forms {

class BlockPass {
 public:
  static constexpr std::size_t kBlockBytes = 64 * 1024;
  // Opens the data file and takes its shared level (OpenForReadPass: a
  // missing file is a pass without records only where nothing says the form
  // has some). ToolError naming the file when a save holds it too long.
  // `definition` is the one the caller read the record layout from; a block
  // holds as many whole records as fit in blockBytes (at least one).
  BlockPass(const std::string& dataPath, std::size_t recordLength,
            const DefinitionStamp& definition, PackWatch* watch = nullptr,
            std::size_t blockBytes = kBlockBytes);
  ~BlockPass();
  BlockPass(const BlockPass&) = delete;
  BlockPass& operator=(const BlockPass&) = delete;

  // The next block of whole records, valid until the next call; empty at
  // the end.
  std::span<const std::uint8_t> Next();
  // Back to the first record, for a reader that must look at every record
  // before it hands anything on. Only before LetGo and Finish.
  void Rewind();
  // Reads the rest of the file now and finishes the pass; the block last
  // returned stays valid, the later ones come from memory.
  void LetGo();
  // After the reads: gives the level up and checks the pass (CheckReadPass,
  // ConfirmDefinition): ToolError when the file was replaced while it was
  // read, a pack became pending, or the definition changed. A reader calls
  // it once its last block is read (LetGo does), before it hands on the
  // last of what it made. A pass that ends without it (an error) just lets
  // go.
  void Finish();
  // Whether saves wait for this pass now.
  bool holding() const { return level_.has_value(); }
  // The data file the pass reads; nothing when it is missing.
  const std::optional<FileIdentity>& identity() const { return identity_; }
  // Whole records in the file when the pass began.
  std::size_t records() const { return static_cast<std::size_t>(end_) / length_; }

 private:
  HostFiles files_;
  int handle_ = -1;
  std::string path_;
  std::size_t length_;
  DefinitionStamp definition_;
  PackWatch* watch_;
  std::size_t block_;
  std::optional<ReadLevel> level_;
  std::int64_t at_ = 0, end_ = 0;  // the next byte to read; the end of the last whole record
  std::vector<std::uint8_t> buffer_;
  std::unique_ptr<std::uint8_t[]> rest_;  // what LetGo read, from at_ to end_
  std::int64_t restFrom_ = 0;
  bool checked_ = false;
  std::optional<FileIdentity> identity_;
};

}  // namespace vwk::forms
