// Where this device keeps the 32-byte device secret that accompanies every PIN
// operation: the interface the vault service uses, an in-memory store for tests,
// and the stored text (standard base64) both ways.
#pragma once

#include <QtCore/qstring.h>

#include <functional>
#include <optional>
#include <string_view>

#include "api/secret.h"
#include "result/result.h"

namespace client {

// A failure of the storage underneath (the keyring refused and no file could be written,
// the file could not be read or removed); the text is for logs, never for the user.
struct KeyStoreError {
  QString detail;
};

template <class T>
using KeyStoreResult = result::Result<T, KeyStoreError>;

// Every answer arrives on the thread that asked (the GUI thread), possibly before the call
// returns (the in-memory store answers at once).
class DeviceSecretStore {
 public:
  using ReadDone = std::function<void(KeyStoreResult<std::optional<api::SecretBytes>>)>;
  using Done = std::function<void(KeyStoreResult<void>)>;

  virtual ~DeviceSecretStore() = default;
  // The secret, or nothing when none is stored or the stored text is not one.
  virtual void read(ReadDone done) = 0;
  // Replaces any earlier secret.
  virtual void write(api::SecretBytes secret, Done done) = 0;
  virtual void remove(Done done) = 0;
};

inline constexpr std::size_t kDeviceSecretBytes = 32;

// "tallis.device_secret." followed by the profile.
QString deviceSecretItemName(const QString& profile);

// The stored text of a secret: standard base64 with padding.
api::SecretText encodeStoredSecret(const api::SecretBytes& secret);
// The secret a stored text holds: exactly the canonical base64 of 32 bytes; anything
// else (other lengths, whitespace, other alphabets, stray bits) is no secret.
std::optional<api::SecretBytes> decodeStoredSecret(std::string_view text);

// For tests: the stored text lives in memory, and a failure can be asked of the next calls.
class MemoryDeviceSecretStore : public DeviceSecretStore {
 public:
  void read(ReadDone done) override;
  void write(api::SecretBytes secret, Done done) override;
  void remove(Done done) override;

  // The stored text, as a keyring would hold it; set it to store something damaged.
  std::optional<api::SecretText> stored;
  // While set, every write (or read, or removal) fails with this detail and changes nothing.
  std::optional<QString> failWrites;
  std::optional<QString> failReads;
  std::optional<QString> failRemovals;
};

}  // namespace client
