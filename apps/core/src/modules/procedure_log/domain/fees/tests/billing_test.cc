/*
 * Checks the building blocks of act billing: enum codes read from and written to text, the bounds
 * of activity and association codes, modifier parsing and normalising, counts and unions of act
 * lists, and the word and number readers. The tests share no state. Tables pair an input with its
 * expected value, where none stands for a refusal, and the failing text is printed beside the
 * mismatch.
 */
#include "modules/procedure_log/domain/fees/billing.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "modules/procedure_log/domain/fees/fees.h"
#include "modules/procedure_log/domain/fees/words.h"
#include "testing/result_matchers.h"

namespace procedure_log::domain::billing {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

// Only the last of the 16 bytes is set, so different values of n give different ids.
uuid::Uuid id(std::uint8_t n) {
  uuid::Uuid::Bytes bytes{};
  bytes[15] = n;
  return uuid::Uuid(bytes);
}

// Folds two results into one string: the modifiers as parsed, a slash, then the same after
// normalising. "k j" gives "KJ/JK", and a refused text gives "error".
std::string modifiers_of(std::string_view text) {
  auto parsed = ModifierCode::parse_all(text);
  if (!parsed) return "error";
  ActCoding coding;
  coding.modifiers = *parsed;
  return ModifierCode::join(*parsed) + "/" + ModifierCode::join(std::move(coding).normalized().modifiers);
}

// Codes match exactly, so "C2S" and "free fees" are refused. Accepted values must also write back
// the text they were read from.
TEST(FeeCodes, CoverageAndReasonCodes) {
  const std::pair<std::string_view, std::optional<fees::Beneficiary>> beneficiaries[] = {
      {"standard", fees::Beneficiary::standard},
      {"c2s", fees::Beneficiary::c2s},
      {"ame", fees::Beneficiary::ame},
      {"C2S", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [text, value] : beneficiaries) {
    EXPECT_EQ(from_code<fees::Beneficiary>(text), value) << text;
    if (value) {
      EXPECT_EQ(code(*value), text);
    }
  }
  const std::pair<std::string_view, std::optional<fees::OverFeeReason>> reasons[] = {
      {"patient_requirement", fees::OverFeeReason::patient_requirement},
      {"outside_care_pathway", fees::OverFeeReason::outside_care_pathway},
      {"free_fees", fees::OverFeeReason::free_fees},
      {"free fees", std::nullopt},
  };
  for (const auto& [text, value] : reasons) {
    EXPECT_EQ(from_code<fees::OverFeeReason>(text), value) << text;
    if (value) {
      EXPECT_EQ(code(*value), text);
    }
  }
}

// Both ends of each range are tried with their outer neighbours: 1 to 9 for activities, 1 to 5 for
// associations. position() counts from 0, so value 5 sits at 4.
TEST(ActCoding, ActivityAndAssociationBounds) {
  EXPECT_THAT(ActivityCode::create(0), IsError(DomainError::InvalidActCoding));
  EXPECT_EQ(ActivityCode::create(1)->value(), 1);
  EXPECT_EQ(ActivityCode::create(9)->value(), 9);
  EXPECT_THAT(ActivityCode::create(10), IsError(DomainError::InvalidActCoding));
  EXPECT_EQ(AssociationCode::from_value(0), std::nullopt);
  EXPECT_EQ(AssociationCode::from_value(1)->position(), 0);
  EXPECT_EQ(AssociationCode::from_value(5)->position(), 4);
  EXPECT_EQ(AssociationCode::from_value(5)->value(), 5);
  EXPECT_EQ(AssociationCode::from_value(6), std::nullopt);
}

// Parsing raises case, skips white space and keeps repeats; normalising sorts and drops them, so
// "7a7" gives 7A7, then 7A. One bad character refuses the whole text.
TEST(ActCoding, ModifiersParseInOrderAndNormaliseSortedOnce) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"k j", "KJ/JK"},   {"7a7", "7A7/7A"}, {"a b a", "ABA/AB"}, {"\tF\u00a0A\u2003A F ", "FAAF/AF"},
      {"", "/"},          {"   ", "/"},      {"A,B", "error"},    {"é", "error"},
      {"A\xff", "error"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(modifiers_of(text), expected) << text;
  // Raising case belongs to parse_all: from_char alone refuses a lower-case letter.
  EXPECT_EQ(ModifierCode::from_char(U'a'), std::nullopt);
}

TEST(ActLists, OccurrencesAndUnion) {
  const auto a = id(1), b = id(2), c = id(3);
  const std::vector<uuid::Uuid> ids = {a, b, a};
  EXPECT_THAT(occurrences(ids), ElementsAre(std::pair(a, 2u), std::pair(b, 1u)));
  const std::vector<BilledAct> acts = {{a, {}}, {c, {}}, {a, {}}};
  EXPECT_THAT(occurrences(acts), ElementsAre(std::pair(a, 2u), std::pair(c, 1u)));

  // Each act appears as often as in the list that holds more of it. Here a counts 2 against 3, so
  // the first list is kept in order and the second adds c and one more a.
  EXPECT_THAT(union_acts({a, b, a}, {b, c, a, a, a}), ElementsAre(a, b, a, c, a));
  EXPECT_THAT(union_acts({}, {a, a}), ElementsAre(a, a));
  EXPECT_THAT(union_acts({a, a}, {a}), ElementsAre(a, a));
  EXPECT_THAT(union_acts({a}, {}), ElementsAre(a));
  EXPECT_THAT(union_acts({}, {}), IsEmpty());
}

TEST(ProfileWords, SplitAtUnicodeWhiteSpaceAndReadCanonicalNumbers) {
  EXPECT_THAT(fees::split_words(" \ta\u2003 b\n"), ElementsAre("a", "b"));
  EXPECT_THAT(fees::split_words(" \u00a0 "), IsEmpty());
  const std::pair<std::string_view, std::optional<std::uint16_t>> numbers[] = {
      {"0", 0},
      {"250", 250},
      {"65535", 65535},
      {"65536", std::nullopt},
      {"0250", std::nullopt},
      {"+250", std::nullopt},
      {"-0", std::nullopt},
      {" 250", std::nullopt},
      {"", std::nullopt},
      {"00", std::nullopt},
  };
  for (const auto& [text, value] : numbers) EXPECT_EQ(fees::parse_canonical_u16(text), value) << text;
}

}  // namespace
}  // namespace procedure_log::domain::billing
