/*
 * Turns change signals and session changes into questions to the core, and the answers into a
 * badge value. Changes restart a single-shot timer that ends in a refresh, while unlocking
 * refreshes at once. Each refresh, and each session change that finds the vault not unlocked,
 * raises loads_, so an answer carrying an older number is ignored.
 */
#include "modules/procedure_log/presentation/todo/attention_store.h"

#include "app/session/app_session.h"

namespace client::procedure_log {

AttentionStore::AttentionStore(AttentionRepository& repository, AppSession& session, LocalChanges& changes,
                               SyncMonitor& monitor, std::chrono::milliseconds delay, QObject* parent)
    : BadgeSource(parent), repository_(repository), session_(session) {
  timer_.setSingleShot(true);
  timer_.setInterval(delay);
  connect(&timer_, &QTimer::timeout, this, &AttentionStore::refresh);
  // A burst of changes gives one refresh, after the last.
  const auto soon = [this] { timer_.start(); };
  connect(&changes, &LocalChanges::changed, this, soon);
  remote_ = monitor.changesOf(QStringLiteral("procedure_log."));
  connect(remote_.get(), &RemoteChangeSubscription::changed, this, soon);
  connect(&session_, &AppSession::changed, this, &AttentionStore::onSessionChanged);
  // The session may already be unlocked, with no signal to come, so the first load starts here.
  onSessionChanged();
}

void AttentionStore::onSessionChanged() {
  if (session_.isUnlocked()) return refresh();
  timer_.stop();
  ++loads_;  // an answer on its way is dropped
  setBadge(std::nullopt);
}

void AttentionStore::refresh() {
  timer_.stop();
  const std::uint64_t load = ++loads_;
  repository_.counts(this, [this, load](api::CallResult<api::AttentionCounts> result) {
    // A failure leaves the badge as it was.
    if (load != loads_ || !result) return;
    if (result->all == 0) return setBadge(std::nullopt);
    const bool danger = result->highest_severity == api::ComplianceSeverity::danger;
    setBadge(DestinationBadge{result->all, danger ? BadgeTone::danger : BadgeTone::warning});
  });
}

void AttentionStore::setBadge(std::optional<DestinationBadge> badge) {
  // An equal value is not announced, so listeners hear only of real changes.
  if (badge == badge_) return;
  badge_ = badge;
  emit changed();
}

}  // namespace client::procedure_log
