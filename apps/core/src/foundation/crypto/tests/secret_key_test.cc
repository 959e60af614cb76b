/*
 * Checks that keys and secret buffers neither print their contents nor keep them after a move, and
 * how keys are derived and random bytes fetched. Printing is tried through both operator<< and
 * GoogleTest's printer. Derivation is checked by reaching the same 32 bytes through a key's own
 * methods and through the free functions, over the whole context list. Random filling takes its
 * entropy source as a function, so a recording one can show the piece sizes and fail at a chosen
 * read.
 */
#include "foundation/crypto/secret_key.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/crypto/contexts.h"
#include "foundation/crypto/random.h"
#include "foundation/crypto/wipe.h"
#include "foundation/crypto/tests/support.h"
#include "testing/result_matchers.h"

namespace foundation::crypto {
namespace {

using test_support::bytes_of;
using test_support::key_of;


bool all_zero(std::span<const std::uint8_t> bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; });
}

TEST(SecretKey, NeverPrintsItsBytes) {
  for (const auto& key : {key_of(0), key_of(0x41), SecretKey::random().value()}) {
    std::ostringstream out;
    out << key;
    EXPECT_EQ(out.str(), "SecretKey(***)");
    EXPECT_EQ(testing::PrintToString(key), "SecretKey(***)");
  }
}

TEST(SecretKey, ConstructionAndComparison) {
  EXPECT_THAT(SecretKey::from_bytes(std::vector<std::uint8_t>(31, 1)), IsError(CryptoError::InvalidKey));
  EXPECT_THAT(SecretKey::from_bytes(std::vector<std::uint8_t>(33, 1)), IsError(CryptoError::InvalidKey));
  EXPECT_THAT(SecretKey::from_bytes(std::vector<std::uint8_t>(32, 1)), IsOkAnd(key_of(1)));

  // Differs in the last byte alone, so a comparison that stops short of byte 31 would fail here.
  SecretKey::Bytes last_differs;
  last_differs.fill(1);
  last_differs[31] = 2;
  EXPECT_NE(key_of(1), SecretKey(last_differs));
  EXPECT_EQ(key_of(1), key_of(1));

  const auto a = SecretKey::random();
  const auto b = SecretKey::random();
  ASSERT_THAT(a, IsOk());
  ASSERT_THAT(b, IsOk());
  EXPECT_NE(*a, *b);
}

TEST(SecretKey, MovingWipesTheSource) {
  SecretKey source = key_of(9);
  SecretKey target(std::move(source));
  EXPECT_EQ(target, key_of(9));
  // A key has a fixed size and cannot become empty, so a moved-from key reads as zeros, while
  // SecretBytes below gives up its buffer and is empty.
  EXPECT_TRUE(all_zero(source.bytes()));  // NOLINT(bugprone-use-after-move)

  SecretBytes plain(std::vector<std::uint8_t>{1, 2, 3});
  EXPECT_EQ(testing::PrintToString(plain), "SecretBytes(***)");
  SecretBytes moved(std::move(plain));
  EXPECT_TRUE(plain.empty());  // NOLINT(bugprone-use-after-move)
  EXPECT_EQ(std::move(moved).release(), (std::vector<std::uint8_t>{1, 2, 3}));
}

TEST(SecretKey, SecretBytesAndTextCompareWholly) {
  const auto bytes = [](std::vector<std::uint8_t> b) { return SecretBytes(b); };
  EXPECT_EQ(bytes({1, 2, 3}), bytes({1, 2, 3}));
  EXPECT_EQ(bytes({}), bytes({}));
  EXPECT_NE(bytes({1, 2, 3}), bytes({1, 2, 4}));
  EXPECT_NE(bytes({1, 2, 3}), bytes({1, 2}));
  // One zero byte is not the same as no bytes: sizes are compared before contents.
  EXPECT_NE(bytes({}), bytes({0}));
  EXPECT_EQ(SecretText("ABCD-EFGH"), SecretText("ABCD-EFGH"));
  EXPECT_NE(SecretText("ABCD-EFGH"), SecretText("ABCD-EFGJ"));
  EXPECT_EQ(SecretText("ABCD").view(), "ABCD");
  EXPECT_EQ(testing::PrintToString(SecretText("ABCD")), "SecretText(***)");
}

