/*
 * Turns a change into canonical bytes and back, refusing input that breaks the format's rules.
 * Encoding writes a header, then a body made of a table of the other actors and the ops that index
 * it. Decoding reads the header first, since its start_op and actor are needed to number the ops
 * and resolve the body's actor index 0. One loop, decode_ops, serves the keeping, counting,
 * visiting and partial readers. Encoder and decoder must walk an op's fields in the same order,
 * because actor indices are handed out by first use and the decoder enforces that order.
 */
#include "change_codec.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "blake3/blake3.h"
#include "record/utf8.h"
#include "utf8_util.h"

namespace crdt::detail {

using record::Decoded;
using record::DecodeErrorKind;
using record::Reader;
using record::Writer;

// Null matches none of the branches, so it is the tag byte alone; read_scalar relies on that and
// reads nothing after a null tag.
void write_scalar(Writer& w, const ScalarValue& v) {
  w.u8(static_cast<std::uint8_t>(v.kind()));
  std::visit(
      [&w](const auto& x) {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, bool>) {
          w.boolean(x);
        } else if constexpr (std::is_same_v<T, std::int64_t>) {
          w.i64(x);
        } else if constexpr (std::is_same_v<T, std::uint64_t>) {
          w.u64(x);
        } else if constexpr (std::is_same_v<T, double>) {
          // The bits are copied as they are, not converted through a number, so -0.0 and NaN
          // payloads come back unchanged.
          std::array<std::uint8_t, 8> raw{};
          std::memcpy(raw.data(), &x, 8);
          w.fixed(raw);
        } else if constexpr (std::is_same_v<T, Counter>) {
          w.i64(x.value);
        } else if constexpr (std::is_same_v<T, Timestamp>) {
          w.i64(x.millis);
        } else if constexpr (std::is_same_v<T, std::string>) {
          w.text(x);
        } else if constexpr (std::is_same_v<T, Bytes>) {
          w.bytes(x);
        }
      },
      v.v);
}

// The tag is cast to the enum before it is checked: a value outside the known kinds matches no
// case and falls out of the switch to the failure at the end, which points back at the tag byte.
Decoded<ScalarValue> read_scalar(Reader& r) {
  RESULT_TRY(const std::uint8_t tag, r.u8());
  switch (static_cast<ScalarKind>(tag)) {
    case ScalarKind::null: return ScalarValue(Null{});
    case ScalarKind::boolean: {
      RESULT_TRY(const bool b, r.boolean());
      return ScalarValue(b);
    }
    case ScalarKind::int64: {
      RESULT_TRY(const std::int64_t x, r.i64());
      return ScalarValue(x);
    }
    case ScalarKind::uint64: {
      RESULT_TRY(const std::uint64_t x, r.u64());
      return ScalarValue(x);
    }
    case ScalarKind::f64: {
      RESULT_TRY(const auto raw, r.fixed<8>());
      double d = 0;
      std::memcpy(&d, raw.data(), 8);
      return ScalarValue(d);
    }
    case ScalarKind::counter: {
      RESULT_TRY(const std::int64_t x, r.i64());
      return ScalarValue(Counter{x});
    }
    case ScalarKind::timestamp: {
      RESULT_TRY(const std::int64_t x, r.i64());
      return ScalarValue(Timestamp{x});
    }
    case ScalarKind::str: {
      RESULT_TRY(std::string s, r.text());
      return ScalarValue(std::move(s));
    }
    case ScalarKind::bytes: {
      RESULT_TRY(Bytes b, r.bytes());
      return ScalarValue(std::move(b));
    }
  }
  return r.fail(DecodeErrorKind::invalid_tag, r.offset() - 1);
}

