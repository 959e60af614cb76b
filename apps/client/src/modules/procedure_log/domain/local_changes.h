// The signal that this device's user changed local data: fired once after each successful
// mutation the repositories mark (entries, payments, billing profile, payment delay,
// backup import, erasure), never after a failure. The to-do badge reloads on it.
#pragma once

#include <QtCore/qobject.h>
#include <QtCore/qpointer.h>

#include <functional>
#include <utility>

#include "api/client.h"

namespace client::procedure_log {

class LocalChanges : public QObject {
  Q_OBJECT

 public:
  explicit LocalChanges(QObject* parent = nullptr) : QObject(parent) {}

  // `done` wrapped so that a success first fires `changed`, then reaches `done`; a failure
  // reaches `done` alone. The wrapper must run on this object's thread.
  template <class T>
  std::function<void(api::CallResult<T>)> after(std::function<void(api::CallResult<T>)> done) {
    return [self = QPointer<LocalChanges>(this), done = std::move(done)](api::CallResult<T> result) {
      if (result.has_value() && self) emit self->changed();
      if (done) done(std::move(result));
    };
  }

 signals:
  void changed();
};

}  // namespace client::procedure_log
