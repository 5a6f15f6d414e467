// Several forms programs on one form at the same moment. The real program
// runs headless, started as `VWK-DB DEMO FORM` again and again by 2 to 4
// workers at once, each adding records of its own (unique names), changing
// them (a new unique name: the indexed key changes) and deleting them. While
// one program has the form open it holds the data file's lock; every other
// one that starts then is refused with "FILE IN USE by another program!
// Abort or Retry?  (A/R)". Afterwards every record a worker saw saved is in
// the data file exactly once, nothing else is, every one is found through
// its index by a query, and `vwkforms check` finds the files whole.
//
// How a script gets past a refusal. Key scripts are fixed sequences, so each
// run is one short session: it opens the form from the command line, does a
// few operations and leaves the form with Esc, which ends the program. A
// refusal can only come at the opening (the lock is held from then until the
// program ends), before any key is read, so every script starts with keys
// that answer the question and are harmless in the form:
//
//   r <F5>                      refused: "r" is Retry, which opens the form
//                               if the other program has left it meanwhile;
//                               if not, the question comes again and F5 is
//                               ignored there.
//                               opened: "r" is typed into field 1 and F5
//                               blanks the field again.
//   a <Right> <Right> <Enter>   refused again: "a" is Abort, which leads to
//                               the main menu with " File " open; Right,
//                               Right reach " Quit " and Enter ends the
//                               program, so no later key is ever read.
//                               opened: "a" is typed into field 1, the
//                               arrows move in it, Enter goes to field 2.
//   <C-Home> <F5>               opened: back to field 1 and blank it, which
//                               also clears the form's changed flag.
//
// The worker sees on the screen dumps after the opening and after the Retry
// which way it went, and starts a refused session again (the same keys)
// after a short pause. The operations reach a record by a query on its name
// (F9, the name, Shift+F4),
// with a screen dump after the search and after each save or deletion, so a
// key that went astray shows at once.
//
// Also here: Retry after the other program has left the form opens it; Abort
// changes no file and leaves the other program's lock in place.
//
// VWK_FORMS_PROCESSES x VWK_FORMS_OPS (default 3 x 30); scripts/reliability
// runs 4 x 1000.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "VWK-DB/control/program.h"
#include "VWK-DB/files/data_file.h"
#include "VWK-DB/files/field_table.h"
#include "VWK-DB/files/index_file.h"
#include "platform/headless_device.h"
#include "services/files.h"
#include "tests/e2e/one_form.h"
#include "tests/engine/engine_rig.h"
#include "tests/support/harness.h"
#include "tests/support/run_words.h"
#include "tests/support/test_files.h"

namespace vwk::test {
namespace {

namespace fs = std::filesystem;

constexpr char kInUse[] = "FILE IN USE by another program!  Abort or Retry?  (A/R)";
constexpr char kGuard[] = "<mark open>r<F5><mark retried>a<Right><Right><Enter><C-Home><F5>\n";

std::string Bin(const std::string& name) {
  return std::string(VWK_BINARY_DIR) + "/bin/" + name;
}

// Names are unique over the whole run: worker, then a serial number of the
// worker's, which the number field holds too (a record mixed from two
// writes shows).
std::string Name(int worker, int serial) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "P%d-%05d", worker, serial);
  return buf;
}

std::string Padded(std::string s, std::size_t n) {
  s.resize(n, ' ');
  return s;
}

// The number typed over the whole six-column number field.
std::string Number(int n) {
  return Padded(std::to_string(n), 6);
}

// A directory with the program library, the application DEMO with its form
// FORM and an empty data file; removed at the end.
struct FormDir : ScratchDir {
  FormDir() : ScratchDir("vwkforms") { PutOneFormApp(dir); }
  // Every name in the directory with its bytes.
  std::map<std::string, std::string> Files() const {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) {
      out[e.path().filename().string()] = Slurp(e.path());
    }
    return out;
  }
};

