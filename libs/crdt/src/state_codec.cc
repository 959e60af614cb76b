// The materialised state a save carries beside its history: every object with its live map
// values (conflicts included) and its sequence runs (tombstones included), the heads, the
// op counter and each actor's position. A load builds the document from it without
// replaying a single operation; the history stays deflated until something asks for it.
// The objects come in segments deflated apart, so that a save writes again only the
// segments whose objects changed since the last one.
#include <algorithm>
#include <unordered_map>

#include "document_impl.h"
#include "record/utf8.h"
#include "utf8_util.h"

namespace crdt::detail {

using record::Decoded;
using record::DecodeErrorKind;
using record::Reader;
using record::Writer;

namespace {

constexpr std::uint8_t kScalarTag = 0;
constexpr std::size_t kRootAloneBytes = std::size_t{4} << 10;
constexpr std::uint8_t kObjectTag = 1;

// Ids as the difference from the id written before: values written together were mostly
// made together, so the differences are small and alike, and deflate well.
class IdWriter {
 public:
  explicit IdWriter(Writer& w) : w_(w) {}
  void operator()(OpId id) {
    w_.i64(static_cast<std::int64_t>(id.counter - last_));
    last_ = id.counter;
    w_.u32(id.actor);
  }

 private:
  Writer& w_;
  std::uint64_t last_ = 0;
};

}  // namespace

namespace {

// Writes one object's live values or runs; `key` gives a pooled key's index in the table.
template <class KeyIndex>
void write_content(const Object& o, Writer& w, IdWriter& write_id, KeyIndex&& key) {
  if (o.map) {
    w.count(o.map->keys.size());
    o.map->keys.for_each([&](std::string_view k, const Slots& slots) {
      w.u32(key(k));
      w.count(slots.size());
      for (const Slot& s : slots) {
        write_id(s.id);
        if (s.obj == kNoObj) {
          w.u8(kScalarTag);
          write_scalar(w, s.scalar);
        } else {
          w.u8(kObjectTag);
        }
      }
      return true;
    });
    return;
  }
  std::size_t pieces = 0;
  o.seq->for_each_piece([&](const Run&) { ++pieces; });
  w.count(pieces);
  o.seq->for_each_piece([&](const Run& p) {
    write_id(OpId{p.counter, p.actor});
    w.u32(p.len);
    w.boolean(p.deleted);
    if (o.seq->is_text()) {
      // Deleted text is never read again: tombstones keep only their ids.
      if (!p.deleted) w.text(encode_utf8(p.chars));
    } else {
      for (const Value& v : p.values) {
        if (const auto* s = std::get_if<ScalarValue>(&v)) {
          w.u8(kScalarTag);
          write_scalar(w, *s);
        } else {
          w.u8(kObjectTag);
        }
      }
    }
  });
}

}  // namespace

void encode_state_header(const Document::Impl& d, Writer& w) {
  w.u64(d.change_total());
  w.u64(d.max_op);
  w.count(d.heads.size());
  for (const ChangeHash& h : d.heads) w.fixed(h);
  for (const ActorState& st : d.actor_state) {
    w.u64(st.seq);
    w.u64(st.last_op);
  }
  // Where each head stands in the history and the time of the last change: a load then
  // writes later changes after the history without reading it.
  const bool pending = d.history_pending;
  const bool known = !pending || d.unread_head_at.has_value();
  w.boolean(known);
  if (!known) return;
  for (const ChangeHash& h : d.heads) {
    const std::uint32_t at = d.by_hash.at(h);
    if ((at & Document::Impl::kUnreadHead) != 0)
      w.u64((*d.unread_head_at)[at & ~Document::Impl::kUnreadHead]);
    else
      w.u64(d.unread() + at);
  }
  w.i64(!d.log.empty() ? d.log.back().time : pending ? d.unread_last_time : 0);
}

std::uint32_t encode_state_segment(const Document::Impl& d, std::uint32_t first, std::uint32_t end,
                                   std::size_t close_at, Writer& w) {
  // Map keys as indices into the segment's table: its entries repeat the same few keys.
  // Keys in tables are views of the document's pool, so their addresses tell them apart.
  std::unordered_map<const char*, std::uint32_t> key_index;
  std::vector<std::string_view> keys;
  auto key = [&](std::string_view k) {
    auto [it, fresh] = key_index.try_emplace(k.data(), static_cast<std::uint32_t>(keys.size()));
    if (fresh) keys.push_back(k);
    return it->second;
  };
  Writer table;
  Writer content;
  IdWriter table_id(table);
  IdWriter content_id(content);
  std::uint32_t i = first;
  while (i < end) {
    const Object& o = d.objects[i];
    if (i != 0) {
      table.u8(static_cast<std::uint8_t>(o.type));
      table_id(o.id);
    }
    write_content(o, content, content_id, key);
    ++i;
    if (content.size() >= close_at) break;
    // A large root (a register's thousands of keys) closes its segment: an edit of one
    // entry then writes again only the entries near it, never the root's keys.
    if (i == 1 && content.size() >= kRootAloneBytes) break;
  }
  w.reserve(table.size() + content.size() + keys.size() * 40 + 16);
  w.count(keys.size());
  for (std::string_view k : keys) w.text(k);
  w.raw(table.bytes_written());
  w.raw(content.bytes_written());
  return i;
}

namespace {

// A text as Reader::text reads it, seen in place rather than copied.
Decoded<std::string_view> state_text_view(Reader& r) {
  const std::size_t start = r.offset();
  RESULT_TRY(const std::uint64_t n, r.u64());
  if (n > r.remaining()) return r.fail(DecodeErrorKind::truncated, start);
  RESULT_TRY(const std::span<const std::uint8_t> bytes, r.raw(static_cast<std::size_t>(n)));
  const std::string_view s(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (!record::valid_utf8(s)) return r.fail(DecodeErrorKind::invalid_utf8, start);
  return s;
}

// A scalar as read_scalar reads it, the kinds a register holds built in place rather than
// moved there.
Decoded<void> read_state_scalar(Reader& r, ScalarValue& out) {
  Reader probe = r;
  RESULT_TRY(const std::uint8_t tag, probe.u8());
  switch (static_cast<ScalarKind>(tag)) {
    case ScalarKind::str: {
      RESULT_TRY(const std::string_view s, state_text_view(probe));
      out.v.emplace<std::string>(s);
      break;
    }
    case ScalarKind::int64: {
      RESULT_TRY(const std::int64_t x, probe.i64());
      out.v.emplace<std::int64_t>(x);
      break;
    }
    case ScalarKind::timestamp: {
      RESULT_TRY(const std::int64_t x, probe.i64());
      out.v.emplace<Timestamp>(Timestamp{x});
      break;
    }
    default: {
      RESULT_TRY(out, read_scalar(r));
      return {};
    }
  }
  r = probe;
  return {};
}

// Reads a state into a document that holds only its actor table and an empty root.
class StateReader {
 public:
  explicit StateReader(Document::Impl& d) : d_(d) {}

  // The whole state as one record (version 3). `change_count` is the history's size,
  // which the segments tell.
  Decoded<void> read(Reader& r, std::size_t change_count) {
    r_ = &r;
    RESULT_TRY_VOID(read_header(change_count));
    RESULT_TRY_VOID(read_keys());
    RESULT_TRY(const std::size_t nobjects, r_->count(3));
    d_.objects.reserve(nobjects + 1);
    d_.object_index.reserve(nobjects + 1);
    for (std::size_t i = 0; i < nobjects; ++i) RESULT_TRY_VOID(read_object());
    RESULT_TRY_VOID(index_objects(r));
    claimed_.assign(d_.objects.size(), false);
    RESULT_TRY_VOID(read_contents(0, static_cast<std::uint32_t>(d_.objects.size())));
    return r_->finish();
  }

  // The header, then segments of `counts[s]` objects each, every segment with its own key
  // table, object table and contents (version 4). Objects are made from every table before
  // any contents are read: a value may hold an object of a later segment.
  Decoded<void> read(Reader& header, const std::vector<std::span<const std::uint8_t>>& segments,
                     const std::vector<std::size_t>& counts, std::size_t change_count) {
    r_ = &header;
    RESULT_TRY_VOID(read_header(change_count));
    RESULT_TRY(const bool known, header.boolean());
    if (known) {
      std::vector<std::uint64_t> at;
      at.reserve(d_.heads.size());
      for (std::size_t i = 0; i < d_.heads.size(); ++i) {
        RESULT_TRY(const std::uint64_t p, header.u64());
        if (p >= change_count) return header.fail(DecodeErrorKind::out_of_range);
        at.push_back(p);
      }
      RESULT_TRY(d_.unread_last_time, header.i64());
      d_.unread_head_at = std::move(at);
    }
    RESULT_TRY_VOID(header.finish());
    // Room for every object at once: each takes four bytes at least of what was inflated.
    std::size_t objects = 0;
    std::size_t raw_bytes = 0;
    for (std::size_t s = 0; s < segments.size(); ++s) {
      objects += counts[s];
      raw_bytes += segments[s].size();
    }
    objects = std::min(objects, raw_bytes / 4 + 1);
    d_.objects.reserve(objects);
    d_.object_index.reserve(objects);
    std::vector<std::size_t> content_at(segments.size());
    std::vector<std::vector<std::string_view>> keys(segments.size());
    for (std::size_t s = 0; s < segments.size(); ++s) {
      Reader r(segments[s]);
      r_ = &r;
      RESULT_TRY_VOID(read_keys());
      keys[s] = std::move(keys_);
      last_counter_ = 0;
      for (std::size_t k = 0; k < counts[s]; ++k) {
        if (s == 0 && k == 0) continue;  // the root, which every document has
        RESULT_TRY_VOID(read_object());
      }
      content_at[s] = r.offset();
    }
    RESULT_TRY_VOID(index_objects(header));
    claimed_.assign(d_.objects.size(), false);
    std::uint32_t first = 0;
    for (std::size_t s = 0; s < segments.size(); ++s) {
      keys_ = std::move(keys[s]);
      Reader contents(segments[s].subspan(content_at[s]));
      r_ = &contents;
      last_counter_ = 0;
      const auto end = static_cast<std::uint32_t>(first + counts[s]);
      RESULT_TRY_VOID(read_contents(first, end));
      RESULT_TRY_VOID(contents.finish());
      first = end;
    }
    return {};
  }

 private:
  Decoded<void> read_header(std::size_t change_count) {
    RESULT_TRY(const std::uint64_t changes, r_->u64());
    if (changes != change_count) return r_->fail(DecodeErrorKind::invalid_value, 0);
    RESULT_TRY(d_.max_op, r_->u64());
    if (d_.max_op >= kMaxCounter) return r_->fail(DecodeErrorKind::out_of_range);
    RESULT_TRY(const std::size_t nheads, r_->count(32));
    for (std::size_t i = 0; i < nheads; ++i) {
      RESULT_TRY(const ChangeHash h, r_->fixed<32>());
      if (!d_.heads.empty() && !(d_.heads.back() < h)) return r_->fail(DecodeErrorKind::invalid_value);
      d_.heads.push_back(h);
    }
    if ((change_count == 0) != d_.heads.empty()) return r_->fail(DecodeErrorKind::invalid_value);
    for (ActorState& st : d_.actor_state) {
      RESULT_TRY(st.seq, r_->u64());
      RESULT_TRY(st.last_op, r_->u64());
      if (st.last_op > d_.max_op) return r_->fail(DecodeErrorKind::out_of_range);
    }
    return {};
  }

  Decoded<void> read_keys() {
    keys_.clear();
    RESULT_TRY(const std::size_t nkeys, r_->count(1));
    keys_.reserve(nkeys);
    d_.key_pool.reserve(nkeys);
    for (std::size_t i = 0; i < nkeys; ++i) {
      RESULT_TRY(const std::string_view k, state_text_view(*r_));
      keys_.push_back(d_.pooled(k));
    }
    return {};
  }

  Decoded<void> read_object() {
    RESULT_TRY(const std::uint8_t type, r_->u8());
    if (type > static_cast<std::uint8_t>(ObjType::text)) return r_->fail(DecodeErrorKind::invalid_tag);
    RESULT_TRY(const OpId id, read_id());
    d_.push_object(static_cast<ObjType>(type), id);
    return {};
  }

  // Indexes the objects read from the tables, refusing an id listed twice. Done once the
  // tables are read, so that each id's place is fetched ahead: a register's tens of
  // thousands of ids land at random in a table larger than the cache.
  Decoded<void> index_objects(Reader& r) {
    constexpr std::size_t kAhead = 8;
    const std::vector<Object>& objects = d_.objects;
    for (std::size_t i = 1; i < objects.size(); ++i) {
      if (i + kAhead < objects.size()) d_.object_index.prefetch(objects[i + kAhead].id);
      if (!d_.object_index.add(objects[i].id, static_cast<std::uint32_t>(i)))
        return r.fail(DecodeErrorKind::invalid_value);
    }
    return {};
  }

  // Each key's place in byte order among the table's keys, so that a map's key order is
  // checked on numbers. Tables list keys as first met: mostly in order already. A large
  // table out of order (a register whose entries each hold keys of their own) costs more to
  // sort than its maps' keys cost to compare: its maps compare texts.
  void rank_keys() {
    const std::size_t n = keys_.size();
    ranks_.resize(n);
    bool in_order = true;
    for (std::size_t i = 1; i < n && in_order; ++i) in_order = keys_[i - 1] < keys_[i];
    by_rank_ = in_order || n <= kRankedKeys;
    if (in_order) {
      for (std::size_t i = 0; i < n; ++i) ranks_[i] = static_cast<std::uint32_t>(i);
      return;
    }
    if (!by_rank_) return;
    std::vector<std::uint32_t> order(n);
    for (std::size_t i = 0; i < n; ++i) order[i] = static_cast<std::uint32_t>(i);
    std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) { return keys_[a] < keys_[b]; });
    // Equal texts share a rank, so a map listing both is refused as before.
    std::uint32_t rank = 0;
    for (std::size_t i = 0; i < n; ++i) {
      if (i > 0 && keys_[order[i - 1]] < keys_[order[i]]) ++rank;
      ranks_[order[i]] = rank;
    }
  }

