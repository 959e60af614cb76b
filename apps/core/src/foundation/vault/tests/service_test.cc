/*
 * Drives the vault service through enrollment, unlocking, lock-out, PIN change, restore, rekeying
 * and failing saves. Each test gets a fresh storage, fake clock and service from the fixture;
 * nearly all enroll first, then call the service with unlock methods built from PIN digits plus
 * the device secret that enrollment handed out. Results are checked twice: by the returned value
 * or error, and by the record read back from storage. Because the tests share the storage and
 * clock with the service, they can edit the record, make commits fail or move time between two
 * calls.
 */
#include "foundation/vault/service.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <functional>
#include <new>
#include <thread>

#include "foundation/clock/fake_clock.h"
#include "foundation/crypto/aead.h"
#include "foundation/crypto/recovery_code.h"
#include "foundation/storage/tests/storage_fixture.h"
#include "testing/residue.h"
#include "testing/result_matchers.h"

VELDRIN_RESIDUE_ALLOCATOR()

namespace foundation::vault {
namespace {

using testing_support::IsError;
using testing_support::IsOk;
using Kind = VaultError::Kind;

// Memory, passes and lanes in that order: 8 KiB, one pass, one lane. That is the least memory
// Argon2 accepts for one lane, which keeps tests that stretch dozens of PINs quick, and it lies
// far below kMaxPinKdf.
constexpr crypto::KdfParams kLight{8, 1, 1};
constexpr std::int64_t kStart = 1'800'000'000;  // 2027-01-15

// Holds the service together with the storage and clock it was built on, so that a test can act
// beneath the service: read the raw "record" entry, set a fault hook or shift the time.
class VaultServiceTest : public storage::testing::StorageTest {
 protected:
  // The base class is set up first because open() comes from it. A null storage is a fatal failure
  // here, so the service is not built on it and the test body does not run.
  void SetUp() override {
    StorageTest::SetUp();
    storage_ = open();
    ASSERT_NE(storage_, nullptr);
    clock_ = std::make_shared<clock::FakeClock>(*calendar::UtcDateTime::from_unix(kStart, 0));
    service_ = std::make_unique<VaultService>(storage_, clock_, kLight);
  }

  // Moves the clock relative to its present time. Negative values are allowed and are used to set
  // it back.
  void advance(std::int64_t seconds) {
    clock_->set(*calendar::UtcDateTime::from_unix(clock_->now().unix_seconds() + seconds, 0));
  }

  // The loaded value has two layers, a result around an optional. Only a failing load is reported
  // as a test failure; a vault without a record quietly yields a default VaultRecord, so call this
  // once a vault exists.
  VaultRecord record() const {
    auto loaded = service_->load();
    EXPECT_THAT(loaded, IsOk());
    return loaded && *loaded ? **loaded : VaultRecord{};
  }

  // Expects six ASCII digits and a 32-byte secret. A value-returning function cannot use ASSERT,
  // so a refused PIN is reported and the result is still dereferenced. The move is needed because
  // PinUnlock cannot be copied.
  static PinUnlock pin(std::string_view digits, const crypto::SecretKey& secret) {
    auto p = PinUnlock::create(digits, secret.bytes());
    EXPECT_THAT(p, IsOk());
    return std::move(*p);
  }

  // Enrolls a vault and returns the secrets the tests need later: the device secret, the master
  // key and the recovery code. The default digits are the right PIN in the tests that pass none.
  VaultEnrollment create(std::string_view digits = "123456") {
    auto enrollment = service_->create_with_pin(digits);
    EXPECT_THAT(enrollment, IsOk());
    return std::move(*enrollment);
  }

