// The fee side over the register's real documents and the coding-reference port, in one
// database file: a profile saved, an entry quoted and priced, the tracking report.
#include <gtest/gtest.h>

#include "foundation/clock/fake_clock.h"
#include "modules/procedure_log/application/billing/billing_service.h"
#include "modules/procedure_log/application/compliance/compliance_service.h"
#include "modules/procedure_log/application/priced_acts/priced_acts.h"
#include "modules/procedure_log/infrastructure/ccam/ccam_act_reference.h"
#include "modules/procedure_log/infrastructure/documents/catalog_repository.h"
#include "modules/procedure_log/infrastructure/documents/entry_repository.h"
#include "modules/procedure_log/infrastructure/documents/profile_repository.h"
#include "modules/procedure_log/infrastructure/documents/tests/register_fixture.h"

namespace procedure_log::application::compliance {
namespace {

using infrastructure::testing::date;
using infrastructure::testing::id;
namespace profile = domain::profile;

// Adds nothing to the register fixture; it gives these tests a suite name of their own.
class FeesOverDocumentsTest : public infrastructure::testing::RegisterTest {};

TEST_F(FeesOverDocumentsTest, ProfileQuoteAndTracking) {
  auto entries = std::make_shared<infrastructure::DocumentProcedureRepository>(handle("procedure_log.entries"));
  auto catalogs = std::make_shared<infrastructure::DocumentCatalogRepository>(handle("procedure_log.catalogs"));
  auto profiles = std::make_shared<infrastructure::DocumentProfileRepository>(handle("procedure_log.profile"));
  // The callback answers every call with an error, so no nomenclature can come through it and the
  // prices expected below have to be found without it.
  auto reference = std::make_shared<infrastructure::ccam::CcamActReference>(
      *store_, [](auto, const auto&, const auto&) {
        return result::Result<::ccam::domain::Nomenclature, ::ccam::ingest::IngestError>(
            result::unexpected(::ccam::ingest::IngestError::not_zip()));
      });
  // The year to date then runs from 1 January to 20 November 2025 and holds the entry of 2 June.
  auto clock = std::make_shared<foundation::clock::FakeClock>(calendar::UtcDateTime::midnight(date("2025-11-20")));
  // Both services share the repositories, the act reference and the clock, so the profile saved
  // through billing is the one compliance reads.
  billing::BillingService billing(catalogs, profiles, reference, clock);
  ComplianceService compliance(entries, catalogs, profiles, reference, clock);

  const auto surgeon = *profile::BillingProfile::create(profile::Specialty::surgery_obstetrics,
                                                        profile::Sector::sector_2, profile::PracticeOption::none);
  // Must come before the quote and the tracking: the profile selects the pricing grid, and it
  // decides whether tracking applies at all.
  const auto state = billing.save_profile(surgeon);
  ASSERT_TRUE(state.has_value());
  EXPECT_EQ(state->profile, surgeon);
  ASSERT_TRUE(state->grid.has_value());
  EXPECT_EQ(state->grid->code.value, 2);

  domain::catalog::CatalogItem item;
  item.kind = domain::catalog::CatalogKind::codification;
  item.label = "Cholécystectomie";
  item.code = "HMFC004";
  // The id is derived from the item's value, so kind, label and code are filled in first. The
  // billed act below refers to the item by this id.
  item.id = item.value().deterministic_id();
  ASSERT_TRUE(catalogs->save(item).has_value());

  domain::entry::ProcedureEntry entry;
  entry.id = id(1);
  entry.content.surgery_date = date("2025-06-02");
  domain::billing::BilledAct act;
  act.catalog_id = item.id;
  entry.content.billing.acts = {act};
  // 13000 cents is 130.00 €, half of the 260.00 € tariff that tracking uses as its base.
  entry.content.billing.over_fee = *domain::values::Money::from_cents(13'000);
  entry.content.billing.estimate_given = true;
  entry.created_at = calendar::UtcDateTime::midnight(entry.content.surgery_date);
  entry.updated_at = entry.created_at;
  // Tracking takes the entry from the repository, while the quote below gets the content straight
  // from memory and does not depend on this save.
  ASSERT_TRUE(entries->save(entry).has_value());

  // Quoted in the practitioner's own grid: 225.00 € in sector 2.
  const auto quote = billing.quote(entry.content);
  ASSERT_TRUE(quote.has_value());
  EXPECT_EQ(quote->total, 22'500);
  EXPECT_FALSE(quote->is_blocked());
  const auto index = domain::catalog::CatalogIndex(*catalogs->all().value());
  // Joins the quote with the catalog: the price comes from the quoted act, the label from the item
  // saved above.
  const auto acts = priced_acts::PricedAct::list(*quote, index);
  ASSERT_EQ(acts.size(), 1u);
  EXPECT_EQ(acts[0].label, "Cholécystectomie");
  EXPECT_EQ(acts[0].price, 22'500);

  // Tracked at the opposable tariff: 260.00 €, so 50 % of over-fee.
  const auto report = compliance.tracking();
  ASSERT_TRUE(report.has_value());
  // A sector 2 surgeon without a practice option is observed but has no engagement to be measured
  // against.
  EXPECT_EQ(report->mode, TrackingMode::observed_only);
  ASSERT_EQ(report->windows.size(), 3u);
  const auto& year = report->windows[1];
  EXPECT_EQ(year.counted, 1u);
  // The same act has two prices: 22500 in the quote and 26000 here. Taking the quoted price as the
  // base would raise the over-fee rate to about 57.8 %.
  EXPECT_EQ(year.totals, (domain::compliance::Totals{26'000, 13'000, 0}));
  EXPECT_EQ(year.totals.over_fee_rate_basis_points(), 5'000);
}

}  // namespace
}  // namespace procedure_log::application::compliance
