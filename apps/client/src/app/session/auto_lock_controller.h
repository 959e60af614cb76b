// The auto-lock delay this device keeps (five minutes unless chosen otherwise), and the
// watch that locks the session once that long has passed without the user.
#pragma once

#include <QtCore/qobject.h>

#include <memory>

#include "api/codec.h"
#include "app/session/app_session.h"
#include "app/session/device_choices.h"
#include "app/session/inactivity_watch.h"
#include "client_foundation/preferences/core_preferences_repository.h"

namespace client {

class InactivityLock;

// The delay of an auto-lock choice; none for `never`.
InactivityDelay autoLockDelay(api::AutoLockPreference preference);

class AutoLockController : public QObject {
  Q_OBJECT

 public:
  static constexpr api::AutoLockPreference kFallback = api::AutoLockPreference::minutes5;

  explicit AutoLockController(PreferencesRepository& preferences, QObject* parent = nullptr);

  api::AutoLockPreference preference() const { return preference_; }
  InactivityDelay delay() const { return autoLockDelay(preference_); }
  // Reads the stored choice again (after a reset or an erasure), then notifies.
  void reload();
  // Shows `choice` at once and stores it; a failure shows the earlier choice again (unless
  // a newer one was made since) and reaches `done`.
  void select(api::AutoLockPreference choice, DeviceChoices<api::AutoLockPreference>::Done done = {});

 Q_SIGNALS:
  void changed();

 private:
  api::AutoLockPreference read();

  PreferencesRepository& preferences_;
  api::AutoLockPreference preference_;
  DeviceChoices<api::AutoLockPreference> choices_;
};

// The shell's inactivity watch, wired: its delay follows the controller's choice (a new
// choice restarts the timer at once), and its expiry locks the session with reason away
// when the application was not in the foreground, idle otherwise.
std::unique_ptr<InactivityLock> makeAutoLock(AppSession& session, AutoLockController& controller,
                                             QObject* parent = nullptr);
// For tests: on a given clock and timer.
std::unique_ptr<InactivityLock> makeAutoLock(AppSession& session, AutoLockController& controller,
                                             std::unique_ptr<InactivityClock> clock,
                                             std::unique_ptr<InactivityTimer> timer, QObject* parent = nullptr);

}  // namespace client
