// Realistic logbook entries for the benchmarks, made the same way for every run.
#pragma once

#include <cstdint>

#include "modules/procedure_log/domain/entry/entry.h"

namespace bench {

namespace domain = procedure_log::domain;
using domain::entry::ProcedureEntry;

// Derives a whole ProcedureEntry from one integer, with no clock or random source, so the same n
// gives the same entry in any run. `entry` picks names, dates, amounts and optional parts from
// remainders of n, and takes its ids from `id_of` and its dates from `day`. An id keeps the kind
// in byte 0 and the number in its last four bytes, so different kinds (below 256) never share an
// id even for equal numbers.
inline uuid::Uuid id_of(std::uint32_t kind, std::uint32_t n) {
  uuid::Uuid::Bytes bytes{};
  bytes[0] = static_cast<std::uint8_t>(kind);
  // Bytes 6 and 8 hold the version and variant bits of a version 7 UUID.
  bytes[6] = 0x70;
  bytes[8] = 0x80;
  // Big-endian: n = 300 ends in the bytes 0, 0, 1, 44.
  for (int i = 0; i < 4; ++i) bytes[12 + i] = static_cast<std::uint8_t>(n >> (24 - 8 * i));
  return uuid::Uuid(bytes);
}

// Dates repeat after 1,000 days: day(999) is 26 September 2025 and day(1000) is 1 January 2023
// again.
inline calendar::CalendarDate day(int n) { return calendar::CalendarDate::from_ymd(2023, 1, 1)->add_days(n % 1000).value(); }

// An entry as a surgeon's logbook holds them: a patient, one to three surgeries, acts with
// their coding, a note, tags and pathologies, payments for most, follow-up for some.
inline ProcedureEntry entry(int n) {
  using namespace domain;
  static const char* kLast[] = {"Martin", "Bernard", "Dubois", "Thomas", "Robert", "Richard", "Petit", "Durand"};
  static const char* kFirst[] = {"Camille", "Louis", "Léa", "Hugo", "Chloé", "Jules", "Manon", "Gabriel"};
  ProcedureEntry e;
  e.id = id_of(1, static_cast<std::uint32_t>(n));
  entry::ProcedureContent& c = e.content;
  c.surgery_date = day(n);
  c.patient_last_name = kLast[n % 8];
  // The first name moves on once per eight entries, which gives 64 full names before they repeat:
  // n = 9 is Louis Bernard, and so is n = 73.
  c.patient_first_name = kFirst[(n / 8) % 8];
  // Days stop at 28 so that the date exists in every month.
  c.patient_birth_date = calendar::CalendarDate::from_ymd(1940 + n % 70, 1 + n % 12, 1 + n % 28);
  c.patient_sex = n % 2 ? values::Sex::male : values::Sex::female;
  c.tag_ids = {id_of(2, n % 6)};
  c.clinical.pathology_ids = {id_of(3, n % 40)};
  c.clinical.laterality = n % 3 == 0 ? values::Laterality::left : values::Laterality::right;
  // The step of 7 keeps the surgeries of one entry distinct: n = 59 gives 59, 6 and 13.
  for (int s = 0; s <= n % 3; ++s) c.clinical.surgeries.push_back({id_of(4, (n + s * 7) % 60), std::nullopt});
  c.clinical.laboratory_id = id_of(5, n % 4);
  c.clinical.duration = values::SurgeryDuration::from_minutes(30 + n % 150).value();
  c.clinical.notes = "Voie d'abord antérieure, suites simples. Contrôle radiologique à six semaines.";
  for (int a = 0; a <= n % 3; ++a) {
    billing::BilledAct act{id_of(6, (n + a * 11) % 120), {}};
    act.coding.activity = billing::ActivityCode::create(a == 2 ? 4 : 1).value();
    act.coding.phase = 0;
    if (a == 1) act.coding.association = billing::AssociationCode::from_value(2);
    if (n % 5 == 0) act.coding.modifiers = billing::ModifierCode::parse_all("J").value();
    c.billing.acts.push_back(std::move(act));
  }
  c.billing.over_fee = values::Money::from_cents(10'000 + (n % 20) * 1'000).value();
  c.billing.over_fee_reason = fees::OverFeeReason::patient_requirement;
  c.billing.estimate_given = n % 4 == 0;
  // Every tenth entry stays unpaid, even when n is a multiple of 3: n = 9 gets both payments, n =
  // 30 gets none.
  if (n % 10 != 0) {
    c.payment.payments.push_back({id_of(7, n), day(n + 20), "", 25'000, payment::PaymentKind::ccam});
    if (n % 3 == 0) c.payment.payments.push_back({id_of(8, n), day(n + 40), "Chèque 1042", 12'000, payment::PaymentKind::over_fee});
  }
  if (n % 7 == 0) {
    c.follow_up.post_op_outcome = values::PostOpOutcome::uneventful;
    c.follow_up.follow_up_notes = "Revu à six semaines, reprise de l'appui.";
    c.follow_up.satisfaction = values::Satisfaction::satisfied;
  }
  // One hour per entry. The LL suffix makes the product 64-bit: n = 9,999 gives 35,996,400,000 ms,
  // more than a 32-bit int holds.
  e.created_at = calendar::UtcDateTime::from_unix_millis(1'672'560'000'000 + n * 3'600'000LL).value();
  e.updated_at = e.created_at;
  // Comes last, once all the lists are filled, so that the whole content is normalized.
  e.content = std::move(e.content).normalized();
  return e;
}

}  // namespace bench