// Starts `VWK-DB DEMO FORM` headless in dir with a key script of its own.
pid_t StartForms(const fs::path& dir, const std::string& keys, const std::string& tag) {
  const fs::path keyFile = dir / (tag + ".keys");
  std::ofstream(keyFile, std::ios::binary | std::ios::trunc) << keys;
  const std::string program = Bin("VWK-DB");
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(126);
    for (const char* v : {"VWK_PRINTER", "VWK_SYNC", "VWK_ROWS", "VWK_CLOCK"}) unsetenv(v);
    setenv("VWK_KEYS", keyFile.c_str(), 1);
    setenv("VWK_SCREEN", (dir / (tag + ".screen")).c_str(), 1);
    setenv("VWK_NOMOUSE", "1", 1);
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    const int err = open((dir / (tag + ".err")).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(err, 2);
    execl(program.c_str(), program.c_str(), "DEMO", "FORM", static_cast<char*>(nullptr));
    _exit(127);
  }
  return pid;
}

bool EndedWell(const std::optional<int>& ws) {
  return ws && WIFEXITED(*ws) && WEXITSTATUS(*ws) == 0;
}

// The text of a screen row (1-based), or "" when the dump has no such row.
std::string Row(const ScreenDump& d, int row) {
  return static_cast<std::size_t>(row) <= d.text.size() ? d.text[static_cast<std::size_t>(row - 1)]
                                                        : std::string();
}
std::string Field1(const ScreenDump& d) {
  return Row(d, 3).substr(9, 20);
}
// The question, with the name of the form's file after it.
bool ShowsRefusal(const ScreenDump& d) {
  return Row(d, 25).substr(1) == Padded(std::string(kInUse) + "  FORM.DAT", 78) + " ";
}
bool ShowsLegend(const ScreenDump& d) {
  return Row(d, 25) == Padded(kLegend, 80);
}

std::map<std::string, ScreenDump> DumpsByName(const fs::path& file) {
  std::map<std::string, ScreenDump> out;
  if (!fs::exists(file)) return out;
  for (ScreenDump& d : ReadScreenDumps(file.string())) out[d.name] = std::move(d);
  return out;
}

struct Op {
  enum Kind { kAdd, kChange, kDelete } kind;
  std::string name;     // the record reached (change, delete) or added
  std::string renamed;  // change: the new name
  int number = 0;       // the number saved (add, change)
};

// Keys of one session's operations, after the guard; Esc leaves the form
// and so ends the program. Without it the program ends as when its terminal
// closes (the script runs out), which must save the indexes too.
std::string SessionKeys(const std::vector<Op>& ops, bool leave = true) {
  std::string keys = kGuard;
  for (std::size_t i = 0; i < ops.size(); ++i) {
    const Op& op = ops[i];
    const std::string n = std::to_string(i);
    if (op.kind == Op::kAdd) {
      keys += "<F6><C-Home>" + op.name + "<Tab>" + Number(op.number) + "<F2>";
    } else {
      keys += "<C-Home><F9>" + op.name + "<S-F4><mark f" + n + ">";
      keys += op.kind == Op::kChange
                  ? "<C-Home>" + op.renamed + "<Tab>" + Number(op.number) + "<F2>"
                  : std::string("<F7>Y");
    }
    keys += "<mark o" + n + ">\n";
  }
  return leave ? keys + "<Esc>" : keys;
}

// What the screens of a session that opened the form must show: each
// search on its record, each save or deletion without a message. "" when
// they do.
std::string CheckSession(const std::map<std::string, ScreenDump>& dumps,
                         const std::vector<Op>& ops) {
  for (std::size_t i = 0; i < ops.size(); ++i) {
    const Op& op = ops[i];
    const std::string n = std::to_string(i);
    if (op.kind != Op::kAdd) {
      const auto f = dumps.find("f" + n);
      if (f == dumps.end()) return "no screen after search " + n;
      if (Field1(f->second) != Padded(op.name, 20))
        return "search " + n + " for " + op.name + " shows:\n" + f->second.screenText();
    }
    const auto o = dumps.find("o" + n);
    if (o == dumps.end()) return "no screen after operation " + n;
    if (!ShowsLegend(o->second))
      return "operation " + n + " ended with a message:\n" + o->second.screenText();
    const std::string field = op.kind == Op::kChange ? op.renamed : "";
    if (op.kind != Op::kDelete && Field1(o->second) != Padded(field, 20))
      return "operation " + n + " shows:\n" + o->second.screenText();
  }
  return {};
}