namespace {

// Maps document actor indices to the change's own table in order of first use.
class LocalActors {
 public:
  // Most changes name only their own actor: the table is built at the first other one.
  explicit LocalActors(std::uint32_t change_actor) : own_(change_actor) {}
  // With change actor 5, the calls 7, 5, 2, 7 return 1, 0, 2, 1, and others() is then {7, 2}. A
  // call can extend the table, so its place among the writes matters: it must come where the
  // decoder will read that index.
  std::uint32_t operator()(std::uint32_t doc_index) {
    if (doc_index == own_) return 0;
    // An index is the actor's position in order_ plus one, since 0 stands for the change's own
    // actor. The value offered here is dropped when the actor is already mapped.
    auto [it, fresh] = map_.try_emplace(doc_index, static_cast<std::uint32_t>(order_.size() + 1));
    if (fresh) order_.push_back(doc_index);
    return it->second;
  }
  const std::vector<std::uint32_t>& others() const { return order_; }

 private:
  std::uint32_t own_;
  std::unordered_map<std::uint32_t, std::uint32_t> map_;
  std::vector<std::uint32_t> order_;
};

// The decoder's side: every actor index must be known or the next new one.
class ActorCheck {
 public:
  explicit ActorCheck(std::size_t table) : table_(table) {}
  Decoded<std::uint32_t> read(Reader& r) {
    const std::size_t at = r.offset();
    RESULT_TRY(const std::uint32_t idx, r.u32());
    return check(r, idx, at);
  }
  // next_ is the lowest index not seen yet. With a table of two, the sequence 1, 0, 2 passes,
  // while a first index of 2 fails because 1 has not appeared.
  Decoded<std::uint32_t> check(const Reader& r, std::uint32_t idx, std::size_t at) {
    // Both bounds are needed: once the whole table has been seen next_ is table_ + 1, which the
    // first test alone would let through as an index past the end.
    if (idx > next_ || idx > table_) return r.fail(DecodeErrorKind::invalid_value, at);
    if (idx == next_) ++next_;
    return idx;
  }
  // True once each table entry has been named by some op. An entry without a use would give the
  // same ops a second encoding, and so a second hash.
  bool all_used() const { return next_ == table_ + 1; }

 private:
  std::size_t table_;
  std::uint32_t next_ = 1;
};

// Counters relative to the op's own counter: small for recent targets.
void write_rel(Writer& w, std::uint64_t own, std::uint64_t target) {
  // The unsigned subtraction wraps when the target lies ahead, and the cast turns that into a
  // negative distance: own 10 and target 12 give -2, target 7 gives 3.
  w.i64(static_cast<std::int64_t>(own - target));
}
// Undoes write_rel: with own 10, a distance of 3 gives 7 and -2 gives 12. The result is at least 1
// and below kMaxCounter, provided own is below kMaxCounter itself; decode_ops keeps its counter
// there.
Decoded<std::uint64_t> read_rel(Reader& r, std::uint64_t own) {
  const std::size_t at = r.offset();
  RESULT_TRY(const std::int64_t d, r.i64());
  if (d >= 0) {
    // A distance equal to own would give counter 0, which marks the head in an element reference
    // and so cannot name a target.
    if (static_cast<std::uint64_t>(d) >= own) return r.fail(DecodeErrorKind::out_of_range, at);
    return own - static_cast<std::uint64_t>(d);
  }
  // Adding one before negating keeps the lowest int64 from overflowing: -2 becomes 1, then 2.
  const std::uint64_t ahead = static_cast<std::uint64_t>(-(d + 1)) + 1;
  if (ahead >= kMaxCounter - own) return r.fail(DecodeErrorKind::out_of_range, at);
  return own + ahead;
}

}  // namespace

