// The fee collection listing: the entries still waiting for money, what remains to
// collect, and which of them the amount in the user's hand belongs to. The search text
// is read both as words and as one amount in euros ("1 234,50", "12 €", "80").
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "calendar/date.h"
#include "modules/procedure_log/application/query/query.h"
#include "modules/procedure_log/application/settlement/settlement.h"
#include "modules/procedure_log/domain/catalog/catalog_index.h"
#include "modules/procedure_log/domain/entry/entry.h"
#include "modules/procedure_log/domain/payment/payment.h"

namespace procedure_log::application::collection {

using domain::payment::PaymentSuggestion;

struct CollectionRow {
  query::EntryView entry;
  // The typed amount is one of the entry's suggestions (no kind when several share it).
  std::optional<PaymentSuggestion> exact_match;
  // Only when no row matches exactly: the nearest suggestion at most 1 € away.
  std::optional<PaymentSuggestion> close_match;
};

struct CollectionListing {
  std::optional<std::int64_t> amount;  // cents read from the search text
  std::vector<CollectionRow> rows;
  // Over every entry awaiting payment, whatever the search.
  std::uint64_t awaiting = 0;
  std::int64_t outstanding = 0;  // saturating sum
  calendar::CalendarDate today;
};

// One token read as a number: up to 7 integer digits, then "," or "." and up to 2
// decimal digits (possibly none).
struct Number {
  std::string_view integer;
  std::optional<std::string_view> decimals;
  friend bool operator==(const Number&, const Number&) = default;
};
std::optional<Number> number(std::string_view token);

// The amount of the folded tokens (the first one accepted, 0,01 € to 1 000 000,00 €) and
// the tokens it did not consume, in order.
struct ReadAmount {
  std::optional<std::int64_t> cents;
  std::vector<std::string> words;
};
ReadAmount read_amount(std::vector<std::string> tokens);

// "€" becomes a space, then the fold and a split at white space.
std::vector<std::string> tokens_of(std::string_view search);

CollectionListing run_collection(std::span<const domain::entry::ProcedureEntry> entries,
                                 const domain::catalog::CatalogIndex& index,
                                 const settlement::Settlements& settlements, std::string_view search,
                                 const calendar::CalendarDate& today);

}  // namespace procedure_log::application::collection
