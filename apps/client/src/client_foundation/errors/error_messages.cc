/*
 * Turns a failure into one localized sentence for display, whether it arrives as a core error, a
 * failed call or a captured exception. The overloads funnel inward: the exception form rethrows to
 * find the concrete type, the call form unwraps its core error, and both hand core errors to the
 * switch over codes. What none of them recognises ends in the generic sentence. No state is kept
 * here; the wording comes from the localizations object passed in.
 */
#include "client_foundation/errors/error_messages.h"

#include "l10n/generated/app_localizations.h"

namespace client {

// The same sentence the overloads below fall back on, available without an error value at hand.
QString genericErrorMessage(const AppLocalizations& messages) { return messages.errorGeneric(); }

// Several codes deliberately share a sentence: vaultMissing and storage both report unavailable
// data, while notInitialized, vaultAlreadyExists, invalidInput and internal read as generic. Only
// wrongPin and lockedOut use more of the error than its code.
QString errorMessage(const api::CoreError& error, const AppLocalizations& m) {
  using api::CoreErrorCode;
  // No default: a new code fails the build until it has its sentence.
  switch (error.code) {
    case CoreErrorCode::notInitialized: return m.errorGeneric();
    case CoreErrorCode::vaultMissing: return m.errorDataUnavailable();
    case CoreErrorCode::vaultAlreadyExists: return m.errorGeneric();
    case CoreErrorCode::locked: return m.errorLocked();
    case CoreErrorCode::invalidPinFormat: return m.errorInvalidPinFormat();
    // The count is optional: with 2 attempts left the sentence receives 2, and an absent count
    // reads the same as 0.
    case CoreErrorCode::wrongPin: return m.vaultWrongPin(error.attempts_left.value_or(0));
    // The delay is passed on in seconds, unconverted; an absent one becomes 0.
    case CoreErrorCode::lockedOut: return m.vaultLockedOut(error.retry_after_seconds.value_or(0));
    case CoreErrorCode::deviceSecretInvalid: return m.errorDeviceSecretInvalid();
    case CoreErrorCode::biometricKeyRejected: return m.errorBiometricKeyRejected();
    case CoreErrorCode::invalidRecoveryCode: return m.errorInvalidRecoveryCode();
    case CoreErrorCode::recoveryCodeMismatch: return m.errorRecoveryCodeMismatch();
    case CoreErrorCode::notFound: return m.errorNotFound();
    case CoreErrorCode::invalidInput: return m.errorGeneric();
    case CoreErrorCode::invalidDate: return m.errorInvalidDate();
    case CoreErrorCode::invalidAmount: return m.errorInvalidAmount();
    case CoreErrorCode::invalidDuration: return m.errorInvalidDuration();
    case CoreErrorCode::templateNameRequired: return m.errorTemplateNameRequired();
    case CoreErrorCode::catalogLabelRequired: return m.errorCatalogLabelRequired();
    case CoreErrorCode::catalogCodeRequired: return m.errorCatalogCodeRequired();
    case CoreErrorCode::catalogValueTooLong: return m.errorCatalogValueTooLong();
    case CoreErrorCode::catalogDuplicate: return m.errorCatalogDuplicate();
    case CoreErrorCode::catalogItemInUse: return m.errorCatalogItemInUse();
    case CoreErrorCode::catalogMergeInvalid: return m.errorCatalogMergeInvalid();
    case CoreErrorCode::erasedElsewhere: return m.errorErasedElsewhere();
    case CoreErrorCode::invalidReferenceFile: return m.errorInvalidReferenceFile();
    case CoreErrorCode::incompleteReferenceFile: return m.errorIncompleteReferenceFile();
    case CoreErrorCode::referenceFileTooLarge: return m.errorReferenceFileTooLarge();
    case CoreErrorCode::outdatedReferenceFile: return m.errorOutdatedReferenceFile();
    case CoreErrorCode::invalidActCoding: return m.errorInvalidActCoding();
    case CoreErrorCode::unsupportedBillingProfile: return m.errorUnsupportedBillingProfile();
    case CoreErrorCode::invalidRelayUrl: return m.errorInvalidRelayUrl();
    case CoreErrorCode::insecureRelayUrl: return m.errorInsecureRelayUrl();
    case CoreErrorCode::invalidBackupFile: return m.errorInvalidBackupFile();
    case CoreErrorCode::unsupportedBackupVersion: return m.errorUnsupportedBackupVersion();
    case CoreErrorCode::wrongBackupPassword: return m.errorWrongBackupPassword();
    case CoreErrorCode::backupPasswordTooShort: return m.errorBackupPasswordTooShort();
    case CoreErrorCode::desktopOnly: return m.errorDesktopOnly();
    case CoreErrorCode::devicesAway: return m.errorDevicesAway();
    case CoreErrorCode::eraseUnconfirmed: return m.errorEraseUnconfirmed();
    case CoreErrorCode::storage: return m.errorDataUnavailable();
    case CoreErrorCode::internal: return m.errorGeneric();
    case CoreErrorCode::recoveryKeyInUse: return m.errorRecoveryKeyInUse();
  }
  // A code outside the enumeration (only a corrupted value could be one).
  return m.errorGeneric();
}

// The division drops the remainder: a limit of 26214400 bytes gives 25, 1572864 gives 1, and
// anything under 1048576 gives 0.
QString errorMessage(const FileTooLargeException& error, const AppLocalizations& m) {
  // Whole mebibytes, rounded down.
  return m.errorFileTooLarge(error.limit_bytes / (1024 * 1024));
}

QString errorMessage(const api::CallError& error, const AppLocalizations& m) {
  // The core error is read only when the kind says the core reported it; other kinds get the
  // generic sentence.
  return error.kind == api::CallError::Kind::core ? errorMessage(error.core, m) : m.errorGeneric();
}

QString errorMessage(const std::exception_ptr& error, const AppLocalizations& m) {
  // Must come before the rethrow, since std::rethrow_exception has undefined behaviour on a null
  // pointer.
  if (!error) return m.errorGeneric();
  try {
    // An exception_ptr does not expose its type, so throwing it again lets the handlers below
    // select the matching overload.
    std::rethrow_exception(error);
  } catch (const api::CoreError& e) {
    return errorMessage(e, m);
  } catch (const FileTooLargeException& e) {
    return errorMessage(e, m);
  } catch (...) {
    // Stops other exception types from escaping to the caller, and keeps their own text out of the
    // message.
    return m.errorGeneric();
  }
}

}  // namespace client
