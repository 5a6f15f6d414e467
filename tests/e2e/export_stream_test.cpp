// The export reads its form a block at a time and hands the text on as it
// is made, under one read pass. What must hold whatever the output:
//
// - the text is the form as one save left it: a save that comes during the
//   pass waits for it and lands after;
// - a save never waits for whoever reads the output: standard output a pipe
//   or a terminal that nobody reads for a while does not hold a save, and
//   every byte still comes out, in order, when the reader comes back (CSV,
//   JSON, SQL);
// - a pass whose file was replaced, or beside which a pack stopped half
//   way, is refused at its end.
//
// The form holds 30,000 records of 143 bytes (4.3 MB, 66 blocks; 4.4 MB of
// CSV, more than the largest pipe a user may have): many pieces of text,
// so that the pass is far from its end when the first piece goes out. Another program saves records
// 1 and 30,000 in one save; it is told when to try, and says when its first try for the level was
// refused (it waits), when the save is done, or that it gave up. Nothing here waits on the clock:
// each side waits for the other's word or for bytes in a pipe.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <utility>

#include "VWK-DB/files/form_lock.h"
#include "VWK-DB/files/pack_plan.h"
#include "VWK-DB/view/block_pass.h"
#include "VWK-DB/view/definition.h"
#include "VWK-DB/view/forms_io.h"
#include "tests/engine/engine_rig.h"
#include "tests/support/harness.h"
#include "tests/support/test_files.h"
#include "tools/vwkforms/data/data_formats.h"

namespace vwk::test {
namespace {

namespace fs = std::filesystem;

constexpr int kRecords = 30000;
// FORM: a name (TEXT of 20), a number (INTEGER) and two notes (TEXT of 60).
const std::vector<Field> kWideFields = {
    {ftcode::kText, 3, 10, 29, 20},
    {ftcode::kInteger, 5, 10, 15, 2},
    {ftcode::kText, 7, 10, 69, 60},
    {ftcode::kText, 9, 10, 69, 60},
};
constexpr std::size_t kWideLength = 1 + 20 + 2 + 60 + 60;

void PutWideFormApp(const ScratchDir& d) {
  std::string legend = kLegend;
  legend.resize(80, ' ');
  d.Put("VWK-DB.Psl", ImageFile(Library({{"BANNERAP", Cells(std::string(80, ' '), 0x1E)},
                                         {"FUNKEY", Cells(legend, 0x70)},
                                         {"HELP-APP", Cells("PROGRAM HELP", 0x1E)}},
                                        {5 * 160, 24 * 160, 10 * 160})));
  d.Put("DEMO.VSL", ImageFile(Library({{"FORM", FormImage(kWideFields)}}, {0})));
  auto words = Definition(kWideFields);
  words.resize(20 * (kWideFields.size() + 1));
  d.Put("FORM.FRM", ImageFile(words));
}

std::string Record(const std::string& name, int number) {
  std::string rec = " " + name;
  rec.resize(1 + 20, ' ');
  rec += StoreInt16(static_cast<std::int16_t>(number));
  rec += std::string(60, 'n') + std::string(60, 'm');
  return rec;
}

std::string FirstRecords() {
  std::string records;
  for (int r = 1; r <= kRecords; ++r) records += Record("F" + std::to_string(r), 0);
  return records;
}

// record -> (name, number), from the export's CSV; {-1: line} for a line
// that is not a record.
std::map<int, std::pair<std::string, int>> Rows(const std::string& csv) {
  std::map<int, std::pair<std::string, int>> rows;
  std::istringstream in(csv);
  std::string line;
  std::getline(in, line);  // the header
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const auto a = line.find(','), b = line.find(',', a + 1), c = line.find(',', b + 1);
    if (c == std::string::npos ||
        line.substr(c) != "," + std::string(60, 'n') + "," + std::string(60, 'm'))
      return {{-1, {line, 0}}};
    rows[std::stoi(line.substr(0, a))] = {line.substr(a + 1, b - a - 1),
                                          std::stoi(line.substr(b + 1, c - b - 1))};
  }
  return rows;
}

// The form before the save: F<r> and 0 in every record; after it, records
// 1 and kRecords hold S1/1 and S2/2.
std::string Judge(const std::string& csv, bool saved) {
  const auto rows = Rows(csv);
  if (rows.size() != kRecords) return std::to_string(rows.size()) + " records";
  for (const auto& [r, value] : rows) {
    std::pair<std::string, int> want{"F" + std::to_string(r), 0};
    if (saved && r == 1) want = {"S1", 1};
    if (saved && r == kRecords) want = {"S2", 2};
    if (value != want)
      return "record " + std::to_string(r) + " is " + value.first + "/" +
             std::to_string(value.second) + (saved ? " after the save" : " before the save");
  }
  return {};
}

// Another program's one save of records 1 and kRecords under the exclusive
// level. It tries when it reads a byte on its `go` pipe and says on its
// `said` pipe: 'w' once its first try for the level was refused (when
// asked to), then 'd' when the save is done or 'f' when it gave up waiting.
class Saver {
 public:
  Saver(const fs::path& data, bool tellWaiting, std::chrono::milliseconds patience) {
    int go[2], said[2];
    if (::pipe2(go, O_CLOEXEC) != 0 || ::pipe2(said, O_CLOEXEC) != 0)
      throw std::runtime_error("pipe");
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork");
    if (pid_ == 0) {
      ::close(go[1]);
      ::close(said[0]);
      Run(data, tellWaiting, patience, go[0], said[1]);
    }
    ::close(go[0]);
    ::close(said[1]);
    go_ = go[1];
    said_ = said[0];
  }
  ~Saver() {
    ::close(go_);
    ::close(said_);
    if (pid_ > 0) WaitWithin(pid_, 30);
  }
  Saver(const Saver&) = delete;
  Saver& operator=(const Saver&) = delete;

