#include "VWK-DB/engine/search.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "VWK-DB/engine/form_display.h"
#include "VWK-DB/engine/number_format.h"
#include "VWK-DB/engine/value_codec.h"
#include "VWK-DB/files/data_file.h"
#include "VWK-DB/files/field_table.h"
#include "VWK-DB/files/index_file.h"
#include "services/dates.h"
#include "services/devices.h"
#include "services/screen.h"

namespace vwk {

namespace {

// Stands for the open side of a number range. Date ranges use 32767 and -32768 instead, and
// IndexFor accepts both forms as open.
constexpr double kNoBound = 999999999999.0;

// The five rows of the match range box (code page 437 double lines).
std::string BoxRow(int i) {
  const char fill = i == 0 || i == 4 ? '\xCD' : ' ';
  // Printed from column 14, the 52 cells end at column 65, and the 48 cells replaced below are
  // columns 16 to 63, the same ones the entry line uses. A text of another length would shift the
  // right border.
  std::string row(52, fill);
  row.front() = i == 0 ? '\xC9' : i == 4 ? '\xC8' : '\xBA';
  row.back() = i == 0 ? '\xBB' : i == 4 ? '\xBC' : '\xBA';
  if (i == 1) row.replace(2, 48, "  Enter a Match Range.            ie: >8  <20   ");
  if (i == 2) row.replace(2, 48, "  > and < also includes fields that are equal   ");
  return row;
}

// A date bound: a text with separators is put into digit form first (a
// text that cannot be read counts an alert). A two-digit year gets the century
// a date field gives it when typed: within 80 years before today and 20
// years after. A bound that is no date gives the day number of no date and
// says so in `fault` (the first such bound).
double DateBound(std::string_view text, std::string_view today, int& alerts, std::string& fault) {
  std::string t = TrimBlanks(text);
  const std::string typed = t;
  if (t.find_first_of("/-") != std::string::npos) {
    t = NormaliseDateText(t);
    if (t.empty()) ++alerts;
  }
  if (t.size() == 6 && t.find_first_not_of("0123456789") == std::string::npos &&
      today.size() >= 10) {
    const std::string d(today);  // MM-DD-YYYY
    const int full =
        WindowYear(std::stoi(t.substr(4)), std::stoi(t.substr(0, 2)), std::stoi(t.substr(2, 2)),
                   std::stoi(d.substr(6, 4)), std::stoi(d.substr(0, 2)), std::stoi(d.substr(3, 2)));
    if (full >= 1000 && full <= 9999) t = t.substr(0, 4) + std::to_string(full);
  }
  const int day = DATE2DAY(t);
  if (day < kFirstDay && fault.empty())
    fault = typed.empty() ? "a date is missing after > or <" : "\"" + typed + "\" is no date";
  return day;
}

// Whether a bound's text reads whole as the number NumberValue takes from
// its start: a sign, digits with one point, an exponent.
bool WhollyNumber(std::string_view text) {
  const std::string t = TrimBlanks(text);
  std::size_t i = 0;
  const auto digits = [&] {
    const std::size_t from = i;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
    return i - from;
  };
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
  std::size_t n = digits();
  if (i < t.size() && t[i] == '.') {
    ++i;
    n += digits();
  }
  if (n == 0) return false;
  if (i < t.size() && (t[i] == 'E' || t[i] == 'e' || t[i] == 'D' || t[i] == 'd')) {
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    if (digits() == 0) return false;
  }
  return i == t.size();
}

// A number bound: its value, and in `fault` why it is no number.
double NumberBound(std::string_view text, std::string& fault) {
  if (!WhollyNumber(text) && fault.empty()) {
    const std::string t = TrimBlanks(text);
    fault = t.empty() ? "a number is missing after > or <" : "\"" + t + "\" is no number";
  }
  return NumberValue(text);
}

// The limits lie outside the 16-bit range, so a huge bound stays beyond every 16-bit value and the
// conversion to int cannot overflow.
int ClampKey(double v) {
  const double f = std::floor(v);
  return f < -40000 ? -40000 : f > 40000 ? 40000 : static_cast<int>(f);
}

// How an index can serve a criterion: mode 0 looks for the key itself, 1 for the key as a lower
// bound and -1 for the key as an upper bound.
struct IndexUse {
  bool usable = false;
  int key = 0;
  int mode = 0;
};

// Whether a criterion can be searched through an index key array.
IndexUse IndexFor(int type, const std::string& text, double low, double high) {
  IndexUse u;
  // A star among the first two characters leaves too little fixed text to build a key from, so the
  // search reads the records one by one.
  if (text.empty() || text[0] == '*' || (text.size() > 1 && text[1] == '*')) return u;
  if (type == ftype::kText || type == ftype::kUpper || type == ftype::kDigits) {
    if (text.size() == 1) return u;
    u = {true, TextKey(text, false), 0};
  } else if (type == ftype::kInteger || type == ftype::kDate || type == ftype::kChoice) {
    // One key can express an exact value or a range open on one side. A range closed on both
    // sides, such as >8 <20, matches none of the branches and gets no index.
    if (low == high)
      u = {true, ClampKey(low), 0};
    else if (high == kNoBound || high > 32766)
      u = {true, ClampKey(low), 1};
    else if (low == -kNoBound || low < -32766)
      u = {true, ClampKey(high), -1};
  }
  return u;
}

// A walk looks for a waiting key at its first record and then once every
// kKeyStride records: on a terminal each look costs system calls, which
// would otherwise outweigh the test of the record.
constexpr int kKeyStride = 1024;

bool TimeForKey(int walked) {
  return walked % kKeyStride == 0;
}

// A key is waiting: it is read; true when it was Esc (query) or any key.
bool KeyEndsWalk(Pc& pc, bool anyKey) {
  // Input is pumped first so that a key just pressed is in the buffer when INKEY looks. The key is
  // consumed even when it does not end the walk.
  PumpInput(pc);
  const std::string key = INKEY(pc);
  return anyKey ? !key.empty() : key == "\x1b";
}

// Overwrites row 25 and waits for a key, so the callers draw the key legend again afterwards.
void NoMatchMessage(FormEngine& e) {
  StatusLine(e, "              No match was found.  Press any key to continue...               ");
  PLAY(e.pc, kAlert);
  LOCATE(e.pc, 25, 65);
  CURSOR(e.pc, true);
  WaitKey(e.pc);
}

}  // namespace

MatchRange ReadMatchRange(int type, std::string_view text, std::string_view today) {
  MatchRange m;
  const std::string o = TrimBlanks(text);
  const auto g = o.find('>');
  const auto l = o.find('<');
  const bool hasG = g != std::string::npos;
  const bool hasL = l != std::string::npos;
  // The text of each bound alone, for the faults: a bound's value is read
  // from its start, as the pop-up reads it, so "8  <20" is 8 there.
  const auto part = [&](std::size_t from, std::size_t other) {
    return other != std::string::npos && other > from ? o.substr(from, other - from)
                                                      : o.substr(from);
  };
  if ((hasG || hasL) && std::min(g, l) > 0)
    m.fault = "\"" + o.substr(0, std::min(g, l)) + "\" comes before > or <";
  if (type == ftype::kDate) {
    if (hasG && hasL && l < g) {
      m.refused = true;
      ++m.alerts;
      m.fault = "< comes before > in a range of dates";
    } else if (hasG && !hasL) {
      m.low = DateBound(o.substr(g + 1), today, m.alerts, m.fault);
      m.high = 32767;
    } else if (hasL && !hasG) {
      m.low = -32768;
      m.high = DateBound(o.substr(l + 1), today, m.alerts, m.fault);
    } else if (hasG && hasL) {
      m.low = DateBound(o.substr(g + 1, l - g - 1), today, m.alerts, m.fault);
      m.high = DateBound(o.substr(l + 1), today, m.alerts, m.fault);
    } else if (!o.empty()) {
      m.low = m.high = DateBound(o, today, m.alerts, m.fault);
    }
  } else {
    std::string fault = m.fault;
    if (hasG) NumberBound(part(g + 1, l), fault);
    if (hasL) NumberBound(part(l + 1, g), fault);
    if (!hasG && !hasL && !o.empty()) NumberBound(o, fault);
    m.fault = fault;
    if (hasG && !hasL) {
      m.low = NumberValue(o.substr(g + 1));
      m.high = kNoBound;
    } else if (hasL && !hasG) {
      m.low = -kNoBound;
      m.high = NumberValue(o.substr(l + 1));
    } else if (hasG && hasL) {
      m.low = NumberValue(o.substr(g + 1));
      m.high = NumberValue(o.substr(l + 1));
    } else if (!o.empty()) {
      m.low = m.high = NumberValue(o);
    }
  }
  return m;
}

namespace {

// What the "*" rule leaves untested in a pattern: the part after the first
// "*" when the pattern does not start with one; a later "*" is a character
// like any other.
std::vector<std::string> PatternNotes(std::string_view text) {
  std::vector<std::string> notes;
  const auto star = text.find('*');
  if (star == std::string_view::npos) return notes;
  const std::string_view tested = star == 0 ? text.substr(1) : text.substr(0, star);
  if (star > 0 && star + 1 < text.size())
    notes.push_back("\"" + std::string(text.substr(star + 1)) +
                    "\" after the \"*\" is not tested: the pattern finds \"" + std::string(tested) +
                    "\" anywhere");
  if (star == 0 && tested.find('*') != std::string_view::npos)
    notes.push_back("only the first \"*\" stands for any text: the pattern finds \"" +
                    std::string(tested) + "\", its \"*\" included, anywhere");
  return notes;
}

}  // namespace

CriterionReading ReadCriterion(int type, std::string_view typed, int area, std::string_view today,
                               TypedIn in) {
  CriterionReading r;
  Criterion& c = r.criterion;
  c.type = type;
  std::string text(typed);
  if (ftype::IsText(type)) {
    // As typed into the field's area: what does not fit is not there.
    if (area >= 0 && text.size() > static_cast<std::size_t>(area))
      text.resize(static_cast<std::size_t>(area));
    c.text = UpperAscii(TrimBlanks(text));
    c.low = 1;
    r.notes = PatternNotes(c.text);
  } else if (ftype::IsGrouped(type)) {
    // Laid over the form's punctuation, or (in a line) the digits alone
    // from the first.
    std::string digits;
    if (in == TypedIn::kField || text.find_first_of("()-") != std::string::npos) {
      if (in == TypedIn::kLine) text.resize(static_cast<std::size_t>(std::max(area, 1)), ' ');
      digits = GroupedDigits(type, text);
    } else {
      digits = text;
    }
    const auto first = digits.find_first_not_of(' ');
    const std::size_t limit = type == ftype::kPhone ? 10 : 9;
    if (first != std::string::npos && first < limit) c.low = static_cast<double>(first + 1);
    c.text = TrimBlanks(digits);
    if (c.text.find_first_not_of("0123456789 *") != std::string::npos)
      r.fault = "\"" + TrimBlanks(typed) + "\" is not digits";
    r.notes = PatternNotes(c.text);
  } else {
    const MatchRange m = ReadMatchRange(type, text, today);
    c.text = UpperAscii(TrimBlanks(text));
    c.low = m.low;
    c.high = m.high;
    r.fault = m.fault;
  }
  return r;
}

// Returns true when Esc closed the pop-up, with the criterion left as it was. Otherwise the typed
// text and its range replace the old ones, and a "#" in the field's first column marks that a
// criterion is set.
bool AskMatchRange(FormEngine& e, int k) {
  Pc& pc = e.pc;
  const int y = CSRLIN(pc);
  const int x = POS(pc);
  const FieldDescription d = DescribeField(e.db, k);
  // The save comes before the "#" is printed at the cursor, so that restoring the rows takes away
  // the mark along with the box.
  SAVESCRN(pc, e.SaveArea);
  PRINTATR(pc, "#", 248);
  // The five box rows never cover the cursor's row: from row 19 they take 21 to 25, from row 20
  // they take 14 to 18.
  const int t = y < 20 ? y + 2 : y - 6;
  for (int i = 0; i < 5; ++i) {
    LOCATE(pc, t + i, 14);
    PRINTATR(pc, BoxRow(i), 31);
  }
  LOCATE(pc, t + 3, 16);
  PAINTBOX(pc, t + 3, 16, t + 3, 63, 112);
  auto& text = e.QueryText[static_cast<std::size_t>(k)];
  PRINTATR(pc, text.substr(0, 48), kKeepAttr);
  static const ExitKeys kKeys =
      MakeExitKeys(32, 126, {{13, scan::kShiftF3}, {27, scan::kShiftF4}, {9, scan::kShiftTab}});

  std::string o;
  double low = 0, high = 0;
  bool esc = false;
  for (;;) {
    const EditResult r = EDITFLD(pc, 16, 63, kKeys, e.KeyText);
    e.KeyCode = r.keyCode;
    esc = e.KeyCode == 1 && e.KeyText == "\x1b";
    // Esc counts as an empty text, which cannot be refused, so it ends the loop whatever was
    // typed.
    o = esc ? std::string() : TrimBlanks(FIELDTXT(pc, t + 3, 16, 63));
    const MatchRange m = ReadMatchRange(d.type, o, DATETEXT(pc));
    for (int i = 0; i < m.alerts; ++i) PLAY(pc, kAlert);
    // A date range with the bounds the wrong way round cannot be taken:
    // refused, the pop-up stays open.
    if (m.refused) continue;
    low = m.low;
    high = m.high;
    break;
  }
  // The restored rows run from the cursor's row to the far edge of the box, whichever of the two
  // is higher, because the "#" mark lies outside the box.
  if (y < t)
    RESTROWS(pc, y, t + 4, e.SaveArea);
  else
    RESTROWS(pc, t, y, e.SaveArea);
  LOCATE(pc, y, x);
  if (esc) return true;
  auto& range = e.QueryRange[static_cast<std::size_t>(k)];
  LOCATE(pc, d.row, d.firstColumn);
  if (o.empty()) {
    // An emptied pop-up clears the criterion.
    text.clear();
    range = {0, 0};
    PRINTATR(pc, " ", kKeepAttr);
  } else {
    text = o;
    range = {low, high};
    PRINTATR(pc, "#", kKeepAttr);
  }
  LOCATE(pc, y, x);
  return false;
}

void CaptureCriteria(FormEngine& e, std::vector<std::string>& texts,
                     std::vector<std::array<double, 2>>& ranges, int k) {
  const int from = k == 0 ? 1 : k;
  const int to = k == 0 ? FieldCount(e.db, 1) : k;
  for (int h = from; h <= to; ++h) {
    const FieldDescription d = DescribeField(e.db, h);
    auto& text = texts[static_cast<std::size_t>(h)];
    auto& range = ranges[static_cast<std::size_t>(h)];
    const std::string shown = FIELDTXT(e.pc, d.row, d.firstColumn, d.lastColumn);
    if (ftype::IsText(d.type) || ftype::IsGrouped(d.type)) {
      // A query takes what the field shows, whatever the reading says of it.
      const CriterionReading r = ReadCriterion(d.type, shown, -1, {}, TypedIn::kField);
      if (r.criterion.low != 0) range[0] = r.criterion.low;
      text = r.criterion.text;
    } else if (k != 0 && ftype::IsNumber(d.type)) {
      const std::string u = TrimBlanks(NUMTEXT(e.pc, d.row, d.firstColumn, d.lastColumn));
      const double v = NumberValue(u);
      range = {v, v};
      if (!u.empty()) text = u;
    } else if (k != 0 && d.type == ftype::kDate) {
      const double v = DateTextDay(shown);
      range = {v, v};
      text = "#";
    }
  }
}

namespace {

// The criteria table of one query search: a row per field with a criterion,
// in field order, and the index slot (0: none) of the first indexed field
// whose criterion an index can serve.
struct SearchRow {
  int field;
  Criterion criterion;
  RecordPlace place;  // of the field in a record
  std::optional<CriterionTest> test;
};
struct SearchPlan {
  std::vector<SearchRow> rows;
  int indexSlot = 0;
  IndexUse index;
};

SearchPlan PlanSearch(FormEngine& e) {
  DbState& db = e.db;
  SearchPlan plan;
  bool indexChosen = false;
  const int n = FieldCount(db, 1);
  for (int h = 1; h <= n; ++h) {
    auto& text = e.QueryText[static_cast<std::size_t>(h)];
    if (text.empty()) continue;
    text = UpperAscii(text);
    const auto& range = e.QueryRange[static_cast<std::size_t>(h)];
    const int type = DescribeField(db, h).type;
    plan.rows.push_back({h, {type, text, range[0], range[1], false}, {}, std::nullopt});
    if (indexChosen || FieldWord(db, 1, h, fword::kIndexed) == 0) continue;
    const IndexUse use = IndexFor(type, text, range[0], range[1]);
    if (!use.usable) continue;
    // The first usable criterion is the search's index, whether or not a
    // slot serves its field.
    indexChosen = true;
    for (int slot = 1; slot <= 5; ++slot) {
      if (db.IndexField[static_cast<std::size_t>(slot)] == h) {
        plan.indexSlot = slot;
        plan.index = use;
        break;
      }
    }
  }
  return plan;
}

struct WalkEnd {
  int record = 0;  // the match, or where the walk stopped
  bool matched = false;
  bool escaped = false;  // Esc ended it
};

// The walk from record s in direction d for the first live record that
// meets every row of the plan: through the index's keys when the plan has
// one, else record by record where the file's read window holds them.
WalkEnd WalkForMatch(FormEngine& e, SearchPlan& plan, int s, int d) {
  DbState& db = e.db;
  WalkEnd end;
  int r = s;
  RecordPlace status;
  RecordRun run;
  std::size_t recordSize = 0;
  int lastRead = 0;
  // Whether a record is live and meets every criterion.
  const auto passes = [&](std::span<const std::uint8_t> bytes) {
    const std::string_view mark = status.in(bytes);
    if (!mark.empty() && mark[0] == kDeletedMark) return false;
    for (const auto& row : plan.rows) {
      if (!(*row.test)(row.place.in(bytes))) return false;
    }
    return true;
  };
  for (int walked = 0; r >= 1 && r <= db.RecordCount; ++walked) {
    if (plan.indexSlot != 0) {
      int p = r;
      ScanIndex(db, p, d, plan.indexSlot, plan.index.key, plan.index.mode, db.RecordCount);
      if (p == 0) break;
      r = p;
    }
    if (walked == 0) {
      status = PlaceInRecord(db, 1, 0);
      recordSize = static_cast<std::size_t>(db.Binding[1].length);
      for (auto& row : plan.rows) {
        row.place = PlaceInRecord(db, 1, row.field);
        row.test.emplace(row.criterion);  // rows no longer move
      }
    }
    // Tested where the file's read window holds it, without a copy; the
    // window's records are taken without a call each.
    if (!run.holds(r)) run = PeekRecordRun(db, 1, r);
    if (plan.indexSlot == 0 && run.holds(r)) {
      // The records of the window up to its edge, the end of the file or
      // the next look for a key, without the steps around them.
      const int edge = d > 0 ? std::min(run.first + run.count - 1, db.RecordCount) : run.first;
      while (r != edge && !TimeForKey(walked) && !passes(run.at(r, recordSize))) {
        r += d;
        ++walked;
      }
    }
    lastRead = r;
    end.matched = passes(run.holds(r) ? run.at(r, recordSize) : PeekRecordBytes(db, 1, r));
    if (end.matched) break;
    if (TimeForKey(walked) && KeyEndsWalk(e.pc, false)) {
      end.escaped = true;
      break;
    }
    r += d;
  }
  // The slot's record bytes end on the last record walked, as after reading it.
  if (lastRead != 0) LoadRecordBytes(db, 1, lastRead);
  end.record = r;
  return end;
}

// The match shown, or the record shown before the search (a blank record
// when there was none) after saying that nothing matched.
void ShowSearchEnd(FormEngine& e, const WalkEnd& end, int s, int d) {
  DbState& db = e.db;
  if (end.matched) {
    db.CurrentRecord = end.record;
    ShowRecord(e, end.record, 0, 1);
  } else {
    db.CurrentRecord = s - d;
    if (!end.escaped) NoMatchMessage(e);
    if (db.CurrentRecord >= 1 && db.CurrentRecord <= db.RecordCount)
      ShowRecord(e, db.CurrentRecord, 0, 1);
    else
      ShowBlankRecord(e);
  }
  ShowKeyLegend(e);
  CURSOR(e.pc, true);
}

}  // namespace

void SearchForm(FormEngine& e, int d) {
  const int s = e.db.CurrentRecord;
  StatusLine(e, "              Searching file for matches.  Press [Esc] to Abort.              ");
  LOCATE(e.pc, 25, 65);
  SearchPlan plan = PlanSearch(e);
  const WalkEnd end = WalkForMatch(e, plan, s, d);
  ShowSearchEnd(e, end, s, d);
}

// Walks the linked file of LookupField from LookupPosition, and on a match shows that record in
// every field of the form fed from the same slot. LookupPosition is left on the match; without one
// it goes one step back from the start, or to the start itself after Esc.
void LookupLinked(FormEngine& e) {
  DbState& db = e.db;
  const int k = e.LookupField;
  const int d = e.LookupDirection;
  const int count = e.LookupCount;
  const int s = e.LookupPosition;
  StatusLine(e, "              Searching file for matches.  Please stand by...                 ");
  LOCATE(e.pc, 25, 65);

  const FieldDescription desc = DescribeField(db, k);
  const int slot = desc.dataSlot;
  const int link = desc.linkedField;
  Criterion c{desc.type, e.LookupText[static_cast<std::size_t>(k)],
              e.LookupRange[static_cast<std::size_t>(k)][0],
              e.LookupRange[static_cast<std::size_t>(k)][1], true};
  int indexSlot = 0;
  IndexUse index;
  if (desc.linkedIndexed != 0) {
    index = IndexFor(c.type, UpperAscii(c.text), c.low, c.high);
    if (index.usable && index.mode == 0) {
      // Index slots for linked fields hold this combined number. With 12 fields, slot 2 and linked
      // field 3 it is 27, which cannot be mistaken for one of the form's own fields 1 to 12.
      const int code = FieldCount(db, 1) * slot + link;
      for (int n = 1; n <= 5; ++n)
        if (db.IndexField[static_cast<std::size_t>(n)] == code) indexSlot = n;
    }
  }

  int position = s;
  bool matched = false;
  bool escaped = false;
  int live = 0;
  while (position >= 1 && position <= count) {
    if (indexSlot != 0) {
      int p = position;
      ScanIndex(db, p, d, indexSlot, index.key, 0, count);
      // With no candidate left the walk jumps to the last record in its direction, tests that one
      // and then runs out of the file.
      position = p != 0 ? p : (d == 1 ? count : 1);
    }
    LoadRecordBytes(db, slot, position);
    const std::string_view status = RecordField(db, slot, 0);
    if (status.empty() || status[0] != kDeletedMark) {
      if (MatchesCriterion(c, RecordField(db, slot, link))) {
        matched = true;
        position += d;
        break;
      }
      // Only live records that failed count towards the stride. Any key stops this walk, but only
      // Esc sets escaped.
      if (TimeForKey(live++)) {
        PumpInput(e.pc);
        const std::string key = INKEY(e.pc);
        if (!key.empty()) {
          escaped = key == "\x1b";
          position += d;
          break;
        }
      }
    }
    position += d;
  }
  // Each way out of the loop has already stepped once more by d, so one step back gives the record
  // last tested.
  position -= d;

  if (matched) {
    const int n = FieldCount(db, 1);
    for (int j = 1; j <= n; ++j) {
      const FieldDescription dj = DescribeField(db, j);
      if (dj.dataSlot != slot) continue;
      // The record number has to be stored before ShowRecord runs, because for a CHOICE field it
      // shows the linked text only when the stored number is at least 1.
      if (dj.type == ftype::kChoice)
        db.FieldBuf(j, 1) = FitStored(Int16Bytes(static_cast<std::int16_t>(position)), dj.width);
      ShowRecord(e, position, j, slot);
    }
  } else {
    position = s - d;
    NoMatchMessage(e);
  }
  ShowKeyLegend(e);
  CURSOR(e.pc, true);
  // Esc puts the lookup field back on the record where the walk started, provided that record
  // exists.
  if (escaped) {
    position = s;
    if (s >= 1 && s <= count) ShowRecord(e, s, k, slot);
  }
  e.LookupPosition = position;
}

}  // namespace vwk
