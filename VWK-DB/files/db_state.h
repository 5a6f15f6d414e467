// The program-wide tables and shared state of the forms database, one object
// per run, created at start-up and passed by reference to every part of the
// program.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "VWK-DB/files/index_proof.h"
#include "VWK-DB/files/lookup_table.h"
#include "services/array2d.h"
#include "services/pc.h"
#include "toolkit/colour_set.h"

namespace vwk {

inline constexpr int MaxFormSlots = 5;
inline constexpr int MaxFields = 150;
inline constexpr int kFieldTableWords = 20 * MaxFields + 1;  // 0..3000
inline constexpr int kScreenLibWords = 6411;                 // 0..6410
inline constexpr int kMaxRecords = 32765;
// Bytes of memory the index key arrays may take ("free memory" of the index
// loading rules). Fixed so that behaviour does not depend on the machine:
// five arrays of a 32,765-record form with their 500 spare places fit.
inline constexpr std::int32_t kArrayMemoryBytes = 524288;

// How a form slot's record buffers are bound to its data file: the record
// length and, per element 0..N of FieldBuf, the byte offset and width
// (element 0 is the status byte). Set by opening the data file.
struct RecordBinding {
  bool open = false;
  int length = 0;
  std::vector<int> offset;
  std::vector<int> width;
  std::vector<std::uint8_t> record;  // the slot's record as last read or written
};

struct DbState {
  explicit DbState(Pc& machine);

  Pc& pc;
  // A program that only reads the application (the report program): where a
  // form change was cut short it refuses the form instead of putting the old
  // files back, which is for the programs and tools that write.
  bool ReadsOnly = false;

  // ---- tables ----
  Array2D<std::int16_t> FieldTable{20 * MaxFields, MaxFormSlots};  // (0..3000, 0..5)
  Array2D<std::string> FieldBuf{MaxFields, MaxFormSlots};          // (0..150, 0..5)
  LookupTable LookupList{1, 1};
  std::vector<std::string> FileList = std::vector<std::string>(2);
  std::array<std::vector<std::int16_t>, 6> IndexKeys{};  // IndexKeys[1..5]
  std::array<std::string, 6> SlotFormName{};
  std::vector<std::int16_t> AppImage = std::vector<std::int16_t>(2);
  std::array<std::string, 6> BoxLine{};
  std::string TopFrame;
  std::vector<std::int16_t> ScreenLib = std::vector<std::int16_t>(kScreenLibWords);
  Array2D<std::string> MenuText{5, 3};
  Array2D<std::int16_t> MenuOff{5, 3};
  ColourSet Colours;
  int TextForeground = 14;
  int TextBackground = 1;

  // ---- shared state ----
  std::string AppFileName;
  // The application file loaded, as an absolute host path taken when it was
  // loaded: a Change Directory since does not make it another file.
  std::string AppHostPath;
  std::string FormName;
  std::string DataPath;
  int MenuTitle = 0;
  int MenuItem = 1;
  std::string MenuKey;
  int FormOpen = 0;
  int DirectStart = 0;
  int RecordCount = 0;
  int CurrentRecord = 0;
  int NewRecord = 0;
  int IndexDirty = 0;
  int IndexCapacity = 0;
  std::array<int, 6> IndexField{};

  // Data file binding of each form slot (1..5).
  std::array<RecordBinding, 6> Binding{};
  // Budget of the index key arrays in bytes; tests may lower it.
  std::int32_t ArrayMemory = kArrayMemoryBytes;
  // Where proofs of passed index checks are kept (index_proof.h).
  IndexProofs Proofs = IndexProofs::FromSettings();

  // Asked when a disk write fails with an error that may be retried (61 disk
  // full, 71 drive not ready, 32 file in use by another program), with the
  // failure (its number, and the file it names); true means write again. The
  // control layer sets it to the error handler's "Abort or Retry?" question;
  // unset, the error propagates.
  std::function<bool(const DosError& failure)> AskRetry;
};

// Runs a write, asking db.AskRetry whether to repeat it after a retryable
// failure. Every disk write of the forms database goes through this.
template <class Write>
void WithRetry(DbState& db, Write&& write) {
  for (;;) {
    try {
      write();
      return;
    } catch (const DosError& e) {
      const int n = e.number();
      if ((n == err::kDiskFull || n == err::kDiskNotReady || n == err::kSharingViolation) &&
          db.AskRetry && db.AskRetry(e))
        continue;
      throw;
    }
  }
}

}  // namespace vwk
