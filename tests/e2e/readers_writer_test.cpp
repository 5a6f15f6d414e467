// Readers beside the writer. One program has the form open and saves
// record after record (the program's own open and save: the writer's lock,
// the journal, the exclusive level of each save); a second writer tries to
// open the form again and again and is refused every time; four readers read
// the form over and over meanwhile: `vwkforms export` (CSV), `vwkforms sql`,
// `vwkforms export --format json` and a walk of the form view in this
// process.
//
// The saves follow a fixed plan, so the form after any number of saves is
// known: save k writes the name "S<k>" and the number k into one record
// (every tenth appends a record), so the highest number a reader sees says
// which save it saw last. Every read pass must hold exactly the records as
// they were after that save (no record half written, none missing or there
// twice, none from before or after it), and a reader's passes never go back
// to an earlier save. The writer's disk is slow on purpose (the fault plan
// makes each write in two halves with a pause between), so a reader that
// were let in during a save would see the record half written: without
// either level the first saves the readers meet show it. The writer times each
// save: its longest and 99th percentile with the readers running are printed
// beside the same figures for the writer alone, and no save may fail (a save
// that meets read passes for longer than the levels' patience would).
//
// VWK_READERS_SECONDS (default 3) sets how long the readers run.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "VWK-DB/files/data_file.h"
#include "VWK-DB/files/field_table.h"
#include "VWK-DB/files/form_lock.h"
#include "VWK-DB/view/form_view.h"
#include "services/files.h"
#include "tests/e2e/one_form.h"
#include "tests/support/fake_device.h"
#include "tests/support/harness.h"
#include "tests/support/test_files.h"

namespace vwk::test {
namespace {

namespace fs = std::filesystem;

constexpr int kFirstRecords = 200;
constexpr int kAloneSaves = 100;   // timed before the readers start
constexpr int kMostSaves = 30000;  // numbers stay within the INTEGER field
// The slow disk's pause in the middle of each write: the window in which a
// reader without the lock would see a record half written.
constexpr std::chrono::microseconds kWritePause{1000};

std::string Bin(const std::string& name) {
  return std::string(VWK_BINARY_DIR) + "/bin/" + name;
}

// The form after each save of the plan: record -> (name, number).
using FormState = std::vector<std::pair<std::string, int>>;

struct Plan {
  // Save k (from 1): the record it writes, and whether it appends.
  // Every other save rewrites record 179, which spans the first page
  // boundary of the file (bytes 4094 to 4116): the write most likely to be
  // seen half done.
  static int RecordOf(int k, int count) {
    return k % 10 == 0 ? count + 1 : k % 2 == 1 ? 179 : 1 + (k * 7919) % count;
  }

  FormState After(int k) {
    while (static_cast<int>(states.size()) <= k) {
      const int next = static_cast<int>(states.size());
      FormState s = states.back();
      const int r = RecordOf(next, static_cast<int>(s.size()));
      if (r > static_cast<int>(s.size())) s.resize(static_cast<std::size_t>(r));
      s[static_cast<std::size_t>(r - 1)] = {"S" + std::to_string(next), next};
      states.push_back(std::move(s));
    }
    return states[static_cast<std::size_t>(k)];
  }

  Plan() {
    FormState first;
    for (int r = 1; r <= kFirstRecords; ++r) first.push_back({"F" + std::to_string(r), 0});
    states.push_back(std::move(first));
  }
  std::vector<FormState> states;
};

// The program's own steps for the form: open it (the writer's lock), save
// records (each under the exclusive level).
struct OpenedForm {
  explicit OpenedForm(const fs::path& dir) {
    db.DataPath = dir.string() + "/";
    if (!LoadFormDefinition(db, db.DataPath + "FORM.FRM", 1)) throw std::runtime_error("FRM");
    OpenDataFile(db, db.DataPath + "FORM.DAT", 1);
  }
  ~OpenedForm() {
    try {
      CloseAll(pc);
    } catch (const DosError&) {
    }
  }
  void Save(int record, const std::string& name, int number) {
    db.FieldBuf(0, 1) = " ";
    db.FieldBuf(1, 1) = name;
    db.FieldBuf(2, 1) = StoreInt16(static_cast<std::int16_t>(number));
    WriteDataRecord(db, 1, record);
  }
  FakeDevice device;
  HostFiles files;
  Pc pc{device, files};
  DbState db{pc};
};

// Whether the other end of a pipe has written to it or closed it.
bool Signalled(int fd) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, 0) > 0;
}