// The actor table precedes the ops in the output but is complete only once they are all written,
// so the ops go to `w` first. Everything `w` holds is appended at the end, which is why it must
// start empty.
void encode_body(Writer& out, Writer& w, std::span<const OpRecord> ops, std::uint32_t change_actor,
                 const std::vector<ActorId>& doc_actors) {
  LocalActors local(change_actor);
  w.count(ops.size());
  const OpRecord* prev = nullptr;
  for (const OpRecord& op : ops) {
    // Runs of ops on one object name it once: the high bit of the kind byte says the object is the
    // previous op's, and neither its counter nor its actor is written.
    const bool same_obj = prev != nullptr && prev->obj == op.obj;
    w.u8(static_cast<std::uint8_t>(static_cast<std::uint8_t>(op.kind) | (same_obj ? 0x80 : 0)));
    if (!same_obj) {
      w.u64(op.obj.counter);
      // Object counter 0 stands alone, without an actor. The decoder skips the actor under the
      // same condition, so the two must change together.
      if (op.obj.counter != 0) w.u32(local(op.obj.actor));
    }
    const std::uint64_t own = op.id.counter;
    auto write_pred = [&] {
      w.count(op.pred.size());
      for (const OpId& p : op.pred) {
        w.u32(local(p.actor));
        write_rel(w, own, p.counter);
      }
    };
    auto write_elem = [&] {
      if (op.ref.counter == 0) {
        w.u32(0);
      } else {
        // The local index is shifted by one to leave 0 for the head. An element of the change's
        // own actor at counter 9, referred to by op 10, is written as 1 and then distance 1.
        w.u32(local(op.ref.actor) + 1);
        write_rel(w, own, op.ref.counter);
      }
    };
    switch (op.kind) {
      case OpKind::put:
        w.text(op.key);
        // A put must carry a value: front() on an empty list is undefined.
        write_scalar(w, op.values.front());
        write_pred();
        break;
      case OpKind::del:
        w.text(op.key);
        write_pred();
        break;
      case OpKind::make:
        w.text(op.key);
        w.u8(static_cast<std::uint8_t>(op.type));
        write_pred();
        break;
      case OpKind::inc:
        w.text(op.key);
        w.i64(op.delta);
        write_pred();
        break;
      case OpKind::insert_values:
        write_elem();
        // The count comes from op.n, not from the list, so the two must agree: the decoder reads
        // exactly n scalars. The same holds for op.n and the characters of insert_text.
        w.u64(op.n);
        for (const ScalarValue& v : op.values) write_scalar(w, v);
        break;
      case OpKind::insert_text:
        write_elem();
        w.u64(op.n);
        w.text(encode_utf8(op.chars));
        break;
      case OpKind::insert_make:
        write_elem();
        w.u8(static_cast<std::uint8_t>(op.type));
        break;
      case OpKind::remove:
        // A removal names a real element, so the index is written without the shift used for
        // insert references; there is no head case to tell apart.
        w.u32(local(op.ref.actor));
        write_rel(w, own, op.ref.counter);
        w.u64(op.n);
        break;
    }
    prev = &op;
  }
  out.count(local.others().size());
  for (std::uint32_t a : local.others()) out.bytes(doc_actors[a]);
  out.raw(w.bytes_written());
}

namespace {

// A text read into `out`, whose capacity a reused op record keeps.
Decoded<void> read_text_into(Reader& r, std::string& out) {
  const std::size_t at = r.offset();
  RESULT_TRY(const std::uint64_t n, r.u64());
  // Compared while still 64 bits wide, before the cast to size_t, so an oversized length is
  // reported as truncated input at the position of the length itself.
  if (n > r.remaining()) return r.fail(DecodeErrorKind::truncated, at);
  RESULT_TRY(const auto raw, r.raw(static_cast<std::size_t>(n)));
  out.assign(reinterpret_cast<const char*>(raw.data()), raw.size());
  // The text is already in `out` when it is checked, so after a failure `out` holds the refused
  // bytes.
  if (!record::valid_utf8(out)) return r.fail(DecodeErrorKind::invalid_utf8, at);
  return {};
}

// A text's code points read into `out`, whose capacity a reused op record keeps.
Decoded<void> read_chars_into(Reader& r, std::u32string& out) {
  const std::size_t at = r.offset();
  RESULT_TRY(const std::uint64_t n, r.u64());
  if (n > r.remaining()) return r.fail(DecodeErrorKind::truncated, at);
  RESULT_TRY(const auto raw, r.raw(static_cast<std::size_t>(n)));
  const std::string_view s(reinterpret_cast<const char*>(raw.data()), raw.size());
  if (!record::valid_utf8(s)) return r.fail(DecodeErrorKind::invalid_utf8, at);
  out.clear();
  decode_utf8_into(s, out);
  return {};
}

// `unread`: bytes of the body still to come after `bytes` (see check_change_start).
Decoded<void> decode_ops(std::span<const std::uint8_t> bytes, std::uint64_t start_op,
                         const ActorId& change_actor, ChangeBody& body, bool keep_ops, const OpVisitor* each,
                         std::size_t unread = 0);

}  // namespace

