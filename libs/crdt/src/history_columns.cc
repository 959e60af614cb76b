/*
 * Rewrites a run of change records as six separate byte streams behind a small header, and turns
 * such streams back into records. Encoder and Decoder walk a body field by field in the same order
 * and carry the same state from one change to the next: the key table, the last value under each
 * key, the last object named and the running op counter. That state is not written out, so a
 * change to what is read, or to when the state is updated, has to be made on both sides at once.
 * Cursor and Out remember a failure, which lets the loops run on and test for it at a few points.
 */
#include "history_columns.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>
#include <unordered_map>

namespace crdt::detail {

namespace {

// The streams: structure (every count, id and small field), key references, the texts of
// keys met first, values, inserted texts, and bodies carried whole.
enum Column : std::size_t { kStruct, kKeyRefs, kKeyTexts, kValues, kTexts, kWhole, kColumns };

// Value tags beside a scalar's kind: the key's last value again, or an integer as the
// difference from the key's last integer of the same kind.
constexpr std::uint8_t kRepeat = 0x20;
// Both flags lie above the five bits a kind may take, so one byte tells form and kind: 0x03 is a
// plain value of kind 3, 0x23 a repeat and 0x43 a difference.
constexpr std::uint8_t kDelta = 0x40;
constexpr std::uint8_t kKinds = 9;  // null … bytes, as a body tags them

// Zigzag on the unsigned bits: small differences of either sign become small numbers. 1 gives 2,
// and -1 (all bits set) gives 1. Differences are taken modulo 2^64, so unzig followed by a
// wrapping addition restores the value exactly.
std::uint64_t zig(std::uint64_t v) { return (v << 1) ^ (std::uint64_t{0} - (v >> 63)); }
std::uint64_t unzig(std::uint64_t z) { return (z >> 1) ^ (std::uint64_t{0} - (z & 1)); }

// These kinds hold their varint zigzagged in a body; kind 3 holds its varint as it is.
bool is_signed(std::uint8_t kind) { return kind == 2 || kind == 5 || kind == 6; }
bool is_integer(std::uint8_t kind) { return is_signed(kind) || kind == 3; }

// Reads varints in their shortest form only, so that whatever reads writes back the same.
class Cursor {
 public:
  explicit Cursor(std::span<const std::uint8_t> s) : p_(s.data()), end_(s.data() + s.size()) {}
  std::uint64_t var() {
    // One-byte values skip the loop.
    if (p_ != end_ && *p_ < 0x80) return *p_++;
    std::uint64_t v = 0;
    for (unsigned shift = 0; shift < 64; shift += 7) {
      if (p_ == end_) return fail();
      const std::uint8_t b = *p_++;
      // The tenth byte has room for bit 63 alone; anything above 1 would overflow 64 bits.
      if (shift == 63 && b > 1) return fail();
      v |= std::uint64_t{b & 0x7Fu} << shift;
      if ((b & 0x80) == 0) {
        // A last byte of zero adds nothing, so the value had a shorter form: 80 00 is refused
        // where 00 is meant.
        if (b == 0 && shift != 0) return fail();
        return v;
      }
    }
    return fail();
  }
  std::uint8_t byte() {
    if (p_ == end_) return static_cast<std::uint8_t>(fail());
    return *p_++;
  }
  std::span<const std::uint8_t> take(std::uint64_t n) {
    // The length is compared with what is left before the pointer moves, so a huge claimed length
    // cannot carry it past the end. Testing ok_ as well makes text() fail when its length did,
    // rather than return an empty text as if it had been read.
    if (!ok_ || n > static_cast<std::uint64_t>(end_ - p_)) {
      fail();
      return {};
    }
    const std::span<const std::uint8_t> s(p_, static_cast<std::size_t>(n));
    p_ += n;
    return s;
  }
  // A length-prefixed text or byte string, without its length.
  std::span<const std::uint8_t> text() { return take(var()); }
  const std::uint8_t* at() const { return p_; }
  bool ok() const { return ok_; }
  bool done() const { return ok_ && p_ == end_; }

