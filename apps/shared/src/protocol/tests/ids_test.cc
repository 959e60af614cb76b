/*
 * Checks the identifiers' hexadecimal text, debug form, order and hashing, the halves of a
 * signature and the derivation of a channel id. Many values are counting byte patterns, so that a
 * misplaced byte shows in the result.
 */
#include "protocol/ids.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <sstream>
#include <unordered_set>

namespace protocol {
namespace {

// Bytes a0 to af, each different and each with a letter digit, so that both byte order and letter
// case matter.
DeviceId sample_device() {
  DeviceId::Bytes b{};
  for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(0xA0 + i);
  return DeviceId(b);
}

TEST(ProtocolIds, HexRoundTripAndDebugForm) {
  const DeviceId id = sample_device();
  EXPECT_EQ(id.to_hex(), "a0a1a2a3a4a5a6a7a8a9aaabacadaeaf");
  // Upper-case digits are read, though to_hex writes lower case.
  EXPECT_EQ(DeviceId::from_hex("A0A1A2A3A4A5A6A7A8A9AAABACADAEAF"), id);
  EXPECT_EQ(id.debug(), "DeviceId(a0a1a2a3)");
  std::ostringstream out;
  out << id;
  EXPECT_EQ(out.str(), "DeviceId(a0a1a2a3)");

  DeviceKey::Bytes k{};
  // Both ends are set, so the round trip would notice a lost first or last byte; the debug form
  // stops after 4 bytes and leaves out the ff.
  k[0] = 0x01;
  k[31] = 0xFF;
  const DeviceKey key(k);
  EXPECT_EQ(key.to_hex().size(), 64u);
  EXPECT_EQ(DeviceKey::from_hex(key.to_hex()), key);
  EXPECT_EQ(key.debug(), "DeviceKey(01000000)");
}

TEST(ProtocolIds, FromHexRefusesAnythingButExactDigits) {
  const std::string good = sample_device().to_hex();
  // A DeviceId takes 32 digits. The texts with a g, a blank or the two non-ASCII bytes keep that
  // length, so they get past the length check and must be refused for their characters.
  for (const std::string& text : {
           std::string(),
           good.substr(0, 31),                 // odd length
           good.substr(0, 30),                 // one byte short
           good + "00",                        // one byte long
           "g" + good.substr(1),               // not a digit
           " " + good.substr(1),               // a blank
           "\xc3\xa9" + good.substr(2),        // non-ASCII
           std::string(64, '0'),               // a DeviceKey's length
       }) {
    EXPECT_FALSE(DeviceId::from_hex(text).has_value()) << text;
  }
  EXPECT_FALSE(DeviceKey::from_hex(good).has_value());
}

TEST(ProtocolIds, OrderedAndHashedBytewise) {
  DeviceId::Bytes low{}, high{};
  high[0] = 1;
  EXPECT_LT(DeviceId(low), DeviceId(high));
  // The third value repeats the first, so equal bytes must hash and compare alike for the set to
  // hold 2.
  std::unordered_set<DeviceId> set{DeviceId(low), DeviceId(high), DeviceId(low)};
  EXPECT_EQ(set.size(), 2u);
}

TEST(ProtocolIds, EveryIdentifierShowsEightDigitsAndASignatureNone) {
  std::array<std::uint8_t, 32> b{};
  for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(0x10 + i);
  std::array<std::uint8_t, 16> m{};
  std::copy_n(b.begin(), 16, m.begin());
  EXPECT_EQ(ChannelKey(b).debug(), "ChannelKey(10111213)");
  EXPECT_EQ(ChannelId(b).debug(), "ChannelId(10111213)");
  EXPECT_EQ(MessageId(m).debug(), "MessageId(10111213)");
  EXPECT_EQ(MessageId(m).to_hex().size(), 32u);
  EXPECT_EQ(ChannelId::from_hex(ChannelId(b).to_hex()), ChannelId(b));
  // A MessageId gives 32 digits where a ChannelId needs 64.
  EXPECT_FALSE(ChannelId::from_hex(MessageId(m).to_hex()).has_value());

  Signature::Bytes bytes{};
  // Counting from 0 to 63 puts 31 at the end of R and 32 at the start of S.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i);
  const Signature signature = Signature::from_bytes(bytes);
  EXPECT_EQ(signature.r()[31], 31);
  EXPECT_EQ(signature.s()[0], 32);
  EXPECT_EQ(signature.to_bytes(), bytes);
  std::ostringstream out;
  out << signature;
  EXPECT_EQ(out.str(), "Signature(..)");
}

TEST(ProtocolIds, ChannelIdOfAKeyIsItsOwnDerivation) {
  ChannelKey::Bytes a{}, b{};
  b[0] = 1;
  EXPECT_EQ(ChannelId::of(ChannelKey(a)), ChannelId::of(ChannelKey(a)));
  EXPECT_NE(ChannelId::of(ChannelKey(a)), ChannelId::of(ChannelKey(b)));
  // The id must not be the key's bytes passed through.
  EXPECT_NE(ChannelId::of(ChannelKey(a)).bytes(), a);
  // ChannelId is a class derived from FixedId, so this set relies on its own std::hash
  // specialisation.
  std::unordered_set<ChannelId> set{ChannelId::of(ChannelKey(a)), ChannelId::of(ChannelKey(b))};
  EXPECT_EQ(set.size(), 2u);
}

}  // namespace
}  // namespace protocol
