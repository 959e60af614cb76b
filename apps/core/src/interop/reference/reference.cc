/*
 * Turns the coding reference's domain values into API records, building each as a fresh copy.
 * Small converters for dates, amounts, phases and modifiers feed the larger ones, and lists go
 * through one shared helper, so an act sheet is assembled from its leaves up. No converter here
 * returns an error: absent values stay absent and empty lists stay empty. They share no state, so
 * they can be called in any order.
 */
#include "interop/reference/reference.h"

#include "interop/procedure_log/procedure_log.h"

namespace interop::reference {

namespace {

using procedure_log::count_to;
using procedure_log::date_to;

// Overloads the imported date_to for dates that may be missing, so callers use one name for both
// kinds.
std::optional<api::CalendarDate> date_to(const std::optional<ref::Date>& date) {
  if (!date) return std::nullopt;
  return procedure_log::date_to(*date);
}

// An absent price stays absent rather than becoming 0, which would read as free. Cents are not
// scaled: 2500 crosses as 2500.
std::optional<std::int64_t> cents_to(const std::optional<ref::Cents>& cents) {
  if (!cents) return std::nullopt;
  return cents->value;
}

// Out cannot be deduced from the arguments, so each caller names it. Order and repeats are kept.
template <class Out, class In, class Convert>
std::vector<Out> all(const std::vector<In>& in, Convert convert) {
  std::vector<Out> out;
  out.reserve(in.size());
  for (const auto& item : in) out.push_back(convert(item));
  return out;
}

api::ReferenceActSummary summary_to(const ref::CodeLabel& act) { return {act.code, act.label}; }

api::ReferencePhase phase_to(const ref::PhaseDetails& phase) {
  return {phase.code, phase.min_age, phase.max_age, cents_to(phase.price),
          all<api::GridTariff>(phase.tariffs, [](const ref::GridTariff& t) {
            return api::GridTariff{grid_to(t.grid), t.amount.value};
          })};
}

api::ReferenceModifier modifier_to(const ref::ModifierDetails& modifier) {
  // Parentheses pick the count-and-character constructor, so 'A' gives "A"; braces would make a
  // two-character text out of 1 and the code.
  return {std::string(1, modifier.code), modifier.label, modifier.coefficient, cents_to(modifier.amount)};
}

api::ReferenceActivity activity_to(const ref::ActivityDetails& activity) {
  return {activity.code, all<api::ReferencePhase>(activity.phases, phase_to),
          all<api::ReferenceModifier>(activity.modifiers, modifier_to),
          all<api::ReferenceActSummary>(activity.complements, summary_to)};
}

api::ReferenceActVersion version_to(const ref::ActVersionSummary& version) {
  return {procedure_log::date_to(version.start), date_to(version.end), version.label, cents_to(version.price)};
}

api::Reimbursement reimbursement_to(ref::Reimbursement r) {
  // There is no default branch, so a compiler can warn when a new enumerator has no case.
  switch (r) {
    case ref::Reimbursement::reimbursable: return api::Reimbursement::reimbursable;
    case ref::Reimbursement::not_reimbursable: return api::Reimbursement::notReimbursable;
    case ref::Reimbursement::under_conditions: return api::Reimbursement::conditional;
  }
  return api::Reimbursement::reimbursable;
}

}  // namespace

api::TariffGrid grid_to(const ref::TariffGrid& grid) { return {grid.code.value, grid.label}; }

api::ReferenceInfo info_to(const ref::ReferenceInfo& info) {
  // The record is filled by position, so this order must follow the field order of the API record.
  return {info.label,         info.release_number,           date_to(info.effective_date),
          date_to(info.history_start), count_to(info.acts_in_force), info.built_in};
}

// The release's own fields are flattened ahead of the changes. Counts saturate in count_to:
// 5,000,000,000 added acts would cross as 4,294,967,295.
api::ReferenceUpdate update_to(const ref::ReferenceUpdate& update) {
  const auto& i = update.info;
  return {i.label,        i.release_number,  date_to(i.effective_date), date_to(i.history_start),
          count_to(i.acts_in_force), i.built_in, count_to(update.added), update.removed,
          update.relabelled};
}

api::ReferenceChapter chapter_to(const ref::ReferenceChapter& chapter) {
  return {chapter.id, chapter.number, chapter.label, count_to(chapter.acts)};
}

api::ReferenceAct act_to(const ref::ReferenceAct& act) {
  // The cast carries the number over unchecked, so both enums must number their kinds alike;
  // reordering only one would mislabel acts.
  return {act.code, act.label, static_cast<api::ActKind>(act.kind), act.chapters, cents_to(act.price)};
}

api::ReferenceChapterListing listing_to(const ref::ChapterListing& listing) {
  return {all<api::ReferenceChapter>(listing.path, chapter_to),
          all<api::ReferenceChapter>(listing.children, chapter_to), all<api::ReferenceAct>(listing.acts, act_to)};
}

api::CompanionAct companion_to(const ref::CompanionAct& companion) {
  return {companion.code, companion.label, companion.score, companion.warning};
}

std::vector<api::CompanionAct> companions_to(const std::vector<ref::CompanionAct>& companions) {
  return all<api::CompanionAct>(companions, companion_to);
}

api::ReferenceActDetails details_to(const ref::ActDetails& d) {
  api::ReferenceActDetails out;
  out.code = d.code;
  out.label = d.long_label;
  out.short_label = d.short_label;
  out.kind = static_cast<api::ActKind>(d.kind);
  out.chapters = all<api::ReferenceChapter>(d.chapter_path, chapter_to);
  out.start = procedure_log::date_to(d.start);
  out.end = date_to(d.end);
  // With no sex given the field stays unset; a value other than male becomes female.
  if (d.sex) out.sex = *d.sex == ref::Sex::male ? api::Sex::male : api::Sex::female;
  out.reimbursement = reimbursement_to(d.reimbursement);
  out.prior_agreement = d.prior_agreement;
  if (d.grid) out.grid = grid_to(*d.grid);
  out.activities = all<api::ReferenceActivity>(d.activities, activity_to);
  out.incompatible_acts = all<api::ReferenceActSummary>(d.incompatible, summary_to);
  out.companions = companions_to(d.companions);
  out.versions = all<api::ReferenceActVersion>(d.history, version_to);
  return out;
}

}  // namespace interop::reference
