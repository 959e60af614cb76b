/*
 * Ranks the acts that go with those already coded. The companion lists of the coded acts are
 * merged into one strength per act, acts already coded or not in force on the date are dropped,
 * and the rest are sorted, cut to the limit, scored against the first and checked for conflicts
 * with the coded acts.
 */
#include "companions/suggest.h"

#include <algorithm>
#include <map>
#include <set>

namespace ccam::companions {

namespace {

struct Kept {
  domain::ActCode act;
  Rank rank;
  const domain::ActVersion* version;
};

// Looks through every activity of each coded act in force that is not itself complementary; being
// listed by another complementary act does not count.
bool accepted_by_coded(const domain::Nomenclature& reference, const std::set<domain::ActCode>& coded,
                       const domain::ActCode& act, const domain::Date& date) {
  for (const auto& c : coded) {
    const auto* v = reference.version_at(c, date);
    if (!v || v->kind == domain::ActKind::complementary) continue;
    for (const auto& activity : v->activities)
      for (const auto& ref : activity.complements)
        if (ref.act == act) return true;
  }
  return false;
}

}  // namespace

std::vector<Companion> suggest(const domain::Nomenclature& reference, const Companions& table,
                               std::span<const domain::ActCode> coded_list, const domain::Date& date) {
  // A set, so an act coded twice adds its frequencies once.
  const std::set<domain::ActCode> coded(coded_list.begin(), coded_list.end());
  if (coded.empty()) return {};

  std::map<domain::ActCode, Rank> merged;
  for (const auto& c : coded) {
    const auto listed = table.of(c);
    for (std::size_t i = 0; i < listed.size(); ++i) {
      // A new act starts at strength 0 and the addition below applies to it too: 4000 at position
      // 3 in one list and 2500 at position 0 in another give strength 6500 and best position 0.
      auto [it, fresh] = merged.try_emplace(listed[i].act, Rank{i, 0});
      Rank& r = it->second;
      // Saturates rather than wraps for an absurdly long list of coded acts.
      r.strength =
          r.strength > UINT32_MAX - listed[i].frequency ? UINT32_MAX : r.strength + listed[i].frequency;
      r.best_position = std::min(r.best_position, i);
    }
  }

  std::vector<Kept> kept;
  for (const auto& [act, rank] : merged) {
    if (coded.contains(act)) continue;
    const auto* version = reference.version_at(act, date);
    if (version) kept.push_back({act, rank, version});
  }
  std::stable_sort(kept.begin(), kept.end(), [](const Kept& a, const Kept& b) {
    if (a.rank.strength != b.rank.strength) return a.rank.strength > b.rank.strength;
    if (a.rank.best_position != b.rank.best_position) return a.rank.best_position < b.rank.best_position;
    return a.act < b.act;
  });
  if (kept.size() > kMaxSuggestions) kept.erase(kept.begin() + kMaxSuggestions, kept.end());

  std::vector<Companion> out;
  if (kept.empty()) return out;
  const std::uint64_t top = kept.front().rank.strength;
  // Half of top is added to round to the nearest: 4000 against 9807 gives (4000000 + 4903) / 9807
  // = 408, where plain division would give 407.
  for (const auto& k : kept) {
    // A strength is never 0 (frequencies start at 1), so top is positive.
    const auto score = (std::uint64_t{k.rank.strength} * 1000 + top / 2) / top;
    bool warning = std::any_of(coded.begin(), coded.end(),
                               [&](const domain::ActCode& c) { return reference.incompatible(c, k.act); });
    if (!warning && k.version->kind == domain::ActKind::complementary)
      warning = !accepted_by_coded(reference, coded, k.act, date);
    out.push_back({k.act, static_cast<std::uint16_t>(std::min<std::uint64_t>(score, 1000)), warning});
  }
  return out;
}

}  // namespace ccam::companions