Decoded<ChangeBody> decode_body(std::span<const std::uint8_t> bytes, std::uint64_t start_op,
                                const ActorId& change_actor, bool keep_ops) {
  ChangeBody body;
  RESULT_TRY_VOID(decode_body_into(bytes, start_op, change_actor, body, keep_ops));
  return body;
}

Decoded<void> decode_body_into(std::span<const std::uint8_t> bytes, std::uint64_t start_op,
                               const ActorId& change_actor, ChangeBody& body, bool keep_ops) {
  return decode_ops(bytes, start_op, change_actor, body, keep_ops, nullptr);
}

// The visitor gets the same record for successive ops, so it must copy what it wants to keep. Ops
// are shown before the rest of the body is checked: when this returns an error, the visitor may
// already have acted on earlier ops.
Decoded<void> decode_body_each(std::span<const std::uint8_t> bytes, std::uint64_t start_op,
                               const ActorId& change_actor, ChangeBody& body, const OpVisitor& each) {
  return decode_ops(bytes, start_op, change_actor, body, false, &each);
}

namespace {

// Reads the actor table, then the ops, numbering them from start_op, which must be below
// kMaxCounter. On an error `body` is left partly overwritten, and its op_count is set only at the
// very end.
Decoded<void> decode_ops(std::span<const std::uint8_t> bytes, std::uint64_t start_op,
                         const ActorId& change_actor, ChangeBody& body, bool keep_ops,
                         const OpVisitor* each, std::size_t unread) {
  Reader r(bytes, unread);
  RESULT_TRY(body.others, r.list([](Reader& x) { return x.bytes(); }));
  // The bound is >= because the change's own actor takes index 0, so the full table holds at most
  // kMaxActors.
  if (body.others.size() >= kMaxActors) return r.fail(DecodeErrorKind::count_too_large, 0);
  {
    // Sorted, so that a change naming many actors costs no pairwise comparison.
    std::vector<const ActorId*> sorted;
    sorted.reserve(body.others.size() + 1);
    // The change's own actor is sorted in with the others, so a table that lists it again is
    // refused like any other duplicate. Otherwise one actor could go by two indices.
    sorted.push_back(&change_actor);
    for (const ActorId& a : body.others) sorted.push_back(&a);
    std::sort(sorted.begin(), sorted.end(), [](const ActorId* x, const ActorId* y) { return *x < *y; });
    if (std::adjacent_find(sorted.begin(), sorted.end(),
                           [](const ActorId* x, const ActorId* y) { return *x == *y; }) != sorted.end())
      return r.fail(DecodeErrorKind::invalid_value);
  }
  ActorCheck actors(body.others.size());
  RESULT_TRY(const std::size_t count, r.count(kMinOpSize));
  // An op takes far more memory than bytes: reserve no more than the bytes could hold at
  // four bytes an op (a typed character or a deletion of one takes five or six). Growing a
  // vector of op records instead costs a typing trace's load twice its time.
  if (keep_ops) body.ops.reserve(std::min(count, r.remaining() / 4));
  // Op ids are not stored: they follow from start_op and the sizes of the ops before. An op that
  // counts for 5 at counter 20 puts the next one at 25.
  std::uint64_t counter = start_op;
  OpId prev_obj;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t at = r.offset();
    // The ops still to come must fit in what is left, which an op longer than the least
    // soon shows: a count claimed over bytes that cannot hold it is refused early, not after
    // reading all the ops the bytes do hold.
    if (count - i > r.declared_remaining() / kMinOpSize) [[unlikely]]
      return r.fail(DecodeErrorKind::count_too_large, at);
    RESULT_TRY(const std::uint8_t head, r.u8());
    const std::uint8_t kind = head & 0x7F;
    const bool same_obj = (head & 0x80) != 0;
    // The first op has no previous object to share, so the same-object bit is refused there.
    if (kind >= kOpKindCount || (same_obj && i == 0)) return r.fail(DecodeErrorKind::invalid_tag, at);
    // Records left by an earlier body are reused, keeping the capacity of their fields.
    // Without keeping, one record serves every op.
    const std::size_t slot = keep_ops ? i : 0;
    // The slot is at most one past the end, as the list grows by one record per op, so one
    // emplace_back is enough.
    if (slot == body.ops.size()) body.ops.emplace_back();
    OpRecord& op = body.ops[slot];
    // All fields are reset, since a kind reads only its own: a reused record would otherwise show
    // an earlier op's value or predecessors. n starts at 1 for the kinds that store no count.
    op.obj = OpId{};
    op.key.clear();
    op.ref = OpId{};
    op.n = 1;
    op.type = ObjType::map;
    op.delta = 0;
    op.values.clear();
    op.chars.clear();
    op.pred.clear();
    op.kind = static_cast<OpKind>(kind);
    // Actor 0 is the change's own entry in the table, the author of all its ops.
    op.id = OpId{counter, 0};
    if (same_obj) {
      op.obj = prev_obj;
    } else {
      RESULT_TRY(op.obj.counter, r.u64());
      if (op.obj.counter >= kMaxCounter) return r.fail(DecodeErrorKind::out_of_range);
      if (op.obj.counter != 0) {
        RESULT_TRY(op.obj.actor, actors.read(r));
      }
    }
    auto read_pred = [&]() -> Decoded<void> {
      RESULT_TRY(const std::size_t n, r.count(2));
      for (std::size_t k = 0; k < n; ++k) {
        OpId p;
        RESULT_TRY(p.actor, actors.read(r));
        RESULT_TRY(p.counter, read_rel(r, counter));
        op.pred.push_back(p);
      }
      return {};
    };
    auto read_elem = [&]() -> Decoded<void> {
      // An element reference stores actor + 1; 0 is the head.
      const std::size_t at_ref = r.offset();
      RESULT_TRY(const std::uint32_t tag, r.u32());
      if (tag == 0) return {};
      // The shift is undone before the check, so the order of first use is tested on the real
      // index; the error position is that of the stored tag.
      RESULT_TRY(op.ref.actor, actors.check(r, tag - 1, at_ref));
      RESULT_TRY(op.ref.counter, read_rel(r, counter));
      return {};
    };
    auto read_type = [&]() -> Decoded<void> {
      RESULT_TRY(const std::uint8_t t, r.u8());
      // This takes ObjType::text as the highest type: one numbered above it would be refused until
      // the bound moves.
      if (t > static_cast<std::uint8_t>(ObjType::text))
        return r.fail(DecodeErrorKind::invalid_tag, r.offset() - 1);
      op.type = static_cast<ObjType>(t);
      return {};
    };
    switch (op.kind) {
      case OpKind::put: {
        RESULT_TRY_VOID(read_text_into(r, op.key));
        RESULT_TRY(ScalarValue v, read_scalar(r));
        op.values.push_back(std::move(v));
        RESULT_TRY_VOID(read_pred());
        break;
      }
      case OpKind::del: {
        RESULT_TRY_VOID(read_text_into(r, op.key));
        RESULT_TRY_VOID(read_pred());
        break;
      }
      case OpKind::make: {
        RESULT_TRY_VOID(read_text_into(r, op.key));
        RESULT_TRY_VOID(read_type());
        RESULT_TRY_VOID(read_pred());
        break;
      }
      case OpKind::inc: {
        RESULT_TRY_VOID(read_text_into(r, op.key));
        RESULT_TRY(op.delta, r.i64());
        RESULT_TRY_VOID(read_pred());
        break;
      }
      case OpKind::insert_values: {
        RESULT_TRY_VOID(read_elem());
        RESULT_TRY(op.n, r.count(1));
        if (op.n == 0) return r.fail(DecodeErrorKind::invalid_value);
        for (std::uint64_t k = 0; k < op.n; ++k) {
          RESULT_TRY(ScalarValue v, read_scalar(r));
          op.values.push_back(std::move(v));
        }
        break;
      }
      case OpKind::insert_text: {
        RESULT_TRY_VOID(read_elem());
        const std::size_t n_at = r.offset();
        RESULT_TRY(op.n, r.count(1));
        RESULT_TRY_VOID(read_chars_into(r, op.chars));
        // The count is in code points, not bytes: an "é" takes two bytes and must come with n = 1.
        // A mismatch would shift the ids of all ops after it.
        if (op.n == 0 || op.chars.size() != op.n) return r.fail(DecodeErrorKind::invalid_value, n_at);
        break;
      }
      case OpKind::insert_make: {
        RESULT_TRY_VOID(read_elem());
        RESULT_TRY_VOID(read_type());
        break;
      }
      case OpKind::remove: {
        RESULT_TRY(op.ref.actor, actors.read(r));
        RESULT_TRY(op.ref.counter, read_rel(r, counter));
        RESULT_TRY(op.n, r.u64());
        // read_rel has kept ref.counter below kMaxCounter, so the subtraction cannot wrap, and
        // ref.counter + n stays below the limit too.
        if (op.n == 0 || op.n >= kMaxCounter - op.ref.counter) return r.fail(DecodeErrorKind::out_of_range);
        break;
      }
    }
    const std::uint64_t ops = op.op_count();
    // Keeps the counter below kMaxCounter for the next op, which both this subtraction and the one
    // in read_rel depend on.
    if (ops >= kMaxCounter - counter) return r.fail(DecodeErrorKind::out_of_range, at);
    // Called only after the op's own fields and its id range have passed, so the visitor does not
    // see a half-read op.
    if (each != nullptr && !(*each)(op)) return r.fail(DecodeErrorKind::invalid_value, at);
    counter += ops;
    prev_obj = op.obj;
  }
  // Drops records left over from an earlier, longer body. Without keep_ops the one working record
  // goes too, and the list ends empty.
  body.ops.resize(keep_ops ? count : 0);
  RESULT_TRY_VOID(r.finish());
  if (!actors.all_used()) return r.fail(DecodeErrorKind::invalid_value);
  body.op_count = counter - start_op;
  return {};
}

}  // namespace

