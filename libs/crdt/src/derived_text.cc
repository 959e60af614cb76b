#include "derived_text.h"

#include <algorithm>
#include <numeric>

namespace crdt::detail {

namespace {
// As Sequence takes runs at most.
constexpr std::uint64_t kMaxSequenceRun = std::uint64_t{1} << 30;
constexpr std::uint32_t kHead = UINT32_MAX;
}  // namespace

TextDeriver::TextDeriver(const Document::Impl& d, std::vector<OpId> texts) : d_(d) {
  texts_.reserve(texts.size());
  for (const OpId& id : texts) texts_.push_back(Text{id, {}, {}, {}});
  // Many texts are found through the document's object index, never by a scan per op.
  if (texts_.size() > kScanTexts) {
    slot_.assign(d.objects.size(), kNone);
    for (std::size_t k = 0; k < texts_.size(); ++k)
      if (const std::uint32_t* at = d.object_index.find(texts_[k].id))
        slot_[*at] = static_cast<std::uint32_t>(k);
  }
  rank_.resize(d.actors.size());
  std::vector<std::uint32_t> by_bytes(d.actors.size());
  std::iota(by_bytes.begin(), by_bytes.end(), 0u);
  std::sort(by_bytes.begin(), by_bytes.end(),
            [&](std::uint32_t a, std::uint32_t b) { return d.actors[a] < d.actors[b]; });
  for (std::size_t r = 0; r < by_bytes.size(); ++r) rank_[by_bytes[r]] = static_cast<std::uint32_t>(r);
}

bool TextDeriver::add(std::span<const std::uint8_t> body, std::uint64_t start_op, std::uint32_t actor) {
  if (actor >= d_.actors.size()) return false;
  bool mapped = false;
  bool known = true;
  // The last text named, found once per run of ops on it.
  OpId last_obj{};
  Text* text = nullptr;
  auto ok = decode_body_each(body, start_op, d_.actors[actor], scratch_, [&](const OpRecord& op) {
    if (op.obj.counter == 0) return true;
    if (!mapped) {
      // The change's own actors as the document numbers them.
      mapped = true;
      local_.assign(1, actor);
      for (const ActorId& a : scratch_.others) {
        const auto found = d_.find_actor(a);
        known = known && found.has_value();
        local_.push_back(found.value_or(0));
      }
    }
    if (!known) return false;
    const OpId obj{op.obj.counter, local_[op.obj.actor]};
    if (!(obj == last_obj)) {
      last_obj = obj;
      text = nullptr;
      if (slot_.empty()) {
        for (Text& t : texts_)
          if (t.id == obj) text = &t;
      } else if (const std::uint32_t* at = d_.object_index.find(obj); at != nullptr && slot_[*at] != kNone) {
        text = &texts_[slot_[*at]];
      }
    }
    if (text == nullptr) return true;
    if (op.kind == OpKind::insert_text) {
      if (op.n > kMaxSequenceRun) return false;
      const OpId ref = op.ref.counter == 0 ? OpId{} : OpId{op.ref.counter, local_[op.ref.actor]};
      text->inserts.push_back(
          Insert{op.id.counter, actor, static_cast<std::uint32_t>(op.n), text->chars.size(), ref});
      text->chars += op.chars;
      return true;
    }
    if (op.kind == OpKind::remove) {
      text->removed.push_back(Removed{local_[op.ref.actor], op.ref.counter, op.ref.counter + op.n});
      return true;
    }
    return false;
  });
  return ok.has_value();
}

bool TextDeriver::order(std::size_t k, std::vector<Sequence::Piece>& out) const {
  out.clear();
  const Text& t = texts_[k];
  const std::vector<Insert>& ins = t.inserts;
  const auto n = static_cast<std::uint32_t>(ins.size());
  auto greater = [&](std::uint64_t c1, std::uint32_t a1, std::uint64_t c2, std::uint32_t a2) {
    return c1 != c2 ? c1 > c2 : rank_[a1] > rank_[a2];
  };

  // The runs by id, to find the run an element lies in; no id twice.
  std::vector<std::uint32_t> by_id(n);
  std::iota(by_id.begin(), by_id.end(), 0u);
  // A change's ops, and one actor's changes, come in the order of their ids.
  auto id_less = [&](std::uint32_t a, std::uint32_t b) {
    return ins[a].actor != ins[b].actor ? ins[a].actor < ins[b].actor : ins[a].counter < ins[b].counter;
  };
  if (!std::is_sorted(by_id.begin(), by_id.end(), id_less)) std::sort(by_id.begin(), by_id.end(), id_less);
  for (std::size_t i = 1; i < n; ++i) {
    const Insert& a = ins[by_id[i - 1]];
    const Insert& b = ins[by_id[i]];
    if (a.actor == b.actor && b.counter - a.counter < a.len) return false;
  }
  // Their first ids side by side, searched without reaching into the runs.
  std::vector<std::pair<std::uint32_t, std::uint64_t>> keys(n);
  for (std::size_t i = 0; i < n; ++i) keys[i] = {ins[by_id[i]].actor, ins[by_id[i]].counter};
  auto run_of = [&](OpId id) -> std::uint32_t {
    const auto it = std::upper_bound(keys.begin(), keys.end(), std::pair{id.actor, id.counter});
    if (it == keys.begin()) return kHead;
    const std::uint32_t r = by_id[static_cast<std::size_t>(it - keys.begin()) - 1];
    return ins[r].actor == id.actor && id.counter - ins[r].counter < ins[r].len ? r : kHead;
  };

  // Each run under the element it follows, grouped by element, the greatest id first.
  struct Child {
    std::uint32_t parent;
    std::uint32_t offset;
    std::uint32_t run;
  };
  std::vector<Child> parents(n);
  for (std::uint32_t i = 0; i < n; ++i) {
    if (ins[i].ref.counter == 0) {
      parents[i] = Child{n, 0, i};  // the head's come last
      continue;
    }
    const std::uint32_t p = run_of(ins[i].ref);
    if (p == kHead) return false;
    parents[i] = Child{p, static_cast<std::uint32_t>(ins[i].ref.counter - ins[p].counter), i};
  }
  // Grouped by parent (most runs have one child or none), then sorted within each group.
  std::vector<std::uint32_t> first(n + 2, 0);
  for (const Child& c : parents) ++first[c.parent + 1];
  for (std::size_t i = 1; i < first.size(); ++i) first[i] += first[i - 1];
  std::vector<Child> children(n);
  {
    std::vector<std::uint32_t> fill(first.begin(), first.end() - 1);
    for (const Child& c : parents) children[fill[c.parent]++] = c;
  }
  for (std::uint32_t p = 0; p <= n; ++p)
    if (first[p + 1] - first[p] > 1)
      std::sort(children.begin() + first[p], children.begin() + first[p + 1],
                [&](const Child& a, const Child& b) {
                  if (a.offset != b.offset) return a.offset < b.offset;
                  return greater(ins[a.run].counter, ins[a.run].actor, ins[b.run].counter, ins[b.run].actor);
                });

  // Removed ranges per actor, apart and in order.
  std::vector<Removed> removed = t.removed;
  std::sort(removed.begin(), removed.end(), [](const Removed& a, const Removed& b) {
    return a.actor != b.actor ? a.actor < b.actor : a.counter < b.counter;
  });
  std::size_t kept = 0;
  std::uint64_t removed_total = 0;
  for (std::size_t i = 0; i < removed.size(); ++i) {
    if (kept > 0 && removed[kept - 1].actor == removed[i].actor &&
        removed[i].counter <= removed[kept - 1].end) {
      removed[kept - 1].end = std::max(removed[kept - 1].end, removed[i].end);
      continue;
    }
    removed[kept++] = removed[i];
  }
  removed.resize(kept);
  for (const Removed& r : removed) removed_total += r.end - r.counter;
  // For each run, the first removed range that does not end before it: runs and ranges are
  // apart and in the same order, so one walk finds them all.
  std::vector<std::uint32_t> first_removed(n);
  for (std::size_t i = 0, j = 0; i < n; ++i) {
    const Insert& r = ins[by_id[i]];
    while (j < removed.size() &&
           (removed[j].actor < r.actor || (removed[j].actor == r.actor && removed[j].end <= r.counter)))
      ++j;
    first_removed[by_id[i]] = static_cast<std::uint32_t>(j);
  }

  std::uint64_t emitted = 0;
  std::uint64_t marked = 0;
  // Tombstones keep no characters, as a saved state's do.
  auto put = [&](std::uint64_t counter, std::uint32_t actor, std::uint64_t len, bool deleted,
                 std::uint64_t at) {
    if (deleted) at = Sequence::Piece::kNoContent;
    if (!out.empty()) {
      Sequence::Piece& last = out.back();
      const bool joins = last.actor == actor && last.deleted == deleted &&
                         last.counter + last.len == counter && last.len + len <= kMaxSequenceRun &&
                         (deleted || last.at + last.len == at);
      if (joins) {
        last.len += static_cast<std::uint32_t>(len);
        return;
      }
    }
    out.push_back(Sequence::Piece{counter, actor, static_cast<std::uint32_t>(len), at, deleted});
  };
  // Elements [from, to) of run `r`, cut where removed ranges begin and end; `at` is the
  // first range that may reach them, and is left at the first that may reach what follows.
  auto emit = [&](const Insert& r, std::uint64_t from, std::uint64_t to, std::uint32_t& at) {
    emitted += to - from;
    std::uint64_t c = r.counter + from;
    const std::uint64_t end = r.counter + to;
    auto it = removed.begin() + at;
    while (it != removed.end() && it->actor == r.actor && it->end <= c) ++it;
    while (c < end) {
      if (it == removed.end() || it->actor != r.actor || it->counter >= end) {
        put(c, r.actor, end - c, false, r.at + (c - r.counter));
        break;
      }
      if (it->counter > c) {
        put(c, r.actor, it->counter - c, false, r.at + (c - r.counter));
        c = it->counter;
      }
      const std::uint64_t stop = std::min(end, it->end);
      put(c, r.actor, stop - c, true, 0);
      marked += stop - c;
      c = stop;
      if (it->end == stop) ++it;
    }
    at = static_cast<std::uint32_t>(it - removed.begin());
  };

  // The preorder, kept on a stack of (run, first element) so that no depth of nesting
  // recurses: after an element come the runs that follow it with an id greater than the
  // run's next element, then the rest of the run, then the others. A run's frames come in
  // the order of their elements: each carries where its children and removed ranges go on.
  struct Frame {
    std::uint32_t run;
    std::uint32_t from;
    std::uint32_t child;
    std::uint32_t removed;
  };
  auto fresh = [&](std::uint32_t run) { return Frame{run, 0, first[run], first_removed[run]}; };
  std::vector<Frame> stack;
  for (std::uint32_t i = first[n + 1]; i > first[n]; --i) stack.push_back(fresh(children[i - 1].run));
  while (!stack.empty()) {
    Frame f = stack.back();
    stack.pop_back();
    const Insert& r = ins[f.run];
    const auto group = children.begin() + f.child;
    if (group == children.begin() + first[f.run + 1]) {
      emit(r, f.from, r.len, f.removed);
      continue;
    }
    const std::uint32_t at = group->offset;
    emit(r, f.from, std::uint64_t{at} + 1, f.removed);
    auto group_end = group;
    while (group_end != children.begin() + first[f.run + 1] && group_end->offset == at) ++group_end;
    const bool more = at + 1 < r.len;
    auto split = group;
    while (split != group_end &&
           (!more || greater(ins[split->run].counter, ins[split->run].actor, r.counter + at + 1, r.actor)))
      ++split;
    for (auto c = group_end; c != split; --c) stack.push_back(fresh((c - 1)->run));
    if (more)
      stack.push_back(
          Frame{f.run, at + 1, static_cast<std::uint32_t>(group_end - children.begin()), f.removed});
    for (auto c = split; c != group; --c) stack.push_back(fresh((c - 1)->run));
  }
  std::uint64_t total = 0;
  for (const Insert& r : ins) total += r.len;
  // Runs in a loop never come after the head; ids removed but never inserted are not marked.
  return emitted == total && marked == removed_total;
}

bool same_elements(const Sequence& live, const std::vector<Sequence::Piece>& derived,
                   std::u32string_view chars) {
  std::size_t i = 0;
  std::uint32_t off = 0;
  bool same = true;
  live.for_each_piece([&](const Run& p) {
    std::uint32_t done = 0;
    while (same && done < p.len) {
      if (i == derived.size()) {
        same = false;
        return;
      }
      const Sequence::Piece& r = derived[i];
      const std::uint32_t m = std::min(p.len - done, r.len - off);
      same = p.actor == r.actor && p.counter + done == r.counter + off && p.deleted == r.deleted &&
             (p.deleted || p.chars.substr(done, m) == chars.substr(r.at + off, m));
      done += m;
      off += m;
      if (off == r.len) {
        ++i;
        off = 0;
      }
    }
  });
  return same && i == derived.size();
}

}  // namespace crdt::detail