  Decoded<void> read_contents(std::uint32_t first, std::uint32_t end) {
    rank_keys();
    for (std::uint32_t i = first; i < end; ++i) {
      if (d_.objects[i].map) {
        RESULT_TRY_VOID(read_map(i));
      } else {
        RESULT_TRY_VOID(read_sequence(i));
      }
    }
    return {};
  }

  // An op id no greater than the document's op counter, so that new ops never reuse one.
  Decoded<OpId> read_id() {
    const std::size_t at = r_->offset();
    OpId id;
    RESULT_TRY(const std::int64_t delta, r_->i64());
    id.counter = last_counter_ + static_cast<std::uint64_t>(delta);
    last_counter_ = id.counter;
    RESULT_TRY(id.actor, r_->u32());
    if (id.counter == 0 || id.actor >= d_.actors.size() || id.counter > d_.max_op)
      return r_->fail(DecodeErrorKind::out_of_range, at);
    return id;
  }

  // The object an op created, held by the value at `id` of object `parent`. Objects come
  // after their parent and belong to one value each, so the values form trees: no cycle.
  // An object's own values were mostly made right after it: those few are looked at first.
  Decoded<std::uint32_t> claim(OpId id, std::uint32_t parent) {
    std::uint32_t at = kNoObj;
    const auto near_end = static_cast<std::uint32_t>(std::min(d_.objects.size(), std::size_t{parent} + 5));
    for (std::uint32_t i = parent + 1; i < near_end; ++i)
      if (d_.objects[i].id == id) {
        at = i;
        break;
      }
    if (at == kNoObj) {
      const std::uint32_t* found = d_.object_index.find(id);
      if (found == nullptr || *found <= parent) return r_->fail(DecodeErrorKind::invalid_value);
      at = *found;
    }
    if (claimed_[at]) return r_->fail(DecodeErrorKind::invalid_value);
    claimed_[at] = true;
    return at;
  }

