// The materialised state a save carries beside its history: every object with its live map
// values (conflicts included) and its sequence runs (tombstones included), the heads, the
// op counter and each actor's position. A load builds the document from it without
// replaying a single operation; the history stays deflated until something asks for it.
// The objects come in segments deflated apart, so that a save writes again only the
// segments whose objects changed since the last one.
#include <algorithm>
#include <unordered_map>

#include "deflate_container.h"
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
// A key shares at most this many bytes with the one before, so that a key table rebuilds to
// at most 512 times its bytes (within deflate's own ratio; a reader refuses more).
constexpr std::size_t kMaxSharedKeyBytes = 1024;
constexpr std::uint64_t kMaxKeyRatio = 1032;
// The most keys of a state's tables the key pool is sized for at once (a register of
// 10,000 entries lists about 68,000, 49,000 of them distinct): a table of 6 MiB at most.
constexpr std::size_t kMostKeysListed = std::size_t{1} << 18;
// The columns of a segment in the columns form, in the order written.
enum StateColumn : std::size_t {
  kKeyColumn,
  kObjectColumn,
  kObjectActorColumn,
  kMapColumn,
  kIdColumn,
  kSlotActorColumn,
  kKindColumn,
  kTextColumn,
  kIntColumn,
  kOtherColumn,
  kSeqColumn,
  kColumnCount
};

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

// In the derived form a sequence's run count carries a bit: 1 for a text derived from the
// history, which the content then only measures (elements, visible ones) for the load to
// check.
constexpr std::uint64_t kDerivedText = 1;

