// ComplianceService: the contract obligations of the stored profile, the OPTAM
// engagement, and the yearly tracking of the practitioner's rates against it.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "foundation/clock/clock.h"
#include "modules/procedure_log/application/compliance/tracking.h"
#include "modules/procedure_log/application/error/procedure_log_error.h"
#include "modules/procedure_log/domain/compliance/obligations.h"
#include "modules/procedure_log/domain/reference/act_reference.h"
#include "modules/procedure_log/domain/repository/repository.h"

namespace procedure_log::application::compliance {

struct ObligationList {
  std::vector<domain::compliance::obligations::Obligation> obligations;  // empty without a profile
  std::optional<domain::profile::BillingProfile> profile;
  friend bool operator==(const ObligationList&, const ObligationList&) = default;
};

// Whether the rates of the profile are tracked: free fees in any option, or sector 1 with
// OPTAM or OPTAM-CO.
bool is_tracked(const domain::profile::BillingProfile& profile);

class ComplianceService {
 public:
  ComplianceService(std::shared_ptr<domain::repository::ProcedureRepository> procedures,
                    std::shared_ptr<domain::repository::CatalogRepository> catalogs,
                    std::shared_ptr<domain::repository::ProfileRepository> profiles,
                    std::shared_ptr<const domain::reference::ActReference> reference,
                    std::shared_ptr<const foundation::clock::Clock> clock)
      : procedures_(std::move(procedures)),
        catalogs_(std::move(catalogs)),
        profiles_(std::move(profiles)),
        reference_(std::move(reference)),
        clock_(std::move(clock)) {}

  [[nodiscard]] ProcedureLogResult<domain::engagement::OptamEngagement> engagement() const;
  // What the repository reads back after the write.
  [[nodiscard]] ProcedureLogResult<domain::engagement::OptamEngagement> save_engagement(
      const domain::engagement::OptamEngagement& engagement);
  [[nodiscard]] ProcedureLogResult<ObligationList> obligations() const;
  // Every entry is priced at the opposable tariff of the practitioner's specialty
  // (sector 1, no option), whatever the real sector.
  [[nodiscard]] ProcedureLogResult<TrackingReport> tracking() const;

 private:
  std::shared_ptr<domain::repository::ProcedureRepository> procedures_;
  std::shared_ptr<domain::repository::CatalogRepository> catalogs_;
  std::shared_ptr<domain::repository::ProfileRepository> profiles_;
  std::shared_ptr<const domain::reference::ActReference> reference_;
  std::shared_ptr<const foundation::clock::Clock> clock_;
};

}  // namespace procedure_log::application::compliance
