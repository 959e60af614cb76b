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
#include <string>
#include <unordered_map>
#include <vector>

#include "crdt/types.h"

namespace crdt::detail {

// Elements (counter + i, actor) for i < len, all deleted or all visible. A text run holds
// one code point per element (a deleted one loaded from a save holds none), a list run one
// value per element.
struct Piece {
  std::uint64_t counter = 0;
  std::uint32_t actor = 0;
  std::uint32_t len = 0;
  bool deleted = false;
  std::u32string chars;
  std::vector<Value> values;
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

  // The id of the visible element at `index` (< visible()).
  OpId id_at(std::size_t index) const;
  // The value of the visible list element at `index`, or nullptr.
  const Value* value_at(std::size_t index, OpId* id) const;
  std::string text() const;
  // Visible elements in order: (first id, run length, deleted) of each piece.
  void for_each_piece(const std::function<void(const Piece&)>& f) const;

  bool contains(OpId id) const;
  // Integrates a run whose first element follows `ref` (counter 0: the head) and whose
  // other elements each follow the previous one. False when `ref` is unknown.
  bool insert(OpId ref, Piece piece, const IdGreater& greater);
  // The ids of the `count` visible elements from `index`, as runs of consecutive ids.
  void visible_runs(std::size_t index, std::size_t count,
                    const std::function<void(OpId first, std::uint32_t n)>& f) const;
  // Sets the deleted flag of ids [counter, counter + n) of `actor`; calls `changed` for each
  // sub-run whose flag changed. False when an id is missing (earlier runs stay changed).
  bool set_deleted(std::uint32_t actor, std::uint64_t counter, std::uint64_t n, bool deleted,
                   const std::function<void(std::uint64_t counter, std::uint32_t n)>& changed);
  // Appends a run after every element, as a saved state lists them. False when the run is
  // empty, too long or shares an id with an element already there.
  bool append(Piece piece);
  // Removes ids [counter, counter + n) of `actor` (undoing their insertion).
  void remove(std::uint32_t actor, std::uint64_t counter, std::uint64_t n);

  struct Node;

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
  void index_set(const Piece& p, Node* leaf);
  void index_erase(const Piece& p);
  void bump(Node* n, std::int64_t dvis, std::int64_t dlen);
  void rebalance(Node* leaf);
  void try_merge(Node* leaf, std::size_t index);
  Node* first_leaf() const;

  bool text_;
  // Whether index_ is kept: only once the tree has more than one leaf. Nearly every text
  // and list of a register is one short run, which a scan of its leaf finds.
  bool indexed_ = false;
  std::unique_ptr<Node> root_;
  std::unordered_map<std::uint32_t, std::map<std::uint64_t, Node*>> index_;
  // The leaf and run where the last lookup by id or position ended.
  mutable Node* hint_ = nullptr;
  mutable std::size_t hint_piece_ = 0;
};

}  // namespace crdt::detail
