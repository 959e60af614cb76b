/*
 * Checks the wire form of mDNS messages in both directions: encoding and then decoding must give
 * the same message back, malformed bytes must yield one particular error, and messages with no
 * valid wire form must be refused. Round trips and refusals start from Message values filled
 * through record(). The decoding table starts from raw bytes instead, joined from label(), cat()
 * and the constants, with packet() setting a header in front, so it can hold input that encode
 * would not write. The tests share only these helpers and constants.
 */
#include "mdns/message.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace mdns {
namespace {

// A header with the given counts, then `body`.
Bytes packet(std::vector<std::uint8_t> counts, std::vector<std::uint8_t> body) {
  // The id is 0 and the flags are 0x8400, a response with the authoritative bit. With four counts
  // the header is 12 bytes, so the body starts at offset 12, which the compression pointers in the
  // cases rely on.
  Bytes out = {0, 0, 0x84, 0};
  for (std::uint8_t c : counts) {
    // Counts are 16 bits, high byte first. 0xFF is doubled to 0xFFFF, or 65535; other values keep
    // a zero high byte, so 2 becomes 0, 2.
    out.push_back(c == 0xFF ? 0xFF : 0);
    out.push_back(c);
  }
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

// Writes the length byte and then n fill bytes, without the zero that ends a name; callers add {0}
// or a pointer themselves. The length is not checked, which lets label(64) produce an illegal
// label.
std::vector<std::uint8_t> label(std::size_t n, char fill = 'x') {
  std::vector<std::uint8_t> out = {static_cast<std::uint8_t>(n)};
  out.insert(out.end(), n, static_cast<std::uint8_t>(fill));
  return out;
}

std::vector<std::uint8_t> cat(std::initializer_list<std::vector<std::uint8_t>> parts) {
  std::vector<std::uint8_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Type and class as they follow a name on the wire, two bytes each, high byte first: type 12 is
// PTR, type 1 is A, and class 1 is IN.
const std::vector<std::uint8_t> kPtrIn = {0, 12, 0, 1};
const std::vector<std::uint8_t> kAIn = {0, 1, 0, 1};
const std::vector<std::uint8_t> kTtl = {0, 0, 0, 120};

// The TTL is fixed at 120, the value the round trip expects back.
Record record(const char* name, std::uint16_t t, RData data, std::uint16_t klass = kClassIn) {
  return Record{Name::parse(name), t, klass, 120, std::move(data)};
}

TEST(MdnsMessage, EncodesCompressesAndDecodesServiceRecords) {
  Message m;
  m.id = 0;
  m.flags = kFlagResponse | kFlagAuthoritative;
  m.questions.push_back({Name::parse("_veldrin._tcp.local."), type::PTR, kClassIn | kClassTopBit});
  m.answers.push_back(record("_veldrin._tcp.local", type::PTR, Ptr{Name::parse("0a1b._veldrin._tcp.local")}));
  m.additionals.push_back(record("0a1b._veldrin._tcp.local", type::SRV,
                                 Srv{0, 0, 52100, Name::parse("veldrin-1.local")}, kClassIn | kClassTopBit));
  m.additionals.push_back(record("0a1b._veldrin._tcp.local", type::TXT, TxtStrings{"v=1", "n=ab", ""}));
  m.additionals.push_back(record("veldrin-1.local", type::A, Address4{10, 0, 0, 7}));
  // NSEC data is held as plain bytes. The leading 0xC0, 0x0C has the form of a compression pointer
  // to offset 12, yet must come back unchanged.
  m.additionals.push_back(record("veldrin-1.local", type::NSEC, Bytes{0xC0, 0x0C, 0, 1, 0x40}));
  const auto bytes = encode(m);
  ASSERT_TRUE(bytes) << bytes.error();
  const auto back = decode(*bytes);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(back->flags, m.flags);
  // This also covers the top bit of the question's class, and the trailing dot in the parsed name,
  // which must not add a label.
  EXPECT_EQ(back->questions, m.questions);
  ASSERT_EQ(back->answers.size(), 1u);
  ASSERT_EQ(back->additionals.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_TRUE(back->additionals[i].same_data(m.additionals[i])) << i;
    EXPECT_EQ(back->additionals[i].ttl, 120u);
  }
  EXPECT_TRUE(back->additionals[0].cache_flush());
  // "_veldrin._tcp.local" is written once; later names point to it.
  EXPECT_LT(bytes->size(), 150u);
  // Names compare without regard to ASCII case.
  EXPECT_EQ(Name::parse("Veldrin-1.LOCAL"), Name::parse("veldrin-1.local"));
  // Empty TXT data and one empty string stay apart both ways.
  for (const TxtStrings& strings : {TxtStrings{}, TxtStrings{""}}) {
    Message txt;
    txt.answers.push_back(record("a.local", type::TXT, strings));
    const auto again = decode(*encode(txt));
    ASSERT_TRUE(again);
    EXPECT_EQ(std::get<TxtStrings>(again->answers[0].data), strings);
  }
}

TEST(MdnsMessage, DecodesEveryInputToAMessageOrAnError) {
  // Each label costs its length byte too: 3 * 64 + 62 + 1 for the final zero is 255, the longest
  // name allowed. One more byte in the last label makes 256.
  const auto name_255 = cat({label(63), label(63), label(63), label(61), {0}});
  const auto name_256 = cat({label(63), label(63), label(63), label(62), {0}});
  struct Case {
    const char* name;
    Bytes input;
    std::optional<DecodeError> error;  // absent: decodes
  };
  // Offsets count from the start of the packet. A pointer must lead to before the name that holds
  // it: with label(1) at 12 and a pointer at 14, going back to 12 would loop forever, while a
  // second name starting at 19 may point to 12. The name limit applies after pointers are
  // followed: 64 bytes of label plus the 193 bytes pointed to make 257, though only 66 are
  // written. Length bytes 0x40 and 0x80 both count as LabelTooLong.
  const std::vector<Case> cases = {
      {"empty", {}, DecodeError::Truncated},
      {"header of 11 bytes", Bytes(11, 0), DecodeError::Truncated},
      {"header alone", packet({0, 0, 0, 0}, {}), std::nullopt},
      {"question", packet({1, 0, 0, 0}, cat({label(1), {0}, kPtrIn})), std::nullopt},
      {"question count beyond the packet", packet({2, 0, 0, 0}, cat({label(1), {0}, kPtrIn})),
       DecodeError::Truncated},
      {"65535 answers claimed, one present",
       packet({0, 0xFF, 0, 0}, cat({{0}, kAIn, kTtl, {0, 4, 1, 2, 3, 4}})), DecodeError::Truncated},
      {"question cut in its type", packet({1, 0, 0, 0}, cat({label(1), {0, 0}})), DecodeError::Truncated},
      {"name cut inside a label", packet({1, 0, 0, 0}, {5, 'a', 'b'}), DecodeError::Truncated},
      {"name without its end", packet({1, 0, 0, 0}, label(3)), DecodeError::Truncated},
      {"pointer cut after one byte", packet({1, 0, 0, 0}, {0xC0}), DecodeError::Truncated},
      {"pointer to itself", packet({1, 0, 0, 0}, cat({{0xC0, 12}, kPtrIn})), DecodeError::BadPointer},
      {"pointer forward", packet({1, 0, 0, 0}, cat({{0xC0, 20}, kPtrIn, label(1), {0}})),
       DecodeError::BadPointer},
      {"pointer back into its own name", packet({1, 0, 0, 0}, cat({label(1), {0xC0, 12}, kPtrIn})),
       DecodeError::BadPointer},
      {"two names pointing at each other",
       packet({2, 0, 0, 0}, cat({label(1), {0xC0, 19}, kPtrIn, {0xC0, 12}, kPtrIn})), DecodeError::BadPointer},
      {"backward pointer", packet({2, 0, 0, 0}, cat({label(1), {0}, kPtrIn, label(2), {0xC0, 12}, kPtrIn})),
       std::nullopt},
      {"label of 64 bytes", packet({1, 0, 0, 0}, cat({label(64), {0}, kPtrIn})), DecodeError::LabelTooLong},
      {"label type 10", packet({1, 0, 0, 0}, cat({{0x80, 0}, kPtrIn})), DecodeError::LabelTooLong},
      {"name of 255 bytes", packet({1, 0, 0, 0}, cat({name_255, kPtrIn})), std::nullopt},
      {"name of 256 bytes", packet({1, 0, 0, 0}, cat({name_256, kPtrIn})), DecodeError::NameTooLong},
      {"name over 255 bytes through a pointer",
       packet({2, 0, 0, 0}, cat({label(63), label(63), label(63), {0}, kPtrIn, label(63), {0xC0, 12}, kPtrIn})),
       DecodeError::NameTooLong},
      {"record data beyond the packet", packet({0, 1, 0, 0}, cat({{0}, kAIn, kTtl, {0, 9, 1, 2, 3, 4}})),
       DecodeError::Truncated},
      {"record cut in its TTL", packet({0, 1, 0, 0}, cat({{0}, kAIn, {0, 0}})), DecodeError::Truncated},
      {"A of 5 bytes", packet({0, 1, 0, 0}, cat({{0}, kAIn, kTtl, {0, 5, 1, 2, 3, 4, 5}})),
       DecodeError::BadRecordData},
      {"TXT string past its record", packet({0, 1, 0, 0}, cat({{0}, {0, 16, 0, 1}, kTtl, {0, 3, 5, 'a', 'b'}})),
       DecodeError::BadRecordData},
      {"PTR with bytes after its name",
       packet({0, 1, 0, 0}, cat({{0}, kPtrIn, kTtl, {0, 4}, label(1), {0, 9}})), DecodeError::BadRecordData},
      {"PTR name running past its record",
       packet({0, 1, 0, 0}, cat({{0}, kPtrIn, kTtl, {0, 2}, label(3), {0}})), DecodeError::Truncated},
      {"SRV shorter than its fixed part", packet({0, 1, 0, 0}, cat({{0}, {0, 33, 0, 1}, kTtl, {0, 6, 0, 0, 0, 0, 0, 1}})),
       DecodeError::BadRecordData},
      {"unknown type kept as bytes", packet({0, 1, 0, 0}, cat({{0}, {0, 99, 0, 1}, kTtl, {0, 2, 7, 7}})),
       std::nullopt},
      {"bytes after the last section are ignored", packet({0, 0, 0, 0}, {1, 2, 3}), std::nullopt},
  };
  for (const auto& c : cases) {
    const auto decoded = decode(c.input);
    if (c.error) {
      // Stops the test before error() is read from a result that holds a message.
      ASSERT_FALSE(decoded) << c.name;
      EXPECT_EQ(decoded.error(), *c.error) << c.name << ": " << decoded.error();
    } else {
      ASSERT_TRUE(decoded) << c.name << ": " << decoded.error();
    }
  }
}

TEST(MdnsMessage, RefusesToEncodeWhatCannotBeWritten) {
  const std::string l63(63, 'x');
  struct Case {
    const char* name;
    Record record;
    EncodeError error;
  };
  // Name::parse lets these bad names through, so the refusal has to come from encode. The long
  // name is 254 characters of text but 256 bytes on the wire, with a length byte per label and the
  // final zero. A TXT string has a single length byte, hence its limit of 255.
  const std::vector<Case> cases = {
      {"empty label", record("a..local", type::A, Address4{}), EncodeError::BadLabel},
      {"label of 64", record((std::string(64, 'x') + ".local").c_str(), type::A, Address4{}), EncodeError::BadLabel},
      {"name of 256", record((l63 + "." + l63 + "." + l63 + "." + std::string(62, 'x')).c_str(), type::A, Address4{}),
       EncodeError::NameTooLong},
      {"TXT string of 256", record("a.local", type::TXT, TxtStrings{std::string(256, 'x')}), EncodeError::TxtTooLong},
  };
  for (const auto& c : cases) {
    Message m;
    m.answers.push_back(c.record);
    const auto bytes = encode(m);
    ASSERT_FALSE(bytes) << c.name;
    EXPECT_EQ(bytes.error(), c.error) << c.name;
  }
  Message big;
  // Each string is at its legal maximum, so only the total can fail: 40 * 256 is 10240 bytes of
  // TXT data before names and record headers.
  for (int i = 0; i < 40; ++i) big.answers.push_back(record("a.local", type::TXT, TxtStrings{std::string(255, 'x')}));
  EXPECT_EQ(encode(big).error(), EncodeError::MessageTooLong);
}

}  // namespace
}  // namespace mdns
