// Two-dimensional table with lower bound 0 in both indexes, stored column by
// column (the first index varies fastest), so one column is one contiguous
// block. Out-of-range access throws DosError 9 (subscript out of range).
#pragma once

#include <span>
#include <vector>

#include "platform/error.h"

namespace vwk {

template <class T>
class Array2D {
 public:
  Array2D() = default;
  // Bounds 0..hi1, 0..hi2.
  Array2D(int hi1, int hi2) { resize(hi1, hi2); }

  // Discards the contents and sets new bounds.
  void resize(int hi1, int hi2) {
    if (hi1 < 0 || hi2 < 0) throw DosError(err::kSubscriptOutOfRange);
    n1_ = hi1 + 1;
    n2_ = hi2 + 1;
    data_.assign(static_cast<std::size_t>(n1_) * static_cast<std::size_t>(n2_), T{});
  }
  void clear() { data_.assign(data_.size(), T{}); }

  int hi1() const { return n1_ - 1; }
  int hi2() const { return n2_ - 1; }

  T& operator()(int i, int j) { return data_[index(i, j)]; }
  const T& operator()(int i, int j) const { return data_[index(i, j)]; }

  // Column j as one block (elements (0, j) .. (hi1, j)).
  std::span<T> column(int j) { return {data_.data() + index(0, j), static_cast<std::size_t>(n1_)}; }
  std::span<const T> column(int j) const {
    return {data_.data() + index(0, j), static_cast<std::size_t>(n1_)};
  }

 private:
  std::size_t index(int i, int j) const {
    if (i < 0 || i >= n1_ || j < 0 || j >= n2_) throw DosError(err::kSubscriptOutOfRange);
    return static_cast<std::size_t>(j) * static_cast<std::size_t>(n1_) + static_cast<std::size_t>(i);
  }
  int n1_ = 0;
  int n2_ = 0;
  std::vector<T> data_;
};

}  // namespace vwk
