// Dated periods (start included, end excluded, open while current) and dated
// value lists, where the row in force with the latest start answers.
#pragma once

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "domain/date.h"

namespace ccam::domain {

struct Period {
  Date start;
  std::optional<Date> end = std::nullopt;  // the first day after the period; absent while open

  // From an inclusive last day; absent gives an open period. When the day after
  // `last` cannot be represented, the end is `last` itself.
  static Period through(Date start, std::optional<Date> last);

  bool contains(const Date& date) const { return start <= date && (!end || date < *end); }
  bool is_empty() const { return end && *end <= start; }
  bool operator==(const Period&) const = default;
};

// Among items sorted by the start of their period, the one with the latest start
// that still covers the date (the later one among equal starts), or null. An item
// that has ended is skipped, so an older one still open can answer.
template <class Item, class PeriodOf>
const Item* in_force(const std::vector<Item>& items, const Date& date, PeriodOf period_of) {
  auto k = std::upper_bound(items.begin(), items.end(), date,
                            [&](const Date& d, const Item& i) { return d < period_of(i).start; });
  while (k != items.begin()) {
    --k;
    const Period& p = period_of(*k);
    if (!p.end || date < *p.end) return &*k;
  }
  return nullptr;
}

template <class T>
class Timeline {
 public:
  using Row = std::pair<Period, T>;

  Timeline() = default;
  // Drops empty periods and sorts by start, keeping the given order on equal starts.
  explicit Timeline(std::vector<Row> rows) : rows_(std::move(rows)) {
    std::erase_if(rows_, [](const Row& r) { return r.first.is_empty(); });
    std::stable_sort(rows_.begin(), rows_.end(),
                     [](const Row& a, const Row& b) { return a.first.start < b.first.start; });
  }

  // The value of the row with the latest start that still covers the date; among
  // equal starts the later row. A newer row that has ended lets an older open one answer.
  const T* at(const Date& date) const {
    const Row* row = in_force(rows_, date, [](const Row& r) -> const Period& { return r.first; });
    return row ? &row->second : nullptr;
  }

  // Inserts after every row whose start is on or before the new row's start; an
  // empty period adds nothing.
  void insert(Period period, T value) {
    if (period.is_empty()) return;
    auto at = std::upper_bound(rows_.begin(), rows_.end(), period.start,
                               [](const Date& d, const Row& r) { return d < r.first.start; });
    rows_.insert(at, Row{period, std::move(value)});
  }

  const std::vector<Row>& rows() const { return rows_; }
  bool empty() const { return rows_.empty(); }
  bool operator==(const Timeline&) const = default;

 private:
  std::vector<Row> rows_;
};

}  // namespace ccam::domain
