// Where a read pass's text goes, and the one rule for handing it on while
// the pass holds its level: a save must never wait for whoever reads the
// output.
//
// An output either never makes its writer wait for a reader (the program's
// own memory, a regular file such as an export's temporary, a block device,
// the memory devices /dev/null, /dev/zero, /dev/full) or may (a pipe, a
// socket, a terminal, any other device). Into the first kind a pass streams
// block by block under its level. Into the second, while the pass holds the
// level, a piece is written only as far as the output takes it now without
// waiting; the moment it takes less, the pass lets go (the rest of its file
// is read into memory and the level given up) and the rest goes out at the
// reader's pace. An output whose room cannot be told (a device other than
// a terminal; no /proc) is treated as full from the start: the pass lets go
// before its first piece, as a pass that reads its file in one go. A pipe is
// grown to 1 MiB where the system allows, so that a reader that is only a
// moment behind does not make the pass let go.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "VWK-DB/view/block_pass.h"

namespace vwk::forms {

class PassOutput {
 public:
  // Text for the program itself: `sink` is called with each piece.
  explicit PassOutput(std::function<void(std::string_view)> sink);
  // The open file `fd` (not taken over); `name` names it in errors
  // ("standard output").
  PassOutput(int fd, std::string name);
  // Each piece turned into another text by `convert` (which appends it to
  // its second argument) and handed on to `next` by the same rule.
  using Convert = std::function<void(std::string_view, std::string&)>;
  PassOutput(Convert convert, PassOutput& next);
  ~PassOutput();
  PassOutput(const PassOutput&) = delete;
  PassOutput& operator=(const PassOutput&) = delete;

  // Hands `piece` on as part of `pass` (see above). ToolError naming the
  // output when it cannot be written.
  void Write(std::string_view piece, BlockPass& pass);
  // Hands on text that comes after the pass (its end), at the reader's pace.
  void Write(std::string_view piece);
  // How much text a writer should gather into one piece: 64 KiB, or a
  // quarter of a pipe's room, so that a reader that keeps up always finds
  // the next piece room in the pipe.
  std::size_t pieceBytes() const { return piece_; }

 private:
  enum class How {
    kNeverWaits,  // a sink, or a file that takes every write at once
    kOwnOpen,     // a pipe or terminal: written first through an open of our own without waiting
    kSocket,      // send() that does not wait
    kUnknown,     // may wait, and how much it takes now cannot be told
  };
  // Writes what the output takes of `piece` without waiting; the bytes written.
  std::size_t WriteNow(std::string_view piece);
  // Writes all of `piece`, waiting for the reader as long as it takes.
  void WriteAll(std::string_view piece);
  [[noreturn]] void Fail(int error) const;

  std::function<void(std::string_view)> sink_;
  Convert convert_;
  PassOutput* next_ = nullptr;
  std::string converted_;
  int fd_ = -1;
  int own_ = -1;  // kOwnOpen: the same pipe or terminal, opened again without waiting
  std::string name_;
  How how_ = How::kNeverWaits;
  std::size_t piece_ = kPieceBytes;
  static constexpr std::size_t kPieceBytes = 64 * 1024;
};

}  // namespace vwk::forms
