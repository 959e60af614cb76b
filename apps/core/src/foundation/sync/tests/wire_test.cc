/*
 * Pins the byte layout of link messages, verdicts and the hello, together with the handshake rules
 * that use the hello. Encoders are compared with literal bytes, so a changed layout fails even if
 * encoder and decoder still agree with each other. Decoders are given truncated, overlong and
 * unknown input. The handshake test follows a hello from the device that makes it to one that
 * recognises it, and then varies the role and the keys.
 */
#include "foundation/sync/link/wire.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/sync/link/handshake.h"
#include "foundation/sync/tests/link_support.h"
#include "testing/result_matchers.h"

namespace foundation::sync::link {
namespace {

using testing_support::IsOk;
using testing_support::IsOkAnd;

SyncPayload system_payload() {
  crdt::Generation generation = crdt::Generation::initial();
  generation.counter = 3;
  generation.random = {1, 2, 3, 4, 5, 6, 7, 8};
  return SyncPayload{"system", generation, Bytes{0xAA, 0xBB}};
}

// A message starts with its kind: 0 sync, 1 probe, 2 probe answer, 3 dismiss with a refusal code.
// A verdict has its own numbering, 0 to admit and 1 to refuse with a code. The codes are Removed
// 0, Incompatible 2, OtherKey 3 and Duplicate 4. Both ends of a link read these numbers, so
// renumbering would break devices that talk to each other.
TEST(LinkWire, FixedRecordsHaveTheirExactBytes) {
  EXPECT_EQ(encoded(Message{Message::Probe{}}), Bytes{0x01});
  EXPECT_EQ(encoded(Message{Message::ProbeAnswer{}}), Bytes{0x02});
  EXPECT_EQ(encoded(Message{Message::Dismiss{Refusal::Duplicate}}), (Bytes{0x03, 0x04}));
  EXPECT_EQ(encoded(Verdict::admit()), Bytes{0x00});
  EXPECT_EQ(encoded(Verdict::refuse(Refusal::Incompatible)), (Bytes{0x01, 0x02}));
  EXPECT_EQ(encoded(Verdict::refuse(Refusal::Removed)), (Bytes{0x01, 0x00}));
  EXPECT_EQ(encoded(Verdict::refuse(Refusal::OtherKey)), (Bytes{0x01, 0x03}));

  const SyncPayload payload = system_payload();
  const auto sync = encoded(Message{Message::Sync{payload}});
  ASSERT_TRUE(sync.has_value());
  // Kind 0, the name's length 6 and the name. The generation follows without a length of its own,
  // then the message with its length 2.
  Bytes expected = {0x00, 0x06, 's', 'y', 's', 't', 'e', 'm'};
  // Taken from its own encoder, so what is pinned here is the generation's place in the record,
  // not its inner layout.
  const Bytes generation = payload.generation.encode();
  expected.insert(expected.end(), generation.begin(), generation.end());
  expected.insert(expected.end(), {0x02, 0xAA, 0xBB});
  EXPECT_EQ(*sync, expected);

  auto decoded = decode_message(*sync);
  ASSERT_THAT(decoded, IsOk());
  const auto& back = std::get<Message::Sync>(decoded->value).payload;
  EXPECT_EQ(back.document, "system");
  EXPECT_EQ(back.generation.encode(), generation);
  EXPECT_EQ(back.message, payload.message);

  // A document name that is not UTF-8 cannot be encoded.
  SyncPayload bad = payload;
  // Refusing at the sender keeps a record from going out that decode_message() would reject, as a
  // row of the malformed cases shows.
  bad.document = "\xff";
  EXPECT_FALSE(encoded(Message{Message::Sync{bad}}).has_value());
}

// The version is a varint in front of a credential of 208 bytes. Version 1 takes one byte, giving
// 209, and 65535 takes three, giving 211.
TEST(LinkWire, HelloIsTheVersionAndTheCredential) {
  const LinkKeys keys = sync::testing::link_keys(1, 1);
  noise::Hash hash{};
  const Hello hello = handshake::greeting(keys, hash, 0, kProtocolVersion);
  const Bytes bytes = encoded(hello);
  ASSERT_EQ(bytes.size(), 209u);
  EXPECT_EQ(bytes[0], 0x01);
  EXPECT_THAT(decode_hello(bytes), IsOkAnd(hello));

  Bytes trailing = bytes;
  trailing.insert(trailing.end(), {9, 9, 9});
  EXPECT_THAT(decode_hello(trailing), IsOkAnd(hello));  // lenient at the end

  Hello big = hello;
  big.version = 65535;
  const Bytes big_bytes = encoded(big);
  EXPECT_EQ(big_bytes.size(), 211u);
  EXPECT_THAT(decode_hello(big_bytes), IsOkAnd(big));

  // The last two inputs hold versions beyond 16 bits, with no credential after them: FF FF 04 is
  // 127 + (127 << 7) + (4 << 14) = 81919.
  for (const Bytes& bad : {Bytes{}, Bytes(bytes.begin(), bytes.end() - 1), Bytes{0x80, 0x80, 0x80, 0x01},
                           Bytes{0xFF, 0xFF, 0x04}}) {
    EXPECT_FALSE(decode_hello(bad).has_value()) << bad.size();
  }
}

TEST(LinkHandshake, PreambleAndChallenges) {
  const handshake::Preamble own = handshake::preamble();
  EXPECT_EQ(Bytes(own.begin(), own.end()), (Bytes{'V', 'l', 'D', 'n', 1}));
  struct Case {
    Bytes frame;
    std::optional<std::uint16_t> agreed;
  };
  // A peer that offers more than version 1 settles on 1, and version 0 gives no agreement. The
  // frame has to be exactly five bytes, with the letters in the right case.
  for (const auto& c : std::vector<Case>{{{'V', 'l', 'D', 'n', 1}, 1},
                                         {{'V', 'l', 'D', 'n', 2}, 1},
                                         {{'V', 'l', 'D', 'n', 255}, 1},
                                         {{'V', 'l', 'D', 'n', 0}, std::nullopt},
                                         {{'V', 'l', 'D', 'n'}, std::nullopt},
                                         {{'V', 'l', 'D', 'n', 1, 1}, std::nullopt},
                                         {{'v', 'l', 'D', 'n', 1}, std::nullopt},
                                         {{}, std::nullopt}}) {
    EXPECT_EQ(handshake::agreed_version(c.frame), c.agreed) << c.frame.size();
  }

  // Each side answers a challenge of its own role; the other expects exactly that one.
  const LinkKeys a = sync::testing::link_keys(1, 1);
  // The same first argument as a and a different second one: two devices of one vault.
  const LinkKeys b = sync::testing::link_keys(1, 2);
  noise::Hash hash{};
  hash[5] = 9;
  // If the role did not change the challenge, the hello made for role 0 would also pass the check
  // for role 1 below.
  EXPECT_NE(handshake::challenge(hash, 0), handshake::challenge(hash, 1));
  const Hello from_a = handshake::greeting(a, hash, 0, kProtocolVersion);
  const auto seen = handshake::recognised(from_a, b, hash, 0);
  ASSERT_TRUE(seen.has_value());
  EXPECT_EQ(seen->device, a.device);
  EXPECT_EQ(seen->device_key, a.device_signer->public_key());
  EXPECT_EQ(seen->version, kProtocolVersion);
  EXPECT_FALSE(handshake::recognised(from_a, b, hash, 1).has_value());  // the wrong role
  EXPECT_FALSE(handshake::recognised(from_a, a, hash, 0).has_value());  // its own id
  EXPECT_FALSE(handshake::recognised(from_a, sync::testing::link_keys(2, 2), hash, 0).has_value());  // another vault
}

// Each row goes through both decoders because the same bytes mean different things. {0x01, 0x07,
// 0x07} is a probe whose tail is ignored, but as a verdict it is a refusal with the unknown code
// 7. {0x00, 0x07} admits as a verdict, while as a message it promises a name of seven bytes that
// are not there.
TEST(LinkWire, MalformedRecordsAreRefused) {
  struct Case {
    std::string name;
    Bytes bytes;
    bool message_ok;
    bool verdict_ok;
  };
  // The long varint spells the value 1 in six bytes and is refused by both decoders for its
  // length.
  const std::vector<Case> cases = {
      {"empty", {}, false, false},
      {"index 4", {0x04}, false, false},
      {"index 2", {0x02}, true, false},
      {"refusal 1 (unused)", {0x03, 0x01}, false, false},
      {"verdict refusal 1 (unused)", {0x01, 0x01}, true, false},
      {"refusal 5", {0x03, 0x05}, false, false},
      {"verdict refusal 5", {0x01, 0x05}, true, false},
      {"truncated refusal", {0x03}, false, false},
      {"truncated verdict", {0x01}, true, false},
      {"long index varint", {0x81, 0x80, 0x80, 0x80, 0x80, 0x00}, false, false},
      {"admit with trailing bytes", {0x00, 0x07}, false, true},
      {"probe with trailing bytes", {0x01, 0x07, 0x07}, true, false},
      {"sync: document not UTF-8", {0x00, 0x01, 0xFF}, false, true},
      {"sync: truncated document", {0x00, 0x06, 's', 'y'}, false, true},
      {"sync: no generation", {0x00, 0x01, 's'}, false, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decode_message(c.bytes).has_value(), c.message_ok) << c.name;
    EXPECT_EQ(decode_verdict(c.bytes).has_value(), c.verdict_ok) << c.name;
  }
}

}  // namespace
}  // namespace foundation::sync::link
