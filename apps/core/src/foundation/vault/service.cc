/*
 * Runs each vault operation as a load, a change and a save of one stored record. Operations that
 * change the record take the process-wide mutex and then call the `_held` helpers, which expect it
 * to be held and must not take it again, because it is not recursive. Those that need proof of the
 * PIN go through `unlock_held`, which checks the lock-out, counts the attempt and then tries the
 * slots. It saves its own copy of the record, so callers load the record afresh afterwards before
 * changing it.
 */
#include "foundation/vault/service.h"

#include <algorithm>
#include <mutex>

#include "foundation/crypto/aead.h"
#include "foundation/crypto/random.h"
#include "foundation/crypto/recovery_code.h"

namespace foundation::vault {

namespace {

constexpr std::string_view kRecordKey = "record";
constexpr std::uint32_t kAttemptsBeforeLockout = 5;
constexpr std::uint64_t kLongestLockout = 3600;

// Every load-modify-save of the vault record in this process runs under this
// mutex, held from the load to the save: two PIN attempts at the same moment are
// tried and counted one after the other, so no more guesses get through than the
// lock-out allows. Reads that change nothing do not take it.
std::mutex& record_mutex() {
  static std::mutex mutex;
  return mutex;
}

VaultError crypto_error(crypto::CryptoError e) { return VaultError::Crypto(e); }

// The seconds left of a running lock-out, never more than the lock-out length of
// the current count: a clock set back cannot stretch the wait.
std::optional<std::uint64_t> running_lockout(const Lockout& lockout, std::int64_t now) {
  // The end itself is already free: with `locked_until` equal to `now`, no lock-out is running.
  if (!lockout.locked_until || *lockout.locked_until <= now) return std::nullopt;
  // Subtracted as unsigned numbers, because the signed difference could overflow when the stored
  // end and the clock lie far apart.
  const std::uint64_t left = static_cast<std::uint64_t>(*lockout.locked_until) - static_cast<std::uint64_t>(now);
  // The count is raised to at least 5, since `lockout_seconds` gives 0 below that and a stored end
  // would then yield a wait of no seconds. With 5 failures, an end at 1000 and the clock at 400,
  // 600 seconds seem left but the answer is 30.
  return std::min(left, lockout_seconds(std::max(lockout.failures, kAttemptsBeforeLockout)));
}

// Brings a lock-out stretched by a clock set back to its proper length from now.
// Returns whether the record changed.
bool clamp_lockout(VaultRecord& record, std::int64_t now) {
  const auto left = running_lockout(record.lockout, now);
  // If `now` plus the seconds left gives the stored end, nothing was stretched. In the example of
  // an end at 1000 and a clock at 400, 400 + 30 differs from 1000, so the end moves to 430.
  if (!left || now + static_cast<std::int64_t>(*left) == *record.lockout.locked_until) return false;
  record.lockout.locked_until = now + static_cast<std::int64_t>(*left);
  return true;
}

}  // namespace

std::uint64_t lockout_seconds(std::uint32_t failures) {
  if (failures < kAttemptsBeforeLockout) return 0;
  // Capping the doublings keeps the shift within 64 bits for any count. The wait is 30 seconds
  // after 5 failures, 60 after 6 and 1920 after 11; at 12 it would be 3840, so from there on it
  // stays at 3600.
  const std::uint32_t doublings = std::min<std::uint32_t>(failures - kAttemptsBeforeLockout, 10);
  return std::min<std::uint64_t>(std::uint64_t{30} << doublings, kLongestLockout);
}

VaultService::VaultService(std::shared_ptr<storage::Storage> storage, std::shared_ptr<const clock::Clock> clock,
                           crypto::KdfParams pin_kdf)
    : storage_(std::move(storage)), clock_(std::move(clock)), pin_kdf_(pin_kdf) {}

std::int64_t VaultService::now_seconds() const { return clock_->now().unix_seconds(); }

VaultService::Result<std::optional<VaultRecord>> VaultService::load() const {
  auto stored = storage_->read_vault_entry(kRecordKey);
  if (!stored) return result::unexpected(VaultError::Storage(std::move(stored).error()));
  // No stored entry is a normal answer here, as before the vault is created; `load_existing` turns
  // it into `Missing` for operations that need a vault.
  if (!stored->has_value()) return std::optional<VaultRecord>();
  auto decoded = VaultRecord::decode(**stored);
  if (!decoded) return result::unexpected(VaultError(VaultError::Kind::CorruptRecord));
  return std::optional<VaultRecord>(std::move(*decoded));
}

VaultService::Result<void> VaultService::save(const VaultRecord& record) const {
  auto written = storage_->write_vault_entry(kRecordKey, record.encode());
  if (!written) return result::unexpected(VaultError::Storage(std::move(written).error()));
  return {};
}

VaultService::Result<VaultRecord> VaultService::load_existing() const {
  RESULT_TRY(auto record, load());
  if (!record) return result::unexpected(VaultError(VaultError::Kind::Missing));
  return std::move(*record);
}

VaultService::Result<VaultStatus> VaultService::status() const {
  RESULT_TRY(auto record, load());
  if (!record) return VaultStatus{VaultStatus::Kind::Missing};
  const std::int64_t now = now_seconds();
  const auto left = running_lockout(record->lockout, now);
  if (!left) return VaultStatus{VaultStatus::Kind::Locked};
  if (clamp_lockout(*record, now)) {
    // Rare: the clock went back. Persist the shortened end so the wait really ends; the
    // answer is already known, so a failure to persist it does not fail the status.
    std::lock_guard hold(record_mutex());
    // The record read above was loaded without the mutex and may be out of date. Saving it could
    // undo an attempt counted in the meantime, so the record is loaded and clamped again under the
    // mutex.
    if (auto fresh = load_existing(); fresh && clamp_lockout(*fresh, now)) (void)save(*fresh);
  }
  return VaultStatus{VaultStatus::Kind::LockedOut, *left};
}

// Expects the mutex to be held. It starts from a blank record, so saving it over an existing one
// also clears the lock-out and drops a biometric slot: only the new PIN slot remains.
VaultService::Result<VaultEnrollment> VaultService::enroll_held(const crypto::SecretKey& master_key,
                                                                const protocol::DeviceId& device_id,
                                                                std::string_view pin) const {
  auto secret = crypto::SecretKey::random();
  if (!secret) return result::unexpected(crypto_error(secret.error()));
  VaultRecord record;
  record.device_id = device_id;
  record.key_check = key_check_of(master_key);
  RESULT_TRY(const PinUnlock method, PinUnlock::create(pin, secret->bytes()));
  RESULT_TRY_VOID(record.replace_slot(method, master_key, pin_kdf_));
  RESULT_TRY_VOID(save(record));
  return VaultEnrollment{std::move(*secret), crypto::recovery_code::encode(master_key), master_key, device_id};
}

namespace {
result::Result<protocol::DeviceId, VaultError> random_device_id() {
  protocol::DeviceId::Bytes bytes{};
  if (!crypto::fill_random(bytes)) return result::unexpected(VaultError::Crypto(crypto::CryptoError::RandomUnavailable));
  return protocol::DeviceId(bytes);
}
}  // namespace

VaultService::Result<VaultEnrollment> VaultService::create_with_pin(std::string_view pin) const {
  // Held until the new record is saved, so that two calls at once cannot both find no vault and
  // overwrite each other's master key.
  std::lock_guard hold(record_mutex());
  RESULT_TRY(const auto existing, load());
  if (existing) return result::unexpected(VaultError(VaultError::Kind::AlreadyExists));
  auto master_key = crypto::SecretKey::random();
  if (!master_key) return result::unexpected(crypto_error(master_key.error()));
  RESULT_TRY(const auto device_id, random_device_id());
  return enroll_held(*master_key, device_id, pin);
}

VaultService::Result<Restored> VaultService::restore_with_pin(std::string_view recovery_code, std::string_view pin,
                                                              bool may_replace) const {
  // Tested before anything is loaded or wiped, so a malformed PIN cannot cost the user the vault
  // that is already here.
  RESULT_TRY_VOID(validate_pin(pin));
  auto master_key = crypto::recovery_code::decode(recovery_code);
  if (!master_key) return result::unexpected(VaultError(VaultError::Kind::InvalidRecoveryCode));

  std::lock_guard hold(record_mutex());
  RESULT_TRY(const auto existing, load());
  // An equal key check means that the code belongs to the vault already on this device. Its data
  // stays, the device id is kept, and only the PIN, device secret and record are made anew;
  // `may_replace` plays no part.
  if (existing && existing->key_check == key_check_of(*master_key)) {
    RESULT_TRY(auto enrollment, enroll_held(*master_key, existing->device_id, pin));
    return Restored{std::move(enrollment), false};
  }
  bool wiped = false;
  if (existing) {
    if (!may_replace) return result::unexpected(VaultError(VaultError::Kind::RecoveryCodeMismatch));
    auto emptied = storage_->wipe_everything();
    if (!emptied) return result::unexpected(VaultError::Storage(std::move(emptied).error()));
    wiped = true;
  }
  RESULT_TRY(const auto device_id, random_device_id());
  RESULT_TRY(auto enrollment, enroll_held(*master_key, device_id, pin));
  return Restored{std::move(enrollment), wiped};
}

VaultService::Result<UnlockedVault> VaultService::unlock(const UnlockMethod& method) const {
  std::lock_guard hold(record_mutex());
  return unlock_held(method);
}

VaultService::Result<UnlockedVault> VaultService::unlock_held(const UnlockMethod& method) const {
  RESULT_TRY(auto record, load_existing());
  const std::int64_t now = now_seconds();
  // This comes before the method's kind is looked at, so a running lock-out also holds back
  // biometric unlocking.
  if (const auto left = running_lockout(record.lockout, now)) {
    // A failed save of a shortened lock-out changes nothing of the answer.
    if (clamp_lockout(record, now)) (void)save(record);
    return result::unexpected(VaultError::LockedOut(*left));
  }

  // A PIN attempt is counted as failed, with the lock-out it would start, before the PIN
  // is stretched: when the count cannot be saved (full disk, I/O error) the attempt is
  // refused untried, and a process that ends during the try has already paid for it. A
  // right PIN clears the count afterwards.
  const bool counted = method.slot_kind() == SlotKind::Pin;
  const Lockout before = record.lockout;
  std::optional<VaultError> failed;
  if (counted) {
    // The count stops at its largest value; wrapping round to 0 would lift the lock-out.
    const std::uint32_t n = before.failures == UINT32_MAX ? UINT32_MAX : before.failures + 1;
    record.lockout.failures = n;
    // The number is the attempts left before a lock-out: 4 after the first failure, 1 after the
    // fourth. From the fifth on, the answer is replaced below by the lock-out it starts.
    failed = VaultError::WrongCredential(kAttemptsBeforeLockout - std::min(n, kAttemptsBeforeLockout));
    if (n >= kAttemptsBeforeLockout) {
      const std::uint64_t seconds = lockout_seconds(n);
      record.lockout.locked_until = now + static_cast<std::int64_t>(seconds);
      failed = VaultError::LockedOut(seconds);
    }
    RESULT_TRY_VOID(save(record));
  }
  // A damaged record is no guess: its errors give the attempt back. Should that save fail,
  // the attempt simply stays counted.
  const auto uncounted = [&](VaultError error) -> Result<UnlockedVault> {
    if (counted) {
      record.lockout = before;
      (void)save(record);
    }
    return result::unexpected(std::move(error));
  };

  const auto aad = slot_associated_data(method.slot_kind(), record.device_id);
  for (const KeySlot& slot : record.slots) {
    if (slot.kind != method.slot_kind()) continue;
    auto kek = method.key_encryption_key(slot.salt, slot.kdf);
    if (!kek) return uncounted(std::move(kek).error());
    auto opened = crypto::aead::open(*kek, slot.wrapped, aad);
    // A box that does not open is how a wrong PIN shows itself. The search goes on because
    // decoding does not refuse a second slot of the same kind; if none opens, the answer prepared
    // above is returned.
    if (!opened) continue;
    auto master_key = crypto::SecretKey::from_bytes(opened->span());
    if (!master_key) return uncounted(crypto_error(master_key.error()));
    if (key_check_of(*master_key) != record.key_check) break;
    // A PIN attempt always gets here with a count of at least 1, from its own counting. A
    // biometric unlock writes only if earlier PIN attempts had failed, and then clears them too.
    // If this save fails, so does the unlock.
    if (record.lockout.failures != 0) {
      record.lockout = Lockout{};
      RESULT_TRY_VOID(save(record));
    }
    return UnlockedVault{std::move(*master_key), record.device_id};
  }

  // Only a method that is not a PIN reaches this with `failed` empty, since its attempts are not
  // counted.
  if (!failed) return result::unexpected(VaultError(VaultError::Kind::KeyRejected));
  return result::unexpected(std::move(*failed));
}

VaultService::Result<void> VaultService::reauthenticate(const PinUnlock& current) const {
  // A full unlock whose key is dropped, so a wrong PIN counts towards the lock-out here as well.
  RESULT_TRY(const auto unlocked, unlock(current));
  return {};
}

VaultService::Result<crypto::SecretKey> VaultService::change_pin(const PinUnlock& current,
                                                                 std::string_view new_pin) const {
  // A malformed new PIN is refused before the current one is tried, so it costs no attempt.
  RESULT_TRY_VOID(validate_pin(new_pin));
  std::lock_guard hold(record_mutex());
  RESULT_TRY(const auto unlocked, unlock_held(current));
  auto secret = crypto::SecretKey::random();
  if (!secret) return result::unexpected(crypto_error(secret.error()));
  // `unlock_held` may have saved a cleared lock-out. Working from a copy loaded before it would
  // write the old count back.
  RESULT_TRY(auto record, load_existing());
  RESULT_TRY(const PinUnlock method, PinUnlock::create(new_pin, secret->bytes()));
  RESULT_TRY_VOID(record.replace_slot(method, unlocked.master_key, pin_kdf_));
  RESULT_TRY_VOID(save(record));
  // The new slot opens only with this secret and the new PIN together, so the caller must keep it
  // in place of the previous one.
  return std::move(*secret);
}

VaultService::Result<crypto::SecretKey> VaultService::enable_biometrics(const PinUnlock& current) const {
  std::lock_guard hold(record_mutex());
  RESULT_TRY(const auto unlocked, unlock_held(current));
  // A new key each time: enabling again replaces the slot, and a key handed out earlier no longer
  // opens the vault.
  auto key = crypto::SecretKey::random();
  if (!key) return result::unexpected(crypto_error(key.error()));
  RESULT_TRY(auto record, load_existing());
  RESULT_TRY(const BiometricUnlock method, BiometricUnlock::create(key->bytes()));
  RESULT_TRY_VOID(record.replace_slot(method, unlocked.master_key, pin_kdf_));
  RESULT_TRY_VOID(save(record));
  return std::move(*key);
}

VaultService::Result<void> VaultService::disable_biometrics() const {
  std::lock_guard hold(record_mutex());
  RESULT_TRY(auto record, load());
  if (!record) return {};
  // No biometric slot counts as success, and nothing is written.
  if (std::erase_if(record->slots, [](const KeySlot& s) { return s.kind == SlotKind::Biometric; }) == 0) return {};
  return save(*record);
}

VaultService::Result<bool> VaultService::biometrics_enabled() const {
  RESULT_TRY(const auto record, load());
  return record && record->find_slot(SlotKind::Biometric) != nullptr;
}

VaultService::Result<crypto::SecretText> VaultService::reveal_recovery_code(const PinUnlock& current) const {
  RESULT_TRY(const auto unlocked, unlock(current));
  return crypto::recovery_code::encode(unlocked.master_key);
}

VaultService::Result<std::vector<std::uint8_t>> VaultService::rekeyed_record(
    const PinUnlock& current, const crypto::SecretKey& new_master_key) const {
  std::lock_guard hold(record_mutex());
  return rekeyed_record_held(current, new_master_key);
}

VaultService::Result<void> VaultService::rekey(const PinUnlock& current, const crypto::SecretKey& new_master_key,
                                               const RecordStore& store) const {
  std::lock_guard hold(record_mutex());
  RESULT_TRY(const auto record, rekeyed_record_held(current, new_master_key));
  // Runs with the mutex still held, so `store` must not call back into an operation of this
  // service that takes it: that would deadlock.
  store(record);
  return {};
}

VaultService::Result<std::vector<std::uint8_t>> VaultService::rekeyed_record_held(
    const PinUnlock& current, const crypto::SecretKey& new_master_key) const {
  RESULT_TRY(const auto unlocked, unlock_held(current));
  RESULT_TRY(auto record, load_existing());
  record.key_check = key_check_of(new_master_key);
  // The old slots seal the old master key, so all of them go. Only the PIN slot is made again,
  // with the same PIN and device secret; biometrics have to be enabled anew. Device id and
  // lock-out are carried over.
  record.slots.clear();
  RESULT_TRY_VOID(record.replace_slot(current, new_master_key, pin_kdf_));
  return record.encode();
}

}  // namespace foundation::vault