// One of the programs' users: its records (name -> number) and the session
// it runs next.
struct Worker {
  int id = 0;
  std::mt19937 rng;
  std::map<std::string, int> live;
  std::set<std::string> gone;  // deleted, or renamed by a change
  int serial = 0;
  int opsLeft = 0;
  int sessions = 0;
  // The session being run and the records as they will be once it ran.
  std::vector<Op> ops;
  std::map<std::string, int> liveAfter;
  std::set<std::string> goneAfter;
  int serialAfter = 0;
  std::string keys;
  pid_t pid = -1;
  double notBefore = 0;
  double started = 0;
  bool done = false;

  void plan(int sessionOps) {
    liveAfter = live;
    goneAfter = gone;
    serialAfter = serial;
    ops.clear();
    const int count = std::min(sessionOps, opsLeft);
    for (int i = 0; i < count; ++i) {
      const unsigned roll = rng() % 10;
      if (liveAfter.empty() || roll < 5) {
        const int s = ++serialAfter;
        ops.push_back({Op::kAdd, Name(id, s), "", s});
        liveAfter[Name(id, s)] = s;
        continue;
      }
      auto it = liveAfter.begin();
      std::advance(it, static_cast<long>(rng() % liveAfter.size()));
      const std::string name = it->first;
      liveAfter.erase(it);
      goneAfter.insert(name);
      if (roll < 8) {
        const int s = ++serialAfter;
        ops.push_back({Op::kChange, name, Name(id, s), s});
        liveAfter[Name(id, s)] = s;
      } else {
        ops.push_back({Op::kDelete, name, "", 0});
      }
    }
    // Every third session ends without leaving the form.
    keys = SessionKeys(ops, ++sessions % 3 != 0);
  }
  void commit() {
    live = liveAfter;
    gone = goneAfter;
    serial = serialAfter;
    opsLeft -= static_cast<int>(ops.size());
  }
};

struct Tally {
  int sessions = 0, refused = 0, retried = 0, adds = 0, changes = 0, deletes = 0;
};