 private:
  // Failure is final: with p_ at the end every later read fails too, and loops that test ok()
  // stop. The 0 returned only fills the caller's variable and must not be taken for data.
  std::uint64_t fail() {
    ok_ = false;
    p_ = end_;
    return 0;
  }
  const std::uint8_t* p_;
  const std::uint8_t* end_;
  bool ok_ = true;
};

// Appends to a buffer, never past `limit` bytes. The buffer grows by doubling and is cut to
// what was written by finish().
class Out {
 public:
  // The buffer's size is the room made so far, while n_ counts the bytes written; the two agree
  // only after finish(). Clearing keeps the capacity a caller reserved.
  Out(std::vector<std::uint8_t>& buf, std::uint64_t limit) : buf_(buf), limit_(limit) { buf_.clear(); }
  void var(std::uint64_t v) {
    if (!room(10)) return;
    std::uint8_t* p = buf_.data() + n_;
    while (v >= 0x80) {
      *p++ = static_cast<std::uint8_t>(v | 0x80);
      v >>= 7;
    }
    *p++ = static_cast<std::uint8_t>(v);
    n_ = static_cast<std::size_t>(p - buf_.data());
    if (n_ > limit_) ok_ = false;
  }
  void byte(std::uint8_t b) {
    if (!room(1)) return;
    buf_[n_++] = b;
    if (n_ > limit_) ok_ = false;
  }
  void raw(std::span<const std::uint8_t> s) {
    // While ok_ holds, n_ is at most limit_, so the subtraction does not wrap; that is why ok_ is
    // tested first.
    if (!ok_ || s.size() > limit_ - n_) {
      ok_ = false;
      return;
    }
    if (!room(s.size())) return;
    if (!s.empty()) std::memcpy(buf_.data() + n_, s.data(), s.size());
    n_ += s.size();
  }
  void text(std::span<const std::uint8_t> s) {
    var(s.size());
    raw(s);
  }
  bool ok() const { return ok_; }
  std::span<const std::uint8_t> written() const { return {buf_.data(), n_}; }
  // Starts the buffer over for the next body and keeps its room. A failure stays set, and a span
  // taken from written() earlier no longer holds its bytes once new ones are written.
  void clear() { n_ = 0; }
  // After a failure the buffer is left empty rather than cut short.
  void finish() { buf_.resize(ok_ ? n_ : 0); }

 private:
  // Room for `k` more bytes; a varint may reach ten bytes past the limit before it is caught.
  bool room(std::size_t k) {
    if (!ok_) return false;
    if (n_ + k > buf_.size()) {
      // The 16 spare bytes cover the ten that var() asks for even when n_ already stands at the
      // limit.
      const std::uint64_t cap = limit_ + 16;
      // What the caller reserved first, then doubling.
      const std::uint64_t want =
          std::max<std::uint64_t>({std::uint64_t{n_} + k, buf_.size() * 2, buf_.capacity(), 4096});
      if (n_ + k > cap) {
        ok_ = false;
        return false;
      }
      buf_.resize(static_cast<std::size_t>(std::min(want, cap)));
    }
    return true;
  }
  std::vector<std::uint8_t>& buf_;
  std::uint64_t limit_;
  std::size_t n_ = 0;
  bool ok_ = true;
};

// Seven bits at a time, lowest first, in the shortest form, the only one Cursor accepts: 300
// becomes AC 02.
void put_var(std::vector<std::uint8_t>& out, std::uint64_t v) {
  while (v >= 0x80) {
    out.push_back(static_cast<std::uint8_t>(v | 0x80));
    v >>= 7;
  }
  out.push_back(static_cast<std::uint8_t>(v));
}
void put_text(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> s) {
  put_var(out, s.size());
  out.insert(out.end(), s.begin(), s.end());
}

// The last value a key held: its kind, its integer, its payload as written.
struct Last {
  // No real kind equals 0xFF, so the first value under a key can be neither a repeat nor a
  // difference.
  std::uint8_t kind = 0xFF;
  std::uint64_t value = 0;
  std::span<const std::uint8_t> payload;
};

// A scalar's payload after its kind tag; `value` gets an integer's value.
std::span<const std::uint8_t> read_payload(Cursor& r, std::uint8_t kind, std::uint64_t& value) {
  const std::uint8_t* from = r.at();
  switch (kind) {
    case 0: break;
    case 1: r.byte(); break;
    case 2:
    case 5:
    case 6: value = unzig(r.var()); break;
    case 3: value = r.var(); break;
    case 4: r.take(8); break;
    default: r.text(); break;
  }
  if (!r.ok()) return {};
  return {from, static_cast<std::size_t>(r.at() - from)};
}

class Encoder {
 public:
  explicit Encoder(std::array<std::vector<std::uint8_t>, kColumns>& cols) : c_(cols) {}

