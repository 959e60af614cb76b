// Applying operations to the materialised state, with the undo log that makes
// transactions and batches of foreign changes atomic.
#include <algorithm>
#include <bit>
#include <cstring>
#include <unordered_set>

#include "document_impl.h"

namespace crdt {

using detail::DecodedChange;
using detail::OpKind;
using detail::OpRecord;
using detail::Slot;
using detail::StoredChange;
using detail::Undo;

namespace {
// Errors compare equal by kind alone, so callers can tell these apart only by their text.
Error invalid_change(std::string detail) { return Error{ErrorKind::invalid_change, std::move(detail)}; }
}  // namespace

// The root map must sit at index 0 under the id with counter 0: object lookups and the rollback of
// an empty document both count on it. `greater` captures this object's address, so an Impl has to
// stay where it was built.
Document::Impl::Impl(ActorId a) : actor(std::move(a)) {
  greater = [this](const OpId& x, const OpId& y) { return id_greater(x, y); };
  detail::Object root;
  root.type = ObjType::map;
  root.map = detail::MapStatePtr(new detail::MapState());
  objects.push_back(std::move(root));
  object_index.set(OpId{}, 0);
}

namespace {
// Clears with explicit_bzero because an ordinary memset just before the memory is freed may be
// dropped as a dead store. The size is in bytes, hence the factor for element types wider than one
// byte.
template <class Bytes>
void wipe(Bytes& bytes) {
  if (!bytes.empty()) explicit_bzero(bytes.data(), bytes.size() * sizeof(*bytes.data()));
}

// Deflated bytes may be shared with another document or a save cache still in use: only the
// last holder wipes them.
template <class Segments>
void wipe_segments(Segments& segments) {
  for (auto& s : segments)
    if (s.deflated && s.deflated.use_count() == 1 && !s.deflated->empty())
      explicit_bzero(const_cast<std::uint8_t*>(s.deflated->data()), s.deflated->size());
}
}  // namespace

// Overwrites the change bodies of the log and the queue, the inflated and dictionary buffers and
// the segments before their memory is released.
Document::Impl::~Impl() {
  for (auto& c : log) wipe(c.body);
  for (auto& c : queue) wipe(c.body_bytes);
  wipe(inflated);
  wipe(loaded_dict);
  wipe(save_dict);
  wipe_segments(loaded_segments);
  wipe_segments(save_cache);
  wipe_segments(state_segments);
}

// Gives an actor its index in the document's table, adding it at the end if it is new: with two
// actors present, a third gets index 2. `actors` and `actor_state` grow together, so one index
// serves both. Adding may reallocate them, so references into either must not be held across a
// call.
std::uint32_t Document::Impl::intern(const ActorId& a) {
  std::string key(a.begin(), a.end());
  auto [it, fresh] = actor_index.try_emplace(std::move(key), static_cast<std::uint32_t>(actors.size()));
  if (fresh) {
    actors.push_back(a);
    actor_state.emplace_back();
  }
  return it->second;
}

// The read-only counterpart of intern: an unknown actor gives nothing and the table does not grow.
std::optional<std::uint32_t> Document::Impl::find_actor(const ActorId& a) const {
  auto it = actor_index.find(std::string(a.begin(), a.end()));
  if (it == actor_index.end()) return std::nullopt;
  return it->second;
}

// Resolves an id to its index in `objects`. An id with counter 0 is the root whatever its actor
// field says, so it is normalised before the lookup.
Result<std::uint32_t> Document::Impl::object(ObjId id) const {
  const OpId key = id.is_root() ? OpId{} : OpId{id.counter, id.actor};
  const std::uint32_t* found = object_index.find(key);
  if (found == nullptr) return result::unexpected(Error{ErrorKind::no_such_object, {}});
  return *found;
}

// Accepts tables as well as maps, since push_object gives both a map state; the test is on that
// state, not on the type.
Result<std::uint32_t> Document::Impl::map_object(ObjId id) const {
  RESULT_TRY(const std::uint32_t i, object(id));
  if (!objects[i].map) return result::unexpected(Error{ErrorKind::wrong_object_type, "not a map"});
  return i;
}

Result<std::uint32_t> Document::Impl::seq_object(ObjId id, bool text) const {
  RESULT_TRY(const std::uint32_t i, object(id));
  if (!objects[i].seq || objects[i].seq->is_text() != text)
    return result::unexpected(Error{ErrorKind::wrong_object_type, text ? "not a text" : "not a list"});
  return i;
}

// Builds the object's state but does not enter it in `object_index`; create_object does that. With
// the arena open the map state is placed in arena memory, and its deleter is told so by the flag;
// if the arena gives no room, the heap is used.
void Document::Impl::push_object(ObjType type, OpId id) {
  detail::Object& o = objects.emplace_back();
  o.type = type;
  o.id = id;
  if (type == ObjType::map || type == ObjType::table) {
    void* room = arena.open ? arena.take(sizeof(detail::MapState)) : nullptr;
    o.map = room != nullptr ? detail::MapStatePtr(new (room) detail::MapState(), detail::MapStateDelete{true})
                            : detail::MapStatePtr(new detail::MapState());
  } else {
    o.seq = std::make_unique<detail::Sequence>(type == ObjType::text);
  }
}

// Appends to `objects`, which may move the vector: references to its elements are stale after this
// call, while indexes stay good.
std::uint32_t Document::Impl::create_object(ObjType type, OpId id) {
  const auto index = static_cast<std::uint32_t>(objects.size());
  push_object(type, id);
  object_index.set(id, index);
  touch(index);
  // Steps are undone newest first, so when this one is reached the object is again the last of
  // `objects` and can be popped.
  if (recording) undo.push_back(Undo{Undo::Kind::obj_create, index, 0, 0, 0});
  return index;
}

// A slot holds either a scalar or the index of an object; kNoObj tells them apart. The index is
// turned back into the object's id and type, which is what callers outside can use.
Value Document::Impl::value_of(const Slot& s) const {
  if (s.obj == detail::kNoObj) return s.scalar;
  const detail::Object& o = objects[s.obj];
  return ObjectValue{o.type, ObjId{o.id.counter, o.id.actor}};
}

// Ids continue after the committed operations and those of the open transaction: with max_op 10
// and 3 operations pending, the next counter is 14.
OpId Document::Impl::next_id() { return OpId{max_op + txn_ops + 1, own_actor()}; }

// Applies one operation whose actor indexes already refer to the document's table. With `take`, a
// put moves its value out of the op, so the caller must not need it again. An error can leave
// earlier effects in place: the caller rolls back through the undo log.
Result<void> Document::Impl::apply_op(OpRecord& op, bool take) {
  // Runs of ops on one object are the rule: resolve the object once per run.
  const OpId obj_key = op.obj.counter == 0 ? OpId{} : op.obj;
  // The cache holds an index, so it survives growth of `objects`, but not removal: code that drops
  // objects must reset it.
  if (!(last_obj && last_obj->first == obj_key)) {
    const std::uint32_t* found = object_index.find(obj_key);
    if (found == nullptr) return result::unexpected(invalid_change("unknown object"));
    last_obj.emplace(obj_key, *found);
  }
  const std::uint32_t target = last_obj->second;
  touch(target);
  switch (op.kind) {
    case OpKind::put:
    case OpKind::del:
    case OpKind::make:
    case OpKind::inc: {
      if (!objects[target].map) return result::unexpected(invalid_change("map operation on a sequence"));
      detail::KeyTable& keys = objects[target].map->keys;
      detail::Slots* slots = keys.find(op.key);
      if (op.kind == OpKind::inc) {
        // An increment changes only counters named among its predecessors. If the key is gone or
        // none of its values matches, it returns before anything is logged, so no copy of the
        // slots is made for nothing.
        if (slots == nullptr) return {};
        bool hit = false;
        for (const Slot& s : *slots)
          hit = hit || (s.obj == detail::kNoObj && std::get_if<Counter>(&s.scalar.v) != nullptr &&
                        std::find(op.pred.begin(), op.pred.end(), s.id) != op.pred.end());
        if (!hit) return {};
      }
      // Deleting a key that is not there changes nothing, so it must leave no undo step either.
      if (slots == nullptr && op.kind == OpKind::del) return {};
      if (recording && slots == nullptr) {
        // A key that did not exist needs no copy: undoing removes it. The step holds the
        // pooled key's address and length (pooled keys never move).
        const std::string_view key = pooled(op.key);
        undo.push_back(
            Undo{Undo::Kind::map_added, target, 0, reinterpret_cast<std::uintptr_t>(key.data()), key.size()});
      } else if (recording) {
        // Here the step's actor field carries the position in `map_undo` of a full copy of the
        // key's values. Both logs grow and shrink together, so that copy is the last one when the
        // step is undone.
        undo.push_back(
            Undo{Undo::Kind::map_slots, target, static_cast<std::uint32_t>(map_undo.size()), 0, 0});
        map_undo.push_back(detail::MapUndo{pooled(op.key), *slots});
      }
      if (op.kind == OpKind::inc) {
        // Several concurrent counters may match, and each matching one takes the delta. The sum is
        // made in unsigned arithmetic so that overflow wraps, where signed addition would be
        // undefined: the largest value plus 1 becomes the smallest.
        for (Slot& s : *slots)
          if (auto* c = std::get_if<Counter>(&s.scalar.v);
              c != nullptr && s.obj == detail::kNoObj &&
              std::find(op.pred.begin(), op.pred.end(), s.id) != op.pred.end())
            c->value = static_cast<std::int64_t>(static_cast<std::uint64_t>(c->value) +
                                                 static_cast<std::uint64_t>(op.delta));
        return {};
      }
      std::optional<Slot> added;
      if (op.kind != OpKind::del) {
        added.emplace();
        added->id = op.id;
        if (op.kind == OpKind::put)
          added->scalar = take ? std::move(op.values.front()) : op.values.front();
        else
          added->obj = create_object(op.type, op.id);  // may move `objects`, never the key table
      }
      // A new key enters the table only now, after its map_added step was logged, and under the
      // pooled copy of its text, not the op's own.
      if (slots == nullptr) slots = &objects[target].map->keys.add(pooled(op.key));
      slots->update(op.id, op.pred, std::move(added),
                    [this](const OpId& a, const OpId& b) { return id_greater(a, b); });
      // A key left without values is removed, so a null lookup means the key is absent, as the
      // early returns above expect. The limit is tested after the update: on that error the map
      // already holds the extra value until it is rolled back.
      if (slots->empty()) objects[target].map->keys.erase(op.key);
      else if (slots->size() > detail::kMaxValuesPerKey)
        return result::unexpected(invalid_change("too many concurrent values for one key"));
      return {};
    }
    case OpKind::insert_values:
    case OpKind::insert_text:
    case OpKind::insert_make: {
      // The sequence is owned through a pointer, so `seq` stays valid even when create_object
      // below makes `objects` grow. Text takes only insert_text; lists take the other two kinds.
      detail::Sequence* seq = objects[target].seq.get();
      if (seq == nullptr || seq->is_text() != (op.kind == OpKind::insert_text))
        return result::unexpected(invalid_change("insert into the wrong kind of object"));
      // A reference with counter 0 names no element, so there is nothing to look up.
      if (op.ref.counter != 0 && !seq->contains(op.ref))
        return result::unexpected(invalid_change("insert after an unknown element"));
      // Bounds the length before it is narrowed to 32 bits for the run.
      if (op.n > (std::uint64_t{1} << 30)) return result::unexpected(invalid_change("run too long"));
      detail::Run run;
      run.counter = op.id.counter;
      run.actor = op.id.actor;
      run.len = static_cast<std::uint32_t>(op.n);
      std::vector<Value> values;
      if (op.kind == OpKind::insert_text) {
        run.chars = op.chars;
      } else if (op.kind == OpKind::insert_values) {
        values.assign(op.values.begin(), op.values.end());
        run.values = values;
      } else {
        (void)create_object(op.type, op.id);
        // The object was created first, so its undo step lies below that of the insertion: undoing
        // takes the element out of the list before the object it refers to disappears.
        values.emplace_back(ObjectValue{op.type, ObjId{op.id.counter, op.id.actor}});
        run.values = values;
      }
      seq->insert(op.ref, run, greater);
      if (recording) undo.push_back(Undo{Undo::Kind::seq_insert, target, op.id.actor, op.id.counter, op.n});
      return {};
    }
    case OpKind::remove: {
      detail::Sequence* seq = objects[target].seq.get();
      if (seq == nullptr) return result::unexpected(invalid_change("remove from a map"));
      // Undo steps are written from the spans set_deleted reports through the callback, not from
      // the op's own range, so one remove can log several steps.
      const bool ok = seq->set_deleted(
          op.ref.actor, op.ref.counter, op.n, true, [&](std::uint64_t counter, std::uint32_t n) {
            if (recording) undo.push_back(Undo{Undo::Kind::seq_delete, target, op.ref.actor, counter, n});
          });
      if (!ok) return result::unexpected(invalid_change("remove of an unknown element"));
      return {};
    }
  }
  return result::unexpected(invalid_change("unknown operation"));
}

// Takes back logged steps, newest first, until `mark` are left; 0 takes back everything. The order
// matters because a step describes the state just after it was made. The object cache goes first,
// since the object it points to may be popped here.
void Document::Impl::undo_to(std::size_t mark) {
  last_obj.reset();
  while (undo.size() > mark) {
    const Undo u = undo.back();
    undo.pop_back();
    touch(u.obj);
    switch (u.kind) {
      case Undo::Kind::map_added:
        objects[u.obj].map->keys.erase(
            std::string_view(reinterpret_cast<const char*>(static_cast<std::uintptr_t>(u.counter)),
                             static_cast<std::size_t>(u.n)));
        break;
      case Undo::Kind::map_slots: {
        detail::KeyTable& keys = objects[u.obj].map->keys;
        detail::MapUndo& saved = map_undo[u.actor];
        if (saved.slots.empty()) {
          keys.erase(saved.key);
        } else if (detail::Slots* slots = keys.find(saved.key)) {
          *slots = std::move(saved.slots);
        } else {
          // A later step may have emptied and erased the key, as a delete of its single value
          // does, so it is added again before its values are restored.
          keys.add(saved.key) = std::move(saved.slots);
        }
        map_undo.pop_back();
        break;
      }
      case Undo::Kind::seq_insert: objects[u.obj].seq->remove(u.actor, u.counter, u.n); break;
      case Undo::Kind::seq_delete:
        (void)objects[u.obj].seq->set_deleted(u.actor, u.counter, u.n, false, {});
        break;
      case Undo::Kind::obj_create:
        // The id is read from the object itself, so the index entry goes before the object is
        // popped.
        object_index.erase(objects[u.obj].id);
        objects.pop_back();
        break;
    }
  }
}

// Applies an operation made on this side, then records it in the open transaction, folding it into
// the previous op when the two continue each other. Typing or deleting character by character thus
// yields one long op.
void Document::Impl::apply_local(OpRecord op) {
  recording = true;
  // Local operations are built against the current state and cannot fail.
  (void)apply_op(op, false);
  // Counted before any folding, so next_id moves on whether or not the op gets its own entry.
  txn_ops += op.op_count();
  if (!txn.empty()) {
    OpRecord& last = txn.back();
    // Folding needs unbroken ids, because a run stores only its first: an op with id 10 covering 3
    // ids can only be followed by id 13.
    const bool next_ids = last.id.actor == op.id.actor && last.id.counter + last.op_count() == op.id.counter;
    if (next_ids && last.obj == op.obj && last.kind == op.kind) {
      // The new run must hang on the last element of the previous one: after "ab" with ids 10 and
      // 11, a "c" with id 12 placed after 11 gives "abc" with n = 3.
      if ((op.kind == OpKind::insert_text || op.kind == OpKind::insert_values) &&
          op.ref == OpId{last.id.counter + last.n - 1, last.id.actor}) {
        last.chars += op.chars;
        last.values.insert(last.values.end(), op.values.begin(), op.values.end());
        last.n += op.n;
        return;
      }
      if (op.kind == OpKind::remove && op.ref.actor == last.ref.actor) {
        // Deleting forwards: a removal of elements 5 and 6 followed by one of 7 becomes a removal
        // of 3 from 5.
        if (op.ref.counter == last.ref.counter + last.n) {
          last.n += op.n;
          return;
        }
        // Deleting backwards: a removal at 5 followed by one of element 4 (4 + 1 = 5) moves the
        // start to 4 and lengthens the run.
        if (op.ref.counter + op.n == last.ref.counter) {
          last.ref.counter = op.ref.counter;
          last.n += op.n;
          return;
        }
      }
    }
  }
  txn.push_back(std::move(op));
}

// Turns the stored indexes back into actor bytes and dependency hashes, so the header no longer
// depends on this document's tables.
detail::ChangeHeader Document::Impl::header_of(const StoredChange& c) const {
  detail::ChangeHeader h;
  h.actor = actors[c.actor];
  h.seq = c.seq;
  h.start_op = c.start_op;
  h.time = c.time;
  h.message = c.message.get();
  h.deps.reserve(c.deps.size());
  for (std::uint32_t d : c.deps) h.deps.push_back(dep_hash(d));
  return h;
}

// The log keeps no canonical encoding, only the body and the header fields; the encoding is put
// together again on each call.
std::vector<std::uint8_t> Document::Impl::canonical(const StoredChange& c) const {
  return detail::canonical_bytes(header_of(c), body_of(c));
}

// Leaves the parsed body unset: apply_change parses it from the bytes when it finds none.
DecodedChange Document::Impl::decoded(const StoredChange& c) const {
  DecodedChange d;
  d.header = header_of(c);
  // Stored bodies were validated when they were applied.
  d.op_count = c.op_count;
  const auto body = body_of(c);
  d.body_bytes.assign(body.begin(), body.end());
  d.hash = c.hash;
  return d;
}

// Adds an applied change to the history. The heads stay sorted: dependencies that were heads are
// replaced by the new change, so heads {A, B} and a change C on A leave B and C. A dependency that
// is no longer a head is simply skipped.
void Document::Impl::append(StoredChange c) {
  const auto index = static_cast<std::uint32_t>(log.size());
  by_hash.emplace(c.hash, index);
  for (std::uint32_t d : c.deps) {
    const ChangeHash& dep = dep_hash(d);
    auto it = std::lower_bound(heads.begin(), heads.end(), dep);
    if (it != heads.end() && *it == dep) heads.erase(it);
  }
  heads.insert(std::lower_bound(heads.begin(), heads.end(), c.hash), c.hash);
  detail::ActorState& st = actor_state[c.actor];
  st.seq = c.seq;
  // An empty change uses no ids and must not move the counters. Otherwise the last id is start +
  // count - 1: 4 operations from 11 end at 14.
  if (c.op_count > 0) st.last_op = c.start_op + c.op_count - 1;
  if (c.op_count > 0) max_op = std::max(max_op, c.start_op + c.op_count - 1);
  log.push_back(std::move(c));
}

// A change that fills a map writes its keys together: size the map once for all the keys
// the change may add to it rather than growing it key by key.
void Document::Impl::reserve_keys(const std::vector<OpRecord>& ops) {
  // Counts per object in a small table indexed by the object's id; an object whose place is
  // taken by another just grows as it goes.
  pending_reserve.assign(std::bit_ceil(std::clamp<std::size_t>(ops.size(), 1, kReserveSlots)), {OpId{}, 0});
  for (const OpRecord& op : ops) {
    if (op.kind != OpKind::put && op.kind != OpKind::make) continue;
    // A key written twice is counted twice, so the count is an upper bound on the keys added. The
    // first object to land on a place keeps it.
    auto& [id, n] = pending_reserve[detail::OpIdHash()(op.obj) % pending_reserve.size()];
    if (n == 0) id = op.obj;
    if (id == op.obj) ++n;
  }
}

// Applies one change whose dependencies are already in the history. It checks the header, parses
// the body if needed, translates actor indexes, applies the operations and appends to the log. On
// success the message and body bytes have been moved out of `c`. On error, whatever was done so
// far stays, and undoing it is up to apply_batch.
Result<void> Document::Impl::apply_change(DecodedChange& c) {
  const std::uint32_t a = intern(c.header.actor);
  // This reference is good only for the two checks below: interning the change's other actors may
  // reallocate `actor_state`.
  const detail::ActorState& st = actor_state[a];
  if (c.header.seq != st.seq + 1) return result::unexpected(invalid_change("sequence number out of order"));
  // An actor's ids must keep rising: if its last one was 14, the change has to start at 15 or
  // later. Gaps are allowed.
  if (c.header.start_op <= st.last_op) return result::unexpected(invalid_change("operation ids reused"));
  if (!c.body) {
    auto body = detail::decode_body(c.body_bytes, c.header.start_op, c.header.actor);
    if (!body) return result::unexpected(Error{ErrorKind::invalid_data, body.error().message()});
    if (body->op_count != c.op_count) return result::unexpected(invalid_change("operation count mismatch"));
    c.body = std::move(*body);
  }
  // Inside a change, actors are numbered locally: 0 is the author and the rest follow in the order
  // of `others`. With others {B, C}, local index 2 becomes C's index in the document.
  std::vector<std::uint32_t> local{a};
  for (const ActorId& other : c.body->others) local.push_back(intern(other));
  if (actors.size() > detail::kMaxActors) return result::unexpected(invalid_change("too many actors"));
  std::vector<OpRecord>& ops = c.body->ops;
  for (OpRecord& op : ops) {
    op.id.actor = a;
    // Counter 0 marks the root or no reference at all, so its actor field is left untranslated.
    if (op.obj.counter != 0) op.obj.actor = local[op.obj.actor];
    if (op.ref.counter != 0) op.ref.actor = local[op.ref.actor];
    for (OpId& p : op.pred) p.actor = local[p.actor];
  }
  reserve_keys(ops);
  for (std::size_t i = 0; i < ops.size(); ++i) {
    // Room is made when a run of ops reaches its object, not before the loop, because an earlier
    // op of the same change may be the one that creates it.
    if (i == 0 || !(ops[i - 1].obj == ops[i].obj)) {
      // The first op on an object in this change (it exists by now, or the op fails).
      auto& [id, n] = pending_reserve[detail::OpIdHash()(ops[i].obj) % pending_reserve.size()];
      if (id == ops[i].obj && n > 0) {
        const OpId obj = ops[i].obj.counter == 0 ? OpId{} : ops[i].obj;
        if (const std::uint32_t* found = object_index.find(obj); found != nullptr && objects[*found].map) {
          detail::KeyTable& keys = objects[*found].map->keys;
          if (arena.open)
            keys.start_in(&arena, n);
          else
            keys.reserve(n);
        }
        // Cleared so that a later run on the same object does not reserve again.
        n = 0;
      }
    }
    RESULT_TRY_VOID(apply_op(ops[i], true));
  }
  StoredChange s;
  s.hash = c.hash;
  s.actor = a;
  s.seq = c.header.seq;
  s.start_op = c.header.start_op;
  s.op_count = c.op_count;
  s.time = c.header.time;
  s.message = std::move(c.header.message);
  // Throws if a dependency is unknown, which is why apply_batch tests readiness before calling.
  for (const ChangeHash& d : c.header.deps) s.deps.push_back(by_hash.at(d));
  s.body = std::move(c.body_bytes);
  append(std::move(s));
  return {};
}

// Each change of the batch must follow the ones before it: its dependencies known (saved
// heads, changes since the load, changes earlier in the batch) and its sequence number the
// next of its actor. Anything else (a change already in the history, one that waits) needs
// the history read first.
bool Document::Impl::applies_unread(const std::vector<detail::DecodedChange>& batch) const {
  std::unordered_set<ChangeHash, detail::ChangeHashHash> seen;
  std::unordered_map<std::string, std::uint64_t> next_seq;
  for (const detail::DecodedChange& c : batch) {
    // apply_batch skips such duplicates too, so they must not advance the expected sequence
    // number.
    if (by_hash.count(c.hash) != 0 || seen.count(c.hash) != 0) continue;
    for (const ChangeHash& d : c.header.deps)
      if (by_hash.count(d) == 0 && seen.count(d) == 0) return false;
    const std::string key(c.header.actor.begin(), c.header.actor.end());
    // A new actor has to start at 1; a known one goes on from its last: after 4, the batch must
    // bring 5, then 6.
    auto [it, fresh] = next_seq.try_emplace(key, 1);
    if (fresh)
      if (const auto a = find_actor(c.header.actor)) it->second = actor_state[*a].seq + 1;
    if (c.header.seq != it->second) return false;
    ++it->second;
    seen.insert(c.hash);
  }
  return true;
}

namespace {
// A large batch (a catch-up, a fork) fills thousands of new maps: their key tables come from
// the document's arena, as a load's do, rather than one heap allocation each.
constexpr std::size_t kArenaBatch = 256;

// Opens the arena for a scope and puts back the earlier setting on every way out. An arena already
// open stays open even when `on` is false.
struct ArenaWhile {
  ArenaWhile(detail::LoadArena& a, bool on) : arena(a), was(a.open) { arena.open = was || on; }
  ~ArenaWhile() { arena.open = was; }
  ArenaWhile(const ArenaWhile&) = delete;
  ArenaWhile& operator=(const ArenaWhile&) = delete;
  detail::LoadArena& arena;
  bool was;
};
}  // namespace

// Applies a batch in order, queues changes whose dependencies are missing, then applies queued
// ones that became ready. The result counts applied changes, woken ones included, but not those
// queued. With `atomic`, a failure restores the state from before the call; without it no undo log
// is kept and changes applied earlier in the batch remain.
Result<std::size_t> Document::Impl::apply_batch(std::vector<DecodedChange> batch, bool atomic) {
  // An open transaction has its steps in the same undo log, which is cleared below, so it has to
  // be finished first.
  if (txn_ops > 0) return result::unexpected(Error{ErrorKind::transaction_open, "commit or roll back first"});
  const ArenaWhile tables(arena, batch.size() >= kArenaBatch);
  // Done before the sizes and copies below are taken, so that they describe the document with its
  // history read.
  if (history_pending && !applies_unread(batch)) ensure_history();
  const std::size_t log_before = log.size();
  const std::size_t actors_before = actors.size();
  const std::vector<ChangeHash> heads_before = heads;
  const std::uint64_t max_before = max_op;
  const std::vector<detail::ActorState> states_before =
      atomic ? actor_state : std::vector<detail::ActorState>{};
  // The queue is not copied: changes queued here are appended and dropped on failure, and
  // queued changes applied here are applied from copies and leave the queue only on success.
  const std::size_t queue_before = queue.size();
  const std::size_t queued_bytes_before = queued_bytes;
  // A document with nothing in it goes back to nothing on failure: no undo log needed, which
  // is what a first catch-up of a whole history costs most.
  const bool from_nothing =
      atomic && log.empty() && txn.empty() && objects.size() == 1 && objects[0].map->keys.size() == 0;
  recording = atomic && !from_nothing;
  undo.clear();
  map_undo.clear();

  auto known = [&](const ChangeHash& h) { return by_hash.count(h) > 0 || queued_index.count(h) > 0; };
  auto ready = [&](const DecodedChange& c) {
    return std::all_of(c.header.deps.begin(), c.header.deps.end(),
                       [&](const ChangeHash& d) { return by_hash.count(d) > 0; });
  };
  std::optional<Error> failure;
  std::size_t applied = 0;
  std::vector<ChangeHash> fresh;  // applied here, whose dependents may now be ready
  by_hash.reserve(log.size() + batch.size());
  for (DecodedChange& c : batch) {
    if (known(c.hash)) continue;
    // The queue may hold a change for long, so its cost is tracked as body bytes plus 32 per
    // dependency hash: a 100-byte body with two dependencies counts 164.
    if (!ready(c)) {
      // Decoded again when applied: a long queue holds only bytes.
      c.body.reset();
      queued_index.insert(c.hash);
      queued_bytes += c.body_bytes.size() + 32 * c.header.deps.size();
      for (const ChangeHash& d : c.header.deps) awaited.insert(d);
      queue.push_back(std::move(c));
      continue;
    }
    auto r = apply_change(c);
    c.body.reset();
    if (!r) {
      failure = std::move(r).error();
      break;
    }
    ++applied;
    fresh.push_back(c.hash);
  }
  // Most rounds wake nothing: only a change that a queued one waits for costs a pass.
  const bool wakes =
      std::any_of(fresh.begin(), fresh.end(), [&](const ChangeHash& h) { return awaited.count(h) > 0; });
  std::vector<bool> done;
  if (!failure && wakes && !queue.empty()) {
    // Wake queued changes through the changes they wait for, never by rescanning the queue.
    std::unordered_multimap<ChangeHash, std::size_t, detail::ChangeHashHash> waiting;
    // A change is listed once under every dependency, so it can be reached from whichever arrives
    // last.
    for (std::size_t i = 0; i < queue.size(); ++i)
      for (const ChangeHash& d : queue[i].header.deps) waiting.emplace(d, i);
    done.assign(queue.size(), false);
    std::vector<std::size_t> candidates;
    while (!fresh.empty() && !failure) {
      // A woken change is pushed back onto `fresh`, so whole chains resolve: if B waits for A and
      // C for B, the arrival of A applies all three.
      const ChangeHash h = fresh.back();
      fresh.pop_back();
      candidates.clear();
      for (auto [it, end] = waiting.equal_range(h); it != end; ++it) candidates.push_back(it->second);
      for (std::size_t i : candidates) {
        // The same change can come up through several dependencies: `done` stops a second
        // application, and ready() passes over it until the last dependency is in.
        if (done[i] || !ready(queue[i])) continue;
        done[i] = true;
        DecodedChange copy;
        // apply_change empties what it is given, so a change queued before this batch is applied
        // from a copy: a rollback must find the original intact. Those queued by this batch are
        // cut off on failure and need no copy.
        if (atomic && i < queue_before) copy = queue[i];
        auto r = apply_change(atomic && i < queue_before ? copy : queue[i]);
        queue[i].body.reset();
        if (!r) {
          failure = std::move(r).error();
          break;
        }
        ++applied;
        fresh.push_back(queue[i].hash);
      }
    }
  }
  if (!failure) {
    // The count is taken after waking, so only changes still waiting matter: 10 queued and 4
    // applied leave 6. When no waking pass ran, `done` is empty and the whole queue counts.
    std::size_t left = queue.size();
    for (bool d : done) left -= d ? 1 : 0;
    std::size_t bytes_left = queued_bytes;
    for (std::size_t i = 0; i < done.size(); ++i)
      if (done[i]) bytes_left -= queue[i].body_bytes.size() + 32 * queue[i].header.deps.size();
    if (left > detail::kMaxQueuedChanges || bytes_left > detail::kMaxQueuedBytes)
      failure = invalid_change("too many changes waiting for missing dependencies");
  }
  if (!failure && !done.empty()) {
    std::vector<DecodedChange> rest;
    // Rebuilt from the changes that remain, so hashes nobody waits for any more stop triggering
    // waking passes.
    awaited.clear();
    for (std::size_t i = 0; i < queue.size(); ++i) {
      if (done[i]) {
        queued_index.erase(queue[i].hash);
        queued_bytes -= queue[i].body_bytes.size() + 32 * queue[i].header.deps.size();
      } else {
        for (const ChangeHash& d : queue[i].header.deps) awaited.insert(d);
        rest.push_back(std::move(queue[i]));
      }
    }
    queue = std::move(rest);
  }

  if (failure && atomic) {
    if (from_nothing) {
      // The index entries are looked up by the objects' own ids, so they go before the objects are
      // cut. The root at 0 is kept and gets an empty key table.
      for (std::size_t i = objects.size(); i-- > 1;) object_index.erase(objects[i].id);
      objects.resize(1);
      objects[0].map->keys = detail::KeyTable();
      state_segments.clear();
      last_obj.reset();
    } else {
      // Runs before the actor table is shortened below, as the steps name actors by index.
      undo_to(0);
    }
    // The hashes to forget are read from the log, so this must come before the log is truncated;
    // the actors and the queue below follow the same pattern.
    for (std::size_t i = log_before; i < log.size(); ++i) by_hash.erase(log[i].hash);
    log.truncate(log_before);
    heads = heads_before;
    max_op = max_before;
    for (std::size_t i = actors_before; i < actors.size(); ++i)
      actor_index.erase(std::string(actors[i].begin(), actors[i].end()));
    actors.resize(actors_before);
    // An own-actor index beyond the cut would point at nothing, or later at another actor, so it
    // is dropped.
    if (actor_slot && *actor_slot >= actors_before) actor_slot.reset();
    actor_state = states_before;
    for (std::size_t i = queue_before; i < queue.size(); ++i) queued_index.erase(queue[i].hash);
    queue.resize(queue_before);
    queued_bytes = queued_bytes_before;
  }
  // The undo steps serve this batch alone and are dropped on success as well: an applied batch
  // cannot be taken back through them.
  recording = false;
  undo.clear();
  map_undo.clear();
  if (failure) return result::unexpected(std::move(*failure));
  return applied;
}

}  // namespace crdt
