/*
 * Builds the register's browsing records by reading a nomenclature at a given date and copying
 * labels and values out of it. Single-act views start with find; lists resolve each code to its
 * version at the date and drop those that have none. Prices and grid labels come from the pricing
 * functions, and chapter records carry act counts taken at the same date. No state is kept between
 * calls, so the results depend on the arguments alone.
 */
#include "modules/procedure_log/infrastructure/ccam/explorer.h"

#include <algorithm>

#include "companions/suggest.h"
#include "modules/procedure_log/infrastructure/ccam/pricing.h"

namespace procedure_log::infrastructure::ccam::explorer {

namespace {

using domain::reference::ActVersionSummary;
using domain::reference::GridTariff;
using domain::reference::ModifierDetails;
using domain::reference::PhaseDetails;

// The act and its version in force at the date, when the code parses and both exist.
std::optional<std::pair<const model::Act*, const model::ActVersion*>> find(
    const model::Nomenclature& reference, std::string_view text, const Date& date) {
  // Text that does not parse, an unknown code and an act with no version at the date all end as
  // the same empty result. The pair holds plain pointers, so the caller must keep the reference
  // alive while using them.
  const auto code = model::ActCode::from_str(text);
  if (!code) return std::nullopt;
  const model::Act* found = reference.act(*code);
  if (found == nullptr) return std::nullopt;
  const model::ActVersion* version = found->version_at(date);
  if (version == nullptr) return std::nullopt;
  return std::pair{found, version};
}

// The last day of a period that ends.
std::optional<Date> last_day(const model::Period& period) {
  if (!period.end) return std::nullopt;
  // The stored end is the first day no longer covered, so the day before it is given: an end of
  // 2024-03-01 becomes 2024-02-29. An end with no previous day is returned unchanged.
  return period.end->previous_day().value_or(*period.end);
}

}  // namespace

ReferenceChapter summary(const model::Chapter& chapter, const ActCounts& counts) {
  // A chapter missing from the counts has no act in force and is given 0. The counts are shared
  // and const, so the lookup must not insert an entry.
  const auto count = counts.find(chapter.id);
  return {chapter.id, chapter.number, chapter.label.str(), count == counts.end() ? 0 : count->second};
}

std::vector<ReferenceChapter> in_force(const std::vector<const model::Chapter*>& chapters,
                                       const ActCounts& counts) {
  std::vector<ReferenceChapter> out;
  for (const model::Chapter* chapter : chapters) {
    ReferenceChapter made = summary(*chapter, counts);
    // Counts include sub-chapters, so a parent whose acts all sit deeper is kept.
    if (made.acts != 0) out.push_back(std::move(made));
  }
  return out;
}

std::vector<CodeLabel> summaries(std::vector<model::ActCode> codes, const model::Nomenclature& reference,
                                 const Date& date) {
  // Sorting comes first because unique only drops neighbours that are equal: B, A, B becomes A, B,
  // B and then A, B. The list is taken by value, so the caller's order is untouched.
  std::sort(codes.begin(), codes.end());
  codes.erase(std::unique(codes.begin(), codes.end()), codes.end());
  std::vector<CodeLabel> out;
  for (const auto& code : codes) {
    if (const model::ActVersion* version = reference.version_at(code, date)) {
      out.push_back({code.str(), version->long_label.str()});
    }
  }
  return out;
}

ActivityDetails activity_details(const model::Activity& activity, const model::Nomenclature& reference,
                                 const Date& date, std::optional<model::GridCode> grid) {
  ActivityDetails out;
  out.code = activity.code.value();
  for (const model::Phase& phase : activity.phases) {
    PhaseDetails made;
    made.code = phase.code.value();
    made.min_age = phase.min_age;
    made.max_age = phase.max_age;
    // The single price needs the profile's grid and is left unset without one, while the tariffs
    // below list every priced grid either way.
    if (grid) made.price = phase.prices.get(*grid);
    for (const auto& [priced_grid, amount] : phase.prices.entries()) {
      made.tariffs.push_back(GridTariff{pricing::labeled_grid(reference.labels(), priced_grid), amount});
    }
    out.phases.push_back(std::move(made));
  }
  for (const model::ModifierCode modifier : activity.modifiers.iter()) {
    ModifierDetails made;
    made.code = modifier.character();
    const model::ModifierTariff* tariff =
        grid ? reference.rules().modifier_tariff(modifier, *grid, date) : nullptr;
    // A tariff supplies the label, coefficient and fixed amount together. Without one, only a
    // label from the general table can be added; a modifier found in neither place is still listed
    // by its code.
    if (tariff != nullptr) {
      made.label = tariff->label.str();
      made.coefficient = tariff->coefficient.value;
      made.amount = tariff->fixed;
    } else if (const auto label = reference.labels().modifiers.find(modifier);
               label != reference.labels().modifiers.end()) {
      made.label = label->second.str();
    }
    out.modifiers.push_back(std::move(made));
  }
  std::vector<model::ActCode> complements;
  complements.reserve(activity.complements.size());
  // Only the act of each complement is kept, so two activities of one act give the same code
  // twice, and summaries merges them.
  for (const model::ActivityRef& ref : activity.complements) complements.push_back(ref.act);
  out.complements = summaries(std::move(complements), reference, date);
  return out;
}

std::vector<CompanionAct> companions(const model::Nomenclature& reference,
                                     const ::ccam::companions::Companions& table,
                                     std::span<const model::ActCode> codes, const Date& date) {
  std::vector<CompanionAct> out;
  for (const ::ccam::companions::Companion& suggested :
       ::ccam::companions::suggest(reference, table, codes, date)) {
    const model::ActVersion* version = reference.version_at(suggested.act, date);
    // The record needs a label from a version in force, so a suggestion without one is skipped and
    // the others keep their order.
    if (version == nullptr) continue;
    out.push_back({suggested.act.str(), version->long_label.str(), suggested.score, suggested.warning});
  }
  return out;
}

std::vector<ReferenceAct> search(const model::Nomenclature& reference, std::string_view query,
                                 std::size_t limit, const Date& date,
                                 const std::optional<BillingProfile>& profile) {
  std::vector<ReferenceAct> out;
  for (const auto& [found, version] : reference.search(query, limit, date)) {
    if (version == nullptr) continue;
    out.push_back(pricing::reference_act(reference, *found, *version, date, profile));
    // Tested after each addition, so a limit of 3 stops at the third record; matches skipped above
    // do not count towards it.
    if (out.size() == limit) break;
  }
  return out;
}

std::optional<ReferenceAct> act(const model::Nomenclature& reference, std::string_view code, const Date& date,
                                const std::optional<BillingProfile>& profile) {
  const auto found = find(reference, code, date);
  if (!found) return std::nullopt;
  return pricing::reference_act(reference, *found->first, *found->second, date, profile);
}

std::optional<ActDetails> details(const model::Nomenclature& reference,
                                  const ::ccam::companions::Companions& table, std::string_view code,
                                  const Date& date, const std::optional<BillingProfile>& profile) {
  const auto found = find(reference, code, date);
  if (!found) return std::nullopt;
  const model::Act& act = *found->first;
  const model::ActVersion& version = *found->second;
  // No profile, or a profile without a grid at the date, still gives a full sheet, only without
  // the grid, the phase prices and the modifier amounts.
  const std::optional<model::GridCode> grid =
      profile ? pricing::profile_grid(reference, *profile, date) : std::nullopt;
  // The returned handle stays in a local because counts refers to what it points to, and every
  // chapter summary below reads it.
  const auto counts_at = reference.chapter_act_counts(date);
  const ActCounts& counts = *counts_at;

  ActDetails out;
  out.code = act.code().str();
  out.long_label = version.long_label.str();
  out.short_label = version.short_label.str();
  out.kind = version.kind;
  for (const model::Chapter* chapter : reference.chapter_path(version)) {
    out.chapter_path.push_back(summary(*chapter, counts));
  }
  out.start = version.period.start;
  out.end = last_day(version.period);
  out.sex = version.sex;
  out.reimbursement = version.reimbursement;
  out.prior_agreement = version.prior_agreement;
  if (grid) out.grid = pricing::labeled_grid(reference.labels(), *grid);
  for (const model::Activity& activity : version.activities) {
    out.activities.push_back(activity_details(activity, reference, date, grid));
  }
  out.incompatible = summaries(reference.incompatible_with(act.code()), reference, date);
  const model::ActCode coded[] = {act.code()};
  out.companions = companions(reference, table, coded, date);
  const Date history_start = reference.release().history_start;
  for (const model::ActVersion& past : act.versions()) {
    // A past version is priced at its own start, but never before the release's history start.
    // With history from 2020-01-01, a version begun on 2015-06-01 uses 2020-01-01 and one begun on
    // 2022-03-01 uses its own first day. The date selects the grid; the amounts come from the past
    // version itself.
    const Date priced_on = std::max(past.period.start, history_start);
    out.history.push_back(ActVersionSummary{past.period.start, last_day(past.period), past.long_label.str(),
                                            pricing::act_price(reference, past, priced_on, profile)});
  }
  return out;
}

std::optional<ChapterListing> chapter(const model::Nomenclature& reference, std::optional<std::uint32_t> id,
                                      const Date& date, const std::optional<BillingProfile>& profile) {
  // An unknown id gives no listing at all, unlike a known chapter with nothing in force, which
  // gives one with empty lists.
  if (id && reference.chapters().get(*id) == nullptr) return std::nullopt;
  const auto counts_at = reference.chapter_act_counts(date);
  const ActCounts& counts = *counts_at;
  ChapterListing out;
  out.children = in_force(reference.chapters().children(id), counts);
  // Without an id there is no chapter to trace or to list acts for, so only the children are
  // filled.
  if (!id) return out;
  for (const model::Chapter* step : reference.chapters().path(*id))
    out.path.push_back(summary(*step, counts));
  // Scans every act and keeps those whose version at the date is filed directly under this
  // chapter. Acts of sub-chapters count in the children's totals but are listed only when their
  // own chapter is opened.
  for (const model::Act& listed : reference.acts()) {
    const model::ActVersion* version = listed.version_at(date);
    if (version != nullptr && version->chapter == id) {
      out.acts.push_back(pricing::reference_act(reference, listed, *version, date, profile));
    }
  }
  return out;
}

std::vector<ReferenceChapter> chapters(const model::Nomenclature& reference,
                                       std::span<const std::uint32_t> ids, const Date& date) {
  // Nothing could be listed, so the act counts are not requested.
  if (ids.empty()) return {};
  const std::vector<std::uint32_t> wanted(ids.begin(), ids.end());
  // The counts handle is a temporary that lives until the end of the full expression, which covers
  // the whole in_force call.
  return in_force(reference.chapters().select(wanted), *reference.chapter_act_counts(date));
}

}  // namespace procedure_log::infrastructure::ccam::explorer
