// The biometric-key plug-in behind "tallis/biometric_key". These machines have no
// biometric sensor the application can use, so it keeps nothing: "availability" says
// "unsupported", storing and reading answer "unavailable", deleting succeeds. Failures
// carry only their code.
#pragma once

#include <QtCore/qstring.h>
#include <QtCore/qvariant.h>

#include "client_foundation/platform/method_channels.h"

namespace biometric_key {

class BiometricKeyPlugin {
 public:
  static inline const QString kChannel = QStringLiteral("tallis/biometric_key");

  // Opens the channel on the registry with a new plug-in as its handler.
  static void registerWith(client::MethodChannels& channels);

  client::MethodReply handle(const QString& method, const QVariantMap& arguments) const;
};

}  // namespace biometric_key