void encode_header(Writer& w, const ChangeHeader& h) {
  encode_header_fields(w, h.actor, h.seq, h.start_op, h.time, h.message, h.deps.size(),
                       [&](std::size_t i) -> const ChangeHash& { return h.deps[i]; });
}

// Checks the field values but not that the bytes are the shortest form; decode_canonical_header
// adds that.
Decoded<ChangeHeader> decode_header(Reader& r) {
  ChangeHeader h;
  const std::size_t at = r.offset();
  RESULT_TRY(const std::uint8_t version, r.u8());
  if (version != kChangeVersion) return r.fail(DecodeErrorKind::invalid_tag, at);
  RESULT_TRY(h.actor, r.bytes());
  RESULT_TRY(h.seq, r.u64());
  RESULT_TRY(h.start_op, r.u64());
  // Sequence numbers and op counters start at 1. The upper bound on start_op is what decode_ops
  // needs for its first range checks.
  if (h.seq == 0 || h.start_op == 0 || h.start_op >= kMaxCounter)
    return r.fail(DecodeErrorKind::out_of_range);
  RESULT_TRY(h.time, r.i64());
  RESULT_TRY(h.message, r.optional([](Reader& x) { return x.text(); }));
  const std::size_t deps_at = r.offset();
  RESULT_TRY(h.deps, r.list([](Reader& x) { return x.fixed<32>(); }, 32));
  if (h.deps.size() > kMaxDeps) return r.fail(DecodeErrorKind::count_too_large, deps_at);
  // Strictly ascending order refuses duplicates as well as disorder: {a, b} passes, {b, a} and {a,
  // a} do not. A set of dependencies thus has one encoding and one hash.
  for (std::size_t i = 1; i < h.deps.size(); ++i)
    if (!(h.deps[i - 1] < h.deps[i])) return r.fail(DecodeErrorKind::invalid_value);
  return h;
}

