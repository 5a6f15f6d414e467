// Terminal bytes into the key and mouse decoder: the same bytes fed whole
// and fed in arbitrary pieces give the same events once flushed, every key
// string is a PC key (one character, or NUL and a scan code), and
// decodeOne always moves on.
#include "fuzz/fuzz_support.h"
#include "platform/key_decoder.h"

namespace {

void Check(const std::vector<vwk::InputEvent>& events) {
  for (const auto& e : events) {
    if (e.kind == vwk::InputEvent::Kind::kKey) {
      if (e.key.empty() || e.key.size() > 2) abort();
      if (e.key.size() == 2 && e.key[0] != '\0') abort();
    }
  }
}

bool Same(const std::vector<vwk::InputEvent>& a, const std::vector<vwk::InputEvent>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].kind != b[i].kind || a[i].key != b[i].key || a[i].alt != b[i].alt) return false;
    if (a[i].row != b[i].row || a[i].col != b[i].col || a[i].buttons != b[i].buttons) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vwk;
  if (size < 1) return 0;
  FuzzedDataProvider in(data, size);
  const std::uint8_t split = in.ConsumeIntegral<std::uint8_t>();
  const std::string bytes = in.ConsumeRemainingBytesAsString();

  KeyDecoder whole;
  std::vector<InputEvent> a;
  whole.feed(bytes, a);
  whole.flush(a);
  Check(a);

  // Pieces of 1..8 bytes, the lengths cycling from the first byte; a piece
  // boundary never changes what a complete sequence means.
  KeyDecoder pieces;
  std::vector<InputEvent> b;
  std::size_t at = 0, step = 0;
  while (at < bytes.size()) {
    const std::size_t len = 1 + ((split >> (step++ % 8)) & 7u);
    pieces.feed(std::string_view(bytes).substr(at, len), b);
    at += len;
  }
  pieces.flush(b);
  Check(b);
  if (!Same(a, b)) abort();
  if (pieces.pending() || whole.pending()) abort();

  // decodeOne over a string source always makes progress or waits.
  KeyDecoder one;
  StringSource src(bytes);
  std::vector<InputEvent> c;
  for (int guard = 0; src.position() < bytes.size(); ++guard) {
    const std::size_t before = src.position();
    const DecodeStatus s = one.decodeOne(src, c, true);
    if (s == DecodeStatus::kRejected && src.position() == before) src.seek(before + 1);
    if (s != DecodeStatus::kRejected && src.position() == before && s != DecodeStatus::kAccepted)
      abort();
    if (guard > static_cast<int>(bytes.size()) * 4 + 16) abort();
  }
  Check(c);
  return 0;
}
