// Reads arbitrary text as each one-line text of the register that arrives from peers and
// backups: the billing profile, the clinic-fee schedule, the OPTAM engagement, an
// attention key, a modifier list and the register's codes. Whatever reads must write a
// text that reads back to the same value.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "modules/procedure_log/domain/attention/keys.h"
#include "modules/procedure_log/domain/fees/billing.h"
#include "modules/procedure_log/domain/fees/engagement.h"
#include "modules/procedure_log/domain/fees/fees.h"
#include "modules/procedure_log/domain/fees/profile.h"
#include "modules/procedure_log/domain/fees/redevance.h"
#include "modules/procedure_log/domain/values/values.h"

namespace domain = procedure_log::domain;

namespace {

template <class T>
void round_trips(std::string_view text) {
  const auto value = T::decode(text);
  if (!value) return;
  const auto written = value->encode();
  const auto again = T::decode(written);
  if (!again || !(*again == *value) || again->encode() != written) std::abort();
}

template <class E>
void code_reads_back(std::string_view text) {
  const auto value = domain::from_code<E>(text);
  if (value && domain::from_code<E>(domain::code(*value)) != value) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  round_trips<domain::profile::BillingProfile>(text);
  round_trips<domain::redevance::RedevanceSchedule>(text);
  round_trips<domain::engagement::OptamEngagement>(text);

  if (const auto key = domain::attention::AttentionKey::from_code(text)) {
    if (key->code() != text) std::abort();
  }
  if (const auto modifiers = domain::billing::ModifierCode::parse_all(text)) {
    const auto again = domain::billing::ModifierCode::parse_all(domain::billing::ModifierCode::join(*modifiers));
    if (!again || *again != *modifiers) std::abort();
  }

  code_reads_back<domain::values::Laterality>(text);
  code_reads_back<domain::values::Satisfaction>(text);
  code_reads_back<domain::catalog::CatalogKind>(text);
  code_reads_back<domain::fees::Beneficiary>(text);
  code_reads_back<domain::profile::PracticeOption>(text);
  return 0;
}
