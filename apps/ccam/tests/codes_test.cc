/*
 * Checks the value types the rest of the domain rests on: codes and their parsers, modifier sets,
 * money and rates, periods, and timelines of dated values. Most tests run a table of inputs
 * against exact results, with the weight on edges such as malformed text, invalid bytes, integer
 * limits and the first and last day of a period. Each test builds its own values, so they can run
 * in any order.
 */
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <limits>
#include <sstream>
#include <string>

#include "domain/codes.h"
#include "domain/money.h"
#include "domain/period.h"
#include "support/builders.h"
#include "testing/result_matchers.h"

namespace ccam::domain {
namespace {

using testing::day;

// The canonical text of a parsed code, or the error text.
template <class Code>
std::string shown(const Parsed<Code>& r) {
  // Success and failure both become text, so one table can hold the two kinds of result. The
  // prefix keeps an error from passing for a code.
  if (!r) return "error: " + r.error().message();
  std::ostringstream out;
  out << *r;
  return out.str();
}

TEST(Codes, ParsersAcceptCanonicalFormsAndRejectWithExactTexts) {
  const auto act = [](std::string_view t) { return shown(ActCode::from_str(t)); };
  const auto activity = [](std::string_view t) { return shown(ActivityCode::from_str(t)); };
  const auto phase = [](std::string_view t) { return shown(PhaseCode::from_str(t)); };
  const auto modifier = [](std::string_view t) { return shown(ModifierCode::from_str(t)); };
  struct Case {
    const char* what;
    std::function<std::string(std::string_view)> parse;
    std::string input;
    std::string expected;
  };
  // Surrounding blanks are dropped, including the Unicode spaces U+00A0 and U+3000, but an inner
  // space is refused. The quoted value differs by type: an act error escapes the input with its
  // trailing newline, a modifier error shows the trimmed text, and a number that parses but is out
  // of range shows its value, so 010 is reported as 10.
  const Case cases[] = {
      {"act", act, " aafa001\n", "AAFA001"},
      {"act", act, "\u00A0AHQP008\u3000", "AHQP008"},
      {"act", act, "aafa 001", "error: \"aafa 001\" is not a valid act code"},
      {"act", act, "AAFA01", "error: \"AAFA01\" is not a valid act code"},
      {"act", act, "AAFA0011", "error: \"AAFA0011\" is not a valid act code"},
      {"act", act, "\u00C9AFA001", "error: \"\u00C9AFA001\" is not a valid act code"},
      {"act", act, "abc", "error: \"abc\" is not a valid act code"},
      {"act", act, "a\"b\\c\n", "error: \"a\\\"b\\\\c\\n\" is not a valid act code"},
      {"activity", activity, "+9", "9"},
      {"activity", activity, "09", "9"},
      {"activity", activity, " +007 ", "7"},
      {"activity", activity, "0", "error: \"0\" is not a valid activity code"},
      {"activity", activity, "10", "error: \"10\" is not a valid activity code"},
      {"activity", activity, "010", "error: \"10\" is not a valid activity code"},
      {"activity", activity, "-1", "error: \"-1\" is not a valid activity code"},
      {"activity", activity, "1.0", "error: \"1.0\" is not a valid activity code"},
      {"activity", activity, "256", "error: \"256\" is not a valid activity code"},
      {"activity", activity, "", "error: \"\" is not a valid activity code"},
      {"activity", activity, "+", "error: \"+\" is not a valid activity code"},
      {"phase", phase, "0", "0"},
      {"phase", phase, "00", "0"},
      {"phase", phase, "+0", "0"},
      {"phase", phase, "10", "error: \"10\" is not a valid phase code"},
      {"modifier", modifier, " a ", "A"},
      {"modifier", modifier, "7", "7"},
      {"modifier", modifier, "ab", "error: \"ab\" is not a valid modifier code"},
      {"modifier", modifier, "\u00E9", "error: \"\u00E9\" is not a valid modifier code"},
      {"modifier", modifier, " \u00E9 ", "error: \"\u00E9\" is not a valid modifier code"},
      {"modifier", modifier, "?", "error: \"?\" is not a valid modifier code"},
      {"modifier", modifier, "", "error: \"\" is not a valid modifier code"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.parse(c.input), c.expected) << c.what << " " << c.input;
}

TEST(Codes, ConstructorsFromNumbersAndBytes) {
  EXPECT_EQ(shown(AssociationCode::from_value(5)), "5");
  EXPECT_EQ(shown(AssociationCode::from_value(0)), "error: \"0\" is not a valid association code");
  EXPECT_EQ(shown(AssociationCode::from_value(6)), "error: \"6\" is not a valid association code");
  EXPECT_EQ(shown(ActivityCode::create(12)), "error: \"12\" is not a valid activity code");

  // Unlike the text parser, the byte constructor does not fold case, so lowercase letters that
  // from_str would accept are refused here.
  const std::uint8_t lower[7] = {'a', 'a', 'f', 'a', '0', '0', '1'};
  EXPECT_EQ(shown(ActCode::from_bytes(std::span<const std::uint8_t, 7>(lower))),
            "error: \"aafa001\" is not a valid act code");
  // One replacement character for each invalid sequence: a lone byte, or a
  // truncated sequence taken whole.
  const std::string r = "\xEF\xBF\xBD";  // U+FFFD
  struct Lossy {
    std::array<std::uint8_t, 7> bytes;
    std::string value;
  };
  // F0 9F 98 is a valid start of a four-byte sequence cut short, so it yields one replacement. C0
  // can never start a sequence, 80 cannot follow E0, and A0 cannot follow ED because that would
  // encode a surrogate. In those rows each bad byte is replaced separately, which gives two or
  // three.
  const Lossy lossy[] = {
      {{0xFF, 'A', 'F', 'A', '0', '0', '1'}, r + "AFA001"},
      {{0xE2, 0x82, 'A', 'A', '0', '0', '1'}, r + "AA001"},
      {{0xF0, 0x9F, 0x98, 'A', '0', '0', '1'}, r + "A001"},
      {{0xC0, 0x80, 'A', 'A', '0', '0', '1'}, r + r + "AA001"},
      {{0xE0, 0x80, 'A', 'A', '0', '0', '1'}, r + r + "AA001"},
      {{0xED, 0xA0, 0x80, 'A', '0', '0', '1'}, r + r + r + "A001"},
      {{'A', 'A', 'A', 'A', '0', '0', 0xC3}, "AAAA00" + r},
  };
  for (const auto& c : lossy)
    EXPECT_THAT(ActCode::from_bytes(c.bytes), IsError(InvalidCode{c.value, "act code"})) << c.value;

  EXPECT_EQ(testing::code("aafa001").debug(), "ActCode(AAFA001)");
  EXPECT_EQ(testing::mod('a').debug(), "ModifierCode(A)");
  std::ostringstream debug;
  debug << InvalidCode{"x", "act code"};
  EXPECT_EQ(debug.str(), "InvalidCode { value: \"x\", kind: \"act code\" }");
  // The value lies one past U+10FFFF, the last code point, so it cannot be encoded and the error
  // shows U+FFFD in its place.
  EXPECT_EQ(ModifierCode::create(0x110000).error().value, "\xEF\xBF\xBD");
}

TEST(Codes, ModifierIndexesAndSets) {
  EXPECT_EQ(ModifierCode::from_index(0)->character(), '0');
  EXPECT_EQ(ModifierCode::from_index(10)->character(), 'A');
  EXPECT_EQ(ModifierCode::from_index(35)->character(), 'Z');
  EXPECT_FALSE(ModifierCode::from_index(36));
  EXPECT_LT(testing::mod('9'), testing::mod('A'));
  // Index and code must convert both ways without loss, since sets and masks store modifiers by
  // index alone.
  for (std::uint32_t i = 0; i < 36; ++i) EXPECT_EQ(ModifierCode::from_index(i)->index(), i);

  // Sets bits 36 to 63, which belong to no modifier, together with bit 10 for A and bit 0 for the
  // digit 0. The shift binds tighter than the OR. Listing the set must ignore the high bits and
  // yield just the two real modifiers.
  const ModifierSet high{~std::uint64_t{0} << 36 | (std::uint64_t{1} << 10) | 1};
  const auto listed = high.iter();
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0].character(), '0');
  EXPECT_EQ(listed[1].character(), 'A');
  EXPECT_TRUE(high.contains(testing::mod('A')));
  EXPECT_FALSE(high.contains(testing::mod('B')));
}

TEST(Money, DisplayOfCentsAndRates) {
  // The sign must survive when the whole part is zero, as in -0.05, and the cents need two digits.
  // The minimum is included because its positive counterpart does not fit in 64 bits, so simply
  // negating it would overflow.
  const std::pair<std::int64_t, const char*> cents[] = {
      {123456, "1234.56"}, {5, "0.05"}, {-5, "-0.05"}, {-1, "-0.01"}, {0, "0.00"},
      {std::numeric_limits<std::int64_t>::min(), "-92233720368547758.08"},
      {std::numeric_limits<std::int64_t>::max(), "92233720368547758.07"},
  };
  for (auto [v, text] : cents) EXPECT_EQ(Cents{v}.to_string(), text);
  EXPECT_EQ(Rate{1000}.to_string(), "1.000");
  EXPECT_EQ(Rate{500}.to_string(), "0.500");
  EXPECT_EQ(Rate{1080}.to_string(), "1.080");
}

TEST(Money, ScaleRoundsHalfAwayFromZeroAndSaturates) {
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  struct Case {
    std::int64_t amount;
    std::int64_t num;
    std::int64_t den;
    std::int64_t expected;
  };
  // Halves move away from zero: 5 x 1 / 2 is 2.5 and gives 3, and -5 gives -3. Dividing the
  // minimum by -1 exceeds the maximum by one and saturates. The last row passes through a product
  // too large for 64 bits, yet must return the exact amount.
  const Case cases[] = {
      {5, 1, 2, 3},         {-5, 1, 2, -3},           {15, 1, 10, 2},      {14, 1, 10, 1},
      {12345, 1500, 1000000, 19}, {333, 500, 1000, 167}, {-333, 500, 1000, -167}, {0, 7, 3, 0},
      {kMax, 2, 1, kMax},   {kMin, 2, 1, kMin},       {kMax, -2, 1, kMin}, {kMin, 1, -1, kMax},
      {kMax, 1000000, 1000000, kMax},
  };
  for (const auto& c : cases) EXPECT_EQ(Cents::scale({c.amount}, c.num, c.den).value, c.expected)
      << c.amount << " x " << c.num << " / " << c.den;
  // A product beyond 128 bits saturates by sign instead of overflowing.
  const Int128 huge = static_cast<Int128>(kMax) * kMax;
  EXPECT_EQ(Cents::scale({kMax}, huge, 1).value, kMax);
  EXPECT_EQ(Cents::scale({kMin}, huge, 1).value, kMin);
  EXPECT_EQ(Cents::saturating_add({kMax}, {1}).value, kMax);
  EXPECT_EQ(Cents::saturating_add({kMin}, {-1}).value, kMin);
}

TEST(Period, ThroughAndContainsAtTheEdges) {
  // The argument is the last day included, while the stored end is the first day excluded. 2024 is
  // a leap year, so the day after 28 February is the 29th.
  EXPECT_EQ(Period::through(day(2024, 2, 28), day(2024, 2, 28)).end, day(2024, 2, 29));
  EXPECT_EQ(Period::through(day(2024, 1, 1), day(2024, 12, 31)).end, day(2025, 1, 1));
  EXPECT_EQ(Period::through(day(2024, 1, 1), std::nullopt).end, std::nullopt);
  // The last representable day has no next day: the end is that day itself.
  EXPECT_EQ(Period::through(day(2024, 1, 1), Date::max()).end, Date::max());

  const Period p{day(2025, 1, 1), day(2026, 1, 1)};
  EXPECT_TRUE(p.contains(day(2025, 1, 1)));
  EXPECT_TRUE(p.contains(day(2025, 12, 31)));
  EXPECT_FALSE(p.contains(day(2026, 1, 1)));
  EXPECT_FALSE(p.contains(day(2024, 12, 31)));
  // The end becomes 2024-01-02, before the start. Such a period is empty and does not contain even
  // its own start date.
  const Period backwards = Period::through(day(2025, 1, 2), day(2024, 1, 1));
  EXPECT_TRUE(backwards.is_empty());
  EXPECT_FALSE(backwards.contains(day(2025, 1, 2)));
  EXPECT_TRUE(Period{day(2025, 1, 1)}.contains(day(9999, 12, 31)));
}

TEST(Timeline, LatestCoveringRowAnswersAndEndedRowsFallBack) {
  // The rows are given out of date order, so the lookup cannot depend on the order of input. On
  // 2021-06-01 both remaining rows apply and the later start wins.
  const Timeline<char> t({
      {Period{day(2021, 1, 1), day(2022, 1, 1)}, 'b'},
      {Period{day(2020, 1, 1), std::nullopt}, 'a'},
      {Period{day(2021, 1, 1), day(2021, 1, 1)}, 'x'},  // empty: dropped
  });
  ASSERT_EQ(t.rows().size(), 2u);
  EXPECT_EQ(*t.at(day(2021, 6, 1)), 'b');
  // The end is exclusive: b no longer applies on 2022-01-01, and the older open row answers again.
  EXPECT_EQ(*t.at(day(2022, 1, 1)), 'a');
  EXPECT_EQ(*t.at(day(2020, 1, 1)), 'a');
  EXPECT_EQ(t.at(day(2019, 12, 31)), nullptr);

  // With equal starts, the row given last wins, so the order of input does matter among such rows.
  const Timeline<char> same_start({{Period{day(2020, 1, 1)}, 'f'}, {Period{day(2020, 1, 1)}, 'l'}});
  EXPECT_EQ(*same_start.at(day(2020, 5, 1)), 'l');
  EXPECT_EQ(Timeline<char>().at(day(2020, 1, 1)), nullptr);
}

}  // namespace
}  // namespace ccam::domain
