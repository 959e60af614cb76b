/*
 * Keeps a cached copy of the vault's access state and runs the service callbacks when that copy
 * changes between unlocked and not unlocked. A lock request starts the registered flushes and a
 * time limit, and finishLock runs on whichever ends first; it locks the vault, re-reads the state
 * through refresh and then calls the waiters. The Locking object shared by these steps identifies
 * one lock, so answers that arrive after it has ended are ignored.
 */
#include "app/session/app_session.h"

#include <QtCore/qtimer.h>

#include <utility>

#include "client_foundation/security/vault_service.h"

namespace client {

// One lock under way: the flushes still running and who waits for the lock.
struct AppSession::Locking {
  LockReason reason = LockReason::manual;
  std::size_t pending = 0;
  std::vector<std::function<void()>> waiting;
};

AppSession::FlushRegistration::FlushRegistration(FlushRegistration&& other) noexcept
    : session_(std::move(other.session_)), id_(std::exchange(other.id_, 0)) {
  // The source is emptied so that only one registration removes the flush.
  other.session_.clear();
}

AppSession::FlushRegistration& AppSession::FlushRegistration::operator=(FlushRegistration&& other) noexcept {
  if (this != &other) {
    // The flush held until now is removed first; otherwise it would stay registered with no owner.
    if (session_) session_->flushes_.erase(id_);
    session_ = std::move(other.session_);
    other.session_.clear();
    id_ = std::exchange(other.id_, 0);
  }
  return *this;
}

AppSession::FlushRegistration::~FlushRegistration() {
  // The pointer is null once the session is destroyed, so a registration may outlive it.
  if (session_) session_->flushes_.erase(id_);
}

AppSession::AppSession(VaultService& vault, SessionServices services, QObject* parent,
                       std::chrono::milliseconds flushLimit)
    : QObject(parent), vault_(vault), services_(std::move(services)), flushLimit_(flushLimit) {
  // If the state cannot be read, the locked default stays.
  if (auto state = vault_.accessState()) state_ = *state;
  if (isUnlocked() && services_.start) services_.start();
}

AppSession::~AppSession() = default;

void AppSession::refresh() {
  // Taken before state_ is overwritten; comparing old and new keeps a repeated refresh from
  // starting or stopping the services twice.
  const bool wasUnlocked = isUnlocked();
  if (auto state = vault_.accessState()) {
    state_ = *state;
  } else if (wasUnlocked) {
    // Unreadable: never taken for open.
    state_ = {api::AccessStatus::locked, std::nullopt};
  }
  if (isUnlocked() && !wasUnlocked && services_.start) services_.start();
  if (!isUnlocked() && wasUnlocked && services_.stop) services_.stop();
  Q_EMIT changed();
}

AppSession::FlushRegistration AppSession::addFlush(Flush flush) {
  const std::uint64_t id = nextFlush_++;
  flushes_.emplace(id, std::move(flush));
  return FlushRegistration(this, id);
}

void AppSession::lock(LockReason reason, std::function<void()> done) {
  if (locking_) {
    if (done) locking_->waiting.push_back(std::move(done));
    return;
  }
  if (!isUnlocked()) {
    if (done) done();
    return;
  }
  auto locking = std::make_shared<Locking>();
  locking->reason = reason;
  if (done) locking->waiting.push_back(std::move(done));
  // Set before any flush runs, so a flush that itself calls lock() joins this one.
  locking_ = locking;

  // Each flush counts once, however often it answers; the lock goes on when all have
  // answered or the limit has passed, whichever comes first.
  const QPointer<AppSession> self(this);
  // Weak, so a leftover callback cannot keep an ended lock alive. With a 2000 ms limit, a lock
  // that ends after 100 ms leaves its timer running; when that fires, it cannot end a later lock.
  const std::weak_ptr<Locking> current = locking;
  const auto settled = [self, current] {
    const auto still = current.lock();
    if (!self || !still || self->locking_ != still) return;
    if (--still->pending == 0) self->finishLock(still->reason);
  };
  QTimer::singleShot(flushLimit_, this, [self, current] {
    const auto still = current.lock();
    if (still && self->locking_ == still) self->finishLock(still->reason);
  });
  // Copied, because a flush may add or remove registrations while the loop runs.
  std::vector<Flush> flushes;
  for (const auto& [id, flush] : flushes_) flushes.push_back(flush);
  // With two flushes this is 3: their answers bring it to 1 and the call after the loop to 0. With
  // none it is 1, and the lock finishes at once.
  locking->pending = flushes.size() + 1;  // the last one is this call's own
  for (const Flush& flush : flushes) {
    flush([settled, answered = std::make_shared<bool>(false)] {
      if (!std::exchange(*answered, true)) settled();
    });
  }
  settled();
}

void AppSession::finishLock(LockReason reason) {
  // Detached first, so a waiter that calls lock() again cannot alter the list being walked below.
  const std::shared_ptr<Locking> locking = std::exchange(locking_, nullptr);
  lastLockReason_ = reason;
  (void)vault_.lock();
  refresh();
  for (const auto& done : locking->waiting) done();
}

}  // namespace client