  Decoded<void> read_map(std::uint32_t obj) {
    RESULT_TRY(const std::size_t nkeys, r_->count(4));
    KeyTable& table = d_.objects[obj].map->keys;
    table.start_in(&d_.arena, nkeys);
    std::int64_t last = -1;
    std::string_view last_key;
    for (std::size_t i = 0; i < nkeys; ++i) {
      const std::size_t at = r_->offset();
      RESULT_TRY(const std::uint32_t k, r_->u32());
      if (k >= keys_.size()) return r_->fail(DecodeErrorKind::invalid_value, at);
      if (by_rank_) {
        if (ranks_[k] <= last) return r_->fail(DecodeErrorKind::invalid_value, at);
        last = ranks_[k];
      } else {
        if (i > 0 && !(last_key < keys_[k])) return r_->fail(DecodeErrorKind::invalid_value, at);
        last_key = keys_[k];
      }
      RESULT_TRY(const std::size_t nslots, r_->count(3));
      if (nslots == 0 || nslots > kMaxValuesPerKey) return r_->fail(DecodeErrorKind::invalid_value, at);
      Slots& slots = table.append(keys_[k]);
      std::optional<OpId> prev;
      for (std::size_t j = 0; j < nslots; ++j) {
        RESULT_TRY(const OpId id, read_id());
        if (prev && !d_.id_greater(id, *prev)) return r_->fail(DecodeErrorKind::invalid_value);
        prev = id;
        // In ascending order, so each value lands last. Read in place: a failure drops
        // the whole document.
        Slot& s = slots.emplace_last(id);
        RESULT_TRY(const std::uint8_t tag, r_->u8());
        if (tag == kObjectTag) {
          RESULT_TRY(s.obj, claim(id, obj));
        } else if (tag == kScalarTag) {
          RESULT_TRY_VOID(read_state_scalar(*r_, s.scalar));
        } else {
          return r_->fail(DecodeErrorKind::invalid_tag);
        }
      }
    }
    return {};
  }

