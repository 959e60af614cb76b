/*
 * Checks the hex codec in both directions: bytes to lower-case text, text of either case back to
 * bytes, and refusal of malformed text.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "hex/hex.h"

namespace hex {
namespace {

TEST(Hex, WritesLowerCaseAndReadsStrictly) {
  EXPECT_EQ(encode(std::vector<std::uint8_t>{0x00, 0x0A, 0xFF}), "000aff");
  EXPECT_EQ(encode({}), "");
  EXPECT_EQ(decode("000AFF"), (std::vector<std::uint8_t>{0x00, 0x0A, 0xFF}));
  EXPECT_EQ(decode("000aff"), (std::vector<std::uint8_t>{0x00, 0x0A, 0xFF}));
  // Empty text is valid: it gives zero bytes, not an absent result.
  EXPECT_EQ(decode(""), std::vector<std::uint8_t>{});
  for (const char* bad : {"0g", "abc", " 0a", "0a ", "+1", "0x", "é0", "\xC3\xA9"}) {
    EXPECT_EQ(decode(bad), std::nullopt) << bad;
  }
}

}  // namespace
}  // namespace hex
