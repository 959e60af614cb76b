/*
 * Carries out vault operations by joining three collaborators: the repository that talks to the
 * core, the store that holds the device secret, and the store that holds the biometric key.
 * Operations that need both PIN and device secret go through withSecret or withPin, which read the
 * stored secret first and then call the repository. Results arrive through a reply callback, and
 * failures from the different sources are folded into one VaultFailure that errorMessage turns
 * into text. When the core issues a new device secret, it is stored before success is reported.
 * When a vault key is replaced or leaves the device, the biometric key is removed as well.
 */
#include "client_foundation/security/vault_service.h"

#include <QtCore/qbytearray.h>
#include <QtCore/qpointer.h>

#include <algorithm>
#include <memory>
#include <type_traits>
#include <utility>

#include "client_foundation/errors/error_messages.h"
#include "l10n/generated/app_localizations.h"

namespace client {
namespace {

using namespace Qt::Literals::StringLiterals;

// Wraps a cause with no recovery code attached. The returned unexpected value carries no success
// type, so the same helper serves replies of every VaultResult type.
template <class E>
auto failed(E cause) {
  return result::unexpected(VaultFailure{std::move(cause), std::nullopt});
}

// What the core gives for a wrong device secret: the user is sent to the recovery key.
VaultFailure noDeviceSecret() {
  return {api::CallError::of(api::CoreError{api::CoreErrorCode::deviceSecretInvalid, std::nullopt, std::nullopt,
                                            std::nullopt}),
          std::nullopt};
}

}  // namespace

// Null unless the cause is a call error of kind core. The pointer refers into this failure, so it
// must not outlive it.
const api::CoreError* VaultFailure::coreError() const {
  const auto* call = std::get_if<api::CallError>(&cause);
  return call && call->kind == api::CallError::Kind::core ? &call->core : nullptr;
}

bool VaultFailure::isCore(api::CoreErrorCode code) const {
  const api::CoreError* core = coreError();
  return core && core->code == code;
}

const BiometricFailure* VaultFailure::biometric() const { return std::get_if<BiometricFailure>(&cause); }

BiometricPrompt biometricUnlockPrompt() { return {u"déverrouiller vos données"_s, u"Utiliser le code PIN"_s}; }

BiometricPrompt biometricEnablePrompt() { return {u"activer le déverrouillage avec Touch ID"_s, u"Annuler"_s}; }

// An empty optional means there is nothing to show: the user cancelled the prompt and needs no
// error. The plain failed reason breaks out of the switch to the generic message.
std::optional<QString> biometricFailureMessage(BiometricFailureReason reason, BiometricKind kind,
                                               const AppLocalizations& messages) {
  const QString name = nameOf(kind);
  switch (reason) {
    case BiometricFailureReason::cancelled:
      return std::nullopt;
    case BiometricFailureReason::lockedOut:
      return messages.vaultBiometricLockedOut(name);
    case BiometricFailureReason::invalidated:
      return messages.vaultBiometricInvalidated(name);
    case BiometricFailureReason::unavailable:
      return messages.vaultBiometricUnavailable(name);
    case BiometricFailureReason::failed:
      break;
  }
  return messages.errorGeneric();
}

// A cause that is neither a call error nor a biometric failure, such as a device secret store
// error, ends at the generic message. An empty result can come from here too, when a biometric
// prompt was cancelled.
std::optional<QString> errorMessage(const VaultFailure& failure, const AppLocalizations& messages) {
  if (const auto* call = std::get_if<api::CallError>(&failure.cause)) return errorMessage(*call, messages);
  if (const auto* biometric = failure.biometric()) {
    return biometricFailureMessage(biometric->reason, BiometricKind::generic, messages);
  }
  return genericErrorMessage(messages);
}

// Moves typed text into a SecretText and blanks the copies it can reach: the temporary UTF-8
// buffer and, when unshared, the string's own characters. The caller's string is empty afterwards.
api::SecretText takeSecretText(QString& text) {
  QByteArray utf8 = text.toUtf8();
  api::SecretText secret;
  // Sized from the UTF-8 bytes, not the characters: "é1" has two characters but three bytes.
  // Reserving first lets assign fill one buffer without growing it and leaving a partial copy
  // behind.
  secret.storage().reserve(static_cast<std::size_t>(utf8.size()));
  secret.storage().assign(utf8.cbegin(), utf8.cend());
  api::wipe_bytes(utf8.data(), static_cast<std::size_t>(utf8.size()));
  // A string shared with another holder (or a literal) cannot be overwritten from here.
  if (text.isDetached()) std::fill(text.data(), text.data() + text.size(), QChar());
  text.resize(0);  // keeps the (now blank) buffer rather than freeing it unseen

  return secret;
}

// Keeps plain pointers to the three collaborators and does not own them, so they must outlive the
// service.
VaultService::VaultService(VaultRepository& repository, DeviceSecretStore& secrets, BiometricKeyStore& biometrics,
                           QObject* parent)
    : QObject(parent), repository_(&repository), secrets_(&secrets), biometrics_(&biometrics) {}

// This call and the next ones up to parsePairingPayload return their result directly and do not
// read the device secret, unlike the operations built on withSecret.
api::CallResult<api::AccessState> VaultService::accessState() { return repository_->accessState(); }

api::CallResult<std::uint32_t> VaultService::pinLength() { return repository_->pinLength(); }

api::CallResult<void> VaultService::lock() { return repository_->lock(); }

api::CallResult<api::PairingInfo> VaultService::parsePairingPayload(const api::SecretText& text) {
  return repository_->parsePairingPayload(text);
}

// Reads the device secret and tells three cases apart: the store failed, the store works but holds
// nothing, or a secret was found. An empty store is reported as deviceSecretInvalid, so callers
// handle a missing secret and a wrong one alike.
void VaultService::requireSecret(std::function<void(VaultResult<api::SecretBytes>)> next) {
  secrets_->read([self = QPointer(this), next = std::move(next)](auto stored) {
    // If the service was destroyed during the read, the chain stops here and the reply is never
    // called. Callers must not rely on getting an answer after deleting the service.
    if (!self) return;
    if (!stored) return next(failed(std::move(stored).error()));
    if (!*stored) return next(result::unexpected(noDeviceSecret()));
    next(std::move(**stored));
  });
}

// Hands over responsibility for the reply: without a secret, done gets the failure and next does
// not run; otherwise next receives done and must answer it itself.
template <class T>
void VaultService::withSecret(VaultReply<T> done, std::function<void(api::SecretBytes, VaultReply<T>)> next) {
  requireSecret([done = std::move(done), next = std::move(next)](VaultResult<api::SecretBytes> secret) mutable {
    if (!secret) return done(result::unexpected(std::move(secret).error()));
    next(std::move(*secret), std::move(done));
  });
}

// Runs one repository call that takes PIN and device secret. A failed answer goes straight to the
// reply; a successful one goes to after when given, which then has to reply itself, or is passed
// on unchanged.
template <class T>
void VaultService::withPin(api::SecretText pin, PinCall<T> call, VaultReply<T> done, After<T> after) {
  withSecret<T>(std::move(done), [this, pin = std::move(pin), call, after = std::move(after)](
                                     api::SecretBytes secret, VaultReply<T> reply) {
    (repository_->*call)(pin, secret, this, [reply, after](api::CallResult<T> answer) {
      if (!answer) return reply(failed(std::move(answer).error()));
      if (after) return after(std::move(answer), reply);
      // A void result has no value to unwrap, so the branch must be chosen at compile time for
      // both kinds of T to build.
      if constexpr (std::is_void_v<T>) {
        reply({});
      } else {
        reply(std::move(*answer));
      }
    });
  });
}

// Continues even when the removal fails, since its result is ignored: next must not assume the key
// is really gone. It does not run if the service has been destroyed.
void VaultService::forgetBiometricKey(std::function<void()> next) {
  biometrics_->remove([self = QPointer(this), next = std::move(next)](BiometricResult<void>) {
    if (self) next();
  });
}

void VaultService::storeSecret(api::SecretBytes secret, std::function<void(VaultResult<void>)> next) {
  // The store itself falls back to its file when the keyring refuses: the core already
  // expects this secret, so losing it would leave only the recovery key.
  secrets_->write(std::move(secret), [self = QPointer(this), next = std::move(next)](KeyStoreResult<void> written) {
    if (!self) return;
    if (!written) return next(failed(std::move(written).error()));
    next({});
  });
}

void VaultService::create(api::SecretText pin, VaultReply<api::SecretText> done) {
  repository_->createVault(pin, this, [this, done = std::move(done)](api::CallResult<api::Enrollment> enrolled) {
    if (!enrolled) return done(failed(std::move(enrolled).error()));
    // Held in a shared pointer because both outcomes below need the code: the failure path copies
    // it, the success path moves it out.
    auto code = std::make_shared<api::SecretText>(std::move(enrolled->recovery_code));
    storeSecret(std::move(enrolled->device_secret), [this, code, done](VaultResult<void> stored) {
      if (!stored) {
        VaultFailure failure = std::move(stored).error();
        // The vault already exists in the core at this point, so the recovery code travels with
        // the failure; otherwise the caller would never receive it.
        failure.recoveryCode = *code;
        return done(result::unexpected(std::move(failure)));
      }
      forgetBiometricKey([code, done] { done(std::move(*code)); });
    });
  });
}

void VaultService::restore(api::SecretText pin, api::SecretText recoveryCode, bool replaceExisting,
                           VaultReply<api::Enrollment> done) {
  // The repository takes the recovery code before the PIN, the reverse of this method's own order.
  // Both are SecretText, so swapping them would still compile.
  repository_->restoreVault(
      recoveryCode, pin, replaceExisting, this,
      [this, done = std::move(done)](api::CallResult<api::Enrollment> enrolled) {
        if (!enrolled) return done(failed(std::move(enrolled).error()));
        auto enrollment = std::make_shared<api::Enrollment>(std::move(*enrolled));
        // The secret is copied here, not moved, because the whole enrollment is handed to the
        // caller once storing succeeds.
        storeSecret(enrollment->device_secret, [this, enrollment, done](VaultResult<void> stored) {
          if (!stored) return done(result::unexpected(std::move(stored).error()));
          forgetBiometricKey([enrollment, done] { done(std::move(*enrollment)); });
        });
      });
}

void VaultService::unlockWithPin(api::SecretText pin, VaultReply<void> done) {
  withPin<void>(std::move(pin), &VaultRepository::unlock, std::move(done));
}

// Reports what the device supports and whether biometric unlock is switched on. The repository is
// asked just when the status is available; otherwise enabled stays false.
void VaultService::biometricUnlock(VaultReply<BiometricUnlock> done) {
  biometrics_->support([self = QPointer(this), done = std::move(done)](BiometricSupport support) {
    if (!self) return;
    BiometricUnlock unlock{support, false};
    if (support.status == BiometricStatus::available) {
      auto enabled = self->repository_->biometricUnlockEnabled();
      if (!enabled) return done(failed(std::move(enabled).error()));
      unlock.enabled = *enabled;
    }
    done(unlock);
  });
}

void VaultService::unlockWithBiometrics(BiometricPrompt prompt, VaultReply<void> done) {
  biometrics_->read(prompt, [self = QPointer(this), done = std::move(done)](BiometricResult<api::SecretBytes> key) {
    if (!self) return;
    if (!key) {
      const BiometricFailure failure = key.error();
      // Other reasons, such as a cancelled prompt or a lockout, leave the setup in place so the
      // user can try again.
      if (failure.reason != BiometricFailureReason::invalidated) return done(failed(failure));
      // The item is gone or the enrolled fingers changed: the vault's slot goes too.
      return self->disableBiometricUnlock([done, failure](VaultResult<void>) { done(failed(failure)); });
    }
    self->repository_->unlockWithBiometrics(*key, self, [self, done](api::CallResult<void> unlocked) {
      if (unlocked) return done({});
      // The key was read but the core refuses it, so it is treated like an invalidated one:
      // biometric unlock is switched off and the caller sees the invalidated reason. Other errors
      // pass through unchanged.
      if (unlocked.error().kind == api::CallError::Kind::core &&
          unlocked.error().core.code == api::CoreErrorCode::biometricKeyRejected) {
        return self->disableBiometricUnlock([done](VaultResult<void>) {
          done(failed(BiometricFailure{BiometricFailureReason::invalidated}));
        });
      }
      done(failed(std::move(unlocked).error()));
    });
  });
}

// The core issues the key first, then it is written to the biometric store. If that write fails,
// the core side is switched off again, so it does not stay enabled with a key nobody holds. The
// reply carries the write failure, whatever the undo gives.
void VaultService::enableBiometricUnlock(api::SecretText pin, BiometricPrompt prompt, VaultReply<void> done) {
  withSecret<void>(std::move(done), [this, pin = std::move(pin), prompt = std::move(prompt)](api::SecretBytes secret,
                                                                                              VaultReply<void> reply) {
    repository_->enableBiometricUnlock(pin, secret, this, [this, prompt, reply](api::CallResult<api::SecretBytes> key) {
      if (!key) return reply(failed(std::move(key).error()));
      biometrics_->write(*key, prompt, [self = QPointer(this), reply](BiometricResult<void> written) {
        if (!self) return;
        if (written) return reply({});
        const BiometricFailure failure = written.error();
        self->disableBiometricUnlock([reply, failure](VaultResult<void>) { reply(failed(failure)); });
      });
    });
  });
}

// The core goes first: if it refuses, the stored biometric key is kept and still matches the
// core's state.
void VaultService::disableBiometricUnlock(VaultReply<void> done) {
  repository_->disableBiometricUnlock(this, [this, done = std::move(done)](api::CallResult<void> disabled) {
    if (!disabled) return done(failed(std::move(disabled).error()));
    forgetBiometricKey([done] { done({}); });
  });
}

void VaultService::changePin(api::SecretText currentPin, api::SecretText newPin, VaultReply<void> done) {
  withSecret<void>(std::move(done), [this, currentPin = std::move(currentPin), newPin = std::move(newPin)](
                                        api::SecretBytes secret, VaultReply<void> reply) {
    repository_->changePin(currentPin, secret, newPin, this,
                           [this, reply](api::CallResult<api::SecretBytes> renewed) {
                             if (!renewed) return reply(failed(std::move(renewed).error()));
                             // Changing the PIN also yields a new device secret. The reply is
                             // passed on as the continuation, so success is reported after the new
                             // secret is stored.
                             storeSecret(std::move(*renewed), reply);
                           });
  });
}

void VaultService::revealRecoveryCode(api::SecretText pin, VaultReply<api::SecretText> done) {
  withPin<api::SecretText>(std::move(pin), &VaultRepository::revealRecoveryCode, std::move(done));
}

// Uses the after step of withPin, which runs on success alone, so the code can be unwrapped
// without a check. The biometric key is removed before the new code is delivered.
void VaultService::renewRecoveryKey(api::SecretText pin, VaultReply<api::SecretText> done) {
  withPin<api::SecretText>(std::move(pin), &VaultRepository::renewRecoveryKey, std::move(done),
                           [this](api::CallResult<api::SecretText> code, VaultReply<api::SecretText> reply) {
                             auto renewed = std::make_shared<api::SecretText>(std::move(*code));
                             forgetBiometricKey([renewed, reply] { reply(std::move(*renewed)); });
                           });
}

void VaultService::adoptRecoveryKey(api::SecretText pin, api::SecretText renewedKey, bool unprovenAccepted,
                                    VaultReply<void> done) {
  withSecret<void>(std::move(done), [this, pin = std::move(pin), renewedKey = std::move(renewedKey),
                                     unprovenAccepted](api::SecretBytes secret, VaultReply<void> reply) {
    // A new vault key: the biometric key stored for the old one opens nothing.
    const auto adopted = [this, reply](api::CallResult<void> result) {
      if (!result) return reply(failed(std::move(result).error()));
      forgetBiometricKey([reply] { reply({}); });
    };
    repository_->adoptRecoveryKey(pin, secret, renewedKey, unprovenAccepted, this, adopted);
  });
}

void VaultService::pairingPayload(api::SecretText pin, VaultReply<api::SecretText> done) {
  withPin<api::SecretText>(std::move(pin), &VaultRepository::pairingPayload, std::move(done));
}

// Pairs the given PIN with the stored secret without calling the core, so a wrong PIN is not
// noticed here.
void VaultService::pinCredential(api::SecretText pin, VaultReply<PinCredential> done) {
  withSecret<PinCredential>(std::move(done), [pin = std::move(pin)](api::SecretBytes secret,
                                                                    VaultReply<PinCredential> reply) {
    reply(PinCredential{pin, std::move(secret)});
  });
}

// Removes the device secret first; if that fails, the biometric key is left alone and the failure
// is reported.
void VaultService::forgetDevice(VaultReply<void> done) {
  // The vault has left this device: its secrets go with it.
  secrets_->remove([self = QPointer(this), done = std::move(done)](KeyStoreResult<void> removed) {
    if (!self) return;
    if (!removed) return done(failed(std::move(removed).error()));
    self->forgetBiometricKey([done] { done({}); });
  });
}

// Local secrets are deleted after the core has accepted the reset. A wrong PIN therefore leaves
// the device secret in place, and withPin can read it again for the next attempt. The answer is
// ignored because withPin has already filtered out failures.
void VaultService::resetDevice(api::SecretText pin, VaultReply<void> done) {
  withPin<void>(std::move(pin), &VaultRepository::resetDevice, std::move(done),
                [this](api::CallResult<void>, VaultReply<void> reply) { forgetDevice(std::move(reply)); });
}

// Follows the same order as resetDevice: the repository's erase must succeed before this device's
// own secrets are removed.
void VaultService::eraseEverywhere(api::SecretText pin, VaultReply<void> done) {
  withPin<void>(std::move(pin), &VaultRepository::eraseEverywhere, std::move(done),
                [this](api::CallResult<void>, VaultReply<void> reply) { forgetDevice(std::move(reply)); });
}

}  // namespace client
