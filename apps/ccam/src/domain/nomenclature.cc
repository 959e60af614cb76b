/*
 * Answers dated questions about acts: which version is in force, what it costs, how it may be
 * coded, what it cannot be billed with, and how two releases differ. Dated queries on a code find
 * the act by binary search, then its version at the date, and a null at either step becomes an
 * empty answer. The search relies on the constructor leaving the acts sorted and unique. Partner
 * lists and chapter counts are computed on demand and kept, so some const calls write to shared
 * caches.
 */
#include "domain/nomenclature.h"

#include <algorithm>

namespace ccam::domain {

Nomenclature::Nomenclature(Release release, std::vector<Act> acts, Chapters chapters, std::vector<ActPair> pairs,
                           Rules rules, Labels labels)
    : release_(release),
      acts_(std::move(acts)),
      chapters_(std::move(chapters)),
      rules_(std::move(rules)),
      labels_(std::move(labels)) {
  // Stability puts the first given of equal codes at the head of its run, which is the one unique
  // keeps.
  std::stable_sort(acts_.begin(), acts_.end(), [](const Act& a, const Act& b) { return a.code() < b.code(); });
  acts_.erase(std::unique(acts_.begin(), acts_.end(), [](const Act& a, const Act& b) { return a.code() == b.code(); }),
              acts_.end());
  for (const auto& [a, b] : pairs)
    if (a != b) incompatible_.insert(std::minmax(a, b));
}

// The pointer aims into acts_, so it holds only while this object lives and is not assigned to.
const Act* Nomenclature::act(const ActCode& code) const {
  auto it = std::lower_bound(acts_.begin(), acts_.end(), code, [](const Act& a, const ActCode& c) { return a.code() < c; });
  return it != acts_.end() && it->code() == code ? &*it : nullptr;
}

const ActVersion* Nomenclature::version_at(const ActCode& code, const Date& date) const {
  const Act* a = act(code);
  return a ? a->version_at(date) : nullptr;
}

std::vector<std::pair<const Act*, const ActVersion*>> Nomenclature::acts_in_force(const Date& date) const {
  std::vector<std::pair<const Act*, const ActVersion*>> out;
  for (const auto& a : acts_)
    if (const ActVersion* v = a.version_at(date)) out.emplace_back(&a, v);
  return out;
}

std::optional<Cents> Nomenclature::price(const ActCode& code, ActivityCode activity, PhaseCode phase, GridCode grid,
                                         const Date& date) const {
  // Each step hands its null to the next, so an unknown code, activity or phase gives nothing, as
  // does a grid without a price.
  const ActVersion* v = version_at(code, date);
  const Activity* a = v ? v->activity(activity) : nullptr;
  const Phase* p = a ? a->phase(phase) : nullptr;
  return p ? p->prices.get(grid) : std::nullopt;
}

std::optional<GridCode> Nomenclature::grid_for(PsContext context, const Date& date) const {
  return rules_.grid(context, BeneficiaryContext{1}, date);
}

std::optional<GridCode> Nomenclature::grid_for(PsContext context, BeneficiaryContext beneficiary,
                                               const Date& date) const {
  if (auto grid = rules_.grid(context, beneficiary, date)) return grid;
  return grid_for(context, date);
}

std::optional<CodingOptions> Nomenclature::coding_options(const ActCode& code, const Date& date, GridCode grid) const {
  const ActVersion* v = version_at(code, date);
  if (!v) return std::nullopt;
  CodingOptions out;
  for (const auto& a : v->activities) {
    ActivityOption option{a.code, {}, {}};
    for (const auto& p : a.phases) option.phases.push_back(p.code);
    for (ModifierCode m : a.modifiers.iter()) {
      // A modifier without a tariff in this grid at this date stays listed, with an empty tariff.
      const ModifierTariff* t = rules_.modifier_tariff(m, grid, date);
      option.modifiers.push_back({m, t ? std::optional(*t) : std::nullopt});
    }
    out.activities.push_back(std::move(option));
  }
  return out;
}

bool Nomenclature::incompatible(const ActCode& a, const ActCode& b) const {
  return incompatible_.contains(std::minmax(a, b));
}

const std::vector<ActCode>& Nomenclature::incompatible_with(const ActCode& code) const {
  static const std::vector<ActCode> kNone;
  const auto& map = incompatible_map_.get([this] {
    std::map<ActCode, std::vector<ActCode>> m;
    // A pair is stored once, lower code first, so it is entered under both codes to make the
    // lookup symmetric.
    for (const auto& [a, b] : incompatible_) {
      m[a].push_back(b);
      m[b].push_back(a);
    }
    for (auto& [c, list] : m) std::sort(list.begin(), list.end());
    return m;
  });
  auto it = map.find(code);
  return it == map.end() ? kNone : it->second;
}

std::vector<const Chapter*> Nomenclature::chapter_path(const ActVersion& version) const {
  if (!version.chapter) return {};
  return chapters_.path(*version.chapter);
}

std::shared_ptr<const std::map<std::uint32_t, std::size_t>> Nomenclature::chapter_act_counts(
    const Date& date) const {
  {
    // The lock covers the cache check and the store but not the counting, so two threads may count
    // the same date at once. The later store replaces the earlier, and a map already handed out
    // lives on through its shared pointer.
    std::lock_guard hold(last_counts_.mutex);
    if (last_counts_.counts && last_counts_.date == date) return last_counts_.counts;
  }
  std::map<std::uint32_t, std::size_t> direct;
  for (const auto& a : acts_) {
    const ActVersion* v = a.version_at(date);
    if (v && v->chapter) ++direct[*v->chapter];
  }
  auto totals = std::make_shared<std::map<std::uint32_t, std::size_t>>();
  // Counts climb the chapter path: 3 acts directly in one sub-chapter and 2 in its sibling add 5
  // to their parent.
  for (const auto& [id, count] : direct)
    for (const Chapter* c : chapters_.path(id)) (*totals)[c->id] += count;
  std::lock_guard hold(last_counts_.mutex);
  last_counts_.date = date;
  last_counts_.counts = std::move(totals);
  return last_counts_.counts;
}

Diff Nomenclature::diff(const Nomenclature& old_ref, const Nomenclature& new_ref) {
  // Each release is judged on its own effective date, so an act that is present but not in force
  // counts as absent. One act can be both relabelled and repriced.
  const Date d_old = old_ref.release_.effective_date;
  const Date d_new = new_ref.release_.effective_date;
  Diff out;
  for (const auto& a : old_ref.acts_)
    if (a.version_at(d_old) && !new_ref.version_at(a.code(), d_new)) out.removed.push_back(a.code());
  for (const auto& a : new_ref.acts_) {
    const ActVersion* now = a.version_at(d_new);
    if (!now) continue;
    const ActVersion* before = old_ref.version_at(a.code(), d_old);
    if (!before) {
      out.added.push_back(a.code());
      continue;
    }
    if (before->long_label != now->long_label) out.relabelled.push_back(a.code());
    if (prices(before->activities) != prices(now->activities)) out.repriced.push_back(a.code());
  }
  return out;
}

}  // namespace ccam::domain
