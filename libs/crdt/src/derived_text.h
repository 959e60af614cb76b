// A text's elements rebuilt from the history's insert and remove operations rather than read
// from a saved state. A save may write a large text that way: its state then costs nothing
// beside the history, which holds every inserted character already.
//
// Texts are RGA sequences: a run goes right after the element it follows, past the elements
// there whose id is greater (Sequence::insert). Those are the runs inserted after the same
// element, and what was inserted after them, whose ids are greater still. So the order is the
// preorder of the tree "element -> runs inserted right after it", siblings in descending id
// order, a run's next element being one more child of the element before it. It needs no
// search in a sequence and no replay, and does not depend on the order changes came in.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "document_impl.h"

namespace crdt::detail {

// When a save writes a text derived from its history: the text holds this many elements at
// least, and the history is at most `derive_history_ratio` times the bytes its explicit state
// would take, so that a load reads little history for what it saves. Tests lower them to
// reach the derived form with small documents.
inline std::atomic<std::size_t> derive_min_elements{8192};
inline std::atomic<std::uint64_t> derive_history_ratio{8};

class TextDeriver {
 public:
  // `texts`: the ids of the text objects to rebuild, whose ops add() keeps.
  TextDeriver(const Document::Impl& d, std::vector<OpId> texts);

  // Takes the ops on the texts of one change (its actor's index, its first op counter).
  // False when the body does not read or puts anything but an insert of text or a remove
  // into one of the texts: a replay would refuse it.
  bool add(std::span<const std::uint8_t> body, std::uint64_t start_op, std::uint32_t actor);

  // The runs of text `k` in order, tombstones included (with no characters), joined where
  // they continue each other; their characters lie in chars(k). False when the ops do not
  // make one sequence: an insert after an element that is not there, an id inserted twice,
  // a removed element never inserted, a loop of runs that follow each other.
  bool order(std::size_t k, std::vector<Sequence::Piece>& out) const;
  // Every character inserted into text `k`, in the order the history holds them.
  std::u32string& chars(std::size_t k) { return texts_[k].chars; }

 private:
  struct Insert {
    std::uint64_t counter;
    std::uint32_t actor;
    std::uint32_t len;
    std::uint64_t at;  // in chars
    OpId ref;          // counter 0: the head
  };
  struct Removed {
    std::uint32_t actor;
    std::uint64_t counter;
    std::uint64_t end;
  };
  struct Text {
    OpId id;
    std::vector<Insert> inserts;
    std::vector<Removed> removed;
    std::u32string chars;
  };

  static constexpr std::size_t kScanTexts = 4;
  static constexpr std::uint32_t kNone = UINT32_MAX;
  const Document::Impl& d_;
  std::vector<Text> texts_;
  // Each object's place in texts_ (kNone: not one of them), once they are too many to scan.
  std::vector<std::uint32_t> slot_;
  // The actors by their bytes, as ids are ordered.
  std::vector<std::uint32_t> rank_;
  ChangeBody scratch_;
  std::vector<std::uint32_t> local_;
};

// Whether `live` holds the same elements as `derived` (whose characters lie in `chars`) in
// the same order: ids, flags, and the characters of the visible ones.
bool same_elements(const Sequence& live, const std::vector<Sequence::Piece>& derived,
                   std::u32string_view chars);

}  // namespace crdt::detail
