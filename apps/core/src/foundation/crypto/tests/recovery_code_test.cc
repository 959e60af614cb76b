/*
 * Encodes keys as recovery codes and reads them back, including codes in the varied forms a person
 * might type. A code is 35 bytes, made of a version byte, the 32-byte key and a 2-byte checksum,
 * written as 56 base32 symbols in dashed groups of four. The payload and base32 helpers rebuild
 * that form apart from recovery_code::encode, first to confirm its output and then to make codes
 * that are wrong in one field.
 */
#include "foundation/crypto/recovery_code.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

#include "foundation/crypto/contexts.h"
#include "testing/result_matchers.h"

namespace foundation::crypto {
namespace {

SecretKey key_with(std::uint8_t first) {
  std::array<std::uint8_t, 32> b{};
  for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(first + 7 * i);
  return SecretKey(b);
}

// A key whose code holds both a "0" and a "1", to exercise the aliases.
std::pair<SecretKey, std::string> key_with_zero_and_one() {
  // A version 1 payload starts with five zero bits, so the first symbol is "0" already and the
  // search is really for a "1". The cast repeats the same keys after 255, so the loop ends only
  // because one of these 256 keys qualifies.
  for (int first = 0;; ++first) {
    SecretKey key = key_with(static_cast<std::uint8_t>(first));
    std::string code(recovery_code::encode(key).view());
    if (code.find('0') != std::string::npos && code.find('1') != std::string::npos) return {std::move(key), code};
  }
}

// The character must occur in the text: otherwise find gives npos and replace throws
// std::out_of_range.
std::string replace_first(std::string text, char from, const std::string& to) {
  return text.replace(text.find(from), 1, to);
}

std::string without(std::string text, char c) {
  text.erase(std::remove(text.begin(), text.end(), c), text.end());
  return text;
}

std::string dashes_to(const std::string& text, const std::string& separator) {
  std::string out;
  for (char c : text) out += c == '-' ? separator : std::string(1, c);
  return out;
}

// Payload bytes written as Crockford base32 without any checks, to build codes
// that differ from a valid one only in the field under test.
std::string base32(const std::vector<std::uint8_t>& bytes) {
  // The alphabet leaves out I, L, O and U; decoding reads the first three as 1, 1 and 0, while U
  // stays an error.
  static constexpr char kAlphabet[] = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
  std::string out;
  std::uint32_t bits = 0;
  int held = 0;
  for (std::uint8_t b : bytes) {
    // At most 4 unread bits wait here, so 12 are in use after the shift, and the older ones that
    // run off the top have been written already.
    bits = (bits << 8) | b;
    held += 8;
    while (held >= 5) out += kAlphabet[(bits >> (held -= 5)) & 0x1F];
  }
  // Leftover bits are padded with zeros on the right: a lone 0xFF gives "ZW". The 35-byte payload
  // has 280 bits, exactly 56 symbols, and leaves none.
  if (held > 0) out += kAlphabet[(bits << (5 - held)) & 0x1F];
  return out;
}

std::vector<std::uint8_t> payload(std::uint8_t version, const SecretKey& key, bool good_checksum = true) {
  std::vector<std::uint8_t> p(1 + SecretKey::kSize);
  p[0] = version;
  std::copy(key.bytes().begin(), key.bytes().end(), p.begin() + 1);
  // Taken over the version and key before the checksum is appended, so a payload with another
  // version still has a matching checksum and is refused for its version.
  const auto sum = derive_bytes(contexts::kRecoveryCodeChecksum, p);
  p.push_back(sum[0]);
  p.push_back(static_cast<std::uint8_t>(good_checksum ? sum[1] : sum[1] ^ 0x01));
  return p;
}

TEST(RecoveryCode, EncodedForm) {
  const SecretText encoded = recovery_code::encode(key_with(9));
  EXPECT_EQ(testing::PrintToString(encoded), "SecretText(***)");
  const std::string code(encoded.view());
  // 56 symbols in 14 groups, plus 13 dashes.
  EXPECT_EQ(code.size(), 69u);
  EXPECT_TRUE(std::regex_match(code, std::regex("([0-9A-HJKMNP-TV-Z]{4}-){13}[0-9A-HJKMNP-TV-Z]{4}"))) << code;
  EXPECT_EQ(encoded, recovery_code::encode(key_with(9)));
  EXPECT_EQ(without(code, '-'), base32(payload(1, key_with(9))));
}

TEST(RecoveryCode, DecodeTable) {
  const auto [key, code] = key_with_zero_and_one();
  std::string lower = code;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  const std::string plain = without(code, '-');

  struct Case {
    const char* name;
    std::string text;
    bool valid;
  };
  const std::vector<Case> cases = {
      {"as written", code, true},
      {"lower case", lower, true},
      {"no dashes", plain, true},
      {"spaces", dashes_to(code, " "), true},
      {"line breaks", dashes_to(code, "\r\n"), true},
      {"tabs and blanks around", "\t " + code + " \n", true},
      {"no-break and ideographic spaces", dashes_to(code, "\u00a0\u3000"), true},
      {"O for 0", replace_first(code, '0', "O"), true},
      {"o for 0", replace_first(code, '0', "o"), true},
      {"I for 1", replace_first(code, '1', "I"), true},
      {"L for 1", replace_first(code, '1', "L"), true},
      {"l for 1", replace_first(code, '1', "l"), true},
      {"empty", "", false},
      {"only separators", " - \n", false},
      {"one symbol fewer", plain.substr(0, 55), false},
      {"one symbol more", plain + "Z", false},
      {"two symbols more", plain + "00", false},
      {"U", replace_first(code, code[0], "U"), false},
      {"punctuation", replace_first(code, '-', "."), false},
      {"underscore separator", dashes_to(code, "_"), false},
      {"non-ASCII letter", replace_first(code, code[0], "\u00c9"), false},
      {"fullwidth digit", replace_first(code, '0', "\uff10"), false},
      {"invalid UTF-8", code + "\xff", false},
      {"wrong checksum", base32(payload(1, key, false)), false},
      {"wrong version", base32(payload(2, key)), false},
      {"version 0", base32(payload(0, key)), false},
  };
  for (const auto& c : cases) {
    auto decoded = recovery_code::decode(c.text);
    if (c.valid) {
      EXPECT_THAT(decoded, testing_support::IsOkAnd(key)) << c.name;
    } else {
      EXPECT_THAT(decoded, testing_support::IsError(CryptoError::InvalidRecoveryCode)) << c.name;
    }
  }
}

TEST(RecoveryCode, EveryKeyRoundTrips) {
  for (int first = 0; first < 256; first += 17) {
    const SecretKey key = key_with(static_cast<std::uint8_t>(first));
    EXPECT_THAT(recovery_code::decode(recovery_code::encode(key).view()), testing_support::IsOkAnd(key));
  }
}

}  // namespace
}  // namespace foundation::crypto
