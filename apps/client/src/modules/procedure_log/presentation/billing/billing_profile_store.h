// The practitioner's billing profile and the clinic fee, loaded once for the logbook
// module and saved through it. Loads are numbered and only the latest applies; a save that
// lands while a load is on its way drops that load's answer and loads again, so an older
// profile never replaces the one just saved.
#pragma once

#include <QtCore/qobject.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "api/records.h"
#include "client_foundation/platform/core_reply.h"
#include "modules/procedure_log/data/core_repositories.h"
#include "modules/procedure_log/presentation/common/latest_load.h"
#include "router/change_notifier.h"

namespace client::procedure_log {

class BillingProfileStore : public ChangeNotifier {
  Q_OBJECT

 public:
  // Loads at once and on each remote change of the profile document.
  explicit BillingProfileStore(BillingRepository& repository, QObject* parent = nullptr);

  // Both values; a failure keeps them and notifies nothing. `done` runs once this load ended.
  void refresh(std::function<void()> done = {});
  // Stores the profile (the repository signals local changes), keeps the answer, notifies.
  void save(const api::BillingProfile& profile, QObject* context, Reply<api::BillingProfileState> done);
  // Stores the clinic fee (no local-changes signal), keeps the answer, notifies.
  void saveRedevance(const api::RedevanceSchedule& schedule, QObject* context, Reply<api::RedevanceState> done);

  // None until the first load.
  const std::optional<api::BillingProfileState>& state() const { return state_; }
  const std::optional<api::RedevanceState>& redevance() const { return redevance_; }
  // The stored profile, none when not loaded or not defined.
  std::optional<api::BillingProfile> profile() const { return state_ ? state_->profile : std::nullopt; }

  void dispose() override;

 private:
  // A save answered: a load on its way predates it.
  void saved();

  BillingRepository& repository_;
  std::unique_ptr<RemoteChangeSubscription> remote_;
  std::optional<api::BillingProfileState> state_;
  std::optional<api::RedevanceState> redevance_;
  LatestLoad loads_;
};

}  // namespace client::procedure_log
