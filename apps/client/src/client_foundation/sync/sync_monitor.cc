/*
 * Turns the repository's status and remote-change streams into Qt signals. A new status first goes
 * through followSearch, which runs a single-shot timer across an unbroken search and raises the
 * long-search flag when it fires; only then is statusChanged emitted, so its listeners read a
 * status and a flag that agree. Remote names pass straight through to the subscriptions, which
 * filter them by prefix.
 */
#include "client_foundation/sync/sync_monitor.h"

#include <string>
#include <utility>

namespace client {

SyncMonitor::SyncMonitor(SyncRepository& repository, QObject* parent)
    : QObject(parent), repository_(repository) {
  search_.setSingleShot(true);
  connect(&search_, &QTimer::timeout, this, [this] { setSearchingLong(true); });
}

SyncMonitor::~SyncMonitor() {
  // Quietly: nobody should hear of a status going with its monitor.
  statusStream_.close();
  remoteStream_.close();
}

void SyncMonitor::start() {
  // Clears a status still held, so listeners see none until the new stream delivers one.
  stop();
  statusStream_ = repository_.watchStatus([this](api::CallResult<SyncStatus> item) {
    if (!item) return;
    status_ = std::move(*item);
    followSearch();
    emit statusChanged();
  });
  remoteStream_ = repository_.watchRemoteChanges([this](api::CallResult<std::string> item) {
    if (item) emit remoteChange(QString::fromStdString(*item));
  });
}

void SyncMonitor::stop() {
  statusStream_.close();
  remoteStream_.close();
  if (status_) {
    status_.reset();
    followSearch();
    emit statusChanged();
  }
}

void SyncMonitor::followSearch() {
  const bool searching = status_ && status_->phase == SyncPhase::searching;
  if (!searching) {
    // Leaving the search disarms the timer, so the next search is timed from its own start.
    search_.stop();
    return setSearchingLong(false);
  }
  // A new status within the same search keeps its start.
  if (!searchingLong_ && !search_.isActive()) search_.start(longSearch_);
}

void SyncMonitor::setSearchingLong(bool on) {
  if (searchingLong_ == on) return;
  searchingLong_ = on;
  emit searchingLongChanged();
}

bool SyncMonitor::concerns(const QString& prefix, const QString& key) {
  // With the prefix "procedure_log.", the key "procedure_log.profile" matches and "system" does
  // not.
  return key == QLatin1String("*") || key.startsWith(prefix);
}

std::unique_ptr<RemoteChangeSubscription> SyncMonitor::changesOf(const QString& prefix) {
  auto subscription = std::make_unique<RemoteChangeSubscription>();
  // The connection goes with either end.
  connect(this, &SyncMonitor::remoteChange, subscription.get(),
          [listener = subscription.get(), prefix](const QString& key) {
            if (concerns(prefix, key)) emit listener->changed();
          });
  return subscription;
}

}  // namespace client
