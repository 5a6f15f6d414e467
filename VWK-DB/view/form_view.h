// A read-only view of one form of an application as a typed table: its
// columns (one per field, CHOICE fields with a hidden record-number column,
// and `deleted`), the values of a record decoded from the live data file, the
// tests that skip records before they are decoded, and the form's own index
// files for finding candidate records. Nothing here writes a file.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "VWK-DB/files/index_proof.h"
#include "VWK-DB/view/definition.h"
#include "VWK-DB/view/form_columns.h"
#include "VWK-DB/view/read_pass.h"
#include "platform/host_files.h"

namespace vwk::forms {

// The field of another form that a CHOICE or LINKREF column points into.
struct FormLink {
  std::string form;      // the linked form's name
  std::string dataPath;  // its data file
  std::size_t length = 0;
  DefinitionStamp definition;  // the linked form's definition as it was read
  FormColumn field;            // how the linked field's value is decoded
};

// What one walk did, for tests and benchmarks.
struct ScanStats {
  long recordsRead = 0;     // records read to answer (those whose bytes were tested)
  long reads = 0;           // reads of index hits (near hits share one read)
  long recordsChecked = 0;  // records read to check an index against the data
  long keysTested = 0;      // index keys compared
  long recordsKept = 0;  // of recordsRead, those taken from an earlier read of the unchanged file
  std::string index;     // the index file used; empty for a walk of the data file
  std::string indexRefused;  // an index whose keys disagree with the records
};

class RecordWalk;
class BlockPass;

// An allocator whose vectors grow without zeroing what a read fills at once.
template <typename T>
struct FillLaterAllocator : std::allocator<T> {
  template <typename U>
  struct rebind {
    using other = FillLaterAllocator<U>;
  };
  template <typename U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <typename U, typename... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};

class FormView {
 public:
  // The form FORM of the application APP (a .VSL path, or a .FRM: the field
  // names then come from a .VSL beside it); its .FRM, .DAT and .NDX files are
  // looked for in the same directory, or in dataDir when one is given (the
  // folder the forms program reads after a Change Directory). Throws ToolError.
  FormView(const std::string& appPath, const std::string& form, const std::string& dataDir = {});

  const std::string& form() const { return form_; }
  const std::string& dataPath() const { return dataPath_; }
  // The definition file the view was made from, as it was then.
  const DefinitionStamp& definition() const { return definition_; }
  const std::vector<FormColumn>& columns() const { return columns_; }
  const std::vector<FormLink>& links() const { return links_; }
  std::size_t recordLength() const { return length_; }
  // Whether a condition on the column can use the column's index.
  bool IndexServes(const Condition& c) const;
  // Whether a walk of the whole data file keeps its records with the view
  // for the next walk while the file is unchanged (see kept_): for a view
  // walked again and again (an SQL table), not for one read once, which
  // would hold them to no use. Off unless asked.
  void KeepWalkedRecords(bool on) const {
    keepWalked_ = on;
    if (!on) kept_.reset();
  }

  // The decoded value of a column in a record of recordLength() bytes.
  SqlValue Decode(const FormColumn& column, std::span<const std::uint8_t> record) const;

  // Where proofs of passed index checks are kept and read (index_proof.h):
  // from the settings; tests give a folder and a clock.
  IndexProofs& proofs() const { return proofs_; }

 private:
  friend class RecordWalk;
  // The columns of one field (two for a CHOICE field).
  template <typename Linked, typename Unique>
  void AddField(const FieldDef& f, int field, const std::string& label, const std::string& dir,
                Linked& linked, Unique& unique);
  // The link to a linked field, when both can be read; its index or -1.
  int AddLink(const FormDef* target, const FieldDef* targetField, const std::string& dir);
  // An index file found to agree with the data file, and both files as
  // they were then (device, inode, size, times): while neither changes,
  // the next walk need not check it again.
  // The keys are kept too, in key order with their records, so that such a
  // walk finds its hits without reading the index file again.
  struct IndexAgreement {
    std::array<std::int64_t, 6> index{}, data{};
    std::vector<std::int16_t> keys;
    std::vector<std::pair<std::int16_t, int>> byKey;  // (key, record), sorted
  };

  // The records of the data file as a walk of all of them read them, and
  // the file as it was then (under the level): while it is unchanged
  // (device, inode, size, modification and status-change times) and was
  // already quiet then, as for an agreement, a walk takes them instead of
  // reading the file again. Walks share them; nothing writes them.
  struct KeptRecords {
    FileIdentity file;
    std::vector<std::uint8_t, FillLaterAllocator<std::uint8_t>> bytes;
  };
  mutable std::shared_ptr<const KeptRecords> kept_;
  mutable bool keepWalked_ = false;

