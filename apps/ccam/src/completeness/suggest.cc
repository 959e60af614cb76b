/*
 * Finds complementary acts to propose by trying them out. For each priced line whose act is not
 * itself complementary, the complements of the billed activity are filtered through the reminders,
 * then a copy of the claim with the candidate added is quoted and compared with the base quote.
 * Each trial starts from the original claim, so suggestions are not tested in combination.
 */
#include "completeness/suggest.h"

#include <algorithm>
#include <set>

#include "billing/quote.h"

namespace ccam::completeness {

namespace {

bool contains(const std::vector<billing::Issue>& issues, const billing::Issue& issue) {
  return std::find(issues.begin(), issues.end(), issue) != issues.end();
}

// Whether the trial, with its one added line, raises nothing the base did not.
bool adds_no_issue(const billing::Quote& base, const billing::Quote& trial) {
  // The trial needs at least one line, and its last line is taken to be the added act.
  const auto& added = trial.lines.back();
  if (!added.priced || !added.issues.empty()) return false;
  for (const auto& issue : trial.issues)
    if (!contains(base.issues, issue)) return false;
  // Leaves out the added line, so that index j compares the same position in both quotes.
  const std::size_t shared = std::min(trial.lines.size() - 1, base.lines.size());
  for (std::size_t j = 0; j < shared; ++j) {
    const auto& t = trial.lines[j];
    const auto& b = base.lines[j];
    if (t.priced != b.priced) return false;
    for (const auto& issue : t.issues)
      if (!contains(b.issues, issue)) return false;
  }
  return true;
}

}  // namespace

std::vector<Suggestion> suggest(const domain::Nomenclature& reference, const reminders::Reminders& reminders,
                                const billing::Claim& claim) {
  const billing::Quote base = billing::quote(reference, claim);
  // Holds the acts already coded and, later, each candidate tried.
  std::set<domain::ActCode> taken;
  for (const auto& l : claim.lines) taken.insert(l.act);
  std::vector<Suggestion> out;
  if (reminders.empty()) return out;

  for (std::size_t i = 0; i < base.lines.size(); ++i) {
    const auto& line = base.lines[i];
    if (!line.priced || !line.kind || *line.kind == domain::ActKind::complementary || !line.activity)
      continue;
    const auto* billed = reference.version_at(line.act, claim.date);
    if (!billed) continue;
    const auto* activity = billed->activity(*line.activity);
    if (!activity) continue;

    for (const auto& complement : activity->complements) {
      const domain::ActCode& c = complement.act;
      const auto* version = reference.version_at(c, claim.date);
      if (!version || version->kind != domain::ActKind::complementary) continue;
      // Must stay ahead of the insertion into taken: an act that no rule proposes after this line
      // remains open to a later billed line.
      if (!reminders.remind(reference, {line.act, *billed}, {c, *version})) continue;
      // Tried once per call, whether it is kept or not.
      if (!taken.insert(c).second) continue;

      billing::Claim trial = claim;
      trial.lines.push_back(billing::ClaimLine{.act = c});
      if (adds_no_issue(base, billing::quote(reference, trial))) out.push_back({i, c});
    }
  }
  return out;
}

}  // namespace ccam::completeness
