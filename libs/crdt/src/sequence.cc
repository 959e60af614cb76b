/*
 * Serves lookups by position and by id over one tree of runs. A position descends from the root by
 * the cached visible counts; an id tries the leaf last looked at, then an index of run starts that
 * leads to a leaf to scan. An edit finds its run, splits it so that the change covers whole
 * pieces, corrects the totals up to the root, then divides a leaf that grew too full. Contents lie
 * apart in chars_ or values_, and pieces refer to them by offset. The index starts with the second
 * leaf; bulk appends mark it stale.
 */
#include "sequence.h"

#include <algorithm>
#include <limits>

#include "utf8_util.h"

namespace crdt::detail {

namespace {
// A leaf that reaches 65 pieces is cut into 32 and 33, and an inner node that reaches 33 children
// into 16 and 17.
constexpr std::size_t kLeafMax = 64;
constexpr std::size_t kFanout = 32;
// joinable and append hold runs to this length, which leaves room to spare in the 32-bit len of a
// piece.
constexpr std::uint32_t kMaxRun = 1u << 30;
}  // namespace

// vis and len sum the subtree, without and with deleted elements, and must agree with the pieces
// below. An inner node owns its children and a leaf holds pieces; parent, prev and next own
// nothing. The prev and next links chain the leaves in sequence order, so walks need not climb the
// tree.
struct Sequence::Node {
  Node* parent = nullptr;
  std::uint64_t vis = 0;
  std::uint64_t len = 0;
  bool leaf = true;
  std::vector<std::unique_ptr<Node>> children;
  std::vector<Piece> pieces;
  Node* prev = nullptr;
  Node* next = nullptr;
};

// The root starts as an empty leaf, so the walks below need no check for a missing tree.
Sequence::Sequence(bool text) : text_(text), root_(std::make_unique<Node>()) {}
// Defined here because destroying a unique_ptr to Node needs the complete type, which the header
// only declares.
Sequence::~Sequence() = default;

std::size_t Sequence::visible() const { return static_cast<std::size_t>(root_->vis); }
std::size_t Sequence::length() const { return static_cast<std::size_t>(root_->len); }

Sequence::Node* Sequence::first_leaf() const {
  Node* n = root_.get();
  while (!n->leaf) n = n->children.front().get();
  return n;
}

// A negative change becomes a large unsigned number and wraps: adding -5 as 2^64 - 5 takes 5 away.
// The sums stay right as long as no more is taken than was counted.
void Sequence::bump(Node* n, std::int64_t dvis, std::int64_t dlen) {
  for (; n != nullptr; n = n->parent) {
    n->vis += static_cast<std::uint64_t>(dvis);
    n->len += static_cast<std::uint64_t>(dlen);
  }
}

// Keyed by the first id of the run alone. A stale index is left as it is, since build_index will
// read the pieces anew.
void Sequence::index_set(const Piece& p, Node* leaf) {
  if (indexed_ && !index_stale_) index_[p.actor][p.counter] = leaf;
}
void Sequence::index_erase(const Piece& p) {
  if (!indexed_ || index_stale_) return;
  auto it = index_.find(p.actor);
  if (it != index_.end()) it->second.erase(p.counter);
}
void Sequence::build_index() const {
  index_.clear();
  for (Node* l = first_leaf(); l != nullptr; l = l->next)
    for (const Piece& p : l->pieces) index_[p.actor][p.counter] = l;
  index_stale_ = false;
}

// The comparison p.counter <= counter comes first so that the unsigned subtraction cannot wrap.
// For a run from 10 of length 4, counter 13 gives offset 3 and counter 14 is not in it. Deleted
// runs match too.
std::optional<Sequence::Pos> Sequence::scan_leaf(Node* leaf, std::uint32_t actor, std::uint64_t counter) {
  for (std::size_t i = 0; i < leaf->pieces.size(); ++i) {
    const Piece& p = leaf->pieces[i];
    if (p.actor == actor && p.counter <= counter && counter - p.counter < p.len)
      return Pos{leaf, i, static_cast<std::uint32_t>(counter - p.counter)};
  }
  return std::nullopt;
}

std::optional<Sequence::Pos> Sequence::find_id(std::uint32_t actor, std::uint64_t counter) const {
  // One leaf (the tree never shrinks back to one): a scan of at most kLeafMax + 1 runs.
  if (!indexed_) return scan_leaf(root_.get(), actor, counter);
  // Edits come near the last one: an insert names the element just found by position or
  // just typed, so the leaf looked at last nearly always holds the id. Leaves are never
  // freed, and the scan checks what it finds, so a stale hint only costs the scan.
  if (hint_ != nullptr) {
    // A split, merge or erase may have moved pieces since the hint was set, so both its bound and
    // its ids are checked before use.
    if (hint_piece_ < hint_->pieces.size()) {
      const Piece& p = hint_->pieces[hint_piece_];
      if (p.actor == actor && p.counter <= counter && counter - p.counter < p.len)
        return Pos{hint_, hint_piece_, static_cast<std::uint32_t>(counter - p.counter)};
    }
    if (auto q = scan_leaf(hint_, actor, counter)) {
      hint_piece_ = q->piece;
      return q;
    }
  }
  if (index_stale_) build_index();
  auto it = index_.find(actor);
  if (it == index_.end()) return std::nullopt;
  // The run that may hold the id is the one with the greatest start not above it. With starts 10
  // and 20, counter 14 gives 20, and one step back gives 10. The scan then checks the length, as
  // 14 may fall in a gap between runs.
  auto j = it->second.upper_bound(counter);
  if (j == it->second.begin()) return std::nullopt;
  --j;
  auto q = scan_leaf(j->second, actor, counter);
  if (q) {
    hint_ = q->leaf;
    hint_piece_ = q->piece;
  }
  return q;
}

Sequence::Pos Sequence::find_visible(std::size_t index) const {
  Node* n = root_.get();
  while (!n->leaf) {
    Node* next = nullptr;
    for (auto& c : n->children) {
      if (index < c->vis) {
        next = c.get();
        break;
      }
      // What remains of index counts from the start of the next child, so the leaf receives a
      // position within its own visible elements.
      index -= static_cast<std::size_t>(c->vis);
    }
    if (next == nullptr) next = n->children.back().get();  // unreachable for index < vis
    n = next;
  }
  // Remembered so that an edit which names the element found here by id begins its search in this
  // leaf.
  hint_ = n;
  for (std::size_t i = 0; i < n->pieces.size(); ++i) {
    const Piece& p = n->pieces[i];
    if (p.deleted) continue;
    if (index < p.len) {
      hint_piece_ = i;
      return Pos{n, i, static_cast<std::uint32_t>(index)};
    }
    index -= p.len;
  }
  return Pos{n, n->pieces.size(), 0};
}

OpId Sequence::id_at(std::size_t index) const {
  const Pos p = find_visible(index);
  const Piece& pc = p.leaf->pieces[p.piece];
  return OpId{pc.counter + p.offset, pc.actor};
}

// The id is filled in for a text as well, though the result is then nullptr. The pointer leads
// into values_, so it holds only until the store next changes.
const Value* Sequence::value_at(std::size_t index, OpId* id) const {
  if (index >= visible()) return nullptr;
  const Pos p = find_visible(index);
  const Piece& pc = p.leaf->pieces[p.piece];
  if (id != nullptr) *id = OpId{pc.counter + p.offset, pc.actor};
  if (text_ || pc.at == Piece::kNoContent) return nullptr;
  return &values_[pc.at + p.offset];
}

std::string Sequence::text() const {
  std::string out;
  out.reserve(static_cast<std::size_t>(root_->vis));
  for (Node* l = first_leaf(); l != nullptr; l = l->next)
    for (const Piece& p : l->pieces)
      if (!p.deleted && p.at != Piece::kNoContent)
        for (std::size_t i = p.at, end = p.at + p.len; i < end; ++i) append_utf8(out, chars_[i]);
  return out;
}

// The views handed to f point into the stores and are good only while the sequence is unchanged. A
// run without contents arrives with its len set and its views empty.
void Sequence::for_each_piece(const std::function<void(const Run&)>& f) const {
  for (Node* l = first_leaf(); l != nullptr; l = l->next)
    for (const Piece& p : l->pieces) {
      Run r{p.counter, p.actor, p.len, p.deleted, {}, {}};
      if (p.at != Piece::kNoContent) {
        if (text_)
          r.chars = std::u32string_view(chars_).substr(p.at, p.len);
        else
          r.values = std::span<const Value>(values_).subspan(p.at, p.len);
      }
      f(r);
    }
}

// Only adds the contents to the end of the store; the caller links the piece into the tree. A text
// run without chars keeps kNoContent, which tells it apart from one whose contents start at 0.
Sequence::Piece Sequence::store(const Run& run) {
  Piece p;
  p.counter = run.counter;
  p.actor = run.actor;
  p.len = run.len;
  p.deleted = run.deleted;
  if (text_ && !run.chars.empty()) {
    p.at = chars_.size();
    chars_.append(run.chars);
  } else if (!text_) {
    p.at = values_.size();
    values_.insert(values_.end(), run.values.begin(), run.values.end());
  }
  return p;
}

// Neighbours that make one run: consecutive ids and contents, the same flag.
bool Sequence::joinable(const Piece& a, const Piece& b) const {
  // A run from 10 of length 3 at offset 40 joins one that starts at 13 and offset 43. The lengths
  // are added in 64 bits so that the limit is tested on the true sum.
  return a.actor == b.actor && a.deleted == b.deleted && a.counter + a.len == b.counter &&
         (a.at == Piece::kNoContent ? b.at == Piece::kNoContent
                                    : b.at != Piece::kNoContent && a.at + a.len == b.at) &&
         static_cast<std::uint64_t>(a.len) + b.len <= kMaxRun;
}

bool Sequence::contains(OpId id) const { return find_id(id.actor, id.counter).has_value(); }

// Needs 0 < at < len, so that neither half is empty. No totals change, but the leaf may now exceed
// kLeafMax, and callers rebalance once their edit is done.
void Sequence::split_piece(Node* leaf, std::size_t index, std::uint32_t at) {
  Piece& p = leaf->pieces[index];
  Piece tail;
  tail.counter = p.counter + at;
  tail.actor = p.actor;
  tail.len = p.len - at;
  tail.deleted = p.deleted;
  if (p.at != Piece::kNoContent) tail.at = p.at + at;
  // Must come before the insert below, which may move the pieces and leave p dangling.
  p.len = at;
  leaf->pieces.insert(leaf->pieces.begin() + static_cast<std::ptrdiff_t>(index) + 1, std::move(tail));
  index_set(leaf->pieces[index + 1], leaf);
}

// Cuts out a piece that starts at the position and has at most max_len elements. With ids 20 to
// 29, offset 3 and max_len 4, the pieces become 20-22, 23-26 and 27-29, and the middle one is
// returned.
Sequence::Pos Sequence::isolate(Pos p, std::uint64_t max_len) {
  if (p.offset > 0) {
    split_piece(p.leaf, p.piece, p.offset);
    ++p.piece;
    p.offset = 0;
  }
  if (p.leaf->pieces[p.piece].len > max_len)
    split_piece(p.leaf, p.piece, static_cast<std::uint32_t>(max_len));
  return p;
}

void Sequence::insert_piece(Node* leaf, std::size_t index, Piece piece) {
  const auto len = static_cast<std::int64_t>(piece.len);
  const bool deleted = piece.deleted;
  leaf->pieces.insert(leaf->pieces.begin() + static_cast<std::ptrdiff_t>(index), std::move(piece));
  index_set(leaf->pieces[index], leaf);
  // The totals must count the piece before rebalance, which subtracts the half it moves from the
  // leaf's own sums.
  bump(leaf, deleted ? 0 : len, len);
  rebalance(leaf);
}

// Moves the upper half of the pieces to a new leaf and points their index entries there. Positions
// the caller held in this leaf may be wrong afterwards, so it comes last in an edit.
void Sequence::rebalance(Node* leaf) {
  if (leaf->pieces.size() <= kLeafMax) return;
  auto fresh = std::make_unique<Node>();
  const std::size_t half = leaf->pieces.size() / 2;
  fresh->pieces.assign(leaf->pieces.begin() + static_cast<std::ptrdiff_t>(half), leaf->pieces.end());
  leaf->pieces.resize(half);
  for (const Piece& p : fresh->pieces) {
    fresh->len += p.len;
    if (!p.deleted) fresh->vis += p.len;
    index_set(p, fresh.get());
  }
  leaf->vis -= fresh->vis;
  leaf->len -= fresh->len;
  link_after(leaf, std::move(fresh));
}

// The elements of fresh must already be off the totals of leaf: the ancestors' sums then still
// hold, and only nodes created or divided here need theirs set.
void Sequence::link_after(Node* leaf, std::unique_ptr<Node> fresh) {
  fresh->next = leaf->next;
  if (fresh->next != nullptr) fresh->next->prev = fresh.get();
  fresh->prev = leaf;
  leaf->next = fresh.get();

  Node* after = leaf;
  std::unique_ptr<Node> node = std::move(fresh);
  for (;;) {
    Node* parent = after->parent;
    if (parent == nullptr) {
      auto top = std::make_unique<Node>();
      top->leaf = false;
      top->vis = after->vis + node->vis;
      top->len = after->len + node->len;
      node->parent = top.get();
      // The old root needs its parent link before ownership moves into the new top, as root_ is
      // null after the move.
      root_->parent = top.get();
      top->children.push_back(std::move(root_));
      top->children.push_back(std::move(node));
      root_ = std::move(top);
      if (!indexed_) {
        // Built at the first lookup that needs it.
        indexed_ = true;
        index_stale_ = true;
      }
      return;
    }
    auto at = std::find_if(parent->children.begin(), parent->children.end(),
                           [after](const std::unique_ptr<Node>& c) { return c.get() == after; });
    node->parent = parent;
    parent->children.insert(at + 1, std::move(node));
    if (parent->children.size() <= kFanout) return;
    auto sibling = std::make_unique<Node>();
    sibling->leaf = false;
    const std::size_t mid = parent->children.size() / 2;
    for (std::size_t i = mid; i < parent->children.size(); ++i) {
      auto& c = parent->children[i];
      // Moved children must point to the sibling, or later bumps would climb through the wrong
      // node. The new node may be among them, which replaces the parent it was just given.
      c->parent = sibling.get();
      sibling->vis += c->vis;
      sibling->len += c->len;
      sibling->children.push_back(std::move(c));
    }
    parent->children.resize(mid);
    parent->vis -= sibling->vis;
    parent->len -= sibling->len;
    // The sibling now has to be placed beside the parent, so the same step repeats one level up,
    // until a parent has room or a new root is made.
    after = parent;
    node = std::move(sibling);
  }
}

void Sequence::try_merge(Node* leaf, std::size_t index) {
  auto join = [&](std::size_t i) {
    Piece& a = leaf->pieces[i];
    const Piece& b = leaf->pieces[i + 1];
    a.len += b.len;
    // An entry left for the absorbed start would keep naming this leaf even after a split moved
    // those ids elsewhere, and lookups would miss them.
    index_erase(b);
    leaf->pieces.erase(leaf->pieces.begin() + static_cast<std::ptrdiff_t>(i) + 1);
  };
  // The right neighbour goes first because joining it leaves index in place. Only pieces of one
  // leaf are joined; runs that meet at a leaf border stay apart.
  if (index + 1 < leaf->pieces.size() && joinable(leaf->pieces[index], leaf->pieces[index + 1])) join(index);
  if (index > 0 && joinable(leaf->pieces[index - 1], leaf->pieces[index])) join(index - 1);
}

bool Sequence::insert(OpId ref, const Run& run, const IdGreater& greater) {
  Pos ins{};
  if (ref.counter == 0) {
    ins = Pos{first_leaf(), 0, 0};
  } else {
    auto q = find_id(ref.actor, ref.counter);
    if (!q) return false;
    ins = *q;
    ++ins.offset;
    if (ins.offset == ins.leaf->pieces[ins.piece].len) {
      ++ins.piece;
      ins.offset = 0;
    }
  }
  // Skip the elements that follow and carry a greater id: they were inserted concurrently
  // at the same place (or after one that was) and precede the new run. Ids grow along a
  // run, so once one element is skipped the rest of its run is too.
  const OpId id{run.counter, run.actor};
  // Say the new run has counter 8 and the element after ref has counter 9: 9 is greater, so its
  // whole piece is passed and the next one compared. An element with counter 6 would stop the
  // search. Replicas that received the two in either order thus agree.
  for (;;) {
    Node* leaf = ins.leaf;
    std::size_t i = ins.piece;
    std::uint32_t off = ins.offset;
    // Looks past the end of a leaf, and past leaves emptied by remove. ins moves only when an
    // element is skipped, so otherwise the run goes at the end of the leaf where the search stood.
    while (i >= leaf->pieces.size() && leaf->next != nullptr) {
      leaf = leaf->next;
      i = 0;
      off = 0;
    }
    if (i >= leaf->pieces.size()) break;
    const Piece& next = leaf->pieces[i];
    if (!greater(OpId{next.counter + off, next.actor}, id)) break;
    ins = Pos{leaf, i + 1, 0};
  }

  Node* leaf = ins.leaf;
  std::size_t i = ins.piece;
  if (ins.offset > 0) {
    split_piece(leaf, i, ins.offset);
    ++i;
  }
  if (i == 0 && leaf->prev != nullptr && !leaf->prev->pieces.empty()) {
    leaf = leaf->prev;
    i = leaf->pieces.size();
  }
  Piece piece = store(run);
  if (i > 0) {
    Piece& prev = leaf->pieces[i - 1];
    // Typing lands here: with id 5 at offset 0 and id 6 stored at offset 1, the piece just grows
    // to length 2. Its first id is unchanged, so the index needs no update.
    if (joinable(prev, piece)) {
      prev.len += piece.len;
      bump(leaf, piece.len, piece.len);
      return true;
    }
  }
  insert_piece(leaf, i, piece);
  return true;
}

bool Sequence::append(const Run& run) {
  if (run.len == 0 || run.len > kMaxRun) return false;
  // A list run needs one value per element. A text run may come without chars, but otherwise needs
  // one code point per element.
  if (!text_ ? run.values.size() != run.len : !run.chars.empty() && run.chars.size() != run.len) return false;
  const Piece piece = store(run);
  appended_.push_back(piece);
  push_back(piece);
  return true;
}

// The offsets in pieces refer to chars as passed, so chars_ is replaced whole. Nothing is noted in
// appended_, so end_appends does not check these ids.
void Sequence::fill(std::span<const Piece> pieces, std::u32string chars) {
  chars_ = std::move(chars);
  for (const Piece& p : pieces) push_back(p);
}

void Sequence::push_back(const Piece& piece) {
  // Leaves are filled in turn rather than split in halves, and the index waits.
  Node* leaf = root_.get();
  while (!leaf->leaf) leaf = leaf->children.back().get();
  if (leaf->pieces.size() >= kLeafMax) {
    auto fresh = std::make_unique<Node>();
    Node* next = fresh.get();
    link_after(leaf, std::move(fresh));
    leaf = next;
  }
  // Set after link_after, which may just have turned indexed_ on. The piece pushed next gets no
  // index entry, so the index must be rebuilt before it is used.
  if (indexed_) index_stale_ = true;
  leaf->pieces.push_back(piece);
  bump(leaf, piece.deleted ? 0 : piece.len, piece.len);
}

bool Sequence::end_appends() {
  std::sort(appended_.begin(), appended_.end(), [](const Piece& a, const Piece& b) {
    return a.actor != b.actor ? a.actor < b.actor : a.counter < b.counter;
  });
  bool apart = true;
  for (std::size_t i = 1; i < appended_.size() && apart; ++i) {
    const Piece& a = appended_[i - 1];
    const Piece& b = appended_[i];
    // Sorted by start, runs overlap somewhere only if two neighbours do. After a run from 10 of
    // length 4, a start at 13 gives 3 < 4 and overlaps, while 14 is apart. Equal starts give 0 and
    // fail.
    apart = a.actor != b.actor || b.counter - a.counter >= a.len;
  }
  appended_ = {};
  return apart;
}

// With visible ids 20-24, deleted 25-26 and visible 27-30, index 3 and count 4 report 23 with n 2,
// then 27 with n 2. Stops early if the sequence ends first.
void Sequence::visible_runs(std::size_t index, std::size_t count,
                            const std::function<void(OpId first, std::uint32_t n)>& f) const {
  if (count == 0) return;
  Pos p = find_visible(index);
  Node* leaf = p.leaf;
  std::size_t i = p.piece;
  std::uint32_t off = p.offset;
  while (count > 0 && leaf != nullptr) {
    if (i >= leaf->pieces.size()) {
      leaf = leaf->next;
      i = 0;
      off = 0;
      continue;
    }
    const Piece& pc = leaf->pieces[i];
    if (!pc.deleted) {
      const auto k = static_cast<std::uint32_t>(std::min<std::size_t>(count, pc.len - off));
      f(OpId{pc.counter + off, pc.actor}, k);
      count -= k;
    }
    ++i;
    off = 0;
  }
}

bool Sequence::set_deleted(std::uint32_t actor, std::uint64_t counter, std::uint64_t n, bool deleted,
                           const std::function<void(std::uint64_t, std::uint32_t)>& changed) {
  while (n > 0) {
    // Looked up afresh each round, since the split, merge and rebalance of the last one may have
    // moved the pieces.
    auto q = find_id(actor, counter);
    if (!q) return false;
    const Pos p = isolate(*q, n);
    Piece& pc = p.leaf->pieces[p.piece];
    // Kept in a local because try_merge can lengthen or erase the piece, while the loop must
    // advance by what this round covered.
    const std::uint32_t k = pc.len;
    if (pc.deleted != deleted) {
      pc.deleted = deleted;
      bump(p.leaf, deleted ? -static_cast<std::int64_t>(k) : static_cast<std::int64_t>(k), 0);
      if (changed) changed(counter, k);
      try_merge(p.leaf, p.piece);
    }
    // Needed even when the flag already matched, as isolate may have added two pieces.
    rebalance(p.leaf);
    counter += k;
    n -= k;
  }
  return true;
}

// Takes the elements out entirely, leaving no tombstone, and stops at the first id it cannot find.
// A leaf left without pieces stays in the tree.
void Sequence::remove(std::uint32_t actor, std::uint64_t counter, std::uint64_t n) {
  while (n > 0) {
    auto q = find_id(actor, counter);
    if (!q) return;
    const Pos p = isolate(*q, n);
    Piece& pc = p.leaf->pieces[p.piece];
    const std::uint32_t k = pc.len;
    // The totals and the index entry are read from pc, so both are settled before the erase below.
    bump(p.leaf, pc.deleted ? 0 : -static_cast<std::int64_t>(k), -static_cast<std::int64_t>(k));
    index_erase(pc);
    // Undoing the last insert gives its contents' room back.
    if (pc.at != Piece::kNoContent) {
      // Room is given back only when the contents end the store; cutting elsewhere would shift the
      // offsets other pieces hold.
      if (text_ && pc.at + k == chars_.size()) chars_.resize(pc.at);
      if (!text_ && pc.at + k == values_.size()) values_.resize(pc.at);
    }
    p.leaf->pieces.erase(p.leaf->pieces.begin() + static_cast<std::ptrdiff_t>(p.piece));
    rebalance(p.leaf);
    counter += k;
    n -= k;
  }
}

}  // namespace crdt::detail
