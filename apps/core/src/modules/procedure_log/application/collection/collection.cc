/*
 * Reads a typed search as words plus at most one euro amount, and lists the entries pending
 * payment that fit it. The text goes through tokens_of, then read_amount, which tries runs of
 * tokens with number and checks their value with cents_of. run_collection takes the totals from
 * the whole pending list, then filters by the leftover words. The amount removes no row: it only
 * marks matching suggestions and moves those rows to the front.
 */
#include "modules/procedure_log/application/collection/collection.h"

#include <algorithm>
#include <string>
#include <utility>

#include "foundation/text/fold.h"
#include "modules/procedure_log/application/billing/pricing.h"

namespace procedure_log::application::collection {

namespace {

// The listing's bounds on a typed amount: 0,01 € to 1 000 000,00 €.
constexpr std::int64_t kLargestAmount = 100'000'000;
// A suggestion this far from the typed amount or nearer is a close match.
constexpr std::int64_t kCloseCents = 100;
// Enough for the largest amount written without spaces, 1000000. It limits a single token, so
// digits grouped over several tokens can exceed it and are stopped by cents_of instead.
constexpr std::size_t kMaxIntegerBytes = 7;

// True for an empty text, which is how "12." passes with empty decimals; number rejects an empty
// integer part itself.
bool all_digits(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Appends decimal digits to a value, none when it no longer fits in 64 bits.
std::optional<std::int64_t> append_digits(std::int64_t value, std::string_view digits) {
  for (char c : digits) {
    if (__builtin_mul_overflow(value, 10, &value) || __builtin_add_overflow(value, c - '0', &value)) {
      return std::nullopt;
    }
  }
  return value;
}

// The cents of integer digits and up to two decimals, when accepted.
std::optional<std::int64_t> cents_of(std::optional<std::int64_t> integer, std::string_view decimals) {
  // An overflow in append_digits arrives here as no value, so read_amount handles it like an
  // amount out of bounds.
  if (!integer) return std::nullopt;
  std::int64_t cents = 0;
  if (__builtin_mul_overflow(*integer, 100, &cents)) return std::nullopt;
  std::int64_t fraction = 0;
  // Missing decimals count as zeros: "5" gives 50 cents, "05" gives 5 and an empty text gives 0.
  for (std::size_t i = 0; i < 2; ++i) fraction = fraction * 10 + (i < decimals.size() ? decimals[i] - '0' : 0);
  cents += fraction;  // below 100 beside at most 100 × (2^63 - 1) / 100: cannot overflow
  if (cents < 1 || cents > kLargestAmount) return std::nullopt;
  return cents;
}

}  // namespace

// The result holds views into the token's characters, so the string behind it must outlive the
// Number and stay unchanged.
std::optional<Number> number(std::string_view token) {
  const std::size_t separator = token.find_first_of(",.");
  Number out;
  if (separator == std::string_view::npos) {
    if (token.empty() || token.size() > kMaxIntegerBytes) return std::nullopt;
    out.integer = token;
  } else {
    if (separator < 1 || separator > kMaxIntegerBytes) return std::nullopt;
    out.integer = token.substr(0, separator);
    out.decimals = token.substr(separator + 1);
    // A second separator fails the digit test, so "1,2,3" is no number. "1,234" fails on its three
    // decimals: a comma or point never groups thousands.
    if (out.decimals->size() > 2 || !all_digits(*out.decimals)) return std::nullopt;
  }
  if (!all_digits(out.integer)) return std::nullopt;
  return out;
}

std::vector<std::string> tokens_of(std::string_view search) {
  static constexpr std::string_view kEuro = "\xE2\x82\xAC";
  std::string spaced;
  spaced.reserve(search.size());
  for (std::size_t i = 0; i < search.size();) {
    // Near the end substr returns fewer bytes and simply compares unequal. A space replaces the
    // sign, rather than nothing, so that "12€50" gives two tokens and not "1250".
    if (search.substr(i, kEuro.size()) == kEuro) {
      spaced += ' ';
      i += kEuro.size();
    } else {
      spaced += search[i++];
    }
  }
  const std::string folded = foundation::text::fold(spaced);
  std::vector<std::string> tokens;
  std::size_t i = 0;
  while (i < folded.size()) {
    while (i < folded.size() && is_space(folded[i])) ++i;
    const std::size_t start = i;
    while (i < folded.size() && !is_space(folded[i])) ++i;
    if (i > start) tokens.emplace_back(folded, start, i - start);
  }
  return tokens;
}

ReadAmount read_amount(std::vector<std::string> tokens) {
  ReadAmount out;
  for (std::size_t first = 0; first < tokens.size(); ++first) {
    const std::optional<Number> head = number(tokens[first]);
    if (!head) continue;
    std::optional<std::int64_t> integer = append_digits(0, head->integer);
    std::string_view decimals = head->decimals.value_or("");
    std::size_t end = first + 1;  // one past the tokens read
    // Only a head of one to three digits without decimals can open a grouped number. "1 234,5"
    // starts at 1, becomes 1234 with the next token, takes "5" as decimals and gives 123450 cents.
    if (head->integer.size() <= 3 && !head->decimals) {
      while (end < tokens.size() && integer) {
        const std::optional<Number> next = number(tokens[end]);
        // A following group needs exactly three integer digits, so "12 15" reads as 12 and leaves
        // "15" as a word.
        if (!next || next->integer.size() != 3) break;
        integer = append_digits(*integer, next->integer);
        ++end;
        if (next->decimals) {
          decimals = *next->decimals;
          break;
        }
      }
    }
    const std::optional<std::int64_t> cents = cents_of(integer, decimals);
    // A rejected run consumes nothing, and the next attempt starts one token later, not after the
    // run. "1 000 000,01" is over the limit, so "000 000,01" is tried next and gives 1 cent,
    // leaving "1" as a word.
    if (!cents) continue;
    out.cents = cents;
    // Must follow cents_of, because decimals still points into the tokens erased here.
    tokens.erase(tokens.begin() + static_cast<std::ptrdiff_t>(first), tokens.begin() + static_cast<std::ptrdiff_t>(end));
    break;
  }
  out.words = std::move(tokens);
  return out;
}

CollectionListing run_collection(std::span<const domain::entry::ProcedureEntry> entries,
                                 const domain::catalog::CatalogIndex& index,
                                 const settlement::Settlements& settlements, std::string_view search,
                                 const calendar::CalendarDate& today) {
  query::EntryQuery pending;
  pending.quick_filter = query::QuickFilter::pending_payment;
  pending.sort_field = query::SortField::surgery_date;
  pending.sort_direction = query::SortDirection::descending;
  query::EntryListing listing = query::run_query(entries, index, settlements, today, pending);

  CollectionListing out;
  out.today = today;
  out.awaiting = listing.rows.size();
  // Runs before the loop below, which moves the views out of listing.rows.
  for (const query::EntryView& view : listing.rows) {
    out.outstanding = billing::saturating_add(out.outstanding, view.summary.outstanding_cents());
  }

  ReadAmount read = read_amount(tokens_of(search));
  out.amount = read.cents;
  bool any_exact = false;
  for (query::EntryView& view : listing.rows) {
    // With no words every pending entry stays, so a search of just "80" reorders the list without
    // shortening it.
    if (!read.words.empty() && !query::matches_search(view.entry, index, read.words)) continue;
    CollectionRow row{std::move(view), std::nullopt, std::nullopt};
    if (out.amount) {
      // The test is whether a result exists, not which kind it holds: an amount shared by several
      // suggestions matches with an empty kind.
      if (const auto kind = row.entry.summary.suggestion_for(*out.amount)) {
        row.exact_match = PaymentSuggestion{*out.amount, *kind};
        any_exact = true;
      }
    }
    out.rows.push_back(std::move(row));
  }
  if (!out.amount) return out;

  // Only rows kept by the word filter count here; an exact match in a filtered-out entry does not
  // prevent close matches.
  if (!any_exact) {
    for (CollectionRow& row : out.rows) row.close_match = row.entry.summary.suggestion_near(*out.amount, kCloseCents);
  }
  // Exact rows rank first, close rows next by distance, the others last. For 1000 typed, a
  // suggestion of 950 gives (1, 50) and one of 1080 gives (1, 80).
  const auto key = [&](const CollectionRow& row) {
    if (row.exact_match) return std::pair<int, std::int64_t>(0, 0);
    if (row.close_match) return std::pair<int, std::int64_t>(1, std::max(row.close_match->amount_cents, *out.amount) -
                                                                    std::min(row.close_match->amount_cents, *out.amount));
    return std::pair<int, std::int64_t>(2, 0);
  };
  // Stability matters: rows with equal keys keep the query's order, latest surgery date first.
  std::stable_sort(out.rows.begin(), out.rows.end(),
                   [&](const CollectionRow& a, const CollectionRow& b) { return key(a) < key(b); });
  return out;
}

}  // namespace procedure_log::application::collection
