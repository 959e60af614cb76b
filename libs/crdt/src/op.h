// Operations as the document applies them and changes encode them. One record may stand
// for a run of operations with consecutive ids (an insert or remove run).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "crdt/types.h"

namespace crdt::detail {

enum class OpKind : std::uint8_t {
  put = 0,            // map key := scalar
  del = 1,            // map key removed
  make = 2,           // map key := new object
  inc = 3,            // counter under a map key += delta
  insert_values = 4,  // list run of scalars
  insert_text = 5,    // text run of code points
  insert_make = 6,    // list element := new object
  remove = 7,         // elements [ref, ref + n) of ref's actor deleted
};
inline constexpr std::uint8_t kOpKindCount = 8;

struct OpRecord {
  OpKind kind = OpKind::put;
  OpId id;   // the first op's id
  OpId obj;  // counter 0: the root map
  std::string key;
  OpId ref;  // insert: the element followed (counter 0: the head); remove: the first target
  std::uint64_t n = 1;
  ObjType type = ObjType::map;
  std::int64_t delta = 0;
  std::vector<ScalarValue> values;
  std::u32string chars;
  std::vector<OpId> pred;

  std::uint64_t op_count() const {
    return kind == OpKind::insert_values || kind == OpKind::insert_text || kind == OpKind::remove ? n : 1;
  }
};

}  // namespace crdt::detail
