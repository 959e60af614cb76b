#include "sync_engine.h"

#include <algorithm>
#include <unordered_set>

#include "keyed_hash.h"
#include "record/writer.h"

namespace crdt::detail {

namespace {

// How much more than the cap the changes picked for a message may weigh before deflation.
constexpr std::size_t kDeflateHope = 4;

using HashSet = std::unordered_set<ChangeHash, ChangeHashHash>;

void sort_unique(std::vector<ChangeHash>& v) {
  std::sort(v.begin(), v.end());
  v.erase(std::unique(v.begin(), v.end()), v.end());
}

// Shared heads name only changes this side holds; after a loss of data they no longer do,
// and the conversation must start from nothing.
void drop_lost_shared(const ChangeStore& store, std::vector<ChangeHash>& shared) {
  if (!std::all_of(shared.begin(), shared.end(), [&](const ChangeHash& h) { return store.has_change(h); }))
    shared.clear();
}

// The frontier of everything reachable from `shared` or from the peer's `reported` heads
// that this side holds. Only the changes made since `shared` need walking: a path that
// leaves them has reached `shared` or its ancestors, below which no other candidate lies.
std::vector<ChangeHash> advance_shared(const ChangeStore& store, const std::vector<ChangeHash>& shared,
                                       const std::vector<ChangeHash>& reported) {
  const auto recent_list = store.changes_since(shared);
  const HashSet recent(recent_list.begin(), recent_list.end());
  const HashSet old(shared.begin(), shared.end());
  std::vector<ChangeHash> candidates = shared;
  std::vector<ChangeHash> stack;
  for (const ChangeHash& h : reported) {
    if (recent.count(h) != 0) {
      candidates.push_back(h);
      stack.push_back(h);
    }
  }
  HashSet covered;
  HashSet visited(stack.begin(), stack.end());
  while (!stack.empty()) {
    const ChangeHash h = stack.back();
    stack.pop_back();
    for (const ChangeHash& d : store.deps(h)) {
      if (recent.count(d) != 0) {
        covered.insert(d);
        if (visited.insert(d).second) stack.push_back(d);
      } else if (old.count(d) != 0) {
        covered.insert(d);
      }
    }
  }
  std::vector<ChangeHash> out;
  for (const ChangeHash& h : candidates)
    if (covered.count(h) == 0) out.push_back(h);
  sort_unique(out);
  return out;
}

}  // namespace

// The changes the peer lacks as far as its have, heads and requests tell, in a causal
// order, within the size budget. A change the filter lacks is missing, and so is
// everything that depends on it, false positives included.
SyncEngine::Outgoing SyncEngine::choose(const ChangeStore& store, const SyncState& s, std::size_t budget) {
  Outgoing out;
  std::vector<ChangeHash> base = s.their_have_->last_sync;
  if (s.their_heads_) base.insert(base.end(), s.their_heads_->begin(), s.their_heads_->end());
  base.insert(base.end(), s.sent_save_heads_.begin(), s.sent_save_heads_.end());
  const auto since = store.changes_since(base);
  const HashSet requested(s.their_need_.begin(), s.their_need_.end());
  HashSet missing;
  std::vector<ChangeHash> picked;
  // Requested changes the walk will not meet go first: the peer claimed to hold them.
  const HashSet since_set(since.begin(), since.end());
  for (const ChangeHash& h : s.their_need_)
    if (since_set.count(h) == 0 && store.has_change(h)) picked.push_back(h);
  for (const ChangeHash& h : since) {
    bool lacks = !s.their_have_->bloom.contains(h);
    if (!lacks) {
      const auto deps = store.deps(h);
      lacks =
          std::any_of(deps.begin(), deps.end(), [&](const ChangeHash& d) { return missing.count(d) != 0; });
    }
    if (lacks) missing.insert(h);
    if ((lacks && s.sent_changes_.count(h) == 0) || requested.count(h) != 0) picked.push_back(h);
  }
  std::size_t used = 0;
  for (const ChangeHash& h : picked) {
    auto bytes = store.change_bytes(h);
    if (!bytes) continue;
    if (!out.bytes.empty() && used + bytes->size() + 5 > budget) {
      out.more = true;
      break;
    }
    used += bytes->size() + 5;
    out.hashes.push_back(h);
    out.bytes.push_back(std::move(*bytes));
  }
  return out;
}

std::optional<SyncMessage> SyncEngine::generate(const ChangeStore& store, SyncState& s,
                                                const SyncOptions& options, std::vector<std::uint8_t>* encoded) {
  drop_lost_shared(store, s.shared_heads_);
  const auto heads = store.heads();

  // Ask by hash only once the peer has answered our have in full: until then the changes
  // are on their way, and asking would fetch them twice.
  std::vector<ChangeHash> need;
  if (s.their_answer_complete_) {
    need = store.missing_deps();
    if (s.their_heads_) {
      const auto queued_list = store.queued();
      const HashSet queued(queued_list.begin(), queued_list.end());
      for (const ChangeHash& h : *s.their_heads_)
        if (!store.has_change(h) && queued.count(h) == 0) need.push_back(h);
    }
    sort_unique(need);
    // The message that says this side reads saves says it among the requests (see the codec).
    if (need.size() > kMaxNeed - 1) need.resize(kMaxNeed - 1);
  }

  // One have per conversation: it stays true as this side only gains changes, and a false
  // positive in it is mended by requests, not by a new filter.
  std::optional<SyncHave> have;
  std::size_t overhead = 64 + 32 * (heads.size() + need.size());
  if (!s.have_sent_) {
    have = SyncHave{s.shared_heads_, BloomFilter(store.changes_since(s.shared_heads_))};
    record::Writer w;
    have->bloom.encode(w);
    overhead += w.size() + 32 * (have->last_sync.size() + (heads.empty() ? 1 : 0));
  }
  const bool send_have = have.has_value();

  // A peer that holds nothing and said it reads saves gets the whole save, once, when it
  // fits under the cap; else the changes go as usual.
  const std::size_t cap = options.max_message_bytes;
  std::vector<std::uint8_t> save;
  // The peer holds nothing when it said so: no heads, and a filter of nothing since nothing.
  const bool holds_nothing = s.their_heads_ && s.their_heads_->empty() && s.their_have_ &&
                             s.their_have_->last_sync.empty() && s.their_have_->bloom.empty();
  if (s.peer_reads_saves_ && holds_nothing && !heads.empty() && s.sent_changes_.empty() &&
      s.sent_save_heads_.empty()) {
    if (auto whole = store.whole_save(); whole && whole->size() + overhead + 16 <= cap) save = std::move(*whole);
  }
  // Changes travel deflated, usually several to one: pick as if they did, then cut back
  // below whatever the cap holds once encoded.
  Outgoing out;
  if (s.their_have_ && save.empty()) out = choose(store, s, cap > overhead ? (cap - overhead) * kDeflateHope : 0);
  const bool answers = s.their_have_.has_value();
  const bool told = s.sent_heads_ && *s.sent_heads_ == heads;
  const bool level = s.their_heads_ && *s.their_heads_ == heads;
  const bool nothing_to_send = out.bytes.empty() && save.empty();

  if (nothing_to_send && need.empty() && level && told && !s.owe_answer_) return std::nullopt;
  if (nothing_to_send && !send_have && told && need == s.sent_need_ && answers == s.sent_answers_have_ &&
      !s.owe_answer_)
    return std::nullopt;
  // A quiet side has nothing to say while the peer is known to hold all it holds (nothing
  // at all, or the heads both reported).
  if (s.quiet_ && nothing_to_send && need.empty() && !send_have && !s.owe_answer_ &&
      std::all_of(heads.begin(), heads.end(), [&](const ChangeHash& h) {
        return std::binary_search(s.shared_heads_.begin(), s.shared_heads_.end(), h) ||
               (s.their_heads_ && std::binary_search(s.their_heads_->begin(), s.their_heads_->end(), h));
      }))
    return std::nullopt;

  SyncMessage m;
  m.heads = heads;
  m.need = need;
  if (send_have) {
    m.have = std::move(have);
    // Only a side that holds nothing has use for a save, and only it says it reads them.
    m.reads_saves = heads.empty();
    s.have_sent_ = true;
  }
  m.answers_have = answers;
  m.more = out.more;
  m.changes = std::move(out.bytes);
  if (!save.empty()) s.sent_save_heads_ = heads;
  m.save = std::move(save);
  std::size_t raw = overhead + m.save.size();
  for (const auto& c : m.changes) raw += c.size() + 5;
  // A message over the cap is encoded while it is cut down; the last encoding is the
  // message's own, kept for a caller that wants the bytes (deflating megabytes twice
  // would double the cost of a catch-up's large messages).
  std::vector<std::uint8_t> bytes;
  if (raw > cap) {
    for (bytes = m.encode(); bytes.size() > cap && m.changes.size() > 1; bytes = m.encode()) {
      const auto keep = std::max<std::size_t>(
          1, std::min(m.changes.size() - 1,
                      static_cast<std::size_t>(static_cast<double>(m.changes.size()) * 0.9 *
                                               static_cast<double>(cap) / static_cast<double>(bytes.size()))));
      m.changes.resize(keep);
      out.hashes.resize(keep);
      m.more = true;
    }
  }
  // An encoding is never empty.
  if (encoded != nullptr) *encoded = !bytes.empty() ? std::move(bytes) : m.encode();

  s.sent_heads_ = heads;
  s.sent_need_ = std::move(need);
  s.sent_answers_have_ = answers;
  s.sent_changes_.insert(out.hashes.begin(), out.hashes.end());
  s.their_need_.clear();
  s.owe_answer_ = false;
  return m;
}

Result<bool> SyncEngine::receive(ChangeStore& store, SyncState& s, const SyncMessage& m) {
  // A save and changes together would not apply atomically; no sender makes such a message.
  if (!m.save.empty() && !m.changes.empty())
    return result::unexpected(Error{ErrorKind::invalid_data, "a message with a save and changes"});
  const auto before = store.heads();
  if (!m.save.empty()) RESULT_TRY_VOID(store.apply_save(m.save));
  if (!m.changes.empty()) RESULT_TRY_VOID(store.apply_changes(m.changes));
  const auto after = store.heads();

  s.their_heads_ = m.heads;
  s.their_need_ = m.need;
  if (m.have) {
    s.their_have_ = m.have;
    s.peer_reads_saves_ = m.reads_saves;
  }
  s.their_answer_complete_ = m.answers_have && !m.more;
  s.owe_answer_ = m.more;

  drop_lost_shared(store, s.shared_heads_);
  if (m.heads == after)
    s.shared_heads_ = after;
  else
    s.shared_heads_ = advance_shared(store, s.shared_heads_, m.heads);
  return before != after;
}

}  // namespace crdt::detail