// A sequence's runs (tombstones included), each with its first id, length and contents. In
// the derived form (`forms`) a text written `derived` holds no runs: a load rebuilds them
// from the history.
void write_sequence(const Sequence& seq, Writer& w, IdWriter& write_id, bool forms, bool derived) {
  if (derived) {
    w.u64(kDerivedText);
    w.u64(seq.length());
    w.u64(seq.visible());
    return;
  }
  std::size_t pieces = 0;
  seq.for_each_piece([&](const Run&) { ++pieces; });
  w.u64(forms ? pieces << 1 : pieces);
  seq.for_each_piece([&](const Run& p) {
    write_id(OpId{p.counter, p.actor});
    w.u32(p.len);
    w.boolean(p.deleted);
    if (seq.is_text()) {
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

// How a map value is told in the columns form: an object, a scalar of the kinds a register
// holds, any other scalar, relative to the value the same key held in the last map that had
// it (the same, or an integer or time that far from it), or a text met before in the segment
// (a register's values repeat a few list items' ids, dates and codes).
enum ValueKind : std::uint8_t {
  kValueObject,
  kValueText,
  kValueInt,
  kValueTime,
  kValueOther,
  kValueSame,
  kValueIntStep,
  kValueTimeStep,
  kValueTextSeen,  // the n-th text the segment's texts column holds (the shared-keys form only)
  kValueKinds
};

// Actors of consecutive ids as runs: (actor, how many).
class ActorRunWriter {
 public:
  explicit ActorRunWriter(Writer& w) : w_(w) {}
  void operator()(std::uint32_t actor) {
    if (n_ != 0 && actor == actor_) {
      ++n_;
      return;
    }
    flush();
    actor_ = actor;
    n_ = 1;
  }
  void flush() {
    if (n_ != 0) {
      w_.u32(actor_);
      w_.u64(n_);
    }
    n_ = 0;
  }

 private:
  Writer& w_;
  std::uint32_t actor_ = 0;
  std::uint64_t n_ = 0;
};

std::uint64_t wrap_diff(std::int64_t a, std::int64_t b) {
  return static_cast<std::uint64_t>(a) - static_cast<std::uint64_t>(b);
}

// Later maps compare each key's value with the last scalar it holds in this one.
template <class Table>
void remember_last_scalars(const Table& table, const std::vector<std::uint32_t>& list,
                           std::vector<const ScalarValue*>& last) {
  std::size_t i = 0;
  table.for_each([&](std::string_view, const Slots& slots) {
    const std::uint32_t k = list[i++];
    for (const Slot* s = slots.end(); s != slots.begin();)
      if ((--s)->obj == kNoObj) {
        last[k] = &s->scalar;
        break;
      }
    return true;
  });
}

// One segment of the state in columns: what a register repeats entry after entry (the same
// keys, ids made together, values equal or near the last entry's) costs next to nothing
// before deflate, and the reader fills each column's objects in a tight loop.
class ColumnWriter {
 public:
  ColumnWriter(const Document::Impl& d, const std::function<bool(std::uint32_t)>* derived)
      : d_(d), derived_(derived) {}

  void add(std::uint32_t i) {
    const Object& o = d_.objects[i];
    if (i != 0) {
      objects_.u8(static_cast<std::uint8_t>(o.type));
      objects_.i64(static_cast<std::int64_t>(
          wrap_diff(static_cast<std::int64_t>(o.id.counter), static_cast<std::int64_t>(last_object_))));
      last_object_ = o.id.counter;
      object_actors_run_(o.id.actor);
    }
    if (o.map) {
      add_map(o);
    } else {
      write_sequence(*o.seq, seqs_, seq_id_, derived_ != nullptr,
                     derived_ != nullptr && o.seq->is_text() && (*derived_)(i));
    }
  }

  std::size_t content_size() const {
    return maps_.size() + ids_.size() + kinds_.size() + texts_.size() + ints_.size() + others_.size() +
           seqs_.size();
  }

  void finish(Writer& w) {
    object_actors_run_.flush();
    slot_actors_run_.flush();
    // Keys met one after the other mostly share their start ("payment:<id>:date" then
    // "payment:<id>:kind"): each tells how many bytes it shares with the one before (at most
    // kMaxSharedKeyBytes), cut at a character's start, and the rest.
    Writer keys;
    keys.count(keys_.size());
    std::string_view prev;
    for (std::string_view k : keys_) {
      std::size_t shared = 0;
      const std::size_t most = std::min({k.size(), prev.size(), kMaxSharedKeyBytes});
      while (shared < most && k[shared] == prev[shared]) ++shared;
      while (shared > 0 && shared < k.size() && (static_cast<unsigned char>(k[shared]) & 0xC0) == 0x80)
        --shared;
      keys.u64(shared);
      keys.text(k.substr(shared));
      prev = k;
    }
    const Writer* columns[] = {&keys,   &objects_, &object_actors_, &maps_,   &ids_, &slot_actors_,
                               &kinds_, &texts_,   &ints_,          &others_, &seqs_};
    std::size_t total = 16 * std::size(columns);
    for (const Writer* c : columns) total += c->size();
    w.reserve(w.size() + total);
    for (const Writer* c : columns) {
      w.count(c->size());
      w.raw(c->bytes_written());
    }
  }

 private:
  // A key's index in the segment's table. Keys in tables are views of the document's pool,
  // so their addresses tell them apart.
  std::uint32_t key(std::string_view k) {
    auto [it, fresh] = key_index_.try_emplace(k.data(), static_cast<std::uint32_t>(keys_.size()));
    if (fresh) {
      keys_.push_back(k);
      last_.push_back(nullptr);
    }
    return it->second;
  }

  void add_map(const Object& o) {
    const KeyTable& table = o.map->keys;
    list_.clear();
    multi_.clear();
    table.for_each([&](std::string_view k, const Slots& slots) {
      if (slots.size() > 1) multi_.emplace_back(list_.size(), slots.size());
      list_.push_back(key(k));
      return true;
    });
    // The key list: the last map's again (0), or its length + 1 and the keys, each as the
    // step from the one before in the segment's table (keys met in order step by one).
    if (has_list_ && list_ == prev_list_) {
      maps_.u64(0);
    } else {
      maps_.u64(list_.size() + 1);
      std::int64_t prev = -1;
      for (std::uint32_t k : list_) {
        maps_.i64(static_cast<std::int64_t>(k) - prev);
        prev = k;
      }
    }
    // Keys holding more than one value (after concurrent writes): where, and how many more.
    maps_.count(multi_.size());
    std::size_t at = 0;
    for (const auto& [pos, n] : multi_) {
      maps_.u64(pos - at);
      maps_.u64(n - 2);
      at = pos;
    }
    // Ids relative to the map's own: an entry's values were made by the ops after it, and
    // entries written alike have them in the same places as the last map.
    const std::uint64_t base = o.id.counter;
    ids_of_.clear();
    table.for_each([&](std::string_view, const Slots& slots) {
      for (const Slot& s : slots)
        ids_of_.emplace_back(static_cast<std::int64_t>(s.id.counter - base), s.id.actor);
      return true;
    });
    const bool same_ids = has_ids_ && ids_of_ == prev_ids_;
    maps_.boolean(same_ids);
    if (!same_ids) {
      for (const auto& [offset, actor] : ids_of_) {
        ids_.i64(offset);
        slot_actors_run_(actor);
      }
      prev_ids_.swap(ids_of_);
      has_ids_ = true;
    }
    std::size_t i = 0;
    table.for_each([&](std::string_view, const Slots& slots) {
      const ScalarValue* last = last_[list_[i++]];
      for (const Slot& s : slots) value(s, last);
      return true;
    });
    remember_last_scalars(table, list_, last_);
    prev_list_.swap(list_);
    has_list_ = true;
  }

  void value(const Slot& s, const ScalarValue* last) {
    if (s.obj != kNoObj) {
      kinds_.u8(kValueObject);
      return;
    }
    const ScalarValue& v = s.scalar;
    if (last != nullptr && *last == v) {
      kinds_.u8(kValueSame);
      return;
    }
    const auto* i = std::get_if<std::int64_t>(&v.v);
    const auto* t = std::get_if<Timestamp>(&v.v);
    if (last != nullptr) {
      if (const auto* li = std::get_if<std::int64_t>(&last->v); li != nullptr && i != nullptr) {
        kinds_.u8(kValueIntStep);
        ints_.i64(static_cast<std::int64_t>(wrap_diff(*i, *li)));
        return;
      }
      if (const auto* lt = std::get_if<Timestamp>(&last->v); lt != nullptr && t != nullptr) {
        kinds_.u8(kValueTimeStep);
        ints_.i64(static_cast<std::int64_t>(wrap_diff(t->millis, lt->millis)));
        return;
      }
    }
    if (const auto* str = std::get_if<std::string>(&v.v)) {
      const auto [seen, fresh] = text_index_.try_emplace(*str, text_index_.size());
      if (!fresh) {
        kinds_.u8(kValueTextSeen);
        ints_.u64(seen->second);
        return;
      }
      kinds_.u8(kValueText);
      texts_.text(*str);
    } else if (i != nullptr) {
      kinds_.u8(kValueInt);
      ints_.i64(*i);
    } else if (t != nullptr) {
      kinds_.u8(kValueTime);
      ints_.i64(t->millis);
    } else {
      kinds_.u8(kValueOther);
      write_scalar(others_, v);
    }
  }

  const Document::Impl& d_;
  // Set in the derived form: whether a text is written derived from the history.
  const std::function<bool(std::uint32_t)>* derived_;
  std::unordered_map<const char*, std::uint32_t> key_index_;
  std::vector<std::string_view> keys_;
  std::vector<const ScalarValue*> last_;                            // by key index
  std::unordered_map<std::string_view, std::uint64_t> text_index_;  // texts written, in order
  std::vector<std::uint32_t> list_;
  std::vector<std::uint32_t> prev_list_;
  bool has_list_ = false;
  std::vector<std::pair<std::size_t, std::size_t>> multi_;
  std::vector<std::pair<std::int64_t, std::uint32_t>> ids_of_;
  std::vector<std::pair<std::int64_t, std::uint32_t>> prev_ids_;
  bool has_ids_ = false;
  Writer objects_;
  Writer object_actors_;
  Writer maps_;
  Writer ids_;
  Writer slot_actors_;
  Writer kinds_;
  Writer texts_;
  Writer ints_;
  Writer others_;
  Writer seqs_;
  ActorRunWriter object_actors_run_{object_actors_};
  ActorRunWriter slot_actors_run_{slot_actors_};
  IdWriter seq_id_{seqs_};
  std::uint64_t last_object_ = 0;
};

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
                                   std::size_t close_at, Writer& w,
                                   const std::function<bool(std::uint32_t)>* derived) {
  ColumnWriter columns(d, derived);
  std::uint32_t i = first;
  while (i < end) {
    columns.add(i);
    ++i;
    if (columns.content_size() >= close_at) break;
    // A large root (a register's thousands of keys) closes its segment: an edit of one
    // entry then writes again only the entries near it, never the root's keys.
    if (i == 1 && columns.content_size() >= kRootAloneBytes) break;
  }
  columns.finish(w);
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
  StateReader(Document::Impl& d, std::uint64_t copies) : d_(d), copies_left_(copies) {}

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
                     const std::vector<std::size_t>& counts, const std::vector<std::uint8_t>& forms,
                     std::size_t change_count, std::vector<DerivedText>* derived) {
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
    // With room for the objects of the changes saved after the state, which the load
    // applies next: the first of them would otherwise move every object to fresh memory.
    d_.objects.reserve(objects + objects / 8 + 16);
    d_.object_index.reserve(objects);
    std::vector<std::size_t> content_at(segments.size());
    std::vector<std::vector<std::string_view>> keys(segments.size());
    std::vector<std::vector<Reader>> columns(segments.size());
    for (std::size_t s = 0; s < segments.size(); ++s) {
      if (forms[s] == kStateRecordsForm) continue;
      Reader r(segments[s]);
      RESULT_TRY(columns[s], split_columns(r));
    }
    reserve_keys(segments, forms, columns);
    for (std::size_t s = 0; s < segments.size(); ++s) {
      Reader r(segments[s]);
      if (forms[s] != kStateRecordsForm) {
        RESULT_TRY_VOID(read_object_columns(columns[s], counts[s], s == 0, forms[s] >= kStateSharedKeysForm));
      } else {
        r_ = &r;
        RESULT_TRY_VOID(read_keys());
        last_counter_ = 0;
        for (std::size_t k = 0; k < counts[s]; ++k) {
          if (s == 0 && k == 0) continue;  // the root, which every document has
          RESULT_TRY_VOID(read_object());
        }
        content_at[s] = r.offset();
      }
      keys[s] = std::move(keys_);
    }
    RESULT_TRY_VOID(index_objects(header));
    claimed_.assign(d_.objects.size(), false);
    std::uint32_t first = 0;
    for (std::size_t s = 0; s < segments.size(); ++s) {
      keys_ = std::move(keys[s]);
      const auto end = static_cast<std::uint32_t>(first + counts[s]);
      last_counter_ = 0;
      if (forms[s] != kStateRecordsForm) {
        if (forms[s] == kStateDerivedForm && derived == nullptr)
          return header.fail(DecodeErrorKind::invalid_tag);
        derived_ = forms[s] == kStateDerivedForm ? derived : nullptr;
        RESULT_TRY_VOID(read_content_columns(columns[s], first, end, forms[s] >= kStateSharedKeysForm));
        derived_ = nullptr;
      } else {
        Reader contents(segments[s].subspan(content_at[s]));
        r_ = &contents;
        RESULT_TRY_VOID(read_contents(first, end));
        RESULT_TRY_VOID(contents.finish());
      }
      first = end;
    }
    return {};
  }

 private:
  // The columns of a segment in the columns form, each as long as it says.
  static Decoded<std::vector<Reader>> split_columns(Reader& r) {
    std::vector<Reader> columns;
    columns.reserve(kColumnCount);
    for (std::size_t c = 0; c < kColumnCount; ++c) {
      RESULT_TRY(const std::size_t n, r.count(1));
      RESULT_TRY(const auto bytes, r.raw(n));
      columns.emplace_back(bytes);
    }
    RESULT_TRY_VOID(r.finish());
    return columns;
  }

  // The actors of consecutive ids, as runs of (actor, how many).
  class ActorRuns {
   public:
    ActorRuns(Reader& r, std::size_t actors) : r_(r), actors_(actors) {}
    Decoded<std::uint32_t> next() {
      if (left_ == 0) {
        const std::size_t at = r_.offset();
        RESULT_TRY(actor_, r_.u32());
        RESULT_TRY(left_, r_.u64());
        if (actor_ >= actors_ || left_ == 0) return r_.fail(DecodeErrorKind::out_of_range, at);
      }
      --left_;
      return actor_;
    }
    Decoded<void> finish() {
      if (left_ != 0) return r_.fail(DecodeErrorKind::invalid_value);
      return r_.finish();
    }

   private:
    Reader& r_;
    std::size_t actors_;
    std::uint32_t actor_ = 0;
    std::uint64_t left_ = 0;
  };

  // Sizes the key pool once for the keys the segments' tables list, so that it is not
  // rebuilt at each doubling as the segments are read. The tables repeat some of each
  // other's keys (an entry's field names), so the pool is sized to hold the listed keys at a
  // fuller load than it grows at, and grows only if more of them than that are distinct. The
  // counts are as each table's reader checks them (a byte or two each at least, within its
  // segment) and the room asked for stays under a ceiling: a pool that needs more grows as
  // its keys are really met.
  void reserve_keys(const std::vector<std::span<const std::uint8_t>>& segments,
                    const std::vector<std::uint8_t>& forms, const std::vector<std::vector<Reader>>& columns) {
    std::size_t total = 0;
    for (std::size_t s = 0; s < segments.size(); ++s) {
      Reader r = forms[s] == kStateRecordsForm ? Reader(segments[s]) : columns[s][kKeyColumn];
      const auto n = r.count(forms[s] >= kStateSharedKeysForm ? 2 : 1);
      if (n) total += *n;
    }
    d_.key_pool.reserve(std::min(total, kMostKeysListed) / 2);
  }

  // A key table whose keys each tell the bytes they share with the one before (whole
  // characters) and the rest.
  Decoded<void> read_shared_keys(Reader& r) {
    keys_.clear();
    // What the keys rebuild to: within deflate's ratio of the column's bytes, and within the
    // cap of what a whole save may inflate to.
    const std::uint64_t most = kMaxKeyRatio * r.remaining() + 64;
    std::uint64_t rebuilt = 0;
    RESULT_TRY(const std::size_t nkeys, r.count(2));
    keys_.reserve(nkeys);
    d_.key_pool.reserve(nkeys);
    // The keys are rebuilt a batch at a time and then pooled, each pool line fetched a few
    // keys ahead. A batch holds a few dozen keys or a few dozen KiB, whichever comes first.
    std::size_t prev_at = 0;
    std::size_t prev_size = 0;
    batch_.clear();
    batch_ends_.clear();
    for (std::size_t i = 0; i < nkeys; ++i) {
      const std::size_t at = r.offset();
      RESULT_TRY(const std::uint64_t shared, r.u64());
      RESULT_TRY(const std::string_view rest, state_text_view(r));
      const std::string_view prev = batch_ends_.empty() && i > 0 ? keys_.back()
                                                                  : std::string_view(batch_).substr(prev_at, prev_size);
      if (shared > prev.size() ||
          (shared < prev.size() && (static_cast<unsigned char>(prev[shared]) & 0xC0) == 0x80))
        return r.fail(DecodeErrorKind::invalid_value, at);
      rebuilt += shared + rest.size();
      key_bytes_ += shared + rest.size();
      if (rebuilt > most || key_bytes_ > kMaxSavedBytes) return r.fail(DecodeErrorKind::count_too_large, at);
      key_.assign(prev.data(), static_cast<std::size_t>(shared));
      key_.append(rest);
      prev_at = batch_.size();
      prev_size = key_.size();
      batch_ += key_;
      batch_ends_.push_back(batch_.size());
      if (batch_ends_.size() == kKeyBatch || batch_.size() >= kKeyBatchBytes || i + 1 == nkeys) pool_batch();
    }
    return {};
  }

  // Pools the keys of the batch in order, each pool line fetched a few keys ahead.
  void pool_batch() {
    constexpr std::size_t kAhead = 8;
    const std::size_t n = batch_ends_.size();
    batch_hashes_.resize(n);
    std::size_t from = 0;
    for (std::size_t k = 0; k < n; ++k) {
      batch_hashes_[k] = KeyPool::hash(std::string_view(batch_).substr(from, batch_ends_[k] - from));
      from = batch_ends_[k];
    }
    from = 0;
    for (std::size_t k = 0; k < n; ++k) {
      if (k + kAhead < n) d_.key_pool.prefetch(batch_hashes_[k + kAhead]);
      const std::string_view key = std::string_view(batch_).substr(from, batch_ends_[k] - from);
      keys_.push_back(d_.key_pool.intern(key, batch_hashes_[k]));
      from = batch_ends_[k];
    }
    batch_.clear();
    batch_ends_.clear();
  }

  // The key table and the objects (type, id) of a segment in columns.
  Decoded<void> read_object_columns(std::vector<Reader>& c, std::size_t count, bool has_root,
                                    bool shared_keys) {
    r_ = &c[kKeyColumn];
    if (shared_keys) {
      RESULT_TRY_VOID(read_shared_keys(c[kKeyColumn]));
    } else {
      RESULT_TRY_VOID(read_keys());
    }
    RESULT_TRY_VOID(c[kKeyColumn].finish());
    Reader& objects = c[kObjectColumn];
    ActorRuns actors(c[kObjectActorColumn], d_.actors.size());
    std::uint64_t last = 0;
    for (std::size_t k = has_root ? 1 : 0; k < count; ++k) {
      const std::size_t at = objects.offset();
      RESULT_TRY(const std::uint8_t type, objects.u8());
      if (type > static_cast<std::uint8_t>(ObjType::text))
        return objects.fail(DecodeErrorKind::invalid_tag, at);
      RESULT_TRY(const std::int64_t delta, objects.i64());
      RESULT_TRY(const std::uint32_t actor, actors.next());
      const OpId id{last + static_cast<std::uint64_t>(delta), actor};
      last = id.counter;
      if (id.counter == 0 || id.counter > d_.max_op) return objects.fail(DecodeErrorKind::out_of_range, at);
      d_.push_object(static_cast<ObjType>(type), id);
    }
    RESULT_TRY_VOID(objects.finish());
    return actors.finish();
  }

  Decoded<void> read_content_columns(std::vector<Reader>& c, std::uint32_t first, std::uint32_t end,
                                     bool shared_form) {
    rank_keys();
    texts_seen_.clear();
    texts_by_number_ = shared_form;
    last_.assign(keys_.size(), nullptr);
    has_list_ = false;
    has_ids_ = false;
    ActorRuns actors(c[kSlotActorColumn], d_.actors.size());
    r_ = &c[kSeqColumn];
    for (std::uint32_t i = first; i < end; ++i) {
      if (d_.objects[i].map) {
        RESULT_TRY_VOID(read_map_columns(c, actors, i));
      } else {
        RESULT_TRY_VOID(read_sequence(i));
      }
    }
    RESULT_TRY_VOID(actors.finish());
    for (std::size_t k = kMapColumn; k < kColumnCount; ++k)
      if (k != kSlotActorColumn) RESULT_TRY_VOID(c[k].finish());
    return {};
  }

  Decoded<void> read_map_columns(std::vector<Reader>& c, ActorRuns& actors, std::uint32_t obj) {
    Reader& maps = c[kMapColumn];
    Reader& ids = c[kIdColumn];
    Reader& kinds = c[kKindColumn];
    const std::size_t map_at = maps.offset();
    RESULT_TRY(const std::uint64_t head, maps.u64());
    if (head == 0) {
      // The last map's keys again, checked when they were read.
      if (!has_list_) return maps.fail(DecodeErrorKind::invalid_value, map_at);
    } else {
      const std::uint64_t n = head - 1;
      if (n > maps.remaining()) return maps.fail(DecodeErrorKind::count_too_large, map_at);
      list_.clear();
      list_.reserve(static_cast<std::size_t>(n));
      std::int64_t prev = -1;
      for (std::uint64_t i = 0; i < n; ++i) {
        const std::size_t at = maps.offset();
        RESULT_TRY(const std::int64_t step, maps.i64());
        const std::uint64_t k64 = static_cast<std::uint64_t>(prev) + static_cast<std::uint64_t>(step);
        if (k64 >= keys_.size()) return maps.fail(DecodeErrorKind::invalid_value, at);
        const auto k = static_cast<std::uint32_t>(k64);
        prev = k;
        if (i > 0 && !(by_rank_ ? ranks_[list_.back()] < ranks_[k] : keys_[list_.back()] < keys_[k]))
          return maps.fail(DecodeErrorKind::invalid_value, at);
        list_.push_back(k);
      }
      has_list_ = true;
    }
    const std::size_t nkeys = list_.size();
    RESULT_TRY(const std::size_t nmulti, maps.count(2));
    multi_.clear();
    std::size_t nvalues = nkeys;
    for (std::size_t m = 0; m < nmulti; ++m) {
      const std::size_t at = maps.offset();
      RESULT_TRY(const std::uint64_t gap, maps.u64());
      RESULT_TRY(const std::uint64_t more, maps.u64());
      const std::uint64_t pos = m == 0 ? gap : multi_.back().first + gap;
      if ((m > 0 && gap == 0) || gap >= nkeys || pos >= nkeys || more > kMaxValuesPerKey - 2)
        return maps.fail(DecodeErrorKind::invalid_value, at);
      multi_.emplace_back(static_cast<std::uint32_t>(pos), static_cast<std::uint32_t>(more + 2));
      nvalues += static_cast<std::size_t>(more) + 1;
    }
    // The ids: those of the last map written out, again, or each read.
    RESULT_TRY(const bool same_ids, maps.boolean());
    if (same_ids && (!has_ids_ || ids_of_.size() != nvalues))
      return maps.fail(DecodeErrorKind::invalid_value);
    if (!same_ids) {
      ids_of_.clear();
      has_ids_ = true;
    }
    // Every value takes a byte of the kinds column at least.
    if (nkeys > kinds.remaining()) return kinds.fail(DecodeErrorKind::count_too_large);
    KeyTable& table = d_.objects[obj].map->keys;
    table.start_in(&d_.arena, nkeys);
    const std::uint64_t base = d_.objects[obj].id.counter;
    std::size_t next_multi = 0;
    std::size_t value_at = 0;
    for (std::size_t p = 0; p < nkeys; ++p) {
      const std::uint32_t k = list_[p];
      std::size_t nslots = 1;
      if (next_multi < multi_.size() && multi_[next_multi].first == p) nslots = multi_[next_multi++].second;
      Slots& slots = table.append(keys_[k]);
      const ScalarValue* last = last_[k];
      for (std::size_t j = 0; j < nslots; ++j) {
        const std::size_t at = ids.offset();
        OpId id;
        if (same_ids) {
          const auto& [offset, actor] = ids_of_[value_at++];
          id = OpId{base + static_cast<std::uint64_t>(offset), actor};
        } else {
          RESULT_TRY(const std::int64_t offset, ids.i64());
          RESULT_TRY(const std::uint32_t actor, actors.next());
          id = OpId{base + static_cast<std::uint64_t>(offset), actor};
          ids_of_.emplace_back(offset, actor);
        }
        if (id.counter == 0 || id.counter > d_.max_op) return ids.fail(DecodeErrorKind::out_of_range, at);
        if (j > 0 && !d_.id_greater(id, slots.back().id)) return ids.fail(DecodeErrorKind::invalid_value, at);
        Slot& s = slots.emplace_last(id);
        RESULT_TRY_VOID(read_value_column(c, kinds, last, id, obj, s));
      }
    }
    remember_last_scalars(table, list_, last_);
    return {};
  }

  Decoded<void> read_value_column(std::vector<Reader>& c, Reader& kinds, const ScalarValue* last, OpId id,
                                  std::uint32_t obj, Slot& s) {
    const std::size_t at = kinds.offset();
    RESULT_TRY(const std::uint8_t kind, kinds.u8());
    switch (kind) {
      case kValueObject: {
        RESULT_TRY(s.obj, claim(id, obj));
        return {};
      }
      case kValueText: {
        RESULT_TRY(const std::string_view text, state_text_view(c[kTextColumn]));
        s.scalar.v.emplace<std::string>(text);
        texts_seen_.push_back(text);
        return {};
      }
      case kValueTextSeen: {
        if (!texts_by_number_) return kinds.fail(DecodeErrorKind::invalid_tag, at);
        RESULT_TRY(const std::uint64_t n, c[kIntColumn].u64());
        if (n >= texts_seen_.size()) break;
        const std::string_view seen = texts_seen_[static_cast<std::size_t>(n)];
        if (!copy(seen.size())) return kinds.fail(DecodeErrorKind::count_too_large, at);
        s.scalar.v.emplace<std::string>(seen);
        return {};
      }
      case kValueInt: {
        RESULT_TRY(const std::int64_t x, c[kIntColumn].i64());
        s.scalar.v.emplace<std::int64_t>(x);
        return {};
      }
      case kValueTime: {
        RESULT_TRY(const std::int64_t x, c[kIntColumn].i64());
        s.scalar.v.emplace<Timestamp>(Timestamp{x});
        return {};
      }
      case kValueOther: {
        RESULT_TRY(s.scalar, read_scalar(c[kOtherColumn]));
        return {};
      }
      case kValueSame: {
        if (last == nullptr) break;
        const auto* bytes = std::get_if<Bytes>(&last->v);
        const auto* str = std::get_if<std::string>(&last->v);
        const std::size_t size = str != nullptr ? str->size() : bytes != nullptr ? bytes->size() : 0;
        if (!copy(size)) return kinds.fail(DecodeErrorKind::count_too_large, at);
        // The slot holds nothing yet: a text is made in place rather than assigned.
        if (const auto* text = str)
          s.scalar.v.emplace<std::string>(*text);
        else
          s.scalar = *last;
        return {};
      }
      case kValueIntStep:
      case kValueTimeStep: {
        const auto* li = last == nullptr ? nullptr : std::get_if<std::int64_t>(&last->v);
        const auto* lt = last == nullptr ? nullptr : std::get_if<Timestamp>(&last->v);
        if (kind == kValueIntStep ? li == nullptr : lt == nullptr) break;
        RESULT_TRY(const std::int64_t step, c[kIntColumn].i64());
        const std::uint64_t from = static_cast<std::uint64_t>(kind == kValueIntStep ? *li : lt->millis);
        const auto x = static_cast<std::int64_t>(from + static_cast<std::uint64_t>(step));
        if (kind == kValueIntStep)
          s.scalar.v.emplace<std::int64_t>(x);
        else
          s.scalar.v.emplace<Timestamp>(Timestamp{x});
        return {};
      }
      default: return kinds.fail(DecodeErrorKind::invalid_tag, at);
    }
    // A value relative to one the key never held, or a text not met yet.
    return kinds.fail(DecodeErrorKind::invalid_value, at);
  }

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
    std::size_t npieces = 0;
    if (derived_ != nullptr) {
      const std::size_t at = r_->offset();
      RESULT_TRY(const std::uint64_t form, r_->u64());
      if ((form & 1) != 0) {
        if (form != kDerivedText || !seq.is_text()) return r_->fail(DecodeErrorKind::invalid_value, at);
        DerivedText t{obj, 0, 0};
        RESULT_TRY(t.length, r_->u64());
        RESULT_TRY(t.visible, r_->u64());
        if (t.visible > t.length) return r_->fail(DecodeErrorKind::invalid_value, at);
        derived_->push_back(t);
        return {};
      }
      // A tombstone takes four bytes at least: id, length, flag.
      npieces = static_cast<std::size_t>(form >> 1);
      if (npieces > r_->remaining() / 4) return r_->fail(DecodeErrorKind::count_too_large, at);
    } else {
      RESULT_TRY(npieces, r_->count(4));
    }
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

  // A byte or two of input may name a long text or bytes value met before (a value the same
  // as the last, a text by number): such copies are capped together, as the values were
  // when each was written out, rather than made once per byte of input.
  bool copy(std::uint64_t bytes) {
    if (bytes > copies_left_) return false;
    copies_left_ -= bytes;
    return true;
  }

  Document::Impl& d_;
  std::uint64_t copies_left_;  // bytes of such copies still allowed
  Reader* r_ = nullptr;
  // Where a segment of the derived form lists the texts it leaves to the history.
  std::vector<DerivedText>* derived_ = nullptr;
  std::vector<std::string_view> keys_;
  std::string key_;  // a key being put together
  // Keys rebuilt and not pooled yet: their bytes end to end, where each ends, their hashes.
  static constexpr std::size_t kKeyBatch = 64;
  static constexpr std::size_t kKeyBatchBytes = 64 << 10;
  std::string batch_;
  std::vector<std::size_t> batch_ends_;
  std::vector<std::size_t> batch_hashes_;
  std::uint64_t key_bytes_ = 0;  // what every shared-keys table rebuilt so far
  std::vector<std::uint32_t> ranks_;
  bool by_rank_ = true;
  static constexpr std::size_t kRankedKeys = 512;
  std::vector<bool> claimed_;
  std::uint64_t last_counter_ = 0;
  // The columns form: the last map's key list, its keys holding several values (place,
  // how many), and each key's last scalar value.
  std::vector<std::uint32_t> list_;
  bool has_list_ = false;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> multi_;
  std::vector<const ScalarValue*> last_;
  // The texts the segment's texts column held so far (views of the inflated segment), which
  // later values of the shared-keys form name by number.
  std::vector<std::string_view> texts_seen_;
  bool texts_by_number_ = false;
  // The last map's value ids written out (offset from the map's counter, actor).
  std::vector<std::pair<std::int64_t, std::uint32_t>> ids_of_;
  bool has_ids_ = false;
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
  return StateReader(d, 0).read(r, change_count);
}

Decoded<void> decode_state(Document::Impl& d, std::span<const std::uint8_t> header,
                           const std::vector<std::span<const std::uint8_t>>& segments,
                           const std::vector<std::size_t>& counts, const std::vector<std::uint8_t>& forms,
                           std::size_t change_count, std::vector<DerivedText>* derived,
                           std::uint64_t copied_bytes) {
  const ArenaOpen open(d.arena);
  Reader r(header);
  return StateReader(d, copied_bytes).read(r, segments, counts, forms, change_count, derived);
}

}  // namespace crdt::detail
