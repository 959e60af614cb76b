/*
 * Holds the table of column names and default visibility, and builds layouts from it. Input comes
 * in through `create`, which removes repeats and cleans widths, or through the change methods,
 * which copy the shown list or the width map, alter the copy and pass both to the private
 * constructor. That constructor checks nothing, so each change method keeps the rules itself: at
 * least one shown column, no repeats, and finite whole widths within the limits. A refused change
 * returns an unaltered copy.
 */
#include "modules/procedure_log/domain/journal_table_layout.h"

#include <algorithm>
#include <cmath>

namespace client::procedure_log {

namespace {

using C = JournalTableColumn;

struct ColumnInfo {
  std::string_view key;
  bool standard;
};

// Looked up by the enum's numeric value, so the rows must stand in the order of
// `JournalTableColumn`: `ccamTotal` is 12 and finds "ccam_total". A row moved here alone would
// give columns the wrong name and flag, and a forgotten last row would compile and leave an empty
// key.
constexpr std::array<ColumnInfo, kJournalTableColumnCount> kColumns{{
    {"date", true},
    {"patient", true},
    {"birth_date", false},
    {"age", false},
    {"sex", false},
    {"tags", true},
    {"pathology", true},
    {"side", true},
    {"surgery", true},
    {"laboratory", true},
    {"duration", false},
    {"codification", true},
    {"ccam_total", false},
    {"over_fee", true},
    {"total", false},
    {"payment", true},
    {"received", false},
    {"outstanding", false},
    {"follow_up", true},
    {"adverse_event", false},
}};

std::size_t indexOf(C column) { return static_cast<std::size_t>(column); }

JournalTableLayout::Columns standardColumns() {
  JournalTableLayout::Columns out;
  for (C column : allJournalTableColumns())
    if (isStandardJournalColumn(column)) out.push_back(column);
  return out;
}

// None when the width is not a number a layout can hold.
std::optional<double> cleanWidth(double width) {
  // Must come before the clamp, which would let NaN through, and a layout holding NaN would not
  // equal itself. Infinity is refused as well rather than turned into 600.
  if (!std::isfinite(width)) return std::nullopt;
  // Both limits are whole numbers, so rounding after the clamp cannot leave the range: 59 gives
  // 60, 123.5 gives 124, 900.4 gives 600.
  return std::round(std::clamp(width, JournalTableLayout::kMinWidth, JournalTableLayout::kMaxWidth));
}

}  // namespace

const std::array<JournalTableColumn, kJournalTableColumnCount>& allJournalTableColumns() {
  // Built once, on the first call. The casts hold because the enumerators count up from 0 without
  // gaps and `kJournalTableColumnCount` matches their number.
  static const auto all = [] {
    std::array<C, kJournalTableColumnCount> out{};
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<C>(i);
    return out;
  }();
  return all;
}

std::string_view journalColumnKey(JournalTableColumn column) { return kColumns[indexOf(column)].key; }

std::optional<JournalTableColumn> journalColumnOfKey(std::string_view key) {
  for (std::size_t i = 0; i < kColumns.size(); ++i)
    if (kColumns[i].key == key) return static_cast<C>(i);
  return std::nullopt;
}

bool isStandardJournalColumn(JournalTableColumn column) { return kColumns[indexOf(column)].standard; }

JournalTableLayout::JournalTableLayout() : columns_(standardColumns()) {}

JournalTableLayout JournalTableLayout::create(const std::optional<Columns>& columns, const Widths& widths) {
  Columns kept;
  if (columns) {
    for (C column : *columns)
      if (std::find(kept.begin(), kept.end(), column) == kept.end()) kept.push_back(column);
  }
  // Catches both a missing list and an empty one.
  if (kept.empty()) kept = standardColumns();
  Widths cleaned;
  // Widths of columns that are not shown are kept too, so they apply again once the column is
  // shown.
  for (const auto& [column, width] : widths)
    if (auto w = cleanWidth(width)) cleaned.emplace(column, *w);
  return JournalTableLayout(std::move(kept), std::move(cleaned));
}

const JournalTableLayout& JournalTableLayout::standard() {
  static const JournalTableLayout layout;
  return layout;
}

bool JournalTableLayout::isShown(JournalTableColumn column) const {
  return std::find(columns_.begin(), columns_.end(), column) != columns_.end();
}

std::optional<double> JournalTableLayout::widthOf(JournalTableColumn column) const {
  auto it = widths_.find(column);
  if (it == widths_.end()) return std::nullopt;
  return it->second;
}

// Widths count as well: the standard columns with a single width set are not the standard layout.
bool JournalTableLayout::isStandard() const { return *this == standard(); }

JournalTableLayout::Columns JournalTableLayout::hidden() const {
  Columns out;
  for (C column : allJournalTableColumns())
    if (!isShown(column)) out.push_back(column);
  return out;
}

JournalTableLayout JournalTableLayout::withWidth(JournalTableColumn column, double width) const {
  auto cleaned = cleanWidth(width);
  // A width that is not finite leaves the earlier one in place; only `withAutoWidth` removes a
  // width.
  if (!cleaned) return *this;
  Widths widths = widths_;
  widths[column] = *cleaned;
  return JournalTableLayout(columns_, std::move(widths));
}

JournalTableLayout JournalTableLayout::withAutoWidth(JournalTableColumn column) const {
  if (!widths_.contains(column)) return *this;
  Widths widths = widths_;
  widths.erase(column);
  return JournalTableLayout(columns_, std::move(widths));
}

JournalTableLayout JournalTableLayout::showing(JournalTableColumn column) const {
  if (isShown(column)) return *this;
  // The shown column that comes first in the fixed order among those after `column`.
  auto before = columns_.end();
  // The user may have reordered the columns, so the whole list is searched for the smallest one
  // after `column`. With tags, sex, date shown and `birthDate` (2) added, tags (5) and sex (4)
  // both qualify; sex is smaller, giving tags, birthDate, sex, date.
  for (auto it = columns_.begin(); it != columns_.end(); ++it)
    if (*it > column && (before == columns_.end() || *it < *before)) before = it;
  Columns columns = columns_;
  // `before` points into `columns_`, so it is turned into an offset for the copy. When no shown
  // column follows, the offset is the size and the column goes last.
  columns.insert(columns.begin() + (before - columns_.begin()), column);
  return JournalTableLayout(std::move(columns), widths_);
}

JournalTableLayout JournalTableLayout::hiding(JournalTableColumn column) const {
  if (!isShown(column) || columns_.size() == 1) return *this;
  Columns columns = columns_;
  columns.erase(std::find(columns.begin(), columns.end(), column));
  return JournalTableLayout(std::move(columns), widths_);
}

JournalTableLayout JournalTableLayout::reordered(int from, int to) const {
  const int count = static_cast<int>(columns_.size());
  if (from < 0 || to < 0 || from >= count || to >= count || from == to) return *this;
  Columns columns = columns_;
  const C moved = columns[static_cast<std::size_t>(from)];
  columns.erase(columns.begin() + from);
  // After the removal the list has `count - 1` items, so the largest allowed `to` is its end.
  // Moving 0 to 2 in date, patient, tags leaves patient, tags and then appends date.
  columns.insert(columns.begin() + to, moved);
  return JournalTableLayout(std::move(columns), widths_);
}

std::size_t JournalTableLayout::hash() const {
  // Multiplying at each step makes the order of the shown columns count, as it does in `==`.
  std::size_t ordered = 17;
  for (C column : columns_) ordered = ordered * 31 + indexOf(column);
  // Each pair hashed alone and summed, so their order does not count.
  std::size_t pairs = 0;
  for (const auto& [column, width] : widths_)
    pairs += std::hash<double>{}(width) * 131 + indexOf(column) + 1;
  return ordered ^ (pairs + 0x9e3779b97f4a7c15ULL + (ordered << 6) + (ordered >> 2));
}

}  // namespace client::procedure_log
