// Watches the whole application for user activity (an event filter on qApp, the focus,
// the application's state) and feeds an InactivityWatch; the shell holds one while it
// shows and calls the session's lock from `timeout`. `timeout` runs inside the event
// that decided it: a holder that then lets the lock go does so with deleteLater.
#pragma once

#include <QtCore/qobject.h>
#include <QtCore/qpointer.h>

#include <memory>
#include <vector>

#include "app/session/inactivity_watch.h"

class QWidget;

namespace client {

class InactivityLock : public QObject {
  Q_OBJECT

 public:
  // On the boot clock and a boot-clock timer.
  InactivityLock(InactivityDelay delay, InactivityWatch::Timeout timeout, QObject* parent = nullptr);
  // For tests: a given clock and timer.
  InactivityLock(InactivityDelay delay, InactivityWatch::Timeout timeout, std::unique_ptr<InactivityClock> clock,
                 std::unique_ptr<InactivityTimer> timer, QObject* parent = nullptr);
  ~InactivityLock() override;

  // The auto-lock choice changed: the timer restarts with the new delay at once.
  void setDelay(InactivityDelay delay) { watch_.setDelay(delay); }
  const InactivityWatch& watch() const { return watch_; }

  // Connected to the application's state; callable by tests.
  void applicationStateChanged(Qt::ApplicationState state) { watch_.applicationStateChanged(state); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void focusChanged(QWidget* now);
  void follow(QObject* field);

  std::unique_ptr<InactivityClock> clock_;
  std::unique_ptr<InactivityTimer> timer_;
  InactivityWatch watch_;
  QPointer<QObject> field_;
  std::vector<QMetaObject::Connection> fieldConnections_;
};

}  // namespace client
