/*
 * Supplies the wording for biometric unlocking: the prompt's texts, a string key for each kind of
 * sensor, and the French message for a failure, which passes that key on to the localizations.
 */
#include "modules/vault/vault_service_port.h"

#include "l10n/generated/app_localizations.h"

namespace client {

BiometricPrompt biometricUnlockPrompt() {
  return {QStringLiteral("déverrouiller vos données"), QStringLiteral("Utiliser le code PIN")};
}

QString biometricKindName(BiometricKind kind) {
  switch (kind) {
    case BiometricKind::faceId: return QStringLiteral("faceId");
    case BiometricKind::touchId: return QStringLiteral("touchId");
    case BiometricKind::fingerprint: return QStringLiteral("fingerprint");
    // Not the enumerator's own name: generic answers "other", as does a value outside the enum.
    case BiometricKind::generic: return QStringLiteral("other");
  }
  return QStringLiteral("other");
}

std::optional<QString> biometricFailureMessage(BiometricFailureReason reason, BiometricKind kind) {
  const AppLocalizations& m = AppLocalizations::fr();
  switch (reason) {
    // The user's own cancellation gets no message, so callers must handle an empty answer.
    case BiometricFailureReason::cancelled: return std::nullopt;
    case BiometricFailureReason::lockedOut: return m.vaultBiometricLockedOut(biometricKindName(kind));
    case BiometricFailureReason::invalidated: return m.vaultBiometricInvalidated(biometricKindName(kind));
    case BiometricFailureReason::unavailable: return m.vaultBiometricUnavailable(biometricKindName(kind));
    case BiometricFailureReason::failed: return m.errorGeneric();
  }
  return std::nullopt;
}

}  // namespace client
