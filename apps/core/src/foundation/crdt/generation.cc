/*
 * Turns a generation into a flat record and back, and prints generations in readable form. encode
 * and decode are thin wrappers: encode_into appends the fields one after another, and read takes
 * them in the same order, so both must change together. The helpers for steps and clock entries
 * mirror the nested lambdas of the writer in the same way.
 */
#include "foundation/crdt/generation.h"

#include <ostream>

#include "record/writer.h"

namespace foundation::crdt {

namespace {

// A step's smallest encoding: counter, random bytes, empty clock.
constexpr std::size_t kMinStepSize = 1 + 8 + 1;
// A clock entry's smallest encoding: empty actor, sequence number 0.
constexpr std::size_t kMinClockEntrySize = 2;

record::Decoded<ClockEntry> read_clock_entry(record::Reader& reader) {
  RESULT_TRY(std::vector<std::uint8_t> actor, reader.bytes());
  RESULT_TRY(const std::uint64_t seq, reader.u64());
  return ClockEntry{std::move(actor), seq};
}

record::Decoded<Step> read_step(record::Reader& reader) {
  Step step;
  RESULT_TRY(step.counter, reader.u32());
  RESULT_TRY(step.random, reader.fixed<8>());
  RESULT_TRY(step.clock, reader.list(read_clock_entry, kMinClockEntrySize));
  return step;
}

}  // namespace

// Appends after whatever out already holds, so a caller can build a larger record around the
// generation.
void Generation::encode_into(std::vector<std::uint8_t>& out) const {
  record::Writer writer;
  writer.u32(counter);
  writer.fixed(random);
  writer.list(heads, [](record::Writer& w, const ::crdt::ChangeHash& hash) { w.fixed(hash); });
  writer.list(steps, [](record::Writer& w, const Step& step) {
    w.u32(step.counter);
    w.fixed(step.random);
    w.list(step.clock, [](record::Writer& inner, const ClockEntry& entry) {
      inner.bytes(entry.actor);
      inner.u64(entry.seq);
    });
  });
  writer.u8(cleared ? 1 : 0);
  const auto& written = writer.bytes_written();
  out.insert(out.end(), written.begin(), written.end());
}

std::vector<std::uint8_t> Generation::encode() const {
  std::vector<std::uint8_t> out;
  encode_into(out);
  return out;
}

// Stops after the cleared mark and does not ask whether input is left, because an embedding record
// may go on from there.
record::Decoded<Generation> Generation::read(record::Reader& reader) {
  Generation generation;
  RESULT_TRY(generation.counter, reader.u32());
  RESULT_TRY(generation.random, reader.fixed<8>());
  RESULT_TRY(generation.heads, reader.list([](record::Reader& r) { return r.fixed<32>(); }, 32));
  RESULT_TRY(generation.steps, reader.list(read_step, kMinStepSize));
  RESULT_TRY(generation.cleared, reader.boolean());
  return generation;
}

record::Decoded<Generation> Generation::decode(std::span<const std::uint8_t> bytes) {
  record::Reader reader(bytes);
  RESULT_TRY(Generation generation, read(reader));
  // This holds decode to its whole input; read alone would accept bytes after the generation.
  RESULT_TRY_VOID(reader.finish());
  return generation;
}

std::ostream& operator<<(std::ostream& out, const GenerationId& id) {
  static constexpr char kDigits[] = "0123456789abcdef";
  out << id.counter << "/";
  // High half first and always two digits, so byte 0x0a prints as "0a" and the eight bytes as
  // sixteen digits.
  for (const std::uint8_t byte : id.random) out << kDigits[byte >> 4] << kDigits[byte & 15];
  return out;
}

std::ostream& operator<<(std::ostream& out, const Generation& generation) {
  return out << generation.id() << (generation.cleared ? " cleared" : "");
}

}  // namespace foundation::crdt
