// PLACEHOLDER until the vault service lands: the names its Part gives.
#pragma once

#include <QtCore/qobject.h>
#include <QtCore/qstring.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <variant>

#include "api/client.h"
#include "api/records.h"
#include "client_foundation/security/device_secret_store.h"

namespace client {

enum class BiometricStatus : std::uint8_t { unsupported, notEnrolled, available };
enum class BiometricKind : std::uint8_t { faceId, touchId, fingerprint, generic };
struct BiometricSupport {
  BiometricStatus status = BiometricStatus::unsupported;
  BiometricKind kind = BiometricKind::generic;
  // Status and kind must both match.
  friend bool operator==(const BiometricSupport&, const BiometricSupport&) = default;
};
enum class BiometricFailureReason : std::uint8_t { cancelled, lockedOut, invalidated, unavailable, failed };
// The default reason, failed, is the one that maps to the generic error message.
struct BiometricFailure {
  BiometricFailureReason reason = BiometricFailureReason::failed;
};
// biometricUnlockPrompt() fills this by position, so the order of the fields matters: both are
// QString, and a swap would still compile.
struct BiometricPrompt {
  QString reason;
  QString cancel;
};
// A default-made value reads as unsupported and not enabled, so it can serve as the answer when
// the real state cannot be read.
struct BiometricUnlock {
  BiometricSupport support;
  bool enabled = false;
};
BiometricPrompt biometricUnlockPrompt();
std::optional<QString> biometricFailureMessage(BiometricFailureReason reason, BiometricKind kind);
QString biometricKindName(BiometricKind kind);

using VaultFailure = std::variant<api::CallError, BiometricFailure, KeyStoreError>;
template <class T>
using VaultResult = result::Result<T, VaultFailure>;

}  // namespace client
