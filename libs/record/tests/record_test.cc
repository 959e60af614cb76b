/*
 * Pins down the record encoding from both sides. A table feeds raw bytes to single-field readers
 * and compares the outcome as text, so values and errors share one column. The writer test fixes
 * the exact bytes and then reads them back in the same order, which the format needs because it
 * stores no names or types. Further tests cover memory use on a large count, trailing bytes and
 * UTF-8 at its length limits.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "record/reader.h"
#include "record/utf8.h"
#include "record/writer.h"
#include "testing/bounded_memory.h"
#include "testing/result_matchers.h"

namespace {

using record::DecodeError;
using record::DecodeErrorKind;
using record::Reader;
using record::Writer;
using Bytes = std::vector<std::uint8_t>;

// Reads one field of the given kind and returns its value as text, or the error.
using Read = std::function<std::string(Reader&)>;

// Gives a value or an error as one string. Booleans come out as "0" or "1", and byte vectors only
// as their size.
template <class R>
std::string show(R r) {
  if (!r) return "error " + r.error().message();
  // The branches are chosen at compile time because std::to_string does not accept a string or a
  // vector.
  if constexpr (std::is_same_v<std::decay_t<decltype(*r)>, std::string>)
    return *r;
  else if constexpr (std::is_same_v<std::decay_t<decltype(*r)>, Bytes>)
    return std::to_string(r->size()) + " bytes";
  else
    return std::to_string(*r);
}

const Read kU8 = [](Reader& r) { return show(r.u8()); };
const Read kBool = [](Reader& r) { return show(r.boolean()); };
const Read kU16 = [](Reader& r) { return show(r.u16()); };
const Read kU32 = [](Reader& r) { return show(r.u32()); };
const Read kU64 = [](Reader& r) { return show(r.u64()); };
const Read kI64 = [](Reader& r) { return show(r.i64()); };
const Read kText = [](Reader& r) { return show(r.text()); };
const Read kBytes = [](Reader& r) { return show(r.bytes()); };
// Keeps an absent value apart from a present one, so a missing number cannot pass for 0.
const Read kOptU32 = [](Reader& r) {
  auto o = r.optional([](Reader& x) { return x.u32(); });
  if (!o) return "error " + o.error().message();
  return *o ? std::to_string(**o) : std::string("absent");
};
// Each item is followed by a comma, so {1, 2} shows as "1,2,".
const Read kListU32 = [](Reader& r) {
  auto l = r.list([](Reader& x) { return x.u32(); });
  if (!l) return "error " + l.error().message();
  std::string s;
  for (auto v : *l) s += std::to_string(v) + ",";
  return s;
};
// Shows the first and last byte, enough to see that the copy covers both ends of the array.
const Read kFixed4 = [](Reader& r) {
  auto f = r.fixed<4>();
  if (!f) return "error " + f.error().message();
  return std::to_string((*f)[0]) + ".." + std::to_string((*f)[3]);
};

// One row of the table: the bytes, the field reader to run on them, and the exact text expected.
struct Case {
  const char* name;
  Bytes input;
  Read read;
  std::string expected;
};

TEST(RecordReader, LimitsAndMalformedInputs) {
  // Worked values: 0x80 0x80 0x04 is 4 << 14 = 65536, one above the 16-bit maximum, whereas a
  // fourth byte fails on length whatever the value. A byte string with a huge length is truncated,
  // not count_too_large, because its length is read as a plain number. The bad list item reports
  // byte 2, where that item starts, and not the start of the list.
  const Case cases[] = {
      {"u8", {0xFF}, kU8, "255"},
      {"u8 empty", {}, kU8, "error truncated input at byte 0"},
      {"bool false", {0}, kBool, "0"},
      {"bool true", {1}, kBool, "1"},
      {"bool 2", {2}, kBool, "error invalid boolean at byte 0"},
      {"u16 max in 3 bytes", {0xFF, 0xFF, 0x03}, kU16, "65535"},
      {"u16 above max", {0x80, 0x80, 0x04}, kU16, "error value out of range at byte 0"},
      {"u16 4 bytes", {0x80, 0x80, 0x80, 0x00}, kU16, "error varint too long at byte 0"},
      {"u16 longer form within limit", {0x81, 0x00}, kU16, "1"},
      {"u32 max", {0xFF, 0xFF, 0xFF, 0xFF, 0x0F}, kU32, "4294967295"},
      {"u32 fifth byte above 0x0F",
       {0xFF, 0xFF, 0xFF, 0xFF, 0x10},
       kU32,
       "error value out of range at byte 0"},
      {"u32 6 bytes", {0x80, 0x80, 0x80, 0x80, 0x80, 0x00}, kU32, "error varint too long at byte 0"},
      {"u32 truncated", {0x80, 0x80}, kU32, "error truncated input at byte 0"},
      {"u64 max", {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}, kU64, "18446744073709551615"},
      {"u64 tenth byte 2",
       {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x02},
       kU64,
       "error value out of range at byte 0"},
      {"u64 11 bytes", Bytes(10, 0x80), kU64, "error varint too long at byte 0"},
      {"i64 -1", {0x01}, kI64, "-1"},
      {"i64 1", {0x02}, kI64, "1"},
      {"i64 min", {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}, kI64, "-9223372036854775808"},
      {"text", {0x03, 'a', 'b', 'c'}, kText, "abc"},
      {"text utf8", {0x02, 0xC3, 0xA9}, kText, "\xC3\xA9"},
      {"text truncated", {0x05, 'a'}, kText, "error truncated input at byte 0"},
      {"text overlong utf8", {0x02, 0xC0, 0xAF}, kText, "error invalid UTF-8 at byte 0"},
      {"text surrogate", {0x03, 0xED, 0xA0, 0x80}, kText, "error invalid UTF-8 at byte 0"},
      {"text above U+10FFFF", {0x04, 0xF4, 0x90, 0x80, 0x80}, kText, "error invalid UTF-8 at byte 0"},
      {"text cut sequence", {0x01, 0xE2}, kText, "error invalid UTF-8 at byte 0"},
      {"bytes huge length", {0xFF, 0xFF, 0xFF, 0xFF, 0x0F}, kBytes, "error truncated input at byte 0"},
      {"optional absent", {0x00}, kOptU32, "absent"},
      {"optional present", {0x01, 0x07}, kOptU32, "7"},
      {"optional bad tag", {0x02, 0x07}, kOptU32, "error invalid tag at byte 0"},
      {"list", {0x02, 0x01, 0x02}, kListU32, "1,2,"},
      {"list huge count",
       {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01},
       kListU32,
       "error count too large at byte 0"},
      {"list count above remaining", {0x03, 0x01, 0x02}, kListU32, "error count too large at byte 0"},
      {"list item error", {0x02, 0x01, 0x80}, kListU32, "error truncated input at byte 2"},
      {"fixed", {1, 2, 3, 4}, kFixed4, "1..4"},
      {"fixed short", {1, 2, 3}, kFixed4, "error truncated input at byte 0"},
  };
  for (const auto& c : cases) {
    // A new reader for each row starts at offset 0. It only views the input, which lives in the
    // table.
    Reader r(c.input);
    EXPECT_EQ(c.read(r), c.expected) << c.name;
  }
}

// A list whose count matches its bytes but whose items are larger in memory than on the
// wire: the reserve follows the bytes, not the count (24 bytes per counted item would be
// 768 MiB here), and the first bad item ends the read.
TEST(RecordReader, ListReserveIsBoundedByTheBytesLeft) {
  // The limit is 128 MiB. The input takes about 32 MiB, and a reserve capped by the bytes left
  // adds at most about as much again.
  EXPECT_WITHIN_MEMORY(std::size_t{128} << 20, [] {
    constexpr std::size_t kItems = std::size_t{32} << 20;
    Writer w;
    // The count equals the number of bytes that follow, so it passes the check in count() and the
    // reserve is really reached.
    w.count(kItems);
    Bytes input = w.take();
    // 0x80 always announces another byte, so the first item gives up after ten of them.
    input.resize(input.size() + kItems, 0x80);  // each item a length that never ends
    Reader r(input);
    auto list = r.list([](Reader& x) { return x.bytes(); });
    // The kind matters: count_too_large would mean the list was refused before reserving anything.
    return !list && list.error().kind == DecodeErrorKind::varint_too_long;
  });
}

TEST(RecordWriter, ShortestFormsAndRoundTrip) {
  Writer w;
  w.u8(7);
  w.boolean(true);
  w.u16(65535);
  w.u32(127);
  w.u32(128);
  w.u64(std::numeric_limits<std::uint64_t>::max());
  // Zigzag maps -3 to 5 and the minimum to all 64 bits set, which takes ten bytes.
  w.i64(-3);
  w.i64(std::numeric_limits<std::int64_t>::min());
  w.text("é");
  w.optional(std::optional<std::uint32_t>(300), [](Writer& x, std::uint32_t v) { x.u32(v); });
  w.list(std::vector<std::uint32_t>{1, 2}, [](Writer& x, std::uint32_t v) { x.u32(v); });
  w.fixed(std::array<std::uint8_t, 2>{9, 8});
  // In order: 65535 is FF FF 03, 127 still fits one byte, and 128 needs 80 01. The text has length
  // 2, for two bytes and one character. The optional is tag 1 and then 300 as AC 02, the list
  // starts with its count, and the fixed array has no length.
  const Bytes expected = {7,    1,    0xFF, 0xFF, 0x03, 0x7F, 0x80, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                          0xFF, 0xFF, 0xFF, 0x01, 0x05, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                          0x01, 0x02, 0xC3, 0xA9, 0x01, 0xAC, 0x02, 0x02, 0x01, 0x02, 9,    8};
  EXPECT_EQ(w.bytes_written(), expected);

  // The reader views the writer's buffer, so nothing may be written to w while r is in use.
  Reader r(w.bytes_written());
  EXPECT_THAT(r.u8(), IsOkAnd(7));
  EXPECT_THAT(r.boolean(), IsOkAnd(true));
  EXPECT_THAT(r.u16(), IsOkAnd(65535));
  EXPECT_THAT(r.u32(), IsOkAnd(127u));
  EXPECT_THAT(r.u32(), IsOkAnd(128u));
  EXPECT_THAT(r.u64(), IsOkAnd(std::numeric_limits<std::uint64_t>::max()));
  EXPECT_THAT(r.i64(), IsOkAnd(-3));
  EXPECT_THAT(r.i64(), IsOkAnd(std::numeric_limits<std::int64_t>::min()));
  EXPECT_THAT(r.text(), IsOkAnd(std::string("é")));
  EXPECT_THAT(r.optional([](Reader& x) { return x.u32(); }), IsOkAnd(std::optional<std::uint32_t>(300)));
  EXPECT_THAT(r.list([](Reader& x) { return x.u32(); }), IsOkAnd(std::vector<std::uint32_t>{1, 2}));
  EXPECT_THAT((r.fixed<2>()), IsOkAnd((std::array<std::uint8_t, 2>{9, 8})));
  // Confirms that the reads above consumed exactly what was written.
  EXPECT_THAT(r.finish(), IsOk());
}

TEST(RecordReader, FinishRefusesTrailingBytes) {
  const Bytes input = {0x01, 0x02};
  Reader r(input);
  ASSERT_THAT(r.u8(), IsOk());
  // The offset 1 is that of the first byte left unread.
  EXPECT_THAT(r.finish(), IsError(DecodeError{DecodeErrorKind::trailing_bytes, 1}));
}

TEST(RecordUtf8, FirstLength) {
  EXPECT_EQ(record::utf8_first_length(""), 0u);
  EXPECT_EQ(record::utf8_first_length("a"), 1u);
  // The trailing z shows that only the first character is measured.
  EXPECT_EQ(record::utf8_first_length("\xC3\xA9z"), 2u);
  EXPECT_EQ(record::utf8_first_length("\xE2\x82\xAC"), 3u);
  EXPECT_EQ(record::utf8_first_length("\xF0\x9F\x98\x80"), 4u);
  // A continuation byte cannot start a sequence, so the answer is 0, as for empty text.
  EXPECT_EQ(record::utf8_first_length("\x80"), 0u);
}

TEST(RecordUtf8, AppendWritesEachLengthAtItsBounds) {
  // Each pair straddles a change in length: 7F and 80, 7FF and 800, FFFF and 10000; the last row
  // is the highest code point.
  const std::pair<char32_t, std::string> cases[] = {
      {U'\x7F', "\x7F"},
      {U'\x80', "\xC2\x80"},
      {U'\x7FF', "\xDF\xBF"},
      {U'\x800', "\xE0\xA0\x80"},
      {U'\xFFFF', "\xEF\xBF\xBF"},
      {U'\x10000', "\xF0\x90\x80\x80"},
      {U'\x10FFFF', "\xF4\x8F\xBF\xBF"},
  };
  for (const auto& [c, expected] : cases) {
    std::string out;
    record::append_utf8(out, c);
    EXPECT_EQ(out, expected);
    // Ties the encoder to the validator, which must accept the smallest and largest form of each
    // length.
    EXPECT_TRUE(record::valid_utf8(out));
  }
}

}  // namespace
