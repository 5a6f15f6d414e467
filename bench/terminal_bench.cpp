// Terminal layer figures: bytes on the wire for a full redraw and for one
// typed character, time to render a frame, time to decode input, time to the
// first frame (terminfo read + full render).
#include <benchmark/benchmark.h>

#include <string>

#include "platform/cell_grid.h"
#include "platform/key_decoder.h"
#include "platform/presenter.h"
#include "platform/terminfo.h"

namespace vwk {
namespace {

void Put(CellGrid& g, int row, int col, const std::string& text, std::uint8_t attr) {
  std::uint8_t* p = g.page(g.activePage()) + row * CellGrid::kRowBytes + col * 2;
  for (char c : text) {
    *p++ = static_cast<std::uint8_t>(c);
    *p++ = attr;
  }
}

// A typical form: menu bar, framed form with labels and field areas, status
// line.
void DrawForm(CellGrid& g) {
  Put(g, 0, 0, std::string(80, ' '), 0x70);
  Put(g, 0, 1, "\xf0  File  Report  Quit", 0x70);
  Put(g, 0, 61, "07-04-1990 10:30:00", 0x70);
  Put(g, 2, 1, "\xc9" + std::string(76, '\xcd') + "\xbb", 0x1f);
  for (int r = 3; r < 22; ++r) {
    Put(g, r, 1, "\xba" + std::string(76, ' ') + "\xba", 0x1f);
    Put(g, r, 4, "Field label " + std::to_string(r) + ":", 0x1e);
    Put(g, r, 22, std::string(30, ' '), 0x70);
  }
  Put(g, 22, 1, "\xc8" + std::string(76, '\xcd') + "\xbc", 0x1f);
  Put(g, 24, 0, std::string(80, ' '), 0x70);
  Put(g, 24, 1, " F1 Help  F2 Save  F3 Find  F10 Menu  Esc Leave", 0x70);
  g.cursor() = {5, 22};
}

void BM_FullRedraw(benchmark::State& state) {
  CellGrid g;
  DrawForm(g);
  Presenter p(PresenterOptions{static_cast<int>(state.range(0)), true});
  std::string out;
  for (auto _ : state) {
    p.invalidate();
    out.clear();
    p.render(g, out);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["bytes"] = static_cast<double>(out.size());
}
BENCHMARK(BM_FullRedraw)->Arg(16)->Arg(8);

// Frames of a drawn form after `change` alters the grid each time; the
// counter is the mean bytes sent per frame.
template <typename Change>
void MeasureChangedFrames(benchmark::State& state, Change change, int terminalRows = 25) {
  CellGrid g;
  DrawForm(g);
  Presenter p;
  p.setSize(terminalRows, 80);
  std::string out;
  p.render(g, out);
  std::size_t total = 0, frames = 0;
  for (auto _ : state) {
    change(g);
    out.clear();
    p.render(g, out);
    total += out.size();
    ++frames;
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["bytes"] = static_cast<double>(total) / static_cast<double>(frames);
}

void BM_TypedCharacter(benchmark::State& state) {
  int col = 22;
  MeasureChangedFrames(state, [&](CellGrid& g) {
    // One character typed into a field: the cell and the cursor change.
    Put(g, 5, col, std::string(1, static_cast<char>('a' + col % 26)), 0x70);
    col = col == 51 ? 22 : col + 1;
    g.cursor() = {5, col};
  });
}
BENCHMARK(BM_TypedCharacter);

// The same on a terminal of 23 rows: the view is chosen again for every
// frame; the bytes sent stay those of the character.
void BM_TypedCharacterOn23Rows(benchmark::State& state) {
  int col = 22;
  MeasureChangedFrames(
      state,
      [&](CellGrid& g) {
        Put(g, 5, col, std::string(1, static_cast<char>('a' + col % 26)), 0x70);
        col = col == 51 ? 22 : col + 1;
        g.cursor() = {5, col};
      },
      23);
}
BENCHMARK(BM_TypedCharacterOn23Rows);

void BM_ClockTick(benchmark::State& state) {
  int second = 0;
  MeasureChangedFrames(state, [&](CellGrid& g) {
    // The menu bar clock moves on one second; the cursor stays in its field.
    second = (second + 1) % 60;
    Put(g, 0, 72, (second < 10 ? "0" : "") + std::to_string(second), 0x70);
  });
}
BENCHMARK(BM_ClockTick);

void BM_UnchangedFrame(benchmark::State& state) {
  CellGrid g;
  DrawForm(g);
  Presenter p;
  std::string out;
  p.render(g, out);
  for (auto _ : state) {
    out.clear();
    p.render(g, out);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["bytes"] = static_cast<double>(out.size());
}
BENCHMARK(BM_UnchangedFrame);

void BM_FirstFrame(benchmark::State& state) {
  CellGrid g;
  DrawForm(g);
  std::size_t bytes = 0;
  for (auto _ : state) {
    const TerminalCaps caps = ReadTerminalCaps("xterm-256color", -1);
    Presenter p(PresenterOptions{caps.colours >= 16 ? 16 : 8, caps.cursorShape});
    std::string out = caps.enterCa;
    p.render(g, out);
    bytes = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_FirstFrame);

void BM_DecodeInput(benchmark::State& state) {
  const std::string input =
      "hello\x1b[A\x1b[1;2S\x1b[15;2~\x1bOP\x1b[<0;10;5M\x1b[<0;10;5m\xc3\xa9\x1bx\x1b[1;5H";
  std::vector<InputEvent> events;
  for (auto _ : state) {
    KeyDecoder d;
    events.clear();
    d.feed(input, events);
    benchmark::DoNotOptimize(events.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(input.size()));
  state.counters["events"] = static_cast<double>(events.size());
}
BENCHMARK(BM_DecodeInput);

}  // namespace
}  // namespace vwk
