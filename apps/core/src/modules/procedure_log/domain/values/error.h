// DomainError: the error of every validation in the register's domain. Its texts are
// shown unchanged by the register's services; the Core API maps each variant to a code.
#pragma once

#include <cstdint>
#include <iosfwd>

namespace procedure_log::domain {

enum class DomainError : std::uint8_t {
  InvalidAmount,
  InvalidDuration,
  InvalidDate,
  TemplateNameRequired,
  LabelRequired,
  LabelTooLong,
  CodeRequired,
  CodeTooLong,
  ActsNotAllowed,
  ColorNotAllowed,
  InvalidActCoding,
  UnsupportedBillingProfile,
  SimulationTooLarge,
  InvalidRedevance,
  InvalidEngagement,
  InvalidPayment,
  InvalidPaymentDelay,
};

const char* message(DomainError error);
std::ostream& operator<<(std::ostream& out, DomainError error);

}  // namespace procedure_log::domain
