/*
 * Maps each `ProcedureField` to its member of `ProcedureInput` in a single switch, `withMember`,
 * on which reading, replacing and merging all rest. The callers pass a generic lambda that
 * receives the member from one input or from several side by side. Entries are taken by const
 * reference and results returned as new copies, so no caller's entry is changed. A new field needs
 * its enumerator, its case here, a higher `kProcedureFieldCount`, and a variant alternative if its
 * type is new.
 */
#include "modules/procedure_log/presentation/editor/procedure_fields.h"

#include <type_traits>
#include <utility>

namespace client::procedure_log {

namespace {

// Calls `f` with the member that holds `field`, in each of the inputs given.
template <class F, class... Inputs>
decltype(auto) withMember(ProcedureField field, F&& f, Inputs&... in) {
  // The pack expands inside each case, so `f` gets the same member of every input: one for
  // `valueOf`, three for `mergeRemote`. As the return type is deduced, `f` must return the same
  // type whatever the member's type.
  switch (field) {
    case ProcedureField::surgeryDate: return f(in.surgery_date...);
    case ProcedureField::lastName: return f(in.patient_last_name...);
    case ProcedureField::firstName: return f(in.patient_first_name...);
    case ProcedureField::birthDate: return f(in.patient_birth_date...);
    case ProcedureField::sex: return f(in.patient_sex...);
    case ProcedureField::tags: return f(in.tag_ids...);
    case ProcedureField::pathologies: return f(in.pathology_ids...);
    case ProcedureField::laterality: return f(in.laterality...);
    case ProcedureField::surgeryTypes: return f(in.surgeries...);
    case ProcedureField::laboratory: return f(in.laboratory_id...);
    case ProcedureField::duration: return f(in.duration_minutes...);
    case ProcedureField::notes: return f(in.notes...);
    case ProcedureField::acts: return f(in.acts...);
    case ProcedureField::overFee: return f(in.over_fee_cents...);
    case ProcedureField::beneficiary: return f(in.beneficiary...);
    case ProcedureField::emergency: return f(in.emergency...);
    case ProcedureField::overFeeReason: return f(in.over_fee_reason...);
    case ProcedureField::estimateGiven: return f(in.estimate_given...);
    case ProcedureField::dismissedSuggestions: return f(in.dismissed_suggestions...);
    case ProcedureField::payments: return f(in.payments...);
    case ProcedureField::settled: return f(in.payments_settled...);
    case ProcedureField::adverseEvent: return f(in.adverse_event...);
    case ProcedureField::adverseEventType: return f(in.adverse_event_type_id...);
    case ProcedureField::adverseEventSeverity: return f(in.adverse_event_severity...);
    case ProcedureField::adverseEventDescription: return f(in.adverse_event_description...);
    case ProcedureField::postOpOutcome: return f(in.post_op_outcome...);
    case ProcedureField::followUpNotes: return f(in.follow_up_notes...);
    case ProcedureField::satisfaction: return f(in.satisfaction...);
    case ProcedureField::dismissedAttention: return f(in.dismissed_attention...);
  }
  // Reached only for a value outside the enumeration; it falls back to the surgery date so that
  // every path returns.
  return f(in.surgery_date...);
}

// Dates, choices and flags have no empty value: without one they stay as they are.
template <class T>
constexpr bool kKeptWithoutValue =
    std::is_same_v<T, api::CalendarDate> || std::is_same_v<T, api::Beneficiary> || std::is_same_v<T, bool>;

}  // namespace

// Lists the fields that leave the price alone; everything else requotes. A new field therefore
// requotes until it is added here.
bool requotes(ProcedureField field) {
  switch (field) {
    case ProcedureField::lastName:
    case ProcedureField::firstName:
    case ProcedureField::tags:
    case ProcedureField::pathologies:
    case ProcedureField::surgeryTypes:
    case ProcedureField::laboratory:
    case ProcedureField::duration:
    case ProcedureField::notes:
    case ProcedureField::adverseEvent:
    case ProcedureField::adverseEventType:
    case ProcedureField::adverseEventSeverity:
    case ProcedureField::adverseEventDescription:
    case ProcedureField::postOpOutcome:
    case ProcedureField::followUpNotes:
    case ProcedureField::satisfaction:
    case ProcedureField::dismissedAttention:
      return false;
    default:
      return true;
  }
}

ProcedureValue ProcedureInputFields::valueOf(const api::ProcedureInput& input, ProcedureField field) {
  // The conversion is explicit so that the lambda has one return type for all members. An empty
  // optional is stored as that empty optional, not as `std::monostate`.
  return withMember(field, [](const auto& member) { return ProcedureValue(member); }, input);
}

api::ProcedureInput ProcedureInputFields::withValue(const api::ProcedureInput& input, ProcedureField field,
                                                    const ProcedureValue& value) {
  api::ProcedureInput copy = input;
  withMember(
      field,
      [&value](auto& member) {
        using T = std::decay_t<decltype(member)>;
        // Only the member's exact type matches. A plain `CalendarDate` given for an
        // `std::optional<CalendarDate>` member counts as another type and so clears it.
        if (const T* given = std::get_if<T>(&value)) {
          member = *given;
        } else if constexpr (!kKeptWithoutValue<T>) {
          // Gives an empty optional, text or list. For the kept types this branch is not compiled,
          // and the copy retains the value it had.
          member = T{};
        }
      },
      copy);
  return copy;
}

api::ProcedureInput ProcedureInputFields::mergeRemote(const api::ProcedureInput& current,
                                                      const api::ProcedureInput& base,
                                                      const api::ProcedureInput& remote) {
  api::ProcedureInput merged = current;
  // Relies on the enumerators running from 0 without gaps; a field at or beyond the count would
  // silently keep its local value.
  for (int i = 0; i < kProcedureFieldCount; ++i) {
    withMember(
        static_cast<ProcedureField>(i),
        [](auto& mine, const auto& was, const auto& theirs) {
          // With a base of 60 and a remote of 90, a local 60 becomes 90 while a local 75 stays 75.
          // Lists are compared and replaced whole: one locally changed element keeps the entire
          // local list.
          if (mine == was) mine = theirs;
        },
        merged, base, remote);
  }
  return merged;
}

}  // namespace client::procedure_log
