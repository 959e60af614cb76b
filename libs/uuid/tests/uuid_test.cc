/*
 * Checks parsing, formatting and generation through exact strings, marker bits and comparisons.
 * The ordering test drives one generator by hand through a full carry, a backward clock and
 * forward steps, then repeats the neighbour comparison on identifiers from the process-wide
 * generator.
 */
#include "uuid/uuid.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "testing/result_matchers.h"

namespace uuid {
namespace {

TEST(Uuid, ParsesTheStandardFormsOnly) {
  const std::string canonical = "0190a5b2-7c4e-7d3a-9f21-3b5c8e6d4a10";
  struct Case {
    const char* text;
    bool ok;
  };
  // The refused texts aim at different guards: lengths 0, 34, 35 and 37 fail the length switch, a
  // space or a g at the right length fails the digit test, and a moved or replaced hyphen fails
  // the position test.
  const Case cases[] = {
      {"0190a5b2-7c4e-7d3a-9f21-3b5c8e6d4a10", true},
      {"0190A5B2-7C4E-7D3A-9F21-3B5C8E6D4A10", true},
      {"0190a5b27c4e7d3a9f213b5c8e6d4a10", true},
      {"{0190a5b2-7c4e-7d3a-9f21-3b5c8e6d4a10}", true},
      {"urn:uuid:0190a5b2-7c4e-7d3a-9f21-3b5c8e6d4a10", true},
      {"URN:UUID:0190a5b2-7c4e-7d3a-9f21-3b5c8e6d4a10", true},
      {"", false},
      {"0190a5b2-7c4e-7d3a-9f21-3b5c8e6d4a1", false},
      {"0190a5b2-7c4e-7d3a-9f21-3b5c8e6d4a100", false},
      {" 0190a5b2-7c4e-7d3a-9f21-3b5c8e6d4a1", false},
      {"0190a5b2-7c4e-7d3a-9f21-3b5c8e6d4a1 ", false},
      {"0190a5b27-c4e-7d3a-9f21-3b5c8e6d4a10", false},
      {"0190a5b2-7c4e-7d3a-9f21_3b5c8e6d4a10", false},
      {"0190a5b2-7c4e-7d3a-9f21-3b5c8e6d4a1g", false},
      {"0190a5b2+7c4e-7d3a-9f21-3b5c8e6d4a10", false},
      {"{0190a5b2-7c4e-7d3a-9f21-3b5c8e6d4a10)", false},
      {"{0190a5b27c4e7d3a9f213b5c8e6d4a10}", false},
      {"urn:uuix:0190a5b2-7c4e-7d3a-9f21-3b5c8e6d4a10", false},
      {"0190a5b2-7c4e-7d3a-9f21-3b5c8e6d4a10\n", false},
  };
  for (const auto& c : cases) {
    const auto parsed = Uuid::parse(c.text);
    EXPECT_EQ(parsed.has_value(), c.ok) << c.text;
    if (parsed) {
      EXPECT_EQ(parsed->to_string(), canonical) << c.text;
    }
  }
  EXPECT_TRUE(Uuid().is_nil());
  EXPECT_EQ(Uuid().to_string(), "00000000-0000-0000-0000-000000000000");
}

TEST(Uuid, Version8KeepsTheMaterialAndSetsOnlyTheMarkerBits) {
  // Twice the 16 bytes needed, so the surplus has to be ignored.
  std::vector<std::uint8_t> material(32, 0xFF);
  material[0] = 0x12;
  const Uuid ones = v8_from(material);
  EXPECT_EQ(ones.to_string(), "12ffffff-ffff-8fff-bfff-ffffffffffff");
  const Uuid zeros = v8_from(std::vector<std::uint8_t>(16, 0x00));
  EXPECT_EQ(zeros.to_string(), "00000000-0000-8000-8000-000000000000");
  EXPECT_EQ(ones.version(), 8u);
  EXPECT_TRUE(ones.is_rfc_variant());
  EXPECT_EQ(v8_from(material), ones);
}

TEST(Uuid, Version7CarriesTheMillisecondsAndMarkerBits) {
  V7Generator generator;
  // With every tail bit set, 7fff and bfff in the result show that the markers replace the top
  // bits.
  const std::array<std::uint8_t, 10> tail{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  const Uuid id = generator.next(0x0190A5B27C4E, tail);
  EXPECT_EQ(id.to_string(), "0190a5b2-7c4e-7fff-bfff-ffffffffffff");
  EXPECT_EQ(id.version(), 7u);
  EXPECT_TRUE(id.is_rfc_variant());
}

TEST(Uuid, Version7IsStrictlyIncreasingWithinAMillisecondAndAcrossClockSteps) {
  V7Generator generator;
  std::array<std::uint8_t, 10> high{};
  high.fill(0xFF);
  std::vector<Uuid> ids;
  ids.push_back(generator.next(1000, high));
  // The whole random part is at its maximum: the next one carries into the timestamp.
  ids.push_back(generator.next(1000, high));
  // The carry left the generator at 1001 with zero counters, so this call yields 1001 with count
  // 1. The next call, at 1001, is not later either and yields count 2; 5000 seeds afresh.
  ids.push_back(generator.next(999, {}));  // clock stepped back
  ids.push_back(generator.next(1001, {}));
  ids.push_back(generator.next(5000, {}));
  for (std::size_t i = 1; i < ids.size(); ++i) {
    EXPECT_LT(ids[i - 1], ids[i]) << i;
    // Text order has to agree too: in ASCII the digits sort before a to f, and the hyphens stand
    // at fixed places.
    EXPECT_LT(ids[i - 1].to_string(), ids[i].to_string()) << i;
    EXPECT_EQ(ids[i].version(), 7u);
    EXPECT_TRUE(ids[i].is_rfc_variant());
  }

  std::vector<Uuid> fresh;
  for (int i = 0; i < 2000; ++i) {
    auto id = new_v7();
    ASSERT_THAT(id, IsOk());
    fresh.push_back(*id);
  }
  for (std::size_t i = 1; i < fresh.size(); ++i) ASSERT_LT(fresh[i - 1], fresh[i]);
  // A set drops equal values, so matching sizes mean there was no duplicate.
  EXPECT_EQ(std::set<Uuid>(fresh.begin(), fresh.end()).size(), fresh.size());
}

}  // namespace
}  // namespace uuid
