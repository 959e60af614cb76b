/*
 * Finds the tariff grid that applies to a billing profile at a date, and reads prices, labels and
 * coding choices from the nomenclature. A price is reached in steps: the profile becomes a
 * practitioner, its context selects a grid, and the grid selects an amount in one phase of one
 * activity. A step that finds nothing ends in an absent price rather than an error. Nothing is
 * stored between calls.
 */
#include "modules/procedure_log/infrastructure/ccam/pricing.h"

#include <map>
#include <string>

#include "foundation/text/label.h"

namespace procedure_log::infrastructure::ccam::pricing {

TariffGrid labeled_grid(const model::Labels& labels, model::GridCode grid) {
  const auto found = labels.grids.find(grid);
  // A grid without a label is shown by its number, so grid 3 reads "3". A label that exists but
  // cleans to nothing gives empty text instead.
  if (found == labels.grids.end()) return {grid, std::to_string(grid.value)};
  return {grid, foundation::text::clean_label(found->second.view()).value_or(std::string())};
}

namespace {
namespace register_profile = domain::profile;
// The practitioner function converts these enums by number, so both sides must list their values
// in the same order. These checks stop the build when the named value sits at a different position
// on the two sides.
static_assert(static_cast<int>(register_profile::Specialty::other) ==
              static_cast<int>(model::Specialty::other));
static_assert(static_cast<int>(register_profile::Sector::not_contracted) ==
              static_cast<int>(model::Sector::not_contracted));
static_assert(static_cast<int>(register_profile::PracticeOption::optam_co) ==
              static_cast<int>(model::PracticeOption::optam_co));
}  // namespace

model::Practitioner practitioner(const BillingProfile& profile) {
  // The register's values stand in the same positions as the library's.
  return {static_cast<model::PracticeOption>(profile.option()), static_cast<model::Sector>(profile.sector()),
          static_cast<model::Specialty>(profile.specialty())};
}

model::BeneficiaryContext beneficiary_context(domain::fees::Beneficiary beneficiary) {
  // Only c2s gives 2; any other beneficiary, including one added to the enum later, gives 1.
  return {static_cast<std::uint16_t>(beneficiary == domain::fees::Beneficiary::c2s ? 2 : 1)};
}

std::optional<model::GridCode> profile_grid(const model::Nomenclature& reference,
                                            const BillingProfile& profile, const Date& date) {
  // Some profiles have no context in the library, and a context may have no grid at the date; both
  // give an empty result.
  const auto context = practitioner(profile).ps_context();
  if (!context) return std::nullopt;
  return reference.grid_for(*context, date);
}

std::optional<model::Cents> act_price(const model::Nomenclature& reference, const model::ActVersion& version,
                                      const Date& date, const std::optional<BillingProfile>& profile) {
  if (!profile) return std::nullopt;
  const auto grid = profile_grid(reference, *profile, date);
  if (!grid) return std::nullopt;
  // Anaesthesia is priced on activity 4 and every other specialty on activity 1. If the version
  // lacks the preferred activity, its first one is used, so an act with activity 1 alone still
  // shows an anaesthetist a price.
  const std::uint8_t preferred = profile->specialty() == domain::profile::Specialty::anesthesia ? 4 : 1;
  const model::Activity* activity = version.activity(*model::ActivityCode::create(preferred));
  if (activity == nullptr && !version.activities.empty()) activity = &version.activities.front();
  if (activity == nullptr) return std::nullopt;
  // Phase 0 is preferred, with the first listed phase as the fallback. The grid has no such
  // fallback: the amount is looked up in the profile's grid alone.
  const model::Phase* phase = activity->phase(*model::PhaseCode::create(0));
  if (phase == nullptr && !activity->phases.empty()) phase = &activity->phases.front();
  if (phase == nullptr) return std::nullopt;
  return phase->prices.get(*grid);
}

namespace {

std::string modifier_label(const model::Nomenclature& reference, model::ModifierCode modifier) {
  const auto found = reference.labels().modifiers.find(modifier);
  return found == reference.labels().modifiers.end() ? std::string() : found->second.str();
}

// Serves the activity and phase tables, which have different key types; a code without a label
// gives empty text.
template <class Code>
std::string label_of(const std::map<Code, model::SharedText>& labels, Code code) {
  const auto found = labels.find(code);
  return found == labels.end() ? std::string() : found->second.str();
}

std::optional<domain::billing::ModifierCode> register_modifier(model::ModifierCode modifier) {
  return domain::billing::ModifierCode::from_char(static_cast<unsigned char>(modifier.character()));
}

}  // namespace

std::vector<domain::reference::AppliedModifier> tariff_line(const model::Nomenclature& reference,
                                                            model::GridCode grid, const Date& date,
                                                            std::span<const ::ccam::billing::AppliedModifier> applied) {
  std::vector<domain::reference::AppliedModifier> out;
  out.reserve(applied.size());
  for (const auto& modifier : applied) {
    const auto code = register_modifier(modifier.code);
    // A modifier that the register cannot represent is skipped, so the result may be shorter than
    // the applied list.
    if (!code) continue;
    const model::ModifierTariff* tariff = reference.rules().modifier_tariff(modifier.code, grid, date);
    // The tariff's own label at the date comes first, and the general table is used when the
    // tariff is missing or its label is empty. The coefficient and fixed amount come from the
    // applied modifier, not from this tariff.
    std::string label = tariff != nullptr && !tariff->label.view().empty() ? tariff->label.str()
                                                                           : modifier_label(reference, modifier.code);
    out.push_back({*code, std::move(label), modifier.coefficient.value, modifier.fixed});
  }
  return out;
}

domain::reference::CodingOptions options(const model::Nomenclature& reference, const model::ActCode& act,
                                         const Date& date, model::GridCode grid, bool anaesthetist,
                                         std::optional<model::ActivityCode> priced_activity) {
  domain::reference::CodingOptions out;
  const auto offered = reference.coding_options(act, date, grid);
  // When the library offers nothing for the act, date and grid, all the lists stay empty.
  if (!offered) return out;
  const model::Labels& labels = reference.labels();
  for (const model::ActivityOption& activity : offered->activities) {
    const auto code = domain::billing::ActivityCode::create(activity.code.value());
    if (!code) continue;
    // Codes above 3 are offered to anaesthetists only: activity 4 is left out for anyone else,
    // while 1 to 3 stay.
    if (!anaesthetist && activity.code.value() > 3) continue;
    out.activities.push_back({*code, label_of(labels.activities, activity.code)});
  }
  // Phases and modifiers belong to one activity, so without a priced activity only the activity
  // list is returned.
  if (!priced_activity) return out;
  // Searches the library's full offer, not the filtered list above, so a priced activity hidden
  // there still gets its phases and modifiers. The break ends the search at the first match.
  for (const model::ActivityOption& activity : offered->activities) {
    if (activity.code != *priced_activity) continue;
    for (const model::PhaseCode phase : activity.phases) {
      if (phase.value() > 9) continue;
      out.phases.push_back({phase.value(), label_of(labels.phases, phase)});
    }
    for (const model::ModifierOption& modifier : activity.modifiers) {
      const auto code = register_modifier(modifier.code);
      if (!code) continue;
      std::string label = modifier.tariff && !modifier.tariff->label.view().empty()
                              ? modifier.tariff->label.str()
                              : modifier_label(reference, modifier.code);
      out.modifiers.push_back({*code, std::move(label)});
    }
    break;
  }
  return out;
}

ReferenceAct reference_act(const model::Nomenclature& reference, const model::Act& act,
                           const model::ActVersion& version, const Date& date,
                           const std::optional<BillingProfile>& profile) {
  ReferenceAct out;
  out.code = act.code().str();
  out.label = version.long_label.str();
  out.kind = version.kind;
  for (const model::Chapter* chapter : reference.chapter_path(version))
    out.chapters.push_back(chapter->label.str());
  // An act without a price is still returned, with the price left empty.
  out.price = act_price(reference, version, date, profile);
  return out;
}

}  // namespace procedure_log::infrastructure::ccam::pricing
