#include "VWK-DB/files/form_links.h"

#include <algorithm>

#include "VWK-DB/files/field_table.h"

namespace vwk {

namespace {

// The words of field k's entry, or nullptr past the end of the table.
std::int16_t* Entry(std::vector<std::int16_t>& words, int k, int w) {
  const auto i = static_cast<std::size_t>(20 * k + w);
  return i < words.size() ? &words[i] : nullptr;
}

int FieldCountOf(const std::vector<std::int16_t>& words) {
  return words.empty() ? 0 : std::min<int>(words[0], kMaxFieldNumber);
}

}  // namespace

bool LinksTo(const std::vector<std::int16_t>& words, const std::string& form) {
  for (int k = 1; k <= FieldCountOf(words); ++k) {
    const FieldShape s = ShapeOf(words, k);
    if (IsLinkType(s.type) && s.linkForm == form) return true;
  }
  return false;
}

bool RenumberLinks(const std::string& linking, std::vector<std::int16_t>& words,
                   const std::string& form, const FormTable& before, const FormTable& after,
                   const FieldMatch& match, FormChangePlan& plan) {
  bool changed = false;
  for (int k = 1; k <= FieldCountOf(words); ++k) {
    const FieldShape s = ShapeOf(words, k);
    if (!IsLinkType(s.type) || s.linkForm != form) continue;
    const int j = s.linkField;
    // A number the form never had: the program cannot follow it now and
    // will not after; it is left as it is.
    if (j < 1 || j > before.fieldCount()) continue;
    const int now = match.target[static_cast<std::size_t>(j - 1)];
    const std::string where = linking + " field " + std::to_string(k) + " links to " + form +
                              " field " + std::to_string(j) + " (" + before.name(j) + ")";
    if (now == 0) {
      plan.refusals.push_back(where + ", which the change removes");
      continue;
    }
    if (s.type != ftcode::kChoice) {
      // Copies are kept in the linked field's form: they must stay readable.
      const FieldShape was = before.shape(j), will = after.shape(now);
      if (was.type != will.type) {
        plan.refusals.push_back(where + ": its copies are " + ShapeText(was) +
                                ", the field becomes " + ShapeText(will));
        continue;
      }
      if (will.width > s.width) {
        plan.refusals.push_back(where + ": its " + std::to_string(s.width) +
                                " bytes would not hold the field's " + std::to_string(will.width));
        continue;
      }
    }
    if (now != j) {
      *Entry(words, k, fword::kLinkField) = static_cast<std::int16_t>(now);
      plan.links.push_back({linking, k, j, now});
      changed = true;
    }
  }
  return changed;
}

}  // namespace vwk
