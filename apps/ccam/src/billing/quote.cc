/*
 * Prices a claim in stages that build on each other. Lines are first resolved one by one to a
 * version, activity, phase, unit price and modifiers; those with a unit price then go through the
 * association step together, and the ones it does not refuse get an amount. The checks over the
 * whole claim follow, then the sum. A line index means the same line in the claim, the resolutions
 * and the quote.
 */
#include "billing/quote.h"

#include <algorithm>

#include "billing/association.h"
#include "billing/checks.h"

namespace ccam::billing {

namespace {

using checks::Resolution;
using domain::ActivityCode;
using domain::PhaseCode;

// An activity named by the line is taken or refused, with no fallback. Otherwise the claim's
// default, activity 1 and the version's first are tried in turn, so the last issue arises only for
// a version without activities.
const domain::Activity* pick_activity(const domain::ActVersion& version, const ClaimLine& line,
                                      ActivityCode default_activity, QuotedLine& out) {
  if (line.activity) {
    const auto* a = version.activity(*line.activity);
    if (!a) out.issues.push_back(Issue::ActivityUnavailable{*line.activity});
    return a;
  }
  const auto* a = version.activity(default_activity);
  if (!a) a = version.activity(*ActivityCode::create(1));
  if (!a && !version.activities.empty()) a = &version.activities.front();
  if (!a) out.issues.push_back(Issue::ActivityUnavailable{default_activity});
  return a;
}

// Same scheme as pick_activity: a named phase has no fallback; otherwise phase 0 is tried, then
// the activity's first.
const domain::Phase* pick_phase(const domain::Activity& activity, const ClaimLine& line, QuotedLine& out) {
  if (line.phase) {
    const auto* p = activity.phase(*line.phase);
    if (!p) out.issues.push_back(Issue::PhaseUnavailable{*line.phase});
    return p;
  }
  const PhaseCode zero = *PhaseCode::create(0);
  const auto* p = activity.phase(zero);
  if (!p && !activity.phases.empty()) p = &activity.phases.front();
  if (!p) out.issues.push_back(Issue::PhaseUnavailable{zero});
  return p;
}

void apply_modifiers(const domain::Nomenclature& reference, const Claim& claim, const ClaimLine& line,
                     const domain::Activity& activity, QuotedLine& out) {
  const auto& rules = reference.rules();
  // Sorted on a copy because std::unique drops only adjacent repeats; a modifier given twice is
  // thus applied once.
  std::vector<domain::ModifierCode> codes = line.modifiers;
  std::sort(codes.begin(), codes.end());
  codes.erase(std::unique(codes.begin(), codes.end()), codes.end());

  for (const auto code : codes) {
    if (!activity.modifiers.contains(code)) {
      out.issues.push_back(Issue::ModifierNotAllowed{code});
      continue;
    }
    if (claim.birth_date) {
      const auto* limit = rules.modifier_age_limit(code, claim.date);
      if (limit && !limit->allows(*claim.birth_date, claim.date)) {
        out.issues.push_back(Issue::ModifierAgeRestricted{code});
        continue;
      }
    }
    // Without a tariff the modifier is kept with a neutral coefficient and no fixed amount, so it
    // still takes part in the compatibility test below.
    const auto* tariff = rules.modifier_tariff(code, claim.grid, claim.date);
    out.modifiers.push_back(tariff ? AppliedModifier{code, tariff->coefficient, tariff->fixed}
                                   : AppliedModifier{code, domain::Rate{1000}, domain::Cents{0}});
  }

  const auto& applied = out.modifiers;
  for (std::size_t i = 0; i < applied.size(); ++i)
    for (std::size_t j = i + 1; j < applied.size(); ++j)
      if (!rules.modifiers_compatible(applied[i].code, applied[j].code, claim.date)) {
        const auto pair = std::minmax(applied[i].code, applied[j].code);
        out.issues.push_back(Issue::IncompatibleModifiers{pair.first, pair.second});
      }

  // Only modifiers that change the price count: with 1200 and 0, 1000 and 500, 1000 and 0, the
  // count is 2. Going over the maximum adds an issue but removes no modifier.
  const auto priced = std::count_if(applied.begin(), applied.end(), [](const AppliedModifier& m) {
    return m.coefficient.value != 1000 || m.fixed.value != 0;
  });
  if (auto maximum = rules.max_priced_modifiers(claim.date); maximum && priced > *maximum)
    out.issues.push_back(Issue::TooManyModifiers{*maximum});
}

// Steps that stop leave the line without a resolution.
std::optional<Resolution> resolve(const domain::Nomenclature& reference, const Claim& claim,
                                  const ClaimLine& line, QuotedLine& out) {
  const auto* act = reference.act(line.act);
  if (!act) {
    out.issues.push_back(Issue::NotInReference{});
    return std::nullopt;
  }
  const auto* version = act->version_at(claim.date);
  if (!version) {
    out.issues.push_back(Issue::NotInForce{});
    return std::nullopt;
  }
  out.kind = version->kind;
  if (claim.sex && version->sex && *claim.sex != *version->sex) out.issues.push_back(Issue::SexRestricted{});

  const auto* activity = pick_activity(*version, line, claim.default_activity, out);
  if (!activity) return std::nullopt;
  out.activity = activity->code;
  const auto* phase = pick_phase(*activity, line, out);
  if (!phase) return std::nullopt;
  out.phase = phase->code;

  // A missing price does not stop the line: age and modifiers are still examined and the
  // resolution is returned, but the line gets no amount.
  out.unit_price = phase->prices.get(claim.grid);
  if (!out.unit_price) out.issues.push_back(Issue::NoTariff{});

  if (claim.birth_date) {
    if (auto age = domain::elapsed(domain::AgeUnit::years, *claim.birth_date, claim.date)) {
      // Both bounds are inclusive: with limits of 2 and 15 years, ages 2 and 15 pass.
      if ((phase->min_age && *age < *phase->min_age) || (phase->max_age && *age > *phase->max_age))
        out.issues.push_back(Issue::AgeRestricted{});
    }
  }
  apply_modifiers(reference, claim, line, *activity, out);
  return Resolution{version, activity};
}

}  // namespace

Quote quote(const domain::Nomenclature& reference, const Claim& claim) {
  Quote q{.lines = {}, .issues = {}, .total = domain::Cents{0}, .date = claim.date, .grid = claim.grid};
  q.lines.reserve(claim.lines.size());
  for (const auto& line : claim.lines) q.lines.push_back(QuotedLine{.act = line.act});

  const auto& history_start = reference.release().history_start;
  // The first day of the history is itself accepted. Before it nothing is resolved: the lines
  // carry only their act and the total stays 0.
  if (claim.date < history_start) {
    q.issues.push_back(Issue::OutsideHistory{history_start});
    return q;
  }

  std::vector<std::optional<Resolution>> resolutions;
  resolutions.reserve(claim.lines.size());
  for (std::size_t i = 0; i < claim.lines.size(); ++i)
    resolutions.push_back(resolve(reference, claim, claim.lines[i], q.lines[i]));

  std::vector<association::Candidate> candidates;
  for (std::size_t i = 0; i < claim.lines.size(); ++i) {
    const auto& l = q.lines[i];
    // resolve sets kind and activity before the unit price, so a line that passes here has all
    // three and the dereferences below hold.
    if (!l.unit_price) continue;
    candidates.push_back({.line = i,
                          .amount = *l.unit_price,
                          .activity = *l.activity,
                          .association = claim.lines[i].association,
                          .kind = *l.kind,
                          .side = claim.lines[i].side});
  }
  for (auto& a : association::assign(candidates, reference.rules(), claim.grid, claim.date)) {
    auto& l = q.lines[a.line];
    l.association = a.association;
    l.automatic = a.automatic;
    l.rate = a.rate;
    if (a.issue) {
      l.issues.push_back(std::move(*a.issue));
    } else {
      // For 10000 cents, two modifiers of 1200, one of them with a fixed 300, and a rate of 500:
      // 10000 x 1.4 x 0.5 + 300 = 7300 cents.
      l.amount = pricing::line_amount(*l.unit_price, l.modifiers, l.rate);
      l.priced = true;
    }
  }

  // Kept apart while the checks hold a read-only view of q.lines, then moved onto the lines once
  // the last check has run.
  std::vector<std::pair<std::size_t, Issue>> line_issues;
  checks::Output out{q.issues, line_issues};
  const checks::Input in{reference, claim, resolutions, q.lines};
  checks::incompatible_acts(in, out);
  checks::single_use_modifiers(in, out);
  checks::exclusive_modifiers_across_lines(in, out);
  checks::complements_have_a_main_act(in, out);
  for (auto& [i, issue] : line_issues) q.lines[i].issues.push_back(std::move(issue));

  for (const auto& l : q.lines)
    if (l.priced) q.total = domain::Cents::saturating_add(q.total, l.amount);
  return q;
}

}  // namespace ccam::billing
