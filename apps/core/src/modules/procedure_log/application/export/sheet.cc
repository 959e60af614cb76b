/*
 * Gives cells their shared integer reading, a printable form that borrows the CSV text of the
 * value, and rates as percent text worked out in integers, so no rounding occurs.
 */
#include "modules/procedure_log/application/export/sheet.h"

#include <ostream>

#include "modules/procedure_log/application/export/csv.h"

namespace procedure_log::exports {

std::int64_t Cell::integer_value() const {
  switch (kind()) {
    case Kind::Count: return std::get<Count>(value_).n;
    case Kind::Amount: return std::get<Amount>(value_).cents;
    case Kind::Duration: return std::get<Duration>(value_).minutes;
    default: return 0;
  }
}

std::ostream& operator<<(std::ostream& out, const Cell& cell) {
  // Indexed by `kind()`, so the names must stay in the order of `Cell::Kind`.
  static constexpr const char* kNames[] = {"Empty",    "Text",    "Date",        "Count", "Amount",
                                           "Duration", "Percent", "BasisPoints", "Bool"};
  out << kNames[static_cast<int>(cell.kind())];
  if (cell.kind() != Cell::Kind::Empty) out << "(" << csv::cell_text(cell, ".") << ")";
  return out;
}

namespace sheet {

std::string basis_points_text(std::uint16_t rate, std::string_view separator) {
  const unsigned whole = rate / 100;
  const unsigned rest = rate % 100;
  std::string out = std::to_string(whole);
  // At most two decimals, without a trailing zero: 1250 leaves 50 and prints one digit, 5 leaves 5
  // and prints "05", 1200 prints none.
  if (rest != 0) {
    out += separator;
    if (rest % 10 != 0) {
      out += static_cast<char>('0' + rest / 10);
      out += static_cast<char>('0' + rest % 10);
    } else {
      out += static_cast<char>('0' + rest / 10);
    }
  }
  return out + "%";
}

}  // namespace sheet

}  // namespace procedure_log::exports
