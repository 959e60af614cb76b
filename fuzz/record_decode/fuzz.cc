// Decodes a record of every field kind; a decoded record re-encodes to bytes
// that decode to the same record.
#include <array>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "record/reader.h"
#include "record/writer.h"

namespace {

// One field for each reader and writer call under test. The defaulted comparison covers every
// field, so one added here is compared at once and must also be added to decode() and encode().
struct Sample {
  std::uint8_t a;
  bool b;
  std::uint16_t c;
  std::uint32_t d;
  std::uint64_t e;
  std::int64_t f;
  std::optional<std::string> g;
  std::vector<std::uint8_t> h;
  std::vector<std::uint32_t> i;
  std::array<std::uint8_t, 3> j;
  bool operator==(const Sample&) const = default;
};

// Reads the fields in the order encode() writes them. The two must change together, or the bytes
// of one field would be taken for another.
record::Decoded<Sample> decode(std::span<const std::uint8_t> bytes) {
  record::Reader r(bytes);
  Sample s{};
  RESULT_TRY(s.a, r.u8());
  RESULT_TRY(s.b, r.boolean());
  RESULT_TRY(s.c, r.u16());
  RESULT_TRY(s.d, r.u32());
  RESULT_TRY(s.e, r.u64());
  RESULT_TRY(s.f, r.i64());
  RESULT_TRY(s.g, r.optional([](record::Reader& x) { return x.text(); }));
  RESULT_TRY(s.h, r.bytes());
  RESULT_TRY(s.i, r.list([](record::Reader& x) { return x.u32(); }));
  // The 3 must match the length of the array in Sample.
  RESULT_TRY(s.j, r.fixed<3>());
  RESULT_TRY_VOID(r.finish());
  return s;
}

std::vector<std::uint8_t> encode(const Sample& s) {
  record::Writer w;
  w.u8(s.a);
  w.boolean(s.b);
  w.u16(s.c);
  w.u32(s.d);
  w.u64(s.e);
  w.i64(s.f);
  w.optional(s.g, [](record::Writer& x, const std::string& t) { x.text(t); });
  w.bytes(s.h);
  w.list(s.i, [](record::Writer& x, std::uint32_t v) { x.u32(v); });
  w.fixed(s.j);
  return w.take();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto first = decode({data, size});
  if (!first) return 0;
  const auto bytes = encode(*first);
  auto second = decode(bytes);
  // The second encoding is compared with the first, not with the fuzz input, so input that spells
  // a record differently is still accepted.
  if (!second || !(*second == *first) || encode(*second) != bytes) std::abort();
  return 0;
}
