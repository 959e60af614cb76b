/*
 * Stores, reads and removes a biometric key by calling the launcher's plug-in over a method
 * channel. Each operation sends the item name built from the profile, waits for invoke to return,
 * and calls `done` once before returning itself. Replies that are not values go through failureOf,
 * and the channel's names are mapped to enums and back through fixed tables. Key bytes pass
 * through a temporary byte array that is wiped after use if nothing else shares it.
 */
#include "client_foundation/security/biometric_key_store.h"

#include <QtCore/qbytearray.h>
#include <QtCore/qvariant.h>

#include <array>
#include <utility>

#include "client_foundation/platform/method_channels.h"

namespace client {
namespace {

// These tables are indexed by the numeric value of their enum, so their entries must keep the
// order of the enumerators in the header. byName and nameOf both rely on it.
constexpr std::array kStatusNames{"unsupported", "notEnrolled", "available"};
constexpr std::array kKindNames{"faceId", "touchId", "fingerprint", "generic"};
constexpr std::array kReasonNames{"cancelled", "lockedOut", "invalidated", "unavailable", "failed"};

// Turns the position of an exact, case-sensitive match into the enumerator: "lockedOut" is entry 1
// of kReasonNames and so becomes BiometricFailureReason::lockedOut. An empty or unknown name gives
// `otherwise`.
template <class E, std::size_t N>
E byName(const std::array<const char*, N>& names, const QString& name, E otherwise) {
  for (std::size_t i = 0; i < N; ++i) {
    if (name == QLatin1String(names[i])) return static_cast<E>(i);
  }
  return otherwise;
}

// The bytes of a key in a byte array, then wiped once nothing else shares them.
void wipe(QByteArray& bytes) {
  // On a shared array data() would first make a private copy, and the wipe would hit that copy
  // instead of the original; a shared array is therefore only released.
  if (bytes.isDetached()) api::wipe_bytes(bytes.data(), static_cast<std::size_t>(bytes.size()));
  bytes.clear();
}

// A reply that is not a value: the failure it stands for.
BiometricFailure failureOf(const MethodReply& reply) {
  if (reply.kind == MethodReply::Kind::error) {
    return {byName(kReasonNames, reply.code, BiometricFailureReason::failed)};
  }
  // Reached for a missing plug-in and for a method the plug-in does not implement.
  return {BiometricFailureReason::unavailable};
}

}  // namespace

QString BiometricFailure::toString() const {
  return QStringLiteral("BiometricFailure(") + nameOf(reason) + QLatin1Char(')');
}

QString nameOf(BiometricStatus status) { return QLatin1String(kStatusNames[static_cast<std::size_t>(status)]); }
QString nameOf(BiometricKind kind) { return QLatin1String(kKindNames[static_cast<std::size_t>(kind)]); }
// The value is used directly as the table index, so it must be a declared enumerator.
QString nameOf(BiometricFailureReason reason) {
  return QLatin1String(kReasonNames[static_cast<std::size_t>(reason)]);
}

QString biometricKeyItemName(const QString& profile) { return QStringLiteral("tallis.biometric_key.") + profile; }

PlatformBiometricKeyStore::PlatformBiometricKeyStore(const QString& profile)
    : PlatformBiometricKeyStore(profile, MethodChannels::instance()) {}

PlatformBiometricKeyStore::PlatformBiometricKeyStore(const QString& profile, MethodChannels& channels)
    : item_(biometricKeyItemName(profile)), channels_(channels) {}

void PlatformBiometricKeyStore::support(SupportDone done) {
  const MethodReply reply =
      channels_.invoke(kChannel, QStringLiteral("availability"), {{QStringLiteral("name"), item_}});
  // The defaults, (unsupported, generic), stand when the reply is not a value.
  BiometricSupport support;
  if (reply.kind == MethodReply::Kind::value) {
    // A value of another type converts to an empty map, and a missing field reads as an empty
    // string, so byName falls back in both cases.
    const QVariantMap answer = reply.value.toMap();
    support.status = byName(kStatusNames, answer.value(QStringLiteral("status")).toString(),
                            BiometricStatus::unsupported);
    support.kind = byName(kKindNames, answer.value(QStringLiteral("kind")).toString(), BiometricKind::generic);
  }
  done(support);
}

void PlatformBiometricKeyStore::write(const api::SecretBytes& key, const BiometricPrompt& prompt, Done done) {
  QByteArray bytes(reinterpret_cast<const char*>(key.data()), static_cast<qsizetype>(key.size()));
  MethodReply reply;
  {
    // The map shares its data with `bytes`. It must be gone before the wipe, which would otherwise
    // find the array shared and leave the key in memory; hence the inner scope.
    const QVariantMap arguments{{QStringLiteral("name"), item_},
                                {QStringLiteral("key"), bytes},
                                {QStringLiteral("reason"), prompt.reason},
                                {QStringLiteral("cancel"), prompt.cancel}};
    reply = channels_.invoke(kChannel, QStringLiteral("store"), arguments);
  }
  wipe(bytes);
  if (reply.kind != MethodReply::Kind::value) return done(result::unexpected(failureOf(reply)));
  done({});
}

void PlatformBiometricKeyStore::read(const BiometricPrompt& prompt, ReadDone done) {
  MethodReply reply = channels_.invoke(
      kChannel, QStringLiteral("retrieve"),
      {{QStringLiteral("name"), item_}, {QStringLiteral("reason"), prompt.reason}, {QStringLiteral("cancel"), prompt.cancel}});
  if (reply.kind != MethodReply::Kind::value) return done(result::unexpected(failureOf(reply)));
  // Null means that no key is stored. This test must come before the type check, which would
  // report a null value as `failed`.
  if (reply.value.isNull()) return done(result::unexpected(BiometricFailure{BiometricFailureReason::invalidated}));
  if (reply.value.typeId() != QMetaType::QByteArray) {
    return done(result::unexpected(BiometricFailure{BiometricFailureReason::failed}));
  }
  QByteArray bytes = reply.value.toByteArray();
  // The reply gives up its share first, so that wipe can find `bytes` the sole owner and overwrite
  // the data.
  reply.value.clear();
  api::SecretBytes key;
  key.storage().assign(bytes.cbegin(), bytes.cend());
  wipe(bytes);
  done(std::move(key));
}

void PlatformBiometricKeyStore::remove(Done done) {
  const MethodReply reply = channels_.invoke(kChannel, QStringLiteral("delete"), {{QStringLiteral("name"), item_}});
  if (reply.kind != MethodReply::Kind::value) return done(result::unexpected(failureOf(reply)));
  done({});
}

}  // namespace client
