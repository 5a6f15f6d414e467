#include "Vform/ui/session.h"

namespace vwk::designer {

void Commit(Session& s) {
  if (!s.app || s.form.empty()) return;
  if (s.help) {
    StoreHelp(*s.app, s.form, s.doc);
  } else {
    StoreForm(*s.app, s.form, s.doc);
  }
}

void Change(Session& s, Document after) {
  if (after == s.doc) return;
  s.history.record(s.doc);
  s.doc = std::move(after);
  Commit(s);
}

void OpenScreen(Session& s, const std::string& form, bool help) {
  Commit(s);
  s.form = form;
  s.help = help;
  s.doc = help ? LoadHelp(*s.app, form) : LoadForm(*s.app, form);
  // Undo stays within one screen.
  s.history.clear();
  s.row = s.col = s.lineStart = 2;
}

}  // namespace vwk::designer
