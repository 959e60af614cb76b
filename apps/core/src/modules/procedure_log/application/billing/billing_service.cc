/*
 * Answers the register's billing requests by joining the stored profile and fee schedule, the
 * coding reference and the clock. A failing store ends a request with its error, while tariff
 * problems travel inside the result as issues. The quote of an entry is handed to Pricing; a
 * simulation follows its own path here, where sides, prices, total, verdict and companions are
 * computed in that order. The service keeps nothing between calls, so a changed profile or
 * schedule counts from the next request.
 */
#include "modules/procedure_log/application/billing/billing_service.h"

#include <algorithm>

namespace procedure_log::application::billing {

namespace {

using domain::values::LimbSide;
using Kind = BillingIssue::Kind;

// The companions of the codes, without those already suggested as complements or
// dismissed.
std::vector<CompanionAct> filtered_companions(const domain::reference::ActReference& reference,
                                              const std::vector<std::string>& codes,
                                              const std::vector<std::string>& excluded,
                                              const calendar::CalendarDate& date) {
  auto found = reference.companions(codes, date);
  // A code is dropped whichever list put it in excluded: with YYYY188 excluded, the companions
  // YYYY188 and PAFA010 leave PAFA010 alone.
  std::erase_if(found, [&](const CompanionAct& act) {
    return std::find(excluded.begin(), excluded.end(), act.code) != excluded.end();
  });
  return found;
}

void add_suggested(const TariffLine& line, std::vector<std::string>& excluded) {
  for (const auto& suggestion : line.suggestions) excluded.push_back(suggestion.code);
}

}  // namespace

Verdict verdict_of(std::span<const BillingIssue> general, std::span<const TariffLine* const> lines) {
  // Both flags cover the general issues and the lines' own, so one halting issue on a single line
  // decides for the whole list.
  bool any = !general.empty();
  bool halting = std::any_of(general.begin(), general.end(), [](const BillingIssue& i) { return i.is_halting(); });
  for (const TariffLine* line : lines) {
    any = any || !line->issues.empty();
    halting = halting || std::any_of(line->issues.begin(), line->issues.end(),
                                     [](const BillingIssue& i) { return i.is_halting(); });
  }
  // Halting is tested first because a halting issue also sets any; in the other order it would
  // come out as review.
  if (halting) return Verdict::not_billable;
  return any ? Verdict::review : Verdict::billable;
}

ProcedureLogResult<ProfileState> BillingService::profile() const {
  RESULT_TRY(auto stored, profiles_->get());
  ProfileState out{std::move(stored), std::nullopt};
  // Without a stored profile the grid stays empty; that is a normal state, not an error.
  if (out.profile) out.grid = reference_->grid(*out.profile, clock_->today());
  return out;
}

ProcedureLogResult<ProfileState> BillingService::save_profile(const domain::profile::BillingProfile& profile) {
  // A failed write returns here, before the read back, so no state is reported for a profile that
  // was not stored.
  RESULT_TRY_VOID(profiles_->save(profile));
  return this->profile();
}

ProcedureLogResult<RedevanceState> BillingService::redevance() const {
  RESULT_TRY(auto schedule, profiles_->redevance());
  // The rate is taken before the schedule is moved into the result. The members are initialized in
  // order, so asking for it inside the braces would read a moved-from schedule.
  const auto rate = schedule.rate_on(clock_->today()).basis_points();
  return RedevanceState{std::move(schedule), rate};
}

ProcedureLogResult<RedevanceState> BillingService::save_redevance(const domain::redevance::RedevanceSchedule& schedule) {
  RESULT_TRY_VOID(profiles_->save_redevance(schedule));
  return redevance();
}

ProcedureLogResult<ProcedureQuote> BillingService::quote(const domain::entry::ProcedureContent& content) const {
  RESULT_TRY(auto items, catalogs_->all());
  const domain::catalog::CatalogIndex index(*items);
  RESULT_TRY(auto stored, profiles_->get());
  // Pricing only borrows the index, which is a local here, so the quote must be finished before
  // this method returns.
  return Pricing(index, *reference_, std::move(stored)).quote(content);
}

ProcedureLogResult<SimulationOutcome> BillingService::simulate(const Simulation& simulation) const {
  if (simulation.acts.size() > kMaxSimulatedActs) return result::unexpected(domain::DomainError::SimulationTooLarge);
  std::optional<domain::profile::BillingProfile> profile = simulation.profile;
  // The store is read only when the simulation brings no profile. Finding nothing stored is not an
  // error and leads to the unpriced branch below.
  if (!profile) {
    RESULT_TRY(auto stored, profiles_->get());
    profile = std::move(stored);
  }

  const auto& acts = simulation.acts;
  std::vector<std::optional<LimbSide>> given;
  given.reserve(acts.size());
  for (const auto& act : acts) given.push_back(act.side);
  // Twins are told by equal code text, as a simulation has no catalog ids to compare.
  const auto sides = attribute_sides(simulation.bilateral, given,
                                     [&](std::size_t a, std::size_t b) { return acts[a].code == acts[b].code; });

  SimulationOutcome out;
  out.lines.reserve(acts.size());
  if (!profile) {
    for (std::size_t i = 0; i < acts.size(); ++i) {
      TariffLine line;
      if (const auto found = reference_->act(acts[i].code, simulation.date, std::nullopt)) {
        line.label = found->label;
        line.kind = found->kind;
        line.known = true;
      }
      out.lines.push_back({std::move(line), acts[i].code, sides[i]});
    }
    out.issues.push_back(BillingIssue::of(Kind::ProfileMissing));
  } else {
    // A simulation knows nothing of the patient's coverage: the standard one.
    domain::reference::TariffRequest request{acts,           simulation.date, simulation.birth_date,
                                             *profile,       simulation.sex,  domain::fees::Beneficiary::standard};
    // The request holds its own copy of the acts, so the caller's simulation is unchanged. Each
    // side is overwritten, even with none: outside a bilateral simulation a given side is dropped
    // before pricing.
    for (std::size_t i = 0; i < acts.size(); ++i) request.acts[i].side = sides[i];
    auto priced = reference_->quote(request);
    std::int64_t total = 0;
    for (std::size_t i = 0; i < acts.size(); ++i) {
      // Lines are matched to acts by position. Should the reference return fewer, the remaining
      // acts get default lines, which keeps one line per act.
      TariffLine line = i < priced.lines.size() ? std::move(priced.lines[i]) : TariffLine{};
      if (line.priced) total = saturating_add(total, line.amount.value);
      out.lines.push_back({std::move(line), acts[i].code, sides[i]});
    }
    out.total = total;
    out.grid = std::move(priced.grid);
    out.issues = std::move(priced.issues);
  }

  // These pointers reach into out.lines, which must not grow or shrink until the verdict is
  // computed.
  std::vector<const TariffLine*> lines;
  std::vector<std::string> codes;
  std::vector<std::string> excluded;
  for (const auto& line : out.lines) {
    lines.push_back(&line.line);
    codes.push_back(line.code);
    add_suggested(line.line, excluded);
  }
  out.verdict = verdict_of(out.issues, lines);
  out.companions = filtered_companions(*reference_, codes, excluded, simulation.date);
  return out;
}

std::vector<CompanionAct> BillingService::companions(const domain::entry::ProcedureContent& content,
                                                     const ProcedureQuote& quote) const {
  std::vector<std::string> codes;
  // Starts from a copy of the dismissed codes, to which each line adds its suggestions. A line
  // without a code gives nothing to look up and is skipped in codes.
  std::vector<std::string> excluded = content.billing.dismissed_suggestions;
  for (const auto& line : quote.lines) {
    if (line.code) codes.push_back(*line.code);
    add_suggested(line.line, excluded);
  }
  return filtered_companions(*reference_, codes, excluded, content.surgery_date);
}

}  // namespace procedure_log::application::billing
