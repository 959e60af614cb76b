// The 29 editable fields of an entry, in the record's order, and the copy, comparison and
// merge of whole entries through which the editor and the simulator change one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "api/records.h"

namespace client::procedure_log {

enum class ProcedureField : std::uint8_t {
  surgeryDate,
  lastName,
  firstName,
  birthDate,
  sex,
  tags,
  pathologies,
  laterality,
  surgeryTypes,
  laboratory,
  duration,
  notes,
  acts,
  overFee,
  beneficiary,
  emergency,
  overFeeReason,
  estimateGiven,
  dismissedSuggestions,
  payments,
  settled,
  adverseEvent,
  adverseEventType,
  adverseEventSeverity,
  adverseEventDescription,
  postOpOutcome,
  followUpNotes,
  satisfaction,
  dismissedAttention,
};
inline constexpr int kProcedureFieldCount = 29;

// One field's value; `std::monostate` is "no value".
using ProcedureValue =
    std::variant<std::monostate, api::CalendarDate, std::string, std::optional<api::CalendarDate>,
                 std::optional<api::Sex>, api::List<api::IdText>, std::optional<api::Laterality>,
                 api::List<api::SurgeryInput>, std::optional<api::IdText>, std::optional<std::uint32_t>,
                 api::List<api::BilledActInput>, std::optional<std::int64_t>, api::Beneficiary, bool,
                 std::optional<api::OverFeeReason>, api::List<std::string>, api::List<api::PaymentInput>,
                 std::optional<api::AdverseEventSeverity>, std::optional<api::PostOpOutcome>,
                 std::optional<api::Satisfaction>>;

// Whether an edit of the field changes the entry's price.
bool requotes(ProcedureField field);

struct ProcedureInputFields {
  static ProcedureValue valueOf(const api::ProcedureInput& input, ProcedureField field);
  // A copy with the field replaced. No value (or a value of another type) clears an
  // optional, text or list field and keeps a date, a choice or a flag as it is.
  static api::ProcedureInput withValue(const api::ProcedureInput& input, ProcedureField field,
                                       const ProcedureValue& value);
  static bool sameAs(const api::ProcedureInput& a, const api::ProcedureInput& b) { return a == b; }
  // Field by field: the remote value where `current` still holds the `base` value (not
  // changed here since), the local one otherwise.
  static api::ProcedureInput mergeRemote(const api::ProcedureInput& current, const api::ProcedureInput& base,
                                         const api::ProcedureInput& remote);
};

}  // namespace client::procedure_log
