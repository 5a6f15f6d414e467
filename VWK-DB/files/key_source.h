// The field an index is made from, as the rule for trusting an index
// (index_trust.h) and the proofs of its checks (index_proof.h) name it.
#pragma once

#include <cstddef>

namespace vwk {

// Where the field lies in a record, and whether its keys are text keys
// (two characters) or number keys (two bytes).
struct KeySource {
  std::size_t offset = 0;
  std::size_t width = 0;
  bool textKeys = false;
  bool operator==(const KeySource&) const = default;
};

}  // namespace vwk
