/*
 * Checks the authenticated encryption against a published vector, then by round trips, by
 * systematic damage and with a failing random source. The vector test pins the box layout byte by
 * byte, and the others rely on that layout for their sizes and cut points. Fixed keys keep the
 * inputs repeatable, while nonces come from the system unless a test passes its own source.
 */
#include "foundation/crypto/aead.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/crypto/tests/support.h"
#include "testing/result_matchers.h"
#include "testing/shared_data.h"

namespace foundation::crypto {
namespace {

using test_support::bytes_of;
using test_support::key_of;

using Bytes = std::vector<std::uint8_t>;


Bytes from_hex(std::string_view hex) {
  Bytes out;
  // Takes two digits at a time, so "0aff" gives 0A FF. A last unpaired digit is dropped, and
  // std::stoi throws on a pair that does not start with a hex digit.
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  }
  return out;
}

// The value of a flat "name": "hex" pair in a small JSON file.
std::string json_string(const std::string& json, const std::string& name) {
  // The quotes are part of the search, so a name that is merely the tail of a longer one does not
  // match.
  const auto at = json.find("\"" + name + "\"");
  if (at == std::string::npos) return {};
  // The first quote after the colon opens the value and the next one closes it; escaped quotes are
  // not handled, which hex text never needs.
  const auto open = json.find('"', json.find(':', at) + 1);
  return json.substr(open + 1, json.find('"', open + 1) - open - 1);
}


TEST(Aead, OpensTheDraftVectorOfXChaCha20Poly1305) {
  REQUIRE_SHARED_DATA(path, "vectors/xchacha20poly1305.json");
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  const std::string json = text.str();

  const auto key = SecretKey::from_bytes(from_hex(json_string(json, "key")));
  ASSERT_THAT(key, IsOk());
  const Bytes nonce = from_hex(json_string(json, "nonce"));
  const Bytes aad = from_hex(json_string(json, "aad"));
  const Bytes plaintext = from_hex(json_string(json, "plaintext"));
  const Bytes ciphertext = from_hex(json_string(json, "ciphertext"));
  const Bytes tag = from_hex(json_string(json, "tag"));
  ASSERT_EQ(nonce.size(), aead::kNonceSize);
  ASSERT_EQ(tag.size(), aead::kTagSize);
  ASSERT_EQ(plaintext.size(), 114u);

  // Assembled by hand in the order version, nonce, ciphertext, tag, so that `open` is tested
  // without relying on `seal`.
  Bytes box{aead::kVersion};
  box.insert(box.end(), nonce.begin(), nonce.end());
  box.insert(box.end(), ciphertext.begin(), ciphertext.end());
  box.insert(box.end(), tag.begin(), tag.end());
  const auto opened = aead::open(*key, box, aad);
  ASSERT_THAT(opened, IsOk());
  EXPECT_EQ(Bytes(opened->begin(), opened->end()), plaintext);

  // Sealing under the vector's nonce reproduces the published ciphertext and tag.
  static Bytes fixed_nonce;
  // The source is a plain function pointer, and only a lambda without captures converts to one, so
  // the nonce reaches it through a static.
  fixed_nonce = nonce;
  const auto replay = [](void* out, std::size_t length) {
    std::copy_n(fixed_nonce.begin(), length, static_cast<std::uint8_t*>(out));
    return 0;
  };
  EXPECT_THAT(aead::seal(*key, plaintext, aad, replay), IsOkAnd(box));
}

TEST(Aead, SealsWithAFreshNonceAndOpensBack) {
  const SecretKey key = key_of(7);
  const Bytes aad = bytes_of("settings/sync.identity");

  const auto empty = aead::seal(key, {}, aad);
  ASSERT_THAT(empty, IsOk());
  // With no content only the overhead is left: 1 version byte, 24 of nonce and 16 of tag.
  EXPECT_EQ(empty->size(), 41u);
  EXPECT_EQ(empty->front(), 0x01);
  const auto opened_empty = aead::open(key, *empty, aad);
  ASSERT_THAT(opened_empty, IsOk());
  EXPECT_TRUE(opened_empty->empty());

  const Bytes plaintext = bytes_of("Dr Martin Dupont");
  const auto first = aead::seal(key, plaintext, aad);
  const auto second = aead::seal(key, plaintext, aad);
  ASSERT_THAT(first, IsOk());
  ASSERT_THAT(second, IsOk());
  EXPECT_EQ(first->size(), plaintext.size() + aead::kOverhead);
  // Key, content and associated data are the same, so the boxes can differ only through their
  // random nonces.
  EXPECT_NE(*first, *second);
  for (const auto* box : {&*first, &*second}) {
    const auto opened = aead::open(key, *box, aad);
    ASSERT_THAT(opened, IsOk());
    EXPECT_EQ(Bytes(opened->begin(), opened->end()), plaintext);
  }
  // Empty associated data is associated data like any other.
  const auto no_aad = aead::seal(key, plaintext, {});
  ASSERT_THAT(no_aad, IsOk());
  EXPECT_THAT(aead::open(key, *no_aad, {}), IsOk());
  // A single zero byte is not the same as no associated data.
  EXPECT_THAT(aead::open(key, *no_aad, Bytes{0}), IsError(CryptoError::DecryptionFailed));
}

TEST(Aead, EveryDamageGivesTheSameDecryptionFailure) {
  const SecretKey key = key_of(7);
  const Bytes aad = bytes_of("vault/slot/pin/0123");
  const auto sealed = aead::seal(key, bytes_of("master"), aad);
  ASSERT_THAT(sealed, IsOk());
  const Bytes& box = *sealed;  // 1 + 24 + 6 + 16 = 47 bytes

  // Every byte: the version, the nonce, the ciphertext and the tag.
  for (std::size_t i = 0; i < box.size(); ++i) {
    // Flips the lowest and then the highest bit of each byte, so a check that ignored either end
    // of a byte would show up.
    for (const std::uint8_t flip : {0x01, 0x80}) {
      Bytes damaged = box;
      damaged[i] ^= flip;
      EXPECT_THAT(aead::open(key, damaged, aad), IsError(CryptoError::DecryptionFailed)) << "byte " << i;
    }
  }
  // Cuts around each boundary: nothing, the version alone, one byte short of the full nonce and
  // just after it, one byte below the smallest possible box and exactly that size, and the whole
  // box less one byte.
  for (const std::size_t length : {0u, 1u, 24u, 25u, 40u, 41u, 46u}) {
    EXPECT_THAT(aead::open(key, std::span(box).first(length), aad), IsError(CryptoError::DecryptionFailed))
        << "length " << length;
  }
  Bytes longer = box;
  longer.push_back(0);
  EXPECT_THAT(aead::open(key, longer, aad), IsError(CryptoError::DecryptionFailed));

  // Associated data that is missing, that differs in its last character, and that has one
  // character more.
  for (const Bytes& other : {Bytes{}, bytes_of("vault/slot/pin/0124"), bytes_of("vault/slot/pin/01234")}) {
    EXPECT_THAT(aead::open(key, box, other), IsError(CryptoError::DecryptionFailed));
  }
  EXPECT_THAT(aead::open(key_of(8), box, aad), IsError(CryptoError::DecryptionFailed));
  // The untouched box still opens, so the failures above come from the changes and not from a bad
  // box.
  EXPECT_THAT(aead::open(key, box, aad), IsOk());
}

TEST(Aead, SealReportsAFailedNonceDrawInsteadOfSealing) {
  // Any non-zero return counts as a failed read, and the buffer is left unwritten.
  const auto broken = [](void*, std::size_t) { return -1; };
  EXPECT_THAT(aead::seal(key_of(1), bytes_of("x"), {}, broken), IsError(CryptoError::RandomUnavailable));
}

}  // namespace
}  // namespace foundation::crypto
