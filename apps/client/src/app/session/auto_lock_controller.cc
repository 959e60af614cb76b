/*
 * Holds the auto-lock choice and ties it to the inactivity lock. A selection goes through
 * choices_, which updates preference_ and emits changed() before the store has answered; that
 * signal carries the new delay to the lock made by makeAutoLock. In the other direction, the
 * lock's expiry is turned into a queued call of the session's lock().
 */
#include "app/session/auto_lock_controller.h"

#include <chrono>
#include <utility>

#include "app/session/inactivity_lock.h"

namespace client {

using std::chrono::seconds;

// Having no default case lets the compiler warn when a new choice is not handled; a value outside
// the enum gives no delay, like `never`.
InactivityDelay autoLockDelay(api::AutoLockPreference preference) {
  switch (preference) {
    case api::AutoLockPreference::seconds30:
      return seconds(30);
    case api::AutoLockPreference::minutes1:
      return seconds(60);
    case api::AutoLockPreference::minutes2:
      return seconds(120);
    case api::AutoLockPreference::minutes5:
      return seconds(300);
    case api::AutoLockPreference::minutes10:
      return seconds(600);
    case api::AutoLockPreference::minutes15:
      return seconds(900);
    case api::AutoLockPreference::minutes30:
      return seconds(1800);
    case api::AutoLockPreference::never:
      break;
  }
  return std::nullopt;
}

// read() uses preferences_, so that member must be initialised before preference_. The callbacks
// capture `this` and run only on a later selection.
AutoLockController::AutoLockController(PreferencesRepository& preferences, QObject* parent)
    : QObject(parent),
      preferences_(preferences),
      preference_(read()),
      choices_([this] { return preference_; },
               [this](api::AutoLockPreference choice) {
                 // Also the way back: from minutes5 to minutes1 the delay goes from 300 to 60
                 // seconds at once, and a failed store calls this again with minutes5.
                 preference_ = choice;
                 Q_EMIT changed();
               },
               [this](api::AutoLockPreference choice, DeviceChoices<api::AutoLockPreference>::Done done) {
                 // Passes this controller along with the request, and hands over `done` as it is.
                 preferences_.setAutoLockPreference(choice, this, std::move(done));
               }) {}

// An unreadable preference gives kFallback, so the constructor and reload() have no failure to
// handle.
api::AutoLockPreference AutoLockController::read() {
  return storedChoice<api::AutoLockPreference>([this] { return preferences_.autoLockPreference(); }, kFallback);
}

void AutoLockController::reload() {
  preference_ = read();
  Q_EMIT changed();
}

void AutoLockController::select(api::AutoLockPreference choice, DeviceChoices<api::AutoLockPreference>::Done done) {
  choices_.selectChoice(choice, std::move(done));
}

namespace {

// The lock runs as an event of its own: its listeners (the shell) may then drop the watch
// that decided it, which must not happen inside the watch's own call.
InactivityWatch::Timeout lockOn(AppSession& session) {
  return [session = QPointer<AppSession>(&session)](bool away) {
    if (!session) return;
    // Queued on the session itself, so the call is dropped if the session is destroyed before it
    // runs.
    QMetaObject::invokeMethod(
        session.data(), [session, away] { session->lock(away ? LockReason::away : LockReason::idle); },
        Qt::QueuedConnection);
  };
}

std::unique_ptr<InactivityLock> follow(std::unique_ptr<InactivityLock> lock, AutoLockController& controller) {
  // Taken before ownership moves to the caller; the lock object keeps its address.
  InactivityLock* watched = lock.get();
  // With the lock as context, the connection ends when the lock is destroyed, and it ends with the
  // controller too, so neither captured pointer is used afterwards. A changed() that leaves the
  // delay the same does not restart the timer, since setDelay ignores equal values.
  QObject::connect(&controller, &AutoLockController::changed, watched,
                   [watched, &controller] { watched->setDelay(controller.delay()); });
  return lock;
}

}  // namespace

// The controller's current delay is passed at construction, as the connection only reports later
// changes.
std::unique_ptr<InactivityLock> makeAutoLock(AppSession& session, AutoLockController& controller, QObject* parent) {
  return follow(std::make_unique<InactivityLock>(controller.delay(), lockOn(session), parent), controller);
}

std::unique_ptr<InactivityLock> makeAutoLock(AppSession& session, AutoLockController& controller,
                                             std::unique_ptr<InactivityClock> clock,
                                             std::unique_ptr<InactivityTimer> timer, QObject* parent) {
  return follow(std::make_unique<InactivityLock>(controller.delay(), lockOn(session), std::move(clock),
                                                 std::move(timer), parent),
                controller);
}

}  // namespace client
