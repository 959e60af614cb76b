/*
 * Signers built from fixed seeds answer a challenge, and the credential must carry signatures over
 * a message that the test assembles itself, survive encoding and verify to the channel id. A table
 * of altered and forged credentials must then be refused, each with the same error. The remaining
 * tests cover a signer that was moved from and the texts of ProtocolError.
 */
#include "protocol/credential.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <functional>
#include <string>
#include <vector>

#include "protocol/contexts.h"
#include "protocol/frame.h"
#include "testing/result_matchers.h"

namespace protocol {
namespace {

using testing_support::IsError;
using testing_support::IsOkAnd;

Seed seed_of(std::uint8_t b) {
  Seed seed;
  seed.fill(b);
  return seed;
}

Challenge challenge_of(std::uint8_t b) {
  Challenge c;
  c.fill(b);
  return c;
}

DeviceId device_of(std::uint8_t b) {
  DeviceId::Bytes bytes;
  bytes.fill(b);
  return DeviceId(bytes);
}

// Seeds 1 and 2 keep the channel key and the device key apart. The forgery with a small-order R
// rebuilds the device's secret scalar from seed 2, so the two places must change together.
struct Vault {
  ChannelSigner channel = ChannelSigner::from_seed(seed_of(1));
  DeviceSigner signer = DeviceSigner::from_seed(seed_of(2));
  DeviceId device = device_of(3);
};

// Assembles the signed bytes independently of answer_for, so that a change of field order or label
// there shows up as a signature mismatch.
std::vector<std::uint8_t> signed_message(HelloKind kind, const Challenge& challenge, const ChannelId& channel,
                                         const DeviceId& device, const DeviceKey& key) {
  namespace contexts = protocol::contexts;
  const auto label = kind == HelloKind::peer ? contexts::kPeerHello : contexts::kRelayHello;
  std::vector<std::uint8_t> out(label.begin(), label.end());
  out.insert(out.end(), challenge.begin(), challenge.end());
  out.insert(out.end(), channel.bytes().begin(), channel.bytes().end());
  out.insert(out.end(), device.bytes().begin(), device.bytes().end());
  out.insert(out.end(), key.bytes().begin(), key.bytes().end());
  return out;
}

TEST(Credential, SignersAreTheirSeedsKeysAndSignTheDocumentedMessage) {
  const Vault v;
  EXPECT_EQ(DeviceSigner::from_seed(seed_of(2)).public_key(), v.signer.public_key());
  EXPECT_NE(DeviceSigner::from_seed(seed_of(9)).public_key(), v.signer.public_key());
  EXPECT_EQ(v.channel.channel_id(), ChannelId::of(v.channel.public_key()));

  const Credential c = Credential::answer_for(HelloKind::peer, challenge_of(7), v.channel, v.device, v.signer);
  EXPECT_EQ(c.channel_key, v.channel.public_key());
  EXPECT_EQ(c.device, v.device);
  EXPECT_EQ(c.device_key, v.signer.public_key());
  const auto message = signed_message(HelloKind::peer, challenge_of(7), v.channel.channel_id(), v.device,
                                      v.signer.public_key());
  // The fields after the label take 32 + 32 + 16 + 32 = 112 bytes, which leaves 33 for the peer
  // label and 34 for the relay label.
  EXPECT_EQ(message.size(), 145u);
  EXPECT_EQ(signed_message(HelloKind::relay, challenge_of(7), v.channel.channel_id(), v.device,
                           v.signer.public_key())
                .size(),
            146u);
  // Deterministic Ed25519: the same message signed again gives the same signature.
  EXPECT_EQ(c.channel_signature, v.channel.sign(message));
  EXPECT_EQ(c.device_signature, v.signer.sign(message));
  EXPECT_THAT(c.verify_for(HelloKind::peer, challenge_of(7)), IsOkAnd(v.channel.channel_id()));

  record::Writer writer;
  c.encode_into(writer);
  ASSERT_EQ(writer.size(), Credential::kEncodedSize);
  record::Reader reader(writer.bytes_written());
  EXPECT_THAT(Credential::read(reader), IsOkAnd(c));
  // One byte short of the 208: the last signature is cut, and read must fail rather than return a
  // partly filled credential.
  record::Reader short_reader(std::span(writer.bytes_written()).first(207));
  EXPECT_FALSE(Credential::read(short_reader).has_value());

  const Credential relay = Credential::answer(challenge_of(7), v.channel, v.device, v.signer);
  EXPECT_THAT(relay.verify(challenge_of(7)), IsOkAnd(v.channel.channel_id()));
  EXPECT_EQ(testing::PrintToString(InvalidCredential{}), "invalid credential");
}

// Forges signatures that only a lax verifier accepts.
Signature::Half scalar_times_base(const Signature::Half& scalar) {
  // The noclamp variant multiplies by the scalar exactly as given; clamping would change its bits
  // and the forged equations would no longer hold.
  Signature::Half point{};
  EXPECT_EQ(crypto_scalarmult_ed25519_base_noclamp(point.data(), scalar.data()), 0);
  return point;
}

Signature::Half identity_point() {
  Signature::Half p{};
  // A point is encoded as its y coordinate, little-endian, with the sign of x in the top bit. The
  // identity is (0, 1), hence a 1 followed by zeros.
  p[0] = 1;
  return p;
}

TEST(Credential, RefusesEveryAlteredOrNonStrictCredential) {
  // The forgeries call libsodium directly, so it must be initialised first; the call gives 0, or 1
  // when that was already done, and a negative value on failure.
  ASSERT_GE(sodium_init(), 0);
  const Vault v;
  const Challenge challenge = challenge_of(7);
  const Credential good = Credential::answer_for(HelloKind::peer, challenge, v.channel, v.device, v.signer);

  // Re-signs the channel signature so that only the device side is at fault.
  const auto with_device_side = [&](const DeviceKey& key, const Signature& signature) {
    Credential c = good;
    c.device_key = key;
    c.device_signature = signature;
    // The message must hold the replaced key, because both signatures cover it. With the old one
    // the channel signature would fail too, and the case would pass without testing the device
    // side.
    c.channel_signature = v.channel.sign(
        signed_message(HelloKind::peer, challenge, v.channel.channel_id(), v.device, key));
    return c;
  };

  // Here kind and challenge_checked are what the verifier is given; the credentials themselves are
  // made for a peer hello and challenge 7.
  struct Case {
    std::string name;
    std::function<Credential()> make;
    HelloKind kind = HelloKind::peer;
    Challenge challenge_checked;
  };
  const std::vector<Case> cases = {
      {"relay kind", [&] { return good; }, HelloKind::relay, challenge},
      {"another challenge", [&] { return good; }, HelloKind::peer, challenge_of(8)},
      {"device id changed",
       [&] {
         Credential c = good;
         // Both signatures still cover device 3.
         c.device = device_of(4);
         return c;
       },
       HelloKind::peer, challenge},
      {"device key changed",
       [&] {
         Credential c = good;
         // A well-formed key, so the refusal comes from the signatures and not from the key's
         // encoding.
         c.device_key = DeviceSigner::from_seed(seed_of(5)).public_key();
         return c;
       },
       HelloKind::peer, challenge},
      {"channel key changed",
       [&] {
         Credential c = good;
         c.channel_key = ChannelSigner::from_seed(seed_of(6)).public_key();
         return c;
       },
       HelloKind::peer, challenge},
      {"signatures swapped",
       [&] {
         Credential c = good;
         // Both signers sign the same message, so a swap is caught only because each signature is
         // checked under its own key.
         std::swap(c.channel_signature, c.device_signature);
         return c;
       },
       HelloKind::peer, challenge},
      {"non-canonical S",
       [&] {
         // S + L encodes the same scalar but is not its canonical form.
         Credential c = good;
         // L, the order of the base point, little-endian: the last byte, 0x10 at bit 248, stands
         // for 2^252.
         static constexpr Signature::Half kOrder = {0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7,
                                                    0xa2, 0xde, 0xf9, 0xde, 0x14, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                                                    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10};
         Signature::Half s = c.device_signature.s();
         unsigned carry = 0;
         // Adds from the lowest byte up: 0xff + 0xed is 0x1ec, so 0xec stays and 1 carries. Both
         // numbers are below 2^253, so no carry is left after the last byte.
         for (std::size_t i = 0; i < s.size(); ++i) {
           const unsigned sum = s[i] + kOrder[i] + carry;
           s[i] = static_cast<std::uint8_t>(sum);
           carry = sum >> 8;
         }
         c.device_signature = Signature(c.device_signature.r(), s);
         return c;
       },
       HelloKind::peer, challenge},
      {"small-order key",
       [&] {
         // Under the identity point as key, [s]B = R holds for any message.
         Signature::Half s{};
         // With the identity as key, [k]A is the identity whatever k is, so S = 42 and R = [42]B
         // fit without any secret.
         s[0] = 42;
         return with_device_side(DeviceKey(identity_point()), Signature(scalar_times_base(s), s));
       },
       HelloKind::peer, challenge},
      {"small-order R",
       [&] {
         // R = identity and S = k·a satisfy [S]B = R + [k]A for the real key.
         const auto message = signed_message(HelloKind::peer, challenge, v.channel.channel_id(), v.device,
                                              v.signer.public_key());
         const Signature::Half r = identity_point();
         std::array<std::uint8_t, 64> digest{};
         crypto_hash_sha512_state state;
         crypto_hash_sha512_init(&state);
         // Ed25519 defines k as the SHA-512 of R, then the public key, then the message; another
         // order would give a k that the verifier does not compute.
         crypto_hash_sha512_update(&state, r.data(), r.size());
         crypto_hash_sha512_update(&state, v.signer.public_key().bytes().data(), 32);
         crypto_hash_sha512_update(&state, message.data(), message.size());
         crypto_hash_sha512_final(&state, digest.data());
         Signature::Half k{}, a{}, s{};
         crypto_core_ed25519_scalar_reduce(k.data(), digest.data());
         std::array<std::uint8_t, 64> expanded{};
         // The seed of the Vault's device signer: the scalar has to belong to the public key
         // hashed above.
         const Seed seed = seed_of(2);
         crypto_hash_sha512(expanded.data(), seed.data(), seed.size());
         // Ed25519's clamping of the first half of the hashed seed: the low three bits and the top
         // bit are cleared and bit 254 is set. Without it the scalar would not match the public
         // key.
         expanded[0] &= 248;
         expanded[31] &= 127;
         expanded[31] |= 64;
         // The reduction reads 64 bytes, so the 32-byte scalar is padded with zeros at its high
         // end, which keeps its value.
         std::array<std::uint8_t, 64> wide{};
         std::copy_n(expanded.begin(), 32, wide.begin());
         crypto_core_ed25519_scalar_reduce(a.data(), wide.data());
         // The product is already reduced modulo L, so S is canonical and the small-order R is the
         // one thing left to refuse.
         crypto_core_ed25519_scalar_mul(s.data(), k.data(), a.data());
         // The forgery satisfies the verification equation; only strictness refuses it.
         Signature::Half k_a{};
         // With R as the identity the equation shrinks to [S]B = [k]A; both sides are computed
         // here and compared.
         EXPECT_EQ(crypto_scalarmult_ed25519_noclamp(k_a.data(), k.data(), v.signer.public_key().bytes().data()), 0);
         EXPECT_EQ(scalar_times_base(s), k_a);
         return with_device_side(v.signer.public_key(), Signature(r, s));
       },
       HelloKind::peer, challenge},
  };
  for (const auto& c : cases) {
    EXPECT_THAT(c.make().verify_for(c.kind, c.challenge_checked), IsError(InvalidCredential{})) << c.name;
  }

  // Another vault's credential is self-consistent and names its own channel.
  const ChannelSigner other = ChannelSigner::from_seed(seed_of(9));
  // Verification shows only that a credential agrees with the channel key it carries. Whether that
  // is the expected vault is for the caller to decide, by comparing the returned id with its own.
  const Credential foreign = Credential::answer_for(HelloKind::peer, challenge, other, v.device, v.signer);
  EXPECT_THAT(foreign.verify_for(HelloKind::peer, challenge), IsOkAnd(other.channel_id()));
  EXPECT_NE(other.channel_id(), v.channel.channel_id());
}

TEST(Credential, SignersWipeTheirKeysWhenMovedFrom) {
  DeviceSigner signer = DeviceSigner::from_seed(seed_of(2));
  // Ed25519 signatures are deterministic, so an equal signature after the move shows that the
  // whole key was carried over.
  const auto before = signer.sign(std::vector<std::uint8_t>{1, 2, 3});
  DeviceSigner moved(std::move(signer));
  EXPECT_EQ(moved.sign(std::vector<std::uint8_t>{1, 2, 3}), before);
  // The emptied signer no longer produces the key's signatures.
  EXPECT_NE(signer.sign(std::vector<std::uint8_t>{1, 2, 3}), before);  // NOLINT(bugprone-use-after-move)
}

TEST(RelayFrames, ErrorTexts) {
  EXPECT_EQ((ProtocolError{ProtocolError::Kind::too_large, 65536}).message(), "frame is larger than 65536 bytes");
  // A default error is malformed, and its limit of 0 stays out of the text.
  EXPECT_EQ(ProtocolError{}.message(), "malformed frame");
}

}  // namespace
}  // namespace protocol
