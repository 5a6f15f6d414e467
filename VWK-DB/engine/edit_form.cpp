#include "VWK-DB/engine/edit_form.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "VWK-DB/engine/field_entry.h"
#include "VWK-DB/engine/field_moves.h"
#include "VWK-DB/engine/form_display.h"
#include "VWK-DB/engine/number_format.h"
#include "VWK-DB/engine/record_save.h"
#include "VWK-DB/engine/search.h"
#include "VWK-DB/engine/value_codec.h"
#include "VWK-DB/engine/value_format.h"
#include "VWK-DB/files/data_file.h"
#include "VWK-DB/files/field_table.h"
#include "services/devices.h"
#include "services/screen.h"
#include "toolkit/field_editor.h"

namespace vwk {

namespace {

constexpr const char* kEscKey = "\x1b";

enum class Move { kNone, kNext, kPrevious, kUp, kDown, kFirst, kLast };

// KeyCode 1 stands for an ordinary key whose text is in KeyText, so Enter, Tab or a typed
// character steps forwards and Esc alone does not move. Other codes are scan codes.
Move MovementOf(const FormEngine& e) {
  if (e.KeyCode == 1) return e.KeyText == kEscKey ? Move::kNone : Move::kNext;
  switch (e.KeyCode) {
    case scan::kShiftTab:
    case scan::kLeft:
      return Move::kPrevious;
    case scan::kRight:
      return Move::kNext;
    case scan::kUp:
      return Move::kUp;
    case scan::kDown:
      return Move::kDown;
    case scan::kCtrlHome:
      return Move::kFirst;
    case scan::kCtrlEnd:
      return Move::kLast;
    default:
      return Move::kNone;
  }
}

// kLast counts as backwards: if the last field cannot be entered, the search must go on towards
// the start. kFirst goes forwards for the same reason.
bool Backward(Move m) {
  return m == Move::kPrevious || m == Move::kUp || m == Move::kLast;
}

// Fields are numbered from 1, so field k stands at index k - 1 of the list.
std::vector<FieldPlace> Places(const DbState& db) {
  std::vector<FieldPlace> places;
  const int n = FieldCount(db, 1);
  for (int k = 1; k <= n; ++k) {
    const FieldDescription d = DescribeField(db, k);
    places.push_back({d.row, d.firstColumn, d.lastColumn});
  }
  return places;
}

// Steps wrap round: with 5 fields, next from 5 gives 1 and previous from 1 gives 5. The cursor
// column x matters for up and down only.
int Target(const FormEngine& e, Move m, int k, int x) {
  const int n = FieldCount(e.db, 1);
  switch (m) {
    case Move::kNext:
      return k >= n ? 1 : k + 1;
    case Move::kPrevious:
      return k <= 1 ? n : k - 1;
    case Move::kUp:
      return FieldAbove(Places(e.db), k, x);
    case Move::kDown:
      return FieldBelow(Places(e.db), k, x);
    case Move::kFirst:
      return 1;
    case Move::kLast:
      return n;
    default:
      return k;
  }
}

// Makes the held key a plain step forwards or backwards.
void HoldStep(FormEngine& e, bool backward) {
  if (backward) {
    e.KeyCode = scan::kShiftTab;
  } else {
    e.KeyCode = 1;
    // The text is replaced too, because an Esc left in KeyText would make MovementOf see no
    // movement at all.
    e.KeyText = "\t";
  }
}

// A field that is not entered: the held movement is repeated. A movement
// that would stay on the field, or one that has gone round the form
// without finding a field to enter, becomes a plain step in its direction.
void PassOver(FormEngine& e, int k, int passed, int n) {
  Move m = MovementOf(e);
  const bool backward = Backward(m);
  // Up and down may keep circling among the same few fields. After more than n fields in a row the
  // held key itself becomes a plain step, which visits every field in turn.
  if (passed > n) {
    m = backward ? Move::kPrevious : Move::kNext;
    HoldStep(e, backward);
  }
  int target = Target(e, m, k, POS(e.pc));
  // Ctrl+Home on a field 1 that cannot be entered leads back to field 1; it is turned into a step
  // to field 2. A key that is no movement also lands here and steps forwards.
  if (target == k) {
    HoldStep(e, backward);
    target = Target(e, backward ? Move::kPrevious : Move::kNext, k, 0);
  }
  e.CurrentField = target;
}

bool Enterable(FormEngine& e, int k) {
  if (!HasEntryRule(e, k)) return false;
  // Query entry ignores the no-entry mark, so a criterion can be given for a field that is closed
  // to editing.
  return e.EditMode == emode::kQueryEntry || FieldWord(e.db, 1, k, fword::kNoEntry) == 0;
}

// What becomes of a command that waited for the question: kRun carries it out, kDrop gives it up,
// kReturn leaves the form instead.
enum class Asked { kRun, kDrop, kReturn };

// The "This form has changed!" question; Yes saves.
int AskSaveQuestion(FormEngine& e) {
  LOCATE(e.pc, 25, 2);
  PLAY(e.pc, kAlert);
  CLEAREOL(e.pc, 11);
  LOCATE(e.pc, 25, 7);
  // The callers read 1 as yes, 0 as no and 2 as neither.
  int answer = 1;
  YESNO(e.pc, "This form has changed!  Do you want to save it now?   ", answer);
  ShowKeyLegend(e);
  return answer;
}

// With nothing changed the command runs unasked. After a yes, a SaveRecord result of -1 means that
// editing goes on, so the command still runs; any other result ends the form.
Asked AskToSave(FormEngine& e) {
  if (e.FormChanged == 0) return Asked::kRun;
  const int answer = AskSaveQuestion(e);
  if (answer == 1 && SaveRecord(e) != -1) return Asked::kReturn;
  e.FormChanged = 0;
  return answer == 2 ? Asked::kDrop : Asked::kRun;
}

// Shows the first live record from `from` in direction d, or a blank record
// when there is none.
void StepToLive(FormEngine& e, int from, int d) {
  DbState& db = e.db;
  // A start outside 1 to RecordCount skips the loop and gives the blank record, so callers need
  // not test for an empty file.
  for (int r = from; r >= 1 && r <= db.RecordCount; r += d) {
    LoadRecordBytes(db, 1, r);
    const std::string_view status = RecordField(db, 1, 0);
    // Deleted records stay in the file and are passed over here: going forwards from 4 with 4 and
    // 5 marked shows 6. An empty status cannot hold the mark and counts as live.
    if (!status.empty() && status[0] == kDeletedMark) continue;
    db.CurrentRecord = r;
    ShowRecord(e, r, 0, 1);
    return;
  }
  ShowBlankRecord(e);
  db.NewRecord = 1;
}

void PreviousRecord(FormEngine& e) {
  DbState& db = e.db;
  db.NewRecord = 0;
  if (db.CurrentRecord > 1) {
    // CurrentRecord can lie beyond the file. With 10 records and CurrentRecord 13 the walk starts
    // at 10; starting at 12 would end it at once with a blank record.
    StepToLive(e, std::min(db.CurrentRecord - 1, db.RecordCount), -1);
  } else {
    ShowBlankRecord(e);
    db.NewRecord = 1;
  }
}

void NextRecord(FormEngine& e) {
  DbState& db = e.db;
  db.NewRecord = 0;
  // From beyond the last record the walk starts again at 1, while on the last record itself a
  // blank one comes next.
  if (db.CurrentRecord > db.RecordCount) {
    StepToLive(e, 1, 1);
  } else if (db.CurrentRecord < db.RecordCount) {
    StepToLive(e, db.CurrentRecord + 1, 1);
  } else {
    ShowBlankRecord(e);
    db.NewRecord = 1;
  }
}

void BlankField(FormEngine& e, int k) {
  const FieldDescription d = DescribeField(e.db, k);
  WriteInField(e, k, 0,
               std::string(static_cast<std::size_t>(d.lastColumn - d.firstColumn + 1), ' '));
  if (d.type == ftype::kChoice) e.db.FieldBuf(k, 1) = FitStored(Int16Bytes(0), d.width);
  OfField(e.Unshown, k).reset();
  e.FormChanged = 0;
  if (e.EditMode == emode::kLookupActive) e.EditMode = emode::kLookupReady;
}

void DeleteRecord(FormEngine& e) {
  DbState& db = e.db;
  StatusLine(e, "                DELETE this Record!  Are you sure? (Y/N)                      ");
  LOCATE(e.pc, 25, 58);
  CURSOR(e.pc, true);
  std::string key;
  for (;;) {
    key = WaitKey(e.pc);
    // Only these keys end the wait. N and n turn back, the others go on to the deletion.
    if (key.size() == 1 && std::string_view(" YyNn").find(key[0]) != std::string_view::npos) break;
  }
  ShowKeyLegend(e);
  if (key == "N" || key == "n") return;
  // A blank record has no place in the file, so there is nothing to mark.
  if (db.CurrentRecord < 1 || db.CurrentRecord > db.RecordCount) {
    PLAY(e.pc, kAlert);
    ShowBlankRecord(e);
    db.NewRecord = 1;
    return;
  }
  // The stored record is marked, not what the screen holds.
  ReadDataRecord(db, 1, db.CurrentRecord);
  // StepToLive tests field 0 for this same mark. The record keeps its place, so the numbers of the
  // others stay valid.
  db.FieldBuf(0, 1) = std::string(1, kDeletedMark);
  WithRetry(db, [&] { WriteDataRecord(db, 1, db.CurrentRecord); });
  PLAY(e.pc, kAlert);
  // Another record is shown: what was typed went with the deleted one.
  e.FormChanged = 0;
  // Deleting record 8 of 8 lowers the count to 7. An earlier record cannot be taken off the count,
  // because the records after it keep their numbers.
  if (db.CurrentRecord == db.RecordCount) {
    db.RecordCount -= 1;
    ShowBlankRecord(e);
    db.NewRecord = 1;
  } else {
    StepToLive(e, db.CurrentRecord + 1, 1);
  }
}

// Columns 2 to 80: nothing of the key legend stays beside it.
constexpr const char* kPrinterNotReady =
    "Printer not ready                                                              ";

void PrintScreen(FormEngine& e) {
  Pc& pc = e.pc;
  // An F here is taken as the sign of the key legend, which is cleared to keep it off the paper.
  // ShowKeyLegend draws it again afterwards.
  if (pc.screen.charAt(0, 24, 1) == 'F') {
    LOCATE(pc, 25, 1);
    CLEAREOL(pc, 7);
  }
  if (PRNREADY(pc, 1)) {
    PrinterWrite(pc, "\r\n\r\n\r\n");
    int printer = 1;
    PRNTSCRN(pc, printer);
    PrinterWrite(pc, "\r\n\r\n\r\n\r\n");
    ShowKeyLegend(e);
    return;
  }
  // Without a printer the key would otherwise do nothing at all.
  ShowKeyLegend(e);
  PLAY(pc, kAlert);
  // Must follow ShowKeyLegend, which draws on the same row and would wipe the notice out.
  StatusLine(e, kPrinterNotReady);
}

void StartQuery(FormEngine& e) {
  DbState& db = e.db;
  // BaseMode has to change as well: EditForm copies it back into EditMode at each unlinked field,
  // which would otherwise end the query at once.
  e.EditMode = e.BaseMode = emode::kQueryEntry;
  db.NewRecord = 0;
  const int n = FieldCount(db, 1);
  for (int k = 1; k <= n; ++k) {
    const FieldDescription d = DescribeField(db, k);
    WriteInField(e, k, 0,
                 std::string(static_cast<std::size_t>(d.lastColumn - d.firstColumn + 1), ' '));
  }
  StatusLine(e, "Enter selection criterion in appropriate fields, then press Shift F3 or F4.   ");
  e.ClearQuery();
  e.ClearUnshown();
}

void AbandonQuery(FormEngine& e) {
  DbState& db = e.db;
  // StartQuery leaves CurrentRecord alone, so it still tells what was shown before the query: a
  // number beyond the file means the blank record.
  if (db.CurrentRecord > db.RecordCount) {
    ShowBlankRecord(e);
    db.NewRecord = 1;
  } else {
    ShowForm(e);
    ShowRecord(e, db.CurrentRecord, 0, 1);
  }
  ShowKeyLegend(e);
  e.EditMode = e.BaseMode = emode::kNormal;
}

void AfterSearch(FormEngine& e) {
  // With 10 records, a search that ends on 11 has left the form on a new record.
  e.db.NewRecord = e.db.CurrentRecord == e.db.RecordCount + 1 ? 1 : 0;
}

void StartLookup(FormEngine& e, int k, int d, bool fromEnd) {
  const FieldDescription desc = DescribeField(e.db, k);
  e.ClearLookup();
  e.LookupField = k;
  e.LookupDirection = d;
  e.LookupCount = CountRecords(e.db, desc.dataSlot);
  // A backward lookup in a linked file of 40 records starts at 40, a forward one at 1.
  e.LookupPosition = fromEnd ? e.LookupCount : 1;
  CaptureCriteria(e, e.LookupText, e.LookupRange, k);
  e.EditMode = emode::kLookupActive;
}

// dir is 1 for forwards and -1 for backwards; it serves both as the direction and as the step
// added to a position. Outside the lookup and query modes the key does nothing.
void SearchKey(FormEngine& e, const FieldDescription& d, int dir) {
  DbState& db = e.db;
  if ((e.EditMode == emode::kLookupReady || e.EditMode == emode::kLookupActive) && d.linked) {
    if (e.EditMode == emode::kLookupReady) {
      StartLookup(e, e.CurrentField, dir, dir != 1);
    } else {
      e.LookupDirection = dir;
      // An active lookup steps off the record it stands on, keeping the criteria that StartLookup
      // captured.
      e.LookupPosition += dir;
    }
    LookupLinked(e);
  } else if (e.EditMode == emode::kQueryEntry) {
    ShowKeyLegend(e);
    e.EditMode = e.BaseMode = emode::kQueryResults;
    // The criteria are taken before ShowForm draws the form afresh over what was typed.
    CaptureCriteria(e, e.QueryText, e.QueryRange, 0);
    ShowForm(e);
    db.CurrentRecord = dir == 1 ? 1 : db.RecordCount;
    e.FormChanged = 0;
    SearchForm(e, dir);
    AfterSearch(e);
  } else if (e.EditMode == emode::kQueryResults) {
    if (AskToSave(e) != Asked::kRun) return;
    // The search begins at CurrentRecord itself, so without this step it would find the same
    // record again.
    db.CurrentRecord += dir;
    e.FormChanged = 0;
    SearchForm(e, dir);
    AfterSearch(e);
  }
}

enum class Step { kGoOn, kReturn };

Step LeaveForm(FormEngine& e) {
  // Esc during query entry gives up the query only; the form stays open.
  if (e.EditMode == emode::kQueryEntry) {
    AbandonQuery(e);
    return Step::kGoOn;
  }
  if (e.FormChanged == 0) {
    e.FormExitKey = 27;
    return Step::kReturn;
  }
  const int answer = AskSaveQuestion(e);
  if (answer == 1) return SaveRecord(e) == -1 ? Step::kGoOn : Step::kReturn;
  // No leaves without saving. An answer of 2 stays in the form with FormChanged still set, so the
  // next Esc asks again.
  if (answer == 0) {
    e.FormExitKey = 27;
    return Step::kReturn;
  }
  return Step::kGoOn;
}

// A click moves to the field clicked when it can be entered; anywhere else
// the cursor goes back into the field it left.
void MoveToClick(FormEngine& e) {
  const std::vector<FieldPlace> places = Places(e.db);
  const int k = FieldAt(places, e.pc.clickRow, e.pc.clickCol);
  if (k > 0 && Enterable(e, k)) e.CurrentField = k;
}

// Clicks, ordinary keys and movements are settled first and only choose the next field. What is
// left is a command, and kReturn from one of these ends EditForm.
Step Dispatch(FormEngine& e, const FieldDescription& d, int x) {
  DbState& db = e.db;
  const int k = e.CurrentField;
  const bool query = e.EditMode == emode::kQueryEntry;
  if (e.KeyCode == scan::kClick) {
    MoveToClick(e);
    return Step::kGoOn;
  }
  if (e.KeyCode == 1) {
    if (e.KeyText == kEscKey) return LeaveForm(e);
    e.CurrentField = Target(e, Move::kNext, k, x);
    return Step::kGoOn;
  }
  const Move m = MovementOf(e);
  if (m != Move::kNone) {
    e.CurrentField = Target(e, m, k, x);
    return Step::kGoOn;
  }
  // The screen holds criteria now, not a record, so saving, deleting or browsing must not run.
  // Help and the two search keys still work.
  if (query && e.KeyCode != scan::kF1 && e.KeyCode != scan::kShiftF3 && e.KeyCode != scan::kShiftF4)
    return Step::kGoOn;
  switch (e.KeyCode) {
    case scan::kF1:
      if (e.ApplicationHelp) e.ApplicationHelp();
      break;
    case scan::kF2:
      if (SaveRecord(e) != -1) return Step::kReturn;
      break;
    case scan::kShiftF2:
      if (SaveCopy(e) != -1) return Step::kReturn;
      break;
    case scan::kF3:
    case scan::kF4:
    case scan::kF6:
    case scan::kF9: {
      // These four commands replace what the form shows, so unsaved input is asked about before
      // any of them runs.
      const Asked asked = AskToSave(e);
      if (asked == Asked::kReturn) return Step::kReturn;
      if (asked == Asked::kDrop) break;
      if (e.KeyCode == scan::kF3) {
        PreviousRecord(e);
      } else if (e.KeyCode == scan::kF4) {
        NextRecord(e);
      } else if (e.KeyCode == scan::kF6) {
        ShowBlankRecord(e);
        db.NewRecord = 1;
        e.FormChanged = 0;
        e.EditMode = emode::kNormal;
      } else {
        StartQuery(e);
      }
      break;
    }
    case scan::kF5:
      BlankField(e, k);
      break;
    case scan::kF7:
      DeleteRecord(e);
      break;
    case scan::kF8:
      PrintScreen(e);
      break;
    case scan::kShiftF4:
      SearchKey(e, d, 1);
      break;
    case scan::kShiftF3:
      SearchKey(e, d, -1);
      break;
    default:
      break;
  }
  return Step::kGoOn;
}

// No field can be entered: the next key is read without a field.
void ReadKey(FormEngine& e) {
  CURSOR(e.pc, false);
  const std::string key = WaitKey(e.pc);
  const int code = ScanCode(key);
  // ScanCode is negative for an ordinary key, which is then held as code 1 with its text, just as
  // a field entry would leave it.
  if (code >= 0) {
    e.KeyCode = code;
  } else {
    e.KeyCode = 1;
    e.KeyText = key;
  }
}

// The user ended the program from the small-terminal notice while the form
// was open: unsaved changes are saved, as Esc's question (Yes preselected)
// would, and the form is left.
// fieldBefore is field k's text when its entry began, while it is entered.
void QuitForm(FormEngine& e, int k, const std::optional<std::string>& fieldBefore) {
  // The fields hold criteria here, and saving would store them as a record.
  if (e.EditMode == emode::kQueryEntry) return;
  if (fieldBefore && k >= 1 && k <= FieldCount(e.db, 1)) {
    const FieldDescription d = DescribeField(e.db, k);
    // The quit broke off the entry before FieldChanged could be passed on to FormChanged.
    // Comparing the texts finds the change: "12" at the start and "125" now sets the flag.
    if (FIELDTXT(e.pc, d.row, d.firstColumn, d.lastColumn) != *fieldBefore) e.FormChanged = 1;
  }
  if (e.FormChanged != 0) SaveRecord(e);
  e.FormExitKey = 27;
}

}  // namespace

void EditForm(FormEngine& e) {
  DbState& db = e.db;
  Pc& pc = e.pc;
  if (db.NewRecord == 1) {
    e.ClearQuery();
    e.ClearLookup();
    e.EditMode = e.BaseMode = emode::kNormal;
  }
  e.FormChanged = 0;
  e.CurrentField = 1;
  COLOR(pc, 7, 0);
  CLS(pc);
  if (!ShowForm(e)) return;
  e.ClearUnshown();
  if (db.CurrentRecord == db.RecordCount + 1)
    ShowBlankRecord(e);
  else
    ShowRecord(e, db.CurrentRecord, 0, 1);
  ShowKeyLegend(e);

  const int n = FieldCount(db, 1);
  if (n < 1) return;
  // Ctrl+C in the form is Esc: the way out, with the question about
  // unsaved changes.
  const CtrlCMeaning ctrlC(pc, [](Pc&) { return std::string(kEscKey); });
  int passed = 0;
  std::optional<std::string> fieldBefore;
  try {
    for (;;) {
      if (e.CurrentField < 1 || e.CurrentField > n) e.CurrentField = 1;
      const int k = e.CurrentField;
      e.FieldChanged = 0;
      const FieldDescription d = DescribeField(db, k);
      fieldBefore = FIELDTXT(pc, d.row, d.firstColumn, d.lastColumn);
      if (!d.linked) e.EditMode = e.BaseMode;
      if (e.EditMode == emode::kQueryEntry && (ftype::IsNumber(d.type) || d.type == ftype::kDate)) {
        LOCATE(pc, d.row, d.firstColumn);
        if (AskMatchRange(e, k)) {
          if (db.CurrentRecord > db.RecordCount) db.NewRecord = 1;
          AbandonQuery(e);
          continue;
        }
        passed = 0;
      } else if (!Enterable(e, k)) {
        ++passed;
        if (passed <= 2 * n) {
          PassOver(e, k, passed, n);
          continue;
        }
        ReadKey(e);
      } else {
        EnterField(e, k);
        passed = 0;
      }
      const int x = POS(pc);

      if (e.FieldChanged) {
        e.FormChanged = 1;
        OfField(e.Unshown, k).reset();
      }
      if (e.EditMode != emode::kQueryEntry && d.linked && e.FieldChanged) {
        e.FormChanged = 1;
        if (e.BaseMode < emode::kLookupReady && e.EditMode < emode::kLookupReady)
          e.BaseMode = e.EditMode;
        StartLookup(e, k, 1, false);
        LookupLinked(e);
        e.KeyText.clear();
        e.KeyCode = 1;
      }
      fieldBefore.reset();
      if (Dispatch(e, d, x) == Step::kReturn) return;
    }
  } catch (const QuitRequested&) {
    QuitForm(e, e.CurrentField, fieldBefore);
  }
}

}  // namespace vwk
