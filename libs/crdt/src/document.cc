/*
 * Carries out the document's public calls on top of Impl. Reads turn an ObjId into an index into
 * `objects` and answer from that object's key table or sequence. Local writes check their input,
 * build an OpRecord with the next id and hand it to apply_local(), so a change made here shows in
 * reads before it is committed. commit() packs the pending ops into one hashed change and appends
 * it, while rollback() undoes them. Calls that need the log run ensure_history() first, and
 * changes from elsewhere go through decoding and apply_batch().
 */
#include "crdt/document.h"

#include <algorithm>

#include "document_impl.h"
#include "record/utf8.h"
#include "text_diff.h"
#include "utf8_util.h"

namespace crdt {

using detail::OpKind;
using detail::OpRecord;

namespace {

Error out_of_range() { return Error{ErrorKind::index_out_of_range, {}}; }

Result<void> check_utf8(std::string_view s) {
  if (!record::valid_utf8(s))
    return result::unexpected(Error{ErrorKind::invalid_data, "text is not valid UTF-8"});
  return {};
}

Result<void> check_scalar(const ScalarValue& v) {
  if (const auto* s = v.as_str()) return check_utf8(*s);
  return {};
}

}  // namespace

Document::Document(ActorId actor) : impl_(std::make_unique<Impl>(std::move(actor))) {}
Document::Document(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Impl is complete here through document_impl.h, which unique_ptr needs in order to delete it.
Document::~Document() = default;
Document::Document(Document&&) noexcept = default;
Document& Document::operator=(Document&&) noexcept = default;

const ActorId& Document::actor() const { return impl_->actor; }

Result<void> Document::set_actor(ActorId actor) {
  // commit() puts a single actor on all pending ops, so the actor must not change while there are
  // some. The cached slot belongs to the old actor and is dropped with it.
  if (impl_->txn_ops > 0)
    return result::unexpected(Error{ErrorKind::transaction_open, "commit or roll back first"});
  impl_->actor = std::move(actor);
  impl_->actor_slot.reset();
  return {};
}

const ActorId& Document::actor_bytes(std::uint32_t index) const {
  // Static because a reference is returned: an index past the table yields this empty id, which
  // outlives the call.
  static const ActorId none;
  return index < impl_->actors.size() ? impl_->actors[index] : none;
}

// Reads.

std::optional<ObjType> Document::object_type(ObjId obj) const {
  auto i = impl_->object(obj);
  if (!i) return std::nullopt;
  return impl_->objects[*i].type;
}

Result<std::optional<Item>> Document::get(ObjId map, std::string_view key) const {
  RESULT_TRY(const std::uint32_t i, impl_->map_object(map));
  const detail::Slots* slots = impl_->objects[i].map->keys.find(key);
  if (slots == nullptr) return std::optional<Item>{};
  // A key can hold several live values after concurrent writes. The last slot is the one read,
  // here as in for_each() and increment(); an absent key is an empty optional, not an error.
  const detail::Slot& s = slots->back();
  return std::optional<Item>(Item{impl_->value_of(s), s.id});
}

Result<std::vector<std::string>> Document::keys(ObjId map) const {
  RESULT_TRY(const std::uint32_t i, impl_->map_object(map));
  std::vector<std::string> out;
  out.reserve(impl_->objects[i].map->keys.size());
  impl_->objects[i].map->keys.for_each([&](std::string_view k, const detail::Slots&) {
    out.emplace_back(k);
    return true;
  });
  return out;
}

Result<void> Document::for_each(ObjId map,
                                const std::function<bool(std::string_view, const Item&)>& f) const {
  RESULT_TRY(const std::uint32_t i, impl_->map_object(map));
  impl_->objects[i].map->keys.for_each([&](std::string_view k, const detail::Slots& slots) {
    const detail::Slot& s = slots.back();
    return f(k, Item{impl_->value_of(s), s.id});
  });
  return {};
}

Result<std::size_t> Document::length(ObjId obj) const {
  RESULT_TRY(const std::uint32_t i, impl_->object(obj));
  const detail::Object& o = impl_->objects[i];
  // Sequences count visible elements only, so removed ones that remain as tombstones do not add to
  // the length.
  if (o.seq) return o.seq->visible();
  return o.map->keys.size();
}

Result<std::optional<Item>> Document::get(ObjId list, std::size_t index) const {
  // The flag says which kind of sequence the caller wants: false in the list methods, true in the
  // text ones.
  RESULT_TRY(const std::uint32_t i, impl_->seq_object(list, false));
  OpId id;
  const Value* v = impl_->objects[i].seq->value_at(index, &id);
  if (v == nullptr) return std::optional<Item>{};
  return std::optional<Item>(Item{*v, id});
}

Result<std::string> Document::text(ObjId text) const {
  RESULT_TRY(const std::uint32_t i, impl_->seq_object(text, true));
  return impl_->objects[i].seq->text();
}

// Map writes.

namespace {

// A write of a map key, with the key's live values as its predecessors.
Result<OpRecord> map_write(Document::Impl& d, ObjId map, std::string_view key, OpKind kind) {
  RESULT_TRY(const std::uint32_t i, d.map_object(map));
  RESULT_TRY_VOID(check_utf8(key));
  OpRecord op;
  op.kind = kind;
  op.obj = d.objects[i].id;
  op.key = std::string(key);
  // Every live value is named, not just the one get() shows: with two conflicting values `pred`
  // holds two ids. An absent key leaves it empty, which delete_key() takes as nothing to delete.
  if (const detail::Slots* slots = d.objects[i].map->keys.find(key))
    for (const detail::Slot& s : *slots) op.pred.push_back(s.id);
  return op;
}

}  // namespace

Result<void> Document::put(ObjId map, std::string_view key, ScalarValue value) {
  RESULT_TRY_VOID(check_scalar(value));
  RESULT_TRY(OpRecord op, map_write(*impl_, map, key, OpKind::put));
  op.id = impl_->next_id();
  op.values.push_back(std::move(value));
  impl_->apply_local(std::move(op));
  return {};
}

Result<ObjId> Document::put_object(ObjId map, std::string_view key, ObjType type) {
  RESULT_TRY(OpRecord op, map_write(*impl_, map, key, OpKind::make));
  op.id = impl_->next_id();
  op.type = type;
  // Copied before the op is moved away. An object is known by the id of the op that made it.
  const OpId id = op.id;
  impl_->apply_local(std::move(op));
  return ObjId{id.counter, id.actor};
}

Result<void> Document::delete_key(ObjId map, std::string_view key) {
  RESULT_TRY(OpRecord op, map_write(*impl_, map, key, OpKind::del));
  if (op.pred.empty()) return {};
  op.id = impl_->next_id();
  impl_->apply_local(std::move(op));
  return {};
}

Result<void> Document::increment(ObjId map, std::string_view key, std::int64_t by) {
  RESULT_TRY(OpRecord op, map_write(*impl_, map, key, OpKind::inc));
  // map_write() has already resolved this map, so value() cannot fail here.
  const std::uint32_t i = impl_->map_object(map).value();
  const detail::Slots* slots = impl_->objects[i].map->keys.find(key);
  // The value a reader sees must be a counter; an absent key or a nested object is refused too. No
  // id has been taken yet at this point.
  if (slots == nullptr || slots->back().obj != detail::kNoObj ||
      slots->back().scalar.kind() != ScalarKind::counter)
    return result::unexpected(Error{ErrorKind::wrong_object_type, "not a counter"});
  op.id = impl_->next_id();
  op.delta = by;
  // Replaces the full list from map_write(): an increment adds to the one counter checked above,
  // not to the values in conflict with it.
  op.pred = {slots->back().id};
  impl_->apply_local(std::move(op));
  return {};
}

// Sequence writes.

namespace {

OpId ref_before(const detail::Sequence& seq, std::size_t index) {
  // An op id with counter 0 stands for the head of the sequence. Otherwise the reference is the
  // element just before: index 3 refers to the element at 2.
  return index == 0 ? OpId{} : seq.id_at(index - 1);
}

void remove_range(Document::Impl& d, std::uint32_t obj, std::size_t index, std::size_t count) {
  // The runs are gathered before any op is applied, because apply_local() changes the very
  // sequence visible_runs() walks. Each run of successive ids becomes one op: counters 5 to 7 and
  // 20 to 21 of one actor give a remove of 3 from 5 and one of 2 from 20. Ops name ids rather than
  // positions, so an earlier removal does not shift a later one.
  std::vector<std::pair<OpId, std::uint32_t>> runs;
  d.objects[obj].seq->visible_runs(index, count,
                                   [&](OpId first, std::uint32_t n) { runs.emplace_back(first, n); });
  for (const auto& [first, n] : runs) {
    OpRecord op;
    op.kind = OpKind::remove;
    op.id = d.next_id();
    op.obj = d.objects[obj].id;
    op.ref = first;
    op.n = n;
    d.apply_local(std::move(op));
  }
}

}  // namespace

namespace {

// An insert at `index` of a list, without its payload.
Result<OpRecord> list_insert(Document::Impl& d, ObjId list, std::size_t index, OpKind kind) {
  RESULT_TRY(const std::uint32_t i, d.seq_object(list, false));
  const detail::Sequence& seq = *d.objects[i].seq;
  // An index equal to visible() is allowed and appends after the last visible element.
  if (index > seq.visible()) return result::unexpected(out_of_range());
  OpRecord op;
  op.kind = kind;
  op.id = d.next_id();
  op.obj = d.objects[i].id;
  op.ref = ref_before(seq, index);
  return op;
}

}  // namespace

Result<void> Document::insert(ObjId list, std::size_t index, ScalarValue value) {
  RESULT_TRY_VOID(check_scalar(value));
  RESULT_TRY(OpRecord op, list_insert(*impl_, list, index, OpKind::insert_values));
  op.values.push_back(std::move(value));
  impl_->apply_local(std::move(op));
  return {};
}

Result<ObjId> Document::insert_object(ObjId list, std::size_t index, ObjType type) {
  RESULT_TRY(OpRecord op, list_insert(*impl_, list, index, OpKind::insert_make));
  op.type = type;
  const OpId id = op.id;
  impl_->apply_local(std::move(op));
  return ObjId{id.counter, id.actor};
}

Result<void> Document::remove(ObjId list, std::size_t index, std::size_t count) {
  RESULT_TRY(const std::uint32_t i, impl_->seq_object(list, false));
  const std::size_t len = impl_->objects[i].seq->visible();
  // Written as a subtraction because index + count could wrap around. The first test keeps len -
  // index from going below zero: with 10 elements, index 8 and count 3, 3 > 2 is refused.
  if (index > len || count > len - index) return result::unexpected(out_of_range());
  remove_range(*impl_, i, index, count);
  return {};
}

Result<void> Document::splice_text(ObjId text, std::size_t pos, std::size_t del, std::string_view insert) {
  RESULT_TRY(const std::uint32_t i, impl_->seq_object(text, true));
  RESULT_TRY_VOID(check_utf8(insert));
  const std::size_t len = impl_->objects[i].seq->visible();
  // Positions count code points, not bytes of `insert`. Both this check and the UTF-8 one come
  // before the removal, so a refused call leaves the text as it was.
  if (pos > len || del > len - pos) return result::unexpected(out_of_range());
  if (del > 0) remove_range(*impl_, i, pos, del);
  if (insert.empty()) return {};
  OpRecord op;
  op.kind = OpKind::insert_text;
  op.id = impl_->next_id();
  op.obj = impl_->objects[i].id;
  // Read after the removal, which takes only elements from `pos` on, so the element before `pos`
  // is still the same one.
  op.ref = ref_before(*impl_->objects[i].seq, pos);
  op.chars = detail::decode_utf8(insert);
  op.n = op.chars.size();
  impl_->apply_local(std::move(op));
  return {};
}

Result<void> Document::update_text(ObjId text, std::string_view new_text) {
  RESULT_TRY(const std::uint32_t i, impl_->seq_object(text, true));
  RESULT_TRY_VOID(check_utf8(new_text));
  const std::string old = impl_->objects[i].seq->text();
  if (old == new_text) return {};
  const auto edits = detail::grapheme_diff(detail::decode_utf8(old), detail::decode_utf8(new_text));
  // Edits go in from last to first because their positions refer to the old text. With edits at 2
  // and 9, doing 9 first leaves position 2 valid; the other way round, 9 would have shifted by the
  // first edit's change in length.
  for (auto e = edits.rbegin(); e != edits.rend(); ++e)
    RESULT_TRY_VOID(splice_text(text, e->pos, e->del, detail::encode_utf8(e->insert)));
  return {};
}

// Transactions.

std::size_t Document::pending_ops() const { return static_cast<std::size_t>(impl_->txn_ops); }

std::optional<ChangeHash> Document::commit(const CommitOptions& options) {
  Impl& d = *impl_;
  if (d.txn.empty()) {
    d.undo.clear();
    d.map_undo.clear();
    d.recording = false;
    return std::nullopt;
  }
  detail::StoredChange c;
  c.actor = d.own_actor();
  c.seq = d.actor_state[c.actor].seq + 1;
  // The change's ops take the counters from here on: with max_op 10 and txn_ops 4 they are 11 to
  // 14. txn_ops is used rather than txn.size() because one insert_text record takes an id for each
  // character.
  c.start_op = d.max_op + 1;
  c.op_count = d.txn_ops;
  c.time = options.time;
  c.message = options.message;
  c.deps.reserve(d.heads.size());
  // Deps are kept as indexes and turned back into hashes by dep_hash() when the header is written.
  // Unlike meta_of(), this does not index `log` directly, as commit() has not called
  // ensure_history().
  for (const ChangeHash& h : d.heads) c.deps.push_back(d.by_hash.at(h));
  record::Writer body;
  record::Writer scratch;
  body.reserve(64);
  scratch.reserve(64);
  detail::encode_body(body, scratch, d.txn, c.actor, d.actors);
  c.body = body.bytes_written();
  record::Writer header;
  header.reserve(64);
  detail::encode_header_fields(header, d.actors[c.actor], c.seq, c.start_op, c.time, options.message, c.deps.size(),
                               [&](std::size_t i) -> const ChangeHash& { return d.dep_hash(c.deps[i]); });
  // The hash covers the header fields and the body, so both must be final by now; it is copied out
  // before the change is moved into append().
  c.hash = detail::hash_change(header.bytes_written(), c.body);
  const ChangeHash hash = c.hash;
  d.append(std::move(c));
  d.txn.clear();
  d.txn_ops = 0;
  // Once the change is appended its undo records must go, or a later rollback() would take back
  // committed ops.
  d.undo.clear();
  d.map_undo.clear();
  d.recording = false;
  return hash;
}

void Document::rollback() {
  Impl& d = *impl_;
  // commit() leaves the undo records empty, so 0 is the start of the open transaction.
  d.undo_to(0);
  d.txn.clear();
  d.txn_ops = 0;
  d.recording = false;
}

// History.

std::vector<ChangeHash> Document::heads() const { return impl_->heads; }

bool Document::has_change(const ChangeHash& hash) const {
  // A hit answers without reading the history; only a miss has to load it before saying no.
  if (impl_->by_hash.count(hash) > 0) return true;
  impl_->ensure_history();
  return impl_->by_hash.count(hash) > 0;
}

namespace {
ChangeMeta meta_of(const Document::Impl& d, const detail::StoredChange& c) {
  ChangeMeta m;
  m.hash = c.hash;
  m.actor = d.actors[c.actor];
  m.seq = c.seq;
  m.start_op = c.start_op;
  m.op_count = c.op_count;
  m.time = c.time;
  m.message = c.message.get();
  // Indexes the log, so the caller must have run ensure_history().
  for (std::uint32_t dep : c.deps) m.deps.push_back(d.log[dep].hash);
  return m;
}
}  // namespace

std::vector<ChangeMeta> Document::changes() const {
  impl_->ensure_history();
  std::vector<ChangeMeta> out;
  out.reserve(impl_->log.size());
  for (const auto& c : impl_->log) out.push_back(meta_of(*impl_, c));
  return out;
}

std::optional<ChangeMeta> Document::change(const ChangeHash& hash) const {
  impl_->ensure_history();
  auto it = impl_->by_hash.find(hash);
  if (it == impl_->by_hash.end()) return std::nullopt;
  return meta_of(*impl_, impl_->log[it->second]);
}

std::size_t Document::change_count() const { return impl_->change_total(); }

std::vector<ChangeHash> Document::queued() const {
  std::vector<ChangeHash> out;
  for (const auto& c : impl_->queue) out.push_back(c.hash);
  return out;
}

std::vector<ChangeHash> Document::missing_deps() const {
  std::vector<ChangeHash> out;
  if (impl_->queue.empty()) return out;
  impl_->ensure_history();
  // A dependency that is itself queued is not missing. If B waits for A and C waits for B, only A
  // is reported.
  for (const auto& c : impl_->queue)
    for (const ChangeHash& d : c.header.deps)
      if (impl_->by_hash.count(d) == 0 && impl_->queued_index.count(d) == 0) out.push_back(d);
  // Several queued changes may wait for the same one; sorting puts equal hashes side by side for
  // unique().
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

std::optional<std::vector<std::uint8_t>> Document::change_bytes(const ChangeHash& hash) const {
  impl_->ensure_history();
  auto it = impl_->by_hash.find(hash);
  if (it == impl_->by_hash.end()) return std::nullopt;
  return impl_->canonical(impl_->log[it->second]);
}

std::vector<ChangeHash> Document::changes_since(std::span<const ChangeHash> have) const {
  const Impl& d = *impl_;
  d.ensure_history();
  // Marks the changes in `have` and all their ancestors; the rest is returned in log order. With
  // A, B after A and C after B, having B gives just C. Hashes this document does not know are
  // skipped and so exclude nothing.
  std::vector<bool> seen(d.log.size(), false);
  std::vector<std::uint32_t> stack;
  for (const ChangeHash& h : have) {
    auto it = d.by_hash.find(h);
    if (it != d.by_hash.end()) stack.push_back(it->second);
  }
  while (!stack.empty()) {
    const std::uint32_t i = stack.back();
    stack.pop_back();
    // A change can be reached along several branches and be pushed more than once.
    if (seen[i]) continue;
    seen[i] = true;
    for (std::uint32_t dep : d.log[i].deps) stack.push_back(dep);
  }
  std::vector<ChangeHash> out;
  for (std::size_t i = 0; i < d.log.size(); ++i)
    if (!seen[i]) out.push_back(d.log[i].hash);
  return out;
}

Result<std::size_t> Document::apply_changes(std::span<const std::vector<std::uint8_t>> changes) {
  std::vector<detail::DecodedChange> batch;
  batch.reserve(changes.size());
  std::size_t kept = 0;
  for (const auto& bytes : changes) {
    // Only so many bytes are kept along with the decoded changes. One that does not fit is decoded
    // without them, and a smaller one after it may still fit: with a limit of 100, sizes 60, 50
    // and 30 keep the first and the third.
    const bool keep = kept + bytes.size() <= detail::kKeepDecodedBytes;
    if (keep) kept += bytes.size();
    auto c = detail::decode_change(bytes, keep);
    // One unreadable change refuses the whole batch before anything is applied.
    if (!c) return result::unexpected(Error{ErrorKind::invalid_data, c.error().message()});
    batch.push_back(std::move(*c));
  }
  return impl_->apply_batch(std::move(batch), true);
}

Result<std::size_t> Document::merge_save(std::span<const std::uint8_t> bytes) {
  const Impl& d = *impl_;
  // Replacing Impl is only right if nothing would be lost: no changes, pending ops or queued
  // changes, and no object but an empty root map.
  const bool holds_nothing = d.change_total() == 0 && d.txn_ops == 0 && d.queue.empty() &&
                             d.objects.size() == 1 && d.objects[0].map->keys.size() == 0;
  if (!holds_nothing) return load_incremental(bytes);
  // The history is read now rather than when first needed: a peer's save whose changes do
  // not hash to the heads its state claims is refused here, not found out later.
  auto loaded = std::make_unique<Impl>(d.actor);
  // Loaded aside, so a failure returns with the current document untouched.
  RESULT_TRY_VOID(loaded->load(bytes, true));
  const std::size_t total = loaded->change_total();
  // These changes came from the caller's bytes, not from a save of this document, so none counts
  // as saved yet.
  loaded->saved_upto = 0;
  // Frees the old Impl: `d` and references handed out by actor() or actor_bytes() are invalid from
  // here on.
  impl_ = std::move(loaded);
  return total;
}

Document Document::fork() const {
  impl_->ensure_history();
  // The copy is made by replaying the log, so pending ops and queued changes stay behind. It keeps
  // the same actor; one of the two needs set_actor() before both go on writing, or different ops
  // would get equal ids.
  auto copy = std::make_unique<Impl>(impl_->actor);
  std::vector<detail::DecodedChange> all;
  all.reserve(impl_->log.size());
  for (const auto& c : impl_->log) all.push_back(impl_->decoded(c));
  (void)copy->apply_batch(std::move(all), false);
  copy->saved_upto = impl_->saved_upto;
  return Document(std::move(copy));
}

Result<std::size_t> Document::merge(const Document& other) {
  // Both histories are needed: this one's to tell which changes it has, the other's to read them
  // from. The other document's uncommitted ops are not in its log and are not merged.
  impl_->ensure_history();
  other.impl_->ensure_history();
  std::vector<detail::DecodedChange> batch;
  for (const auto& c : other.impl_->log)
    if (impl_->by_hash.count(c.hash) == 0) batch.push_back(other.impl_->decoded(c));
  return impl_->apply_batch(std::move(batch), true);
}

}  // namespace crdt
