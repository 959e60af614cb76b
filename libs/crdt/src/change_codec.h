// The canonical encoding of a change (what is hashed and exchanged) and of its operations.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "crdt/types.h"
#include "op.h"
#include "record/reader.h"
#include "record/writer.h"

namespace crdt::detail {

struct ChangeHeader {
  ActorId actor;
  std::uint64_t seq = 0;
  std::uint64_t start_op = 0;
  std::int64_t time = 0;
  std::optional<std::string> message;
  std::vector<ChangeHash> deps;  // ascending, distinct
};

// A change's operations with its own actor table: index 0 is the change's actor, the
// others follow in order of first use.
struct ChangeBody {
  std::vector<ActorId> others;
  std::vector<OpRecord> ops;  // actor fields index [change actor] + others
  std::uint64_t op_count = 0;
};

struct DecodedChange {
  ChangeHeader header;
  // Decoded when the change arrives alone; a saved document's changes are decoded only as
  // they are applied, so a load never holds every decoded op at once.
  std::optional<ChangeBody> body;
  std::uint64_t op_count = 0;
  std::vector<std::uint8_t> body_bytes;
  ChangeHash hash{};
};

inline constexpr std::uint8_t kChangeVersion = 1;
// The version of the full saves this build writes: a peer is sent a whole save only when it
// said it reads that version.
inline constexpr std::uint8_t kSaveVersion = 7;
// Op counters stay below this, so sums of counters and run lengths never overflow.
inline constexpr std::uint64_t kMaxCounter = std::uint64_t{1} << 62;
// The fewest bytes a canonical change takes (an empty actor, no message, no dependency,
// no op), and an op in a body: bounds for counts read from outside bytes.
inline constexpr std::size_t kMinChangeSize = 9;
inline constexpr std::size_t kMinOpSize = 3;
// A change depends on the heads its writer saw: a handful. The cap keeps a peer from
// making every lookup of a change's dependencies long.
inline constexpr std::size_t kMaxDeps = 1024;
// Decoded bodies a batch keeps from decoding to applying; beyond it, bodies are checked
// and decoded again when applied, so a flood of tiny ops costs no more than its bytes.
inline constexpr std::size_t kKeepDecodedBytes = std::size_t{1} << 20;
// Actors are devices; a document never meets a million of them.
inline constexpr std::size_t kMaxActors = std::size_t{1} << 20;

// Appends to `out` the body of ops whose actor fields are document actor indices, the
// change's own actor table first; `scratch` (empty) holds the ops meanwhile.
void encode_body(record::Writer& out, record::Writer& scratch, std::span<const OpRecord> ops,
                 std::uint32_t change_actor, const std::vector<ActorId>& doc_actors);
// Without `keep_ops` the ops are checked and counted, not kept: a large body is decoded
// again when it is applied, rather than held decoded at many times its size.
record::Decoded<ChangeBody> decode_body(std::span<const std::uint8_t> bytes, std::uint64_t start_op,
                                        const ActorId& change_actor, bool keep_ops = true);
// The same into `body`, reusing the op records it holds (their strings and lists keep their
// room), for a reader that decodes many changes one after another.
record::Decoded<void> decode_body_into(std::span<const std::uint8_t> bytes, std::uint64_t start_op,
                                       const ActorId& change_actor, ChangeBody& body, bool keep_ops = true);

// The same, showing each op to `each` as it is read and keeping none (false refuses the
// body): for a reader that wants a few objects' ops out of a whole history. An op's actor
// fields index [change actor] + body.others.
using OpVisitor = std::function<bool(const OpRecord&)>;
record::Decoded<void> decode_body_each(std::span<const std::uint8_t> bytes, std::uint64_t start_op,
                                       const ActorId& change_actor, ChangeBody& body, const OpVisitor& each);

// A scalar with its kind tag, as change bodies and saved states write it.
void write_scalar(record::Writer& w, const ScalarValue& v);
record::Decoded<ScalarValue> read_scalar(record::Reader& r);

void encode_header(record::Writer& w, const ChangeHeader& h);
// The same from the fields as a caller holds them; dep(i) gives the i-th dependency's hash.
template <class DepHash>
void encode_header_fields(record::Writer& w, std::span<const std::uint8_t> actor, std::uint64_t seq,
                          std::uint64_t start_op, std::int64_t time, const std::optional<std::string>& message,
                          std::size_t dep_count, DepHash&& dep) {
  w.u8(kChangeVersion);
  w.bytes(actor);
  w.u64(seq);
  w.u64(start_op);
  w.i64(time);
  w.optional(message, [](record::Writer& x, const std::string& m) { x.text(m); });
  w.count(dep_count);
  for (std::size_t i = 0; i < dep_count; ++i) w.fixed(dep(i));
}
record::Decoded<ChangeHeader> decode_header(record::Reader& r);

std::vector<std::uint8_t> canonical_bytes(const ChangeHeader& h, std::span<const std::uint8_t> body);
ChangeHash hash_bytes(std::span<const std::uint8_t> bytes);
// The hash of canonical_bytes(h, body), without building them.
ChangeHash hash_change(const ChangeHeader& h, std::span<const std::uint8_t> body);
ChangeHash hash_change(std::span<const std::uint8_t> header, std::span<const std::uint8_t> body);
// The start of a canonical change whose `unread` further bytes are still to come (a stream
// still inflating): its header and the ops these bytes hold, checked and dropped. An error
// other than `truncated` means the whole change cannot be, whatever follows.
record::Decoded<void> check_change_start(std::span<const std::uint8_t> bytes, std::size_t unread);
// A whole canonical change; fails on anything but exactly one well-formed change. The body
// is kept decoded only with `keep_body`.
record::Decoded<DecodedChange> decode_change(std::span<const std::uint8_t> bytes, bool keep_body = true);

}  // namespace crdt::detail