  Decoded<void> read_sequence(std::uint32_t obj) {
    Sequence& seq = *d_.objects[obj].seq;
    RESULT_TRY(const std::size_t npieces, r_->count(4));  // a tombstone: id, length, flag
    for (std::size_t i = 0; i < npieces; ++i) {
      const std::size_t at = r_->offset();
      RESULT_TRY(const OpId first, read_id());
      const std::uint64_t counter = first.counter;
      const std::uint32_t actor = first.actor;
      RESULT_TRY(const std::uint32_t len, r_->u32());
      if (len == 0 || len - 1 > d_.max_op - counter) return r_->fail(DecodeErrorKind::out_of_range, at);
      Run p;
      p.counter = counter;
      p.actor = actor;
      p.len = len;
      RESULT_TRY(p.deleted, r_->boolean());
      if (seq.is_text()) {
        if (!p.deleted) {
          RESULT_TRY(const std::string_view s, state_text_view(*r_));
          chars_.clear();
          decode_utf8_into(s, chars_);
          if (chars_.size() != len) return r_->fail(DecodeErrorKind::invalid_value, at);
          p.chars = chars_;
        }
      } else {
        // Each value takes two bytes at least: no reserve beyond what the input holds.
        values_.clear();
        values_.reserve(std::min<std::size_t>(len, r_->remaining() / 2));
        for (std::uint32_t k = 0; k < len; ++k) {
          RESULT_TRY(const std::uint8_t tag, r_->u8());
          if (tag == kObjectTag) {
            const OpId id{counter + k, actor};
            RESULT_TRY(const std::uint32_t o, claim(id, obj));
            values_.emplace_back(ObjectValue{d_.objects[o].type, ObjId{id.counter, id.actor}});
          } else if (tag == kScalarTag) {
            RESULT_TRY(ScalarValue v, read_scalar(*r_));
            values_.emplace_back(std::move(v));
          } else {
            return r_->fail(DecodeErrorKind::invalid_tag);
          }
        }
        p.values = values_;
      }
      if (!seq.append(p)) return r_->fail(DecodeErrorKind::invalid_value, at);
    }
    if (!seq.end_appends()) return r_->fail(DecodeErrorKind::invalid_value);
    return {};
  }

