// The user's favourite CCAM chapters at the simulation's tariff date. A change shows at
// once and is then written through the core; a refused one comes back as it was. Loads
// are numbered, and a change made meanwhile makes a load already on its way stale.
// Changes made on another device reload the list.
#pragma once

#include <QtCore/qobject.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "api/client.h"
#include "api/records.h"
#include "modules/procedure_log/data/core_repositories.h"
#include "modules/procedure_log/presentation/ccam/explorer/tariff_date.h"
#include "router/change_notifier.h"

namespace client::procedure_log {

class FavoriteChaptersController : public ChangeNotifier {
  Q_OBJECT

 public:
  // How a change ended: none, or the core's refusal (already reverted).
  using Done = std::function<void(std::optional<api::CallError>)>;

  FavoriteChaptersController(FavoriteChapterRepository& repository, TariffDate simulation, QObject* parent = nullptr);

  // In the core's order; a chapter just added stands last until the next load.
  const std::vector<api::ReferenceChapter>& chapters() const { return chapters_; }
  bool contains(std::uint32_t chapter) const;
  // Nothing when the chapter already is (or is not) a favourite.
  void setFavorite(const api::ReferenceChapter& chapter, bool favorite, Done done = {});

  void dispose() override;

 private:
  void load(std::function<void()> done = {});
  void apply(const api::ReferenceChapter& chapter, bool favorite);
  void onSimulationChanged();

  FavoriteChapterRepository& repository_;
  TariffDate simulation_;
  std::unique_ptr<RemoteChangeSubscription> remoteChanges_;
  api::CalendarDate date_;
  std::uint64_t generation_ = 0;
  std::vector<api::ReferenceChapter> chapters_;
  QMetaObject::Connection simulationChanged_;
};

}  // namespace client::procedure_log
