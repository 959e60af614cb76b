// What page-scoped and module-wide objects are: a listenable says when it changed; a
// change notifier is a listenable with a lifetime end (`dispose`) after which it says
// nothing more. The router disposes a notifier when its page or module leaves the
// screen; the object itself is deleted later, since the call that made it leave (a
// navigation) may be running inside it.
#pragma once

#include <QtCore/qobject.h>

namespace client {

class Listenable : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;

 signals:
  void changed();
};

class ChangeNotifier : public Listenable {
  Q_OBJECT

 public:
  using Listenable::Listenable;

  // Emits `changed` unless disposed.
  void notifyListeners() {
    if (!disposed_) emit changed();
  }
  // Ends the notifier's useful life: subclasses cancel their subscriptions and
  // pending work here, then call this.
  virtual void dispose() { disposed_ = true; }
  bool disposed() const { return disposed_; }

 private:
  bool disposed_ = false;
};

}  // namespace client
