// The named method channels between the launcher and the application: an in-process
// registry that the launcher fills before the application starts ("tallis/device",
// "tallis/biometric_key"). A call names a method and passes a map of arguments; it gets
// a value, a platform error with its code, or "not implemented"; a channel nobody
// registered answers as a missing plug-in.
#pragma once

#include <QtCore/qstring.h>
#include <QtCore/qvariant.h>

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>

namespace client {

struct MethodReply {
  enum class Kind : std::uint8_t { value, error, notImplemented, missingPlugin };
  Kind kind = Kind::value;
  QVariant value;  // a value; null for "nothing"
  QString code;    // an error's code

  static MethodReply of(QVariant value) { return {Kind::value, std::move(value), {}}; }
  static MethodReply nothing() { return {Kind::value, QVariant(), {}}; }
  static MethodReply error(QString code) { return {Kind::error, QVariant(), std::move(code)}; }
  static MethodReply notImplemented() { return {Kind::notImplemented, QVariant(), {}}; }
  static MethodReply missingPlugin() { return {Kind::missingPlugin, QVariant(), {}}; }
  friend bool operator==(const MethodReply&, const MethodReply&) = default;
};

using MethodHandler = std::function<MethodReply(const QString& method, const QVariantMap& arguments)>;

class MethodChannels {
 public:
  // The process's registry.
  static MethodChannels& instance();

  // Installs (or replaces; an empty handler removes) the handler of a channel.
  void setHandler(const QString& channel, MethodHandler handler);
  // Calls a method; answers at once, on the calling thread.
  MethodReply invoke(const QString& channel, const QString& method, const QVariantMap& arguments = {}) const;

 private:
  mutable std::mutex mutex_;
  std::map<QString, MethodHandler> handlers_;
};

}  // namespace client
