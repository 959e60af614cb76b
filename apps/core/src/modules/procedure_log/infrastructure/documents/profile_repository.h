// The practitioner's settings in the document "procedure_log.profile": billing profile,
// clinic-fee schedule, OPTAM engagement and payment delay, four root keys. Defaults are
// stored as absent keys, so a device that never changed one and a device that reset it
// hold the same document.
#pragma once

#include "foundation/crdt/document_handle.h"
#include "modules/procedure_log/domain/repository/repository.h"

namespace procedure_log::infrastructure {

class DocumentProfileRepository final : public domain::repository::ProfileRepository {
 public:
  explicit DocumentProfileRepository(foundation::crdt::DocumentHandle handle) : handle_(std::move(handle)) {}

  domain::repository::RepositoryResult<std::optional<domain::profile::BillingProfile>> get() const override;
  domain::repository::RepositoryResult<void> save(const domain::profile::BillingProfile& profile) override;
  domain::repository::RepositoryResult<domain::redevance::RedevanceSchedule> redevance() const override;
  domain::repository::RepositoryResult<void> save_redevance(
      const domain::redevance::RedevanceSchedule& schedule) override;
  domain::repository::RepositoryResult<domain::engagement::OptamEngagement> engagement() const override;
  domain::repository::RepositoryResult<void> save_engagement(
      const domain::engagement::OptamEngagement& value) override;
  domain::repository::RepositoryResult<domain::values::PaymentDelay> payment_delay() const override;
  domain::repository::RepositoryResult<void> save_payment_delay(domain::values::PaymentDelay delay) override;
  domain::repository::RepositoryResult<void> clear() override;

 private:
  foundation::crdt::DocumentHandle handle_;
};

}  // namespace procedure_log::infrastructure