// No length separates the two parts: the header ends where its fields end, and the body is all
// that follows.
std::vector<std::uint8_t> canonical_bytes(const ChangeHeader& h, std::span<const std::uint8_t> body) {
  Writer w;
  encode_header(w, h);
  w.raw(body);
  return w.take();
}

ChangeHash hash_bytes(std::span<const std::uint8_t> bytes) { return blake3::hash(bytes); }

ChangeHash hash_change(const ChangeHeader& h, std::span<const std::uint8_t> body) {
  Writer w;
  encode_header(w, h);
  return hash_change(w.bytes_written(), body);
}

// Feeding the hasher in two pieces gives the same hash as the joined bytes, so this agrees with
// hash_bytes over a whole change.
ChangeHash hash_change(std::span<const std::uint8_t> header, std::span<const std::uint8_t> body) {
  blake3::Hasher hasher;
  hasher.update(header);
  hasher.update(body);
  return hasher.finalize();
}

namespace {

// The header of a change, in its one shortest encoding: the hash covers these bytes while
// saves rebuild the header from its fields.
Decoded<ChangeHeader> decode_canonical_header(Reader& r, std::span<const std::uint8_t> bytes) {
  // `r` must stand at the start of `bytes`, because its offset is taken as the header's length.
  // The sizes are compared first, which also keeps std::equal from reading past the end of
  // `bytes`.
  RESULT_TRY(ChangeHeader h, decode_header(r));
  Writer w;
  encode_header(w, h);
  if (w.size() != r.offset() ||
      !std::equal(w.bytes_written().begin(), w.bytes_written().end(), bytes.begin()))
    return r.fail(DecodeErrorKind::invalid_value, 0);
  return h;
}

}  // namespace

