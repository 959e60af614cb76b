/*
 * Keeps one handler per channel name behind a mutex and runs each call synchronously on the
 * caller's thread, using a copy of the handler so that the lock is released first.
 */
#include "client_foundation/platform/method_channels.h"

namespace client {

MethodChannels& MethodChannels::instance() {
  static MethodChannels channels;
  return channels;
}

void MethodChannels::setHandler(const QString& channel, MethodHandler handler) {
  std::lock_guard hold(mutex_);
  if (handler)
    handlers_[channel] = std::move(handler);
  else
    handlers_.erase(channel);
}

MethodReply MethodChannels::invoke(const QString& channel, const QString& method, const QVariantMap& arguments) const {
  MethodHandler handler;
  {
    std::lock_guard hold(mutex_);
    auto it = handlers_.find(channel);
    if (it == handlers_.end()) return MethodReply::missingPlugin();
    // The copy stays usable even if setHandler replaces or erases the entry during the call.
    handler = it->second;
  }
  // Outside the lock: a handler may call another channel.
  return handler(method, arguments);
}

}  // namespace client