// Runs the workers until each has done its operations; every session
// either opens the form and does all its operations or is refused clearly
// and started again.
void RunWorkers(const FormDir& d, std::vector<Worker>& workers, int sessionOps, Tally& tally) {
  std::mt19937 pause(99);
  for (;;) {
    bool running = false;
    double next = 1e300;
    const double now = Now();
    for (Worker& w : workers) {
      if (w.done) continue;
      if (w.pid < 0 && w.notBefore <= now) {
        w.pid = StartForms(d.dir, w.keys, "w" + std::to_string(w.id));
        ASSERT_GT(w.pid, 0);
        w.started = now;
      }
      // A session takes well under a second; one that hangs fails the run.
      ASSERT_FALSE(w.pid >= 0 && now - w.started > 120)
          << "w" << w.id << " did not end:\n"
          << d.Get("w" + std::to_string(w.id) + ".screen");
      if (w.pid >= 0) running = true;
      if (w.pid < 0) next = std::min(next, w.notBefore);
    }
    if (!running && next == 1e300) return;
    // Wait for any program to end, or for a pause to run out.
    std::vector<pollfd> fds;
    std::vector<Worker*> owners;
    for (Worker& w : workers) {
      if (w.pid < 0) continue;
      fds.push_back({static_cast<int>(::syscall(SYS_pidfd_open, w.pid, 0)), POLLIN, 0});
      owners.push_back(&w);
    }
    const double wait = next == 1e300 ? 10 : std::max(0.0, next - Now());
    ::poll(fds.data(), fds.size(), static_cast<int>(wait * 1000) + 1);
    for (std::size_t i = 0; i < fds.size(); ++i) {
      const bool ended = fds[i].revents != 0;
      ::close(fds[i].fd);
      if (!ended) continue;
      Worker& w = *owners[i];
      int ws = 0;
      ASSERT_EQ(waitpid(w.pid, &ws, 0), w.pid);
      w.pid = -1;
      const std::string tag = "w" + std::to_string(w.id);
      ASSERT_TRUE(WIFEXITED(ws) && WEXITSTATUS(ws) == 0)
          << tag << " ended with status " << ws << ": " << d.Get(tag + ".err");
      ASSERT_EQ(d.Get(tag + ".err"), "") << tag;
      const auto dumps = DumpsByName(d / (tag + ".screen"));
      const auto open = dumps.find("open");
      const auto retried = dumps.find("retried");
      ASSERT_NE(open, dumps.end()) << tag << ": no first screen";
      ASSERT_NE(retried, dumps.end()) << tag << ": no screen after the Retry";
      ++tally.sessions;
      const bool refusedFirst = ShowsRefusal(open->second);
      ASSERT_TRUE(refusedFirst || ShowsLegend(open->second))
          << tag << ": neither the form nor the refusal:\n"
          << open->second.screenText();
      if (ShowsRefusal(retried->second)) {
        // Refused twice: the program read no key after the Abort and ended
        // through Quit, which clears the screen.
        ASSERT_TRUE(refusedFirst) << tag;
        for (const auto& [name, dump] : dumps) {
          ASSERT_TRUE(name == "open" || name == "retried" || name == "end")
              << tag << ": keys were read after a refusal:\n"
              << dump.screenText();
        }
        ASSERT_TRUE(dumps.count("end"));
        const std::string last = dumps.at("end").screenText();
        ASSERT_EQ(last.find_first_not_of(" \n"), std::string::npos) << tag << ":\n" << last;
        ++tally.refused;
        w.notBefore = Now() + std::uniform_real_distribution<double>(0.002, 0.02)(pause);
        continue;
      }
      ASSERT_TRUE(ShowsLegend(retried->second)) << tag << ": neither the form nor the refusal:\n"
                                                << retried->second.screenText();
      if (refusedFirst) ++tally.retried;  // the other program had left
      const std::string wrong = CheckSession(dumps, w.ops);
      ASSERT_EQ(wrong, "") << tag;
      for (const Op& op : w.ops) {
        ++(op.kind == Op::kAdd      ? tally.adds
           : op.kind == Op::kChange ? tally.changes
                                    : tally.deletes);
      }
      w.commit();
      if (w.opsLeft == 0) {
        w.done = true;
      } else {
        w.plan(sessionOps);
      }
    }
  }
}

// The data file against the workers' records: every live record of theirs
// exactly once, whole, with its number; nothing else live; a deleted or
// renamed name never live. "" when it holds.
std::string CompareData(const std::string& data, const std::vector<Worker>& workers) {
  if (data.size() % kLength != 0) return "a partial record at the end";
  std::map<std::string, int> expected;
  std::set<std::string> gone;
  for (const Worker& w : workers) {
    expected.insert(w.live.begin(), w.live.end());
    gone.insert(w.gone.begin(), w.gone.end());
  }
  std::map<std::string, int> seen;
  for (std::size_t at = 0; at < data.size(); at += kLength) {
    const std::string rec = data.substr(at, kLength);
    const std::string where = "record " + std::to_string(at / kLength + 1);
    const std::string name = rec.substr(1, 8);
    if (rec.substr(9, 12) != std::string(12, ' ')) return where + " is damaged: " + rec;
    if (rec[0] == '!') {
      if (expected.count(name)) return where + ": " + name + " was deleted but is live";
      if (!gone.count(name)) return where + ": a deleted record nobody wrote: " + name;
      continue;
    }
    if (rec[0] != ' ') return where + ": bad status byte";
    const auto it = expected.find(name);
    if (it == expected.end()) {
      return where + ": " + name +
             (gone.count(name) ? " is live though deleted or renamed"
                               : " was never saved as it stands");
    }
    if (++seen[name] > 1) return where + ": " + name + " a second time";
    if (LoadInt16(rec.substr(21, 2)) != it->second) return where + ": " + name + " wrong number";
  }
  for (const auto& [name, n] : expected) {
    if (!seen.count(name)) return name + " was saved and is lost";
  }
  return {};
}

