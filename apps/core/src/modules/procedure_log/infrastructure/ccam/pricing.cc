#include "modules/procedure_log/infrastructure/ccam/pricing.h"

#include <string>

#include "foundation/text/label.h"

namespace procedure_log::infrastructure::ccam::pricing {

TariffGrid labeled_grid(const model::Labels& labels, model::GridCode grid) {
  const auto found = labels.grids.find(grid);
  if (found == labels.grids.end()) return {grid, std::to_string(grid.value)};
  return {grid, foundation::text::clean_label(found->second.view()).value_or(std::string())};
}

namespace {
namespace register_profile = domain::profile;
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

std::optional<model::GridCode> profile_grid(const model::Nomenclature& reference,
                                            const BillingProfile& profile, const Date& date) {
  const auto context = practitioner(profile).ps_context();
  if (!context) return std::nullopt;
  return reference.grid_for(*context, date);
}

std::optional<model::Cents> act_price(const model::Nomenclature& reference, const model::ActVersion& version,
                                      const Date& date, const std::optional<BillingProfile>& profile) {
  if (!profile) return std::nullopt;
  const auto grid = profile_grid(reference, *profile, date);
  if (!grid) return std::nullopt;
  const std::uint8_t preferred = profile->specialty() == domain::profile::Specialty::anesthesia ? 4 : 1;
  const model::Activity* activity = version.activity(*model::ActivityCode::create(preferred));
  if (activity == nullptr && !version.activities.empty()) activity = &version.activities.front();
  if (activity == nullptr) return std::nullopt;
  const model::Phase* phase = activity->phase(*model::PhaseCode::create(0));
  if (phase == nullptr && !activity->phases.empty()) phase = &activity->phases.front();
  if (phase == nullptr) return std::nullopt;
  return phase->prices.get(*grid);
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
  out.price = act_price(reference, version, date, profile);
  return out;
}

}  // namespace procedure_log::infrastructure::ccam::pricing
