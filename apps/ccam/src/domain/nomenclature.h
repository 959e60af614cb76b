// One whole release of the coding reference in memory: its identity, the acts
// with their dated versions, the chapter tree, the acts that may not be billed
// together, the billing rules and the labels. Immutable once built, apart from
// caches that fill once on first use.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include "domain/act.h"
#include "domain/chapter.h"
#include "domain/lazy.h"
#include "domain/rules.h"

namespace ccam::search {
class SearchIndex;
}

namespace ccam::domain {

struct Release {
  std::optional<std::uint32_t> number;  // absent when the source does not give it
  Date effective_date;
  Date history_start;  // versions and prices are held from this day on
  bool operator==(const Release&) const = default;
};

struct ModifierOption {
  ModifierCode code;
  std::optional<ModifierTariff> tariff;  // in the requested grid and date
  bool operator==(const ModifierOption&) const = default;
};

struct ActivityOption {
  ActivityCode code;
  std::vector<PhaseCode> phases;
  std::vector<ModifierOption> modifiers;  // index order
  bool operator==(const ActivityOption&) const = default;
};

struct CodingOptions {
  std::vector<ActivityOption> activities;
  bool operator==(const CodingOptions&) const = default;
};

struct Diff {
  std::vector<ActCode> added;
  std::vector<ActCode> removed;
  std::vector<ActCode> relabelled;
  std::vector<ActCode> repriced;
  bool operator==(const Diff&) const = default;
};

using ActPair = std::pair<ActCode, ActCode>;

class Nomenclature {
 public:
  // Acts are ordered by code (the first of a repeated code survives); pairs are
  // ordered lower first, a code paired with itself dropped, duplicates merged.
  Nomenclature(Release release, std::vector<Act> acts, Chapters chapters, std::vector<ActPair> pairs, Rules rules,
               Labels labels);

  const Release& release() const { return release_; }
  const std::vector<Act>& acts() const { return acts_; }
  const Chapters& chapters() const { return chapters_; }
  const std::set<ActPair>& incompatible_pairs() const { return incompatible_; }
  const Rules& rules() const { return rules_; }
  const Labels& labels() const { return labels_; }

  const Act* act(const ActCode& code) const;
  const ActVersion* version_at(const ActCode& code, const Date& date) const;
  // Each act with a version in force at the date, in code order.
  std::vector<std::pair<const Act*, const ActVersion*>> acts_in_force(const Date& date) const;
  std::optional<Cents> price(const ActCode& code, ActivityCode activity, PhaseCode phase, GridCode grid,
                             const Date& date) const;
  // The grid of a practitioner context for beneficiary context 1 ("Tout contexte").
  std::optional<GridCode> grid_for(PsContext context, const Date& date) const;
  // The grid of a practitioner context for a patient's beneficiary context, or for
  // context 1 when the rules give that pair none.
  std::optional<GridCode> grid_for(PsContext context, BeneficiaryContext beneficiary, const Date& date) const;
  std::optional<CodingOptions> coding_options(const ActCode& code, const Date& date, GridCode grid) const;
  bool incompatible(const ActCode& a, const ActCode& b) const;
  // Ascending; built for every code on the first call.
  const std::vector<ActCode>& incompatible_with(const ActCode& code) const;
  std::vector<const Chapter*> chapter_path(const ActVersion& version) const;
  // Acts in force at the date by chapter, sub-chapters included; empty chapters absent.
  // The last date's counts are kept: the act sheets and chapters of one day all ask for them.
  std::shared_ptr<const std::map<std::uint32_t, std::size_t>> chapter_act_counts(const Date& date) const;

  static Diff diff(const Nomenclature& old_ref, const Nomenclature& new_ref);

  // The acts that best match what a practitioner typed (codes, code starts, French
  // words of the labels), best first, at most `limit`: each with its version in force
  // at the date, or its latest version when no date is given. The word index is
  // built on the first search (search/index.cc).
  std::vector<std::pair<const Act*, const ActVersion*>> search(std::string_view query, std::size_t limit,
                                                               const std::optional<Date>& date) const;
  const search::SearchIndex& search_index() const;

  friend bool operator==(const Nomenclature& a, const Nomenclature& b) {
    return a.release_ == b.release_ && a.acts_ == b.acts_ && a.chapters_ == b.chapters_ &&
           a.incompatible_ == b.incompatible_ && a.rules_ == b.rules_ && a.labels_ == b.labels_;
  }

 private:
  Release release_;
  std::vector<Act> acts_;
  Chapters chapters_;
  std::set<ActPair> incompatible_;
  Rules rules_;
  Labels labels_;
  Lazy<std::map<ActCode, std::vector<ActCode>>> incompatible_map_;
  Lazy<std::shared_ptr<const search::SearchIndex>> search_index_;

  // The counts of the last date asked; a copy starts empty, like the lazy values.
  struct LastCounts {
    LastCounts() = default;
    LastCounts(const LastCounts&) {}
    LastCounts& operator=(const LastCounts&) {
      std::lock_guard hold(mutex);
      counts.reset();
      return *this;
    }
    std::mutex mutex;
    Date date{};
    std::shared_ptr<const std::map<std::uint32_t, std::size_t>> counts;
  };
  mutable LastCounts last_counts_;
};

}  // namespace ccam::domain
