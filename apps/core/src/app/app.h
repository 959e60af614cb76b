// The App: the one process-wide object of the core. It holds the configuration,
// the database, the vault service, the device preferences, the clock and the
// slot of the running session (empty while the vault is locked).
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/config.h"
#include "app/error.h"
#include "foundation/clock/clock.h"
#include "foundation/crypto/secret_key.h"
#include "foundation/crypto/wipe.h"
#include "foundation/preferences/preferences.h"
#include "foundation/storage/database.h"
#include "foundation/storage/sealed_store.h"
#include "foundation/vault/renewal.h"
#include "foundation/vault/service.h"
#include "modules/procedure_log/application/erase/plan.h"
#include "result/result.h"

namespace foundation::crdt {
class Documents;
}
namespace runtime {
class Handle;
}  // namespace runtime

namespace app {

class Session;

// The name of the database file inside the data folder.
inline constexpr std::string_view kDatabaseFileName = "veldrin.db";

// How long an erase everywhere gives the other devices to confirm.
inline constexpr std::chrono::seconds kEraseDeadline{20};

// Whether a settings row is carried over to a renewed key. The per-peer sync states and the
// heads each peer confirmed ("sync.peer.", "sync.confirmed.") are not: syncing with each
// peer starts over under the new sync keys.
bool outlives_the_key(std::string_view key);

// The erase action that `erase_everywhere` hands to the sync engine: empties the five register
// documents in order, each in a new cleared generation that the other devices follow, then
// rebuilds "system" without its history. False at the first failure, the documents after it
// left as they are.
bool erase_register(const foundation::crdt::Documents& documents);

struct AppAccess {
  enum class Kind : std::uint8_t { Missing, Locked, LockedOut, Unlocked };
  Kind kind = Kind::Missing;
  std::uint64_t seconds_left = 0;  // LockedOut only
  bool operator==(const AppAccess&) const = default;
};

// What creating or restoring a vault hands back to the caller, who keeps the device secret
// and gives it with every PIN unlock.
struct Enrollment {
  foundation::crypto::SecretKey device_secret;
  foundation::crypto::SecretText recovery_code;  // canonical written form
  bool replaced = false;                         // a restore erased another vault
};

class App {
 public:
  template <class T>
  using Result = result::Result<T, AppError>;

  // Creates the data folder with its parents, opens or creates the database and
  // returns a locked App. Nothing else is read. `runtime` is the core's async runtime,
  // on which the sync engine and the event streams run.
  [[nodiscard]] static Result<std::unique_ptr<App>> open(AppConfig config,
                                                         std::shared_ptr<const foundation::clock::Clock> clock,
                                                         std::shared_ptr<const runtime::Handle> runtime = nullptr);

  App(const App&) = delete;
  App& operator=(const App&) = delete;

  AppEdition edition() const { return config_.edition(); }
  const AppConfig& config() const { return config_; }
  const std::shared_ptr<foundation::storage::Storage>& storage() const { return storage_; }
  const foundation::vault::VaultService& vault() const { return vault_; }
  const foundation::preferences::Preferences& preferences() const { return preferences_; }
  const std::shared_ptr<const foundation::clock::Clock>& clock() const { return clock_; }
  // Null when the App was opened without a runtime (tests of the App alone).
  const std::shared_ptr<const runtime::Handle>& runtime() const { return runtime_; }

  [[nodiscard]] Result<AppAccess> access_state() const;
  // The running session, as a new shared reference; Locked when none runs.
  [[nodiscard]] Result<std::shared_ptr<Session>> session() const;

  // Builds a session from the unlocked vault and puts it in the slot, replacing the one
  // there. On failure the slot keeps what it held. The master key is wiped either way.
  [[nodiscard]] Result<void> start_session(foundation::vault::UnlockedVault vault);
  // Empties the slot; never fails.
  void lock();

  // The vault operations. Credentials come with each call and are wiped before it returns.
  [[nodiscard]] Result<Enrollment> create_vault(std::string_view pin);
  [[nodiscard]] Result<Enrollment> restore_vault(std::string_view recovery_code, std::string_view pin,
                                                 bool may_replace);
  [[nodiscard]] Result<void> unlock(std::string_view pin, std::span<const std::uint8_t> device_secret);
  [[nodiscard]] Result<void> unlock_with_biometrics(std::span<const std::uint8_t> key);
  [[nodiscard]] Result<foundation::crypto::SecretKey> change_pin(std::string_view pin,
                                                                 std::span<const std::uint8_t> device_secret,
                                                                 std::string_view new_pin) const;
  [[nodiscard]] Result<foundation::crypto::SecretText> reveal_recovery_code(
      std::string_view pin, std::span<const std::uint8_t> device_secret) const;
  [[nodiscard]] Result<foundation::crypto::SecretKey> enable_biometric_unlock(
      std::string_view pin, std::span<const std::uint8_t> device_secret) const;
  [[nodiscard]] Result<void> disable_biometric_unlock() const;
  [[nodiscard]] Result<bool> biometric_unlock_enabled() const;
  // Removes the vault and all its data from this device; needs a running session.
  [[nodiscard]] Result<void> reset_device(std::string_view pin, std::span<const std::uint8_t> device_secret);