  std::string form_;
  std::string dataPath_;
  DefinitionStamp definition_;
  std::size_t length_ = 0;
  std::vector<FormColumn> columns_;
  std::vector<FormLink> links_;
  mutable std::map<std::string, IndexAgreement> agreements_;
  mutable IndexProofs proofs_ = IndexProofs::FromSettings();
  mutable PackWatch packs_;  // the form's folder: its own and its linked forms' files
};

// One read pass over the records of a form's data file that meet a set of
// conditions as far as they can be told from the stored bytes: it never
// skips a record that meets them, and may return some that do not (the
// caller tests those again). The records are read when the walk is made,
// under the data file's shared level (see VWK-DB/files/form_lock.h): the
// walk holds the form as it was between two saves, and a save in progress
// is waited for (ToolError naming the file and the program that holds it
// when it lasts too long). With an index file for a condition's column, not older
// than the data and sized for its records, only the records whose keys fit
// every condition on that column are read, in record order, near ones in
// one read; the index is first checked key by key against the records
// (once while neither file changes), and one that disagrees is not used.
class RecordWalk {
 public:
  // With useIndex false the walk reads its range whatever index there is
  // (the planner chose the walk).
  RecordWalk(const FormView& view, std::vector<Condition> conditions, bool useIndex = true);
  // A walk of every record that reads them a block at a time as it moves
  // (BlockPass), the level held from the first record to the last, for a
  // reader that hands on what it makes of each record as it goes (the SQL
  // dump): its output goes through pass() (see PassOutput), so that a save
  // waits only for the reader's own work. No Rewind.
  static std::unique_ptr<RecordWalk> Streamed(const FormView& view);
  // A streamed walk's pass; null for any other walk.
  BlockPass* pass() const { return stream_.get(); }
  // How many records the form's index would hand a walk for the conditions
  // (keys that fit), and how many records the walk would read without it;
  // nothing when no index serves them. Reads only the index file: a guess
  // for planning, not an answer.
  struct Estimate {
    long hits = 0, records = 0;       // keys that fit; the range a walk would read
    long reads = 0, recordsRead = 0;  // what reading the hits would take
  };
  static std::optional<Estimate> EstimateIndex(const FormView& view,
                                               std::vector<Condition> conditions);
  // Whether the form's index file for the condition's column may answer it
  // now (not out of date, and its keys agree with the records), whatever
  // reading its hits would cost: the one question a reader that follows an
  // index's order asks. Reads the index and the records under the level.
  static bool IndexAnswers(const FormView& view, const Condition& condition);
  ~RecordWalk();
  RecordWalk(const RecordWalk&) = delete;
  RecordWalk& operator=(const RecordWalk&) = delete;

  // Moves to the next record that may meet the conditions; false at the end.
  bool Next();
  // Back before the first record: the same records again, as read.
  void Rewind() {
    next_ = 0;
    record_ = 0;
    current_ = {};
  }
  int record() const { return record_; }
  std::span<const std::uint8_t> bytes() const { return current_; }
  // The value of a column of the current record (CHOICE texts come from the
  // linked data files, read once per walk when first needed).
  SqlValue Value(int column);
  // The value of a text column of the current record as it is stored, when
  // that is its value already (printable ASCII without its trailing
  // blanks): no copy, valid until the walk moves. Nothing for any other
  // column or value (Value gives it).
  std::optional<std::string_view> PlainText(int column) const;
  // The value of a column of the current record where it needs no general
  // value: a whole number (INTEGER, LINKREF, a CHOICE field's record,
  // deleted), NULL, or the text PlainText gives; kNone for anything else
  // (Value gives it). No copy: a text is valid until the walk moves.
  struct Plain {
    enum Type { kNone, kNull, kInteger, kText } type = kNone;
    std::int64_t integer = 0;
    std::string_view text;
  };
  Plain PlainValue(int column) const;
  // Whether the walk's test of a condition is exactly the comparison SQL
  // makes of the column's value with the same number or text, record by
  // record, so that nothing it returns needs testing again: a number
  // against the record number or a column of whole numbers or reals (a
  // real only against numbers a double holds exactly as SQL compares
  // them), and the equality of a text column with a printable text that
  // does not end in a blank (compared byte for byte: the caller sees to
  // the collation). Dates and LIKE prefixes are tested only roughly.
  static bool DecidesExactly(const FormView& view, const Condition& c);
  const ScanStats& stats() const { return stats_; }