// The writer: the first records, then save after save on the slow disk until
// `stop` is signalled; each save's time in microseconds, one a line, in
// `log`, with a line "readers" where the first kAloneSaves end and a byte on
// `ready` then.
[[noreturn]] void RunWriter(const fs::path& dir, const fs::path& log, int ready, int stop) {
  try {
    OpenedForm form(dir);
    Plan plan;
    const FormState& first = plan.states[0];
    for (int r = 1; r <= kFirstRecords; ++r)
      form.Save(r, first[static_cast<std::size_t>(r - 1)].first, 0);
    form.files.faults().splitWritePause = kWritePause;
    std::ofstream out(log);
    int count = kFirstRecords;
    for (int k = 1; k <= kMostSaves && !Signalled(stop); ++k) {
      if (k == kAloneSaves + 1) {
        out << "readers" << std::endl;
        if (::write(ready, "r", 1) != 1) throw std::runtime_error("ready pipe");
      }
      const int r = Plan::RecordOf(k, count);
      count = std::max(count, r);
      const double begin = Now();
      form.Save(r, "S" + std::to_string(k), k);
      out << static_cast<long>((Now() - begin) * 1e6) << std::endl;
      // A user's pace is far slower; this one keeps the readers busy.
      std::this_thread::sleep_for(std::chrono::microseconds(500 + (k * 37) % 3000));
    }
    out << "end" << std::endl;
    _exit(0);
  } catch (const std::exception& e) {
    std::ofstream(log, std::ios::app) << "failed: " << e.what() << std::endl;
    _exit(1);
  }
}

// One read pass as a reader reports it: record -> (name, number).
using Pass = std::map<int, std::pair<std::string, int>>;

// What a pass shows against the plan: "" when it is the form after one
// save, and that save in `save`.
std::string Judge(const Pass& pass, Plan& plan, int& save) {
  int k = 0;
  for (const auto& [r, value] : pass) k = std::max(k, value.second);
  save = k;
  const FormState want = plan.After(k);
  if (pass.size() != want.size())
    return std::to_string(pass.size()) + " records where save " + std::to_string(k) + " left " +
           std::to_string(want.size());
  for (const auto& [r, value] : pass) {
    if (r < 1 || r > static_cast<int>(want.size()) ||
        want[static_cast<std::size_t>(r - 1)] != value)
      return "record " + std::to_string(r) + " is " + value.first + "/" +
             std::to_string(value.second) + ", not as save " + std::to_string(k) + " left it";
  }
  return {};
}

std::string RunCommand(const std::string& command) {
  std::string out;
  std::FILE* p = ::popen(command.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  std::size_t n = 0;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  const int status = ::pclose(p);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "failed: " + out;
  return out;
}

std::vector<std::string> Split(const std::string& s, char by) {
  std::vector<std::string> out;
  std::string item;
  std::istringstream in(s);
  while (std::getline(in, item, by)) out.push_back(item);
  return out;
}

// "RECORD,NAME,NUMBER..." lines (CSV without quoting: the names need none).
Pass ParseCsv(const std::string& text, bool header) {
  Pass pass;
  bool first = header;
  for (std::string line : Split(text, '\n')) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    if (std::exchange(first, false)) continue;
    const auto cells = Split(line, ',');
    if (cells.size() < 3) return {{-1, {line, -1}}};
    pass[std::stoi(cells[0])] = {cells[1], std::stoi(cells[2])};
  }
  return pass;
}

