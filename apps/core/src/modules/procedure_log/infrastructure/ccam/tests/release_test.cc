// The port over the reference the application embeds (release 81 of the CNAM tariff
// table): a billing profile prices every act at the table's figure for its column.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "modules/procedure_log/infrastructure/ccam/tests/reference_fixture.h"
#include "release_table.h"
#include "support/tariff_table.h"

namespace procedure_log::infrastructure::ccam::testing {
namespace {

using domain::billing::ActivityCode;
using domain::profile::PracticeOption;
using domain::reference::BillingIssue;
using domain::reference::TariffRequest;
using domain::profile::Sector;
using domain::profile::Specialty;
using ::testing::Each;
using ::testing::Field;

BillingProfile surgeon(Sector sector, PracticeOption option = PracticeOption::none) {
  return *BillingProfile::create(Specialty::surgery_obstetrics, sector, option);
}

// Each act of the table quoted under one profile, a line for each of its activities and
// phases: the unit price of every line is the table's figure in the profile's column (no
// price where the column has none).
TEST_F(ReferencePortTest, ASectorOneAndASectorTwoProfilePriceEveryActAtTheTablesFigure) {
  const auto reference = port();
  ASSERT_EQ(reference->info().release_number, 81u);
  const auto rows = ::ccam::testing::tariff_rows(::ccam::testing::carried_table());
  ASSERT_EQ(rows.size(), 13439u);
  std::map<std::string, std::vector<const ::ccam::testing::TariffRow*>> by_act;
  for (const auto& row : rows) by_act[row.act].push_back(&row);
  ASSERT_EQ(by_act.size(), 8257u);

  std::size_t priced = 0;
  // Several acts a request, to keep the port's per-quote work down; a line's unit price does
  // not depend on the other lines.
  constexpr std::size_t kActsPerQuote = 8;
  for (const bool second_column : {false, true}) {
    SCOPED_TRACE(second_column ? "sector 2" : "sector 1");
    const auto profile = surgeon(second_column ? Sector::sector_2 : Sector::sector_1);
    for (auto from = by_act.begin(); from != by_act.end();) {
      TariffRequest request{{}, day(2026, 3, 16), std::nullopt, profile, std::nullopt};
      std::vector<const ::ccam::testing::TariffRow*> asked;
      for (std::size_t n = 0; n < kActsPerQuote && from != by_act.end(); ++n, ++from) {
        for (const auto* row : from->second) {
          request.acts.push_back({row->act, {}, *ActivityCode::create(static_cast<std::uint8_t>(row->activity)),
                                  static_cast<std::uint8_t>(row->phase), std::nullopt, std::nullopt});
          asked.push_back(row);
        }
      }
      const auto quote = reference->quote(request);
      ASSERT_EQ(quote.lines.size(), asked.size());
      for (std::size_t i = 0; i < asked.size(); ++i) {
        const auto& row = *asked[i];
        const auto expected = ::ccam::tools::table_euros(second_column ? row.second : row.first);
        const auto price = quote.lines[i].unit_price;
        ASSERT_EQ(price ? std::optional<std::int64_t>(price->value) : std::nullopt,
                  expected ? std::optional<std::int64_t>(expected->value) : std::nullopt)
            << "line " << row.line << ": " << row.act;
        if (price) ++priced;
      }
    }
  }
  EXPECT_GT(priced, 26000u);
}

// OPTAM reads the first column whatever the sector; outside the convention the table has no
// column, so the quote has no tariff.
TEST_F(ReferencePortTest, OptionsReadTheFirstColumnAndANonContractedPhysicianGetsNoPrice) {
  const auto reference = port();
  const auto quote_of = [&](BillingProfile profile) {
    return reference->quote({{{"NFKA007", {}, std::nullopt, std::nullopt, std::nullopt, std::nullopt}},
                             day(2026, 3, 16),
                             std::nullopt,
                             profile,
                             std::nullopt});
  };
  const auto unit_price = [&](BillingProfile profile) {
    const auto quote = quote_of(profile);
    return quote.lines.at(0).unit_price ? quote.lines.at(0).unit_price->value : -1;
  };
  EXPECT_EQ(unit_price(surgeon(Sector::sector_1)), 60302);
  EXPECT_EQ(unit_price(surgeon(Sector::sector_2)), 56920);
  EXPECT_EQ(unit_price(surgeon(Sector::sector_2, PracticeOption::optam)), 60302);
  EXPECT_EQ(unit_price(surgeon(Sector::sector_2, PracticeOption::optam_co)), 60302);
  EXPECT_EQ(unit_price(surgeon(Sector::sector_1_permanent_overfee)), 56920);

  const auto outside = quote_of(surgeon(Sector::not_contracted));
  EXPECT_FALSE(outside.lines.at(0).priced);
  EXPECT_THAT(outside.issues, Each(Field(&BillingIssue::kind, BillingIssue::Kind::NoTariff)));
  EXPECT_EQ(outside.issues.size(), 1u);
}

}  // namespace
}  // namespace procedure_log::infrastructure::ccam::testing
