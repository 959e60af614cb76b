/*
 * Checks the payment summary and the validation and normalising of payment details. Small builders
 * make payments that are valid unless a case changes them, so a row shows only what matters to it.
 * Summary tests compare the whole suggestion list, order included, because both the lookup of an
 * ambiguous amount and the choice between equally near ones depend on what it holds. Amounts at
 * the 64-bit limits check that sums clamp instead of overflowing.
 */
#include "modules/procedure_log/domain/payment/payment.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>

#include "testing/result_matchers.h"

namespace procedure_log::domain::payment {
namespace {

using calendar::CalendarDate;
using testing::ElementsAre;

// What suggestion_for answers: none, or the kind (itself none for an ambiguous amount).
using Answer = std::optional<std::optional<PaymentKind>>;

constexpr auto kMax = std::numeric_limits<std::int64_t>::max();

uuid::Uuid id(std::uint8_t n) {
  uuid::Uuid::Bytes bytes{};
  bytes[15] = n;
  return uuid::Uuid(bytes);
}

// The id defaults to 1, so a case with several payments passes other numbers to keep ids unique.
// The date is the same for all of them until a test changes it.
Payment paid(std::int64_t cents, std::optional<PaymentKind> kind, std::uint8_t n = 1) {
  return Payment{id(n), CalendarDate::parse("2025-03-01").value(), "", cents, kind};
}

// Keeps none as none, so a case can tell a missing over-fee from one of 0. An amount given must be
// one that Money accepts, as value() is called unchecked.
std::optional<values::Money> money(std::optional<std::int64_t> cents) {
  if (!cents) return std::nullopt;
  return values::Money::from_cents(*cents).value();
}

// Suggestions come in a fixed order: CCAM part, over-fee part, balance. Without a CCAM total the
// balance is 0, yet the over-fee still expected is suggested: 5000 less 1000 gives 4000. A payment
// of 15000 without a kind clears everything, although neither part has been reduced by it.
TEST(PaymentSummary, SuggestsTheParts_ThenTheBalance) {
  struct Case {
    const char* what;
    std::optional<std::int64_t> ccam;
    std::optional<std::int64_t> over_fee;
    std::vector<Payment> payments;
    bool settled;
    std::vector<PaymentSuggestion> suggestions;
    std::int64_t outstanding;
  };
  // In the saturated quote row the balance would be kMax + 5000 - 4000, which is above the limit
  // and clamps to kMax. In the last row the two payments add up to twice kMax, clamp to kMax and
  // leave exactly 0.
  const Case cases[] = {
      {"ccam partly paid",
       10000,
       5000,
       {paid(4000, PaymentKind::ccam)},
       false,
       {{6000, PaymentKind::ccam}, {5000, PaymentKind::over_fee}, {11000, std::nullopt}},
       11000},
      {"balance equals the ccam part", 10000, std::nullopt, {}, false, {{10000, PaymentKind::ccam}}, 10000},
      {"ccam overpaid",
       10000,
       5000,
       {paid(12000, PaymentKind::ccam)},
       false,
       {{3000, PaymentKind::over_fee}},
       3000},
      {"no ccam total",
       std::nullopt,
       5000,
       {paid(1000, PaymentKind::over_fee)},
       false,
       {{4000, PaymentKind::over_fee}},
       0},
      {"settled", 10000, 5000, {}, true, {}, 0},
      {"other kinds reduce the balance only",
       10000,
       std::nullopt,
       {paid(2500, PaymentKind::other), paid(500, std::nullopt, 2)},
       false,
       {{7000, PaymentKind::ccam}},
       7000},
      {"fully paid", 10000, 5000, {paid(15000, std::nullopt)}, false, {}, 0},
      {"saturated quote total",
       kMax,
       5000,
       {paid(4000, PaymentKind::ccam)},
       false,
       {{kMax - 4000, PaymentKind::ccam}, {5000, PaymentKind::over_fee}, {kMax, std::nullopt}},
       kMax},
      {"saturated and overpaid received",
       kMax,
       std::nullopt,
       {paid(kMax, PaymentKind::ccam), paid(kMax, std::nullopt, 2)},
       false,
       {},
       0},
  };
  for (const auto& c : cases) {
    const auto summary = PaymentSummary::of(c.ccam, money(c.over_fee), PaymentDetails{c.payments, c.settled});
    EXPECT_EQ(summary.suggestions, c.suggestions) << c.what;
    EXPECT_EQ(summary.outstanding_cents(), c.outstanding) << c.what;
    EXPECT_EQ(summary.ccam, c.ccam) << c.what;
    // The summary stores a missing over-fee as 0, so the two can no longer be told apart there.
    EXPECT_EQ(summary.over_fee, c.over_fee.value_or(0)) << c.what;
  }
}

TEST(PaymentSummary, FindsTheSuggestionOfAnAmount) {
  // 5000 of the 10000 is paid as CCAM, which makes both parts 5000 on purpose, so that amount
  // alone cannot tell the kind.
  const auto equal_parts =
      PaymentSummary::of(10000, money(5000), PaymentDetails{{paid(5000, PaymentKind::ccam)}, false});
  EXPECT_THAT(equal_parts.suggestions, ElementsAre(PaymentSuggestion{5000, PaymentKind::ccam},
                                                   PaymentSuggestion{5000, PaymentKind::over_fee},
                                                   PaymentSuggestion{10000, std::nullopt}));
  // in_place fills the outer optional and leaves the inner one empty, meaning a match without a
  // kind. For 5000 two kinds compete; for 10000 it is the balance, which has none. 4999 matches
  // nothing and gives a plain nullopt.
  EXPECT_EQ(equal_parts.suggestion_for(5000), Answer(std::in_place, std::nullopt));
  EXPECT_EQ(equal_parts.suggestion_for(10000), Answer(std::in_place, std::nullopt));
  EXPECT_EQ(equal_parts.suggestion_for(4999), std::nullopt);

  const auto summary =
      PaymentSummary::of(10000, money(5000), PaymentDetails{{paid(4000, PaymentKind::ccam)}, false});
  EXPECT_EQ(summary.suggestion_for(6000), Answer(std::in_place, PaymentKind::ccam));
  // 6000 and 5000 lie 500 away from 5500: the earlier wins.
  EXPECT_EQ(summary.suggestion_near(5500, 500), (PaymentSuggestion{6000, PaymentKind::ccam}));
  // 5000 is 400 away and 6000 is 600 away: both are within the tolerance, and the nearer wins
  // although it comes later.
  EXPECT_EQ(summary.suggestion_near(5400, 1000), (PaymentSuggestion{5000, PaymentKind::over_fee}));
  EXPECT_EQ(summary.suggestion_near(20000, 100), std::nullopt);
  // The distance here is more than the largest 64-bit value, so even a tolerance of kMax does not
  // reach it. Computed in 64 bits, the subtraction would overflow.
  EXPECT_EQ(summary.suggestion_near(std::numeric_limits<std::int64_t>::min(), kMax), std::nullopt);
}

TEST(PaymentDetails, ValidationRefusesWhatCannotBeStored) {
  // Ids come from the index cut to one byte, so they stay unique up to 256 payments, well above
  // the 51 used here.
  const auto many = [](std::size_t count) {
    PaymentDetails details;
    for (std::size_t i = 0; i < count; ++i)
      details.payments.push_back(paid(100, std::nullopt, static_cast<std::uint8_t>(i)));
    return details;
  };
  // Only the second payment is changed. The first stays valid with id 1, which is what makes the
  // id(1) case a duplicate.
  const auto with = [](auto change) {
    PaymentDetails details{{paid(100, PaymentKind::ccam, 1), paid(200, std::nullopt, 2)}, false};
    change(details.payments[1]);
    return details;
  };
  // Each "é" takes two bytes in UTF-8, so these 80 characters fill 160 bytes: the limit must count
  // characters, not bytes.
  std::string accented_80;
  for (int i = 0; i < 80; ++i) accented_80 += "é";
  const std::pair<PaymentDetails, std::optional<DomainError>> cases[] = {
      {many(50), std::nullopt},
      {many(51), DomainError::InvalidPayment},
      {with([](Payment& p) { p.amount_cents = 0; }), DomainError::InvalidPayment},
      {with([](Payment& p) { p.amount_cents = -5; }), DomainError::InvalidPayment},
      {with([](Payment& p) { p.amount_cents = 100'000'000; }), std::nullopt},
      {with([](Payment& p) { p.amount_cents = 100'000'001; }), DomainError::InvalidAmount},
      {with([&](Payment& p) { p.reference = accented_80; }), std::nullopt},
      {with([&](Payment& p) { p.reference = accented_80 + "e"; }), DomainError::InvalidPayment},
      {with([](Payment& p) { p.id = id(1); }), DomainError::InvalidPayment},
      {with([](Payment& p) { p.date = CalendarDate::parse("2101-01-01").value(); }),
       DomainError::InvalidDate},
      {with([](Payment& p) { p.date = CalendarDate::parse("1900-01-01").value(); }), std::nullopt},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto checked = cases[i].first.validate();
    EXPECT_EQ(checked ? std::nullopt : std::optional(checked.error()), cases[i].second) << "case " << i;
  }
  EXPECT_EQ(std::string(message(DomainError::InvalidPayment)),
            "a payment needs an amount above 0, a unique id and a reference of at most 80 characters");
}

// The payment with the smallest id has the latest date, so sorting by id alone would put it first.
// The other two share a date, and there id 3 goes before 9.
TEST(PaymentDetails, NormalisingCleansReferencesAndOrdersByDateThenId) {
  auto later = paid(300, PaymentKind::over_fee, 1);
  later.date = CalendarDate::parse("2025-04-01").value();
  auto second = paid(200, PaymentKind::ccam, 9);
  second.reference = "  chèque \t 12 ";
  auto first = paid(100, PaymentKind::ccam, 3);
  first.reference = " \n ";
  const auto details = PaymentDetails{{later, second, first}, true}.normalized();
  EXPECT_THAT(details.payments,
              ElementsAre(testing::Field(&Payment::id, id(3)), testing::Field(&Payment::id, id(9)),
                          testing::Field(&Payment::id, id(1))));
  EXPECT_EQ(details.payments[0].reference, "");
  EXPECT_EQ(details.payments[1].reference, "chèque 12");
  EXPECT_TRUE(details.settled);
  // Normalising a second time changes nothing. The copy is needed because normalized() works on an
  // rvalue and moves its contents out.
  EXPECT_EQ(PaymentDetails(details).normalized(), details);
  EXPECT_EQ(details.received(), 600);
  // Only the 200 and the 100 are CCAM; the 300 is over-fee and counts in received() alone.
  EXPECT_EQ(details.received_as(PaymentKind::ccam), 300);
  EXPECT_EQ(details.received_as(PaymentKind::other), 0);
}

}  // namespace
}  // namespace procedure_log::domain::payment
