/*
 * Reads a scalar as a signed integer or a timestamp, compares two scalars, and renders scalars and
 * errors as text. The kind held in the variant `v` decides each result: the readers return an
 * empty optional for a kind they don't accept, and nothing here changes a value.
 */
#include <cstring>
#include <limits>
#include <ostream>

#include "crdt/types.h"

namespace crdt {

std::optional<std::int64_t> ScalarValue::as_i64() const {
  if (const auto* i = std::get_if<std::int64_t>(&v)) return *i;
  if (const auto* u = std::get_if<std::uint64_t>(&v)) {
    // The largest int64_t, 9223372036854775807, still converts; one more falls through to nullopt
    // instead of wrapping to a negative number.
    if (*u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      return static_cast<std::int64_t>(*u);
  }
  return std::nullopt;
}

std::optional<std::int64_t> ScalarValue::as_timestamp() const {
  if (const auto* t = std::get_if<Timestamp>(&v)) return t->millis;
  return std::nullopt;
}

bool ScalarValue::operator==(const ScalarValue& o) const {
  // Kinds must match first, so the signed 3 and the unsigned 3 are unequal. This also lets
  // std::get<double> below read `o.v` without throwing.
  if (v.index() != o.v.index()) return false;
  // Floats compare by their bits, so a stored NaN equals itself and equal values encode equally.
  if (const auto* d = std::get_if<double>(&v))
    return std::memcmp(d, &std::get<double>(o.v), sizeof(double)) == 0;
  return v == o.v;
}

std::string Error::message() const {
  const char* what = "";
  switch (kind) {
    case ErrorKind::no_such_object: what = "no such object"; break;
    case ErrorKind::wrong_object_type: what = "wrong object type"; break;
    case ErrorKind::index_out_of_range: what = "index out of range"; break;
    case ErrorKind::transaction_open: what = "a transaction is open"; break;
    case ErrorKind::invalid_data: what = "invalid data"; break;
    case ErrorKind::invalid_change: what = "invalid change"; break;
  }
  // The separator appears only with a detail: "invalid data" alone, or "invalid data: " followed
  // by the detail.
  return detail.empty() ? std::string(what) : std::string(what) + ": " + detail;
}

std::ostream& operator<<(std::ostream& out, const Error& e) { return out << e.message(); }

std::ostream& operator<<(std::ostream& out, const ScalarValue& value) {
  std::visit(
      [&out](const auto& x) {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, Null>) {
          out << "null";
        } else if constexpr (std::is_same_v<T, Counter>) {
          out << "counter(" << x.value << ")";
        } else if constexpr (std::is_same_v<T, Timestamp>) {
          out << "timestamp(" << x.millis << ")";
        } else if constexpr (std::is_same_v<T, std::string>) {
          out << '"' << x << '"';
        } else if constexpr (std::is_same_v<T, Bytes>) {
          // Bytes show only their count, so two different values of equal length print alike.
          out << "bytes[" << x.size() << "]";
        } else {
          out << x;
        }
      },
      value.v);
  return out;
}

}  // namespace crdt