// {"Record": 1, "NAME": "S3", "NUMBER": 3} objects, one a line.
Pass ParseJson(const std::string& text) {
  Pass pass;
  for (const std::string& line : Split(text, '\n')) {
    const auto at = line.find("{\"Record\": ");
    if (at == std::string::npos) continue;
    const auto cells = Split(line.substr(at + 1, line.rfind('}') - at - 1), ',');
    if (cells.size() < 3) return {{-1, {line, -1}}};
    const auto value = [&](std::size_t i) { return cells[i].substr(cells[i].find(": ") + 2); };
    std::string name = value(1);
    if (name.size() >= 2) name = name.substr(1, name.size() - 2);
    pass[std::stoi(value(0))] = {name, std::stoi(value(2))};
  }
  return pass;
}

struct ReaderTally {
  std::string name;
  long passes = 0;
  long refused = 0;  // passes that gave up waiting for a save
  int lastSave = 0;
  std::vector<std::string> wrong;
};

// One read pass of each reader: `vwkforms export` (CSV), `vwkforms sql`,
// `vwkforms export --format json` and a walk of the form view in this
// process. A pass that gave up waiting for a save says so in `refused`.
std::vector<std::function<Pass(bool&)>> ReadPasses(const std::string& vwkforms,
                                                   const std::string& form,
                                                   const std::string& app) {
  return {
      [=](bool& refused) {
        const std::string out = RunCommand(vwkforms + " export " + form + " 2>&1");
        refused = out.starts_with("failed");
        return refused ? Pass{} : ParseCsv(out, true);
      },
      [=](bool& refused) {
        const std::string out = RunCommand(vwkforms + " sql " + app +
                                           " \"SELECT rowid, * FROM form\" --csv --no-header 2>&1");
        refused = out.starts_with("failed");
        return refused ? Pass{} : ParseCsv(out, false);
      },
      [=](bool& refused) {
        const std::string out = RunCommand(vwkforms + " export " + form + " --format json 2>&1");
        refused = out.starts_with("failed");
        return refused ? Pass{} : ParseJson(out);
      },
      [=](bool& refused) {
        Pass pass;
        try {
          const forms::FormView view(app + ".VSL", "FORM");
          forms::RecordWalk walk(view, {});
          while (walk.Next()) {
            pass[walk.record()] = {walk.Value(0).text, static_cast<int>(walk.Value(1).integer)};
          }
        } catch (const forms::ToolError&) {
          refused = true;
        }
        return pass;
      },
  };
}

