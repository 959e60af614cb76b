/*
 * Converts journal entries, queries and facets between the client's records and the register's own
 * types. Inwards, content_from builds an entry out of small parsers for ids, dates, surgeries,
 * acts and payments, and the first refusal ends the whole conversion, so a partly read entry never
 * gets out. Outwards, record gathers the input form, the labels, the payment summary and the
 * findings of one entry, with the index and today's date supplied by the caller. The functions
 * keep no state between calls, and other areas' converters share the count, date and label
 * helpers.
 */
#include "interop/procedure_log/procedure_log.h"

#include <limits>

#include "interop/errors/errors.h"
#include "modules/procedure_log/domain/attention/keys.h"
#include "modules/procedure_log/domain/values/values.h"

namespace interop::procedure_log {

namespace {

using api::CoreErrorCode;

// The boundary's enumerations list their values in the register's order: a value
// crosses as its index.
template <class To, class From>
To as(From value) {
  // There is no range check: a value added on one side must take the same place on the other.
  return static_cast<To>(static_cast<int>(value));
}
template <class To, class From>
std::optional<To> as(const std::optional<From>& value) {
  // Chosen by overload when the source is optional. An absent value stays absent and never turns
  // into the value numbered 0.
  if (!value) return std::nullopt;
  return as<To>(*value);
}

result::Unexpected<api::CoreError> refuse(CoreErrorCode code) { return result::unexpected(bare(code)); }

// Sums of stored amounts saturate: a hostile reference can price at the 64-bit limit.
std::int64_t add(std::int64_t a, std::int64_t b) {
  std::int64_t out = 0;
  if (!__builtin_add_overflow(a, b, &out)) return out;
  // A sum overflows only when both terms have the same sign, so the sign of b alone tells which
  // limit was passed. The builtin is used because plain signed overflow is undefined.
  return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}
std::int64_t subtract(std::int64_t a, std::int64_t b) {
  std::int64_t out = 0;
  if (!__builtin_sub_overflow(a, b, &out)) return out;
  // The signs are reversed here: taking away a negative b overflows upwards, so the maximum minus
  // -1 stays at the maximum.
  return b < 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

}  // namespace

std::uint32_t count_to(std::uint64_t count) {
  constexpr std::uint64_t most = std::numeric_limits<std::uint32_t>::max();
  // 4,294,967,296 gives 4,294,967,295, where the bare cast would give 0.
  return static_cast<std::uint32_t>(count < most ? count : most);
}

// from_ymd alone judges the three numbers; a day such as 30 February gives no value and becomes
// invalidDate.
Converted<calendar::CalendarDate> date_from(const api::CalendarDate& date) {
  auto day = calendar::CalendarDate::from_ymd(date.year, date.month, date.day);
  if (!day) return refuse(CoreErrorCode::invalidDate);
  return *day;
}

api::CalendarDate date_to(const calendar::CalendarDate& date) {
  return api::CalendarDate{date.year(), date.month(), date.day()};
}

// The strict form, for ids that must be there: an empty text goes to the parser like any other and
// does not count as absent, as it does in parse_optional_id.
Converted<uuid::Uuid> parse_id(std::string_view text) {
  auto id = uuid::Uuid::parse(text);
  if (!id) return refuse(CoreErrorCode::invalidInput);
  return *id;
}

namespace {

// One loop for both text types of the public overloads. Order and repeats are kept, and one bad id
// refuses the whole list.
template <class Text>
Converted<std::vector<uuid::Uuid>> parse_each(const std::vector<Text>& texts) {
  std::vector<uuid::Uuid> ids;
  ids.reserve(texts.size());
  for (const auto& text : texts) {
    RESULT_TRY(auto id, parse_id(std::string_view(text)));
    ids.push_back(id);
  }
  return ids;
}

template <class Text>
Converted<std::optional<uuid::Uuid>> parse_if_any(const std::optional<Text>& text) {
  // An absent text and an empty one both mean no id, and succeed with an empty optional. Only a
  // text that is there and does not parse is refused.
  if (!text || text->empty()) return std::optional<uuid::Uuid>();
  RESULT_TRY(auto id, parse_id(std::string_view(*text)));
  return std::optional<uuid::Uuid>(id);
}

}  // namespace

Converted<std::vector<uuid::Uuid>> parse_ids(const std::vector<std::string>& texts) { return parse_each(texts); }
Converted<std::vector<uuid::Uuid>> parse_ids(const std::vector<api::IdText>& texts) { return parse_each(texts); }

Converted<std::optional<uuid::Uuid>> parse_optional_id(const std::optional<std::string>& text) {
  return parse_if_any(text);
}
Converted<std::optional<uuid::Uuid>> parse_optional_id(const std::optional<api::IdText>& text) {
  return parse_if_any(text);
}

Converted<domain::surgery::PerformedSurgery> surgery_from(const api::SurgeryInput& input) {
  RESULT_TRY(auto id, parse_id(input.surgery_type_id));
  return domain::surgery::PerformedSurgery{id, as<domain::values::LimbSide>(input.side)};
}

// Checks the activity, then the phase, then the modifiers, all with the same refusal, so the
// client cannot tell from the code which one failed. An absent activity or phase is accepted and
// stays absent. The result is normalized last, once each part has passed.
Converted<domain::billing::ActCoding> coding_from(std::optional<std::uint8_t> activity,
                                                  std::optional<std::uint8_t> phase,
                                                  const std::string& modifiers,
                                                  std::optional<api::AssociationCode> association,
                                                  std::optional<api::LimbSide> side) {
  domain::billing::ActCoding coding;
  if (activity) {
    auto code = domain::billing::ActivityCode::create(*activity);
    if (!code) return refuse(CoreErrorCode::invalidActCoding);
    coding.activity = *code;
  }
  // A phase is a single digit: 0 to 9 pass and 10 is refused. An absent phase skips the test.
  if (phase && *phase > 9) return refuse(CoreErrorCode::invalidActCoding);
  coding.phase = phase;
  auto parsed = domain::billing::ModifierCode::parse_all(modifiers);
  // Counted before repeats go: nine times the same letter is refused too.
  if (!parsed || parsed->size() > domain::entry::kMaxModifiersPerAct)
    return refuse(CoreErrorCode::invalidActCoding);
  coding.modifiers = std::move(*parsed);
  // The boundary numbers its codes from 0 while from_value takes them from 1, so the first code
  // crosses as 1. The way back in input_from uses position(), which needs no such shift.
  if (association)
    coding.association = domain::billing::AssociationCode::from_value(
        static_cast<std::uint8_t>(static_cast<int>(*association) + 1));
  coding.side = as<domain::values::LimbSide>(side);
  return std::move(coding).normalized();
}

Converted<domain::billing::BilledAct> act_from(const api::BilledActInput& input) {
  RESULT_TRY(auto id, parse_id(input.codification_id));
  RESULT_TRY(auto coding,
             coding_from(input.activity, input.phase, input.modifiers, input.association, input.side));
  return domain::billing::BilledAct{id, std::move(coding)};
}

Converted<domain::payment::Payment> payment_from(const api::PaymentInput& input) {
  RESULT_TRY(auto id, parse_id(input.id));
  RESULT_TRY(auto date, date_from(input.date));
  // The register refuses 0 when it saves; the range is the boundary's.
  if (!domain::values::Money::from_cents(input.amount_cents)) return refuse(CoreErrorCode::invalidAmount);
  // from_cents served only as a range test above: the payment keeps the raw cents, not a Money
  // value.
  return domain::payment::Payment{id, date, input.reference, input.amount_cents,
                                  as<domain::payment::PaymentKind>(input.kind)};
}

// Reads the fields in a fixed order, so among several faults the first one met is the answer: a
// bad surgery date hides a bad payment. Ids, dates, act codings, the duration and the amounts can
// be refused; free texts and switches are copied as they are. A field added here needs its
// counterpart in input_from.
Converted<domain::entry::ProcedureContent> content_from(const api::ProcedureInput& input) {
  domain::entry::ProcedureContent c;
  RESULT_TRY(c.surgery_date, date_from(input.surgery_date));
  if (input.patient_birth_date) {
    RESULT_TRY(auto birth, date_from(*input.patient_birth_date));
    c.patient_birth_date = birth;
  }
  c.patient_last_name = input.patient_last_name;
  c.patient_first_name = input.patient_first_name;
  c.patient_sex = as<domain::values::Sex>(input.patient_sex);
  RESULT_TRY(c.tag_ids, parse_ids(input.tag_ids));
  RESULT_TRY(c.clinical.pathology_ids, parse_ids(input.pathology_ids));
  c.clinical.laterality = as<domain::values::Laterality>(input.laterality);
  c.clinical.surgeries.reserve(input.surgeries.size());
  for (const auto& s : input.surgeries) {
    RESULT_TRY(auto surgery, surgery_from(s));
    c.clinical.surgeries.push_back(surgery);
  }
  RESULT_TRY(c.clinical.laboratory_id, parse_optional_id(input.laboratory_id));
  // An entry without a duration is accepted; from_minutes judges only one that was given.
  if (input.duration_minutes) {
    auto duration = domain::values::SurgeryDuration::from_minutes(*input.duration_minutes);
    if (!duration) return refuse(CoreErrorCode::invalidDuration);
    c.clinical.duration = *duration;
  }
  c.clinical.notes = input.notes;
  c.billing.acts.reserve(input.acts.size());
  for (const auto& a : input.acts) {
    RESULT_TRY(auto act, act_from(a));
    c.billing.acts.push_back(std::move(act));
  }
  // An over-fee that was not entered stays unset, which is not the same as an over-fee of 0.
  if (input.over_fee_cents) {
    auto over_fee = domain::values::Money::from_cents(*input.over_fee_cents);
    if (!over_fee) return refuse(CoreErrorCode::invalidAmount);
    c.billing.over_fee = *over_fee;
  }
  c.billing.beneficiary = as<domain::fees::Beneficiary>(input.beneficiary);
  c.billing.emergency = input.emergency;
  c.billing.over_fee_reason = as<domain::fees::OverFeeReason>(input.over_fee_reason);
  c.billing.estimate_given = input.estimate_given;
  // Dismissals cannot refuse an entry: act_codes here and keys_from_codes below give back their
  // result with no error to pass on.
  c.billing.dismissed_suggestions = domain::entry::act_codes(input.dismissed_suggestions);
  c.payment.payments.reserve(input.payments.size());
  for (const auto& p : input.payments) {
    RESULT_TRY(auto payment, payment_from(p));
    c.payment.payments.push_back(std::move(payment));
  }
  c.payment.settled = input.payments_settled;
  c.adverse_event.occurred = input.adverse_event;
  // Parsed even when no event occurred, so a malformed type id refuses the entry either way.
  RESULT_TRY(c.adverse_event.type_id, parse_optional_id(input.adverse_event_type_id));
  c.adverse_event.severity = as<domain::adverse_event::AdverseEventSeverity>(input.adverse_event_severity);
  c.adverse_event.description = input.adverse_event_description;
  c.follow_up.post_op_outcome = as<domain::values::PostOpOutcome>(input.post_op_outcome);
  c.follow_up.follow_up_notes = input.follow_up_notes;
  c.follow_up.satisfaction = as<domain::values::Satisfaction>(input.satisfaction);
  c.dismissed_attention = domain::attention::keys_from_codes(input.dismissed_attention);
  return c;
}

// Writes the id straight into the fixed text, without building a string on the way; this is done
// for each id of each listed entry.
api::IdText id_text(const uuid::Uuid& id) {
  static constexpr char kDigits[] = "0123456789abcdef";
  api::IdText out;
  // The length must equal what the loop writes: 16 bytes give 32 digits, and 4 hyphens make 36.
  char* at = out.overwrite(36);
  const auto& bytes = id.bytes();
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // The hyphens fall before bytes 4, 6, 8 and 10, which gives groups of 8, 4, 4, 4 and 12
    // digits. Each byte is written high half first, so 0xA7 becomes a7.
    if (i == 4 || i == 6 || i == 8 || i == 10) *at++ = '-';
    *at++ = kDigits[bytes[i] >> 4];
    *at++ = kDigits[bytes[i] & 0x0F];
  }
  return out;
}

// The reverse of content_from, giving the client the form it would send back. A field read there
// but forgotten here would be lost the next time the client returned the entry. Values the entry
// does not hold are left unset rather than filled with a default.
api::ProcedureInput input_from(const domain::entry::ProcedureContent& c) {
  api::ProcedureInput in;
  in.surgery_date = date_to(c.surgery_date);
  in.patient_last_name = c.patient_last_name;
  in.patient_first_name = c.patient_first_name;
  if (c.patient_birth_date) in.patient_birth_date = date_to(*c.patient_birth_date);
  in.patient_sex = as<api::Sex>(c.patient_sex);
  // The template arguments ask for the boundary's fixed id text in its own list type, as the
  // fields of ProcedureInput require.
  in.tag_ids = id_texts<api::IdText, api::List<api::IdText>>(c.tag_ids);
  in.pathology_ids = id_texts<api::IdText, api::List<api::IdText>>(c.clinical.pathology_ids);
  in.laterality = as<api::Laterality>(c.clinical.laterality);
  in.surgeries.reserve(c.clinical.surgeries.size());
  for (const auto& s : c.clinical.surgeries)
    in.surgeries.push_back(api::SurgeryInput{id_text(s.surgery_type_id), as<api::LimbSide>(s.side)});
  if (c.clinical.laboratory_id) in.laboratory_id = id_text(*c.clinical.laboratory_id);
  if (c.clinical.duration) in.duration_minutes = c.clinical.duration->minutes();
  in.notes = c.clinical.notes;
  in.acts.reserve(c.billing.acts.size());
  for (const auto& a : c.billing.acts) {
    api::BilledActInput act;
    act.codification_id = id_text(a.catalog_id);
    if (a.coding.activity) act.activity = a.coding.activity->value();
    act.phase = a.coding.phase;
    // Joined into the single text that parse_all takes apart in coding_from.
    act.modifiers = domain::billing::ModifierCode::join(a.coding.modifiers);
    // position() counts from 0 like the boundary's enumeration, so it is cast without the shift
    // made in coding_from.
    if (a.coding.association)
      act.association = static_cast<api::AssociationCode>(a.coding.association->position());
    act.side = as<api::LimbSide>(a.coding.side);
    in.acts.push_back(std::move(act));
  }
  if (c.billing.over_fee) in.over_fee_cents = c.billing.over_fee->cents();
  in.beneficiary = as<api::Beneficiary>(c.billing.beneficiary);
  in.emergency = c.billing.emergency;
  in.over_fee_reason = as<api::OverFeeReason>(c.billing.over_fee_reason);
  in.estimate_given = c.billing.estimate_given;
  in.dismissed_suggestions = c.billing.dismissed_suggestions;
  in.payments.reserve(c.payment.payments.size());
  for (const auto& p : c.payment.payments)
    in.payments.push_back(api::PaymentInput{id_text(p.id), date_to(p.date), p.reference, p.amount_cents,
                                            as<api::PaymentKind>(p.kind)});
  in.payments_settled = c.payment.settled;
  in.adverse_event = c.adverse_event.occurred;
  if (c.adverse_event.type_id) in.adverse_event_type_id = id_text(*c.adverse_event.type_id);
  in.adverse_event_severity = as<api::AdverseEventSeverity>(c.adverse_event.severity);
  in.adverse_event_description = c.adverse_event.description;
  in.post_op_outcome = as<api::PostOpOutcome>(c.follow_up.post_op_outcome);
  in.follow_up_notes = c.follow_up.follow_up_notes;
  in.satisfaction = as<api::Satisfaction>(c.follow_up.satisfaction);
  in.dismissed_attention.reserve(c.dismissed_attention.size());
  for (const auto& key : c.dismissed_attention) in.dismissed_attention.push_back(key.code());
  return in;
}

// Expected, balance and outstanding amounts exist only when the CCAM amount is known. With 10,000
// cents of CCAM, 5,000 of over-fee and 6,000 received, 15,000 is expected, the balance and the
// outstanding amount are 9,000, and the status is partial.
api::PaymentSummary summary_to(const domain::payment::PaymentSummary& s) {
  api::PaymentSummary out;
  out.ccam_expected_cents = s.ccam;
  out.over_fee_cents = s.over_fee;
  out.received_cents = s.received;
  out.settled = s.settled;
  if (s.ccam) {
    out.expected_cents = add(*s.ccam, s.over_fee);
    out.balance_cents = subtract(*out.expected_cents, s.received);
    // Set only while something is still owed: a settled entry leaves it unset, and so does an
    // overpaid one, whose balance is negative.
    if (!s.settled && *out.balance_cents > 0) out.outstanding_cents = *out.balance_cents;
  }
  // Settled comes first, so such an entry is paid even with nothing received. Otherwise paid needs
  // both a receipt and a known expected total that the receipts reach. Without a known total,
  // receipts of any size give partial; with an expected total of 0 and nothing received, the entry
  // stays unpaid.
  if (s.settled)
    out.status = api::PaymentStatus::paid;
  else if (s.received > 0 && out.expected_cents && s.received >= *out.expected_cents)
    out.status = api::PaymentStatus::paid;
  else
    out.status = s.received > 0 ? api::PaymentStatus::partial : api::PaymentStatus::unpaid;
  out.suggestions.reserve(s.suggestions.size());
  for (const auto& suggestion : s.suggestions)
    out.suggestions.push_back(
        api::PaymentSuggestion{as<api::PaymentKind>(suggestion.kind), suggestion.amount_cents});
  return out;
}

// An id the index does not know is skipped, so these lists can be shorter than the entry's own and
// must not be paired with them by position.
api::ProcedureLabels labels(const domain::entry::ProcedureEntry& entry, const domain::catalog::CatalogIndex& index) {
  const auto& c = entry.content;
  api::ProcedureLabels out;
  out.tags.reserve(c.tag_ids.size());
  out.pathologies.reserve(c.clinical.pathology_ids.size());
  out.surgeries.reserve(c.clinical.surgeries.size());
  out.codifications.reserve(c.billing.acts.size());
  for (const auto& id : c.tag_ids)
    if (const auto* tag = index.get(id)) out.tags.push_back(api::TagLabel{tag->label, as<api::TagColor>(tag->color)});
  for (const auto& id : c.clinical.pathology_ids)
    if (const auto* text = index.display_text(id)) out.pathologies.push_back(*text);
  for (const auto& s : c.clinical.surgeries)
    if (const auto* text = index.display_text(s.surgery_type_id))
      out.surgeries.push_back(api::SurgeryLabel{*text, as<api::LimbSide>(s.side)});
  if (c.clinical.laboratory_id)
    if (const auto* text = index.display_text(*c.clinical.laboratory_id)) out.laboratory = *text;
  for (const auto& act : c.billing.acts)
    if (const auto* code = index.code_text(act.catalog_id)) out.codifications.push_back(*code);
  // The type is named only for an event that occurred, although input_from still returns a stored
  // type id without one.
  if (c.adverse_event.occurred && c.adverse_event.type_id)
    if (const auto* text = index.display_text(*c.adverse_event.type_id)) out.adverse_event_type = *text;
  return out;
}

// The one place where a record is assembled; the two overloads below only bring their own row
// types into the shape of ListedParts.
api::ProcedureRecord record(const ListedParts& row, const domain::catalog::CatalogIndex& index,
                            const calendar::CalendarDate& today) {
  const auto& entry = row.entry;
  const auto& c = entry.content;
  api::ProcedureRecord out;
  out.id = id_text(entry.id);
  out.labels = labels(entry, index);
  out.input = input_from(c);
  // The age is the one on the day of surgery, not today's, so it does not change as time passes.
  if (c.patient_birth_date) {
    const auto& birth = *c.patient_birth_date;
    const auto& surgery = c.surgery_date;
    // Taken in signed 64 bits, so that a birth year after the surgery gives a negative number
    // instead of wrapping.
    std::int64_t age = std::int64_t{surgery.year()} - birth.year();
    // Month and day are compared as a pair. Born on 20 May 1960 and operated on 10 March 2020
    // gives 60, then 59, because the birthday has not yet come that year.
    if (std::pair(surgery.month(), surgery.day()) < std::pair(birth.month(), birth.day())) --age;
    // A birth date after the surgery leaves the age unset: later in the same year it gives 0, then
    // -1.
    if (age >= 0) out.patient_age = static_cast<std::uint32_t>(age);
  }
  out.follow_up_status = as<api::FollowUpStatus>(row.follow_up);
  out.billing_status = row.billing_pending ? api::BillingStatus::pending : api::BillingStatus::complete;
  // Pending billing falls due from the day of surgery on. A surgery planned for tomorrow is
  // pending but not due.
  out.billing_due = row.billing_pending && c.surgery_date <= today;
  out.payment_summary = summary_to(row.summary);
  out.findings.reserve(row.findings.size());
  for (const auto& f : row.findings)
    out.findings.push_back(api::ComplianceFinding{as<api::ComplianceRule>(f.rule),
                                                  as<api::ComplianceSeverity>(f.severity), f.value});
  out.created_at = entry.created_at.unix_millis();
  out.updated_at = entry.updated_at.unix_millis();
  return out;
}

api::ProcedureRecord record(const query::EntryView& view, const domain::catalog::CatalogIndex& index,
                            const calendar::CalendarDate& today) {
  return record(ListedParts{view.entry, view.summary, view.findings, view.billing_pending, view.follow_up}, index,
                today);
}

// Both the entry and the settled part are dereferenced without a test, so a row must hold both
// when it gets here.
api::ProcedureRecord record(const query::ScopedRow& row, const domain::catalog::CatalogIndex& index,
                            const calendar::CalendarDate& today) {
  return record(ListedParts{*row.entry, row.settled->payment, row.settled->findings, row.billing_pending,
                            row.follow_up},
                index, today);
}

namespace {

// The column decides which field of the value is read, and the others are ignored: a laterality
// filter that carries only an id reads as empty. A missing field stands for the empty value and is
// not an error. Only an id that does not parse is refused.
Converted<query::ColumnValue> column_value_from(api::JournalColumn column, const api::ColumnValue& value) {
  switch (column) {
    case api::JournalColumn::pathology:
    case api::JournalColumn::surgeryType:
    case api::JournalColumn::laboratory:
    case api::JournalColumn::codification:
    case api::JournalColumn::tag: {
      RESULT_TRY(auto id, parse_optional_id(value.id));
      if (!id) return query::ColumnValue(query::EmptyValue{});
      return query::ColumnValue(*id);
    }
    case api::JournalColumn::laterality:
      if (!value.laterality) return query::ColumnValue(query::EmptyValue{});
      return query::ColumnValue(as<domain::values::Laterality>(*value.laterality));
    case api::JournalColumn::feeBracket:
      // The boundary has two ways to say that no bracket is recorded, an absent field and
      // notRecorded; both become the empty value here.
      if (!value.fee_bracket || *value.fee_bracket == api::FeeBracket::notRecorded)
        return query::ColumnValue(query::EmptyValue{});
      return query::ColumnValue(as<query::FeeBracket>(*value.fee_bracket));
    case api::JournalColumn::payment:
      if (!value.payment_status) return query::ColumnValue(query::EmptyValue{});
      return query::ColumnValue(as<query::PaymentStatus>(*value.payment_status));
    case api::JournalColumn::followUp:
      if (!value.follow_up_status) return query::ColumnValue(query::EmptyValue{});
      return query::ColumnValue(as<query::FollowUpStatus>(*value.follow_up_status));
  }
  // A column without a case above reads as the empty value.
  return query::ColumnValue(query::EmptyValue{});
}

}  // namespace

query::JournalColumn column_from(api::JournalColumn column) { return as<query::JournalColumn>(column); }

// Filters and their values keep the client's order, and one refused value refuses the whole query.
// The search text is passed on unchanged.
Converted<query::EntryQuery> entry_query(const api::ProcedureQuery& q) {
  query::EntryQuery out;
  out.search = q.search;
  out.quick_filter = as<query::QuickFilter>(q.quick_filter);
  out.sort_field = as<query::SortField>(q.sort_field);
  out.sort_direction = as<query::SortDirection>(q.sort_direction);
  out.timeframe = as<::procedure_log::application::analytics::TimeframePreset>(q.timeframe);
  out.filters.reserve(q.column_filters.size());
  for (const auto& f : q.column_filters) {
    query::ColumnFilter filter;
    filter.column = column_from(f.column);
    filter.values.reserve(f.values.size());
    for (const auto& v : f.values) {
      // The column goes along with the value, because the value alone does not say which of its
      // fields counts.
      RESULT_TRY(auto value, column_value_from(f.column, v));
      filter.values.push_back(std::move(value));
    }
    out.filters.push_back(std::move(filter));
  }
  return out;
}

// Fills the one field of the value that matches the type the facet holds, using the same fields
// that column_value_from reads, so the client can send the value back as a filter on that column.
api::ColumnFacet facet_to(const query::Facet& facet) {
  api::ColumnFacet out;
  std::visit(
      [&out](const auto& v) {
        using V = std::decay_t<decltype(v)>;
        // The branch is picked at compile time for each type the variant can hold. A type without
        // a branch sets no field, which column_value_from reads as the empty value.
        if constexpr (std::is_same_v<V, uuid::Uuid>)
          out.value.id = v.to_string();
        else if constexpr (std::is_same_v<V, domain::values::Laterality>)
          out.value.laterality = as<api::Laterality>(v);
        else if constexpr (std::is_same_v<V, query::FeeBracket>)
          out.value.fee_bracket = as<api::FeeBracket>(v);
        else if constexpr (std::is_same_v<V, query::PaymentStatus>)
          out.value.payment_status = as<api::PaymentStatus>(v);
        else if constexpr (std::is_same_v<V, query::FollowUpStatus>)
          out.value.follow_up_status = as<api::FollowUpStatus>(v);
      },
      facet.value);
  out.label = facet.label;
  out.count = count_to(facet.count);
  return out;
}

api::QuickFilterCounts counts_to(const query::QuickFilterCounts& counts) {
  // Filled by position, so the order here must follow the fields of the boundary's record.
  return api::QuickFilterCounts{count_to(counts.all), count_to(counts.missing_follow_up),
                                count_to(counts.pending_billing), count_to(counts.pending_payment)};
}

}  // namespace interop::procedure_log
