// The document's state: actors, objects, the change log, heads, the open transaction and
// its undo log, and the queue of changes waiting for dependencies.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "block_vector.h"
#include "change_codec.h"
#include "deflate_container.h"
#include "hash_index.h"
#include "crdt/document.h"
#include "key_pool.h"
#include "keyed_hash.h"
#include "load_arena.h"
#include "object_index.h"
#include "op.h"
#include "sequence.h"
#include "small_vector.h"

namespace crdt {

namespace detail {

inline constexpr std::uint32_t kNoObj = UINT32_MAX;
// Live values one map key may hold: one per actor writing it concurrently.
inline constexpr std::size_t kMaxValuesPerKey = 1024;
// Changes a peer may leave waiting for dependencies it never sends.
inline constexpr std::size_t kMaxQueuedChanges = std::size_t{1} << 14;
inline constexpr std::size_t kMaxQueuedBytes = std::size_t{16} << 20;

// One live value of a map key; a key holds several only after concurrent writes.
struct Slot {
  OpId id;
  std::uint32_t obj = kNoObj;  // object index, or kNoObj for a scalar
  ScalarValue scalar;
};

// The live values of one key in ascending id order (the last is visible). Almost every
// key has exactly one, kept inline so that a write allocates nothing here.
class Slots {
 public:
  Slots() = default;
  Slots(const Slots& o)
      : one_(o.one_),
        many_(o.many_ ? std::make_unique<std::vector<Slot>>(*o.many_) : nullptr) {}
  Slots& operator=(const Slots& o) {
    if (this != &o) *this = Slots(o);
    return *this;
  }
  Slots(Slots&&) noexcept = default;
  Slots& operator=(Slots&&) noexcept = default;

  bool empty() const { return many_ ? many_->empty() : !has_one(); }
  const Slot* begin() const { return many_ ? many_->data() : &one_; }
  const Slot* end() const { return many_ ? many_->data() + many_->size() : &one_ + (has_one() ? 1 : 0); }
  Slot* begin() { return many_ ? many_->data() : &one_; }
  Slot* end() { return many_ ? many_->data() + many_->size() : &one_ + (has_one() ? 1 : 0); }
  const Slot& back() const { return many_ ? many_->back() : one_; }

  std::size_t size() const { return static_cast<std::size_t>(end() - begin()); }

  // Adds a value with id `id`, greater than every id there (as a saved state lists them),
  // and returns it to be filled.
  Slot& emplace_last(OpId id) {
    if (!many_ && !has_one()) {
      // A key's first value: the slot is as made (or as emptied), with nothing to drop.
      one_.id = id;
      one_.obj = kNoObj;
      if (one_.scalar.v.index() != 0) one_.scalar = ScalarValue{};
      return one_;
    }
    if (!many_) {
      many_ = std::make_unique<std::vector<Slot>>();
      many_->push_back(std::move(one_));
      one_ = Slot{};
    }
    Slot& s = many_->emplace_back();
    s.id = id;
    return s;
  }

  // Removes the values whose ids are in `pred` and the earlier values of the writing op's
  // own actor (it saw them: an actor's ops apply in counter order everywhere), then adds
  // `added` in id order. The second rule keeps one peer from piling up values on one key
  // with writes that name no predecessor.
  template <class Greater>
  void update(const OpId& by, const std::vector<OpId>& pred, std::optional<Slot> added,
              const Greater& greater) {
    auto in_pred = [&](const Slot& s) {
      return (s.id.actor == by.actor && s.id.counter < by.counter) ||
             std::find(pred.begin(), pred.end(), s.id) != pred.end();
    };
    if (!many_) {
      if (!has_one() || in_pred(one_)) {
        one_ = added ? std::move(*added) : Slot{};
        return;
      }
      if (!added) return;
      many_ = std::make_unique<std::vector<Slot>>();
      many_->push_back(std::move(one_));
      one_ = Slot{};
    }
    std::erase_if(*many_, in_pred);
    if (added) {
      auto at =
          std::find_if(many_->begin(), many_->end(), [&](const Slot& x) { return greater(x.id, added->id); });
      many_->insert(at, std::move(*added));
    }
    if (many_->size() <= 1) {
      if (!many_->empty()) one_ = std::move(many_->front());
      many_.reset();
    }
  }

