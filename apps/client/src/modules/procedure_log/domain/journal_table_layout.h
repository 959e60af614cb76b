// The journal table's choice of columns: which of the twenty are shown, in which order,
// and the widths the user set. An immutable value; every change answers a new layout.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace client::procedure_log {

// In their fixed order, which the stored widths and the hidden list follow.
enum class JournalTableColumn : std::uint8_t {
  date,
  patient,
  birthDate,
  age,
  sex,
  tags,
  pathology,
  side,
  surgery,
  laboratory,
  duration,
  codification,
  ccamTotal,
  overFee,
  total,
  payment,
  received,
  outstanding,
  followUp,
  adverseEvent,
};

inline constexpr std::size_t kJournalTableColumnCount = 20;

const std::array<JournalTableColumn, kJournalTableColumnCount>& allJournalTableColumns();
// The column's name in the stored layout ("birth_date").
std::string_view journalColumnKey(JournalTableColumn column);
std::optional<JournalTableColumn> journalColumnOfKey(std::string_view key);
// Whether the standard layout shows the column.
bool isStandardJournalColumn(JournalTableColumn column);

class JournalTableLayout {
 public:
  using Columns = std::vector<JournalTableColumn>;
  // By column, so in the fixed order.
  using Widths = std::map<JournalTableColumn, double>;

  static constexpr double kMinWidth = 60;
  static constexpr double kMaxWidth = 600;

  // The standard layout.
  JournalTableLayout();
  // Repeats dropped (the first stays); none or an empty list gives the standard columns.
  // Widths that are not finite are dropped, the others clamped to 60..600 and rounded.
  static JournalTableLayout create(const std::optional<Columns>& columns, const Widths& widths = {});
  static const JournalTableLayout& standard();

  const Columns& columns() const { return columns_; }
  const Widths& widths() const { return widths_; }

  bool isShown(JournalTableColumn column) const;
  std::optional<double> widthOf(JournalTableColumn column) const;
  bool isStandard() const;
  // The columns not shown, in the fixed order.
  Columns hidden() const;

  JournalTableLayout withWidth(JournalTableColumn column, double width) const;
  JournalTableLayout withAutoWidth(JournalTableColumn column) const;
  // Inserted before the first shown column that follows it in the fixed order, else last.
  JournalTableLayout showing(JournalTableColumn column) const;
  // The last shown column stays; a hidden column keeps its width.
  JournalTableLayout hiding(JournalTableColumn column) const;
  // `to` counts after the removal; out-of-range or equal positions change nothing.
  JournalTableLayout reordered(int from, int to) const;

  std::size_t hash() const;
  friend bool operator==(const JournalTableLayout&, const JournalTableLayout&) = default;

 private:
  JournalTableLayout(Columns columns, Widths widths) : columns_(std::move(columns)), widths_(std::move(widths)) {}

  Columns columns_;
  Widths widths_;
};

}  // namespace client::procedure_log

template <>
struct std::hash<client::procedure_log::JournalTableLayout> {
  std::size_t operator()(const client::procedure_log::JournalTableLayout& layout) const noexcept {
    return layout.hash();
  }
};
