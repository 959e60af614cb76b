// The interface's view of whether the vault is open. It starts the sync services when the
// vault becomes unlocked and stops them when it no longer is, and locks on request — after
// giving the open editors a moment to save what they hold.
#pragma once

#include <QtCore/qobject.h>
#include <QtCore/qpointer.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "api/codec.h"

namespace client {

class VaultService;

enum class LockReason : std::uint8_t { manual, idle, away };

// What runs on the edges into and out of the unlocked state (the sync monitor, then the
// LAN sync), in that order both ways.
struct SessionServices {
  std::function<void()> start;
  std::function<void()> stop;
};

class AppSession : public QObject {
  Q_OBJECT

 public:
  // Saves what must not be lost to the lock, then calls `done` once (on the GUI thread).
  using Flush = std::function<void(std::function<void()> done)>;
  static constexpr std::chrono::milliseconds kFlushLimit{2000};

  // Removes its flush when dropped.
  class FlushRegistration {
   public:
    FlushRegistration() = default;
    FlushRegistration(FlushRegistration&& other) noexcept;
    FlushRegistration& operator=(FlushRegistration&& other) noexcept;
    FlushRegistration(const FlushRegistration&) = delete;
    FlushRegistration& operator=(const FlushRegistration&) = delete;
    ~FlushRegistration();

   private:
    friend class AppSession;
    FlushRegistration(AppSession* session, std::uint64_t id) : session_(session), id_(id) {}
    QPointer<AppSession> session_;
    std::uint64_t id_ = 0;
  };

  // Reads the state once; starts the services when the vault is already unlocked.
  AppSession(VaultService& vault, SessionServices services, QObject* parent = nullptr,
             std::chrono::milliseconds flushLimit = kFlushLimit);
  ~AppSession() override;

  const api::AccessState& accessState() const { return state_; }
  bool isUnlocked() const { return state_.status == api::AccessStatus::unlocked; }
  // The reason of the last lock made here since start-up.
  std::optional<LockReason> lastLockReason() const { return lastLockReason_; }

  // Reads the state again, starts or stops the services on an edge, then notifies.
  void refresh();
  // Unless the vault is unlocked, nothing (and `done` at once). Otherwise runs every
  // registered flush and waits for them on the event loop, at most the flush limit, then
  // locks with `reason` and refreshes; `done` after that. A lock asked while one is under
  // way joins it (its reason is not taken).
  void lock(LockReason reason = LockReason::manual, std::function<void()> done = {});
  bool isLocking() const { return locking_ != nullptr; }

  [[nodiscard]] FlushRegistration addFlush(Flush flush);

 Q_SIGNALS:
  void changed();

 private:
  struct Locking;
  void finishLock(LockReason reason);

  VaultService& vault_;
  SessionServices services_;
  std::chrono::milliseconds flushLimit_;
  api::AccessState state_{api::AccessStatus::locked, std::nullopt};
  std::optional<LockReason> lastLockReason_;
  std::map<std::uint64_t, Flush> flushes_;
  std::uint64_t nextFlush_ = 1;
  std::shared_ptr<Locking> locking_;
};

}  // namespace client
