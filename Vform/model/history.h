// Undo and redo: the document as it was before each change, kept for the
// last kSteps changes. A change made after an undo drops what could be
// redone.
#pragma once

#include <deque>

#include "Vform/model/document.h"

namespace vwk::designer {

class History {
 public:
  static constexpr std::size_t kSteps = 200;
  // Call before changing `doc`.
  void record(const Document& doc);
  // The change that record() announced did not happen after all.
  void forget();
  bool undo(Document& doc);
  bool redo(Document& doc);
  bool canUndo() const { return !undo_.empty(); }
  bool canRedo() const { return !redo_.empty(); }
  void clear() {
    undo_.clear();
    redo_.clear();
  }

 private:
  std::deque<Document> undo_;
  std::deque<Document> redo_;
};

}  // namespace vwk::designer
