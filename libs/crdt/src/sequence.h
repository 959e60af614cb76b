// The ordered elements of a list or text object: an RGA sequence stored as runs of
// consecutive ids in a B-tree whose nodes cache visible and total lengths, with an index
// from ids to leaves, so that position lookup, insert and delete cost O(log n).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "crdt/types.h"

namespace crdt::detail {

// Elements (counter + i, actor) for i < len, all deleted or all visible, as they go in and
// come out: a text run's code points (none for a deleted run loaded from a save, which
// keeps only its ids) or a list run's values, one per element.
struct Run {
  std::uint64_t counter = 0;
  std::uint32_t actor = 0;
  std::uint32_t len = 0;
  bool deleted = false;
  std::u32string_view chars;
  std::span<const Value> values;
};

// Orders op ids: counter first, then actor bytes.
using IdGreater = std::function<bool(const OpId& a, const OpId& b)>;

class Sequence {
 public:
  explicit Sequence(bool text);
  ~Sequence();
  Sequence(const Sequence&) = delete;
  Sequence& operator=(const Sequence&) = delete;

  bool is_text() const { return text_; }
  std::size_t visible() const;
  // Elements, tombstones included.
  std::size_t length() const;

  // The id of the visible element at `index` (< visible()).
  OpId id_at(std::size_t index) const;
  // The value of the visible list element at `index`, or nullptr.
  const Value* value_at(std::size_t index, OpId* id) const;
  std::string text() const;
  // Every run in order, tombstones included.
  void for_each_piece(const std::function<void(const Run&)>& f) const;

  bool contains(OpId id) const;
  // Integrates a run whose first element follows `ref` (counter 0: the head) and whose
  // other elements each follow the previous one. False when `ref` is unknown.
  bool insert(OpId ref, const Run& run, const IdGreater& greater);
  // The ids of the `count` visible elements from `index`, as runs of consecutive ids.
  void visible_runs(std::size_t index, std::size_t count,
                    const std::function<void(OpId first, std::uint32_t n)>& f) const;
  // Sets the deleted flag of ids [counter, counter + n) of `actor`; calls `changed` for each
  // sub-run whose flag changed. False when an id is missing (earlier runs stay changed).
  bool set_deleted(std::uint32_t actor, std::uint64_t counter, std::uint64_t n, bool deleted,
                   const std::function<void(std::uint64_t counter, std::uint32_t n)>& changed);
  // Appends a run after every element, as a saved state lists them, to a sequence filled
  // by appends alone. False when the run is empty or too long; end_appends then tells
  // whether two runs share an id.
  bool append(const Run& run);
  bool end_appends();
  // Removes ids [counter, counter + n) of `actor` (undoing their insertion).
  void remove(std::uint32_t actor, std::uint64_t counter, std::uint64_t n);

  struct Node;

  // A run as the tree holds it: its contents lie in the sequence's store from `at`.
  struct Piece {
    static constexpr std::uint64_t kNoContent = UINT64_MAX;
    std::uint64_t counter = 0;
    std::uint32_t actor = 0;
    std::uint32_t len = 0;
    std::uint64_t at = kNoContent;
    bool deleted = false;
  };

  // Fills an empty text with `pieces` in order, whose contents lie in `chars` (which it
  // keeps): a text rebuilt from its history, whose ids are known apart.
  void fill(std::span<const Piece> pieces, std::u32string chars);

 private:
  struct Pos {
    Node* leaf;
    std::size_t piece;
    std::uint32_t offset;
  };
  std::optional<Pos> find_id(std::uint32_t actor, std::uint64_t counter) const;
  static std::optional<Pos> scan_leaf(Node* leaf, std::uint32_t actor, std::uint64_t counter);
  Pos find_visible(std::size_t index) const;
  Pos isolate(Pos p, std::uint64_t max_len);
  void split_piece(Node* leaf, std::size_t index, std::uint32_t at);
  void insert_piece(Node* leaf, std::size_t index, Piece piece);
  // Puts a piece after every other one, filling the last leaf first.
  void push_back(const Piece& piece);
  // Stores a run's contents; the piece that holds them.
  Piece store(const Run& run);
  bool joinable(const Piece& a, const Piece& b) const;
  void index_set(const Piece& p, Node* leaf);
  void index_erase(const Piece& p);
  void build_index() const;
  void bump(Node* n, std::int64_t dvis, std::int64_t dlen);
  void rebalance(Node* leaf);
  // Puts `fresh` after `after` in its parent, splitting parents that overflow.
  void link_after(Node* after, std::unique_ptr<Node> fresh);
  void try_merge(Node* leaf, std::size_t index);
  Node* first_leaf() const;

  bool text_;
  // Whether the tree has more than one leaf, and so needs index_ to find an id. Nearly
  // every text and list of a register is one short run, which a scan of its leaf finds.
  bool indexed_ = false;
  // Whether index_ is out of date: a loaded sequence builds it only when an id is looked
  // for outside the leaves that edits reach by position.
  mutable bool index_stale_ = false;
  std::unique_ptr<Node> root_;
  mutable std::unordered_map<std::uint32_t, std::map<std::uint64_t, Node*>> index_;
  // The leaf and run where the last lookup by id or position ended.
  mutable Node* hint_ = nullptr;
  mutable std::size_t hint_piece_ = 0;
  // The runs' contents, in the order they came: typing appends to the run it extends, so
  // a split or a move of a run copies no text.
  std::u32string chars_;
  std::vector<Value> values_;
  // Ids of the appended runs (actor, counter, len), checked for overlaps at the end.
  std::vector<Piece> appended_;
};

}  // namespace crdt::detail
