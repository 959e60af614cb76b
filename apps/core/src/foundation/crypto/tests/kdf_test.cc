/*
 * Checks kdf::stretch against two other routes to Argon2id, and checks which costs and salts it
 * refuses. Costs written as {m, t, p} go through both is_valid and stretch, so the two have to
 * agree. Keys are then compared with libsodium for one lane and with the argon2 library's context
 * call for four, since crypto_pwhash has no lane setting. The costs that really get stretched stay
 * at or below 72 KiB.
 */
#include "foundation/crypto/kdf.h"

#include <argon2.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sodium.h>

#include <string_view>
#include <vector>

#include "foundation/crypto/tests/support.h"
#include "testing/result_matchers.h"

namespace foundation::crypto {
namespace {

using test_support::bytes_of;
using test_support::key_of;

using Bytes = std::vector<std::uint8_t>;


// Sixteen bytes is the exact salt length crypto_pwhash reads; it takes no length argument for it.
const Bytes kSalt(16, 0x02);

TEST(Kdf, CostBoundsAreChecked) {
  struct Case {
    KdfParams params;
    bool ok;
  };
  const Case cases[] = {
      {{8, 1, 1}, true},                    // m = 8 × p
      {{32, 1, 4}, true},                   // four lanes
      {{31, 1, 4}, false},                  // m = 8 × p − 1
      {{7, 1, 1}, false},                   // below 8 KiB
      {{64, 0, 1}, false},                  // no pass
      {{64, 1, 0}, false},                  // no lane
      {{0xFFFFFFFF, 1, 0x1000000}, false},  // more lanes than Argon2 allows
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.params.is_valid(), c.ok) << c.params;
    // Refused costs are passed on too, so stretch must return the error itself and not rely on
    // callers asking is_valid.
    const auto key = kdf::stretch(bytes_of("123456"), kSalt, c.params);
    if (c.ok) {
      EXPECT_THAT(key, IsOk()) << c.params;
    } else {
      EXPECT_THAT(key, IsError(CryptoError::InvalidKdfParams)) << c.params;
    }
  }
  EXPECT_TRUE((KdfParams{65536, 3, 1}.is_valid()));
  // 8 × 0xFFFFFF = 0x7FFFFF8, the lowest memory for the highest lane count. It is put to is_valid
  // alone, as stretching it would need about 128 GiB.
  EXPECT_TRUE((KdfParams{0x7FFFFF8, 1, 0xFFFFFF}.is_valid()));
  EXPECT_FALSE((KdfParams{0x7FFFFF7, 1, 0xFFFFFF}.is_valid()));
}

// The costs {8, 1, 1} are valid, so the salt length alone decides: 7 bytes are refused and 8
// accepted.
TEST(Kdf, ASaltTheAlgorithmRefusesIsAnInvalidParameter) {
  EXPECT_THAT(kdf::stretch(bytes_of("123456"), Bytes(7, 1), {8, 1, 1}),
              IsError(CryptoError::InvalidKdfParams));
  EXPECT_THAT(kdf::stretch(bytes_of("123456"), Bytes(8, 1), {8, 1, 1}), IsOk());
}

// One lane: libsodium's own Argon2id is an independent implementation to compare with,
// which also pins the order of the three costs.
TEST(Kdf, MatchesAnIndependentArgon2idForOneLane) {
  const Bytes password = bytes_of("correct horse battery staple");
  const KdfParams params{64, 2, 1};
  const auto key = kdf::stretch(password, kSalt, params);
  ASSERT_THAT(key, IsOk());

  std::array<std::uint8_t, 32> expected{};
  // crypto_pwhash takes memory in bytes where m_cost counts KiB: 64 × 1024 = 65536.
  ASSERT_EQ(crypto_pwhash(expected.data(), expected.size(), reinterpret_cast<const char*>(password.data()),
                          password.size(), kSalt.data(), params.t_cost, std::size_t{params.m_cost} * 1024,
                          crypto_pwhash_ALG_ARGON2ID13),
            0);
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), key->bytes().begin()));

  // Each cost, the salt and the password change the key; the same inputs repeat it.
  EXPECT_THAT(kdf::stretch(password, kSalt, params), IsOkAnd(*key));
  EXPECT_NE(kdf::stretch(password, kSalt, {72, 2, 1}).value(), *key);
  EXPECT_NE(kdf::stretch(password, kSalt, {64, 3, 1}).value(), *key);
  EXPECT_NE(kdf::stretch(password, Bytes(16, 3), params).value(), *key);
  EXPECT_NE(kdf::stretch(bytes_of("123456"), kSalt, params).value(), *key);
}

TEST(Kdf, FourLanesUseArgon2idVersion13) {
  const Bytes password = bytes_of("654321");
  const KdfParams params{32, 1, 4};
  const auto key = kdf::stretch(password, kSalt, params);
  ASSERT_THAT(key, IsOk());

  std::array<std::uint8_t, 32> expected{};
  // Zero-initialised, so there is no secret, associated data or custom allocator, and no flag that
  // would let Argon2 clear the inputs behind the const_casts.
  argon2_context context{};
  context.out = expected.data();
  context.outlen = expected.size();
  context.pwd = const_cast<std::uint8_t*>(password.data());
  context.pwdlen = static_cast<std::uint32_t>(password.size());
  context.salt = const_cast<std::uint8_t*>(kSalt.data());
  context.saltlen = static_cast<std::uint32_t>(kSalt.size());
  context.t_cost = 1;
  context.m_cost = 32;
  context.lanes = 4;
  // Threads affect the running time; the lane count is what enters the result.
  context.threads = 1;
  context.version = ARGON2_VERSION_13;
  ASSERT_EQ(argon2_ctx(&context, Argon2_id), ARGON2_OK);
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), key->bytes().begin()));
  EXPECT_NE(kdf::stretch(password, kSalt, {32, 1, 2}).value(), *key);
}

}  // namespace
}  // namespace foundation::crypto
