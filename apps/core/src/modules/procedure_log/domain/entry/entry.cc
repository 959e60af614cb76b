/*
 * Brings an entry's content to its normal form, checks it, and rewrites the list-item ids it
 * holds. Both rewriting methods express the change as a Remap and pass it through the same private
 * helpers; `map_references` then normalises the whole content, while `replace_reference` restores
 * only the lists it rewrote. Validation reads the content as it stands and does not normalise it,
 * so the two are separate steps for the caller. The remaining methods derive a draft, a status or
 * a summary and leave the content unchanged.
 */
#include "modules/procedure_log/domain/entry/entry.h"

#include <algorithm>
#include <functional>
#include <set>

#include "foundation/text/label.h"

namespace procedure_log::domain::entry {
namespace {

using uuid::Uuid;

// What an id becomes under a rewrite: itself, another id, or nothing (dropped).
using Remap = std::function<std::optional<Uuid>(const Uuid&)>;

// Rewrites the ids of a list in which repeats are meaningful (a surgery or an act done
// twice): each new id may occur as often as the most frequent old id mapped onto it, so
// merging two items never adds repeats that neither had.
template <class T, class IdOf>
std::vector<T> reassign(std::vector<T> items, IdOf id_of, const Remap& remap) {
  // With surgeries 1, 1, 2 and 1 becoming 2, the allowance of 2 is max(2, 1) = 2: the first two
  // items stay and the third goes.
  billing::CountMap allowance;
  for (const auto& [old_id, count] : billing::occurrences(std::span<const T>(items))) {
    if (const auto new_id = remap(old_id)) allowance[*new_id] = std::max(allowance[*new_id], count);
  }
  std::vector<T> kept;
  kept.reserve(items.size());
  for (auto& item : items) {
    const auto new_id = remap(id_of(item));
    if (!new_id) continue;
    auto& left = allowance[*new_id];
    if (left == 0) continue;
    --left;
    // `id_of` returns a reference into the item, so this renames it in place and its side or
    // coding moves along unchanged.
    id_of(item) = *new_id;
    kept.push_back(std::move(item));
  }
  return kept;
}

Uuid& surgery_type_of(surgery::PerformedSurgery& s) { return s.surgery_type_id; }
Uuid& item_of(billing::BilledAct& act) { return act.catalog_id; }

// Two ids mapped onto one leave a repeat here; callers remove it with `dedup_ids`, directly or
// through `normalized`.
void remap_ids(std::vector<Uuid>& ids, const Remap& remap) {
  std::vector<Uuid> kept;
  kept.reserve(ids.size());
  for (const auto& id : ids) {
    if (const auto new_id = remap(id)) kept.push_back(*new_id);
  }
  ids = std::move(kept);
}

// A remap that yields nothing clears the field.
void remap_optional(std::optional<Uuid>& id, const Remap& remap) {
  if (id) id = remap(*id);
}

bool is_blank(std::string_view text) { return !foundation::text::clean_label(text).has_value(); }

}  // namespace

bool is_act_code(std::string_view text) {
  // The length test comes first because the loops index seven characters unchecked.
  if (text.size() != 7) return false;
  for (std::size_t i = 0; i < 4; ++i) {
    if (text[i] < 'A' || text[i] > 'Z') return false;
  }
  for (std::size_t i = 4; i < 7; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
  }
  return true;
}

std::vector<std::string> act_codes(std::span<const std::string> texts) {
  std::vector<std::string> codes;
  for (const auto& text : texts) {
    // A blank text becomes an empty string, which then fails the length test.
    auto code = foundation::text::clean_label(text).value_or(std::string());
    for (auto& c : code) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    if (is_act_code(code)) codes.push_back(std::move(code));
  }
  // `unique` removes only neighbouring repeats, so the sort has to come first.
  std::sort(codes.begin(), codes.end());
  codes.erase(std::unique(codes.begin(), codes.end()), codes.end());
  return codes;
}

std::vector<billing::BilledAct> normalized_acts(std::vector<billing::BilledAct> acts) {
  billing::CountMap seen;
  // The count depends on the item alone, so two acts with different codings still use up both
  // places. It is captured by reference to survive copies of the predicate.
  std::erase_if(acts, [&](const billing::BilledAct& act) { return ++seen[act.catalog_id] > 2; });
  for (auto& act : acts) act.coding = std::move(act.coding).normalized();
  return acts;
}

void dedup_ids(std::vector<Uuid>& ids) {
  std::set<Uuid> seen;
  std::erase_if(ids, [&](const Uuid& id) { return !seen.insert(id).second; });
}

ProcedureContent ProcedureContent::normalized() && {
  patient_last_name = foundation::text::clean_label(patient_last_name).value_or(std::string());
  patient_first_name = foundation::text::clean_label(patient_first_name).value_or(std::string());
  clinical.notes = foundation::text::trim_end(clinical.notes);
  follow_up.follow_up_notes = foundation::text::trim_end(follow_up.follow_up_notes);
  adverse_event.description = foundation::text::trim_end(adverse_event.description);
  dedup_ids(tag_ids);
  dedup_ids(clinical.pathology_ids);
  // Reads the laterality to decide how many surgeries of a type may stay and whether they carry
  // sides.
  clinical.surgeries = surgery::normalized_surgeries(std::move(clinical.surgeries), clinical.laterality);
  billing.acts = normalized_acts(std::move(billing.acts));
  billing.dismissed_suggestions = act_codes(billing.dismissed_suggestions);
  payment = std::move(payment).normalized();
  dismissed_attention = attention::ignorable_keys(std::move(dismissed_attention));
  return std::move(*this);
}

result::Result<void, DomainError> ProcedureContent::validate() const {
  RESULT_TRY_VOID(values::require_supported_date(surgery_date));
  if (patient_birth_date) {
    RESULT_TRY_VOID(values::require_supported_date(*patient_birth_date));
  }
  // Modifiers are counted as held, so repeats that normalising would remove still count towards
  // the limit.
  for (const auto& act : billing.acts) {
    if (act.coding.modifiers.size() > kMaxModifiersPerAct)
      return result::unexpected(DomainError::InvalidActCoding);
  }
  return payment.validate();
}

std::vector<Uuid> ProcedureContent::references() const {
  std::vector<Uuid> ids = clinical.pathology_ids;
  const auto surgery_types = clinical.surgery_type_ids();
  ids.insert(ids.end(), surgery_types.begin(), surgery_types.end());
  if (clinical.laboratory_id) ids.push_back(*clinical.laboratory_id);
  if (adverse_event.occurred && adverse_event.type_id) ids.push_back(*adverse_event.type_id);
  ids.insert(ids.end(), tag_ids.begin(), tag_ids.end());
  // Acts are deduplicated in a list of their own, which leaves the ids already gathered untouched.
  // Pathologies and tags are copied as they stand and may repeat if the content was not
  // normalised.
  std::vector<Uuid> act_items;
  for (const auto& act : billing.acts) act_items.push_back(act.catalog_id);
  dedup_ids(act_items);
  ids.insert(ids.end(), act_items.begin(), act_items.end());
  return ids;
}

bool ProcedureContent::replace_reference(const Uuid& from, const Uuid& to) {
  // The copy lets the result cover everything that changed: on a content not yet normalised,
  // removing a repeated tag returns true even when `from` is absent.
  const ProcedureContent before = *this;
  const Remap remap = [&](const Uuid& id) { return std::optional(id == from ? to : id); };
  remap_optional(clinical.laboratory_id, remap);
  // Rewritten even while `occurred` is off, although `references` does not report the id then.
  remap_optional(adverse_event.type_id, remap);
  remap_ids(clinical.pathology_ids, remap);
  dedup_ids(clinical.pathology_ids);
  remap_ids(tag_ids, remap);
  dedup_ids(tag_ids);
  clinical.surgeries = surgery::normalized_surgeries(
      reassign(std::move(clinical.surgeries), surgery_type_of, remap), clinical.laterality);
  billing.acts = normalized_acts(reassign(std::move(billing.acts), item_of, remap));
  return !(*this == before);
}

ProcedureContent ProcedureContent::map_references(const ReferenceMap& mapping) && {
  const Remap remap = [&](const Uuid& id) -> std::optional<Uuid> {
    const auto found = mapping.find(id);
    // An id missing from the map and an id mapped to nothing are both dropped.
    return found == mapping.end() ? std::nullopt : found->second;
  };
  remap_ids(clinical.pathology_ids, remap);
  remap_ids(tag_ids, remap);
  clinical.surgeries = reassign(std::move(clinical.surgeries), surgery_type_of, remap);
  remap_optional(clinical.laboratory_id, remap);
  remap_optional(adverse_event.type_id, remap);
  billing.acts = reassign(std::move(billing.acts), item_of, remap);
  // Also removes the repeats that remapping left among pathologies and tags, and arranges the
  // sides of the surgeries.
  return std::move(*this).normalized();
}

ProcedureContent ProcedureContent::duplicate_of(const calendar::CalendarDate& date) const {
  // Starts from an empty content, so whatever is not copied below takes its default: patient,
  // tags, emergency flag, payments, follow-up. A new field has to be added here to carry over.
  ProcedureContent draft;
  draft.surgery_date = date;
  draft.clinical = clinical;
  draft.billing.acts = billing.acts;
  draft.billing.over_fee = billing.over_fee;
  return draft;
}

FollowUpStatus ProcedureContent::follow_up_status(const calendar::CalendarDate& today) const {
  // Anything written wins over the dates; notes of white space alone do not count.
  if (follow_up.post_op_outcome || follow_up.satisfaction || !is_blank(follow_up.follow_up_notes)) {
    return FollowUpStatus::completed;
  }
  // A surgery on 1 January 2025 is upcoming on 1 March (59 days) and overdue on 2 March (60). A
  // `today` before the surgery gives a negative count, hence upcoming.
  return calendar::days_between(surgery_date, today) < kFollowUpDays ? FollowUpStatus::upcoming
                                                                     : FollowUpStatus::overdue;
}

payment::PaymentSummary ProcedureContent::payment_summary(std::optional<std::int64_t> ccam_cents) const {
  return payment::PaymentSummary::of(ccam_cents, billing.over_fee, payment);
}

}  // namespace procedure_log::domain::entry
