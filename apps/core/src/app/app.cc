/*
 * Owns the storage, the vault and the single slot that holds the running session, and carries out
 * the operations that move between locked and unlocked. An unlock, creation or restore yields a
 * master key, from which start() builds a whole session and puts it in the slot; lock() empties
 * the slot again. Callers get shared references from session(), so a session may outlive its place
 * there. The slot is guarded by session_mutex_, which is held only for the look or the swap.
 * Destructive and key-changing operations first pass confirm_pin(), which wants both a running
 * session and the PIN.
 */
#include "app/app.h"

#include <filesystem>
#include <mutex>
#include <system_error>

#include "app/session.h"
#include "foundation/crypto/contexts.h"
#include "foundation/crypto/recovery_code.h"
#include "foundation/devices/key_renewals.h"
#include "foundation/sync/identity.h"
#include "foundation/sync/keys.h"
#include "runtime/runtime.h"

namespace app {

namespace {

// The as_app overloads are chosen by the error type of the result. They turn a lower layer's error
// into an AppError and let the value through untouched, so the methods below can return one error
// type.
template <class T>
result::Result<T, AppError> as_app(result::Result<T, foundation::storage::StorageError> r) {
  return std::move(r).map_error([](foundation::storage::StorageError e) { return AppError(std::move(e)); });
}

// A storage failure of a setter stays a Storage error; a refused value is a Preference error.
result::Result<void, AppError> as_app(result::Result<void, foundation::preferences::PreferenceError> r) {
  // For example, a failed write while storing a theme comes out as a storage error, while a value
  // the preferences refuse keeps its PreferenceError.
  return std::move(r).map_error([](foundation::preferences::PreferenceError e) {
    if (const auto& storage = e.storage_error()) return AppError(*storage);
    return AppError(std::move(e));
  });
}

template <class T>
result::Result<T, AppError> as_app(result::Result<T, foundation::vault::VaultError> r) {
  return std::move(r).map_error([](foundation::vault::VaultError e) { return AppError(std::move(e)); });
}

// The master key leaves memory here: moving wipes the source, and the moved-to copy is
// wiped as it goes out of scope.
void wipe(foundation::crypto::SecretKey& key) { [[maybe_unused]] const auto gone = std::move(key); }

// A new vault's register starts with the default lists.
result::Result<void, AppError> seed_register(const Session& session) {
  auto seeded = session.procedure_log.catalogs->seed_defaults();
  if (!seeded) return result::unexpected(AppError(std::move(seeded).error()));
  return {};
}

}  // namespace

// The rule rekey() hands to the re-sealing: rows about other devices under these two prefixes do
// not carry over to a new key. "sync.peer.x" and "sync.confirmed.x" give false, while "sync.other"
// gives true. The match is on the full prefix with its final dot.
bool outlives_the_key(std::string_view key) {
  return !key.starts_with("sync.peer.") && !key.starts_with("sync.confirmed.");
}

// Clears the module documents one by one and stops at the first that refuses, so false can mean
// that some are already empty. "system" is rebuilt only after all of them were cleared. A missing
// document is not expected here: the names come from the same module list the register is made of.
bool erase_register(const foundation::crdt::Documents& documents) {
  for (std::string_view name : procedure_log::modules::kDocuments)
    if (!documents.expect(name).clear()) return false;
  return documents.expect("system").rebuild().has_value();
}

// Members initialise in the order the class declares them, not the order written here. storage_
// and config_ must therefore be declared ahead of vault_, which reads both, and storage_ ahead of
// preferences_. `clock` is copied into the vault and only then moved, so clock_ has to be declared
// after vault_.
App::App(AppConfig config, std::shared_ptr<foundation::storage::Storage> storage,
         std::shared_ptr<const foundation::clock::Clock> clock, std::shared_ptr<const runtime::Handle> runtime)
    : config_(std::move(config)),
      storage_(std::move(storage)),
      vault_(storage_, clock, config_.pin_kdf),
      preferences_(storage_),
      clock_(std::move(clock)),
      runtime_(std::move(runtime)) {}

// Prepares the data folder, opens the database in it and only then builds the App, so a caller
// never gets an App without storage. One error code runs through all the folder steps; each step
// is skipped once it is set, and the first failure is the one reported. No vault is opened here:
// the App starts without a session.
App::Result<std::unique_ptr<App>> App::open(AppConfig config, std::shared_ptr<const foundation::clock::Clock> clock,
                                            std::shared_ptr<const runtime::Handle> runtime) {
  std::error_code ec;
  // Missing parents are made with mode 0777 less the umask; one that exists is fine.
  std::filesystem::create_directories(config.data_dir, ec);
  // Catches a plain file standing where the folder should be. The second test of ec keeps the
  // error of is_directory itself, if it had one, from being replaced by not_a_directory.
  if (!ec && !std::filesystem::is_directory(config.data_dir, ec) && !ec)
    ec = std::make_error_code(std::errc::not_a_directory);
  // The data folder itself is the owner's alone, whoever made it; its database files are
  // made private by the storage.
  if (!ec) {
    using std::filesystem::perms;
    const perms current = std::filesystem::status(config.data_dir, ec).permissions();
    const perms shared = perms::group_all | perms::others_all;
    // A folder with mode 0755 shares 0055 with group and others, so those bits are removed and
    // 0700 remains. One already at 0700 shares nothing and its mode is not written at all.
    if (!ec && (current & shared) != perms::none)
      std::filesystem::permissions(config.data_dir, shared, std::filesystem::perm_options::remove, ec);
  }
  if (ec) return result::unexpected(AppError::DataFolder(ec));
  // The path and storage settings are read from `config` before the next step moves it into the
  // App.
  auto storage = foundation::storage::Storage::open(config.data_dir / kDatabaseFileName, config.storage);
  if (!storage) return result::unexpected(AppError(std::move(storage).error()));
  return std::unique_ptr<App>(new App(std::move(config), std::move(*storage), std::move(clock), std::move(runtime)));
}

// A running session answers at once, without asking the vault. Otherwise the vault's own status
// decides, and the seconds left are given only for a lockout.
App::Result<AppAccess> App::access_state() const {
  {
    // The lock covers only the look at the slot and is released before the vault's status is read,
    // so a slow read does not hold up lock() or start().
    std::shared_lock hold(session_mutex_);
    if (session_) return AppAccess{AppAccess::Kind::Unlocked};
  }
  auto status = vault_.status();
  if (!status) return result::unexpected(AppError(std::move(status).error()));
  using Status = foundation::vault::VaultStatus::Kind;
  switch (status->kind) {
    case Status::Missing: return AppAccess{AppAccess::Kind::Missing};
    case Status::Locked: return AppAccess{AppAccess::Kind::Locked};
    case Status::LockedOut: return AppAccess{AppAccess::Kind::LockedOut, status->seconds_left};
  }
  // Reached only if the status holds a value outside the listed kinds; it then counts as locked.
  return AppAccess{AppAccess::Kind::Locked};
}

// Copies the shared pointer under the lock, so the caller's session stays alive even if lock()
// empties the slot right after. An empty slot becomes the Locked error, so a successful result is
// never null.
App::Result<std::shared_ptr<Session>> App::session() const {
  std::shared_ptr<Session> running;
  {
    std::shared_lock hold(session_mutex_);
    running = session_;
  }
  if (!running) return result::unexpected(AppError(AppError::Kind::Locked));
  return running;
}

// For callers that need only success or failure: it drops the returned reference, leaving the
// slot's as the one this call adds. create_vault calls start() directly because it goes on to work
// on the session.
App::Result<void> App::start_session(foundation::vault::UnlockedVault vault) {
  auto started = start(std::move(vault));
  if (!started) return result::unexpected(std::move(started).error());
  return {};
}

// Turns an unlocked vault into a running session and puts it in the slot. It takes over the master
// key, derives the storage and sync keys from it, and wipes it on each failure as well as on
// success. The session is returned too, so a caller can use it even if a lock empties the slot at
// once.
App::Result<std::shared_ptr<Session>> App::start(foundation::vault::UnlockedVault vault) {
  // Only the document opening, the signing identity and the registration can fail; each
  // failure returns at once, releasing (and wiping) what was built, and leaves the slot
  // as it was.
  storage_->compact();
  const foundation::storage::SealedStore store(storage_, vault.master_key.derive(foundation::crypto::contexts::kStorageKey));
  // The device id doubles as the actor of this device's document changes, so the same id has to
  // come back at each unlock.
  const ::crdt::ActorId actor(vault.device_id.bytes().begin(), vault.device_id.bytes().end());

  // The documents get their own copy of the sealed store through a shared pointer, so they do not
  // depend on the local `store` living on.
  auto opened = foundation::crdt::Documents::open(session_documents(),
                                                  std::make_shared<foundation::storage::SealedStore>(store), actor);
  if (!opened) {
    wipe(vault.master_key);
    return result::unexpected(AppError(std::move(opened).error()));
  }
  auto documents = std::make_shared<const foundation::crdt::Documents>(std::move(opened).value());

  auto signer = foundation::sync::identity::device_signer(store);
  if (!signer) {
    wipe(vault.master_key);
    return result::unexpected(AppError(std::move(signer).error()));
  }
  auto device_signer = std::make_shared<const protocol::DeviceSigner>(std::move(signer).value());

  foundation::devices::DeviceRegistry registry(documents->expect("system"), clock_);
  // Runs at each start, not just the first, so the registry sees the device name and platform of
  // the current configuration. It also has to come before the signer is moved into the sync
  // context below.
  auto registered = registry.register_device(vault.device_id, device_signer->public_key(), config_.device_name,
                                             config_.platform);
  if (!registered) {
    wipe(vault.master_key);
    return result::unexpected(AppError(std::move(registered).error()));
  }

  // The last use of the master key: the storage key was derived above, and the wipe has to stay
  // below this line.
  foundation::sync::SyncKeys keys = foundation::sync::SyncKeys::derive(vault.master_key);
  auto repositories = procedure_log::Repositories::open(*documents);
  // Everything that is not mobile is treated as desktop.
  const auto edition = config_.edition() == AppEdition::mobile ? procedure_log::application::Edition::mobile
                                                                : procedure_log::application::Edition::desktop;
  auto register_module =
      procedure_log::build(std::move(repositories), store, clock_, edition, config_.backup_kdf);

  // The signer and the sync keys move into the engine's context, while the documents, registry and
  // store are copied, because the session below needs them as well.
  foundation::sync::SyncContext context{std::move(device_signer), std::move(keys), documents, registry,
                                        vault.device_id,   config_.transports, store,
                                        clock_,            config_.sync_timings};
  // Without a runtime there is nothing to run the engine on, so the session gets a handle that has
  // already ended and works without syncing.
  auto sync = runtime_ ? foundation::sync::SyncHandle::spawn(std::move(context), *runtime_)
                       : foundation::sync::SyncHandle::ended();
  wipe(vault.master_key);

  // Built completely before the slot is touched, so session() hands out either nothing or a
  // finished session.
  auto session = std::make_shared<Session>(store, std::move(documents), std::move(registry),
                                           std::move(register_module), std::move(sync), vault.device_id);
  std::shared_ptr<Session> replaced;
  {
    std::unique_lock hold(session_mutex_);
    replaced = std::exchange(session_, session);
    // The former session ends here when nobody else holds it.
    replaced.reset();
  }
  return session;
}

// Does nothing when the slot is empty. Otherwise it gives up only the slot's reference: a caller
// still holding the session keeps it alive until it lets go, while new callers of session()
// already get Locked.
void App::lock() {
  // The session may end here, on the caller's (the UI's) thread: it ends outside the slot's
  // lock, and its end signals the engine, wipes keys and waits at most for a running snapshot write.
  std::shared_ptr<Session> ending;
  std::unique_lock hold(session_mutex_);
  // Moving leaves session_ null, which is what session() and access_state() take as locked.
  ending = std::move(session_);
  hold.unlock();
}

// Creates the vault's record, starts a session on it and hands out the device secret and recovery
// code. Only the master key is moved into the start; the two secrets wait in `created` for the
// answer. The final false says that no other vault was wiped for this one.
App::Result<Enrollment> App::create_vault(std::string_view pin) {
  auto created = vault_.create_with_pin(pin);
  if (!created) return result::unexpected(AppError(std::move(created).error()));
  auto started = start(foundation::vault::UnlockedVault{std::move(created->master_key), created->device_id});
  if (!started) {
    // Nobody may learn this vault's device secret or recovery code, so leaving its record
    // would lock the device out of it for good: there was no vault before, so wiping
    // everything removes exactly what the creation wrote.
    (void)storage_->wipe_everything();
    return result::unexpected(std::move(started).error());
  }
  // Seeding works on the session just built, so a lock in between cannot fail it; the
  // enrollment is returned whatever the seeding's outcome, since the vault exists now.
  (void)seed_register(**started);
  return Enrollment{std::move(created->device_secret), std::move(created->recovery_code), false};
}

// Locks first, so no session of the present vault is running when its record may be replaced; a
// refused code therefore leaves the App locked. `may_replace` goes to the vault, which reports
// back whether another vault was wiped, and the enrollment passes that on. No default lists are
// seeded here, unlike in create_vault.
App::Result<Enrollment> App::restore_vault(std::string_view recovery_code, std::string_view pin, bool may_replace) {
  lock();
  auto restored = vault_.restore_with_pin(recovery_code, pin, may_replace);
  if (!restored) return result::unexpected(AppError(std::move(restored).error()));
  foundation::vault::VaultEnrollment& enrollment = restored->enrollment;
  // Only the master key leaves the enrollment here; the device secret and recovery code are still
  // needed for the answer below.
  auto started = start(foundation::vault::UnlockedVault{std::move(enrollment.master_key), enrollment.device_id});
  if (!started) return result::unexpected(std::move(started).error());
  return Enrollment{std::move(enrollment.device_secret), std::move(enrollment.recovery_code),
                    restored->wiped_other_vault};
}

// Builds the unlock method from the PIN and the device secret, lets the vault try it, and starts a
// session with the result. Malformed input fails at the first step, before the vault is asked.
// Unlocking while a session runs replaces that session.
App::Result<void> App::unlock(std::string_view pin, std::span<const std::uint8_t> device_secret) {
  auto method = as_app(foundation::vault::PinUnlock::create(pin, device_secret));
  if (!method) return result::unexpected(std::move(method).error());
  auto unlocked = as_app(vault_.unlock(*method));
  if (!unlocked) return result::unexpected(std::move(unlocked).error());
  return start_session(std::move(unlocked).value());
}

// The same path as unlock(), with the biometric key in place of the PIN and device secret.
App::Result<void> App::unlock_with_biometrics(std::span<const std::uint8_t> key) {
  auto method = as_app(foundation::vault::BiometricUnlock::create(key));
  if (!method) return result::unexpected(std::move(method).error());
  auto unlocked = as_app(vault_.unlock(*method));
  if (!unlocked) return result::unexpected(std::move(unlocked).error());
  return start_session(std::move(unlocked).value());
}

// The vault checks the present PIN itself, so neither a running session nor confirm_pin() is
// needed. The session, if one runs, is left as it is, since the slot is not touched.
App::Result<foundation::crypto::SecretKey> App::change_pin(std::string_view pin,
                                                           std::span<const std::uint8_t> device_secret,
                                                           std::string_view new_pin) const {
  auto method = as_app(foundation::vault::PinUnlock::create(pin, device_secret));
  if (!method) return result::unexpected(std::move(method).error());
  return as_app(vault_.change_pin(*method, new_pin));
}

App::Result<foundation::crypto::SecretText> App::reveal_recovery_code(
    std::string_view pin, std::span<const std::uint8_t> device_secret) const {
  auto method = as_app(foundation::vault::PinUnlock::create(pin, device_secret));
  if (!method) return result::unexpected(std::move(method).error());
  return as_app(vault_.reveal_recovery_code(*method));
}

// Needs a running session, though only as a condition: the vault does the work from the PIN. A
// locked App answers Locked before the PIN is tried.
App::Result<foundation::crypto::SecretKey> App::enable_biometric_unlock(
    std::string_view pin, std::span<const std::uint8_t> device_secret) const {
  auto running = session();
  if (!running) return result::unexpected(std::move(running).error());
  auto method = as_app(foundation::vault::PinUnlock::create(pin, device_secret));
  if (!method) return result::unexpected(std::move(method).error());
  return as_app(vault_.enable_biometrics(*method));
}

App::Result<void> App::disable_biometric_unlock() const { return as_app(vault_.disable_biometrics()); }

App::Result<bool> App::biometric_unlock_enabled() const { return as_app(vault_.biometrics_enabled()); }

// The gate of the operations that erase data or change the key. It returns the session, the
// checked PIN method and the master key together, so callers need not ask for them again. The
// result keeps the session alive, so a caller that must end the session has to drop the result
// first.
App::Result<App::Confirmed> App::confirm_pin(std::string_view pin,
                                            std::span<const std::uint8_t> device_secret) const {
  auto running = session();
  if (!running) return result::unexpected(std::move(running).error());
  auto method = as_app(foundation::vault::PinUnlock::create(pin, device_secret));
  if (!method) return result::unexpected(std::move(method).error());
  // The same vault check as a real unlock, but its key goes to the caller and no new session is
  // started.
  auto unlocked = as_app(vault_.unlock(*method));
  if (!unlocked) return result::unexpected(std::move(unlocked).error());
  return Confirmed{std::move(running).value(), std::move(method).value(), std::move(unlocked->master_key)};
}

// Confirms the PIN, lets the session leave, locks, and only then empties the storage. A wrong PIN
// returns before anything has changed.
App::Result<void> App::reset_device(std::string_view pin, std::span<const std::uint8_t> device_secret) {
  {
    auto confirmed = confirm_pin(pin, device_secret);
    if (!confirmed) return result::unexpected(std::move(confirmed).error());
    // Has to happen while the session is still held. The block then ends, dropping this reference
    // and the confirmed master key, so that lock() can release the last one.
    confirmed->session->leave();
  }
  lock();
  // The slot is already empty here, so a failed reset leaves the App locked rather than running on
  // storage that may be partly emptied.
  auto reset = as_app(storage_->reset());
  if (!reset) return result::unexpected(std::move(reset).error());
  storage_->compact();
  return {};
}

// Replaces the vault's master key with a random one and returns its recovery code. The code is
// encoded only after the re-keying succeeded, so a failure never hands out a code for a key that
// is not in use. Success leaves the App locked.
App::Result<foundation::crypto::SecretText> App::renew_key(std::string_view pin,
                                                           std::span<const std::uint8_t> device_secret) {
  auto confirmed = confirm_pin(pin, device_secret);
  if (!confirmed) return result::unexpected(std::move(confirmed).error());
  auto key = foundation::crypto::SecretKey::random();
  if (!key) return result::unexpected(AppError(foundation::vault::VaultError::Crypto(key.error())));
  // The replaced key's proof key goes into "system" before the re-sealing, which carries it
  // over: should the renewal fail after this, the entry names the key still in use, which
  // proves nothing to anyone.
  const auto& replaced = confirmed->master_key;
  auto recorded = foundation::devices::record_replaced_key(
      confirmed->session->documents->expect("system"), foundation::vault::key_check_of(replaced),
      foundation::vault::renewal::proof_key(replaced), clock_->now().unix_millis());
  if (!recorded) return result::unexpected(AppError(std::move(recorded).error()));
  // `confirmed` must stay alive through this call: the store belongs to its session and the PIN
  // method to itself.
  auto renewed = rekey(confirmed->session->store, confirmed->pin, *key);
  if (!renewed) return result::unexpected(std::move(renewed).error());
  return foundation::crypto::recovery_code::encode(*key);
}

// Takes over a key that was renewed on another device. The checks run in order: PIN, readable
// code, a key other than the present one, then proof or consent. Each failure returns before
// rekey(), so the stored data is still under the old key.
App::Result<void> App::adopt_key(std::string_view pin, std::span<const std::uint8_t> device_secret,
                                 std::string_view recovery_code,
                                 const std::optional<std::vector<foundation::vault::renewal::Proof>>& proofs,
                                 bool unproven_accepted) {
  using foundation::vault::VaultError;
  auto confirmed = confirm_pin(pin, device_secret);
  if (!confirmed) return result::unexpected(std::move(confirmed).error());
  auto key = foundation::crypto::recovery_code::decode(recovery_code);
  if (!key) return result::unexpected(AppError(VaultError(VaultError::Kind::InvalidRecoveryCode)));
  // Adopting the present key would seal everything again for nothing, so it gets an error of its
  // own.
  if (*key == confirmed->master_key) return result::unexpected(AppError(AppError::Kind::KeyInUse));
  // All sync keys derive from the master key: another vault's key would sync this device's
  // register with that vault's devices. Only a renewal made by a holder of this device's
  // key is taken, or a bare code the user chose to trust.
  const bool proven = proofs && foundation::vault::renewal::renews(
                                    confirmed->master_key, foundation::vault::key_check_of(*key), *proofs);
  // Four cases: proofs that hold pass; proofs that do not hold are refused even with consent; a
  // bare code with consent passes; a bare code without it is refused. Consent thus cannot override
  // a proof that failed.
  if (!proven && (proofs || !unproven_accepted))
    return result::unexpected(AppError(VaultError(VaultError::Kind::RecoveryCodeMismatch)));
  return rekey(confirmed->session->store, confirmed->pin, *key);
}

// Makes one proof for each replaced key on record, each binding that old key to the key in
// `recovery_code`. A device still on one of those old keys can check its proof in adopt_key. A
// vault whose key was never replaced gives an empty list, not an error.
App::Result<std::vector<foundation::vault::renewal::Proof>> App::renewal_proofs(
    const Session& session, std::string_view recovery_code) const {
  using foundation::vault::VaultError;
  std::vector<foundation::vault::renewal::Proof> proofs;
  auto current = foundation::crypto::recovery_code::decode(recovery_code);
  if (!current) return result::unexpected(AppError(VaultError(VaultError::Kind::InvalidRecoveryCode)));
  auto replaced = foundation::devices::replaced_proof_keys(session.documents->expect("system"));
  if (!replaced) return result::unexpected(AppError(std::move(replaced).error()));
  const auto check = foundation::vault::key_check_of(*current);
  const auto own = foundation::vault::renewal::proof_key(*current);
  // A renewal that failed after its record was written leaves an entry for the key still in use.
  // With entries A and B and B the current key, only A yields a proof.
  for (const auto& proof_key : *replaced)
    if (!(proof_key == own)) proofs.push_back(foundation::vault::renewal::proof(proof_key, check));
  return proofs;
}

// The shared last step of renew_key and adopt_key: rebuilds the vault's record for the new key,
// seals the rows again, and locks. The caller must already have confirmed the PIN, and `store`
// must be the running session's.
App::Result<void> App::rekey(const foundation::storage::SealedStore& store, const foundation::vault::PinUnlock& current,
                             const foundation::crypto::SecretKey& new_key) {
  // The callback returns nothing to the vault, so a failed re-sealing is carried out of it through
  // this variable.
  std::optional<AppError> sealing;
  // The record is rebuilt and the rows sealed again under one hold of the record's lock.
  auto renewed = as_app(vault_.rekey(current, new_key, [&](std::span<const std::uint8_t> record) {
    // Uses the same derivation context as start(), so the next unlock derives the very key the
    // rows are sealed with here. The rebuilt record is handed over along with the rows.
    auto resealed = store.reseal(new_key.derive(foundation::crypto::contexts::kStorageKey), record, outlives_the_key);
    if (!resealed) sealing = AppError(std::move(resealed).error());
    // The renewed store goes here, its key wiped: the next unlock builds its own.
  }));
  // Both failures return before lock(), so the slot keeps its session then.
  if (!renewed) return result::unexpected(std::move(renewed).error());
  if (sealing) return result::unexpected(std::move(*sealing));
  // The running session still works with the old key's store and sync keys, so it has to go; the
  // next unlock builds one from the new key.
  lock();
  return {};
}

// Erases only what the scope names and leaves the session running, so no lock follows and the
// caller can show the report at once.
App::Result<procedure_log::application::erase::ErasureReport> App::erase_data(
    std::string_view pin, std::span<const std::uint8_t> device_secret,
    const procedure_log::application::erase::EraseScope& scope) {
  auto confirmed = confirm_pin(pin, device_secret);
  if (!confirmed) return result::unexpected(std::move(confirmed).error());
  auto erased = confirmed->session->procedure_log.erase->erase(scope);
  if (!erased) return result::unexpected(AppError(std::move(erased).error()));
  return std::move(erased).value();
}

// Has the register erased through the sync engine first, and empties this device only once that is
// confirmed. The order matters: the storage holds the keys and documents the engine needs to pass
// the erasure on.
App::Result<void> App::erase_everywhere(std::string_view pin, std::span<const std::uint8_t> device_secret) {
  {
    auto confirmed = confirm_pin(pin, device_secret);
    if (!confirmed) return result::unexpected(std::move(confirmed).error());

    // The action runs on the engine's task; it holds the documents, not the session.
    auto action = [documents = confirmed->session->documents] { return erase_register(*documents); };
    // Waits no longer than the deadline. The action shares the documents, so they stay valid even
    // if the engine runs it after this call has given up.
    auto erased = confirmed->session->sync.erase_everywhere(std::move(action), kEraseDeadline);
    // Devices that are away get their own error; any other unfinished end is reported as
    // unconfirmed. Either way this returns before leave() and the reset, so the vault and the
    // session stay and the user can try again.
    if (!erased) {
      return result::unexpected(AppError(erased.error().kind == foundation::sync::Unfinished::Kind::Away
                                             ? AppError::Kind::DevicesAway
                                             : AppError::Kind::EraseUnconfirmed));
    }
    // As in reset_device, the session leaves while it is still held, and the block's end drops the
    // reference before lock().
    confirmed->session->leave();
  }
  lock();
  auto reset = as_app(storage_->reset());
  if (!reset) return result::unexpected(std::move(reset).error());
  storage_->compact();
  return {};
}

// The preferences read the storage directly rather than through a session's sealed store, so they
// and their setters below work while the vault is locked.
App::Result<foundation::preferences::AutoLockPreference> App::auto_lock_preference() const {
  return as_app(preferences_.auto_lock());
}
App::Result<void> App::set_auto_lock_preference(foundation::preferences::AutoLockPreference value) const {
  return as_app(preferences_.set_auto_lock(value));
}
App::Result<foundation::preferences::ZoomPreference> App::zoom_preference() const {
  return as_app(preferences_.zoom());
}
App::Result<void> App::set_zoom_preference(foundation::preferences::ZoomPreference value) const {
  return as_app(preferences_.set_zoom(value));
}
App::Result<foundation::preferences::ThemePreference> App::theme_preference() const {
  return as_app(preferences_.theme());
}
App::Result<void> App::set_theme_preference(foundation::preferences::ThemePreference value) const {
  return as_app(preferences_.set_theme(value));
}
App::Result<std::optional<std::string>> App::journal_columns_preference() const {
  return as_app(preferences_.journal_columns());
}
App::Result<void> App::set_journal_columns_preference(std::string_view layout) const {
  return preferences_.set_journal_columns(layout).map_error(
      [](foundation::preferences::PreferenceError e) { return AppError(std::move(e)); });
}

}  // namespace app
