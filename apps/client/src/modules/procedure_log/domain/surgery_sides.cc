/*
 * Builds an entry's surgery list and keeps its sides consistent, each function returning a new
 * list. `surgeriesFor` matches the chosen ids to current entries and passes the result through
 * `normalizedSurgeries`, which drops excess repeats and settles the sides. `withSurgerySide`
 * changes one side and treats a type as paired only when it occurs exactly twice. `ActCounts`
 * searches a plain list, which preserves the order of first appearance.
 */
#include "modules/procedure_log/domain/surgery_sides.h"

#include <algorithm>

namespace client::procedure_log {

namespace {

api::LimbSide opposite(api::LimbSide side) {
  return side == api::LimbSide::left ? api::LimbSide::right : api::LimbSide::left;
}

std::size_t countOfId(const Surgeries& surgeries, const api::IdText& id) {
  return static_cast<std::size_t>(std::count_if(surgeries.begin(), surgeries.end(),
                                                [&](const api::SurgeryInput& s) { return s.surgery_type_id == id; }));
}

}  // namespace

Surgeries normalizedSurgeries(const Surgeries& surgeries, bool bilateral) {
  const std::size_t allowed = bilateral ? 2 : 1;
  Surgeries kept;
  for (const api::SurgeryInput& surgery : surgeries) {
    // Counts what is already kept, so the earliest entries win: of three "A" on a bilateral entry
    // the first two stay.
    if (countOfId(kept, surgery.surgery_type_id) >= allowed) continue;
    kept.push_back(surgery);
    if (!bilateral) kept.back().side.reset();
  }
  if (!bilateral) return kept;
  for (std::size_t i = 0; i < kept.size(); ++i) {
    // Searches only after `i`, so a pair is settled once; at the second entry's own turn nothing
    // later matches.
    auto second = std::find_if(kept.begin() + static_cast<std::ptrdiff_t>(i) + 1, kept.end(),
                               [&](const api::SurgeryInput& s) { return s.surgery_type_id == kept[i].surgery_type_id; });
    if (second == kept.end()) continue;
    auto& a = kept[i].side;
    auto& b = second->side;
    if (a && b && *a != *b) continue;
    // The first entry's side wins when both are equal: left, left becomes left, right. If only the
    // second has a side, the first takes the opposite one.
    if (a)
      b = opposite(*a);
    else if (b)
      a = opposite(*b);
    else {
      a = api::LimbSide::left;
      b = api::LimbSide::right;
    }
  }
  return kept;
}

Surgeries withSurgerySide(const Surgeries& surgeries, std::size_t position, std::optional<api::LimbSide> side) {
  if (position >= surgeries.size()) return surgeries;
  const api::IdText& id = surgeries[position].surgery_type_id;
  const bool paired = countOfId(surgeries, id) == 2;
  // Also guarantees that `side` holds a value where the pair's other entry is set below.
  if (paired && !side) return surgeries;
  Surgeries out = surgeries;
  out[position].side = side;
  if (paired) {
    for (std::size_t i = 0; i < out.size(); ++i)
      if (i != position && out[i].surgery_type_id == id) out[i].side = opposite(*side);
  }
  return out;
}

Surgeries surgeriesFor(const Surgeries& current, const std::vector<api::IdText>& ids, bool bilateral) {
  Surgeries out;
  for (const api::IdText& id : ids) {
    // This is the n-th occurrence of the id: reuse the n-th current entry of it.
    std::size_t seen = countOfId(out, id);
    std::optional<api::SurgeryInput> reused;
    for (const api::SurgeryInput& surgery : current) {
      if (surgery.surgery_type_id != id) continue;
      if (seen == 0) {
        reused = surgery;
        break;
      }
      --seen;
    }
    out.push_back(reused ? *reused : api::SurgeryInput{id, std::nullopt});
  }
  return normalizedSurgeries(out, bilateral);
}

std::vector<api::IdText> SurgeryInputs::distinctIds(const Surgeries& surgeries) {
  std::vector<api::IdText> ids;
  for (const api::SurgeryInput& surgery : surgeries)
    if (std::find(ids.begin(), ids.end(), surgery.surgery_type_id) == ids.end()) ids.push_back(surgery.surgery_type_id);
  return ids;
}

void ActCounts::add(std::string_view code) {
  for (auto& [known, count] : entries_) {
    if (known == code) {
      ++count;
      return;
    }
  }
  entries_.emplace_back(std::string(code), 1);
}

int ActCounts::countOf(std::string_view code) const {
  for (const auto& [known, count] : entries_)
    if (known == code) return count;
  return 0;
}

bool operator==(const ActCounts& a, const ActCounts& b) {
  // Codes are unique within each list, so equal sizes plus a matching count for each code of `a`
  // prove that `b` holds nothing more.
  if (a.entries_.size() != b.entries_.size()) return false;
  return std::all_of(a.entries_.begin(), a.entries_.end(),
                     [&](const auto& entry) { return b.countOf(entry.first) == entry.second; });
}

}  // namespace client::procedure_log
