/*
 * Checks how a quote becomes a list of priced acts: their order, labels, codes, prices and
 * association codes. Each test builds catalog items, bills them by id, has Pricing quote the
 * content against the built-in reference, then passes the quote to PricedAct::list with a catalog
 * index. Assertions on the quote come before those on the list, so that a change in the pricing is
 * told apart from a change in the listing.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "modules/procedure_log/application/billing/tests/fees_fixture.h"
#include "modules/procedure_log/application/priced_acts/priced_acts.h"

namespace procedure_log::application::priced_acts {
namespace {

using namespace procedure_log::testing;

class PricedActsTest : public FeesTest {};

TEST_F(PricedActsTest, AssociationOrderThenUnpricedInBilledOrder) {
  const auto knee = codification("NFKA007", "Genou");
  const auto valve = codification("DBKA006", "Valve");
  const auto unknown = codification("XXXX999", "Inconnu");
  // Priced, then missing from the lookup that lists it: the reference's label shows.
  const auto absent = codification("HMFC004");
  const domain::catalog::CatalogIndex full(std::vector<domain::catalog::CatalogItem>{knee, valve, unknown, absent});
  const domain::catalog::CatalogIndex index(std::vector<domain::catalog::CatalogItem>{knee, valve, unknown});
  auto content = content_on(day(2025, 6, 2));
  // The billed order does not follow the association codes, and nth_id(77) belongs to no catalog
  // item, so that act ends up with an empty label and no code.
  content.billing.acts = {billed(unknown.id), billed(knee.id), billed(absent.id), billed(valve.id),
                          billed(nth_id(77))};
  const auto quote = billing::Pricing(full, *reference_, kSurgeon).quote(content);
  // The reference puts the valve (most expensive) at code 1 and the knee at code 2.
  ASSERT_EQ(quote.lines[1].line.association->value(), 2);
  ASSERT_EQ(quote.lines[3].line.association->value(), 1);

  const auto acts = PricedAct::list(quote, index);
  std::vector<std::string> labels;
  for (const auto& act : acts) labels.push_back(act.label);
  // Codes 1 and 2 lead, although the valve was billed fourth and the knee second; the three acts
  // without an association code follow as billed.
  EXPECT_EQ(labels, (std::vector<std::string>{"Valve", "Genou", "Inconnu", "Cholécystectomie, par cœlioscopie", ""}));
  EXPECT_EQ(acts[0].price, 145000);
  EXPECT_EQ(acts[0].code, "DBKA006");
  EXPECT_EQ(acts[1].price, 25000);
  EXPECT_EQ(acts[2].price, std::nullopt);
  EXPECT_EQ(acts[4].code, std::nullopt);
  std::vector<std::optional<std::uint8_t>> codes;
  for (const auto& act : acts) codes.push_back(act.association ? std::optional(act.association->value()) : std::nullopt);
  EXPECT_EQ(codes, (std::vector<std::optional<std::uint8_t>>{1, 2, std::nullopt, std::nullopt, std::nullopt}));

  // Content with no billed act gives an empty list.
  EXPECT_TRUE(PricedAct::list(billing::Pricing(index, *reference_, kSurgeon).quote(content_on(day(2025, 6, 2))),
                              index)
                  .empty());
}

TEST_F(PricedActsTest, LineRefusedUnderItsForcedCodeSortsWithTheUncoded) {
  const auto valve = codification("DBKA006", "Valve");
  const auto knee = codification("NFKA007", "Genou");
  const auto hip = codification("HMFC004", "Hanche");
  const domain::catalog::CatalogIndex index(std::vector<domain::catalog::CatalogItem>{valve, knee, hip});
  auto content = content_on(day(2025, 6, 2));
  // The valve and the knee are both forced to code 1; the hip's code is left to the pricing.
  content.billing.acts = {billed(valve.id, {}, 1), billed(knee.id, {}, 1), billed(hip.id)};
  const auto quote = billing::Pricing(index, *reference_, kSurgeon).quote(content);
  // The knee keeps its forced code 1 but is left unpriced as a second principal act.
  ASSERT_EQ(quote.lines[1].line.association->value(), 1);
  ASSERT_FALSE(quote.lines[1].line.priced);

  const auto acts = PricedAct::list(quote, index);
  std::vector<std::string> labels;
  for (const auto& act : acts) labels.push_back(act.label);
  // Billed third, the hip still precedes the knee: sorted by its forced code 1, the knee would
  // have come before it.
  EXPECT_EQ(labels, (std::vector<std::string>{"Valve", "Hanche", "Genou"}));
  EXPECT_EQ(acts[2].price, std::nullopt);
  // Refused under its code 1, it shows none beside the priced principal act.
  EXPECT_EQ(acts[0].association->value(), 1);
  EXPECT_EQ(acts[2].association, std::nullopt);
}

}  // namespace
}  // namespace procedure_log::application::priced_acts
