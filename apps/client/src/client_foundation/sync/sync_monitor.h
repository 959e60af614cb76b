// What the screens know of device sync: the engine's last status, and the names of the
// documents that changed on another device. Runs while the vault is unlocked.
#pragma once

#include <QtCore/qobject.h>
#include <QtCore/qstring.h>
#include <QtCore/qtimer.h>

#include <chrono>
#include <memory>
#include <optional>

#include "api/codec.h"
#include "client_foundation/platform/core_adapter.h"
#include "client_foundation/sync/core_sync_repository.h"

namespace client {

using SyncStatus = api::SyncStatus;
using SyncPhase = api::SyncPhase;

// One listener's share of the remote changes: `changed` once per change that concerns it.
// Destroying it cancels it.
class RemoteChangeSubscription : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;

 signals:
  void changed();
};

class SyncMonitor : public QObject {
  Q_OBJECT

 public:
  explicit SyncMonitor(SyncRepository& repository, QObject* parent = nullptr);
  ~SyncMonitor() override;

  // Follows the core's status and remote-change streams (dropping any earlier ones). Their
  // failures are ignored: the last status stays until `stop`.
  void start();
  // Leaves both streams; a status held is cleared, with `statusChanged`.
  void stop();

  // The engine's last status; none before the first, and once stopped.
  const std::optional<SyncStatus>& status() const { return status_; }

  // How long sync searches without meeting a device before that counts as long.
  static constexpr std::chrono::milliseconds kLongSearch{60'000};
  // Whether the engine has been searching for kLongSearch without a break (sync on, no
  // device met); `searchingLongChanged` when that turns.
  bool searchingLong() const { return searchingLong_; }
  // Tests shorten the wait; a search under way keeps the delay it started with.
  void setLongSearch(std::chrono::milliseconds delay) { longSearch_ = delay; }

  // `changed` for each remote change of a document whose name starts with `prefix`, and
  // for "*" (the stream fell behind, so any document may have changed). The prefixes in
  // use: "procedure_log." (the register), "procedure_log.profile" (billing),
  // "procedure_log.favorites" (favourite chapters), "system" (the devices).
  [[nodiscard]] std::unique_ptr<RemoteChangeSubscription> changesOf(const QString& prefix);
  static bool concerns(const QString& prefix, const QString& key);

 signals:
  void statusChanged();
  // Every remote change as the core names it: a document's name, or "*".
  void remoteChange(const QString& key);
  void searchingLongChanged();

 private:
  void followSearch();
  void setSearchingLong(bool on);

  SyncRepository& repository_;
  std::optional<SyncStatus> status_;
  StreamSubscription statusStream_;
  StreamSubscription remoteStream_;
  std::chrono::milliseconds longSearch_ = kLongSearch;
  QTimer search_;
  bool searchingLong_ = false;
};

}  // namespace client
