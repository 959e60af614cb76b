/*
 * Pins down the byte form of a Generation and the order between generations. Encode and decode
 * must agree on one fixed layout, since the record is stored and read back later, and decode has
 * to refuse damaged input without trusting the counts in it. Read takes the same record out of a
 * longer one and leaves the rest. Order and equality rest on counter and random alone, which lets
 * two devices pick the same winner.
 */
#include "foundation/crdt/generation.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

#include "testing/result_matchers.h"

namespace foundation::crdt {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Joins the parts in order, so that an expected record can be spelled out field by field.
Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// The twelve bytes are one for the counter, eight random, and one each for the number of heads,
// the number of steps and the cleared mark.
TEST(GenerationTest, InitialGenerationIsTwelveZeroBytes) {
  const Bytes encoded = Generation::initial().encode();
  EXPECT_EQ(encoded, Bytes(12, 0));
  auto decoded = Generation::decode(encoded);
  ASSERT_THAT(decoded, IsOk());
  EXPECT_EQ(decoded->id(), GenerationId{});
  EXPECT_TRUE(decoded->heads.empty());
  EXPECT_TRUE(decoded->steps.empty());
  EXPECT_FALSE(decoded->cleared);
}

// Numbers are written seven bits at a time, lowest first, with the high bit set while more follow:
// 300 gives 0xAC 0x02, and 4294967295 takes five bytes ending in 0x0F. An actor is preceded by its
// length, a head is not.
TEST(GenerationTest, FullRecordHasFixedBytes) {
  Generation generation;
  generation.counter = 300;
  generation.random = {1, 2, 3, 4, 5, 6, 7, 8};
  ::crdt::ChangeHash head;
  head.fill(0xAA);
  generation.heads = {head};
  generation.steps = {
      Step{4294967295u, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, {{{0x0A, 0x0B}, 300}}},
      Step{0, {}, {}}};
  generation.cleared = true;

  const Bytes expected = concat({
      {0xAC, 0x02},              // counter
      {1, 2, 3, 4, 5, 6, 7, 8},  // random
      {0x01},
      Bytes(32, 0xAA),  // heads
      {0x02},           // steps
      {0xFF, 0xFF, 0xFF, 0xFF, 0x0F},
      Bytes(8, 0xFF),                        // step counter, random
      {0x01, 0x02, 0x0A, 0x0B, 0xAC, 0x02},  // clock
      {0x00},
      Bytes(8, 0),
      {0x00},  // second step
      {0x01},  // cleared
  });
  EXPECT_EQ(generation.encode(), expected);

  auto decoded = Generation::decode(expected);
  ASSERT_THAT(decoded, IsOk());
  EXPECT_EQ(decoded->id(), generation.id());
  EXPECT_EQ(decoded->heads, generation.heads);
  EXPECT_EQ(decoded->steps, generation.steps);
  EXPECT_TRUE(decoded->cleared);
}

TEST(GenerationTest, MalformedInputFailsToDecode) {
  const Bytes initial(12, 0);
  Bytes cleared_two = initial;
  cleared_two.back() = 2;
  Bytes trailing = initial;
  trailing.push_back(0);
  // The fifth byte may hold just the top four bits of a 32-bit number. 0x1F sets a fifth, so the
  // value no longer fits.
  const Bytes counter_too_wide = concat({{0xFF, 0xFF, 0xFF, 0xFF, 0x1F}, Bytes(11, 0)});
  // Counts far beyond what the input could hold are refused before anything is reserved.
  const Bytes huge_heads = concat({{0x00}, Bytes(8, 0), {0xFF, 0xFF, 0xFF, 0xFF, 0x0F}});
  const Bytes huge_steps = concat({{0x00}, Bytes(8, 0), {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F}, Bytes(20, 0)});
  // One step whose clock claims 65535 entries (127 + 127 * 128 + 3 * 16384) with a single byte
  // left after the count.
  const Bytes huge_clock =
      concat({{0x00}, Bytes(8, 0), {0x00, 0x01, 0x00}, Bytes(8, 0), {0xFF, 0xFF, 0x03, 0x00}});

  // The last two inputs are cut short: one lacks the cleared mark, the other is empty.
  for (const Bytes& input : {cleared_two, trailing, counter_too_wide, huge_heads, huge_steps, huge_clock,
                             Bytes(initial.begin(), initial.end() - 1), Bytes{}}) {
    EXPECT_THAT(Generation::decode(input), ::testing::Not(IsOk())) << ::testing::PrintToString(input);
  }

  // Read in place, a generation leaves what follows it to the enclosing record.
  record::Reader reader(trailing);
  EXPECT_THAT(Generation::read(reader), IsOk());
  // The input has 13 bytes and the generation takes 12. Decode refused the same input above
  // because it must use up everything.
  EXPECT_EQ(reader.remaining(), 1u);
}

TEST(GenerationTest, OrderIsCounterThenRandomBigEndian) {
  struct Case {
    GenerationId older;
    GenerationId newer;
  };
  // The cases show in turn that the counter outweighs any random part, that the first random byte
  // outweighs the second, and that the last byte still decides when the others are equal. Bytes
  // not given are zero.
  const Case cases[] = {
      {{2, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}}, {3, {0x01}}},
      {{3, {0x01, 0xFF}}, {3, {0x02, 0x00}}},
      {{3, {0, 0, 0, 0, 0, 0, 0, 0x01}}, {3, {0, 0, 0, 0, 0, 0, 0, 0x02}}},
      {{0, {}}, {1, {}}},
  };
  for (const Case& c : cases) {
    EXPECT_LT(c.older, c.newer) << c.older << " " << c.newer;
    EXPECT_GT(c.newer, c.older);
    Generation a;
    a.counter = c.older.counter;
    a.random = c.older.random;
    Generation b;
    b.counter = c.newer.counter;
    b.random = c.newer.random;
    EXPECT_LT(a, b);
  }
  // Heads, steps and the cleared mark take no part in identity.
  Generation a;
  Generation b;
  b.cleared = true;
  b.heads.push_back({});
  EXPECT_EQ(a, b);
}

}  // namespace
}  // namespace foundation::crdt