// How many of the workers' live records the data file does not hold live.
int Lost(const std::string& data, const std::vector<Worker>& workers) {
  std::set<std::string> found;
  for (std::size_t at = 0; at + kLength <= data.size(); at += kLength) {
    if (data[at] == ' ') found.insert(data.substr(at + 1, 8));
  }
  int lost = 0;
  for (const Worker& w : workers) {
    for (const auto& entry : w.live) lost += found.count(entry.first) ? 0 : 1;
  }
  return lost;
}

// The next opening's index of the name field holds every record's key.
std::string IndexMisses(const FormDir& d) {
  FakeDevice device;
  HostFiles files;
  Pc pc(device, files);
  DbState db(pc);
  db.DataPath = d.dir.string() + "/";
  if (!LoadFormDefinition(db, db.DataPath + "FORM.FRM", 1)) return "no form definition";
  OpenDataFile(db, db.DataPath + "FORM.DAT", 1);
  db.RecordCount = CountRecords(db, 1);
  LoadIndexes(db);
  std::string misses;
  if (db.IndexField[1] != 1) misses = "no index for the name field";
  const std::string data = d.Get("FORM.DAT");
  for (int r = 1; misses.empty() && r <= db.RecordCount; ++r) {
    const std::string rec = data.substr(static_cast<std::size_t>(r - 1) * kLength, kLength);
    if (db.IndexKeys[1][static_cast<std::size_t>(r)] !=
        static_cast<std::int16_t>(BuildKey(ftcode::kText, rec.substr(1, 20))))
      misses = "record " + std::to_string(r) + " has another key in the index";
  }
  CloseAll(pc);
  return misses;
}

// Queries each name through the program (F9, the name, Shift+F4): the
// search goes through the index of the name field. "" when each is found.
std::string QueryEach(const FormDir& d, const std::map<std::string, int>& names) {
  std::string keys;
  std::vector<std::string> order;
  for (const auto& [name, n] : names) {
    keys += "<C-Home><F9>" + name + "<S-F4><mark q" + std::to_string(order.size()) + ">\n";
    order.push_back(name);
  }
  const std::optional<int> ws = WaitWithin(StartForms(d.dir, keys + "<Esc>", "query"), 300);
  if (!EndedWell(ws)) return "the query run did not end well: " + d.Get("query.err");
  const auto dumps = DumpsByName(d / "query.screen");
  for (std::size_t i = 0; i < order.size(); ++i) {
    const auto it = dumps.find("q" + std::to_string(i));
    if (it == dumps.end()) return "no screen after the query for " + order[i];
    if (Field1(it->second) != Padded(order[i], 20) || !ShowsLegend(it->second))
      return "the query for " + order[i] + " shows:\n" + it->second.screenText();
  }
  return {};
}