  std::shared_ptr<storage::Storage> storage_;
  std::shared_ptr<clock::FakeClock> clock_;
  std::unique_ptr<VaultService> service_;
};

TEST_F(VaultServiceTest, CreateThenUnlockWithPinAndRecoveryCode) {
  EXPECT_THAT(service_->status(), testing_support::IsOkAnd(VaultStatus{VaultStatus::Kind::Missing}));
  auto enrollment = create();
  EXPECT_THAT(service_->status(), testing_support::IsOkAnd(VaultStatus{VaultStatus::Kind::Locked}));

  const VaultRecord rec = record();
  EXPECT_EQ(rec.device_id, enrollment.device_id);
  // The record carries a check of the master key; the key itself is found only sealed inside a
  // slot.
  EXPECT_EQ(rec.key_check, key_check_of(enrollment.master_key));
  ASSERT_EQ(rec.slots.size(), 1u);
  // The costs given to the service's constructor are written into the slot, and unlocking reads
  // them from there.
  EXPECT_EQ(rec.slots[0].kdf, kLight);

  auto unlocked = service_->unlock(pin("123456", enrollment.device_secret));
  ASSERT_THAT(unlocked, IsOk());
  EXPECT_EQ(unlocked->master_key, enrollment.master_key);
  EXPECT_EQ(unlocked->device_id, enrollment.device_id);
  // The recovery code is an encoding of the master key itself, so decoding it gives the key back
  // without the PIN or the device secret.
  EXPECT_THAT(crypto::recovery_code::decode(enrollment.recovery_code.view()),
              testing_support::IsOkAnd(enrollment.master_key));
  EXPECT_THAT(service_->reveal_recovery_code(pin("123456", enrollment.device_secret)),
              testing_support::IsOkAnd(enrollment.recovery_code));

  // A second creation changes nothing.
  const auto before = storage_->read_vault_entry("record");
  EXPECT_THAT(service_->create_with_pin("654321"), IsError(VaultError(Kind::AlreadyExists)));
  // Comparing the raw entry covers the whole stored record, including parts that have no assertion
  // of their own.
  EXPECT_EQ(storage_->read_vault_entry("record"), before);
}

TEST_F(VaultServiceTest, LockoutTable) {
  auto enrollment = create();
  // One entry for each wrong PIN in a row. The first four count down the tries left; from the
  // fifth on the wait is 30 s doubled each time, 30 * 2^(n - 5). For n = 11 that is 1920 s; n = 12
  // would give 3840 s and is held at 3600 s, as is n = 13.
  const std::vector<VaultError> expected = {
      VaultError::WrongCredential(4), VaultError::WrongCredential(3), VaultError::WrongCredential(2),
      VaultError::WrongCredential(1), VaultError::LockedOut(30),     VaultError::LockedOut(60),
      VaultError::LockedOut(120),     VaultError::LockedOut(240),    VaultError::LockedOut(480),
      VaultError::LockedOut(960),     VaultError::LockedOut(1920),   VaultError::LockedOut(3600),
      VaultError::LockedOut(3600),
  };
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const std::uint32_t n = static_cast<std::uint32_t>(i + 1);
    EXPECT_THAT(service_->unlock(pin("000000", enrollment.device_secret)), IsError(expected[i])) << "n = " << n;
    EXPECT_EQ(record().lockout.failures, n);
    // The fifth failure is the first to start a lock-out, so the checks on its end and its
    // refusals begin here.
    if (n >= 5) {
      const std::uint64_t wait = expected[i].number();
      // The record keeps the end as an absolute time. It can be computed from kStart because each
      // round begins with the clock at that instant.
      EXPECT_EQ(record().lockout.locked_until, kStart + static_cast<std::int64_t>(wait));
      EXPECT_THAT(service_->status(), testing_support::IsOkAnd(VaultStatus{VaultStatus::Kind::LockedOut, wait}));
      // While it runs, even the right PIN is refused, uncounted, with the seconds left.
      advance(static_cast<std::int64_t>(wait) - 1);
      EXPECT_THAT(service_->unlock(pin("123456", enrollment.device_secret)), IsError(VaultError::LockedOut(1)));
      EXPECT_EQ(record().lockout.failures, n);
      advance(1);
      // The end itself is already outside the lock-out: at wait - 1 one second was left, and at
      // wait the vault is merely locked. The failure count stays at n.
      EXPECT_THAT(service_->status(), testing_support::IsOkAnd(VaultStatus{VaultStatus::Kind::Locked}));
      // Keep every lock-out of the table starting at the same instant.
      advance(-static_cast<std::int64_t>(wait));
      auto rec = record();
      // With the clock back at kStart the stored end lies in the future again and would refuse the
      // next guess. Setting it to the present instant ends the lock-out while keeping the failure
      // count, so the next round is failure n + 1.
      rec.lockout.locked_until = kStart;
      ASSERT_THAT(service_->save(rec), IsOk());
    }
  }
  EXPECT_EQ(VaultError::LockedOut(30).message(), "too many failed attempts, retry in 30 s");
  EXPECT_EQ(VaultError::WrongCredential(4).message(), "wrong credential, 4 attempts left before lockout");