  void Go() const { ASSERT_EQ(::write(go_, "g", 1), 1); }
  // The saver's next word (0 when it ended without one).
  char Said() const {
    char c = 0;
    return ::read(said_, &c, 1) == 1 ? c : 0;
  }

 private:
  [[noreturn]] static void Run(const fs::path& data, bool tellWaiting,
                               std::chrono::milliseconds patience, int go, int said) {
    try {
      HostFiles files;
      const int h = files.open(data.string(), OpenHow::kReadWrite);
      char c = 0;
      if (::read(go, &c, 1) != 1) _exit(2);
      // Its lock requests: the pending byte, the shared byte; a third is
      // the first try again after a refusal.
      if (tellWaiting) {
        files.faults().atNth(FileOp::kLock, 3, [said] {
          if (::write(said, "w", 1) != 1) _exit(2);
        });
      }
      {
        const SaveLevel level(files, h, patience);
        const std::string first = Record("S1", 1), last = Record("S2", 2);
        files.writeAt(h, 0, first.data(), first.size());
        files.writeAt(h, static_cast<std::int64_t>(kRecords - 1) * kWideLength, last.data(),
                      last.size());
      }
      files.close(h);
      _exit(::write(said, "d", 1) == 1 ? 0 : 2);
    } catch (const DosError&) {
      _exit(::write(said, "f", 1) == 1 ? 1 : 2);
    }
  }
  pid_t pid_ = -1;
  int go_ = -1, said_ = -1;
};

class ExportStream : public ::testing::Test {
 protected:
  ExportStream() {
    PutWideFormApp(d_);
    d_.Put("FORM.DAT", FirstRecords());
  }
  std::string Frm() const { return (d_ / "FORM.FRM").string(); }
  fs::path Data() const { return d_ / "FORM.DAT"; }
  std::string Export() const {
    std::string text;
    forms::ExportData(Frm(), {}, [&](std::string_view piece) { text += piece; });
    return text;
  }
  ScratchDir d_{"vwk-export-stream-"};
};

// A save that comes while the export's pass is half way waits for the
// pass, and lands after it: the text is the form before the save, the next
// export the form after it.
TEST_F(ExportStream, ASaveDuringThePassWaitsAndLandsAfterIt) {
  // The CSV export and the SQL dump (a streamed walk of the form view).
  using Run = std::function<void(forms::PassOutput&)>;
  const std::pair<const char*, Run> formats[] = {
      {"csv", [&](forms::PassOutput& out) { forms::ExportData(Frm(), {}, out); }},
      {"sql", [&](forms::PassOutput& out) { forms::ExportSql(Frm(), {}, out); }},
  };
  for (const auto& [format, run] : formats) {
    SCOPED_TRACE(format);
    d_.Put("FORM.DAT", FirstRecords());
    std::string before;
    forms::PassOutput all([&](std::string_view piece) { before += piece; });
    run(all);
    ASSERT_EQ(Judge(Export(), false), "");
    Saver saver(Data(), true, LevelWait());
    std::string text;
    char first = 0;
    int pieces = 0;
    forms::PassOutput output([&](std::string_view piece) {
      text += piece;
      // The first piece goes out with most of the file still to read.
      if (++pieces == 1) {
        saver.Go();
        first = saver.Said();
      }
    });
    run(output);
    EXPECT_GT(pieces, 2);
    EXPECT_EQ(first, 'w') << "the save did not wait for the pass";
    EXPECT_TRUE(text == before) << text.size() << " bytes where the form before the save gives "
                                << before.size();
    EXPECT_EQ(saver.Said(), 'd');
    EXPECT_EQ(Judge(Export(), true), "");
  }
}

std::string Bin(const std::string& name) {
  return std::string(VWK_BINARY_DIR) + "/bin/" + name;
}

// `vwkforms export FORM.FRM` with standard output the write end of a pipe
// and standard error into `err`.
pid_t SpawnExport(const std::string& frm, int out, const fs::path& err,
                  const std::string& format = "csv") {
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (::dup2(out, 1) < 0 || e < 0 || ::dup2(e, 2) < 0) _exit(127);
    const std::string program = Bin("vwkforms");
    ::execl(program.c_str(), program.c_str(), "export", frm.c_str(), "--format", format.c_str(),
            static_cast<char*>(nullptr));
    _exit(127);
  }
  return pid;
}

