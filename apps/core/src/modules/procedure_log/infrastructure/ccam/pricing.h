// The prices and grid names that the reference's views and quotes share.
#pragma once

#include <optional>

#include <span>
#include <vector>

#include "billing/pricing.h"
#include "domain/nomenclature.h"
#include "domain/practitioner.h"
#include "modules/procedure_log/domain/reference/act_reference.h"

namespace procedure_log::infrastructure::ccam::pricing {

namespace model = ::ccam::domain;
using domain::reference::BillingProfile;
using domain::reference::Date;
using domain::reference::ReferenceAct;
using domain::reference::TariffGrid;

// The grid named by its label with white space runs collapsed, or by its number when
// it has no label.
TariffGrid labeled_grid(const model::Labels& labels, model::GridCode grid);

// The reference's practitioner for the profile: the same specialty, sector and option.
model::Practitioner practitioner(const BillingProfile& profile);

// The reference's beneficiary context of a patient's coverage: 2 ("CMUC", which the C2S
// replaced) for a C2S patient, 1 ("Tout contexte") otherwise.
model::BeneficiaryContext beneficiary_context(domain::fees::Beneficiary beneficiary);

// The price grid of the profile's practitioner context at the date.
std::optional<model::GridCode> profile_grid(const model::Nomenclature& reference,
                                            const BillingProfile& profile, const Date& date);

// The unit price of a version for the profile: activity 4 for an anaesthetist and 1
// otherwise (else the first activity), phase 0 (else the first phase), in the
// profile's grid at the date.
std::optional<model::Cents> act_price(const model::Nomenclature& reference, const model::ActVersion& version,
                                      const Date& date, const std::optional<BillingProfile>& profile);

// The modifiers the pricing applied, in its order, each labelled by its tariff in the
// grid at the date, else by the reference's modifier label, else empty.
std::vector<domain::reference::AppliedModifier> tariff_line(const model::Nomenclature& reference,
                                                            model::GridCode grid, const Date& date,
                                                            std::span<const ::ccam::billing::AppliedModifier> applied);

// The activity, phase and modifier choices of an act at the date in the grid. Activities
// other than 1 to 3 are offered to an anaesthetist only; phases and modifiers are those of
// the activity the line was priced under, when the act offers it.
domain::reference::CodingOptions options(const model::Nomenclature& reference, const model::ActCode& act,
                                         const Date& date, model::GridCode grid, bool anaesthetist,
                                         std::optional<model::ActivityCode> priced_activity);

ReferenceAct reference_act(const model::Nomenclature& reference, const model::Act& act,
                           const model::ActVersion& version, const Date& date,
                           const std::optional<BillingProfile>& profile);

}  // namespace procedure_log::infrastructure::ccam::pricing