TEST(ReadersWriter, EveryReadPassSeesTheFormBetweenTwoSaves) {
  ASSERT_TRUE(fs::exists(Bin("vwkforms"))) << "vwkforms is built with the tests";
  const int seconds = Setting("VWK_READERS_SECONDS", 3);
  ScratchDir d("vwk-readers-");
  PutOneFormApp(d.dir);
  const fs::path log = d / "saves.log";
  int ready[2], stop[2];
  // Close-on-exec: the readers' programs must not hold the writer's stop open.
  ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0);
  ASSERT_EQ(::pipe2(stop, O_CLOEXEC), 0);
  const pid_t writer = fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) {
    ::close(ready[0]);
    ::close(stop[1]);
    RunWriter(d.dir, log, ready[1], stop[0]);
  }
  ::close(ready[1]);
  ::close(stop[0]);
  // The writer alone first, for its save times without readers: the readers
  // start when it says so (or the pipe closes: it ended).
  char said = 0;
  ASSERT_EQ(::read(ready[0], &said, 1), 1) << "the writer ended early: " << Slurp(log);
  ::close(ready[0]);

  const std::string form = (d / "FORM.FRM").string();
  const std::string app = (d / "DEMO").string();
  const std::string vwkforms = Bin("vwkforms");
  std::vector<ReaderTally> tallies(4);
  const std::vector<std::function<Pass(bool&)>> passes = ReadPasses(vwkforms, form, app);
  const char* names[] = {"export csv", "sql", "export json", "form view walk"};
  std::atomic<bool> running{true};
  std::vector<std::thread> readers;
  for (std::size_t i = 0; i < passes.size(); ++i) {
    tallies[i].name = names[i];
    readers.emplace_back([&, i] {
      Plan plan;
      ReaderTally& t = tallies[i];
      while (running) {
        bool refused = false;
        const Pass pass = passes[i](refused);
        if (refused) {
          ++t.refused;
          continue;
        }
        int save = 0;
        std::string wrong = Judge(pass, plan, save);
        if (wrong.empty() && save < t.lastSave)
          wrong = "save " + std::to_string(save) + " after save " + std::to_string(t.lastSave);
        if (!wrong.empty() && t.wrong.size() < 5) t.wrong.push_back(wrong);
        t.lastSave = std::max(t.lastSave, save);
        ++t.passes;
      }
    });
  }
  // The second writer: refused each time, as the second VWK-DB is.
  long secondTries = 0, secondOpened = 0;
  std::string secondSaid;
  const double end = Now() + seconds;
  while (Now() < end) {
    try {
      OpenedForm second(d.dir);
      ++secondOpened;
    } catch (const DosError& e) {
      secondSaid = e.detail();
    }
    ++secondTries;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  running = false;
  for (auto& t : readers) t.join();
  const std::size_t withReadersUpTo = Split(Slurp(log), '\n').size();
  ::close(stop[1]);
  const auto status = WaitWithin(writer, 60);
  ASSERT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << Slurp(log);

  EXPECT_EQ(secondOpened, 0);
  // The refusal names the program that holds the form.
  EXPECT_TRUE(secondSaid.starts_with((d / "FORM.DAT").string() + ": in use by ")) << secondSaid;
  EXPECT_TRUE(secondSaid.ends_with("(process " + std::to_string(writer) + ")")) << secondSaid;
  for (const ReaderTally& t : tallies) {
    EXPECT_TRUE(t.wrong.empty()) << t.name << ": " << t.wrong.front();
    EXPECT_GT(t.passes, 0) << t.name;
    EXPECT_EQ(t.refused, 0) << t.name;
  }
  // Save times: the writer alone, then with the readers.
  const auto lines = Split(Slurp(log), '\n');
  std::vector<long> alone, busy;
  bool readersOn = false;
  for (std::size_t i = 0; i < lines.size() && i < withReadersUpTo; ++i) {
    readersOn = readersOn || lines[i] == "readers";
    if (lines[i].empty() || !std::isdigit(static_cast<unsigned char>(lines[i][0]))) continue;
    (readersOn ? busy : alone).push_back(std::stol(lines[i]));
  }
  ASSERT_FALSE(alone.empty());
  ASSERT_FALSE(busy.empty());
  const auto figures = [](std::vector<long> v) {
    std::sort(v.begin(), v.end());
    return std::make_pair(v[v.size() * 99 / 100] / 1000.0, v.back() / 1000.0);
  };
  const auto [aloneP99, aloneMax] = figures(alone);
  const auto [busyP99, busyMax] = figures(busy);
  // The levels' patience bounds any wait: a save waiting longer fails.
  EXPECT_LT(busyMax, static_cast<double>(LevelWait().count()));
  std::printf("readers: %d s, %zu saves (%zu alone first); second writer refused %ld of %ld\n",
              seconds, alone.size() + busy.size(), alone.size(), secondTries - secondOpened,
              secondTries);
  for (const ReaderTally& t : tallies)
    std::printf("  %-15s %6ld passes, last saw save %d\n", t.name.c_str(), t.passes, t.lastSave);
  std::printf(
      "  save time alone: p99 %.2f ms, longest %.2f ms; with 4 readers: p99 %.2f ms, "
      "longest %.2f ms\n",
      aloneP99, aloneMax, busyP99, busyMax);
}

}  // namespace
}  // namespace vwk::test
