// Copying the live content of one document into another without its history: used to
// rebuild a document and to carry a device's own entries into a newer generation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "crdt/document.h"
#include "foundation/crdt/values.h"

namespace foundation::crdt {

// The operation that produced a visible value: its actor's bytes and its counter.
struct WriterId {
  ::crdt::ActorId actor;
  std::uint64_t counter = 0;
  bool operator==(const WriterId&) const = default;
};

// Where a value sits: a map key or a list index.
using Property = std::variant<std::string, std::size_t>;

// Who wrote the visible value of a root key (for an object, who created it); none when absent.
[[nodiscard]] CrdtResult<std::optional<WriterId>> writer(const ::crdt::Document& doc, std::string_view key);

// A new empty object put under a map key (replacing what it held) or inserted at a list index.
[[nodiscard]] CrdtResult<::crdt::ObjId> put_object(::crdt::Document& target, ::crdt::ObjId obj,
                                                   const Property& property, ::crdt::ObjType kind);

// Copies the value at the property, with everything below it, into the target at the same
// property, written by new operations of the target's actor. The first error ends the copy.
[[nodiscard]] CrdtResult<void> copy_entry(const ::crdt::Document& source, ::crdt::ObjId source_obj,
                                          ::crdt::Document& target, ::crdt::ObjId target_obj,
                                          const Property& property);

}  // namespace foundation::crdt