  // The right PIN after the lock-out clears the count; the next wrong one starts over.
  ASSERT_THAT(service_->unlock(pin("123456", enrollment.device_secret)), IsOk());
  EXPECT_EQ(record().lockout, Lockout{});
  EXPECT_THAT(service_->unlock(pin("000000", enrollment.device_secret)), IsError(VaultError::WrongCredential(4)));
}

TEST_F(VaultServiceTest, AfterTheFirstLockoutEveryWrongPinStartsALongerOne) {
  auto enrollment = create();
  for (int i = 0; i < 5; ++i) (void)service_->unlock(pin("000000", enrollment.device_secret));
  // Waiting out the lock-out ends the refusals but leaves the count at five, so the next wrong PIN
  // is the sixth and costs 60 s at once, without four new tries.
  advance(30);
  EXPECT_THAT(service_->unlock(pin("000000", enrollment.device_secret)), IsError(VaultError::LockedOut(60)));
  advance(60);
  EXPECT_THAT(service_->unlock(pin("123456", enrollment.device_secret)), IsOk());
}

TEST_F(VaultServiceTest, ClockSetBackDoesNotStretchTheLockout) {
  auto enrollment = create();
  for (int i = 0; i < 5; ++i) (void)service_->unlock(pin("000000", enrollment.device_secret));
  advance(-86'400);  // the clock goes back a day during a 30-second lock-out
  // The stored end is kStart + 30, which is now 86,430 s away. The wait is cut to 30 s, the full
  // length of a lock-out after five failures.
  EXPECT_THAT(service_->status(), testing_support::IsOkAnd(VaultStatus{VaultStatus::Kind::LockedOut, 30}));
  EXPECT_THAT(service_->unlock(pin("123456", enrollment.device_secret)), IsError(VaultError::LockedOut(30)));
  // This works only if the shortened end was stored. Measured from the old end, 86,400 s would
  // still remain and would be cut to 30 s once more.
  advance(30);
  EXPECT_THAT(service_->unlock(pin("123456", enrollment.device_secret)), IsOk());
}

TEST_F(VaultServiceTest, StatusAnswersEvenWhenTheShortenedLockoutCannotBeSaved) {
  auto enrollment = create();
  for (int i = 0; i < 5; ++i) (void)service_->unlock(pin("000000", enrollment.device_secret));
  advance(-86'400);
  // The hook is asked at each fault point, and false makes that step fail. Reads still work, but
  // no write can be committed until the hook is removed.
  storage_->set_fault_hook([](storage::FaultPoint point) { return point != storage::FaultPoint::commit; });
  // Status wants to store the shortened end here. The failing commit is not passed on; the caller
  // still gets the right wait.
  EXPECT_THAT(service_->status(), testing_support::IsOkAnd(VaultStatus{VaultStatus::Kind::LockedOut, 30}));
  storage_->set_fault_hook(nullptr);
}

TEST_F(VaultServiceTest, BiometricUnlock) {
  auto enrollment = create();
  const crypto::SecretKey& secret = enrollment.device_secret;
  // A key of the right length, so create() accepts it, but one that no slot was sealed with. The
  // refusal therefore has to come from the service.
  auto unknown = BiometricUnlock::create(std::vector<std::uint8_t>(32, 0x42));
  ASSERT_THAT(unknown, IsOk());
  // No biometric slot yet: rejected, never counted.
  EXPECT_THAT(service_->unlock(*unknown), IsError(VaultError(Kind::KeyRejected)));
  EXPECT_EQ(record().lockout.failures, 0u);
  EXPECT_THAT(service_->biometrics_enabled(), testing_support::IsOkAnd(false));

  // Enabling needs the PIN, since the master key must be opened before it can be sealed again for
  // the new slot. The returned key is what later unlocks that slot.
  auto key = service_->enable_biometrics(pin("123456", secret));
  ASSERT_THAT(key, IsOk());
  EXPECT_THAT(service_->biometrics_enabled(), testing_support::IsOkAnd(true));
  // The new slot is appended after the PIN slot. It stores the costs too, although the biometric
  // derivation ignores them.
  EXPECT_EQ(record().slots[1].kdf, kLight);
  auto bio = BiometricUnlock::create(key->bytes());
  ASSERT_THAT(bio, IsOk());
  auto unlocked = service_->unlock(*bio);
  ASSERT_THAT(unlocked, IsOk());
  EXPECT_EQ(unlocked->master_key, enrollment.master_key);
  // A wrong biometric key is refused without being counted even when a biometric slot exists; only
  // PIN attempts use up tries.
  EXPECT_THAT(service_->unlock(*unknown), IsError(VaultError(Kind::KeyRejected)));
  EXPECT_EQ(record().lockout.failures, 0u);

  // A running lock-out refuses the biometric key too.
  for (int i = 0; i < 5; ++i) (void)service_->unlock(pin("000000", secret));
  EXPECT_THAT(service_->unlock(*bio), IsError(VaultError::LockedOut(30)));
  advance(30);
  ASSERT_THAT(service_->unlock(*bio), IsOk());
  // A biometric unlock clears the failure count just as the right PIN does.
  EXPECT_EQ(record().lockout, Lockout{});

  ASSERT_THAT(service_->disable_biometrics(), IsOk());
  EXPECT_THAT(service_->biometrics_enabled(), testing_support::IsOkAnd(false));
  EXPECT_THAT(service_->unlock(*bio), IsError(VaultError(Kind::KeyRejected)));
  // Disabling again with no biometric slot left succeeds, so callers need not ask first.
  ASSERT_THAT(service_->disable_biometrics(), IsOk());
}

TEST_F(VaultServiceTest, ChangePinNeedsTheNewPinWithTheNewSecret) {
  auto enrollment = create();
  const auto& old_secret = enrollment.device_secret;
  auto bio_key = service_->enable_biometrics(pin("123456", old_secret));
  ASSERT_THAT(bio_key, IsOk());

  EXPECT_THAT(service_->change_pin(pin("123456", old_secret), "12345"), IsError(VaultError(Kind::InvalidPinFormat)));
  auto new_secret = service_->change_pin(pin("123456", old_secret), "654321");
  ASSERT_THAT(new_secret, IsOk());
  EXPECT_NE(*new_secret, old_secret);

  // Pairs a PIN with the device secret it is tried with. The pointers refer to secrets that
  // outlive the loop.
  struct Attempt {
    const char* pin;
    const crypto::SecretKey* secret;
  };
  std::uint32_t failures = 0;
  // The old pair and both mixtures of old and new must fail, which shows that PIN and device
  // secret were replaced together and that neither half works without its partner.
  for (const Attempt& a : {Attempt{"123456", &old_secret}, Attempt{"123456", &*new_secret}, Attempt{"654321", &old_secret}}) {
    EXPECT_THAT(service_->unlock(pin(a.pin, *a.secret)), IsError(VaultError::WrongCredential(4 - failures)));
    // The increment inside the check runs once and feeds the next round, so the expected tries
    // left go 4, 3, 2.
    EXPECT_EQ(record().lockout.failures, ++failures);
  }
  auto unlocked = service_->unlock(pin("654321", *new_secret));
  ASSERT_THAT(unlocked, IsOk());
  EXPECT_EQ(unlocked->master_key, enrollment.master_key);
  // The biometric slot stays.
  EXPECT_THAT(service_->unlock(*BiometricUnlock::create(bio_key->bytes())), IsOk());
}

TEST_F(VaultServiceTest, WrongPinInPinOperationsCounts) {
  auto enrollment = create();
  const auto wrong = pin("111111", enrollment.device_secret);
  // One counter serves all the operations that take a PIN: the five calls below continue a single
  // countdown, and the last one starts the lock-out.
  EXPECT_THAT(service_->reauthenticate(wrong), IsError(VaultError::WrongCredential(4)));
  EXPECT_THAT(service_->reveal_recovery_code(wrong), IsError(VaultError::WrongCredential(3)));
  // The new PIN is well formed, so the refusal comes from the wrong current PIN and not from the
  // format check.
  EXPECT_THAT(service_->change_pin(wrong, "222222"), IsError(VaultError::WrongCredential(2)));
  EXPECT_THAT(service_->enable_biometrics(wrong), IsError(VaultError::WrongCredential(1)));
  EXPECT_THAT(service_->rekeyed_record(wrong, enrollment.master_key), IsError(VaultError::LockedOut(30)));
}

TEST_F(VaultServiceTest, ConcurrentWrongPinsAreEachCounted) {
  auto enrollment = create();
  constexpr int kThreads = 8;
  // One element per thread, sized beforehand, so the threads write to separate objects and need no
  // lock.
  std::vector<std::optional<VaultError>> errors(kThreads);
  {
    // The threads join when this vector is destroyed at the end of the inner block, which must
    // happen before the errors are read.
    std::vector<std::jthread> threads;
    for (int i = 0; i < kThreads; ++i) {
      // The index is captured by value because the loop changes it while the threads run.
      threads.emplace_back([&, i] {
        auto p = PinUnlock::create("999999", enrollment.device_secret.bytes());
        auto unlocked = service_->unlock(*p);
        if (!unlocked) errors[static_cast<std::size_t>(i)] = unlocked.error();
      });
    }
  }
  // Exactly five guesses were tried: four told how many remain, the fifth started
  // the lock-out, and the rest were refused untried.
  int wrong = 0, locked = 0;
  for (const auto& e : errors) {
    ASSERT_TRUE(e.has_value());
    if (e->kind() == Kind::WrongCredential) ++wrong;
    if (e->kind() == Kind::LockedOut) ++locked;
  }
  EXPECT_EQ(wrong, 4);
  // With eight threads that makes four: the guess that started the lock-out and three refused
  // after it.
  EXPECT_EQ(locked, kThreads - 4);
  EXPECT_EQ(record().lockout.failures, 5u);
}

TEST_F(VaultServiceTest, RestoreOntoTheSameVault) {
  auto enrollment = create();
  const crypto::SecretKey& secret = enrollment.device_secret;
  ASSERT_THAT(service_->enable_biometrics(pin("123456", secret)), IsOk());
  // Leaves a lock-out running. The clock does not move afterwards, so the restore below succeeds
  // during it: the recovery code is not held up by failed PINs.
  for (int i = 0; i < 5; ++i) (void)service_->unlock(pin("000000", secret));

  EXPECT_THAT(service_->restore_with_pin(enrollment.recovery_code.view(), "12a456", false),
              IsError(VaultError(Kind::InvalidPinFormat)));
  // Both arguments are bad, and the PIN error wins: the new PIN's format is checked before the
  // recovery code.
  EXPECT_THAT(service_->restore_with_pin("not a code", "12a456", false), IsError(VaultError(Kind::InvalidPinFormat)));
  EXPECT_THAT(service_->restore_with_pin("not a code", "123456", false), IsError(VaultError(Kind::InvalidRecoveryCode)));

  auto restored = service_->restore_with_pin(enrollment.recovery_code.view(), "777777", false);
  ASSERT_THAT(restored, IsOk());
  EXPECT_FALSE(restored->wiped_other_vault);
  EXPECT_EQ(restored->enrollment.device_id, enrollment.device_id);
  // The code fits the vault already here, so the device id is kept, while the PIN slot is made
  // anew under a fresh device secret.
  EXPECT_NE(restored->enrollment.device_secret, enrollment.device_secret);
  const VaultRecord rec = record();
  EXPECT_EQ(rec.lockout, Lockout{});
  // The biometric slot is gone after a restore and has to be enabled again.
  ASSERT_EQ(rec.slots.size(), 1u);
  EXPECT_EQ(rec.slots[0].kind, SlotKind::Pin);
  auto unlocked = service_->unlock(pin("777777", restored->enrollment.device_secret));
  ASSERT_THAT(unlocked, IsOk());
  EXPECT_EQ(unlocked->master_key, enrollment.master_key);
}

TEST_F(VaultServiceTest, RestoreOntoAnotherVault) {
  auto mine = create();
  // The code of a vault made elsewhere.
  const crypto::SecretText other_code = crypto::recovery_code::encode(*crypto::SecretKey::random());
  const auto before = storage_->read_vault_entry("record");
  // The last argument permits replacing a different vault. Without it a valid code for another
  // master key is refused and the record stays as it was.
  EXPECT_THAT(service_->restore_with_pin(other_code.view(), "123456", false),
              IsError(VaultError(Kind::RecoveryCodeMismatch)));
  EXPECT_EQ(storage_->read_vault_entry("record"), before);

  auto restored = service_->restore_with_pin(other_code.view(), "123456", true);
  ASSERT_THAT(restored, IsOk());
  EXPECT_TRUE(restored->wiped_other_vault);
  EXPECT_NE(restored->enrollment.device_id, mine.device_id);
  EXPECT_EQ(record().device_id, restored->enrollment.device_id);
  // The digits match the new vault's PIN, but the device secret belongs to the replaced one, so
  // the slot does not open. Four tries left also shows that the new record started at zero
  // failures.
  EXPECT_THAT(service_->unlock(pin("123456", mine.device_secret)), IsError(VaultError::WrongCredential(4)));
}

TEST_F(VaultServiceTest, RestoreOnANewDevice) {
  const crypto::SecretText code = crypto::recovery_code::encode(*crypto::SecretKey::random());
  // With no record present there is nothing to overwrite, so the restore succeeds without
  // permission to wipe and reports no wiped vault.
  auto restored = service_->restore_with_pin(code.view(), "123456", false);
  ASSERT_THAT(restored, IsOk());
  EXPECT_FALSE(restored->wiped_other_vault);
  EXPECT_THAT(service_->unlock(pin("123456", restored->enrollment.device_secret)), IsOk());
}

TEST_F(VaultServiceTest, SlotMovedToAnotherDeviceIdDoesNotOpen) {
  auto enrollment = create();
  auto rec = record();
  // The device id is part of the associated data each slot is sealed with. Changing it in the
  // record makes the untouched slot fail to open even with the right PIN, and that looks like a
  // wrong credential.
  rec.device_id = protocol::DeviceId(protocol::DeviceId::Bytes{1, 2, 3});
  ASSERT_THAT(service_->save(rec), IsOk());
  EXPECT_THAT(service_->unlock(pin("123456", enrollment.device_secret)), IsError(VaultError::WrongCredential(4)));
}

TEST_F(VaultServiceTest, RekeyedRecordIsReturnedNotSaved) {
  auto enrollment = create();
  const crypto::SecretKey& secret = enrollment.device_secret;
  ASSERT_THAT(service_->enable_biometrics(pin("123456", secret)), IsOk());
  const auto before = storage_->read_vault_entry("record");
  auto new_key = crypto::SecretKey::random();
  ASSERT_THAT(new_key, IsOk());
  // Returns the serialized record for the new master key and leaves storing it to the caller. The
  // new key takes effect once those bytes are written to the "record" entry, as below.
  auto bytes = service_->rekeyed_record(pin("123456", secret), *new_key);
  ASSERT_THAT(bytes, IsOk());
  EXPECT_EQ(storage_->read_vault_entry("record"), before);

  ASSERT_THAT(storage_->write_vault_entry("record", *bytes), IsOk());
  auto unlocked = service_->unlock(pin("123456", secret));
  ASSERT_THAT(unlocked, IsOk());
  EXPECT_EQ(unlocked->master_key, *new_key);
  EXPECT_EQ(unlocked->device_id, enrollment.device_id);
  // The rekeyed record has no biometric slot.
  EXPECT_THAT(service_->biometrics_enabled(), testing_support::IsOkAnd(false));
}

TEST_F(VaultServiceTest, AFailedSaveIsReportedAndChangesNothing) {
  auto enrollment = create();
  const auto before = storage_->read_vault_entry("record");
  storage_->set_fault_hook([](storage::FaultPoint point) { return point != storage::FaultPoint::commit; });
  auto wrong = service_->unlock(pin("000000", enrollment.device_secret));
  ASSERT_FALSE(wrong.has_value());
  // A wrong PIN has to be counted, so the failing save is what the caller hears about, not the
  // number of tries left.
  EXPECT_EQ(wrong.error().kind(), Kind::Storage);
  EXPECT_THAT(wrong.error().message(), testing::StartsWith("database error: "));
  EXPECT_EQ(service_->change_pin(pin("123456", enrollment.device_secret), "654321").error().kind(), Kind::Storage);
  storage_->set_fault_hook(nullptr);
  EXPECT_EQ(storage_->read_vault_entry("record"), before);
}

// The count is saved before the PIN is stretched. While it cannot be saved, every
// attempt, right or wrong, is refused untried, so failing writes tell an attacker nothing;
// once writes work again the count goes on from where it was.
TEST_F(VaultServiceTest, AnAttemptWhoseCountCannotBeSavedIsRefusedUntried) {
  auto enrollment = create();
  storage_->set_fault_hook([](storage::FaultPoint point) { return point != storage::FaultPoint::commit; });
  // Five tries for each PIN would be enough to start a lock-out if any of them were counted.
  for (const char* digits : {"000000", "111111", "222222", "123456"}) {
    for (int i = 0; i < 5; ++i) {
      auto refused = service_->unlock(pin(digits, enrollment.device_secret));
      ASSERT_FALSE(refused.has_value()) << digits;
      EXPECT_EQ(refused.error().kind(), Kind::Storage) << digits;
    }
  }
  storage_->set_fault_hook(nullptr);
  EXPECT_EQ(record().lockout, Lockout{});
  EXPECT_THAT(service_->unlock(pin("000000", enrollment.device_secret)), IsError(VaultError::WrongCredential(4)));
  EXPECT_THAT(service_->unlock(pin("123456", enrollment.device_secret)), IsOk());
  EXPECT_EQ(record().lockout, Lockout{});
}

// A process that ends while the PIN is being stretched has already paid for the attempt,
// and the lock-out it starts.
TEST_F(VaultServiceTest, TheAttemptIsCountedBeforeThePinIsStretched) {
  auto enrollment = create();
  // Four failures make the next attempt the fifth, the one that starts a lock-out unless it
  // succeeds.
  for (int i = 0; i < 4; ++i) (void)service_->unlock(pin("000000", enrollment.device_secret));
  // Wraps a real PIN method and runs a callback at the moment the service asks for the key, before
  // any stretching. That exposes the stored state in the middle of an unlock.
  struct Observing final : UnlockMethod {
    Observing(PinUnlock method, std::function<void()> observe) : inner(std::move(method)), seen(std::move(observe)) {}
    SlotKind slot_kind() const override { return SlotKind::Pin; }
    result::Result<crypto::SecretKey, VaultError> key_encryption_key(const Salt& salt,
                                                                     const crypto::KdfParams& kdf) const override {
      seen();
      return inner.key_encryption_key(salt, kdf);
    }
    PinUnlock inner;
    std::function<void()> seen;
  };
  Lockout during;
  // The callback loads the record while unlock() is still running, so load() must not wait for
  // anything unlock() holds.
  const Observing right(pin("123456", enrollment.device_secret), [&] { during = record().lockout; });
  ASSERT_THAT(service_->unlock(right), IsOk());
  // Even the right PIN is first stored as the fifth failure with its 30 s lock-out; success then
  // clears both.
  EXPECT_EQ(during, (Lockout{5, kStart + 30}));
  EXPECT_EQ(record().lockout, Lockout{});
}

// The recovery code is the master key: neither may be left in memory released by the
// service's operations.
TEST_F(VaultServiceTest, NoRecoveryCodeOrMasterKeyIsLeftInReleasedMemory) {
  if (!testing_support::residue::kResidueScans)
    GTEST_SKIP() << "the sanitizer's runtime keeps the allocation functions: no scan of released memory";
  auto enrollment = create();
  const std::string_view code = enrollment.recovery_code.view();
  {
    // Looks for two byte strings: the text of the code and the raw bytes of the key. Both stay
    // alive in the enrollment, outside the scanned operations.
    testing_support::residue::Scan scan({std::span(reinterpret_cast<const std::uint8_t*>(code.data()), code.size()),
                        enrollment.master_key.bytes()});
    {
      auto revealed = service_->reveal_recovery_code(pin("123456", enrollment.device_secret));
      ASSERT_TRUE(revealed.has_value());
      EXPECT_TRUE(*revealed == enrollment.recovery_code);
      auto unlocked = service_->unlock(pin("123456", enrollment.device_secret));
      ASSERT_TRUE(unlocked.has_value());
      auto restored = service_->restore_with_pin(code, "654321", false);
      ASSERT_TRUE(restored.has_value());
      EXPECT_TRUE(restored->enrollment.recovery_code == enrollment.recovery_code);
    }
    // Read after the inner block has ended, so the memory released by destroying the three results
    // is covered too.
    EXPECT_EQ(scan.found_count(), 0);
  }
}

// The log is emptied into the file after each write of the record, and erased rows are
// overwritten there: after a PIN change the old slot is in neither.
TEST_F(VaultServiceTest, APinChangeLeavesNoOldSlotInTheFiles) {
  auto enrollment = create();
  const std::vector<std::uint8_t> wrapped = record().slots[0].wrapped;
  const std::string old_slot(wrapped.begin(), wrapped.end());
  // The database file and its write-ahead log, which SQLite names by adding "-wal".
  const std::string files[] = {path_.string(), path_.string() + "-wal"};
  // Proves that the search can find the slot at all; otherwise its absence after the change would
  // mean nothing. Either file may hold it at this point.
  EXPECT_TRUE(storage::testing::file_holds(files[0], old_slot) || storage::testing::file_holds(files[1], old_slot));
  ASSERT_THAT(service_->change_pin(pin("123456", enrollment.device_secret), "654321"), IsOk());
  for (const auto& file : files) EXPECT_FALSE(storage::testing::file_holds(file, old_slot)) << file;
}

TEST_F(VaultServiceTest, ASlotThatOpensToTheWrongContent) {
  auto enrollment = create();
  const auto method = pin("123456", enrollment.device_secret);
  // Reseals the PIN slot under its own key with other content.
  auto reseal = [&](std::vector<std::uint8_t> content) {
    auto rec = record();
    KeySlot& slot = rec.slots[0];
    auto kek = method.key_encryption_key(slot.salt, slot.kdf);
    ASSERT_THAT(kek, IsOk());
    // Uses the same associated data as the service, so the box opens normally and the test reaches
    // the checks on its content.
    auto box = crypto::aead::seal(*kek, content, slot_associated_data(SlotKind::Pin, rec.device_id));
    ASSERT_THAT(box, IsOk());
    slot.wrapped = std::move(*box);
    ASSERT_THAT(service_->save(rec), IsOk());
  };
  // Not a key at all: the record is damaged, and the PIN was right, so nothing is counted.
  reseal(std::vector<std::uint8_t>(31, 0x01));
  EXPECT_THAT(service_->unlock(method), IsError(VaultError::Crypto(crypto::CryptoError::InvalidKey)));
  // The attempt was counted before stretching, so a count of zero means it was taken back.
  EXPECT_EQ(record().lockout.failures, 0u);
  // A key that fails the key check is refused and counted like a wrong PIN.
  reseal(std::vector<std::uint8_t>(32, 0x01));
  // The content has a key's length and opens under the right PIN, but its key check differs from
  // the one in the record.
  EXPECT_THAT(service_->unlock(method), IsError(VaultError::WrongCredential(4)));
  EXPECT_EQ(record().lockout.failures, 1u);
}

TEST_F(VaultServiceTest, ADamagedSlotCostEndsTheUnlockUncounted) {
  auto enrollment = create();
  auto rec = record();
  // Costs far above kMaxPinKdf, as a damaged record might hold. They are refused before any memory
  // is allocated for stretching, and the attempt is not kept in the count.
  rec.slots[0].kdf = {0xFFFF'FFFF, 0xFFFF'FFFF, 0xFF'FFFF};
  ASSERT_THAT(service_->save(rec), IsOk());
  EXPECT_THAT(service_->unlock(pin("123456", enrollment.device_secret)),
              IsError(VaultError::Crypto(crypto::CryptoError::InvalidKdfParams)));
  EXPECT_EQ(record().lockout.failures, 0u);
}

TEST_F(VaultServiceTest, UnreadableRecordIsCorrupt) {
  ASSERT_THAT(storage_->write_vault_entry("record", std::vector<std::uint8_t>{1, 2, 3}), IsOk());
  // An entry that exists but cannot be parsed is an error, distinct from Missing, so a damaged
  // vault is not taken for an absent one.
  EXPECT_THAT(service_->status(), IsError(VaultError(Kind::CorruptRecord)));
  EXPECT_EQ(VaultError(Kind::CorruptRecord).message(), "the vault record is corrupted");
}

}  // namespace
}  // namespace foundation::vault
