// Values, identifiers and errors of CRDT documents.
#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

namespace crdt {

// A writer's identity: any byte string (a 16-byte device id, an 8-byte temporary actor).
using ActorId = std::vector<std::uint8_t>;
// BLAKE3 of a change's canonical encoding.
using ChangeHash = std::array<std::uint8_t, 32>;

// An operation id: the document's Lamport counter and the index of its actor in the
// document's actor table (see Document::actor_bytes). Counter 0 never names an op.
struct OpId {
  std::uint64_t counter = 0;
  std::uint32_t actor = 0;
  bool operator==(const OpId&) const = default;
};

// An object is named by the operation that created it; the root map has counter 0.
struct ObjId {
  std::uint64_t counter = 0;
  std::uint32_t actor = 0;
  bool is_root() const { return counter == 0; }
  bool operator==(const ObjId&) const = default;
};
inline constexpr ObjId kRoot{};

enum class ObjType : std::uint8_t { map = 0, table = 1, list = 2, text = 3 };

struct Counter {
  std::int64_t value = 0;
  bool operator==(const Counter&) const = default;
};
struct Timestamp {
  std::int64_t millis = 0;
  bool operator==(const Timestamp&) const = default;
};
struct Null {
  bool operator==(const Null&) const = default;
};
using Bytes = std::vector<std::uint8_t>;

enum class ScalarKind : std::uint8_t { null, boolean, int64, uint64, f64, counter, timestamp, str, bytes };

// A scalar value; the alternatives are in ScalarKind order.
struct ScalarValue {
  using Variant =
      std::variant<Null, bool, std::int64_t, std::uint64_t, double, Counter, Timestamp, std::string, Bytes>;
  Variant v;

  ScalarValue() = default;
  template <class T>
  requires(std::is_constructible_v<Variant, T> && !std::is_same_v<std::decay_t<T>, ScalarValue>)
      ScalarValue(T x)
      : v(std::move(x)) {}
  ScalarValue(const char* s) : v(std::string(s)) {}
  ScalarValue(int x) : v(static_cast<std::int64_t>(x)) {}

  ScalarKind kind() const { return static_cast<ScalarKind>(v.index()); }
  // The value as a signed integer: a signed scalar, or an unsigned one of at most 2^63 - 1.
  std::optional<std::int64_t> as_i64() const;
  const std::string* as_str() const { return std::get_if<std::string>(&v); }
  std::optional<std::int64_t> as_timestamp() const;

  bool operator==(const ScalarValue& o) const;
};

struct ObjectValue {
  ObjType type;
  ObjId id;
  bool operator==(const ObjectValue&) const = default;
};

// What a map key or list index holds: a scalar or an object.
using Value = std::variant<ScalarValue, ObjectValue>;

// A visible value and the operation that set it (for an object, the one that created it).
struct Item {
  Value value;
  OpId op;
  bool operator==(const Item&) const = default;
};

enum class ErrorKind : std::uint8_t {
  no_such_object,
  wrong_object_type,
  index_out_of_range,
  transaction_open,
  invalid_data,
  invalid_change,
};

// The library's error: a kind and a message for people.
struct Error {
  ErrorKind kind;
  std::string detail;

  std::string message() const;
  bool operator==(const Error& o) const { return kind == o.kind; }
};
std::ostream& operator<<(std::ostream& out, const Error& e);
std::ostream& operator<<(std::ostream& out, const ScalarValue& v);

}  // namespace crdt
