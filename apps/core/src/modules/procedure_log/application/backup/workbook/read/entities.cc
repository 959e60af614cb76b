/*
 * Turns sheet rows into billed acts, payments, procedure entries and templates. acts and payments
 * run first and group their rows by owner id; procedures and templates then take each owner's
 * lists out of those maps while they build the matching record. Labels and act codes go through
 * the shared Catalog, which may gain items on the way. A required cell that is empty, or a record
 * that the domain rules refuse, ends the call with an error naming the row.
 */
#include "modules/procedure_log/application/backup/workbook/read/entities.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <set>
#include <tuple>

#include "foundation/text/label.h"
#include "modules/procedure_log/domain/attention/keys.h"
#include "modules/procedure_log/domain/fees/fees.h"
#include "modules/procedure_log/domain/values/codes.h"

namespace procedure_log::application::backup::read {

namespace {

using domain::billing::ActCoding;
using domain::billing::BilledAct;
using domain::catalog::CatalogKind;
using result::unexpected;

template <class T>
using Read = result::Result<T, BackupError>;

// An integer cell within [low, high]; absent stays absent.
Read<std::optional<std::int64_t>> bounded(const Row& row, std::string_view column, std::int64_t low,
                                          std::int64_t high) {
  RESULT_TRY(const auto value, row.integer(column));
  // Both ends are allowed: with 1 and 9 as limits, 1 and 9 pass while 0 and 10 are refused.
  if (value && (*value < low || *value > high)) return unexpected(row.error(column));
  return value;
}

// Resolves the whole list and keeps its first id, so further lines can still create catalog items
// or fail the row.
Read<std::optional<uuid::Uuid>> first_reference(const Row& row, std::string_view column, CatalogKind kind,
                                                Catalog& catalog) {
  RESULT_TRY(const auto ids, catalog.references(row, column, kind));
  if (ids.empty()) return std::optional<uuid::Uuid>();
  return std::optional(ids.front());
}

// What entries and templates share: tags, pathologies, laterality, surgeries, laboratory.
struct Clinical {
  std::vector<uuid::Uuid> tags;
  std::vector<uuid::Uuid> pathologies;
  std::optional<domain::values::Laterality> laterality;
  std::vector<domain::surgery::PerformedSurgery> surgeries;
  std::optional<uuid::Uuid> laboratory;
};

// The order of these reads is also the order in which labels not yet known join the catalog.
Read<Clinical> clinical(const Row& row, Catalog& catalog) {
  Clinical out;
  RESULT_TRY(out.tags, catalog.references(row, "tags", CatalogKind::tag));
  RESULT_TRY(out.pathologies, catalog.references(row, "pathologies", CatalogKind::pathology));
  RESULT_TRY(out.laterality, row.code<domain::values::Laterality>("laterality"));
  RESULT_TRY(out.surgeries, surgeries(row, catalog));
  RESULT_TRY(out.laboratory, first_reference(row, "laboratory", CatalogKind::laboratory, catalog));
  return out;
}

Read<std::optional<domain::values::Money>> money(const Row& row, std::string_view column) {
  RESULT_TRY(const auto cents, row.amount(column));
  if (!cents) return std::optional<domain::values::Money>();
  // Row::amount has already held the cents between 0 and kMaxCents; a refusal here is reported on
  // the same column.
  auto value = domain::values::Money::from_cents(*cents);
  if (!value) return unexpected(row.error(column));
  return std::optional(*value);
}

// Moves the owner's list out and erases its map entry, so a second call for that owner gives an
// empty list. Lists left in the map belong to owners that no row claimed.
template <class T>
std::vector<T> take(std::map<uuid::Uuid, std::vector<T>>& map, const uuid::Uuid& owner) {
  const auto found = map.find(owner);
  if (found == map.end()) return {};
  auto out = std::move(found->second);
  map.erase(found);
  return out;
}

}  // namespace

// Serves both act sheets: owner_column says which column holds the id of the entry or template.
// Each act is kept with its position and row number until the lists are sorted, since the rows of
// one owner may be scattered over the sheet.
Read<ActMap> acts(std::span<const Row> rows, std::string_view owner_column, Catalog& catalog) {
  using Keyed = std::tuple<std::int64_t, std::uint32_t, BilledAct>;
  std::map<uuid::Uuid, std::vector<Keyed>> lists;
  for (const Row& row : rows) {
    RESULT_TRY(const auto owner, row.uuid(owner_column));
    if (!owner) return unexpected(row.error(owner_column));
    RESULT_TRY(const auto code, row.text("code"));
    if (!code) return unexpected(row.error("code"));
    RESULT_TRY(const auto label, row.text("label"));
    // The label counts only if this code creates an item; an item that already matches keeps its
    // own.
    auto id = catalog.resolve(CatalogKind::codification, *code, label.value_or(std::string()));
    if (!id) return unexpected(row.error("code"));
    RESULT_TRY(const auto modifier_text, row.text("modifiers"));

    ActCoding coding;
    RESULT_TRY(const auto activity, bounded(row, "activity", 1, 9));
    // The result is dereferenced unchecked, so the limits above must stay within what
    // ActivityCode::create accepts.
    if (activity) coding.activity = *domain::billing::ActivityCode::create(static_cast<std::uint8_t>(*activity));
    RESULT_TRY(const auto phase, bounded(row, "phase", 0, 9));
    // Phase 0 is a value of its own; an empty cell leaves coding.phase untouched.
    if (phase) coding.phase = static_cast<std::uint8_t>(*phase);
    auto modifiers = domain::billing::ModifierCode::parse_all(modifier_text.value_or(std::string()));
    if (!modifiers) return unexpected(row.error("modifiers"));
    coding.modifiers = std::move(*modifiers);
    RESULT_TRY(const auto association, bounded(row, "association", 1, 5));
    if (association) coding.association = domain::billing::AssociationCode::from_value(static_cast<std::uint8_t>(*association));
    RESULT_TRY(coding.side, row.code<domain::values::LimbSide>("side"));
    RESULT_TRY(const auto position, row.integer("position"));

    // An act without a position sorts after those that have one. Rows 2, 3 and 4 with positions 2,
    // none and 1 come out as rows 4, 2, 3.
    lists[*owner].emplace_back(position.value_or(std::numeric_limits<std::int64_t>::max()), row.number(),
                               BilledAct{*id, std::move(coding).normalized()});
  }
  ActMap out;
  for (auto& [owner, list] : lists) {
    // The act takes no part in the comparison. The row number settles equal positions, so the
    // order is fixed without a stable sort.
    std::sort(list.begin(), list.end(), [](const Keyed& a, const Keyed& b) {
      return std::tie(std::get<0>(a), std::get<1>(a)) < std::tie(std::get<0>(b), std::get<1>(b));
    });
    auto& acts = out[owner];
    acts.reserve(list.size());
    for (auto& keyed : list) acts.push_back(std::move(std::get<2>(keyed)));
  }
  return out;
}

// Owner, date and amount must be present, while the id and the reference may be left out.
Read<PaymentMap> payments(std::span<const Row> rows, const std::function<uuid::Uuid()>& fresh_id) {
  PaymentMap out;
  for (const Row& row : rows) {
    RESULT_TRY(const auto entry, row.uuid("procedure_id"));
    if (!entry) return unexpected(row.error("procedure_id"));
    auto& list = out[*entry];
    domain::payment::Payment payment;
    RESULT_TRY(const auto id, row.uuid("payment_id"));
    // A new id is drawn only for a row that has none, so ids in the file are kept.
    payment.id = id ? *id : fresh_id();
    RESULT_TRY(const auto date, row.date("date"));
    if (!date) return unexpected(row.error("date"));
    payment.date = *date;
    RESULT_TRY(const auto reference, row.text("reference"));
    payment.reference = reference.value_or(std::string());
    RESULT_TRY(const auto amount, row.amount("amount"));
    if (!amount) return unexpected(row.error("amount"));
    payment.amount_cents = *amount;
    RESULT_TRY(payment.kind, row.code<domain::payment::PaymentKind>("kind"));
    list.push_back(std::move(payment));
  }
  return out;
}

Read<std::vector<domain::surgery::PerformedSurgery>> surgeries(const Row& row, Catalog& catalog) {
  RESULT_TRY(const auto types, catalog.references(row, "surgery_types", CatalogKind::surgery_type));
  RESULT_TRY(const auto sides, row.sides("surgery_sides"));
  std::vector<domain::surgery::PerformedSurgery> out;
  out.reserve(types.size());
  for (std::size_t i = 0; i < types.size(); ++i) {
    // Missing sides become none and surplus ones are ignored: three types with the single side
    // "left" give left, none, none.
    out.push_back({types[i], i < sides.size() ? sides[i] : std::nullopt});
  }
  return out;
}

// Builds one entry for each distinct id, in sheet order. The content is filled cell by cell, then
// normalized and validated as a whole, so a cell that cannot be read is reported by its column and
// a broken rule by the message of the domain error. The acts and payments maps are emptied of the
// owners met on the way.
Read<std::vector<domain::entry::ProcedureEntry>> procedures(std::span<const Row> rows, ActMap& acts,
                                                            PaymentMap& payments, const TextParts& parts,
                                                            calendar::UtcDateTime default_stamp,
                                                            Catalog& catalog) {
  std::vector<domain::entry::ProcedureEntry> out;
  std::set<uuid::Uuid> seen;
  for (const Row& row : rows) {
    RESULT_TRY(const auto id, row.uuid("id"));
    if (!id) return unexpected(row.error("id"));
    // Must come before the takes below: the first row has already moved the acts and payments of
    // this id out of the maps.
    if (!seen.insert(*id).second) continue;

    domain::entry::ProcedureContent content;
    RESULT_TRY(const auto surgery_date, row.date("surgery_date"));
    if (!surgery_date) return unexpected(row.error("surgery_date"));
    content.surgery_date = *surgery_date;
    // Long texts may continue in the text parts, found by this entry's id and the column name.
    RESULT_TRY(content.patient_last_name, row.long_text("patient_last_name", *id, parts));
    RESULT_TRY(content.patient_first_name, row.long_text("patient_first_name", *id, parts));
    RESULT_TRY(content.patient_birth_date, row.date("patient_birth_date"));
    RESULT_TRY(content.patient_sex, row.code<domain::values::Sex>("patient_sex"));
    RESULT_TRY(auto shared, clinical(row, catalog));
    content.tag_ids = std::move(shared.tags);
    content.clinical.pathology_ids = std::move(shared.pathologies);
    content.clinical.laterality = shared.laterality;
    content.clinical.surgeries = std::move(shared.surgeries);
    content.clinical.laboratory_id = shared.laboratory;
    RESULT_TRY(const auto duration, bounded(row, "duration_minutes", 1, domain::values::SurgeryDuration::kMaxMinutes));
    // Dereferenced unchecked: the limits 1 and kMaxMinutes above are what keeps from_minutes from
    // refusing.
    if (duration) content.clinical.duration = *domain::values::SurgeryDuration::from_minutes(*duration);
    RESULT_TRY(content.clinical.notes, row.long_text("notes", *id, parts));

    auto& billing = content.billing;
    // An entry without rows in the acts sheet gets an empty list, which is no error.
    billing.acts = take(acts, *id);
    RESULT_TRY(billing.over_fee, money(row, "over_fee"));
    RESULT_TRY(const auto beneficiary, row.code<domain::fees::Beneficiary>("beneficiary"));
    // An empty cell means the standard beneficiary, so the field has a value in each entry.
    billing.beneficiary = beneficiary.value_or(domain::fees::Beneficiary::standard);
    RESULT_TRY(billing.emergency, row.boolean("emergency"));
    RESULT_TRY(billing.over_fee_reason, row.code<domain::fees::OverFeeReason>("over_fee_reason"));
    RESULT_TRY(billing.estimate_given, row.boolean("estimate_given"));
    RESULT_TRY(const auto suggestions, row.list("dismissed_suggestions"));
    billing.dismissed_suggestions = domain::entry::act_codes(suggestions);

    content.payment.payments = take(payments, *id);
    // An empty cell reads as false, as it does for the other boolean columns.
    RESULT_TRY(content.payment.settled, row.boolean("settled"));
    auto& event = content.adverse_event;
    RESULT_TRY(event.occurred, row.boolean("adverse_event"));
    // Resolved even when no event occurred, so the label can add a catalog item either way.
    RESULT_TRY(event.type_id, first_reference(row, "adverse_event_type", CatalogKind::adverse_event_type, catalog));
    RESULT_TRY(event.severity, row.code<domain::adverse_event::AdverseEventSeverity>("adverse_event_severity"));
    RESULT_TRY(event.description, row.long_text("adverse_event_description", *id, parts));
    RESULT_TRY(content.follow_up.post_op_outcome, row.code<domain::values::PostOpOutcome>("post_op_outcome"));
    RESULT_TRY(content.follow_up.follow_up_notes, row.long_text("follow_up_notes", *id, parts));
    RESULT_TRY(content.follow_up.satisfaction, row.code<domain::values::Satisfaction>("satisfaction"));
    RESULT_TRY(const auto attention, row.list("dismissed_attention"));
    for (const auto& code : attention) {
      // A code that AttentionKey does not know is passed over and does not fail the row.
      if (auto key = domain::attention::AttentionKey::from_code(code)) content.dismissed_attention.push_back(*key);
    }

    // Normalized first, so that validation judges the very content that is stored.
    content = std::move(content).normalized();
    if (auto valid = content.validate(); !valid) return unexpected(row.rejected(valid.error()));

    RESULT_TRY(const auto created_at, row.timestamp("created_at"));
    RESULT_TRY(const auto updated_at, row.timestamp("updated_at"));
    // A row without a creation time takes the default stamp, and one without an update time takes
    // its creation time. With both cells empty, both times are the stamp.
    const auto created = created_at.value_or(default_stamp);
    out.push_back({*id, std::move(content), created, updated_at.value_or(created), std::nullopt});
  }
  return out;
}

// Follows the same path as procedures, with a required name and without payments. The checks are
// those of an entry, reached by turning the template into a procedure for a moment.
Read<std::vector<domain::templates::ProcedureTemplate>> templates(std::span<const Row> rows, ActMap& acts,
                                                                  const TextParts& parts,
                                                                  calendar::UtcDateTime default_stamp,
                                                                  Catalog& catalog) {
  // Templates carry no date; this one only lets them pass through the entry rules.
  const calendar::CalendarDate placeholder;
  std::vector<domain::templates::ProcedureTemplate> out;
  std::set<uuid::Uuid> seen;
  for (const Row& row : rows) {
    RESULT_TRY(const auto id, row.uuid("id"));
    if (!id) return unexpected(row.error("id"));
    // As for entries, a repeated id is skipped before its acts are taken.
    if (!seen.insert(*id).second) continue;
    RESULT_TRY(const auto raw_name, row.long_text("name", *id, parts));
    // Cleaning runs on the name already joined with its text parts, so a name held wholly in the
    // parts is accepted.
    auto name = foundation::text::clean_label(raw_name);
    if (!name) return unexpected(row.error("name"));

    RESULT_TRY(auto shared, clinical(row, catalog));
    domain::templates::TemplateContent content;
    content.tag_ids = std::move(shared.tags);
    content.pathology_ids = std::move(shared.pathologies);
    content.laterality = shared.laterality;
    content.surgeries = std::move(shared.surgeries);
    content.laboratory_id = shared.laboratory;
    content.acts = take(acts, *id);
    RESULT_TRY(content.over_fee, money(row, "over_fee"));
    // A round trip: the template becomes a procedure, is normalized by the entry rules and is
    // turned back. Validation then needs a second conversion, because it must see the content as
    // it will be stored.
    content = domain::templates::TemplateContent::from_procedure(content.to_procedure(placeholder).normalized());
    if (auto valid = content.to_procedure(placeholder).validate(); !valid) {
      return unexpected(row.rejected(valid.error()));
    }

    RESULT_TRY(const auto created_at, row.timestamp("created_at"));
    out.push_back({*id, std::move(*name), std::move(content), created_at.value_or(default_stamp)});
  }
  return out;
}

}  // namespace procedure_log::application::backup::read
