/*
 * Serves the biometric-key channel with fixed replies chosen by exact method name; nothing is
 * stored between calls, so their order does not matter.
 */
#include "biometric_key/biometric_key_plugin.h"

namespace biometric_key {

void BiometricKeyPlugin::registerWith(client::MethodChannels& channels) {
  // The handler owns its copy of the plug-in, so it relies on no object that registerWith leaves
  // behind.
  channels.setHandler(kChannel, [plugin = BiometricKeyPlugin()](const QString& method, const QVariantMap& arguments) {
    return plugin.handle(method, arguments);
  });
}

client::MethodReply BiometricKeyPlugin::handle(const QString& method, const QVariantMap& arguments) const {
  using client::MethodReply;
  if (method == QStringLiteral("availability"))
    return MethodReply::of(QVariantMap{{QStringLiteral("status"), QStringLiteral("unsupported")},
                                       {QStringLiteral("kind"), QStringLiteral("generic")}});
  if (method == QStringLiteral("store")) {
    // The key must be typed bytes; anything else fails before any prompt would show.
    const QVariant key = arguments.value(QStringLiteral("key"));
    // A missing key arrives as an invalid QVariant, whose type is not QByteArray either, so it
    // also answers "failed".
    if (key.typeId() != QMetaType::QByteArray) return MethodReply::error(QStringLiteral("failed"));
    return MethodReply::error(QStringLiteral("unavailable"));
  }
  if (method == QStringLiteral("retrieve")) return MethodReply::error(QStringLiteral("unavailable"));
  // Succeeds without looking at the arguments.
  if (method == QStringLiteral("delete")) return MethodReply::nothing();
  return MethodReply::notImplemented();
}

}  // namespace biometric_key
