// The journal: the rows built from one snapshot of the entries, kept by the user's
// search, period, column filters and quick filter, counted per quick filter, sorted, and
// the distinct values of one column with their counts for the column filter menus. Pure
// functions: the caller reads the entries, builds the index and the pricing context and
// passes today's local date. Nothing is written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "calendar/date.h"
#include "modules/procedure_log/application/analytics/period.h"
#include "modules/procedure_log/application/settlement/settlement.h"
#include "modules/procedure_log/domain/catalog/catalog_index.h"
#include "modules/procedure_log/domain/compliance/findings.h"
#include "modules/procedure_log/domain/entry/entry.h"
#include "modules/procedure_log/domain/payment/payment.h"
#include "modules/procedure_log/domain/payment/settled.h"
#include "uuid/uuid.h"

namespace procedure_log::application::query {

using domain::entry::FollowUpStatus;

enum class JournalColumn : std::uint8_t {
  pathology,
  laterality,
  surgery_type,
  laboratory,
  codification,
  tags,
  fee_bracket,
  payment_status,
  follow_up_status
};

// Over the over-fee in cents: exactly 0, below 5,000, 5,000 to 9,999, 10,000 to 19,999,
// 20,000 and above.
enum class FeeBracket : std::uint8_t { zero, under_50, from_50_to_100, from_100_to_200, from_200 };
enum class PaymentStatus : std::uint8_t { unpaid, partial, paid };

enum class SortField : std::uint8_t {
  surgery_date,
  patient,
  pathology,
  surgery_type,
  over_fee,
  ccam_total,
  total,
  received,
  outstanding
};
enum class SortDirection : std::uint8_t { ascending, descending };
enum class QuickFilter : std::uint8_t { all, missing_follow_up, pending_billing, pending_payment };

FeeBracket fee_bracket_of(std::int64_t over_fee_cents);

// The row has no value in the column.
struct EmptyValue {
  friend bool operator==(const EmptyValue&, const EmptyValue&) = default;
  friend auto operator<=>(const EmptyValue&, const EmptyValue&) = default;
};
// Kind and payload: a list item by id, a laterality, a bracket or a status.
using ColumnValue =
    std::variant<EmptyValue, uuid::Uuid, domain::values::Laterality, FeeBracket, PaymentStatus, FollowUpStatus>;

// One journal row.
struct EntryView {
  domain::entry::ProcedureEntry entry;
  domain::payment::PaymentSummary summary;
  std::vector<domain::compliance::Finding> findings;
  bool billing_pending = false;  // no billed act, or no over-fee recorded (0 counts as recorded)
  FollowUpStatus follow_up = FollowUpStatus::upcoming;

  static EntryView create(domain::entry::ProcedureEntry entry, const calendar::CalendarDate& today,
                          domain::payment::Settled settled);

  PaymentStatus payment_status() const;
  // Not paid, and operated on or before today.
  bool awaits_payment(const calendar::CalendarDate& today) const;
};

struct ColumnFilter {
  JournalColumn column = JournalColumn::pathology;
  std::vector<ColumnValue> values;

  // No values match every row; otherwise some value of the row in the column is selected.
  bool matches(const EntryView& view) const;
};

struct EntryQuery {
  std::string search;
  std::vector<ColumnFilter> filters;
  SortField sort_field = SortField::surgery_date;
  SortDirection sort_direction = SortDirection::ascending;
  QuickFilter quick_filter = QuickFilter::all;
  std::optional<analytics::TimeframePreset> timeframe;  // none: no period limit
};

struct QuickFilterCounts {
  std::uint64_t all = 0;
  std::uint64_t missing_follow_up = 0;
  std::uint64_t pending_billing = 0;
  std::uint64_t pending_payment = 0;

  friend bool operator==(const QuickFilterCounts&, const QuickFilterCounts&) = default;
};

struct EntryListing {
  std::vector<EntryView> rows;
  QuickFilterCounts counts;
};

struct Facet {
  ColumnValue value;
  std::optional<std::string> label;
  std::uint64_t count = 0;

  friend bool operator==(const Facet&, const Facet&) = default;
};

// A candidate row: what `EntryView` holds, over the stored entry and its payment state
// instead of copies, so that only the rows finally listed copy them.
struct ScopedRow {
  const domain::entry::ProcedureEntry* entry = nullptr;
  const domain::payment::Settled* settled = nullptr;
  bool billing_pending = false;
  FollowUpStatus follow_up = FollowUpStatus::upcoming;
};

// The live entries within the period that match the search, as rows, in stored order;
// column filters not yet applied. Refers to the entries it was given and to the states the
// settlements keep; holds the states they computed for it.
struct Scope {
  std::vector<std::string> tokens;
  std::optional<analytics::DateRange> period;
  std::vector<ScopedRow> rows;
  std::deque<domain::payment::Settled> computed;  // a deque: the rows point into it
};

Scope scope(std::span<const domain::entry::ProcedureEntry> entries, const domain::catalog::CatalogIndex& index,
            const settlement::Settlements& settlements, const calendar::CalendarDate& today,
            const EntryQuery& query);

// The folded searchable text of the entry contains every token.
bool matches_search(const domain::entry::ProcedureEntry& entry, const domain::catalog::CatalogIndex& index,
                    std::span<const std::string> tokens);

// Never empty: a row without a value in the column carries the empty value.
std::vector<ColumnValue> column_values(const EntryView& view, JournalColumn column);

// What `run_query` lists, before it copies each listed entry: the rows in order over the
// entries it was given and over `scope`'s states.
struct ScopedListing {
  Scope scope;
  std::vector<ScopedRow> rows;
  QuickFilterCounts counts;
};

ScopedListing run_scoped_query(std::span<const domain::entry::ProcedureEntry> entries,
                               const domain::catalog::CatalogIndex& index,
                               const settlement::Settlements& settlements, const calendar::CalendarDate& today,
                               const EntryQuery& query);

EntryListing run_query(std::span<const domain::entry::ProcedureEntry> entries,
                       const domain::catalog::CatalogIndex& index, const settlement::Settlements& settlements,
                       const calendar::CalendarDate& today, const EntryQuery& query);

std::vector<Facet> column_facets(std::span<const domain::entry::ProcedureEntry> entries,
                                 const domain::catalog::CatalogIndex& index,
                                 const settlement::Settlements& settlements, const calendar::CalendarDate& today,
                                 const EntryQuery& query, JournalColumn column);

// Rows with labels sort before rows without; then the folded labels, byte by byte, a
// list that is a prefix of another first.
struct LabelsKey {
  bool empty = true;
  std::vector<std::string> folded;

  friend auto operator<=>(const LabelsKey&, const LabelsKey&) = default;
  friend bool operator==(const LabelsKey&, const LabelsKey&) = default;
};
LabelsKey labels_key(std::span<const std::string> labels);

}  // namespace procedure_log::application::query
