// The prices and grid names that the reference's views and quotes share.
#pragma once

#include <optional>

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

// The price grid of the profile's practitioner context at the date.
std::optional<model::GridCode> profile_grid(const model::Nomenclature& reference,
                                            const BillingProfile& profile, const Date& date);

// The unit price of a version for the profile: activity 4 for an anaesthetist and 1
// otherwise (else the first activity), phase 0 (else the first phase), in the
// profile's grid at the date.
std::optional<model::Cents> act_price(const model::Nomenclature& reference, const model::ActVersion& version,
                                      const Date& date, const std::optional<BillingProfile>& profile);

ReferenceAct reference_act(const model::Nomenclature& reference, const model::Act& act,
                           const model::ActVersion& version, const Date& date,
                           const std::optional<BillingProfile>& profile);

}  // namespace procedure_log::infrastructure::ccam::pricing
