// Reading and writing the single values of a document's maps: how each kind of program
// value is stored, what a reader makes of a value of another kind (absent, never an error),
// and compare-before-write, so that writing back an unchanged record adds no operation.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "crdt/document.h"

namespace foundation::crdt {

template <class T>
using CrdtResult = ::crdt::Result<T>;

// The scalar under the key; none when the key is absent or holds an object.
[[nodiscard]] CrdtResult<std::optional<::crdt::ScalarValue>> scalar(const ::crdt::Document& doc,
                                                                    ::crdt::ObjId obj, std::string_view key);
// Milliseconds since the epoch, only from a timestamp scalar.
[[nodiscard]] CrdtResult<std::optional<std::int64_t>> get_timestamp(const ::crdt::Document& doc,
                                                                    ::crdt::ObjId obj, std::string_view key);
// A signed integer, or an unsigned one of at most 2^63 - 1.
[[nodiscard]] CrdtResult<std::optional<std::int64_t>> get_i64(const ::crdt::Document& doc, ::crdt::ObjId obj,
                                                              std::string_view key);
[[nodiscard]] CrdtResult<std::optional<std::string>> get_str(const ::crdt::Document& doc, ::crdt::ObjId obj,
                                                             std::string_view key);
// Only a map object (not a table, list or text).
[[nodiscard]] CrdtResult<std::optional<::crdt::ObjId>> get_map(const ::crdt::Document& doc, ::crdt::ObjId obj,
                                                               std::string_view key);
// Only a text object's content (not a string scalar).
[[nodiscard]] CrdtResult<std::optional<std::string>> get_text(const ::crdt::Document& doc, ::crdt::ObjId obj,
                                                              std::string_view key);

// Setters write only when the value differs; an absent value deletes a value of the same
// kind and leaves a value of another kind in place.
[[nodiscard]] CrdtResult<void> set_timestamp(::crdt::Document& doc, ::crdt::ObjId obj, std::string_view key,
                                             std::optional<std::int64_t> value);
[[nodiscard]] CrdtResult<void> set_i64(::crdt::Document& doc, ::crdt::ObjId obj, std::string_view key,
                                       std::optional<std::int64_t> value);
[[nodiscard]] CrdtResult<void> set_str(::crdt::Document& doc, ::crdt::ObjId obj, std::string_view key,
                                       std::optional<std::string_view> value);
// Keeps a text object under the key (making one when the key holds anything else) and
// rewrites only the grapheme runs that differ, so concurrent edits elsewhere survive.
[[nodiscard]] CrdtResult<void> set_text(::crdt::Document& doc, ::crdt::ObjId obj, std::string_view key,
                                        std::string_view text);

}  // namespace foundation::crdt