 private:
  // Whether one_ holds a value: no op has counter 0. A table of thousands of maps of 30
  // keys each holds this class by the hundred thousand, so it carries no flag.
  bool has_one() const { return one_.id.counter != 0; }
  Slot one_;
  std::unique_ptr<std::vector<Slot>> many_;
};

// The keys of one map in ascending byte order. Keys are views of the document's key pool:
// thousands of entries repeat the same keys. A small map (nearly all of them: an entry has
// about 30 keys) is one sorted array, one allocation; a large one becomes a tree so that an
// insert costs no shift of thousands of entries.
class KeyTable {
 public:
  std::size_t size() const { return tree_ ? tree_->size() : flat_.size(); }

  const Slots* find(std::string_view key) const { return const_cast<KeyTable*>(this)->find(key); }
  Slots* find(std::string_view key) {
    if (tree_) {
      auto it = tree_->find(key);
      return it == tree_->end() ? nullptr : &it->second;
    }
    auto it = lower(key);
    return it != flat_.end() && it->key == key ? &it->slots : nullptr;
  }
  // Adds an absent key (a view that outlives the table) with no values yet.
  Slots& add(std::string_view key) {
    if (tree_) return (*tree_)[key];
    if (flat_.size() >= kFlatMax) {
      tree_ = make_tree();
      for (Entry& e : flat_) tree_->emplace_hint(tree_->end(), e.key, std::move(e.slots));
      flat_ = {};
      return (*tree_)[key];
    }
    return flat_.insert(lower(key), Entry{key, Slots{}})->slots;
  }
  // Adds a key greater than every key there, as a saved state lists them.
  Slots& append(std::string_view key) {
    if (!tree_ && flat_.size() < kFlatMax) return flat_.emplace_back(key).slots;
    if (!tree_) {
      tree_ = make_tree();
      for (Entry& e : flat_) tree_->emplace_hint(tree_->end(), e.key, std::move(e.slots));
      flat_ = {};
    }
    return tree_->emplace_hint(tree_->end(), key, Slots{})->second;
  }
  void erase(std::string_view key) {
    if (tree_) {
      tree_->erase(key);
      return;
    }
    auto it = lower(key);
    if (it != flat_.end() && it->key == key) flat_.erase(it);
  }
  // An empty table's room for `n` keys, taken from `arena` while it is open.
  void start_in(LoadArena* arena, std::size_t n) {
    if (!tree_ && flat_.empty() && flat_.capacity() == 0) flat_ = Flat(ArenaAllocator<Entry>(arena));
    reserve(n);
  }
  // Room for `more` keys beyond the current ones, while the table is an array.
  void reserve(std::size_t more) {
    if (!tree_ && flat_.size() + more <= kFlatMax) flat_.reserve(flat_.size() + more);
  }
  // Calls f(key, slots) in key order while it returns true.
  template <class F>
  void for_each(F&& f) const {
    if (tree_) {
      for (const auto& [k, slots] : *tree_)
        if (!f(k, slots)) return;
      return;
    }
    for (const Entry& e : flat_)
      if (!f(e.key, e.slots)) return;
  }

