/*
 * Checks that sync keys repeat for one master key and differ for another, that the crypto context
 * labels keep their lengths and stay distinct, and that a device's signing identity persists. The
 * key test derives twice from one master key and once from another, then compares field by field.
 * The identity tests share a sealed store built in SetUp: device_signer keeps its seed there under
 * one setting, which the tests read back or overwrite to see how the next call reacts.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <set>
#include <string_view>

#include "foundation/crypto/contexts.h"
#include "foundation/storage/tests/storage_fixture.h"
#include "foundation/sync/identity.h"
#include "foundation/sync/keys.h"
#include "testing/result_matchers.h"

namespace foundation::sync {
namespace {

using storage::testing::key_of;
using testing_support::IsError;
using testing_support::IsOk;

TEST(SyncKeys, EveryDeviceOfAVaultDerivesTheSameKeys) {
  const SyncKeys a = SyncKeys::derive(key_of(1));
  const SyncKeys b = SyncKeys::derive(key_of(1));
  const SyncKeys other = SyncKeys::derive(key_of(2));
  EXPECT_EQ(a.channel_signer->public_key(), b.channel_signer->public_key());
  EXPECT_EQ(a.channel_id, b.channel_id);
  EXPECT_EQ(a.channel_id, a.channel_signer->channel_id());
  EXPECT_EQ(a.peer_link_key, b.peer_link_key);
  EXPECT_EQ(a.beacon_key.key(), b.beacon_key.key());

  EXPECT_NE(a.channel_signer->public_key(), other.channel_signer->public_key());
  EXPECT_NE(a.channel_id, other.channel_id);
  EXPECT_FALSE(a.peer_link_key == other.peer_link_key);
  EXPECT_FALSE(a.beacon_key.key() == other.beacon_key.key());
  // The three secrets differ from each other and from the master key.
  EXPECT_FALSE(a.peer_link_key == a.beacon_key.key());
  EXPECT_FALSE(a.peer_link_key == key_of(1));
}

TEST(SyncKeys, ContextLabelsHaveTheirFixedLengths) {
  namespace contexts = crypto::contexts;
  // Lengths are written out by hand, so an edited label fails here. A changed label would derive
  // different keys from the same master key.
  const std::pair<std::string_view, std::size_t> labels[] = {
      {contexts::kRelayChannelKey, 40}, {contexts::kPeerLinkKey, 36}, {contexts::kPeerBeaconKey, 38},
      {contexts::kRelayChannelId, 39},  {contexts::kRelayHello, 34},  {contexts::kPeerHello, 33},
      {contexts::kPeerLinkChallenge, 42},
  };
  for (const auto& [label, length] : labels) {
    EXPECT_EQ(label.size(), length) << label;
    EXPECT_TRUE(std::all_of(label.begin(), label.end(), [](char c) { return c >= 0x20 && c < 0x7F; })) << label;
    // A count of exactly 1 requires the label to be listed in kAll and listed once.
    EXPECT_EQ(std::count(std::begin(contexts::kAll), std::end(contexts::kAll), label), 1) << label;
  }
  // The set extends the duplicate check to labels in kAll that the table above does not name.
  const std::set<std::string_view> distinct(std::begin(contexts::kAll), std::end(contexts::kAll));
  EXPECT_EQ(distinct.size(), std::size(contexts::kAll));
}

class IdentityTest : public storage::testing::StorageTest {
 protected:
  void SetUp() override {
    StorageTest::SetUp();
    store_.emplace(open(), key_of(9));
  }
  std::optional<storage::SealedStore> store_;
};

TEST_F(IdentityTest, KeepsAStoredSeedAndReplacesAnyOtherValue) {
  auto first = identity::device_signer(*store_);
  ASSERT_THAT(first, IsOk());
  auto again = identity::device_signer(*store_);
  ASSERT_THAT(again, IsOk());
  EXPECT_EQ(first->public_key(), again->public_key());
  auto seed = store_->get_setting(identity::kSetting);
  ASSERT_THAT(seed, IsOk());
  ASSERT_TRUE(seed->has_value());
  ASSERT_EQ((*seed)->size(), 32u);
  // Rebuilding the signer from the 32 stored bytes gives the same public key, so the setting holds
  // the seed itself.
  EXPECT_EQ(protocol::DeviceSigner::from_seed(std::span<const std::uint8_t, 32>((*seed)->data(), 32)).public_key(),
            first->public_key());

  // One byte short of a seed. The call below must replace it instead of failing, which yields a
  // new key and 32 stored bytes.
  const std::vector<std::uint8_t> short_seed(31, 7);
  ASSERT_THAT(store_->put_setting(identity::kSetting, short_seed), IsOk());
  auto fresh = identity::device_signer(*store_);
  ASSERT_THAT(fresh, IsOk());
  EXPECT_NE(fresh->public_key(), first->public_key());
  auto stored = store_->get_setting(identity::kSetting);
  ASSERT_THAT(stored, IsOk());
  EXPECT_EQ((*stored)->size(), 32u);
}

TEST_F(IdentityTest, AFailingRandomSourceFailsWithoutStoringAnything) {
  const auto failing = [](void*, std::size_t) { return -1; };
  EXPECT_THAT(identity::device_signer(*store_, failing),
              IsError(storage::StorageError::crypto(crypto::CryptoError::RandomUnavailable)));
  // The setting must still be absent: a seed stored after a failed random read would become the
  // device's identity.
  auto stored = store_->get_setting(identity::kSetting);
  ASSERT_THAT(stored, IsOk());
  EXPECT_FALSE(stored->has_value());
}

}  // namespace
}  // namespace foundation::sync