  // One body into the columns, or false (and nothing written) when it does not read as a
  // body this library writes. A first pass only reads, so a refused body leaves no trace.
  bool body(std::span<const std::uint8_t> bytes, std::uint64_t start) {
    Cursor check(bytes);
    if (!walk(check, start, false) || !check.done()) return false;
    Cursor r(bytes);
    walk(r, start, true);
    return true;
  }

 private:
  std::vector<std::uint8_t>& col(Column c) { return c_[c]; }

  // Reads one body and, when `emit` is set, writes it to the columns. `own` is the counter of the
  // op being read. Without `emit` the cursor still moves through every field, but neither the
  // columns nor the state carried between bodies change.
  bool walk(Cursor& r, std::uint64_t own, bool emit) {
    auto s = [&](std::uint64_t v) {
      if (emit) put_var(col(kStruct), v);
    };
    const std::uint64_t others = r.var();
    s(others);
    for (std::uint64_t i = 0; i < others && r.ok(); ++i) {
      const auto actor = r.text();
      if (emit) put_text(col(kStruct), actor);
    }
    const std::uint64_t nops = r.var();
    s(nops);
    for (std::uint64_t i = 0; i < nops && r.ok(); ++i) {
      const std::uint8_t head = r.byte();
      const std::uint8_t kind = head & 0x7F;
      if (kind >= 8) return false;
      s(head);
      // With the top bit set the op names no object, nothing is written for one, and last_obj_
      // stays as it was.
      if ((head & 0x80) == 0) {
        const std::uint64_t obj = r.var();
        if (obj == 0) {
          s(0);
        } else {
          // The object as a distance back from the op (an object made in the same change)
          // or from the last object named (one edited change after change), whichever is
          // nearer: either is alike op after op where the counter itself is not.
          const std::uint64_t back = zig(own - obj);
          const std::uint64_t from_last = zig(obj - last_obj_);
          // Bounding both distances keeps the doubled forms below within 64 bits.
          if (std::max(back, from_last) >= std::uint64_t{1} << 62) return false;
          // Zero is taken by object 0, odd numbers count back from the op and even ones from the
          // last object. With own 105, object 100 and last object 0, back is zig(5) = 10 and
          // from_last is 200, so 21 is written; when the next op names object 100 again, from_last
          // is 0 and 2 is written.
          s(back < from_last ? 1 + 2 * back : 2 + 2 * from_last);
          if (emit) last_obj_ = obj;
          s(r.var());
        }
      }
      auto pred = [&] {
        const std::uint64_t n = r.var();
        s(n);
        for (std::uint64_t k = 0; k < n && r.ok(); ++k) {
          s(r.var());
          s(r.var());
        }
      };
      auto elem = [&] {
        const std::uint64_t tag = r.var();
        s(tag);
        if (tag != 0) s(r.var());
      };
      std::uint64_t n = 1;
      switch (kind) {
        case 0: {
          const std::uint32_t k = key(r, emit);
          if (!value(r, k, emit)) return false;
          pred();
          break;
        }
        case 1:
          key(r, emit);
          pred();
          break;
        case 2:
          key(r, emit);
          s(r.byte());
          pred();
          break;
        case 3:
          key(r, emit);
          s(r.var());
          pred();
          break;
        case 4:
          elem();
          n = r.var();
          s(n);
          for (std::uint64_t k = 0; k < n && r.ok(); ++k)
            if (!value(r, kListSlot, emit)) return false;
          break;
        case 5: {
          elem();
          n = r.var();
          s(n);
          // The text's length in bytes beside its length in code points, nearly always
          // the same; the texts themselves run on unbroken.
          const auto text = r.text();
          // Zero when both lengths agree. Five code points in six bytes give zig(1) = 2.
          s(zig(text.size() - n));
          if (emit) col(kTexts).insert(col(kTexts).end(), text.begin(), text.end());
          break;
        }
        case 6:
          elem();
          s(r.byte());
          break;
        default:
          s(r.var());
          s(r.var());
          n = r.var();
          s(n);
          break;
      }
      // Kinds 4, 5 and 7 take one counter per element, the others one in all. Decoder must advance
      // by the same rule, or the distances back to objects would resolve to other counters.
      own += kind == 4 || kind == 5 || kind == 7 ? n : 1;
    }
    return r.ok();
  }

