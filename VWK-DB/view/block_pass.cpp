#include "VWK-DB/view/block_pass.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "VWK-DB/view/forms_io.h"
#include "platform/error.h"

namespace vwk::forms {

namespace {

[[noreturn]] void Fail(const std::string& path, const DosError& e) {
  throw ToolError{e.detail().empty() ? path + ": " + e.what() : e.detail()};
}

// Under the level saves only add to the file and a pack puts another file
// in its place, so the records counted when the pass began are all still
// there: a read that ends before them met a file another program cut in
// place, and what was already handed on is not the form as any save left
// it.
[[noreturn]] void Cut(const std::string& path) {
  throw ToolError{path + ": cut short while it was read (by another program); read it again"};
}

}  // namespace

BlockPass::BlockPass(const std::string& dataPath, std::size_t recordLength,
                     const DefinitionStamp& definition, PackWatch* watch, std::size_t blockBytes)
    : path_(dataPath),
      length_(std::max<std::size_t>(recordLength, 1)),
      definition_(definition),
      watch_(watch),
      block_(std::max<std::size_t>(blockBytes / length_, 1) * length_) {
  handle_ = OpenForReadPass(files_, dataPath);
  if (handle_ < 0) {
    checked_ = true;
    return;
  }
  try {
    level_.emplace(files_, handle_);
    identity_ = files_.identity(handle_);
    const std::int64_t L = static_cast<std::int64_t>(length_);
    end_ = files_.length(handle_) / L * L;
  } catch (const DosError& e) {
    level_.reset();
    files_.close(std::exchange(handle_, -1));
    Fail(path_, e);
  } catch (...) {
    level_.reset();
    files_.close(std::exchange(handle_, -1));
    throw;
  }
  buffer_.resize(
      static_cast<std::size_t>(std::min<std::int64_t>(end_, static_cast<std::int64_t>(block_))));
}

BlockPass::~BlockPass() {
  level_.reset();
  if (handle_ >= 0) {
    try {
      files_.close(handle_);
    } catch (...) {  // a destructor throws nothing; the handle goes with files_ anyway
    }
  }
}

std::span<const std::uint8_t> BlockPass::Next() {
  if (at_ >= end_) return {};
  const auto n = static_cast<std::size_t>(
      std::min<std::int64_t>(end_ - at_, static_cast<std::int64_t>(block_)));
  if (rest_) {
    const std::span<const std::uint8_t> block(rest_.get() + (at_ - restFrom_), n);
    at_ += static_cast<std::int64_t>(n);
    return block;
  }
  std::size_t got = 0;
  try {
    got = files_.readAt(handle_, at_, buffer_.data(), n);
  } catch (const DosError& e) {
    Fail(path_, e);
  }
  if (got < n) {
    level_.reset();  // a refused pass holds no save
    Cut(path_);
  }
  at_ += static_cast<std::int64_t>(got);
  return {buffer_.data(), got};
}

void BlockPass::Rewind() {
  if (checked_ && end_ > 0) throw std::logic_error("BlockPass::Rewind after the pass let go");
  at_ = 0;
}

void BlockPass::LetGo() {
  if (!holding()) return;
  const auto n = static_cast<std::size_t>(end_ - at_);
  rest_ = std::make_unique_for_overwrite<std::uint8_t[]>(std::max<std::size_t>(n, 1));
  restFrom_ = at_;
  std::size_t got = 0;
  try {
    got = files_.readAt(handle_, at_, rest_.get(), n);
  } catch (const DosError& e) {
    Fail(path_, e);
  }
  if (got < n) {
    level_.reset();  // a refused pass holds no save
    Cut(path_);
  }
  Finish();
}

void BlockPass::Finish() {
  if (checked_) return;
  checked_ = true;
  level_.reset();
  try {
    CheckReadPass(files_, handle_, path_, watch_);
    // The records are read at the caller's offsets: they must still belong
    // to the definition it read.
    ConfirmDefinition(definition_);
  } catch (const DosError& e) {
    Fail(path_, e);
  }
  files_.close(std::exchange(handle_, -1));
}

}  // namespace vwk::forms
