// Small builders of register values for the backup tests, and a reader that turns a
// workbook back into its sheets' tables.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "calendar/date.h"
#include "calendar/date_time.h"
#include "modules/procedure_log/application/backup/snapshot.h"
#include "modules/procedure_log/application/backup/workbook/format.h"
#include "modules/procedure_log/application/backup/workbook/table.h"
#include "modules/procedure_log/domain/catalog/catalog.h"
#include "uuid/uuid.h"
#include "xlsx/reader.h"

namespace procedure_log::application::backup::fixture {

using domain::catalog::CatalogItem;
using domain::catalog::CatalogKind;

// Builds fixture values from small integers, assembles them into a full BackupSnapshot in rich(),
// and turns workbook bytes back into tables with read_back(). The builders dereference checked
// factories directly, so a caller must pass real dates and in-range values. Ids carry a number in
// the last byte and a group in the first: 0xC0 for list items, 0xE0 for entries, 0x70 for
// templates, 0xA0 for payments. References in rich() repeat the same pair as the item they point
// at, so renumbering an item means changing its references too.
inline calendar::CalendarDate day(int y, unsigned m, unsigned d) { return *calendar::CalendarDate::from_ymd(y, m, d); }
// The second counts from midnight and the milliseconds are scaled to nanoseconds: 9 * 3600 + 5 *
// 60 + 7 with 250 gives 09:05:07.250, passed on as 250,000,000.
inline calendar::UtcDateTime at(int y, unsigned m, unsigned d, std::uint32_t second = 0, std::uint32_t millis = 0) {
  return *calendar::UtcDateTime::from_parts(day(y, m, d), second, millis * 1'000'000);
}
// The other fourteen bytes stay zero, so the version digit is 0 and such an id can't be mistaken
// for a generated version-7 one.
inline uuid::Uuid id(std::uint8_t n, std::uint8_t high = 0) {
  uuid::Uuid::Bytes b{};
  b[0] = high;
  b[15] = n;
  return uuid::Uuid(b);
}

// Items all share one creation time, 01:00:00.005 on 2 January 2024, so a test that depends on
// which item is older has to set created_at itself.
inline CatalogItem item(std::uint8_t n, CatalogKind kind, std::string label, std::optional<std::string> code = {}) {
  CatalogItem i;
  i.id = id(n, 0xC0);
  i.kind = kind;
  i.label = std::move(label);
  i.code = std::move(code);
  i.created_at = at(2024, 1, 2, 3600, 5);
  return i;
}

inline domain::entry::ProcedureEntry entry(std::uint8_t n, calendar::CalendarDate date) {
  domain::entry::ProcedureEntry e;
  e.id = id(n, 0xE0);
  e.content.surgery_date = date;
  e.content.patient_last_name = "Martin";
  e.created_at = at(2024, 3, 1, 9 * 3600 + 5 * 60 + 7, 250);
  e.updated_at = at(2024, 3, 2);
  return e;
}

// A register with every column and list kind filled.
inline BackupSnapshot rich() {
  BackupSnapshot s;
  s.created_at = at(2024, 3, 1, 9 * 3600 + 5 * 60 + 7, 250);
  auto surgery = item(2, CatalogKind::surgery_type, "Prothèse de hanche");
  // These acts stand after the surgery type in the list below, so they are forward references for
  // whoever reads the items in order.
  surgery.act_ids = {id(4, 0xC0), id(5, 0xC0)};
  auto tag = item(6, CatalogKind::tag, "Urgent");
  tag.color = domain::catalog::TagColor::red;
  tag.archived = true;
  // Tests address these by position. The codification at index 4 has no code, and the workbook
  // reader would give it its label as code, so a round-trip test sets a code there first.
  s.catalog = {item(1, CatalogKind::pathology, "Arthrose"),
               surgery,
               item(3, CatalogKind::laboratory, "Labo Sud"),
               item(4, CatalogKind::codification, "Remplacement de l'articulation", "NEKA020"),
               item(5, CatalogKind::codification, "Acte libre"),
               tag,
               item(7, CatalogKind::adverse_event_type, "Infection")};

  auto e = entry(1, day(2024, 2, 29));
  auto& c = e.content;
  c.patient_first_name = "Léa";
  c.patient_birth_date = day(1980, 5, 6);
  c.patient_sex = domain::values::Sex::female;
  c.tag_ids = {id(6, 0xC0)};
  c.clinical.pathology_ids = {id(1, 0xC0)};
  c.clinical.laterality = domain::values::Laterality::bilateral;
  // The same surgery type appears twice, once with a side and once without, so merging repeated
  // types would lose data.
  c.clinical.surgeries = {{id(2, 0xC0), domain::values::LimbSide::left}, {id(2, 0xC0), std::nullopt}};
  c.clinical.laboratory_id = id(3, 0xC0);
  c.clinical.duration = *domain::values::SurgeryDuration::from_minutes(95);
  c.clinical.notes = "ligne 1\nligne 2";
  domain::billing::BilledAct act{id(4, 0xC0), {}};
  act.coding.activity = *domain::billing::ActivityCode::create(1);
  act.coding.phase = 0;
  act.coding.modifiers = *domain::billing::ModifierCode::parse_all("JK");
  act.coding.association = domain::billing::AssociationCode::from_value(2);
  act.coding.side = domain::values::LimbSide::right;
  c.billing.acts = {act, {id(5, 0xC0), {}}};
  c.billing.over_fee = *domain::values::Money::from_cents(12'050);
  c.billing.beneficiary = domain::fees::Beneficiary::c2s;
  c.billing.emergency = true;
  c.billing.over_fee_reason = domain::fees::OverFeeReason::free_fees;
  c.billing.estimate_given = true;
  c.billing.dismissed_suggestions = {"NEKA020", "QZFA001"};
  // The payments of 5'000 and 7'050 cents add up to the 12'050 of the over-fee. Their ids run 9
  // then 8, so sorting by id would change the list.
  c.payment.payments = {{id(9, 0xA0), day(2024, 3, 5), "CHQ 12", 5'000, domain::payment::PaymentKind::ccam},
                        {id(8, 0xA0), day(2024, 3, 6), "", 7'050, std::nullopt}};
  c.payment.settled = true;
  c.adverse_event = {true, id(7, 0xC0), domain::adverse_event::AdverseEventSeverity::minor, "Fièvre"};
  c.follow_up = {domain::values::PostOpOutcome::complications, "Revu à J15", domain::values::Satisfaction::satisfied};
  c.dismissed_attention = {domain::attention::AttentionKey::coding(), domain::attention::AttentionKey::follow_up()};
  s.entries = {e};

  domain::templates::ProcedureTemplate t;
  t.id = id(1, 0x70);
  t.name = "Hanche";
  t.content.tag_ids = {id(6, 0xC0)};
  t.content.surgeries = {{id(2, 0xC0), std::nullopt}};
  t.content.acts = {act};
  t.content.over_fee = *domain::values::Money::from_cents(5'000);
  t.created_at = at(2023, 12, 31);
  s.templates = {t};

  s.billing_profile = *domain::profile::BillingProfile::create(domain::profile::Specialty::surgery_obstetrics,
                                                               domain::profile::Sector::sector_2,
                                                               domain::profile::PracticeOption::optam);
  // In basis points 1000 is 10 % and 1200 is 12 %.
  s.redevance = *domain::redevance::RedevanceSchedule::create(*domain::redevance::Redevance::from_basis_points(1000),
                                                              {{day(2024, 1, 1), *domain::redevance::Redevance::from_basis_points(1200)}});
  s.optam_engagement = *domain::engagement::OptamEngagement::create({{day(2024, 1, 1), {3000, 5000}}});
  s.payment_delay_days = 30;
  s.favorite_chapters = {101, 3, 12};
  return s;
}

// Every sheet of the format that the workbook holds, read as a table.
struct ReadBack {
  std::vector<std::string> sheet_names;
  std::map<std::string, std::vector<Row>> tables;

  const std::vector<Row>& rows(std::string_view sheet) const {
    // A static empty list lets a missing sheet be returned by reference without dangling.
    static const std::vector<Row> none;
    const auto at = tables.find(std::string(sheet));
    return at == tables.end() ? none : at->second;
  }
};

inline ReadBack read_back(const std::vector<std::uint8_t>& bytes) {
  ReadBack out;
  auto book = spreadsheet::WorkbookReader::open(bytes);
  EXPECT_TRUE(book.has_value());
  // EXPECT_TRUE records the failure but doesn't stop, so this return keeps the code below from
  // using a book that never opened.
  if (!book) return out;
  for (const auto& s : book->sheets()) out.sheet_names.push_back(s.name);
  for (const auto& name : out.sheet_names) {
    auto table = read::table(*book, name, format::columns_of(name));
    EXPECT_TRUE(table.has_value()) << name;
    // The outer value is the read's success and the inner one the table's presence. A sheet read
    // without a table therefore stays in sheet_names but gets no entry in tables.
    if (table && *table) out.tables.emplace(name, std::move(**table));
  }
  return out;
}

}  // namespace procedure_log::application::backup::fixture
