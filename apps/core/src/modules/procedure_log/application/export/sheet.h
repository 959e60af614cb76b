// The table model of every spreadsheet and CSV file of the core: a list of sheets of typed
// cells, rendered by exports::render. It knows nothing of the register: builders of
// sheets turn their records into cells.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "calendar/date.h"

namespace procedure_log::exports {

class Cell {
 public:
  enum class Kind : std::uint8_t { Empty, Text, Date, Count, Amount, Duration, Percent, BasisPoints, Bool };

  Cell() = default;
  static Cell empty() { return Cell(); }
  static Cell text(std::string text) { return Cell(std::move(text)); }
  // Text, or Empty for an empty text.
  static Cell text_or_empty(std::string text) { return text.empty() ? Cell() : Cell(std::move(text)); }
  // These give Empty for an absent value.
  static Cell date(std::optional<calendar::CalendarDate> date) { return date ? Cell(*date) : Cell(); }
  static Cell count(std::optional<std::int64_t> n) { return n ? Cell(Count{*n}) : Cell(); }
  // Euro cents.
  static Cell amount(std::optional<std::int64_t> cents) { return cents ? Cell(Amount{*cents}) : Cell(); }
  // Minutes.
  static Cell duration(std::optional<std::int64_t> minutes) { return minutes ? Cell(Duration{*minutes}) : Cell(); }
  // A fraction: 0.125 is 12.5 %.
  static Cell percent(std::optional<double> fraction) { return fraction ? Cell(Percent{*fraction}) : Cell(); }
  // Hundredths of a percent: 1250 is 12.5 %.
  static Cell basis_points(std::uint16_t rate) { return Cell(BasisPoints{rate}); }
  static Cell boolean(bool value) { return Cell(value); }

  Kind kind() const { return static_cast<Kind>(value_.index()); }
  // Each reads the payload of its kind only.
  const std::string& text_value() const { return std::get<std::string>(value_); }
  const calendar::CalendarDate& date_value() const { return std::get<calendar::CalendarDate>(value_); }
  // The integer of Count, Amount or Duration (0 for the other kinds).
  std::int64_t integer_value() const;
  double percent_value() const { return std::get<Percent>(value_).fraction; }
  std::uint16_t basis_points_value() const { return std::get<BasisPoints>(value_).rate; }
  bool bool_value() const { return std::get<bool>(value_); }

  friend bool operator==(const Cell&, const Cell&) = default;

 private:
  struct Count {
    std::int64_t n;
    bool operator==(const Count&) const = default;
  };
  struct Amount {
    std::int64_t cents;
    bool operator==(const Amount&) const = default;
  };
  struct Duration {
    std::int64_t minutes;
    bool operator==(const Duration&) const = default;
  };
  struct Percent {
    double fraction;
    bool operator==(const Percent&) const = default;
  };
  struct BasisPoints {
    std::uint16_t rate;
    bool operator==(const BasisPoints&) const = default;
  };
  using Value = std::variant<std::monostate, std::string, calendar::CalendarDate, Count, Amount, Duration, Percent,
                             BasisPoints, bool>;

  template <class T>
  explicit Cell(T value) : value_(std::move(value)) {}

  Value value_;
};

std::ostream& operator<<(std::ostream& out, const Cell& cell);

struct Sheet {
  // The worksheet name wanted (cleaned by the XLSX renderer; CSV has none).
  std::string name;
  std::vector<std::string> header;
  // Cells in column order; a row may be shorter or longer than the header.
  std::vector<std::vector<Cell>> rows;
  // An autofilter over the header and the rows (XLSX).
  bool filter = false;
};

namespace sheet {

// A rate in basis points as a percent text with the caller's decimal separator: 1200 is
// "12%", 1250 "12,5%", 1234 "12,34%", 5 "0,05%" (separator ",").
std::string basis_points_text(std::uint16_t rate, std::string_view separator);

}  // namespace sheet

}  // namespace procedure_log::exports
