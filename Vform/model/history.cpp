#include "Vform/model/history.h"

namespace vwk::designer {

void History::record(const Document& doc) {
  undo_.push_back(doc);
  if (undo_.size() > kSteps) undo_.pop_front();
  redo_.clear();
}

void History::forget() {
  if (!undo_.empty()) undo_.pop_back();
}

bool History::undo(Document& doc) {
  if (undo_.empty()) return false;
  redo_.push_back(std::move(doc));
  doc = std::move(undo_.back());
  undo_.pop_back();
  return true;
}

bool History::redo(Document& doc) {
  if (redo_.empty()) return false;
  undo_.push_back(std::move(doc));
  doc = std::move(redo_.back());
  redo_.pop_back();
  return true;
}

}  // namespace vwk::designer
