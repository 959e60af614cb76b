// A minimal change log for exercising the sync state machine alone: a change is its
// dependency hashes and a payload, hashed with BLAKE3; changes with missing dependencies wait.
#pragma once

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "../src/sync_engine.h"
#include "blake3/blake3.h"
#include "record/reader.h"
#include "record/writer.h"

namespace crdt_test {

using crdt::ChangeHash;

// Keeps an in-memory log of hashed changes, where a change becomes visible only once its
// dependencies have been applied. Both commit and apply_changes pass encoded bytes through the
// same queue, which drains into the change map, the log and the current heads together. The sync
// queries then read that state: heads and the log describe what is held, while the queue yields
// the waiting changes and the gaps to ask for.
class FakeStore : public crdt::detail::ChangeStore {
 public:
  // A new change on top of the current heads.
  ChangeHash commit(std::size_t payload_size = 16) {
    record::Writer w;
    w.list(heads_, [](record::Writer& x, const ChangeHash& h) { x.fixed(h); });
    std::vector<std::uint8_t> payload(payload_size, static_cast<std::uint8_t>(++counter_));
    // The fill carries the counter's low byte and the first byte its next eight bits: commit 300
    // (0x012C) starts with 1 and continues with 44s.
    payload[0] = static_cast<std::uint8_t>(counter_ >> 8);
    w.bytes(payload);
    // Without the id, two stores with equal heads, counters and payload sizes would produce the
    // same hash for separate edits.
    w.u64(id_);
    auto bytes = w.take();
    const ChangeHash h = ::blake3::hash(bytes);
    (void)apply_changes(std::vector<std::vector<std::uint8_t>>{bytes});
    return h;
  }
  explicit FakeStore(std::uint64_t id = 0) : id_(id) {}

  std::vector<ChangeHash> heads() const override { return heads_; }
  bool has_change(const ChangeHash& h) const override { return changes_.count(h) != 0; }
  std::vector<ChangeHash> deps(const ChangeHash& h) const override {
    auto it = changes_.find(h);
    return it == changes_.end() ? std::vector<ChangeHash>{} : it->second.deps;
  }
  std::optional<std::vector<std::uint8_t>> change_bytes(const ChangeHash& h) const override {
    auto it = changes_.find(h);
    if (it == changes_.end()) return std::nullopt;
    return it->second.bytes;
  }
  std::vector<ChangeHash> changes_since(std::span<const ChangeHash> have) const override {
    std::set<ChangeHash> seen;
    std::vector<ChangeHash> stack;
    for (const auto& h : have)
      if (has_change(h)) stack.push_back(h);
    while (!stack.empty()) {
      const ChangeHash h = stack.back();
      stack.pop_back();
      if (!seen.insert(h).second) continue;
      // The lookup cannot fail, since a change enters the map only after all its dependencies
      // have.
      for (const auto& d : changes_.at(h).deps) stack.push_back(d);
    }
    std::vector<ChangeHash> out;
    // Walking the log keeps dependencies ahead of the changes that need them.
    for (const auto& h : log_)
      if (seen.count(h) == 0) out.push_back(h);
    return out;
  }
  std::vector<ChangeHash> queued() const override {
    std::vector<ChangeHash> out;
    for (const auto& [h, c] : queue_) out.push_back(h);
    return out;
  }
  // A dependency that is itself queued is no gap: with a chain 1-2-3 and only 2 and 3 queued, just
  // 1 is reported.
  std::vector<ChangeHash> missing_deps() const override {
    std::set<ChangeHash> out;
    for (const auto& [h, c] : queue_)
      for (const auto& d : c.deps)
        if (!has_change(d) && queue_.count(d) == 0) out.insert(d);
    return {out.begin(), out.end()};
  }
  crdt::Result<void> apply_changes(std::span<const std::vector<std::uint8_t>> changes) override {
    // Everything is decoded before the queue is touched, so one bad change rejects the whole batch
    // with the store unaltered.
    std::vector<std::pair<ChangeHash, Change>> decoded;
    for (const auto& bytes : changes) {
      record::Reader r(bytes);
      auto deps = r.list([](record::Reader& x) { return x.fixed<32>(); }, 32);
      if (!deps || !r.bytes() || !r.u64() || !r.finish())
        return result::unexpected(crdt::Error{crdt::ErrorKind::invalid_data, "bad change"});
      decoded.push_back({::blake3::hash(bytes), Change{*deps, bytes}});
    }
    for (auto& [h, c] : decoded)
      if (!has_change(h)) queue_.emplace(h, std::move(c));
    // The queue is ordered by hash, so a child may be visited before its parent; passes repeat
    // until one applies nothing.
    for (bool progress = true; progress;) {
      progress = false;
      for (auto it = queue_.begin(); it != queue_.end();) {
        const auto& deps = it->second.deps;
        if (std::all_of(deps.begin(), deps.end(), [&](const ChangeHash& d) { return has_change(d); })) {
          // This must precede the move below, which empties the list that deps refers to.
          for (const auto& d : deps) heads_.erase(std::remove(heads_.begin(), heads_.end(), d), heads_.end());
          heads_.push_back(it->first);
          // Sorted heads compare equal between stores that applied the same changes in different
          // orders.
          std::sort(heads_.begin(), heads_.end());
          log_.push_back(it->first);
          changes_.emplace(it->first, std::move(it->second));
          it = queue_.erase(it);
          progress = true;
        } else {
          ++it;
        }
      }
    }
    return {};
  }

  std::size_t size() const { return log_.size(); }

 private:
  struct Change {
    std::vector<ChangeHash> deps;
    std::vector<std::uint8_t> bytes;
  };
  std::uint64_t id_;
  std::uint64_t counter_ = 0;
  std::map<ChangeHash, Change> changes_;
  std::map<ChangeHash, Change> queue_;
  std::vector<ChangeHash> log_;
  std::vector<ChangeHash> heads_;
};

}  // namespace crdt_test
