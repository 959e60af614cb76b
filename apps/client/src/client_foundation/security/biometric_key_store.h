// The biometric key: the key the core returns when biometric unlock is enabled, which only
// the launcher's plug-in (behind the biometric sensor) may hold. The interface the vault
// service uses, and the store over the "tallis/biometric_key" method channel.
#pragma once

#include <QtCore/qstring.h>

#include <cstdint>
#include <functional>

#include "api/secret.h"
#include "result/result.h"

namespace client {

class MethodChannels;

enum class BiometricStatus : std::uint8_t { unsupported, notEnrolled, available };
enum class BiometricKind : std::uint8_t { faceId, touchId, fingerprint, generic };

struct BiometricSupport {
  BiometricStatus status = BiometricStatus::unsupported;
  BiometricKind kind = BiometricKind::generic;
  friend bool operator==(const BiometricSupport&, const BiometricSupport&) = default;
};

enum class BiometricFailureReason : std::uint8_t { cancelled, lockedOut, invalidated, unavailable, failed };

struct BiometricFailure {
  BiometricFailureReason reason = BiometricFailureReason::failed;
  // "BiometricFailure(lockedOut)".
  QString toString() const;
  friend bool operator==(const BiometricFailure&, const BiometricFailure&) = default;
};

// What the system prompt shows: the sentence completing its own, and its cancel label.
struct BiometricPrompt {
  QString reason;
  QString cancel;
};

// The names the channel speaks ("faceId", "lockedOut", …).
QString nameOf(BiometricStatus status);
QString nameOf(BiometricKind kind);
QString nameOf(BiometricFailureReason reason);

template <class T>
using BiometricResult = result::Result<T, BiometricFailure>;

// Every answer arrives on the thread that asked, possibly before the call returns.
class BiometricKeyStore {
 public:
  using SupportDone = std::function<void(BiometricSupport)>;
  using ReadDone = std::function<void(BiometricResult<api::SecretBytes>)>;
  using Done = std::function<void(BiometricResult<void>)>;

  virtual ~BiometricKeyStore() = default;
  // Never fails: whatever keeps the answer from being known reads as (unsupported, generic).
  virtual void support(SupportDone done) = 0;
  virtual void write(const api::SecretBytes& key, const BiometricPrompt& prompt, Done done) = 0;
  // No stored key fails with `invalidated`.
  virtual void read(const BiometricPrompt& prompt, ReadDone done) = 0;
  virtual void remove(Done done) = 0;
};

// "tallis.biometric_key." followed by the profile.
QString biometricKeyItemName(const QString& profile);

// Over the launcher's plug-in, which answers at once. A platform error becomes the
// failure its code names (any other code: `failed`); a channel without a plug-in
// answers `unavailable` (and `support` (unsupported, generic)); an answer of the wrong
// shape reads as `failed`.
class PlatformBiometricKeyStore : public BiometricKeyStore {
 public:
  static inline const QString kChannel = QStringLiteral("tallis/biometric_key");

  explicit PlatformBiometricKeyStore(const QString& profile);
  PlatformBiometricKeyStore(const QString& profile, MethodChannels& channels);

  void support(SupportDone done) override;
  void write(const api::SecretBytes& key, const BiometricPrompt& prompt, Done done) override;
  void read(const BiometricPrompt& prompt, ReadDone done) override;
  void remove(Done done) override;

  QString itemName() const { return item_; }

 private:
  QString item_;
  MethodChannels& channels_;
};

}  // namespace client