 private:
  static constexpr std::size_t kFlatMax = 64;
  struct Entry {
    Entry(std::string_view k, Slots s) : key(k), slots(std::move(s)) {}
    // Made in place with no values, as a load appends them.
    explicit Entry(std::string_view k) : key(k) {}
    std::string_view key;
    Slots slots;
  };
  using Flat = std::vector<Entry, ArenaAllocator<Entry>>;
  // A large map's nodes come from the same arena as its array did: a register's root holds
  // thousands of keys, one node each.
  using Tree = std::map<std::string_view, Slots, std::less<>,
                        ArenaAllocator<std::pair<const std::string_view, Slots>>>;
  std::unique_ptr<Tree> make_tree() const {
    return std::make_unique<Tree>(ArenaAllocator<std::pair<const std::string_view, Slots>>(flat_.get_allocator().arena));
  }
  Flat::iterator lower(std::string_view key) {
    return std::lower_bound(flat_.begin(), flat_.end(), key,
                            [](const Entry& e, std::string_view k) { return e.key < k; });
  }
  Flat flat_;
  std::unique_ptr<Tree> tree_;
};

struct MapState {
  KeyTable keys;
};

// Frees a map's state, or only ends it when it lies in a load arena (a load makes thousands
// of them at once: one arena bump each rather than a heap block).
struct MapStateDelete {
  bool in_arena = false;
  void operator()(MapState* m) const {
    if (in_arena)
      m->~MapState();
    else
      delete m;
  }
};
using MapStatePtr = std::unique_ptr<MapState, MapStateDelete>;

struct Object {
  ObjType type = ObjType::map;
  OpId id;
  MapStatePtr map;
  std::unique_ptr<Sequence> seq;
};

// One entry of the change log. A commit per keystroke makes hundreds of thousands of them:
// the dependencies and a small body sit in the entry itself.
struct StoredChange {
  ChangeHash hash{};
  std::uint64_t seq = 0;
  std::uint64_t start_op = 0;
  std::uint64_t op_count = 0;
  std::int64_t time = 0;
  std::uint32_t actor = 0;
  std::uint32_t segment = UINT32_MAX;
  std::uint32_t body_at = 0;
  std::uint32_t body_size = 0;
  SmallVector<std::uint32_t, 2> deps;  // log indices, in ascending order of their hashes
  SmallVector<std::uint8_t, 24> body;  // empty while the body lies in a loaded save's segment
  OptionalText message;
};

// Changes [first, first + count) of a save, deflated on their own. A loaded document keeps
// its save's segments rather than every body inflated (bodies are read again only for
// history and sync), and a save reuses the full segments of the previous one.
struct Segment {
  std::size_t first = 0;
  std::size_t count = 0;
  std::uint64_t raw_size = 0;
  std::shared_ptr<const std::vector<std::uint8_t>> deflated;
  // The inflated size of the records in columns; 0 when they are deflated as they are.
  std::uint64_t columns_size = 0;
};

// How a state segment's objects are written: record by record (saves before version 6), in
// columns (state_codec.cc), in columns whose key texts each tell the bytes they share with
// the key before and whose values may name a text met before, or in those columns where a
// text may be derived from the history (from version 7; derived_text.h), the form saves
// write now.
inline constexpr std::uint8_t kStateRecordsForm = 0;
inline constexpr std::uint8_t kStateColumnsForm = 1;
inline constexpr std::uint8_t kStateSharedKeysForm = 2;
inline constexpr std::uint8_t kStateDerivedForm = 3;

// Objects [first, end) of the materialised state as the last save or load had them,
// deflated; no bytes once one of them changed.
struct StateSegment {
  std::uint32_t first = 0;
  std::uint32_t end = 0;
  std::uint64_t raw_size = 0;
  std::shared_ptr<const std::vector<std::uint8_t>> deflated;
  std::uint8_t form = kStateRecordsForm;
};

struct ActorState {
  std::uint64_t seq = 0;
  std::uint64_t last_op = 0;
};

// One step of the undo log, small because typing makes one per keystroke. A map step
// names its saved key state in the side log of map steps.
struct Undo {
  enum class Kind : std::uint8_t { map_slots, map_added, seq_insert, seq_delete, obj_create };
  Kind kind;
  std::uint32_t obj = 0;
  std::uint32_t actor = 0;  // sequences; for a map step, the index of its saved state
  std::uint64_t counter = 0;
  std::uint64_t n = 0;
};

struct MapUndo {
  std::string_view key;
  Slots slots;
};

// The hash a log index stands for: a change of `log`, or (kUnread | k) the k-th saved head
// of a history not read yet.
struct LogHashes {
  static constexpr std::uint32_t kUnread = std::uint32_t{1} << 31;
  const BlockVector<StoredChange>* log = nullptr;
  const std::vector<ChangeHash>* unread = nullptr;
  const ChangeHash& operator()(std::uint32_t v) const {
    return (v & kUnread) != 0 ? (*unread)[v & ~kUnread] : (*log)[v].hash;
  }
};
using LogIndex = HashIndex<LogHashes>;

struct OpIdHash {
  std::size_t operator()(const OpId& id) const {
    return std::hash<std::uint64_t>()(id.counter * 1000003u ^ id.actor);
  }
};

struct HistoryRead;  // storage.cc

}  // namespace detail

struct Document::Impl {
  explicit Impl(ActorId actor);
  // Wipes the change bodies and saved bytes the document held last: a vault's documents go
  // when it locks, and what they decrypted must not stay readable in freed memory.
  ~Impl();
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;

