/*
 * Answers journal queries over procedure entries. scope applies the tests common to all of them
 * (deletion, timeframe, search) and pairs each remaining entry with its settlement;
 * run_scoped_query then filters, counts and sorts those rows, while column_facets gathers the
 * values to offer in one column's menu. run_query wraps the former and turns its rows into views.
 * A ScopedRow only points at its entry and settlement, so the caller's entries, the settlements
 * and the Scope must outlive it. The filters are templates that serve both ScopedRow and EntryView
 * through entry_of and summary_of.
 */
#include "modules/procedure_log/application/query/query.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <map>
#include <tuple>
#include <type_traits>
#include <utility>

#include "foundation/text/fold.h"
#include "foundation/text/label.h"

namespace procedure_log::application::query {

namespace {

using domain::catalog::CatalogIndex;
using domain::entry::ProcedureEntry;
// A CCAM total may be a saturated quote total: sums over it saturate.
std::int64_t add_saturated(std::int64_t a, std::int64_t b) {
  std::int64_t sum = 0;
  if (!__builtin_add_overflow(a, b, &sum)) return sum;
  // A sum overflows only when both operands have the same sign, so the sign of b tells which limit
  // was passed.
  return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

// Needs summary.ccam to be set, as it is dereferenced unchecked; the callers here test it first.
std::int64_t expected_total(const domain::payment::PaymentSummary& summary) {
  return add_saturated(*summary.ccam, summary.over_fee);
}

std::int64_t outstanding_of(const domain::payment::PaymentSummary& summary) {
  // A summary marked as settled owes nothing, whatever the amounts say.
  if (summary.settled) return 0;
  std::int64_t due = 0;
  if (__builtin_sub_overflow(expected_total(summary), summary.received, &due)) {
    // Subtracting a positive amount can only overflow downwards and a negative one only upwards.
    due = summary.received > 0 ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
  }
  // An overpayment is no debt: 10,000 expected and 12,000 received gives 0, not -2,000.
  return std::max<std::int64_t>(0, due);
}

// The fold of the search text split at Unicode white space, empty pieces dropped.
std::vector<std::string> tokens_of(std::string_view search) {
  const auto cleaned = foundation::text::clean_label(foundation::text::fold(search));
  std::vector<std::string> tokens;
  // No tokens means no search: text_matches then accepts every entry.
  if (!cleaned) return tokens;
  std::size_t start = 0;
  // For "anne lyon" (9 bytes) the first space is at 4, giving "anne" and start 5; the next search
  // finds none, takes 9 as the end, gives "lyon" and sets start to 10, which ends the loop.
  while (start <= cleaned->size()) {
    auto space = cleaned->find(' ', start);
    if (space == std::string::npos) space = cleaned->size();
    if (space > start) tokens.push_back(cleaned->substr(start, space - start));
    start = space + 1;
  }
  return tokens;
}

// Each act's catalog item once, in order of first use; without building a list, as
// the facets pass does this for every row.
template <typename F>
void for_each_codification(const ProcedureEntry& entry, F&& f) {
  const auto& acts = entry.content.billing.acts;
  for (auto act = acts.begin(); act != acts.end(); ++act) {
    const auto& id = act->catalog_id;
    // Looks back over the earlier acts only: items A, B, A call f for A and then B. The cost grows
    // with the square of the number of acts in the entry.
    if (std::none_of(acts.begin(), act, [&id](const auto& earlier) { return earlier.catalog_id == id; })) f(id);
  }
}

// The folded display texts of the items one query meets, each folded once: folding
// works character by character, so the fold of a text joined by spaces is the join of
// the folded pieces.
class FoldedDisplays {
 public:
  explicit FoldedDisplays(const CatalogIndex& index) : index_(index) {}
  // Null when the catalog lacks the item; such a miss is not remembered. Otherwise the pointer
  // stays valid as long as this object, since a map does not move its elements when it grows.
  const std::string* get(const uuid::Uuid& id) {
    if (const auto found = folded_.find(id); found != folded_.end()) return &found->second;
    const auto* item = index_.get(id);
    if (item == nullptr) return nullptr;
    return &folded_.emplace(id, foundation::text::fold(item->display())).first->second;
  }

 private:
  // Held by reference, so the catalog must outlive this object.
  const CatalogIndex& index_;
  std::map<uuid::Uuid, std::string> folded_;
};

std::string searchable_text(const ProcedureEntry& entry, FoldedDisplays& displays) {
  const auto& content = entry.content;
  const auto& date = content.surgery_date;
  // Ten characters and the terminator for a four-digit year; snprintf would cut a longer text
  // rather than overrun the buffer.
  char french_date[16];
  std::snprintf(french_date, sizeof french_date, "%02u/%02u/%04d", date.day(), date.month(),
                static_cast<int>(date.year()));
  std::string own;
  const auto append = [](std::string& text, std::string_view part) {
    if (!text.empty()) text += ' ';
    text += part;
  };
  append(own, content.patient_last_name);
  append(own, content.patient_first_name);
  append(own, content.clinical.notes);
  append(own, content.follow_up.follow_up_notes);
  // The date goes in twice, so that a search finds it in either form, such as 05/03/2024 for 5
  // March 2024.
  append(own, date.to_string() + " " + french_date);
  // Only the entry's own text is folded here; the item texts appended below come folded from the
  // cache.
  auto text = foundation::text::fold(own);
  const auto append_item = [&](const uuid::Uuid& id) {
    // An item missing from the catalog adds nothing to the text.
    if (const auto* folded = displays.get(id)) append(text, *folded);
  };
  for (const auto& id : content.clinical.pathology_ids) append_item(id);
  for (const auto& id : content.clinical.surgery_type_ids()) append_item(id);
  if (content.clinical.laboratory_id) append_item(*content.clinical.laboratory_id);
  if (content.adverse_event.type_id) append_item(*content.adverse_event.type_id);
  for (const auto& id : content.tag_ids) append_item(id);
  for_each_codification(entry, append_item);
  return text;
}

bool text_matches(const ProcedureEntry& entry, FoldedDisplays& displays, std::span<const std::string> tokens) {
  // Spares building and folding the text of every entry when there is no search.
  if (tokens.empty()) return true;
  const auto text = searchable_text(entry, displays);
  // Every token must occur, in any order and also inside a word: "mar" and "du" both match "dupont
  // marie".
  return std::all_of(tokens.begin(), tokens.end(),
                     [&text](const std::string& token) { return text.find(token) != std::string::npos; });
}

// Pending while there is no act or no over-fee was entered; an over-fee of 0 counts as entered.
bool billing_pending_of(const ProcedureEntry& entry) {
  return entry.content.billing.acts.empty() || !entry.content.billing.over_fee;
}

// Stores the addresses of the entry and the settlement, so neither may be a temporary.
ScopedRow row_of(const ProcedureEntry& entry, const calendar::CalendarDate& today,
                 const domain::payment::Settled& settled) {
  return {&entry, &settled, billing_pending_of(entry), entry.content.follow_up_status(today)};
}

EntryView view_of(const ScopedRow& row) {
  return {*row.entry, row.settled->payment, row.settled->findings, row.billing_pending, row.follow_up};
}

const ProcedureEntry& entry_of(const EntryView& row) { return row.entry; }
const ProcedureEntry& entry_of(const ScopedRow& row) { return *row.entry; }
const domain::payment::PaymentSummary& summary_of(const EntryView& row) { return row.summary; }
const domain::payment::PaymentSummary& summary_of(const ScopedRow& row) { return row.settled->payment; }

// The settled mark wins over the amounts. With a CCAM total of 20,000 and an over-fee of 5,000,
// receiving 25,000 is paid, 10,000 partial and 0 unpaid.
PaymentStatus status_of(const domain::payment::PaymentSummary& summary) {
  if (summary.settled) return PaymentStatus::paid;
  // Something must have been received, so a total of 0 with nothing received stays unpaid. Without
  // a CCAM total there is nothing to compare with, and any receipt counts as partial.
  if (summary.ccam && summary.received > 0 && summary.received >= expected_total(summary)) {
    return PaymentStatus::paid;
  }
  return summary.received > 0 ? PaymentStatus::partial : PaymentStatus::unpaid;
}

bool awaits(const domain::payment::PaymentSummary& summary, const ProcedureEntry& entry,
            const calendar::CalendarDate& today) {
  // A surgery still to come awaits no payment; one of today does.
  return status_of(summary) != PaymentStatus::paid && entry.content.surgery_date <= today;
}

// Declared ahead because filter_matches calls it; the definition further down belongs to the same
// unnamed namespace.
template <typename Row, typename F>
void for_each_value(const Row& view, JournalColumn column, F&& f);

template <typename Row>
bool filter_matches(const ColumnFilter& filter, const Row& row) {
  // A filter without values restricts nothing.
  if (filter.values.empty()) return true;
  bool selected = false;
  for_each_value(row, filter.column, [&](const ColumnValue& value) {
    // One shared value is enough. A row without a value in the column reports the empty value, so
    // it passes when that one is selected.
    selected = selected || std::find(filter.values.begin(), filter.values.end(), value) != filter.values.end();
  });
  return selected;
}

template <typename Row>
bool passes_quick_filter(const Row& row, QuickFilter filter, const calendar::CalendarDate& today) {
  switch (filter) {
    case QuickFilter::all:
      return true;
    case QuickFilter::missing_follow_up:
      return row.follow_up == FollowUpStatus::overdue;
    case QuickFilter::pending_billing:
      // As with payments, future surgeries are left out although their billing is incomplete.
      return row.billing_pending && entry_of(row).content.surgery_date <= today;
    case QuickFilter::pending_payment:
      return awaits(summary_of(row), entry_of(row), today);
  }
  return false;
}

// The sort key of one row; only the part its field needs is filled.
struct SortKey {
  // The surgery day and the creation time as plain numbers: comparing them through the
  // entries would fetch a stored entry for each comparison.
  std::int64_t day = 0;
  std::int64_t created_day = 0;
  std::int64_t created_time = 0;
  std::int64_t amount = 0;
  std::optional<std::int64_t> over_fee;
  // Set only when sorting by a field that needs the CCAM total; sort_rows then keeps the row at
  // the end.
  bool no_ccam = false;
  std::string patient;
  LabelsKey labels;
};

// A day as a number that orders as the date does.
std::int64_t day_number(const calendar::CalendarDate& date) {
  // The day takes the low 5 bits and the month the next 4, so the year starts at bit 9: 2024-03-05
  // gives 1,036,288 + 96 + 5 = 1,036,389. The numbers order days but do not measure the distance
  // between them.
  return (std::int64_t{date.year()} << 9) | (date.month() << 5) | date.day();
}

SortKey key_of(const ScopedRow& row, SortField field, const CatalogIndex& index) {
  SortKey key;
  const auto& content = row.entry->content;
  const auto& summary = row.settled->payment;
  const auto& created = row.entry->created_at;
  // The day and creation time are filled for every field, as they break the ties of each sort.
  key.day = day_number(content.surgery_date);
  key.created_day = day_number(created.date());
  // Widened before multiplying: a day has up to 86,400 billion nanoseconds, far beyond 32 bits.
  key.created_time = std::int64_t{created.seconds_of_day()} * 1'000'000'000 + created.nanoseconds();
  switch (field) {
    case SortField::surgery_date:
      break;
    case SortField::patient:
      key.patient = foundation::text::fold(content.patient_last_name + " " + content.patient_first_name);
      break;
    case SortField::pathology:
      key.labels = labels_key(index.display_all(content.clinical.pathology_ids));
      break;
    case SortField::surgery_type:
      key.labels = labels_key(index.display_all(content.clinical.surgery_type_ids()));
      break;
    case SortField::over_fee:
      if (content.billing.over_fee) key.over_fee = content.billing.over_fee->cents();
      break;
    case SortField::ccam_total:
      key.no_ccam = !summary.ccam;
      // The 0 is only a filler: sort_rows does not compare the amounts of rows flagged no_ccam.
      key.amount = summary.ccam.value_or(0);
      break;
    case SortField::total:
      key.no_ccam = !summary.ccam;
      // The test also guards expected_total, which dereferences the CCAM total.
      if (summary.ccam) key.amount = expected_total(summary);
      break;
    case SortField::received:
      key.amount = summary.received;
      break;
    case SortField::outstanding:
      key.no_ccam = !summary.ccam;
      if (summary.ccam) key.amount = outstanding_of(summary);
      break;
  }
  return key;
}

std::strong_ordering compare_keys(const SortKey& ka, const SortKey& kb, SortField field) {
  switch (field) {
    case SortField::surgery_date:
      return ka.day <=> kb.day;
    case SortField::patient:
      return ka.patient <=> kb.patient;
    case SortField::pathology:
    case SortField::surgery_type:
      return ka.labels <=> kb.labels;
    case SortField::over_fee:
      // An empty optional orders before any value, so entries without an over-fee come first when
      // ascending and last when descending.
      return ka.over_fee <=> kb.over_fee;
    case SortField::ccam_total:
    case SortField::total:
    case SortField::received:
    case SortField::outstanding:
      return ka.amount <=> kb.amount;
  }
  return std::strong_ordering::equal;
}

// Sorts positions rather than rows: each key is built once, not at every comparison, and the rows
// move only at the end.
void sort_rows(std::vector<ScopedRow>& rows, SortField field, SortDirection direction, const CatalogIndex& index) {
  std::vector<SortKey> keys;
  keys.reserve(rows.size());
  for (const auto& row : rows) keys.push_back(key_of(row, field, index));
  std::vector<std::size_t> order(rows.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  const bool descending = direction == SortDirection::descending;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t i, std::size_t j) {
    const SortKey& a = keys[i];
    const SortKey& b = keys[j];
    // Rows without a CCAM total stay at the end in both directions.
    if (a.no_ccam != b.no_ccam) return b.no_ccam;
    // Both flags are equal here; two rows without a CCAM total have no amount to compare and go
    // straight to the ties.
    if (!a.no_ccam) {
      auto c = compare_keys(a, b, field);
      // Direction turns round this one comparison instead of the finished list, which leaves the
      // ties and the rows without a total unaffected.
      if (c != 0) return descending ? c > 0 : c < 0;
    }
    // Ties: the later surgery, then the later creation, first in both directions.
    if (a.day != b.day) return a.day > b.day;
    if (a.created_day != b.created_day) return a.created_day > b.created_day;
    return a.created_time > b.created_time;
  });
  std::vector<ScopedRow> sorted;
  sorted.reserve(rows.size());
  // The order holds each position exactly once, so no row is moved from twice.
  for (const auto i : order) sorted.push_back(std::move(rows[i]));
  rows = std::move(sorted);
}

// Filters on different columns must all match. The facets pass skips their own column, since its
// filter would otherwise hide the values not yet selected.
bool same_column_filters_match(const EntryQuery& query, const ScopedRow& row, std::optional<JournalColumn> skip) {
  for (const auto& filter : query.filters) {
    if (skip && filter.column == *skip) continue;
    if (!filter_matches(filter, row)) return false;
  }
  return true;
}

// The position of a value within its enumeration; 0 for items and for the empty value.
std::uint8_t enumeration_position(const ColumnValue& value) {
  return std::visit(
      [](const auto& v) -> std::uint8_t {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_enum_v<V>) {
          // column_facets sorts by this, so the numeric values of the enumerators decide the order
          // in the menu.
          return static_cast<std::uint8_t>(v);
        } else {
          return 0;
        }
      },
      value);
}

}  // namespace

