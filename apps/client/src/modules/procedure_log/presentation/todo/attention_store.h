// The count badge of "À traiter" in the navigation: the number of entries that need
// attention, in the danger tone as soon as one open item is a danger. It asks the core
// again 400 ms after the last local or remote change of the register, keeps only the
// answer of its latest question, and shows nothing while the vault is not unlocked.
// Created on first use, it lives as long as the application.
#pragma once

#include <QtCore/qtimer.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

#include "app/shell/destinations.h"
#include "modules/procedure_log/data/core_repositories.h"

namespace client {
class AppSession;
}

namespace client::procedure_log {

class AttentionStore : public BadgeSource {
  Q_OBJECT

 public:
  static constexpr std::chrono::milliseconds kRefreshDelay{400};

  AttentionStore(AttentionRepository& repository, AppSession& session, LocalChanges& changes, SyncMonitor& monitor,
                 std::chrono::milliseconds delay = kRefreshDelay, QObject* parent = nullptr);

  std::optional<DestinationBadge> badge() const override { return badge_; }
  // Asks for the counts now (a pending refresh is dropped).
  void refresh();
  bool refreshPending() const { return timer_.isActive(); }

 private:
  void onSessionChanged();
  void setBadge(std::optional<DestinationBadge> badge);

  AttentionRepository& repository_;
  AppSession& session_;
  std::unique_ptr<RemoteChangeSubscription> remote_;
  QTimer timer_;
  std::uint64_t loads_ = 0;
  std::optional<DestinationBadge> badge_;
};

}  // namespace client::procedure_log
