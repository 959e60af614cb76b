/*
 * Gives each domain error a fixed English sentence, which is also what streaming the error prints.
 * The sentences are string literals, so the returned pointer stays valid for the whole program and
 * is never freed.
 */
#include "modules/procedure_log/domain/values/error.h"

#include <ostream>

namespace procedure_log::domain {

const char* message(DomainError error) {
  // Without a default case, a compiler that warns about unhandled enumerators can point out an
  // error added without a sentence.
  switch (error) {
    // Limits are spelled out in the sentences, so changing one where it is enforced means changing
    // its text here too.
    case DomainError::InvalidAmount: return "the amount must be between 0 and 1,000,000 €";
    case DomainError::InvalidDuration: return "the duration must be between 1 minute and 24 hours";
    case DomainError::InvalidDate: return "the date is out of the supported range";
    case DomainError::TemplateNameRequired: return "the template name is required";
    case DomainError::LabelRequired: return "the label is required";
    case DomainError::LabelTooLong: return "the label is too long";
    case DomainError::CodeRequired: return "the act code is required";
    case DomainError::CodeTooLong: return "the act code is too long";
    case DomainError::ActsNotAllowed: return "only surgery types can carry acts";
    case DomainError::ColorNotAllowed: return "only tags can carry a color";
    case DomainError::InvalidActCoding: return "the activity, phase, modifier or association code is invalid";
    case DomainError::UnsupportedBillingProfile:
      return "this specialty, sector and contract cannot be combined";
    case DomainError::SimulationTooLarge: return "a simulation holds too many acts";
    case DomainError::InvalidRedevance:
      return "the redevance must be between 0 % and 100 %, with distinct change dates";
    case DomainError::InvalidEngagement:
      return "the engagement rates must be between 0 % and 100 %, with distinct start dates";
    case DomainError::InvalidPayment:
      return "a payment needs an amount above 0, a unique id and a reference of at most 80 characters";
    case DomainError::InvalidPaymentDelay: return "the payment delay must be between 0 and 365 days";
  }
  // Reached only by a value that matches no case, such as an integer cast to the enumeration. It
  // returns a real text because streaming a null char pointer is undefined.
  return "the date is out of the supported range";
}

std::ostream& operator<<(std::ostream& out, DomainError error) { return out << message(error); }

}  // namespace procedure_log::domain
