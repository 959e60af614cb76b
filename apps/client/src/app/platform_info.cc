/*
 * Asks the launcher for this device's name and maps a platform text to its label, each with a
 * fixed fallback.
 */
#include "app/platform_info.h"

#include "client_foundation/platform/method_channels.h"

namespace client {

QString PlatformInfo::defaultDeviceName(const MethodChannels& channels) {
  const MethodReply reply = channels.invoke(QStringLiteral("tallis/device"), QStringLiteral("name"));
  // The type is checked too, because toString() would also convert other values, for example the
  // number 7 into "7".
  if (reply.kind == MethodReply::Kind::value && reply.value.typeId() == QMetaType::QString) return reply.value.toString();
  return kPlatform;
}

// The match is exact and case-sensitive: "Linux" gives "Autre".
QString PlatformInfo::label(const QString& platform) {
  if (platform == QStringLiteral("linux")) return QStringLiteral("Linux");
  if (platform == QStringLiteral("windows")) return QStringLiteral("Windows");
  if (platform == QStringLiteral("macos")) return QStringLiteral("macOS");
  if (platform == QStringLiteral("ios")) return QStringLiteral("iOS");
  if (platform == QStringLiteral("android")) return QStringLiteral("Android");
  return QStringLiteral("Autre");
}

}  // namespace client