// Everything left in the pipe until its writer closes it, `chunk` bytes a
// read: a reader far slower than the export.
std::string ReadAll(int fd, std::size_t chunk) {
  std::string got;
  std::string buf(chunk, '\0');
  for (;;) {
    const ssize_t n = ::read(fd, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got.append(buf.data(), static_cast<std::size_t>(n));
  }
  return got;
}

// The two ends of an output nobody reads for now: a pipe, or a terminal
// (a pseudo-terminal in raw mode, so that its bytes are the text's);
// {-1, -1} when the system gives none.
std::pair<int, int> NewOutput(const std::string& kind) {
  if (kind == "pipe") {
    int p[2];
    if (::pipe2(p, O_CLOEXEC) != 0) return {-1, -1};
    return {p[0], p[1]};
  }
  const int m = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (m < 0 || ::grantpt(m) != 0 || ::unlockpt(m) != 0) return {-1, -1};
  const int t = ::open(::ptsname(m), O_RDWR | O_NOCTTY | O_CLOEXEC);
  termios raw{};
  if (t < 0 || ::tcgetattr(t, &raw) != 0) return {-1, -1};
  ::cfmakeraw(&raw);
  if (::tcsetattr(t, TCSANOW, &raw) != 0) return {-1, -1};
  return {m, t};
}

// Standard output a pipe or a terminal that nobody reads for a while: the
// export, blocked on it, does not hold the save, which completes; then a reader that takes
// 1,000 bytes at a time gets every byte, and the text is the form as it was
// when the export began. The export grows the pipe (to 1 MiB where the
// system lets it) and streams under the level until the pipe is full, then
// lets go; a pipe it cannot grow (a system that keeps pipes small) is
// filled the same way, a quarter of its room a piece. A terminal takes less
// than a piece: the export lets go at its first.
TEST_F(ExportStream, AnOutputNobodyReadsHoldsNoSaveAndStillGetsEveryByte) {
  ASSERT_TRUE(fs::exists(Bin("vwkforms"))) << "vwkforms is built with the tests";
  for (const std::string kind : {"pipe", "terminal"}) {
    for (const std::string format : {"csv", "json", "sql"}) {
      SCOPED_TRACE(kind + " " + format);
      d_.Put("FORM.DAT", FirstRecords());
      const std::string before = format == "csv" ? Export() : forms::ExportText(format, Frm(), {});
      // Patience of a second: a save held by the export gives up well
      // before the test's own limits. (Made first, so that it holds no end
      // of the export's output.)
      Saver saver(Data(), false, std::chrono::milliseconds(1000));
      const auto [reader, writer] = NewOutput(kind);
      if (reader < 0) {
        ADD_FAILURE() << "no " << kind << " to write to";
        continue;
      }
      const pid_t exporter = SpawnExport(Frm(), writer, d_ / "export.err", format);
      ASSERT_GT(exporter, 0);
      ::close(writer);
      // Its first bytes: the export has its pass, and the output holds
      // less than the text, so the export is blocked on it or about to be.
      pollfd first{reader, POLLIN, 0};
      ASSERT_EQ(::poll(&first, 1, -1), 1);
      saver.Go();
      EXPECT_EQ(saver.Said(), 'd') << "the save waited for the output's reader";
      const std::string got = ReadAll(reader, 1000);
      ::close(reader);
      const auto status = WaitWithin(exporter, 60);
      ASSERT_TRUE(status && WIFEXITED(*status)) << d_.Get("export.err");
      EXPECT_EQ(WEXITSTATUS(*status), 0) << d_.Get("export.err");
      EXPECT_EQ(got.size(), before.size());
      EXPECT_TRUE(got == before) << (format == "csv" ? Judge(got, false) : got.substr(0, 200));
      EXPECT_EQ(Judge(Export(), true), "");
    }
  }
}

// A reader that keeps up: the same text as the export into memory.
TEST_F(ExportStream, APipeReadAsItIsWrittenGetsTheSameText) {
  ASSERT_TRUE(fs::exists(Bin("vwkforms"))) << "vwkforms is built with the tests";
  int p[2];
  ASSERT_EQ(::pipe2(p, O_CLOEXEC), 0);
  const pid_t exporter = SpawnExport(Frm(), p[1], d_ / "export.err");
  ASSERT_GT(exporter, 0);
  ::close(p[1]);
  const std::string got = ReadAll(p[0], 128 * 1024);
  ::close(p[0]);
  const auto status = WaitWithin(exporter, 60);
  ASSERT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << d_.Get("export.err");
  EXPECT_TRUE(got == Export());
}

// What another program does to the form's folder while the pass is half
// way, and how the pass's end refuses it.
TEST_F(ExportStream, APassWhoseFileWasReplacedOrBesideAStoppedPackIsRefused) {
  struct Case {
    const char* what;
    std::function<void(const ScratchDir&)> act;
    const char* refusal;
  };
  const Case cases[] = {
      {"a backup put back over the data file",
       [](const ScratchDir& d) {
         fs::copy_file(d / "FORM.DAT", d / "FORM.BAK");
         fs::rename(d / "FORM.BAK", d / "FORM.DAT");
       },
       "FORM.DAT: replaced while it was read"},
      {"a pack's plan left behind",
       [](const ScratchDir& d) { d.Put("FORM.PK$", PackPlanText({"FORM"})); },
       "a pack stopped half way (FORM.PK$)"},
      // Saves never shorten the file, and a pack puts another in its place:
      // a file cut in place is another program's doing, and the records
      // past the cut were never read.
      {"the data file emptied in place",
       [](const ScratchDir& d) { fs::resize_file(d / "FORM.DAT", 0); },
       "FORM.DAT: cut short while it was read"},
      {"the data file cut to half in place",
       [](const ScratchDir& d) { fs::resize_file(d / "FORM.DAT", kRecords / 2 * kWideLength); },
       "FORM.DAT: cut short while it was read"},
  };
  // The CSV export and the SQL dump (a streamed walk of the form view).
  using Run = std::function<void(const std::function<void()>&)>;
  const std::pair<const char*, Run> formats[] = {
      {"csv",
       [&](const std::function<void()>& first) {
         int pieces = 0;
         forms::ExportData(Frm(), {}, [&](std::string_view) {
           if (++pieces == 1) first();
         });
       }},
      {"sql",
       [&](const std::function<void()>& first) {
         int pieces = 0;
         forms::PassOutput out([&](std::string_view) {
           if (++pieces == 1) first();
         });
         forms::ExportSql(Frm(), {}, out);
       }},
  };
  for (const auto& [format, run] : formats) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(format) + ": " + c.what);
      fs::remove(d_ / "FORM.PK$");
      d_.Put("FORM.DAT", FirstRecords());
      bool acted = false;
      try {
        run([&] {
          acted = true;
          c.act(d_);
        });
        ADD_FAILURE() << "the export was not refused";
      } catch (const forms::ToolError& e) {
        EXPECT_NE(e.message.find(c.refusal), std::string::npos) << e.message;
      }
      EXPECT_TRUE(acted);
    }
  }
}

// A pass that lets go (its output's reader is behind) reads the rest of
// the file at once: a file cut before that read is refused there too, and
// the records read before the cut are never handed on as the whole form.
TEST_F(ExportStream, APassThatLetsGoOfAFileCutInPlaceIsRefused) {
  const std::string data = Data().string();
  forms::BlockPass pass(data, kWideLength, forms::StampDefinition(Frm()));
  EXPECT_EQ(pass.records(), static_cast<std::size_t>(kRecords));
  EXPECT_FALSE(pass.Next().empty());
  fs::resize_file(Data(), kRecords / 2 * kWideLength);
  try {
    pass.LetGo();
    ADD_FAILURE() << "the pass let go of a cut file without a word";
  } catch (const forms::ToolError& e) {
    EXPECT_NE(e.message.find("FORM.DAT: cut short while it was read"), std::string::npos)
        << e.message;
  }
  EXPECT_FALSE(pass.holding());
}

}  // namespace
}  // namespace vwk::test
