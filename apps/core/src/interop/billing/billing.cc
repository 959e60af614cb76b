/*
 * Converts billing profiles, clinic-fee schedules and simulations from the client, and turns
 * states, quotes and simulation outcomes into its records. Inbound functions validate step by step
 * and return the first error, so the order of their checks decides which error the client sees.
 * Quotes and simulations share one filling step for their priced lines and one conversion for
 * issues, which keeps the two views alike. Grids and companion acts are left to the reference
 * conversions, and act codings to those of the procedure log.
 */
#include "interop/billing/billing.h"

#include "interop/errors/errors.h"
#include "interop/procedure_log/procedure_log.h"
#include "interop/reference/reference.h"

namespace interop::billing {

namespace {

namespace ref = domain::reference;
using domain::profile::BillingProfile;
using procedure_log::date_from;
using procedure_log::date_to;

// Rates are in basis points: 10000 is 100 %, the highest rate accepted, and 1250 is 12.5 %.
constexpr std::uint16_t kFullRate = 10000;
// Changes read before the register's own count check refuses a longer schedule.
constexpr std::size_t kChangesRead = kMaxRedevanceChanges + 1;

std::string modifier_text(domain::billing::ModifierCode code) {
  // Modifier characters are ASCII letters and digits.
  return std::string(1, static_cast<char>(code.character()));
}

template <class Out, class In, class Convert>
std::vector<Out> all(const std::vector<In>& in, Convert convert) {
  std::vector<Out> out;
  out.reserve(in.size());
  for (const auto& item : in) out.push_back(convert(item));
  return out;
}

std::optional<api::LimbSide> side_to(const std::optional<domain::values::LimbSide>& side) {
  if (!side) return std::nullopt;
  return static_cast<api::LimbSide>(*side);
}

// Unwraps the amount to a plain number of cents; an absent price stays absent and does not become
// 0.
std::optional<std::int64_t> cents_to(const std::optional<ref::Cents>& cents) {
  if (!cents) return std::nullopt;
  return cents->value;
}

// The fields that quote and simulation lines share.
template <class Line>
void fill_line(Line& out, const ref::TariffLine& line, const std::optional<domain::values::LimbSide>& side) {
  out.in_reference = line.known;
  if (line.activity) out.activity = line.activity->value();
  out.phase = line.phase;
  out.association = association_to(line.association);
  // Only a priced line reached the association step.
  out.association_automatic = line.automatic && line.priced;
  out.side = side_to(side);
  // The unit price can be absent while the amount is always a number, so the priced flag sent with
  // them is what tells an unpriced line from one worth 0.
  out.base_price = cents_to(line.unit_price);
  out.rate = line.rate;
  out.amount = line.amount.value;
  out.priced = line.priced;
  out.activities = all<api::NumberedChoice>(line.options.activities, [](const auto& c) {
    return api::NumberedChoice{c.code.value(), c.label};
  });
  out.phases = all<api::NumberedChoice>(line.options.phases,
                                        [](const auto& c) { return api::NumberedChoice{c.code, c.label}; });
  out.modifier_choices = all<api::ModifierChoice>(line.options.modifiers, [](const auto& c) {
    return api::ModifierChoice{modifier_text(c.code), c.label};
  });
  out.issues = all<api::BillingIssue>(line.issues, issue_to);
  out.suggestions = all<api::ActSuggestion>(line.suggestions, [](const ref::SuggestedAct& s) {
    return api::ActSuggestion{s.code, s.label};
  });
}

}  // namespace

std::optional<api::AssociationCode> association_to(const std::optional<domain::billing::AssociationCode>& code) {
  if (!code) return std::nullopt;
  // Crosses by the code's position, so the boundary's enumeration must list the codes in that same
  // order.
  return static_cast<api::AssociationCode>(code->position());
}

Converted<BillingProfile> profile_from(const api::BillingProfile& profile) {
  // The three casts check nothing by themselves; create judges the combination, and a refusal is
  // answered with one code whatever its cause.
  auto created = BillingProfile::create(static_cast<domain::profile::Specialty>(profile.specialty),
                                        static_cast<domain::profile::Sector>(profile.sector),
                                        static_cast<domain::profile::PracticeOption>(profile.option));
  if (!created) return result::unexpected(bare(api::CoreErrorCode::unsupportedBillingProfile));
  return *created;
}

api::BillingProfile profile_to(const BillingProfile& profile) {
  return {static_cast<api::Specialty>(profile.specialty()), static_cast<api::ConventionSector>(profile.sector()),
          static_cast<api::PracticeOption>(profile.option())};
}

api::BillingProfileState profile_state_to(const app_billing::ProfileState& state) {
  api::BillingProfileState out;
  if (state.profile) out.profile = profile_to(*state.profile);
  if (state.grid) out.grid = reference::grid_to(*state.grid);
  return out;
}

Converted<domain::redevance::RedevanceSchedule> schedule_from(const api::RedevanceSchedule& schedule) {
  using domain::redevance::Redevance;
  // Checked before any change is read. It is also what allows the base rate to be dereferenced
  // further down without another test.
  if (schedule.base_rate > kFullRate) return result::unexpected(bare(api::CoreErrorCode::invalidInput));
  std::vector<domain::redevance::Change> changes;
  // Bounds the work on an oversized list. With 30 changes, 25 are read and the length is refused
  // after the loop; with 25, all are read and the register's own check decides.
  const std::size_t read = std::min(schedule.changes.size(), kChangesRead);
  changes.reserve(read);
  for (std::size_t i = 0; i < read; ++i) {
    const auto& change = schedule.changes[i];
    // Within one change the date is checked before the rate, so a change wrong in both answers
    // with the date's error.
    RESULT_TRY(auto date, date_from(change.date));
    if (change.rate > kFullRate) return result::unexpected(bare(api::CoreErrorCode::invalidInput));
    // Dereferenced without a test because the line above has already kept the rate within the full
    // rate.
    changes.emplace_back(date, *Redevance::from_basis_points(change.rate));
  }
  // Comes after the loop on purpose: a bad date or rate among the first 25 changes is reported
  // before the excess length.
  if (schedule.changes.size() > read) return result::unexpected(bare(api::CoreErrorCode::invalidInput));
  auto built = domain::redevance::RedevanceSchedule::create(*Redevance::from_basis_points(schedule.base_rate), changes);
  // The register's own reason is translated here, whereas the checks above answer with a fixed
  // code.
  if (!built) return result::unexpected(to_core(built.error()));
  return std::move(*built);
}

api::RedevanceState redevance_state_to(const app_billing::RedevanceState& state) {
  api::RedevanceState out;
  out.schedule.base_rate = state.schedule.base().basis_points();
  // The schedule keeps its changes by date: answered ascending.
  for (const auto& [date, rate] : state.schedule.changes())
    out.schedule.changes.push_back(api::RedevanceChange{date_to(date), rate.basis_points()});
  // The rate in force comes from the state as given; it is not worked out from the changes here.
  out.current_rate = state.rate;
  // Sent from the constant that also bounds the reading, so the limit the client is told and the
  // one applied cannot drift apart.
  out.max_changes = kMaxRedevanceChanges;
  return out;
}

api::AppliedModifier applied_modifier_to(const ref::AppliedModifier& m) {
  return api::AppliedModifier{modifier_text(m.code), m.label, m.coefficient, m.fixed.value};
}

// The kind decides which of date, first, second and limit are filled; the rest keep their
// defaults. The client therefore has to read the kind before the details.
api::BillingIssue issue_to(const ref::BillingIssue& issue) {
  using Kind = ref::BillingIssue::Kind;
  api::BillingIssue out;
  out.kind = static_cast<api::BillingIssueKind>(issue.kind);
  // Tells an issue that halts from one that does not, for every kind, so the client needs no list
  // of its own.
  out.rule_broken = issue.is_halting();
  switch (issue.kind) {
    case Kind::OutsideHistory:
      if (issue.history_start) out.date = date_to(*issue.history_start);
      break;
    case Kind::ActivityUnavailable:
    // The number crosses as text in the same field as modifiers and acts: phase 2 becomes "2".
    case Kind::PhaseUnavailable: out.first = std::to_string(issue.number); break;
    case Kind::ModifierNotAllowed:
    case Kind::ModifierAgeRestricted:
    case Kind::ModifierOncePerClaim:
      if (issue.modifier) out.first = modifier_text(*issue.modifier);
      break;
    // Here the number is a maximum rather than a name, so it goes into its own numeric field.
    case Kind::TooManyModifiers: out.limit = issue.number; break;
    case Kind::IncompatibleModifiers:
      if (issue.modifier) out.first = modifier_text(*issue.modifier);
      if (issue.second_modifier) out.second = modifier_text(*issue.second_modifier);
      break;
    case Kind::IncompatibleActs:
      out.first = issue.act;
      out.second = issue.second_act;
      break;
    // The remaining kinds need no details: they cross with just their kind and the rule_broken
    // flag.
    default: break;
  }
  return out;
}

Converted<app_billing::Simulation> simulation_from(const api::SimulationInput& input) {
  app_billing::Simulation out;
  RESULT_TRY(out.date, date_from(input.date));
  // An absent profile is accepted and stays absent, but one that is present must be an allowed
  // combination. The birth date is treated the same way.
  if (input.profile) {
    RESULT_TRY(out.profile, profile_from(*input.profile));
  }
  if (input.birth_date) {
    RESULT_TRY(out.birth_date, date_from(*input.birth_date));
  }
  if (input.sex) out.sex = static_cast<domain::values::Sex>(*input.sex);
  out.bilateral = input.bilateral;
  out.acts.reserve(input.acts.size());
  for (const auto& act : input.acts) {
    // The first act whose coding cannot be read fails the whole simulation, so a partial list of
    // acts is never priced.
    RESULT_TRY(auto coding, procedure_log::coding_from(act.activity, act.phase, act.modifiers, act.association,
                                                       act.side));
    // The code goes on untouched: one the reference lacks is an issue of its line.
    out.acts.push_back(ref::TariffLineRequest{act.code, std::move(coding.modifiers), coding.activity,
                                              coding.phase, coding.side, coding.association});
  }
  return out;
}

api::SimulationQuote simulation_to(const app_billing::SimulationOutcome& outcome) {
  api::SimulationQuote out;
  if (outcome.grid) out.grid = reference::grid_to(*outcome.grid);
  out.lines.reserve(outcome.lines.size());
  for (const auto& simulated : outcome.lines) {
    api::SimulationLine line;
    const auto& l = simulated.line;
    line.code = simulated.code;
    line.label = l.label;
    if (l.kind) line.kind = static_cast<api::ActKind>(*l.kind);
    // Fills the fields shared with quotes. Code, label, kind and applied modifiers belong to
    // simulation lines alone and are set around this call.
    fill_line(line, l, simulated.side);
    line.modifiers = all<api::AppliedModifier>(l.modifiers, applied_modifier_to);
    out.lines.push_back(std::move(line));
  }
  out.total = outcome.total;
  out.issues = all<api::BillingIssue>(outcome.issues, issue_to);
  out.verdict = static_cast<api::CodingVerdict>(outcome.verdict);
  out.companions = reference::companions_to(outcome.companions);
  return out;
}

// The companions are passed beside the quote because, unlike a simulation's outcome, it is not the
// source of them here.
api::ProcedureQuote quote_to(const app_billing::ProcedureQuote& quote, const std::vector<ref::CompanionAct>& companions) {
  api::ProcedureQuote out;
  if (quote.grid) out.grid = reference::grid_to(*quote.grid);
  out.lines.reserve(quote.lines.size());
  for (const auto& quoted : quote.lines) {
    api::QuoteLine line;
    // A quoted line belongs to a recorded act and carries its id, which a simulated line does not
    // have.
    line.codification_id = quoted.act_id.to_string();
    line.code = quoted.code;
    fill_line(line, quoted.line, quoted.side);
    out.lines.push_back(std::move(line));
  }
  out.ccam_total = quote.total;
  out.issues = all<api::BillingIssue>(quote.issues, issue_to);
  out.payment_summary = procedure_log::summary_to(quote.payment);
  // Findings concern the procedure as a whole, so they are listed beside the lines and not within
  // them.
  for (const auto& f : quote.findings)
    out.findings.push_back(api::ComplianceFinding{static_cast<api::ComplianceRule>(f.rule),
                                                  static_cast<api::ComplianceSeverity>(f.severity), f.value});
  out.companions = reference::companions_to(companions);
  return out;
}

}  // namespace interop::billing
