// The vault service: creates, restores and unlocks the vault, counts failed PIN
// attempts and imposes lock-outs, and keeps the vault record's slots. It keeps no
// state between calls: every operation loads the record and saves what it changed.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/clock/clock.h"
#include "foundation/crypto/kdf.h"
#include "foundation/crypto/secret_key.h"
#include "foundation/crypto/wipe.h"
#include "foundation/storage/database.h"
#include "foundation/vault/error.h"
#include "foundation/vault/record.h"
#include "foundation/vault/unlock.h"
#include "protocol/ids.h"
#include "result/result.h"

namespace foundation::vault {

// What creating or restoring a vault hands back.
struct VaultEnrollment {
  crypto::SecretKey device_secret;  // new each time; kept by the caller, never by the core
  crypto::SecretText recovery_code;
  crypto::SecretKey master_key;
  protocol::DeviceId device_id;
};

// What an unlock hands back.
struct UnlockedVault {
  crypto::SecretKey master_key;
  protocol::DeviceId device_id;
};

struct VaultStatus {
  enum class Kind : std::uint8_t { Missing, Locked, LockedOut };
  Kind kind = Kind::Missing;
  std::uint64_t seconds_left = 0;  // LockedOut only
  bool operator==(const VaultStatus&) const = default;
};

struct Restored {
  VaultEnrollment enrollment;
  bool wiped_other_vault = false;
};

// How long a lock-out lasts after `failures` failed PIN attempts (5 or more).
std::uint64_t lockout_seconds(std::uint32_t failures);

class VaultService {
 public:
  template <class T>
  using Result = result::Result<T, VaultError>;

  VaultService(std::shared_ptr<storage::Storage> storage, std::shared_ptr<const clock::Clock> clock,
               crypto::KdfParams pin_kdf);

  [[nodiscard]] Result<std::optional<VaultRecord>> load() const;
  [[nodiscard]] Result<void> save(const VaultRecord& record) const;
  [[nodiscard]] Result<VaultStatus> status() const;

  [[nodiscard]] Result<VaultEnrollment> create_with_pin(std::string_view pin) const;
  [[nodiscard]] Result<Restored> restore_with_pin(std::string_view recovery_code, std::string_view pin,
                                                  bool may_replace) const;
  [[nodiscard]] Result<UnlockedVault> unlock(const UnlockMethod& method) const;
  [[nodiscard]] Result<void> reauthenticate(const PinUnlock& current) const;
  [[nodiscard]] Result<crypto::SecretKey> change_pin(const PinUnlock& current, std::string_view new_pin) const;
  [[nodiscard]] Result<crypto::SecretKey> enable_biometrics(const PinUnlock& current) const;
  [[nodiscard]] Result<void> disable_biometrics() const;
  [[nodiscard]] Result<bool> biometrics_enabled() const;
  [[nodiscard]] Result<crypto::SecretText> reveal_recovery_code(const PinUnlock& current) const;
  [[nodiscard]] Result<std::vector<std::uint8_t>> rekeyed_record(const PinUnlock& current,
                                                                 const crypto::SecretKey& new_master_key) const;
  // `rekeyed_record`, then `store` with the record's bytes, which it must persist (together
  // with whatever else changes with the key), all under the record's lock: no PIN attempt
  // can read the old record before `store` and write it back after, which would leave the
  // rows under the new key and the record under the old one.
  using RecordStore = std::function<void(std::span<const std::uint8_t> record)>;
  [[nodiscard]] Result<void> rekey(const PinUnlock& current, const crypto::SecretKey& new_master_key,
                                   const RecordStore& store) const;

 private:
  std::int64_t now_seconds() const;
  Result<VaultRecord> load_existing() const;
  Result<std::vector<std::uint8_t>> rekeyed_record_held(const PinUnlock& current,
                                                        const crypto::SecretKey& new_master_key) const;
  Result<UnlockedVault> unlock_held(const UnlockMethod& method) const;
  Result<VaultEnrollment> enroll_held(const crypto::SecretKey& master_key, const protocol::DeviceId& device_id,
                                      std::string_view pin) const;

  std::shared_ptr<storage::Storage> storage_;
  std::shared_ptr<const clock::Clock> clock_;
  crypto::KdfParams pin_kdf_;
};

}  // namespace foundation::vault