  static constexpr std::uint32_t kListSlot = UINT32_MAX;

  // Writes a key as 0 plus its text on first sight and as its index plus one afterwards. Returns
  // the index, which also selects the key's entry in last_; the checking pass gets 0, which
  // value() does not use then.
  std::uint32_t key(Cursor& r, bool emit) {
    const auto text = r.text();
    if (!emit || !r.ok()) return 0;
    // Entries write their keys in the same order change after change: the key that
    // followed the previous one last time is tried before the table.
    std::uint32_t k = last_key_ < follow_.size() ? follow_[last_key_] : kNoKey;
    if (k == kNoKey || !std::equal(text.begin(), text.end(), texts_[k].begin(), texts_[k].end())) {
      const std::string_view view(reinterpret_cast<const char*>(text.data()), text.size());
      // A new key's index is the size of last_ before it grows, so last_, texts_ and follow_ must
      // each gain one entry together.
      auto [it, fresh] = keys_.try_emplace(view, static_cast<std::uint32_t>(last_.size()));
      k = it->second;
      if (fresh) {
        put_var(col(kKeyRefs), 0);
        put_text(col(kKeyTexts), text);
        last_.emplace_back();
        texts_.push_back(text);
        follow_.push_back(kNoKey);
      } else {
        put_var(col(kKeyRefs), k + 1);
      }
    } else {
      put_var(col(kKeyRefs), k + 1);
    }
    // Remembers the successor just seen, replacing an older one. The guess affects speed alone: a
    // hit and a table lookup write the same reference.
    if (last_key_ < follow_.size()) follow_[last_key_] = k;
    last_key_ = k;
    return k;
  }

  bool value(Cursor& r, std::uint32_t slot, bool emit) {
    const std::uint8_t kind = r.byte();
    if (kind >= kKinds) return false;
    std::uint64_t v = 0;
    const auto payload = read_payload(r, kind, v);
    if (!r.ok()) return false;
    if (!emit) return true;
    // List elements have no key, so all lists share one last value.
    Last& last = slot == kListSlot ? list_last_ : last_[slot];
    auto& out = col(kValues);
    // The repeat is tried before the difference, so an unchanged integer costs one byte. For kind
    // 3, going from 1000 to 1003 writes 0x43 and zig(3) = 6 in place of the full varint.
    if (last.kind == kind && std::equal(payload.begin(), payload.end(), last.payload.begin(), last.payload.end())) {
      out.push_back(kRepeat | kind);
    } else if (last.kind == kind && is_integer(kind)) {
      out.push_back(kDelta | kind);
      put_var(out, zig(v - last.value));
    } else {
      out.push_back(kind);
      out.insert(out.end(), payload.begin(), payload.end());
    }
    // Updated whichever form was written, as Decoder does after each value.
    last = Last{kind, v, payload};
    return true;
  }

  static constexpr std::uint32_t kNoKey = UINT32_MAX;

