// The compliance area's records: the OPTAM engagement both ways, the obligations of the
// stored profile and the tracking windows with their two rates.
#pragma once

#include <vector>

#include "api/records.h"
#include "modules/procedure_log/application/compliance/compliance_service.h"
#include "modules/procedure_log/domain/fees/engagement.h"
#include "result/result.h"

namespace interop::compliance {

namespace service = ::procedure_log::application::compliance;
namespace engagement = ::procedure_log::domain::engagement;

// The steps as the client lists them: only the first 25 are read (one more than an
// engagement holds, so that a list too long is refused whatever follows). A day that is
// not a calendar date or a year outside 1900 to 2100 is `invalidDate`; a rate above
// 10,000, a repeated date or a 25th step is `invalidInput`.
[[nodiscard]] result::Result<engagement::OptamEngagement, api::CoreError> engagement_from(
    const std::vector<api::EngagementStep>& steps);
// By start date, earliest first.
api::EngagementState engagement_to(const engagement::OptamEngagement& value);

api::ObligationsState obligations_to(const service::ObligationList& list);
api::TrackingReport tracking_to(const service::TrackingReport& report);

}  // namespace interop::compliance
