// The answer callbacks of the repositories over the core: `done` runs on the GUI thread,
// and only while `context` lives.
#pragma once

#include <QtCore/qobject.h>
#include <QtCore/qpointer.h>

#include <functional>
#include <utility>

#include "api/client.h"
#include "client_foundation/platform/core_adapter.h"

namespace client {

template <class T>
using Reply = std::function<void(api::CallResult<T>)>;

// For a typed call: the result crosses to the GUI thread, then reaches `done`.
template <class T>
Reply<T> answer(QObject* context, Reply<T> done) {
  return bind(context, std::move(done));
}

// Already on the GUI thread: `done` only while `context` lives.
template <class T>
Reply<T> whileAlive(QObject* context, Reply<T> done) {
  return [context = QPointer<QObject>(context), done = std::move(done)](api::CallResult<T> result) {
    if (context) done(std::move(result));
  };
}

}  // namespace client