// `vwkforms check` on the application: its status and what it printed.
int CheckApplication(const FormDir& d, std::string* out) {
  const std::string command = Bin("vwkforms") + " check " + (d / "DEMO").string() + " 2>&1";
  std::FILE* p = ::popen(command.c_str(), "r");
  if (!p) return -1;
  char buf[512];
  while (std::fgets(buf, sizeof buf, p)) *out += buf;
  const int status = ::pclose(p);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(FormsConcurrency, ProgramsOnOneFormLoseNoRecord) {
  ASSERT_TRUE(fs::exists(Bin("VWK-DB"))) << "VWK-DB is built with the tests";
  ASSERT_TRUE(fs::exists(Bin("vwkforms"))) << "vwkforms is built with the tests";
  const int processes = std::clamp(Setting("VWK_FORMS_PROCESSES", 3), 2, 4);
  const int each = Setting("VWK_FORMS_OPS", 30);
  constexpr int kSessionOps = 6;
  FormDir d;
  std::vector<Worker> workers(static_cast<std::size_t>(processes));
  for (int p = 0; p < processes; ++p) {
    Worker& w = workers[static_cast<std::size_t>(p)];
    w.id = p + 1;
    w.rng.seed(static_cast<unsigned>(1000 + p));
    w.opsLeft = each;
    w.plan(kSessionOps);
  }
  Tally tally;
  const double begin = Now();
  RunWorkers(d, workers, kSessionOps, tally);
  const double seconds = Now() - begin;
  for (Worker& w : workers) {
    if (w.pid > 0) {
      ::kill(w.pid, SIGKILL);
      waitpid(w.pid, nullptr, 0);
    }
  }
  ASSERT_FALSE(::testing::Test::HasFatalFailure());

  EXPECT_EQ(tally.adds + tally.changes + tally.deletes, processes * each);
  const std::string data = d.Get("FORM.DAT");
  EXPECT_EQ(CompareData(data, workers), "");
  std::map<std::string, int> live;
  for (const Worker& w : workers) live.insert(w.live.begin(), w.live.end());
  EXPECT_EQ(IndexMisses(d), "");
  EXPECT_EQ(QueryEach(d, live), "");
  std::string report;
  EXPECT_EQ(CheckApplication(d, &report), 0) << report;
  for (const auto& [name, bytes] : d.Files()) {
    EXPECT_EQ(name.find('$'), std::string::npos) << "left behind: " << name;
  }

  RecordProperty("processes", processes);
  RecordProperty("operations", tally.adds + tally.changes + tally.deletes);
  RecordProperty("adds", tally.adds);
  RecordProperty("changes", tally.changes);
  RecordProperty("deletes", tally.deletes);
  RecordProperty("sessions", tally.sessions);
  RecordProperty("refused", tally.refused);
  RecordProperty("opened_by_retry", tally.retried);
  RecordProperty("live_records", static_cast<int>(live.size()));
  RecordProperty("lost", Lost(data, workers));
  RecordProperty("seconds", std::to_string(seconds));
  std::printf(
      "forms: %d programs x %d operations: %d landed (%d adds, %d changes, %d deletes), "
      "%d sessions, %d refused, %d opened by Retry, %zu live records, %d lost, %.1f s\n",
      processes, each, tally.adds + tally.changes + tally.deletes, tally.adds, tally.changes,
      tally.deletes, tally.sessions, tally.refused, tally.retried, live.size(), Lost(data, workers),
      seconds);
}

// The other program: the form's data file open with its lock, as an open
// form holds it.
struct OtherProgram {
  HostFiles files;
  int handle = -1;
  explicit OtherProgram(const FormDir& d) {
    handle = files.open((d / "FORM.DAT").string(), OpenHow::kReadWrite);
    files.lock(handle, true);
  }
  void leave() {
    if (handle >= 0) files.close(handle);
    handle = -1;
  }
  ~OtherProgram() { leave(); }
};

// The files of the application (not the test's key scripts and screens),
// each with a hash of its bytes.
std::map<std::string, std::size_t> AppFiles(const FormDir& d) {
  std::map<std::string, std::size_t> out;
  for (const auto& [name, bytes] : d.Files()) {
    const std::string ext = fs::path(name).extension().string();
    if (ext != ".keys" && ext != ".screen" && ext != ".err")
      out[name] = std::hash<std::string>{}(bytes);
  }
  return out;
}

TEST(FormsConcurrency, AbortChangesNothingAndLeavesTheOtherProgramItsForm) {
  ASSERT_TRUE(fs::exists(Bin("VWK-DB"))) << "VWK-DB is built with the tests";
  FormDir d;
  const std::vector<Op> first = {{Op::kAdd, Name(1, 1), "", 1}, {Op::kAdd, Name(1, 2), "", 2}};
  ASSERT_TRUE(EndedWell(WaitWithin(StartForms(d.dir, SessionKeys(first), "first"), 60)));
  const std::string data = d.Get("FORM.DAT");
  const std::string index = d.Get("NAMEIDX.NDX");
  ASSERT_EQ(data.size(), 2 * kLength);
  ASSERT_FALSE(index.empty());
  const auto before = AppFiles(d);

  OtherProgram other(d);
  // An add, a change and a deletion that must not happen.
  const std::vector<Op> refused = {{Op::kAdd, Name(2, 1), "", 1},
                                   {Op::kChange, Name(1, 1), Name(2, 2), 2},
                                   {Op::kDelete, Name(1, 2), "", 0}};
  ASSERT_TRUE(EndedWell(WaitWithin(StartForms(d.dir, SessionKeys(refused), "refused"), 60)))
      << d.Get("refused.err");
  const auto dumps = DumpsByName(d / "refused.screen");
  ASSERT_TRUE(dumps.count("open"));
  EXPECT_TRUE(ShowsRefusal(dumps.at("open"))) << dumps.at("open").screenText();
  EXPECT_FALSE(dumps.count("o0")) << "keys reached the form";
  EXPECT_EQ(d.Get("FORM.DAT"), data);
  EXPECT_EQ(d.Get("NAMEIDX.NDX"), index);
  EXPECT_EQ(AppFiles(d), before);

  // The other program still has the form to itself until it leaves.
  HostFiles third;
  const int h = third.open((d / "FORM.DAT").string(), OpenHow::kReadWrite);
  EXPECT_FALSE(third.tryLock(h, true));
  other.leave();
  EXPECT_TRUE(third.tryLock(h, true));
  third.close(h);
}

// Hands the program its keys; before the first one, runs `beforeKey` (the
// other program leaves the form while the question is on the screen).
class LeavingDevice : public FakeDevice {
 public:
  std::function<void()> beforeKey;
  std::optional<InputEvent> poll() override {
    if (beforeKey && !events.empty()) std::exchange(beforeKey, nullptr)();
    return FakeDevice::poll();
  }
  void script(std::string_view keys) {
    for (const ScriptItem& item : ParseKeyScript(keys)) {
      if (item.kind == ScriptItem::Kind::kInput) events.push_back(item.event);
    }
  }
};

TEST(FormsConcurrency, RetryOpensTheFormOnceTheOtherProgramHasLeftIt) {
  FormDir d;
  const fs::path old = fs::current_path();
  fs::current_path(d.dir);
  OtherProgram other(d);
  LeavingDevice device;
  HostFiles files;
  Pc pc(device, files);
  std::string question;
  device.beforeKey = [&] {
    for (int c = 1; c < 80; ++c) question += static_cast<char>(pc.screen.charAt(0, 24, c));
    other.leave();
  };
  // "r" answers the question; were it typed into the form, the name would
  // show it.
  device.script("r<C-Home>" + Name(1, 1) + "<Tab>" + Number(1) + "<F2><Esc>");
  bool ended = true;
  try {
    RunForms(pc, "DEMO FORM");
  } catch (const InputClosed&) {
    ended = false;
  }
  CloseAll(pc);
  fs::current_path(old);
  EXPECT_TRUE(ended) << "the keys ran out before the form was left";
  EXPECT_EQ(question, Padded(std::string(kInUse) + "  FORM.DAT", 78) + " ");
  EXPECT_EQ(d.Get("FORM.DAT"), " " + Padded(Name(1, 1), 20) + StoreInt16(1));
}

}  // namespace
}  // namespace vwk::test