  // Actors.
  ActorId actor;
  std::optional<std::uint32_t> actor_slot;  // `actor` in the table, once it has written
  std::uint32_t own_actor() {
    if (!actor_slot) actor_slot = intern(actor);
    return *actor_slot;
  }
  std::vector<ActorId> actors;
  std::unordered_map<std::string, std::uint32_t> actor_index;
  std::vector<detail::ActorState> actor_state;
  std::uint32_t intern(const ActorId& a);
  std::optional<std::uint32_t> find_actor(const ActorId& a) const;
  bool id_greater(const OpId& a, const OpId& b) const {
    if (a.counter != b.counter) return a.counter > b.counter;
    return actors[a.actor] > actors[b.actor];
  }

  // Objects. The arena outlives the key tables it holds.
  detail::LoadArena arena;
  detail::KeyPool key_pool{&arena};
  std::string_view pooled(std::string_view key) { return key_pool.intern(key); }
  std::vector<detail::Object> objects;
  detail::ObjectIndex object_index;
  detail::IdGreater greater;
  Result<std::uint32_t> object(ObjId id) const;
  Result<std::uint32_t> map_object(ObjId id) const;
  Result<std::uint32_t> seq_object(ObjId id, bool text) const;
  std::uint32_t create_object(ObjType type, OpId id);
  // Appends an object, leaving the index to the caller.
  void push_object(ObjType type, OpId id);
  Value value_of(const detail::Slot& s) const;
  Value value_of(const Value& v) const { return v; }

  // History.
  detail::BlockVector<detail::StoredChange> log;
  detail::LogIndex by_hash{detail::LogHashes{&log, &unread_heads}};
  std::vector<ChangeHash> heads;
  std::uint64_t max_op = 0;
  std::size_t saved_upto = 0;
  std::vector<detail::DecodedChange> queue;
  // Segments of the save the document was loaded from, which lazy bodies point into.
  std::vector<detail::Segment> loaded_segments;
  std::vector<std::uint8_t> loaded_dict;
  // Full segments covering a prefix of the log, as the next save writes them, and the
  // dictionary their first one gives the others.
  mutable std::vector<detail::Segment> save_cache;
  mutable std::vector<std::uint8_t> save_dict;
  // The last segment inflated to read a body.
  mutable std::uint32_t inflated_segment = UINT32_MAX;
  mutable std::vector<std::uint8_t> inflated;
  std::span<const std::uint8_t> body_of(const detail::StoredChange& c) const;
  // The hashes in `queue`, the bytes its changes hold, and (at least) the hashes they wait for.
  std::unordered_set<ChangeHash, detail::ChangeHashHash> queued_index;
  std::size_t queued_bytes = 0;
  std::unordered_set<ChangeHash, detail::ChangeHashHash> awaited;
  detail::ChangeHeader header_of(const detail::StoredChange& c) const;
  std::vector<std::uint8_t> canonical(const detail::StoredChange& c) const;
  detail::DecodedChange decoded(const detail::StoredChange& c) const;
  void append(detail::StoredChange c);

  // The open transaction.
  std::vector<detail::OpRecord> txn;
  std::uint64_t txn_ops = 0;
  std::vector<detail::Undo> undo;
  std::vector<detail::MapUndo> map_undo;
  bool recording = false;
  OpId next_id();
  void apply_local(detail::OpRecord op);
  void undo_to(std::size_t mark);

  // Applying operations and changes.
  // Moves the op's values into the state when `take`.
  Result<void> apply_op(detail::OpRecord& op, bool take);
  // The object of the last op applied (id, index), until an undo may remove objects.
  std::optional<std::pair<OpId, std::uint32_t>> last_obj;
  Result<void> apply_change(detail::DecodedChange& c);
  // Keys each map may gain from the change being applied: (object, count) by object id.
  void reserve_keys(const std::vector<detail::OpRecord>& ops);
  static constexpr std::size_t kReserveSlots = 1024;
  std::vector<std::pair<OpId, std::size_t>> pending_reserve;
  // Applies what it can, queues the rest; atomic when `atomic` (else the caller discards).
  Result<std::size_t> apply_batch(std::vector<detail::DecodedChange> batch, bool atomic);

