// A logbook entry and its content: everything the user edits in one intervention, with
// the normalisation and validation the register applies before it stores a content, the
// rewriting of list-item references (merges, imports), drafts made from an entry, and
// the follow-up status and payment summary read from it.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "calendar/date.h"
#include "calendar/date_time.h"
#include "modules/procedure_log/domain/attention/keys.h"
#include "modules/procedure_log/domain/entry/adverse_event.h"
#include "modules/procedure_log/domain/entry/surgery.h"
#include "modules/procedure_log/domain/fees/billing.h"
#include "modules/procedure_log/domain/fees/fees.h"
#include "modules/procedure_log/domain/payment/payment.h"
#include "modules/procedure_log/domain/values/values.h"
#include "result/result.h"
#include "uuid/uuid.h"

namespace procedure_log::domain::entry {

// The most modifiers one billed act carries.
inline constexpr std::size_t kMaxModifiersPerAct = 8;
// Days after the surgery from which a follow-up never written is overdue.
inline constexpr std::int64_t kFollowUpDays = 60;

enum class FollowUpStatus : std::uint8_t { completed, upcoming, overdue };

struct ClinicalDetails {
  std::vector<uuid::Uuid> pathology_ids;
  std::optional<values::Laterality> laterality;
  std::vector<surgery::PerformedSurgery> surgeries;
  std::optional<uuid::Uuid> laboratory_id;
  std::optional<values::SurgeryDuration> duration;
  std::string notes;

  // The distinct surgery types, in order of first occurrence.
  std::vector<uuid::Uuid> surgery_type_ids() const { return surgery::distinct_items(surgeries); }
  friend bool operator==(const ClinicalDetails&, const ClinicalDetails&) = default;
};

struct BillingDetails {
  std::vector<billing::BilledAct> acts;
  std::optional<values::Money> over_fee;
  fees::Beneficiary beneficiary = fees::Beneficiary::standard;
  bool emergency = false;
  std::optional<fees::OverFeeReason> over_fee_reason;
  bool estimate_given = false;                     // a written estimate was given
  std::vector<std::string> dismissed_suggestions;  // act codes

  friend bool operator==(const BillingDetails&, const BillingDetails&) = default;
};

struct FollowUpDetails {
  std::optional<values::PostOpOutcome> post_op_outcome;
  std::string follow_up_notes;
  std::optional<values::Satisfaction> satisfaction;

  friend bool operator==(const FollowUpDetails&, const FollowUpDetails&) = default;
};

// What a list-item id becomes; an id without a target is dropped.
using ReferenceMap = std::map<uuid::Uuid, std::optional<uuid::Uuid>>;

struct ProcedureContent {
  calendar::CalendarDate surgery_date;
  std::string patient_last_name;
  std::string patient_first_name;
  std::optional<calendar::CalendarDate> patient_birth_date;
  std::optional<values::Sex> patient_sex;
  std::vector<uuid::Uuid> tag_ids;
  ClinicalDetails clinical;
  BillingDetails billing;
  payment::PaymentDetails payment;
  adverse_event::AdverseEvent adverse_event;
  FollowUpDetails follow_up;
  std::vector<attention::AttentionKey> dismissed_attention;

  // Names cleaned, free texts without trailing white space, ids once, surgeries arranged
  // by laterality, at most two acts per item with sorted modifiers, dismissed suggestions
  // as act codes, payments in order, only dismissable attention keys. Idempotent.
  ProcedureContent normalized() &&;
  // The first failure of: supported surgery and birth dates, at most 8 modifiers per act,
  // valid payments.
  [[nodiscard]] result::Result<void, DomainError> validate() const;
  // Pathologies, distinct surgery types, laboratory, the adverse-event type when the event
  // occurred, tags, distinct act items: in that order.
  std::vector<uuid::Uuid> references() const;
  // Every reference to `from` becomes `to`, a repeated surgery or act kept at most as
  // often as before. True when the content changed.
  bool replace_reference(const uuid::Uuid& from, const uuid::Uuid& to);
  // Every reference takes its mapped value; unmapped ones are dropped. Normalised.
  ProcedureContent map_references(const ReferenceMap& mapping) &&;
  // A draft for `date` with the clinical details, the acts and the over-fee.
  ProcedureContent duplicate_of(const calendar::CalendarDate& date) const;
  FollowUpStatus follow_up_status(const calendar::CalendarDate& today) const;
  payment::PaymentSummary payment_summary(std::optional<std::int64_t> ccam_cents) const;

  friend bool operator==(const ProcedureContent&, const ProcedureContent&) = default;
};

struct ProcedureEntry {
  uuid::Uuid id;
  ProcedureContent content;
  calendar::UtcDateTime created_at;
  calendar::UtcDateTime updated_at;
  std::optional<calendar::UtcDateTime> deleted_at;  // present while soft-deleted

  friend bool operator==(const ProcedureEntry&, const ProcedureEntry&) = default;
};

// Four capitals A-Z then three digits, nothing else.
bool is_act_code(std::string_view text);
// Trimmed, ASCII letters upper-cased, only act codes kept: ascending, each once.
std::vector<std::string> act_codes(std::span<const std::string> texts);
// At most two acts per codification item (the first two), codings normalised.
std::vector<billing::BilledAct> normalized_acts(std::vector<billing::BilledAct> acts);
// Later repeats removed; first occurrences keep their order.
void dedup_ids(std::vector<uuid::Uuid>& ids);

}  // namespace procedure_log::domain::entry
