// The assembly of a release into a reference: it checks that every table is there, cuts
// the act versions from the history start on, hangs the child rows below them, reads the
// chapters, labels and rules, and refuses what is not a whole CCAM release. The entry
// points are its only callers; the steps are apart so that they can be tested alone.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "domain/date.h"
#include "domain/nomenclature.h"
#include "ingest/source.h"
#include "ingest/tables.h"

namespace ccam::ingest::assemble {

using domain::ActCode;
using domain::ActivityCode;
using domain::Date;
using domain::PhaseCode;

inline constexpr std::array<std::string_view, 21> kRequiredTables = {
    "R_ACTE",         "R_ACTE_IVITE",   "R_ACTE_IVITE_PHASE", "R_PU_BASE",  "R_ACTIVITE_MODIFICATEUR",
    "R_ASSOCIATIONS", "R_INCOMPATIBILITES", "R_MENU",         "R_ACTIVITE", "R_PHASE",
    "R_CONTEXT_PS",   "R_CONTEXT_BN",   "R_TB02",             "R_TB03",     "R_TB06",
    "R_TB09",         "R_TB10",         "R_TB11",             "R_TB19",     "R_TB22",
    "R_TB23"};

// The most parts a chapter number may have; a deeper row is left out like one on a loop
// (the classification has five levels).
inline constexpr std::size_t kMaxChapterDepth = 32;

// Fewer acts in force on the release's effective date: not a CCAM release.
inline constexpr std::size_t kMinActsInForce = 1000;

[[nodiscard]] IngestResult<domain::Nomenclature> assemble(TableSource& source, const Date& since);

// The second line of the release text, trimmed, an unsigned 32-bit number divided by 100.
std::optional<std::uint32_t> release_number(std::optional<std::string_view> text);
// From the first day to the day after the last one (the last day itself when no day follows).
domain::Period period(Date first, std::optional<Date> last);

struct PhaseDraft {
  std::vector<std::pair<domain::GridCode, domain::Cents>> prices;  // as read
  std::optional<std::uint8_t> min_age;
  std::optional<std::uint8_t> max_age;
};

struct ActivityDraft {
  std::uint64_t modifiers = 0;
  std::map<PhaseCode, PhaseDraft> phases;
  std::set<domain::ActivityRef> complements;
};

struct VersionDraft {
  tables::ActRow row;  // its labels, chapter, kind and flags; its dates are not carried over
  Date start;
  std::optional<Date> end;
  std::map<ActivityCode, ActivityDraft> activities;
};

struct VersionKey {
  ActCode act;
  Date modified;
  bool operator==(const VersionKey&) const = default;
};
struct VersionKeyHash {
  std::size_t operator()(const VersionKey& key) const;
};
using Pending = std::unordered_map<VersionKey, VersionDraft, VersionKeyHash>;

// The versions of every act from the history start on, keyed by act and modification date.
Pending versions_since(std::vector<tables::ActRow> rows, const Date& since);
// The activity of a kept version, created empty when absent; null when the version is not
// pending (which the link tests rule out).
ActivityDraft* activity_draft(Pending& pending, const VersionKey& version, ActivityCode activity);
// The versions as acts in code order; the pending versions are consumed.
std::vector<domain::Act> acts(Pending pending);

// The dotted numbers and parents of the menu rows; rows that cannot be placed (below no
// row, on or below a loop, deeper than kMaxChapterDepth) give none.
domain::Chapters chapters(const std::vector<tables::MenuRow>& rows);
// The grid, context, activity and phase labels; the modifier labels are left empty.
[[nodiscard]] IngestResult<domain::Labels> labels(TableSource& source);
// The billing rules of the eight rule tables, whatever their dates.
[[nodiscard]] IngestResult<domain::Rules> rules(TableSource& source);

// A code field's text as GridCode, PsContext, BeneficiaryContext, ActivityCode or
// PhaseCode; InvalidValue naming the table, the column and the text otherwise.
template <class T>
[[nodiscard]] IngestResult<T> parse(std::string_view table, std::string_view column, std::string_view text);

}  // namespace ccam::ingest::assemble