  std::array<std::vector<std::uint8_t>, kColumns>& c_;
  // The keys view the records being encoded, as do texts_ and the payloads in last_, so those
  // bytes must stay in place while the encoder is in use.
  std::unordered_map<std::string_view, std::uint32_t> keys_;
  std::vector<std::span<const std::uint8_t>> texts_;  // by key index
  std::vector<std::uint32_t> follow_;  // the key that came after each one last
  std::uint32_t last_key_ = kNoKey;
  std::vector<Last> last_;
  Last list_last_;
  std::uint64_t last_obj_ = 0;
};

// Rebuilds bodies from the streams. The cursors and the tables run on from body to body, so bodies
// must be decoded in the order they were encoded, with none skipped.
class Decoder {
 public:
  Decoder(std::array<Cursor, kColumns>& cols, Out& body) : c_(cols), out_(body) {}

  bool body(std::uint64_t own) {
    Cursor& s = c_[kStruct];
    const std::uint64_t others = s.var();
    out_.var(others);
    for (std::uint64_t i = 0; i < others && s.ok() && out_.ok(); ++i) out_.text(s.text());
    const std::uint64_t nops = s.var();
    out_.var(nops);
    for (std::uint64_t i = 0; i < nops && s.ok() && out_.ok(); ++i) {
      // The head was stored as a varint, so one with its top bit set takes two bytes here; a
      // number that does not fit the single byte of a body is refused.
      const std::uint64_t h = s.var();
      const auto head = static_cast<std::uint8_t>(h);
      const std::uint8_t kind = head & 0x7F;
      if (h > 0xFF || kind >= 8) return false;
      out_.byte(head);
      if ((head & 0x80) == 0) {
        const std::uint64_t z = s.var();
        if (z == 0) {
          out_.var(0);
        } else {
          // Undoes the encoder's choice: 21 is odd, and with own 105 it gives 105 - unzig(10) =
          // 100; 2 is even and gives the last object again.
          const std::uint64_t obj = (z & 1) != 0 ? own - unzig((z - 1) / 2) : last_obj_ + unzig((z - 2) / 2);
          // Object 0 has its own form, so a distance that leads to it was not written by the
          // encoder.
          if (obj == 0) return false;
          last_obj_ = obj;
          out_.var(obj);
          out_.var(s.var());
        }
      }
      auto pred = [&] {
        const std::uint64_t n = s.var();
        out_.var(n);
        for (std::uint64_t k = 0; k < n && s.ok() && out_.ok(); ++k) {
          out_.var(s.var());
          out_.var(s.var());
        }
      };
      auto elem = [&] {
        const std::uint64_t tag = s.var();
        out_.var(tag);
        if (tag != 0) out_.var(s.var());
      };
      std::uint64_t n = 1;
      switch (kind) {
        case 0: {
          const std::uint32_t k = key();
          if (!value(k)) return false;
          pred();
          break;
        }
        case 1:
          key();
          pred();
          break;
        case 2:
          key();
          type();
          pred();
          break;
        case 3:
          key();
          out_.var(s.var());
          pred();
          break;
        case 4:
          elem();
          n = s.var();
          out_.var(n);
          for (std::uint64_t k = 0; k < n && out_.ok(); ++k)
            if (!value(kListSlot)) return false;
          break;
        case 5:
          elem();
          n = s.var();
          out_.var(n);
          // The byte length is the count plus the stored difference. The sum may wrap on bad
          // input, and take() then refuses whatever exceeds the texts left.
          out_.text(c_[kTexts].take(n + unzig(s.var())));
          break;
        case 6:
          elem();
          type();
          break;
        default:
          out_.var(s.var());
          out_.var(s.var());
          n = s.var();
          out_.var(n);
          break;
      }
      own += kind == 4 || kind == 5 || kind == 7 ? n : 1;
    }
    return ok();
  }

  bool ok() const {
    if (bad_) return false;
    for (const Cursor& c : c_)
      if (!c.ok()) return false;
    return out_.ok();
  }

 private:
  static constexpr std::uint32_t kListSlot = UINT32_MAX;

  // An object type: one byte in a body.
  void type() {
    const std::uint64_t t = c_[kStruct].var();
    if (t > 0xFF) bad_ = true;
    out_.byte(static_cast<std::uint8_t>(t));
  }