  // A document loaded with its materialised state holds its history as the save's deflated
  // segments, unread, while heads, the op counter and the actors' positions come from the
  // state. Until it is read, `log` holds only the changes applied or committed since the
  // load, and a dependency on one of the saved heads is kUnreadHead | its place in
  // `unread_heads` (as is its entry in `by_hash`). Whatever needs more of the log (history,
  // sync, a change that depends on anything else) reads it first: inflating and hashing,
  // no replay.
  static constexpr std::uint32_t kUnreadHead = detail::LogHashes::kUnread;
  mutable bool history_pending = false;
  std::size_t pending_changes = 0;
  std::vector<ChangeHash> unread_heads;
  // Where the unread heads stand in the history, its op counter and the time of its last
  // change, which a save needs to write later changes after it without reading it. A save
  // of the older form does not tell them.
  std::optional<std::vector<std::uint64_t>> unread_head_at;
  std::uint64_t unread_max_op = 0;
  std::int64_t unread_last_time = 0;
  const ChangeHash& dep_hash(std::uint32_t dep) const {
    return (dep & kUnreadHead) != 0 ? unread_heads[dep & ~kUnreadHead] : log[dep].hash;
  }
  std::size_t unread() const { return history_pending ? pending_changes : 0; }
  // Whether `batch` applies onto the heads without the unread history.
  bool applies_unread(const std::vector<detail::DecodedChange>& batch) const;
  void ensure_history() const;
  // Takes in a history read apart (storage.cc); false when it does not read to the unread
  // heads, and the document is left without it.
  bool take_history(detail::HistoryRead& h);
  // Fills a fresh document from a save or chunk; with `read_now`, a save's history is read
  // at once (beside its state) and a save whose history does not read is refused.
  Result<void> load(std::span<const std::uint8_t> bytes, bool read_now);
  // A full save, the history it writes anew in columns deflated at `history_level`.
  std::vector<std::uint8_t> save(int history_level) const;
  std::size_t change_total() const { return unread() + log.size(); }

  // The state's segments as the next save reuses them, and the object touched last (ops
  // come in runs on one object: one lookup per run).
  mutable std::vector<detail::StateSegment> state_segments;
  mutable std::uint32_t last_touched = detail::kNoObj;
  // Marks object `obj` changed: its segment is written again by the next save.
  void touch(std::uint32_t obj) {
    if (obj == last_touched || state_segments.empty() || obj >= state_segments.back().end) return;
    last_touched = obj;
    auto it = std::upper_bound(state_segments.begin(), state_segments.end(), obj,
                               [](std::uint32_t o, const detail::StateSegment& s) { return o < s.first; });
    if (it != state_segments.begin()) (it - 1)->deflated.reset();
  }
};

namespace detail {
// The materialised state as saves carry it: a header (heads, op counter, actors' positions)
// and segments of objects. encode_state_segment writes objects from `first` until `end` or
// until their contents reach `close_at` bytes (one object at least), in columns of
// kStateSharedKeysForm, and returns where it stopped. decode_state fills a document holding
// only its actor table and an empty root, for a history of `change_count` changes left
// unread: from segments of `counts` objects in the given forms, or from the whole state as
// one record (the oldest form). Values that name a text or bytes met before rather than hold
// it make `copied_bytes` of such copies at most (a load's cap on what it inflates, by
// default).
//
// Given `derived`, encode_state_segment writes kStateDerivedForm, where a text may be written
// derived from the history (`(*derived)(object index)` tells which); decode_state then leaves
// it empty and lists it in `derived` with the lengths the save gave, for the caller to
// rebuild and check.
struct DerivedText {
  std::uint32_t obj = 0;
  std::uint64_t length = 0;
  std::uint64_t visible = 0;
};
void encode_state_header(const Document::Impl& d, record::Writer& w);
std::uint32_t encode_state_segment(const Document::Impl& d, std::uint32_t first, std::uint32_t end,
                                   std::size_t close_at, record::Writer& w,
                                   const std::function<bool(std::uint32_t)>* derived = nullptr);
record::Decoded<void> decode_state(Document::Impl& d, std::span<const std::uint8_t> header,
                                   const std::vector<std::span<const std::uint8_t>>& segments,
                                   const std::vector<std::size_t>& counts,
                                   const std::vector<std::uint8_t>& forms, std::size_t change_count,
                                   std::vector<DerivedText>* derived = nullptr,
                                   std::uint64_t copied_bytes = kMaxSavedBytes);
record::Decoded<void> decode_state(Document::Impl& d, std::span<const std::uint8_t> raw,
                                   std::size_t change_count);
}  // namespace detail

}  // namespace crdt
