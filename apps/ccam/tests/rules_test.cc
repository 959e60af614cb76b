/*
 * Checks the dated rule lookups, the age arithmetic and the mapping from a practitioner to a
 * context number. Each Rules test starts from an empty Rules object, fills its maps and timelines
 * directly or through add_grid, then queries it at chosen dates. A lookup needs both a matching
 * key and a row in force on the date; a miss at either step comes back as a null pointer, an empty
 * optional or false, depending on the method. The age and practitioner tests are tables of cases
 * that use no Rules object.
 */
#include <gtest/gtest.h>

#include "domain/practitioner.h"
#include "domain/rules.h"
#include "support/builders.h"

namespace ccam::domain {
namespace {

using namespace ccam::testing;

// The fixed amount stays at zero, so rows built here differ only by label and coefficient.
ModifierTariff tariff(const char* label, std::uint32_t coefficient) {
  return {SharedText(label), Rate{coefficient}, Cents{0}};
}

TEST(Rules, DatedLookupsFallBackFromAnEndedNewerRow) {
  Rules r;
  // The rows overlap: the first one has no end, so it still covers the days after the temporary
  // row is over.
  r.tariffs[{mod('J'), GridCode{1}}] = Timeline<ModifierTariff>({
      {Period{day(2025, 1, 1)}, tariff("open", 1065)},
      {Period{day(2025, 7, 1), day(2025, 10, 1)}, tariff("temporary", 1100)},
      {Period{day(2026, 1, 1)}, tariff("first of the day", 1200)},
      {Period{day(2026, 1, 1)}, tariff("last of the day", 1250)},
  });
  // Two rows cover 2025-08-01, and the one with the later start wins: 1100, not 1065.
  EXPECT_EQ(r.modifier_tariff(mod('J'), GridCode{1}, day(2025, 8, 1))->coefficient, Rate{1100});
  // A period's end is exclusive, so on 2025-10-01 the temporary row no longer counts and the older
  // open row answers again.
  EXPECT_EQ(r.modifier_tariff(mod('J'), GridCode{1}, day(2025, 10, 1))->coefficient, Rate{1065});
  // Two rows start on 2026-01-01; between equal starts the one listed last wins, hence 1250.
  EXPECT_EQ(r.modifier_tariff(mod('J'), GridCode{1}, day(2026, 1, 1))->coefficient, Rate{1250});
  EXPECT_EQ(r.modifier_tariff(mod('J'), GridCode{1}, day(2024, 12, 31)), nullptr);
  EXPECT_EQ(r.modifier_tariff(mod('J'), GridCode{2}, day(2025, 8, 1)), nullptr);

  r.single_use[mod('O')] = Timeline<bool>({{Period{day(2025, 1, 1), day(2026, 1, 1)}, false},
                                           {Period{day(2026, 1, 1)}, true}});
  EXPECT_FALSE(r.modifier_single_use(mod('O'), day(2025, 6, 1)));
  EXPECT_TRUE(r.modifier_single_use(mod('O'), day(2026, 6, 1)));
  // A modifier with no entry gives the same answer as one stored as false.
  EXPECT_FALSE(r.modifier_single_use(mod('P'), day(2026, 6, 1)));

  r.max_priced = Timeline<std::uint8_t>({{Period{day(2005, 3, 25)}, 4}});
  EXPECT_EQ(r.max_priced_modifiers(day(2025, 1, 1)), 4);
  EXPECT_EQ(r.max_priced_modifiers(day(2005, 3, 24)), std::nullopt);

  const auto code2 = *AssociationCode::from_value(2);
  r.association_rates[{code2, GridCode{1}}] = Timeline<Rate>({{Period{day(2005, 3, 25)}, Rate{500}}});
  r.complement_rates[GridCode{1}] = Timeline<Rate>({{Period{day(2005, 3, 25)}, Rate{1000}}});
  EXPECT_EQ(r.association_rate(code2, GridCode{1}, day(2025, 1, 1)), Rate{500});
  EXPECT_EQ(r.association_rate(code2, GridCode{2}, day(2025, 1, 1)), std::nullopt);
  EXPECT_EQ(r.complement_rate(GridCode{1}, day(2025, 1, 1)), Rate{1000});
}

TEST(Rules, ModifierCompatibilityIsSymmetricAndDated) {
  Rules r;
  // A modifier is compatible with itself without a stored pair; two different modifiers need one.
  EXPECT_TRUE(r.modifiers_compatible(mod('F'), mod('F'), day(2025, 1, 1)));
  EXPECT_FALSE(r.modifiers_compatible(mod('F'), mod('P'), day(2025, 1, 1)));
  // One pair can hold several periods with a gap between them. The pair is stored once, as 7 then
  // A, yet the lookup must find it in either order; mid-2022 falls in the gap and is refused.
  r.compatible_pairs[{mod('7'), mod('A')}] = {Period{day(2020, 1, 1), day(2021, 1, 1)}, Period{day(2025, 1, 1)}};
  EXPECT_TRUE(r.modifiers_compatible(mod('A'), mod('7'), day(2025, 1, 1)));
  EXPECT_TRUE(r.modifiers_compatible(mod('7'), mod('A'), day(2020, 6, 1)));
  EXPECT_FALSE(r.modifiers_compatible(mod('7'), mod('A'), day(2022, 6, 1)));
}

TEST(Rules, AddGridKeepsInsertionOrderAndDropsEmptyRows) {
  Rules r;
  const PsContext ps{14};
  const BeneficiaryContext bn{1};
  r.add_grid(ps, bn, day(2025, 1, 1), std::nullopt, GridCode{1});
  r.add_grid(ps, bn, day(2025, 1, 1), std::nullopt, GridCode{2});
  // Grid 3 is added last but starts earlier, so it does not displace grid 2 on 2025-01-01.
  // Insertion order settles only equal starts, as between grids 1 and 2.
  r.add_grid(ps, bn, day(2024, 1, 1), std::nullopt, GridCode{3});
  EXPECT_EQ(r.grid(ps, bn, day(2025, 1, 1)), GridCode{2});
  EXPECT_EQ(r.grid(ps, bn, day(2024, 6, 1)), GridCode{3});
  // With an exclusive end, a row that starts and ends on one day covers nothing. It is dropped,
  // but its key is still created with an empty timeline.
  r.add_grid(PsContext{15}, bn, day(2025, 1, 1), day(2025, 1, 1), GridCode{9});
  ASSERT_TRUE(r.grids.contains({PsContext{15}, bn}));
  EXPECT_TRUE(r.grids.at({PsContext{15}, bn}).empty());
  EXPECT_EQ(r.grid(PsContext{15}, bn, day(2025, 1, 1)), std::nullopt);
}

TEST(Rules, LatestModifierLabels) {
  Rules r;
  // Labels from all grids of a modifier compete. "grid 1" and "grid 2" both start on 2025-01-01
  // and the higher grid's label is expected; "old" loses because it starts in 2024.
  r.tariffs[{mod('A'), GridCode{1}}] = Timeline<ModifierTariff>(
      {{Period{day(2024, 1, 1)}, tariff("old", 1000)}, {Period{day(2025, 1, 1)}, tariff("grid 1", 1000)}});
  r.tariffs[{mod('A'), GridCode{2}}] = Timeline<ModifierTariff>({{Period{day(2025, 1, 1)}, tariff("grid 2", 1000)},
                                                                  {Period{day(2026, 1, 1)}, tariff("", 1000)}});
  r.tariffs[{mod('B'), GridCode{1}}] = Timeline<ModifierTariff>({{Period{day(2025, 1, 1)}, tariff("", 1000)}});
  const auto labels = r.latest_modifier_labels();
  ASSERT_EQ(labels.size(), 1u);
  EXPECT_EQ(labels.at(mod('A')).str(), "grid 2");
}

TEST(Ages, CalendarArithmetic) {
  struct Case {
    AgeUnit unit;
    Date birth;
    Date date;
    std::optional<std::uint32_t> expected;
  };
  // A month or year counts once the day of birth is reached. When the month lacks that day, it
  // completes on the first of the next: born on 2024-01-31 gives 0 months on 02-28 and 1 on 03-01.
  // A date before the birth has no age at all, which differs from an age of 0.
  const Case cases[] = {
      {AgeUnit::months, day(2024, 1, 31), day(2024, 2, 28), 0},
      {AgeUnit::months, day(2024, 1, 31), day(2024, 3, 1), 1},
      {AgeUnit::months, day(2024, 1, 15), day(2025, 1, 15), 12},
      {AgeUnit::years, day(2024, 2, 29), day(2025, 2, 28), 0},
      {AgeUnit::years, day(2024, 2, 29), day(2025, 3, 1), 1},
      {AgeUnit::years, day(2020, 6, 1), day(2026, 5, 31), 5},
      {AgeUnit::years, day(2020, 6, 1), day(2026, 6, 1), 6},
      {AgeUnit::days, day(2024, 2, 28), day(2024, 3, 1), 2},
      {AgeUnit::days, day(2024, 3, 1), day(2024, 3, 1), 0},
      {AgeUnit::years, day(2025, 1, 2), day(2025, 1, 1), std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(elapsed(c.unit, c.birth, c.date), c.expected) << c.birth << " to " << c.date;

  // The upper bound includes the whole last unit: any age that counts as 5 full years passes, and
  // the sixth birthday fails.
  const AgeLimit zero_to_five{AgeBound{0, AgeUnit::years}, AgeBound{5, AgeUnit::years}};
  EXPECT_TRUE(zero_to_five.allows(day(2020, 1, 1), day(2025, 12, 31)));  // 5 years 11 months
  EXPECT_FALSE(zero_to_five.allows(day(2020, 1, 1), day(2026, 1, 1)));   // exactly 6
  EXPECT_FALSE(zero_to_five.allows(day(2026, 1, 2), day(2026, 1, 1)));   // born after the act
  // Without bounds no age is needed, so even a date before the birth is allowed.
  EXPECT_TRUE(AgeLimit{}.allows(day(2026, 1, 2), day(2026, 1, 1)));
  // Each bound is measured in its own unit. 2025-01-28 is day 27 and fails the minimum; 2025-03-31
  // is still 2 full months and passes the maximum, while 04-01 makes 3.
  const AgeLimit mixed{AgeBound{28, AgeUnit::days}, AgeBound{2, AgeUnit::months}};
  EXPECT_FALSE(mixed.allows(day(2025, 1, 1), day(2025, 1, 28)));
  EXPECT_TRUE(mixed.allows(day(2025, 1, 1), day(2025, 1, 29)));
  EXPECT_TRUE(mixed.allows(day(2025, 1, 1), day(2025, 3, 31)));
  EXPECT_FALSE(mixed.allows(day(2025, 1, 1), day(2025, 4, 1)));
}

TEST(Practitioner, ContextOfEveryCombination) {
  using O = PracticeOption;
  using S = Sector;
  using P = Specialty;
  // Rows: option, sector; columns: the seven specialties (0 for none).
  struct Row {
    O option;
    S sector;
    int contexts[7];
  };
  // The column index is cast to Specialty, so the numbers must follow the enumerator values 0 to
  // 6. The second optam_co column does not rise with the sectors: it reads 52, 54, 53.
  const Row table[] = {
      {O::none, S::sector_1, {32, 33, 34, 35, 36, 10, 12}},
      {O::none, S::sector_1_permanent_overfee, {37, 38, 39, 40, 41, 10, 12}},
      {O::none, S::sector_2, {42, 43, 44, 45, 46, 10, 12}},
      {O::none, S::not_contracted, {47, 48, 49, 50, 51, 11, 13}},
      {O::optam, S::sector_1, {17, 18, 19, 20, 21, 0, 0}},
      {O::optam, S::sector_1_permanent_overfee, {22, 23, 24, 25, 26, 0, 0}},
      {O::optam, S::sector_2, {27, 28, 29, 30, 31, 0, 0}},
      {O::optam, S::not_contracted, {0, 0, 0, 0, 0, 0, 0}},
      {O::optam_co, S::sector_1, {14, 52, 0, 0, 0, 0, 0}},
      {O::optam_co, S::sector_1_permanent_overfee, {15, 54, 0, 0, 0, 0, 0}},
      {O::optam_co, S::sector_2, {16, 53, 0, 0, 0, 0, 0}},
      {O::optam_co, S::not_contracted, {0, 0, 0, 0, 0, 0, 0}},
  };
  for (const auto& row : table) {
    for (int s = 0; s < 7; ++s) {
      const Practitioner p{row.option, row.sector, static_cast<P>(s)};
      const auto context = p.ps_context();
      // An absent context becomes 0, the table's mark for no context.
      const int got = context ? context->value : 0;
      EXPECT_EQ(got, row.contexts[s]) << static_cast<int>(row.option) << "/" << static_cast<int>(row.sector) << "/"
                                      << s;
    }
  }
}

}  // namespace
}  // namespace ccam::domain
