#include "VWK-DB/view/pass_output.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "VWK-DB/view/forms_io.h"
#include "platform/error.h"

namespace vwk::forms {

namespace {

// The memory devices (/dev/null, /dev/zero, /dev/full, /dev/random...) take
// every write at once.
constexpr unsigned kMemoryDevices = 1;

// A pipe's room grown to 1 MiB, what the system lets any user give one
// unless told otherwise (fs.pipe-max-size); where it cannot be grown it
// stays as it is.
void GrowPipe(int fd) {
  constexpr int kRoom = 1 << 20;
  if (::fcntl(fd, F_GETPIPE_SZ) < kRoom) (void)::fcntl(fd, F_SETPIPE_SZ, kRoom);
}

}  // namespace

PassOutput::PassOutput(std::function<void(std::string_view)> sink) : sink_(std::move(sink)) {}

PassOutput::PassOutput(Convert convert, PassOutput& next)
    : convert_(std::move(convert)),
      next_(&next),
      // The converted text may be about twice as long (JSON names each value).
      piece_(std::max<std::size_t>(next.pieceBytes() / 2, 4096)) {}

PassOutput::PassOutput(int fd, std::string name) : fd_(fd), name_(std::move(name)) {
  struct stat st {};
  how_ = How::kUnknown;
  if (::fstat(fd, &st) != 0) return;
  if (S_ISREG(st.st_mode) || S_ISBLK(st.st_mode) ||
      (S_ISCHR(st.st_mode) && ::major(st.st_rdev) == kMemoryDevices)) {
    how_ = How::kNeverWaits;
  } else if (S_ISSOCK(st.st_mode)) {
    how_ = How::kSocket;
  } else if (S_ISFIFO(st.st_mode) || (S_ISCHR(st.st_mode) && ::isatty(fd))) {
    // The pipe or terminal opened again: an open file description of our
    // own, whose O_NONBLOCK changes nothing for the programs that share the
    // one we were given. A write through it takes what fits now, exactly
    // as the kernel counts the room (a pipe's free pages), and no more.
    const std::string again = "/proc/self/fd/" + std::to_string(fd);
    const int own = ::open(again.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    struct stat ost {};
    if (own >= 0 && ::fstat(own, &ost) == 0 && ost.st_dev == st.st_dev && ost.st_ino == st.st_ino) {
      own_ = own;
      how_ = How::kOwnOpen;
      // A pipe grown to 1 MiB: a reader only a moment behind (not run for
      // a while on a busy machine) then still finds room, and the pass
      // keeps streaming. Each piece a quarter of the room, so that one
      // that keeps up never finds it full.
      if (S_ISFIFO(st.st_mode)) GrowPipe(fd);
      if (const int room = ::fcntl(fd, F_GETPIPE_SZ); room > 0)
        piece_ = std::clamp<std::size_t>(static_cast<std::size_t>(room) / 4, 4096, kPieceBytes);
    } else if (own >= 0) {
      ::close(own);
    }
  }
}

PassOutput::~PassOutput() {
  if (own_ >= 0) ::close(own_);
}

void PassOutput::Write(std::string_view piece, BlockPass& pass) {
  if (next_) {
    converted_.clear();
    convert_(piece, converted_);
    next_->Write(converted_, pass);
    return;
  }
  if (how_ != How::kNeverWaits && pass.holding()) {
    piece.remove_prefix(WriteNow(piece));
    if (piece.empty()) return;
    // The reader is behind: from here on the pass must not hold saves.
    pass.LetGo();
  }
  WriteAll(piece);
}

std::size_t PassOutput::WriteNow(std::string_view piece) {
  std::size_t done = 0;
  while (done < piece.size()) {
    ssize_t n = -1;
    if (how_ == How::kOwnOpen) {
      n = ::write(own_, piece.data() + done, piece.size() - done);
    } else if (how_ == How::kSocket) {
      n = ::send(fd_, piece.data() + done, piece.size() - done, MSG_DONTWAIT);
    } else {
      return done;
    }
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      break;
    } else {
      Fail(n < 0 ? errno : EIO);
    }
  }
  return done;
}

void PassOutput::Write(std::string_view piece) {
  if (next_) {
    converted_.clear();
    convert_(piece, converted_);
    next_->Write(converted_);
    return;
  }
  WriteAll(piece);
}

void PassOutput::WriteAll(std::string_view piece) {
  if (sink_) {
    sink_(piece);
    return;
  }
  while (!piece.empty()) {
    const ssize_t n = ::write(fd_, piece.data(), piece.size());
    if (n > 0) {
      piece.remove_prefix(static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // Another program made the shared description non-blocking: wait
      // for room the one way that uses no CPU.
      pollfd p{fd_, POLLOUT, 0};
      if (::poll(&p, 1, -1) < 0 && errno != EINTR) Fail(errno);
    } else {
      Fail(n < 0 ? errno : EIO);
    }
  }
}

void PassOutput::Fail(int error) const {
  throw ToolError{HostReason(error, name_)};
}

}  // namespace vwk::forms