  std::uint32_t key() {
    const std::uint64_t ref = c_[kKeyRefs].var();
    std::span<const std::uint8_t> text;
    std::uint32_t k = 0;
    if (ref == 0) {
      text = c_[kKeyTexts].text();
      k = static_cast<std::uint32_t>(keys_.size());
      keys_.push_back(text);
      last_.emplace_back();
    } else if (ref <= keys_.size()) {
      k = static_cast<std::uint32_t>(ref - 1);
      text = keys_[k];
    } else {
      // The reference points past the keys met so far. The walk goes on with index 0, and ok()
      // reports the failure at the end of the body.
      bad_ = true;
      return 0;
    }
    out_.text(text);
    return k;
  }

  bool value(std::uint32_t slot) {
    Cursor& v = c_[kValues];
    const std::uint8_t tag = v.byte();
    const std::uint8_t kind = tag & 0x1F;
    const std::uint8_t form = tag & 0x60;
    // Refuses a tag with its top bit set, an unknown kind, or both form bits at once.
    if (!v.ok() || kind >= kKinds || (tag & 0x80) != 0 || form == (kRepeat | kDelta)) return false;
    // Reached when key() failed before any key was known: it returned 0 while last_ is empty.
    if (slot != kListSlot && slot >= last_.size()) return false;
    Last& last = slot == kListSlot ? list_last_ : last_[slot];
    out_.byte(kind);
    if (form == 0) {
      std::uint64_t value = 0;
      const auto payload = read_payload(v, kind, value);
      if (!v.ok()) return false;
      out_.raw(payload);
      last = Last{kind, value, payload};
      return true;
    }
    // Repeats and differences need an earlier value of the same kind in this slot.
    if (last.kind != kind) return false;
    if (form == kDelta) {
      if (!is_integer(kind)) return false;
      last.value += unzig(v.var());
      // The old payload no longer matches the value. Integers are written from `value` below, so
      // nothing reads it afterwards.
      last.payload = {};
    }
    if (is_integer(kind)) {
      out_.var(is_signed(kind) ? zig(last.value) : last.value);
    } else {
      out_.raw(last.payload);
    }
    return v.ok();
  }

  std::array<Cursor, kColumns>& c_;
  Out& out_;
  std::vector<std::span<const std::uint8_t>> keys_;
  std::vector<Last> last_;
  Last list_last_;
  std::uint64_t last_obj_ = 0;
  bool bad_ = false;
};

}  // namespace

// Encodes `count` records, where `base` is the highest op counter before the first. Returns an
// empty vector when the records do not read to their exact end; a successful result is never
// empty, since it holds at least the base and the stream sizes.
std::vector<std::uint8_t> encode_history_columns(std::span<const std::uint8_t> records, std::size_t count,
                                                 std::uint64_t base) {
  std::array<std::vector<std::uint8_t>, kColumns> cols;
  cols[kStruct].reserve(records.size() / 8);
  Encoder enc(cols);
  Cursor r(records);
  std::uint64_t max_op = base;
  auto& s = cols[kStruct];
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint64_t actor = r.var();
    const std::uint64_t start_delta = r.var();
    const std::uint64_t time_delta = r.var();
    const std::uint8_t has_message = r.byte();
    put_var(s, actor);
    put_var(s, start_delta);
    put_var(s, time_delta);
    put_var(s, has_message);
    if (has_message > 1) return {};
    if (has_message == 1) put_text(s, r.text());
    const std::uint64_t ndeps = r.var();
    put_var(s, ndeps);
    for (std::uint64_t k = 0; k < ndeps && r.ok(); ++k) put_var(s, r.var());
    const std::uint64_t op_count = r.var();
    put_var(s, op_count);
    const auto body = r.text();
    if (!r.ok()) return {};
    // A change's start is stored relative to the highest counter so far. With base 10, a delta of
    // 0 and five ops, it starts at 11 and max_op becomes 15; a following delta of 3 means -2, a
    // start at 14.
    const std::uint64_t start = max_op + 1 + unzig(start_delta);
    // The form precedes the body because the decoder must know it first. Both 0 and 1 take one
    // byte, so it can be overwritten in place, and an index stays valid when the stream grows.
    const std::size_t flag_at = s.size();
    put_var(s, 0);
    if (!enc.body(body, start)) {
      s[flag_at] = 1;
      put_text(cols[kWhole], body);
    }
    // A change without ops leaves the counter alone; start + 0 - 1 could otherwise raise it or
    // wrap.
    if (op_count > 0) max_op = std::max(max_op, start + op_count - 1);
  }
  if (!r.done()) return {};
  std::vector<std::uint8_t> out;
  std::size_t total = 0;
  for (const auto& c : cols) total += c.size();
  out.reserve(total + 64);
  // The header is the base and then the size of each stream, in the order of Column; the streams
  // follow without separators.
  put_var(out, base);
  for (const auto& c : cols) put_var(out, c.size());
  for (const auto& c : cols) out.insert(out.end(), c.begin(), c.end());
  return out;
}

