#include "modules/procedure_log/application/collection/collection.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "modules/procedure_log/application/billing/pricing.h"
#include "modules/procedure_log/application/testing/register_fixture.h"

namespace procedure_log::application::collection {
namespace {

using domain::payment::PaymentKind;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using testing::register_fixture::date;
using testing::register_fixture::id;

struct AmountCase {
  std::string search;
  std::optional<std::int64_t> cents;
  std::vector<std::string> words;
};

TEST(CollectionAmountTest, ReadsOneAmountAndLeavesTheOtherTokensAsWords) {
  const std::vector<AmountCase> cases = {
      {"1 234,5", 123'450, {}},
      {"12,345", std::nullopt, {"12,345"}},
      {",5", std::nullopt, {",5"}},
      {"12345678", std::nullopt, {"12345678"}},
      {"0", std::nullopt, {"0"}},
      {"0,00", std::nullopt, {"0,00"}},
      {"1000000,01", std::nullopt, {"1000000,01"}},
      {"12.", 1'200, {}},
      {"1000000", 100'000'000, {}},
      {"€12", 1'200, {}},
      {"12€", 1'200, {}},
      {"12 €", 1'200, {}},
      {"1 2,50", 100, {"2,50"}},
      {"12 15", 1'200, {"15"}},
      {"Martin 80", 8'000, {"martin"}},
      {"  ", std::nullopt, {}},
      {"1 000 000", 100'000'000, {}},
      // Rejected as a whole, the search goes on from the token after "1".
      {"1 000 000,01", 1, {"1"}},
      {"Dupont 1 000,5 x", 100'050, {"dupont", "x"}},
      {"1,5a 7", 700, {"1,5a"}},
      // Groups whose digits or cents overflow 64 bits, then groups above the limit, are
      // no amounts; the first group that fits is "999 123".
      {"9 999 999 999 999 999 999 999 123", 99'912'300, {"9", "999", "999", "999", "999", "999", "999"}},
  };
  for (const AmountCase& c : cases) {
    SCOPED_TRACE(c.search);
    const ReadAmount read = read_amount(tokens_of(c.search));
    EXPECT_EQ(read.cents, c.cents);
    EXPECT_THAT(read.words, ElementsAreArray(c.words));
  }
}

TEST(CollectionAmountTest, NumberSplitsIntegerAndDecimals) {
  EXPECT_EQ(number("1234567,8"), (Number{"1234567", "8"}));
  EXPECT_EQ(number("12."), (Number{"12", ""}));
  EXPECT_EQ(number("7"), (Number{"7", std::nullopt}));
  for (std::string_view no : {"", "12345678,5", "1,234", "1,2,3", "a1", "1.x", "١٢"}) {
    EXPECT_EQ(number(no), std::nullopt) << no;
  }
}

// Suggestions given per entry, nothing received: every entry of the past awaits payment.
class GivenSuggestions final : public settlement::Settlements {
 public:
  std::map<uuid::Uuid, std::vector<std::int64_t>> amounts;
  domain::payment::Settled of(const domain::entry::ProcedureEntry& entry) const override {
    domain::payment::Settled settled;
    for (std::int64_t a : amounts.at(entry.id)) settled.payment.suggestions.push_back({a, PaymentKind::ccam});
    return settled;
  }
};

std::vector<uuid::Uuid> ids_of(const CollectionListing& listing) {
  std::vector<uuid::Uuid> ids;
  for (const auto& row : listing.rows) ids.push_back(row.entry.entry.id);
  return ids;
}

TEST(CollectionMatchTest, ExactMatchesWinElseTheNearestWithinOneEuro) {
  testing::RegisterFixture r;
  r.add(1, "2024-05-04", "A");
  r.add(2, "2024-05-03", "B");
  r.add(3, "2024-05-02", "C");
  r.add(4, "2024-05-01", "D");
  GivenSuggestions given;
  given.amounts = {{id(1), {2'000}}, {id(2), {1'080}}, {id(3), {1'080, 950}}, {id(4), {1'101}}};
  const auto today = date("2024-06-01");

  // No exact match: 950 (50 away) before 1 080 (80 away); 1 101 is too far.
  auto listing = run_collection(r.entries, r.index(), given, "10", today);
  EXPECT_THAT(ids_of(listing), ElementsAre(id(3), id(2), id(1), id(4)));
  EXPECT_EQ(listing.rows[0].close_match, (PaymentSuggestion{950, PaymentKind::ccam}));
  EXPECT_EQ(listing.rows[1].close_match, (PaymentSuggestion{1'080, PaymentKind::ccam}));
  EXPECT_FALSE(listing.rows[2].close_match);
  EXPECT_FALSE(listing.rows[3].close_match);

  // One exact match anywhere removes every close match; two equal suggestions give no kind.
  given.amounts[id(1)] = {1'000, 1'000};
  listing = run_collection(r.entries, r.index(), given, "10,00", today);
  EXPECT_THAT(ids_of(listing), ElementsAre(id(1), id(2), id(3), id(4)));
  EXPECT_EQ(listing.rows[0].exact_match, (PaymentSuggestion{1'000, std::nullopt}));
  for (const auto& row : listing.rows) EXPECT_FALSE(row.close_match);

  // Without an amount the listing stays newest first.
  listing = run_collection(r.entries, r.index(), given, "", today);
  EXPECT_THAT(ids_of(listing), ElementsAre(id(1), id(2), id(3), id(4)));
  EXPECT_EQ(listing.amount, std::nullopt);
}

class CollectionRegisterTest : public ::testing::Test {
 protected:
  CollectionRegisterTest() {
    // Not yet operated: never listed.
    testing::register_fixture::bill(register_.add(9, "2024-07-02", "Futur"), {40}, 1'000);
  }
  CollectionListing run(std::string_view search) {
    const auto index = register_.index();
    const billing::Pricing pricing(index, *register_.reference, register_.profile);
    return run_collection(register_.entries, index, pricing, search, date("2024-07-01"));
  }
  testing::RegisterFixture register_ = testing::small_register();
};

TEST_F(CollectionRegisterTest, ListsWhatAwaitsPaymentNewestFirstWithTotalsBeforeTheSearch) {
  const auto all = run("");
  // 5 paid in full, 6 settled, 7 deleted, 9 in the future.
  ASSERT_EQ(all.rows.size(), 5u);
  EXPECT_EQ(all.rows[0].entry.entry.id, id(4));
  EXPECT_EQ(all.rows[4].entry.entry.id, id(8));
  EXPECT_EQ(all.awaiting, 5u);
  // 80 € over-fee of 1, 450 € of 2, 50 € of 3, 160 € left on 8.
  EXPECT_EQ(all.outstanding, 74'000);
  EXPECT_EQ(all.today, date("2024-07-01"));

  const auto durand = run("durand 450");
  EXPECT_EQ(durand.amount, 45'000);
  EXPECT_THAT(ids_of(durand), ElementsAre(id(2), id(3)));
  EXPECT_EQ(durand.rows[0].exact_match, (PaymentSuggestion{45'000, PaymentKind::ccam}));
  EXPECT_EQ(durand.awaiting, 5u);
  EXPECT_EQ(durand.outstanding, 74'000);

  const auto nobody = run("Personne 12");
  EXPECT_TRUE(nobody.rows.empty());
  EXPECT_EQ(nobody.outstanding, 74'000);

  // Labels and dates are searched as the journal searches them.
  EXPECT_THAT(ids_of(run("lithiase")), ElementsAre(id(1)));
  EXPECT_THAT(ids_of(run("28/02/2024")), ElementsAre(id(8)));
}

// An entry priced at the 64-bit limit shows the limit, never a wrapped total.
TEST_F(CollectionRegisterTest, OutstandingSaturates) {
  register_.reference->acts[1].price = std::numeric_limits<std::int64_t>::max();
  const auto all = run("");
  EXPECT_EQ(all.outstanding, std::numeric_limits<std::int64_t>::max());
}

}  // namespace
}  // namespace procedure_log::application::collection