  // Key renewal. `renew_key` replaces the master key by a new random one and returns its
  // recovery code; the replaced key's proof key stays in the document "system", so that
  // the devices still on it can be shown that this vault renewed it. `adopt_key` takes over
  // the key of a code renewed on another device, when it comes with `proofs` of which one
  // was made with this device's key, or without proofs when the user accepted that
  // (`unproven_accepted`); another key is `RecoveryCodeMismatch` and the key in use
  // `KeyInUse`, changing nothing. Both need a running session and leave the App locked when
  // they succeed; the next unlock with the same PIN and device secret opens the new key,
  // biometric unlock turned off.
  [[nodiscard]] Result<foundation::crypto::SecretText> renew_key(std::string_view pin,
                                                                 std::span<const std::uint8_t> device_secret);
  [[nodiscard]] Result<void> adopt_key(std::string_view pin, std::span<const std::uint8_t> device_secret,
                                       std::string_view recovery_code,
                                       const std::optional<std::vector<foundation::vault::renewal::Proof>>& proofs,
                                       bool unproven_accepted);
  // The proofs that the key in use renews each key this vault replaced (the last ones), for
  // the pairing link; `recovery_code` is the code of the key in use.
  [[nodiscard]] Result<std::vector<foundation::vault::renewal::Proof>> renewal_proofs(
      const Session& session, std::string_view recovery_code) const;
  // Seals every row of the database again under the storage key of `new_key`, with the
  // vault record rebuilt for it, in one transaction, then locks the App. Before the commit
  // a failure changes nothing; a failed commit leaves the data under the old key but the
  // session's stores stale (their writes fail until the vault is unlocked again).
  [[nodiscard]] Result<void> rekey(const foundation::storage::SealedStore& store,
                                   const foundation::vault::PinUnlock& current,
                                   const foundation::crypto::SecretKey& new_key);

  // Erases the chosen parts of the register on this device; the session keeps running.
  [[nodiscard]] Result<procedure_log::application::erase::ErasureReport> erase_data(
      std::string_view pin, std::span<const std::uint8_t> device_secret,
      const procedure_log::application::erase::EraseScope& scope);
  // Empties the register on every device of the vault through the sync engine; once every
  // other device confirmed, this device leaves the vault and empties its database.
  // `DevicesAway` or `EraseUnconfirmed` leave the vault and the session as they are.
  [[nodiscard]] Result<void> erase_everywhere(std::string_view pin, std::span<const std::uint8_t> device_secret);

  [[nodiscard]] Result<foundation::preferences::AutoLockPreference> auto_lock_preference() const;
  [[nodiscard]] Result<void> set_auto_lock_preference(foundation::preferences::AutoLockPreference value) const;
  [[nodiscard]] Result<foundation::preferences::ZoomPreference> zoom_preference() const;
  [[nodiscard]] Result<void> set_zoom_preference(foundation::preferences::ZoomPreference value) const;
  [[nodiscard]] Result<foundation::preferences::ThemePreference> theme_preference() const;
  [[nodiscard]] Result<void> set_theme_preference(foundation::preferences::ThemePreference value) const;
  [[nodiscard]] Result<std::optional<std::string>> journal_columns_preference() const;
  [[nodiscard]] Result<void> set_journal_columns_preference(std::string_view layout) const;

 private:
  App(AppConfig config, std::shared_ptr<foundation::storage::Storage> storage,
      std::shared_ptr<const foundation::clock::Clock> clock, std::shared_ptr<const runtime::Handle> runtime);

  // The running session, once the PIN proved the user is present, with the PIN's unlock
  // method (the renewals seal under it) and the master key it opened (wiped with it).
  struct Confirmed {
    std::shared_ptr<Session> session;
    foundation::vault::PinUnlock pin;
    foundation::crypto::SecretKey master_key;
  };
  [[nodiscard]] Result<Confirmed> confirm_pin(std::string_view pin, std::span<const std::uint8_t> device_secret) const;

  // The session start, handing back the session it put in the slot.
  [[nodiscard]] Result<std::shared_ptr<Session>> start(foundation::vault::UnlockedVault vault);

  AppConfig config_;
  std::shared_ptr<foundation::storage::Storage> storage_;
  foundation::vault::VaultService vault_;
  foundation::preferences::Preferences preferences_;
  std::shared_ptr<const foundation::clock::Clock> clock_;
  std::shared_ptr<const runtime::Handle> runtime_;
  // Readers hold the lock only to copy the reference; nobody works under it.
  mutable std::shared_mutex session_mutex_;
  std::shared_ptr<Session> session_;
};

}  // namespace app
