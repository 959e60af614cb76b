// The records of the reference snapshot, one for each type of the model, with
// label texts as indexes into one string table, and their conversions from and
// to the model.
#pragma once

#include <array>
#include <functional>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "domain/nomenclature.h"
#include "record/reader.h"
#include "record/writer.h"
#include "result/result.h"
#include "storage/error.h"

namespace ccam::storage::dto {

using Code = std::array<std::uint8_t, 7>;

// Dates are plain decimal numbers, so 15 March 2024 is 20240315, and comparing two of them as
// integers puts them in date order.
struct PeriodDto {
  std::uint32_t start = 0;  // yyyymmdd
  std::optional<std::uint32_t> end;
  bool operator==(const PeriodDto&) const = default;
};

template <class T>
struct Dated {
  PeriodDto period;
  T value;
  // For a T without its own ==, such as ModifierTariffDto, this is defined as deleted: Dated<T>
  // still compiles, and only an attempt to compare fails.
  bool operator==(const Dated&) const = default;
};

struct ReleaseDto {
  std::optional<std::uint32_t> number;
  std::uint32_t effective_date = 0;
  std::uint32_t history_start = 0;
};

struct ChapterDto {
  std::uint32_t id = 0;
  // Chapters are kept in one flat list and linked through this field instead of being nested.
  std::optional<std::uint32_t> parent;
  std::string number;
  std::uint32_t label = 0;
};

struct PhaseDto {
  std::uint8_t code = 0;
  // Grids below 64 that share an amount share one entry, with one bit for each grid: grids 1 and 3
  // at the same amount give the mask 2 + 8 = 10.
  std::vector<std::pair<std::int64_t, std::uint64_t>> groups;       // amount, grid bit set
  // These grids have no bit in a 64-bit mask, so each has its own entry. The order is grid then
  // amount, the reverse of groups.
  std::vector<std::pair<std::uint16_t, std::int64_t>> extra_prices;  // grids 64 and above
  std::optional<std::uint8_t> min_age;
  std::optional<std::uint8_t> max_age;
};

struct ActivityDto {
  std::uint8_t code = 0;
  std::uint64_t modifiers = 0;
  std::vector<PhaseDto> phases;
  std::vector<std::pair<Code, std::uint8_t>> complements;
};

struct VersionDto {
  PeriodDto period;
  // Zero is an ordinary index, that of the first text in the table, so it does not stand for a
  // missing label.
  std::uint32_t long_label = 0;
  std::uint32_t short_label = 0;
  std::uint8_t kind = 0;
  std::optional<std::uint32_t> chapter;
  std::uint8_t sex = 0;
  std::uint8_t reimbursement = 1;
  bool prior_agreement = false;
  std::vector<ActivityDto> activities;
};

struct ActDto {
  // Exactly seven bytes with no terminator, so it must not be handed on as a C string.
  Code code{};
  std::vector<VersionDto> versions;
};

struct ModifierTariffDto {
  std::uint32_t coefficient = 1000;
  std::int64_t fixed = 0;
  std::uint32_t label = 0;
};

using AgeBoundDto = std::pair<std::uint16_t, std::uint8_t>;  // value, unit

// Each bound carries its own unit, so min and max cannot be compared by value alone.
struct AgeLimitDto {
  std::optional<AgeBoundDto> min;
  std::optional<AgeBoundDto> max;
};

// The leading members of an entry are its key and the last is its history. max_priced has a single
// history and so no key, while compatible_pairs keeps bare periods because there is no value to
// date.
struct RulesDto {
  std::vector<std::tuple<char32_t, std::uint16_t, std::vector<Dated<ModifierTariffDto>>>> tariffs;
  std::vector<std::tuple<char32_t, char32_t, std::vector<PeriodDto>>> compatible_pairs;
  std::vector<std::pair<char32_t, std::vector<Dated<AgeLimitDto>>>> age_limits;
  std::vector<std::pair<char32_t, std::vector<Dated<bool>>>> single_use;
  std::vector<Dated<std::uint8_t>> max_priced;
  std::vector<std::tuple<std::uint8_t, std::uint16_t, std::vector<Dated<std::uint32_t>>>> association_rates;
  std::vector<std::pair<std::uint16_t, std::vector<Dated<std::uint32_t>>>> complement_rates;
  std::vector<std::tuple<std::uint16_t, std::uint16_t, std::vector<Dated<std::uint16_t>>>> grids;
};

struct LabelsDto {
  std::vector<std::pair<std::uint16_t, std::uint32_t>> grids;
  std::vector<std::pair<std::uint16_t, std::uint32_t>> practitioner_contexts;
  std::vector<std::pair<std::uint16_t, std::uint32_t>> beneficiary_contexts;
  std::vector<std::pair<std::uint8_t, std::uint32_t>> activities;
  std::vector<std::pair<std::uint8_t, std::uint32_t>> phases;
  std::vector<std::pair<char32_t, std::uint32_t>> modifiers;
};

// The string table under construction: texts in index order, found by hashing.
class Strings {
 public:
  std::uint32_t intern(std::string_view text);
  const std::vector<std::string>& list() const { return list_; }
  // Call this last: index_ keeps its entries when list_ is moved out, so its positions no longer
  // match the list.
  std::vector<std::string> take() { return std::move(list_); }

 private:
  std::vector<std::string> list_;
  // The keys are strings of their own, not views into list_, so they stay valid when list_
  // reallocates.
  std::unordered_map<std::string, std::uint32_t> index_;
};

template <class T>
using Converted = result::Result<T, SnapshotError>;

// Turns a string index into its shared text, or fails with Corrupted.
using TextLookup = std::function<Converted<domain::SharedText>(std::uint32_t)>;

struct Snapshot {
  ReleaseDto release;
  std::vector<std::string> strings;
  std::vector<ChapterDto> chapters;
  std::vector<ActDto> acts;
  std::vector<std::pair<Code, Code>> incompatible_pairs;
  RulesDto rules;
  LabelsDto labels;

  static Snapshot from_domain(const domain::Nomenclature& reference);
  // Consumes the snapshot, so a named one has to be passed through std::move, as decode does.
  Converted<domain::Nomenclature> into_domain() &&;

  // A change to the layout written here needs a new kSnapshotFormat, the only thing by which
  // decode tells layouts apart.
  void write(record::Writer& w) const;
  static record::Decoded<Snapshot> read(record::Reader& r);
};

// The lookup is needed because ModifierTariffDto holds its label as an index.
Converted<domain::Rules> rules_from(const RulesDto& rules, const TextLookup& text);

// A timeline from dated entries, each value converted (a failed conversion fails).
template <class T, class V, class Convert>
Converted<domain::Timeline<T>> dated_from(const std::vector<Dated<V>>& entries, Convert&& convert);

Converted<domain::Period> period_from(const PeriodDto& p);

// T appears in no parameter, so callers must name it, while V and Convert are deduced. Rows keep
// the order of the entries, and the first failure returns at once and drops the rows built so far.
template <class T, class V, class Convert>
Converted<domain::Timeline<T>> dated_from(const std::vector<Dated<V>>& entries, Convert&& convert) {
  std::vector<typename domain::Timeline<T>::Row> rows;
  for (const auto& e : entries) {
    RESULT_TRY(domain::Period period, period_from(e.period));
    RESULT_TRY(T value, convert(e.value));
    rows.emplace_back(period, std::move(value));
  }
  return domain::Timeline<T>(std::move(rows));
}

}  // namespace ccam::storage::dto
