// Work that must not hold the GUI thread (reading or writing whole files): run on the
// shared pool, its result handed back on the GUI thread unless `owner` is gone by then.
#pragma once

#include <QtCore/qcoreapplication.h>
#include <QtCore/qmetaobject.h>
#include <QtCore/qpointer.h>
#include <QtCore/qthreadpool.h>

#include <functional>
#include <memory>
#include <utility>

namespace client::files_detail {

template <class R>
void runInBackground(QObject* owner, std::function<R()> work, std::function<void(R)> deliver) {
  QPointer<QObject> guard(owner);
  QThreadPool::globalInstance()->start(
      [guard, work = std::move(work), deliver = std::move(deliver)]() mutable {
        auto result = std::make_shared<R>(work());
        // The guard is read on the GUI thread only, where `owner` is deleted.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [guard, result, deliver = std::move(deliver)] {
              if (guard) deliver(std::move(*result));
            },
            Qt::QueuedConnection);
      });
}

}  // namespace client::files_detail