 private:
  struct Test;  // a condition prepared for the stored bytes
  struct PlanOnly {};
  RecordWalk(const FormView& view, std::vector<Condition> conditions, PlanOnly);
  // Takes an argument, so that it is never the `{}` of no conditions.
  struct StreamTag {
    explicit StreamTag(bool) {}
  };
  RecordWalk(const FormView& view, StreamTag);
  struct WhateverItCosts {};
  RecordWalk(const FormView& view, std::vector<Condition> conditions, WhateverItCosts);
  void Start(std::vector<Condition> conditions);
  void NarrowRecords(const Condition& c);
  Test Prepare(const Condition& c) const;
  bool Meets(const Test& t, std::span<const std::uint8_t> record) const;
  bool KeyMatches(const Test& t, int key) const;
  std::optional<std::vector<std::int16_t>> ReadKeys(const std::string& path);
  bool UseIndex();
  const FormView::IndexAgreement* KnownAgreement(const FormColumn& col) const;
  std::vector<std::pair<int, int>> KeyRanges(const Test& t) const;
  std::vector<int> HitsInKeyOrder(const FormView::IndexAgreement& known,
                                  const std::vector<const Test*>& bounds);
  bool CheckIndex(const FormColumn& col, const std::vector<std::int16_t>& keys);
  // The files as they were before the index was read, for a proof of its
  // check; nothing when proofs are off or a file could not be stamped.
  void StampForProof(const FormColumn& col);
  // Records from..to in one read; with mayKeep, from the records kept with
  // the view while the file is as they were read (see FormView::kept_),
  // and a whole settled file kept for the next walk.
  void ReadRun(int from, int to, bool mayKeep = false);
  // The bytes of records_, one after another.
  const std::uint8_t* Bytes() const {
    return kept_ ? kept_->bytes.data() + keptAt_ : snapshot_.data();
  }
  void ReadRecords(const std::vector<int>& wanted);
  // Calls run(i, j) for each run wanted[i..j) read in one read.
  void ForEachRun(const std::vector<int>& wanted,
                  const std::function<void(std::size_t, std::size_t)>& run) const;
  std::span<const std::uint8_t> Record(std::size_t i) const;
  bool NextStreamed();

  const FormView& view_;
  std::vector<Test> tests_;
  HostFiles files_;
  int handle_ = -1;
  int count_ = 0;
  int first_ = 1, last_ = 0;
  int record_ = 0;
  // The records read, in record order, and their bytes one after another.
  std::vector<int> records_;
  std::vector<std::uint8_t, FillLaterAllocator<std::uint8_t>> snapshot_;
  std::shared_ptr<const FormView::KeptRecords> kept_;  // in place of snapshot_
  std::size_t keptAt_ = 0;
  std::size_t next_ = 0;
  bool walkedAlready_ = false;
  bool planOnly_ = false;
  bool useIndex_ = true;
  bool whateverItCosts_ = false;
  std::optional<Estimate> estimate_;
  std::optional<CheckedFiles> proofBefore_;
  std::int64_t proofStartedNs_ = 0;
  std::span<const std::uint8_t> current_;
  std::vector<std::optional<std::vector<std::uint8_t>>> linkData_;
  std::optional<FileIdentity> read_;  // the data file the walk read
  FileIdentity held_;                 // the data file as it was under the level
  ScanStats stats_;
  // A streamed walk: its pass, the block it is in and where.
  std::unique_ptr<BlockPass> stream_;
  std::span<const std::uint8_t> block_;
  std::size_t inBlock_ = 0;
};

// The costs of reading a form, in records' worth of reading a walk does: a
// walk reads each record of its range once, in one read; an index costs
// kKeyCost a key to read and test, kReadCost a read (hits closer than
// kGapBytes share one) and 1 a record those reads bring in. Measured with
// hits one in 25 records apart (BENCHMARKS.md): a read of one hit costs
// about what a walk pays for 12 records, so scattered hits cross over to
// the walk at about one hit in 12 records; near hits read together cross
// over only when the index brings in nearly the whole range.
inline constexpr double kKeyCost = 0.02;
inline constexpr double kReadCost = 12.0;
inline constexpr std::size_t kGapBytes = 4096;
inline double WalkCost(long records) {
  return static_cast<double>(records);
}
inline double IndexCost(long keys, long reads, long recordsRead) {
  return kKeyCost * static_cast<double>(keys) + kReadCost * static_cast<double>(reads) +
         static_cast<double>(recordsRead);
}

// Whether "MM-DD-YYYY" is a day of the ISO (Gregorian) calendar. The
// program's day numbers also count 02-29-1900, which ISO and SQL dates lack.
bool IsIsoDate(std::string_view mdy);
// The date a DATE column holds as MM-DD-YYYY when it has no ISO form (the
// column's value is then NULL); nothing for any other column or value.
std::optional<std::string> DateWithoutIsoForm(const FormColumn& c,
                                              std::span<const std::uint8_t> record);

// A form's whole data file read in one read pass (under its shared level);
// nothing when the file does not exist and nothing says the form has
// records. ToolError naming the file when a save holds it too long, and
// never zero records where there are some (see OpenForReadPass); ToolError
// naming the definition when it is no longer the one the caller read
// (`definition`, see ConfirmDefinition). With `read`, the identity of the
// file read (for ConfirmStillNamed after a later pass).
std::optional<std::vector<std::uint8_t>> ReadDataFile(const std::string& path,
                                                      const DefinitionStamp& definition,
                                                      PackWatch* watch = nullptr,
                                                      std::optional<FileIdentity>* read = nullptr);

// The SQL name of a label: lower case, characters other than letters, digits
// and "_" as "_", never starting with a digit.
std::string SqlName(const std::string& label);

// `text` between two `quote` characters, each one inside doubled: an SQL
// string ('...') or quoted name ("...").
std::string SqlQuote(std::string_view text, char quote);

// The forms of an application that have a definition file, in the order of
// its entries.
std::vector<std::string> ApplicationForms(const std::string& appPath);

}  // namespace vwk::forms
