// The caller's answer of a store or controller operation.
#pragma once

#include <QtCore/qobject.h>

#include <utility>

#include "client_foundation/platform/core_reply.h"

namespace client::procedure_log {

// `done` while `context` lives; nothing at all when the caller gave none.
template <class T>
Reply<T> callerOf(QObject* context, Reply<T> done) {
  if (!done) return [](api::CallResult<T>) {};
  return whileAlive(context, std::move(done));
}

}  // namespace client::procedure_log