FeeBracket fee_bracket_of(std::int64_t over_fee_cents) {
  // Amounts are in cents, and each upper bound belongs to the next bracket: 4,999 is under_50,
  // 5,000 is from_50_to_100 and 20,000 is from_200.
  if (over_fee_cents == 0) return FeeBracket::zero;
  if (over_fee_cents < 5'000) return FeeBracket::under_50;
  if (over_fee_cents < 10'000) return FeeBracket::from_50_to_100;
  if (over_fee_cents < 20'000) return FeeBracket::from_100_to_200;
  return FeeBracket::from_200;
}

EntryView EntryView::create(ProcedureEntry entry, const calendar::CalendarDate& today,
                            domain::payment::Settled settled) {
  // Both derived values are read before the return statement moves the entry away.
  const bool billing_pending = billing_pending_of(entry);
  const auto follow_up = entry.content.follow_up_status(today);
  return {std::move(entry), std::move(settled.payment), std::move(settled.findings), billing_pending, follow_up};
}

PaymentStatus EntryView::payment_status() const { return status_of(summary); }

bool EntryView::awaits_payment(const calendar::CalendarDate& today) const { return awaits(summary, entry, today); }

bool ColumnFilter::matches(const EntryView& view) const { return filter_matches(*this, view); }

// Holds at least one element: a row without a value yields the empty value.
std::vector<ColumnValue> column_values(const EntryView& view, JournalColumn column) {
  std::vector<ColumnValue> out;
  for_each_value(view, column, [&out](const ColumnValue& value) { out.push_back(value); });
  return out;
}

namespace {

// Every value of the row in the column, the empty value when it has none.
template <typename Row, typename F>
void for_each_value(const Row& view, JournalColumn column, F&& f) {
  const auto& content = entry_of(view).content;
  // Lets the end of the function tell whether the column gave anything, including when a list of
  // items was empty.
  bool any = false;
  const auto emit = [&](const ColumnValue& value) {
    any = true;
    f(value);
  };
  const auto items = [&emit](const auto& ids) {
    for (const auto& id : ids) emit(id);
  };
  switch (column) {
    case JournalColumn::pathology:
      items(content.clinical.pathology_ids);
      break;
    case JournalColumn::laterality:
      if (content.clinical.laterality) emit(*content.clinical.laterality);
      break;
    case JournalColumn::surgery_type:
      items(content.clinical.surgery_type_ids());
      break;
    case JournalColumn::laboratory:
      if (content.clinical.laboratory_id) emit(*content.clinical.laboratory_id);
      break;
    case JournalColumn::codification:
      // Each item is reported once per entry, so two acts with the same item count as one row in
      // the facets.
      for_each_codification(entry_of(view), [&emit](const uuid::Uuid& id) { emit(id); });
      break;
    case JournalColumn::tags:
      items(content.tag_ids);
      break;
    case JournalColumn::fee_bracket:
      if (content.billing.over_fee) emit(fee_bracket_of(content.billing.over_fee->cents()));
      break;
    case JournalColumn::payment_status:
      emit(status_of(summary_of(view)));
      break;
    case JournalColumn::follow_up_status:
      emit(view.follow_up);
      break;
  }
  if (!any) f(ColumnValue{EmptyValue{}});
}

}  // namespace

bool matches_search(const ProcedureEntry& entry, const CatalogIndex& index, std::span<const std::string> tokens) {
  // The cache lives for this one call; scope shares a single cache among all its entries instead.
  FoldedDisplays displays(index);
  return text_matches(entry, displays, tokens);
}

LabelsKey labels_key(std::span<const std::string> labels) {
  LabelsKey key;
  key.empty = labels.empty();
  key.folded.reserve(labels.size());
  for (const auto& label : labels) key.folded.push_back(foundation::text::fold(label));
  return key;
}

Scope scope(std::span<const ProcedureEntry> entries, const CatalogIndex& index,
            const settlement::Settlements& settlements, const calendar::CalendarDate& today,
            const EntryQuery& query) {
  Scope out;
  out.tokens = tokens_of(query.search);
  if (query.timeframe) out.period = analytics::period::resolve_preset(*query.timeframe, today);
  out.rows.reserve(entries.size());
  FoldedDisplays displays(index);
  // The cheap tests come first: pricing an entry computes a fee quote.
  for (const auto& entry : entries) {
    // Deleted entries drop out here, so they reach neither the rows, the counts nor the facets.
    if (entry.deleted_at) continue;
    if (out.period && !out.period->contains(entry.content.surgery_date)) continue;
    if (!text_matches(entry, displays, out.tokens)) continue;
    // Uses a settlement already held where there is one; null means that it has to be computed.
    const auto* settled = settlements.kept(entry);
    // The row keeps this address, so the code relies on computed not moving its elements as it
    // grows or when the Scope is moved.
    if (settled == nullptr) settled = &out.computed.emplace_back(settlements.of(entry));
    out.rows.push_back(row_of(entry, today, *settled));
  }
  return out;
}

ScopedListing run_scoped_query(std::span<const ProcedureEntry> entries, const CatalogIndex& index,
                               const settlement::Settlements& settlements, const calendar::CalendarDate& today,
                               const EntryQuery& query) {
  ScopedListing listing{scope(entries, index, settlements, today, query), {}, {}};
  auto& kept = listing.rows;
  kept.reserve(listing.scope.rows.size());
  for (const auto& row : listing.scope.rows) {
    if (!same_column_filters_match(query, row, std::nullopt)) continue;
    // Counted after the column filters but before the quick filter, so each count tells how many
    // rows its quick filter would show, whichever one is active.
    ++listing.counts.all;
    if (passes_quick_filter(row, QuickFilter::missing_follow_up, today)) ++listing.counts.missing_follow_up;
    if (passes_quick_filter(row, QuickFilter::pending_billing, today)) ++listing.counts.pending_billing;
    if (passes_quick_filter(row, QuickFilter::pending_payment, today)) ++listing.counts.pending_payment;
    if (passes_quick_filter(row, query.quick_filter, today)) kept.push_back(row);
  }
  // Sorting comes last, so keys are built only for the rows that are kept.
  sort_rows(kept, query.sort_field, query.sort_direction, index);
  return listing;
}

EntryListing run_query(std::span<const ProcedureEntry> entries, const CatalogIndex& index,
                       const settlement::Settlements& settlements, const calendar::CalendarDate& today,
                       const EntryQuery& query) {
  const ScopedListing scoped = run_scoped_query(entries, index, settlements, today, query);
  EntryListing listing;
  listing.counts = scoped.counts;
  listing.rows.reserve(scoped.rows.size());
  // The views are made while scoped is still alive, since its rows point into it.
  for (const auto& row : scoped.rows) listing.rows.push_back(view_of(row));
  return listing;
}

std::vector<Facet> column_facets(std::span<const ProcedureEntry> entries, const CatalogIndex& index,
                                 const settlement::Settlements& settlements, const calendar::CalendarDate& today,
                                 const EntryQuery& query, JournalColumn column) {
  std::vector<Facet> facets;
  // Maps a value to its index in facets; an index stays right when the vector reallocates, where a
  // pointer would not.
  std::map<ColumnValue, std::size_t> position;
  const auto add = [&](const ColumnValue& value, std::uint64_t count) {
    // facets.size() is the index that a new facet gets from the push_back below; for a known value
    // it is ignored and the stored index is used.
    const auto [found, inserted] = position.try_emplace(value, facets.size());
    if (inserted) {
      facets.push_back({value, std::nullopt, count});
    } else {
      facets[found->second].count += count;
    }
  };
  // Selected values stay in the menu, at 0 when no row carries them.
  for (const auto& filter : query.filters) {
    if (filter.column != column) continue;
    for (const auto& value : filter.values) add(value, 0);
  }
  const Scope candidates = scope(entries, index, settlements, today, query);
  for (const auto& row : candidates.rows) {
    // Leaves out this column's own filter but keeps those of the other columns.
    if (!same_column_filters_match(query, row, column)) continue;
    if (!passes_quick_filter(row, query.quick_filter, today)) continue;
    // A row with two tags adds 1 to each, so the counts of a column can sum to more than its rows.
    for_each_value(row, column, [&add](const ColumnValue& value) { add(value, 1); });
  }

  struct Keyed {
    bool is_empty;
    std::uint8_t position;
    std::string folded;
    Facet facet;
  };
  std::vector<Keyed> keyed;
  keyed.reserve(facets.size());
  for (auto& facet : facets) {
    if (const auto* id = std::get_if<uuid::Uuid>(&facet.value)) {
      // Codifications are offered by code, other items by display text.
      facet.label = column == JournalColumn::codification ? index.code(*id) : index.display(*id);
      // An item no longer in the lists is not offered.
      if (!facet.label) continue;
    }
    const bool is_empty = std::holds_alternative<EmptyValue>(facet.value);
    const auto pos = enumeration_position(facet.value);
    // Taken before the facet is moved into keyed on the next line.
    auto folded = facet.label ? foundation::text::fold(*facet.label) : std::string();
    keyed.push_back({is_empty, pos, std::move(folded), std::move(facet)});
  }
  std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
    // False sorts before true, so the empty value comes last. Items all have position 0 and order
    // by folded label; enumeration values have no label and order by position.
    return std::tie(a.is_empty, a.position, a.folded) < std::tie(b.is_empty, b.position, b.folded);
  });
  std::vector<Facet> out;
  out.reserve(keyed.size());
  for (auto& k : keyed) out.push_back(std::move(k.facet));
  return out;
}

}  // namespace procedure_log::application::query