TEST(SecretKey, DerivationFollowsTheContextLabel) {
  const SecretKey master = key_of(0x5A);
  for (const auto context : contexts::kAll) {
    // A fingerprint holds the very bytes of the key derived for the same context, so whoever has
    // one has the other.
    const auto fingerprint = master.fingerprint(context);
    EXPECT_TRUE(std::equal(fingerprint.begin(), fingerprint.end(), master.derive(context).bytes().begin()));
    EXPECT_EQ(derive_bytes(context, master.bytes()), fingerprint);
    EXPECT_EQ(derive_key(context, master.bytes()), master.derive(context));
  }
  // A set drops duplicates, so equal sizes mean that no two contexts share a label; a shared label
  // would give two purposes the same key.
  std::set<std::string_view> labels(std::begin(contexts::kAll), std::end(contexts::kAll));
  EXPECT_EQ(labels.size(), std::size(contexts::kAll));
  std::set<std::array<std::uint8_t, 32>> outputs;
  for (const auto context : contexts::kAll) outputs.insert(master.fingerprint(context));
  EXPECT_EQ(outputs.size(), std::size(contexts::kAll));
  EXPECT_NE(key_of(0x5B).fingerprint(contexts::kStorageKey), master.fingerprint(contexts::kStorageKey));
}

TEST(Random, ReadsInPiecesOfAtMost256Bytes) {
  // Static, because the lambda captures nothing and yet has to reach them; reads therefore carries
  // over between calls until it is cleared.
  static std::vector<std::size_t> reads;
  static int fail_at = -1;
  const auto recording = [](void* out, std::size_t length) {
    if (static_cast<int>(reads.size()) == fail_at) return -1;
    reads.push_back(length);
    std::fill_n(static_cast<std::uint8_t*>(out), length, 0xAB);
    return 0;
  };

  EXPECT_THAT(fill_random({}, recording), IsOk());
  EXPECT_TRUE(reads.empty());

  std::vector<std::uint8_t> buffer(1000);
  EXPECT_THAT(fill_random(buffer, recording), IsOk());
  // 3 × 256 + 232 = 1000.
  EXPECT_THAT(reads, testing::ElementsAre(256, 256, 256, 232));
  EXPECT_EQ(std::count(buffer.begin(), buffer.end(), 0xAB), 1000);

  // A failure part-way leaves nothing random behind.
  reads.clear();
  // Two pieces succeed and the third fails. The buffer still holds 0xAB throughout from the run
  // before, so the zeros checked below show that it is cleared whole, not just the 512 bytes
  // written this time.
  fail_at = 2;
  EXPECT_THAT(fill_random(buffer, recording), IsError(CryptoError::RandomUnavailable));
  EXPECT_TRUE(all_zero(buffer));

  std::vector<std::uint8_t> real(1000);
  EXPECT_THAT(fill_random(real), IsOk());
  EXPECT_FALSE(all_zero(real));
}

TEST(CryptoError, DisplayTexts) {
  const std::pair<CryptoError, const char*> texts[] = {
      {CryptoError::RandomUnavailable, "the system random generator is unavailable"},
      {CryptoError::InvalidKey, "invalid key material"},
      {CryptoError::InvalidKdfParams, "invalid key derivation parameters"},
      {CryptoError::EncryptionFailed, "encryption failed"},
      {CryptoError::DecryptionFailed, "decryption failed"},
      {CryptoError::InvalidRecoveryCode, "invalid recovery code"},
  };
  for (const auto& [error, text] : texts) EXPECT_EQ(testing::PrintToString(error), text);
  // One byte leaves no room for details beside the kind of error.
  static_assert(sizeof(CryptoError) == 1);
}

}  // namespace
}  // namespace foundation::crypto