  Document::Impl& d_;
  Reader* r_ = nullptr;
  std::vector<std::string_view> keys_;
  std::vector<std::uint32_t> ranks_;
  bool by_rank_ = true;
  static constexpr std::size_t kRankedKeys = 512;
  std::vector<bool> claimed_;
  std::uint64_t last_counter_ = 0;
  // One run's contents on their way into its sequence.
  std::u32string chars_;
  std::vector<Value> values_;
};

}  // namespace

namespace {
// Key tables take their room from the document's arena while a state is read.
struct ArenaOpen {
  explicit ArenaOpen(LoadArena& a) : arena(a) { arena.open = true; }
  ~ArenaOpen() { arena.open = false; }
  ArenaOpen(const ArenaOpen&) = delete;
  ArenaOpen& operator=(const ArenaOpen&) = delete;
  LoadArena& arena;
};
}  // namespace

Decoded<void> decode_state(Document::Impl& d, std::span<const std::uint8_t> raw, std::size_t change_count) {
  const ArenaOpen open(d.arena);
  Reader r(raw);
  return StateReader(d).read(r, change_count);
}

Decoded<void> decode_state(Document::Impl& d, std::span<const std::uint8_t> header,
                           const std::vector<std::span<const std::uint8_t>>& segments,
                           const std::vector<std::size_t>& counts, std::size_t change_count) {
  const ArenaOpen open(d.arena);
  Reader r(header);
  return StateReader(d).read(r, segments, counts, change_count);
}

}  // namespace crdt::detail
