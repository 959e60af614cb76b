/*
 * Tests the text form of attention keys and the two list functions built on it. A table of
 * accepted and refused texts is checked in both directions, then each rule value makes the same
 * round trip. The list tests feed mixed input and compare the whole result, so order and repeats
 * are checked along with membership.
 */
#include "modules/procedure_log/domain/attention/keys.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace procedure_log::domain::attention {
namespace {

using compliance::RuleId;
using testing::ElementsAre;

TEST(AttentionKey, CodesReadBackExactly) {
  // The refused texts pin the exact match: a trailing or leading space, a different case, a
  // doubled prefix and a rule code without its prefix all give no key.
  const std::pair<std::string_view, std::optional<AttentionKey>> cases[] = {
      {"acts_missing", AttentionKey::acts_missing()},
      {"over_fee_missing", AttentionKey::over_fee_missing()},
      {"coding", AttentionKey::coding()},
      {"payment", AttentionKey::payment()},
      {"follow_up", AttentionKey::follow_up()},
      {"rule:over_fee_on_c2s", AttentionKey::rule(RuleId::over_fee_on_c2s)},
      {"rule:written_estimate", AttentionKey::rule(RuleId::written_estimate)},
      {"rule:over_fee_above_reference", AttentionKey::rule(RuleId::over_fee_above_reference)},
      {"rule:", std::nullopt},
      {"rule:written_estimate ", std::nullopt},
      {"rule:Written_estimate", std::nullopt},
      {"rule:rule:coding", std::nullopt},
      {"written_estimate", std::nullopt},
      {"Coding", std::nullopt},
      {" coding", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [text, key] : cases) {
    // The quotes in the failure message make stray spaces and the empty text visible.
    EXPECT_EQ(AttentionKey::from_code(text), key) << '"' << text << '"';
    if (key) {
      EXPECT_EQ(key->code(), text);
    }
  }
  // Every rule's key reads back, and rule keys differ by their rule only.
  for (std::size_t i = 0; i < value_count<RuleId>; ++i) {
    // The cast relies on the rule values running from 0 without gaps.
    const auto key = AttentionKey::rule(static_cast<RuleId>(i));
    EXPECT_EQ(AttentionKey::from_code(key.code()), key);
    EXPECT_EQ(key.rule_id(), static_cast<RuleId>(i));
  }
  EXPECT_FALSE(AttentionKey::rule(RuleId::written_estimate) == AttentionKey::rule(RuleId::over_fee_on_c2s));
}

TEST(AttentionKey, StoredTextsDropWhatIsNoCode) {
  // Both payment texts must survive, since repeats are kept at this stage; only "nonsense" and the
  // bare prefix go.
  const std::vector<std::string> stored = {"payment", "nonsense", "coding", "payment", "rule:"};
  EXPECT_THAT(keys_from_codes(stored),
              ElementsAre(AttentionKey::payment(), AttentionKey::coding(), AttentionKey::payment()));
}

TEST(AttentionKey, IgnorableKeysAreTheDismissableOnesSortedOnce) {
  // Of the nine keys, payment, acts_missing and over_fee_missing are dropped. The six left hold
  // follow_up and the written_estimate rule twice each, which leaves four.
  const auto keys = ignorable_keys({
      AttentionKey::rule(RuleId::written_estimate),
      AttentionKey::payment(),
      AttentionKey::follow_up(),
      AttentionKey::coding(),
      AttentionKey::acts_missing(),
      AttentionKey::rule(RuleId::over_fee_on_c2s),
      AttentionKey::over_fee_missing(),
      AttentionKey::follow_up(),
      AttentionKey::rule(RuleId::written_estimate),
  });
  EXPECT_THAT(keys, ElementsAre(AttentionKey::coding(), AttentionKey::follow_up(),
                                AttentionKey::rule(RuleId::over_fee_on_c2s),
                                AttentionKey::rule(RuleId::written_estimate)));
  EXPECT_TRUE(ignorable_keys({}).empty());
}

}  // namespace
}  // namespace procedure_log::domain::attention