// Rebuilds `count` records into `out`, which must come to exactly `raw_size` bytes. When it
// returns false, `out` may still hold the records decoded up to then, so callers must go by the
// result.
bool decode_history_columns(std::span<const std::uint8_t> columns, std::size_t count, std::uint64_t raw_size,
                            std::vector<std::uint8_t>& out) {
  out.clear();
  Cursor head(columns);
  std::uint64_t max_op = head.var();
  std::array<std::uint64_t, kColumns> sizes{};
  for (auto& n : sizes) n = head.var();
  // Cursor has no default constructor, so each stream needs a placeholder here; a new Column needs
  // one more.
  std::array<Cursor, kColumns> cols{Cursor({}), Cursor({}), Cursor({}), Cursor({}), Cursor({}), Cursor({})};
  for (std::size_t c = 0; c < kColumns; ++c) cols[c] = Cursor(head.take(sizes[c]));
  // The sizes in the header must account for every byte of the input.
  if (!head.done()) return false;
  // The output grows with what the columns really yield, never to the claimed size at once.
  out.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(raw_size, columns.size() * 8)));
  Out o(out, raw_size);
  // A body is built apart because its length comes before it in the record and is known only once
  // it is decoded.
  std::vector<std::uint8_t> body_buf;
  Out body(body_buf, raw_size);
  // Trims `out` to what was written on every way out of the function, early returns included.
  struct Finish {
    Out& o;
    ~Finish() { o.finish(); }
  } finish{o};
  Decoder dec(cols, body);
  Cursor& s = cols[kStruct];
  for (std::size_t i = 0; i < count && s.ok() && o.ok(); ++i) {
    o.var(s.var());
    const std::uint64_t start_delta = s.var();
    o.var(start_delta);
    o.var(s.var());
    const std::uint64_t has_message = s.var();
    if (has_message > 1) return false;
    o.byte(static_cast<std::uint8_t>(has_message));
    if (has_message == 1) o.text(s.text());
    const std::uint64_t ndeps = s.var();
    o.var(ndeps);
    for (std::uint64_t k = 0; k < ndeps && s.ok() && o.ok(); ++k) o.var(s.var());
    const std::uint64_t op_count = s.var();
    o.var(op_count);
    const std::uint64_t start = max_op + 1 + unzig(start_delta);
    const std::uint64_t form = s.var();
    // A body carried whole bypasses the decoder and leaves its tables untouched, just as the
    // encoder's tables were when it refused that body. The op counter below advances for both
    // forms.
    if (form == 1) {
      o.text(cols[kWhole].text());
    } else if (form == 0) {
      body.clear();
      if (!dec.body(start)) return false;
      o.text(body.written());
    } else {
      return false;
    }
    if (op_count > 0) max_op = std::max(max_op, start + op_count - 1);
  }
  // Bytes left in a stream mean that the count or the contents do not belong together. This also
  // catches a loop that ended early because the structure stream failed.
  for (const Cursor& c : cols)
    if (!c.done()) return false;
  return o.ok() && o.written().size() == raw_size;
}

}  // namespace crdt::detail