Decoded<void> check_change_start(std::span<const std::uint8_t> bytes, std::size_t unread) {
  Reader r(bytes, unread);
  RESULT_TRY(const ChangeHeader h, decode_canonical_header(r, bytes));
  const std::size_t at = r.offset();
  ChangeBody body;
  auto ops = decode_ops(bytes.subspan(at), h.start_op, h.actor, body, false, nullptr, unread);
  if (!ops) {
    auto e = ops.error();
    // decode_ops counts from the start of the body, so the header's length is added: an error at 5
    // after a header of 40 bytes is reported at 45.
    e.offset += at;
    return result::unexpected(e);
  }
  return {};
}

Decoded<DecodedChange> decode_change(std::span<const std::uint8_t> bytes, bool keep_body) {
  Reader r(bytes);
  DecodedChange c;
  RESULT_TRY(c.header, decode_canonical_header(r, bytes));
  RESULT_TRY(const auto rest, r.raw(r.remaining()));
  // The body is decoded in full even without keep_body, so its ops are checked and counted either
  // way; only keeping them is optional.
  auto body = decode_body(rest, c.header.start_op, c.header.actor, keep_body);
  if (!body) {
    auto e = body.error();
    e.offset += bytes.size() - rest.size();
    return result::unexpected(e);
  }
  c.op_count = body->op_count;
  if (keep_body) c.body = std::move(*body);
  // The encoded body is copied, so the result does not depend on the caller's input buffer staying
  // alive.
  c.body_bytes.assign(rest.begin(), rest.end());
  // The input can be hashed as it stands: the header was shown to re-encode to these very bytes,
  // so hash_change over the decoded header and body_bytes gives the same value.
  c.hash = hash_bytes(bytes);
  return c;
}

}  // namespace crdt::detail
