/*
 * Exercises App and Session through their public calls on real databases in temporary folders,
 * with a clock the tests move by hand. AppTest opens the App without a runtime and covers folders,
 * errors, preferences and access states; SessionTest adds the runtime, a loopback transport and
 * running sessions. The failure tests share one method: a storage hook counts or fails steps, is
 * removed, and then the state left behind is checked. Sync work runs on other threads, so tests
 * that depend on it poll up to a deadline.
 */
#include "app/app.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>
#include <vector>

#include "app/session.h"
#include "foundation/clock/fake_clock.h"
#include "foundation/sync/link/timings.h"
#include "foundation/sync/transport/lan.h"
#include "app_runtime_fixture.h"
#include "foundation/storage/tests/storage_fixture.h"
#include "runtime/runtime.h"
#include "testing/result_matchers.h"

namespace app {
namespace {

using foundation::vault::VaultError;
using testing_support::IsError;
using testing_support::IsOk;
using testing_support::IsOkAnd;

// SessionTest cases also set the clock to times counted from here, while their clock starts at the
// fixture's kClockStart, so the two values must stay equal.
constexpr std::int64_t kStart = 1'800'000'000;

// A fresh folder per test in `dir_`; the App makes its own data folder inside it.
class AppTest : public foundation::storage::testing::StorageTest {
 protected:
  void SetUp() override {
    StorageTest::SetUp();
    clock_ = std::make_shared<foundation::clock::FakeClock>(*calendar::UtcDateTime::from_unix(kStart, 0));
  }

  AppConfig config(std::filesystem::path dir, std::string platform = "linux") const {
    AppConfig c;
    c.data_dir = std::move(dir);
    c.platform = std::move(platform);
    c.device_name = "test";
    // 8 KiB, one pass and one lane, against 64 MiB and three passes in production; Argon2 accepts
    // no less memory for one lane.
    c.pin_kdf = {8, 1, 1};
    return c;
  }

  std::unique_ptr<App> open(std::filesystem::path dir) {
    // No runtime is passed, so these Apps can be opened and queried but are not used to run
    // sessions.
    auto app = App::open(config(std::move(dir)), clock_);
    EXPECT_THAT(app, IsOk());
    // A failed open is recorded and gives null, so callers check the pointer before using it.
    return app ? std::move(*app) : nullptr;
  }

  // Shared with the opened Apps: setting it in a test moves the time they see.
  std::shared_ptr<foundation::clock::FakeClock> clock_;
};

// The near misses matter here: "iOS" differs only in case and "android " only by a trailing space,
// and both must fall back to desktop.
TEST(AppEditionTest, OnlyExactMobileNamesAreMobile) {
  const std::pair<const char*, AppEdition> cases[] = {
      {"ios", AppEdition::mobile},      {"android", AppEdition::mobile},   {"iOS", AppEdition::desktop},
      {"Android", AppEdition::desktop}, {"android ", AppEdition::desktop}, {"linux", AppEdition::desktop},
      {"macos", AppEdition::desktop},   {"", AppEdition::desktop},
  };
  for (const auto& [platform, edition] : cases) {
    AppConfig c;
    c.platform = platform;
    EXPECT_EQ(c.edition(), edition) << "'" << platform << "'";
  }
  // The other tests replace this cost with a light one, so the production default is checked on an
  // untouched config.
  EXPECT_EQ(AppConfig{}.pin_kdf, (foundation::crypto::KdfParams{65536, 3, 1}));
  EXPECT_EQ(AppConfig{}.storage.synchronous, foundation::storage::Synchronous::full);
}

TEST_F(AppTest, OpenCreatesNestedFoldersAndReusesTheDatabase) {
  const auto dir = dir_ / "a" / "b" / "c";
  {
    // The inner block destroys this App before the same folder is opened again, so the second one
    // has to read the preference from disk.
    auto app = open(dir);
    ASSERT_NE(app, nullptr);
    EXPECT_TRUE(std::filesystem::is_directory(dir));
    EXPECT_TRUE(std::filesystem::exists(dir / kDatabaseFileName));
    EXPECT_EQ(app->edition(), AppEdition::desktop);
    ASSERT_THAT(app->set_zoom_preference(foundation::preferences::ZoomPreference::percent90), IsOk());
  }
  // The platform changes between the two openings: the edition follows the config passed in, while
  // the zoom comes from the database.
  auto again = App::open(config(dir, "ios"), clock_);
  ASSERT_THAT(again, IsOk());
  EXPECT_EQ((*again)->edition(), AppEdition::mobile);
  EXPECT_THAT((*again)->zoom_preference(), IsOkAnd(foundation::preferences::ZoomPreference::percent90));
}

// Whoever made the data folder, and whatever the umask, it is the owner's alone once the
// App has opened it; the folders above it keep their modes.
TEST_F(AppTest, TheDataFolderIsPrivate) {
  using std::filesystem::perms;
  const auto permissions = [](const std::filesystem::path& p) { return std::filesystem::status(p).permissions(); };
  const auto fresh = dir_ / "parent" / "fresh";
  ASSERT_NE(open(fresh), nullptr);
  // owner_all is mode 0700: no rights for group or others.
  EXPECT_EQ(permissions(fresh), perms::owner_all);
  // The exact mode of the parent depends on the umask, so only some remaining owner right is asked
  // for.
  EXPECT_NE(permissions(dir_ / "parent") & perms::owner_all, perms::none);

  const auto loose = dir_ / "loose";
  std::filesystem::create_directories(loose);
  // Mode 0755, set explicitly so that the umask plays no part; opening must tighten a folder that
  // already exists.
  std::filesystem::permissions(loose, perms::owner_all | perms::group_read | perms::group_exec | perms::others_read |
                                          perms::others_exec);
  ASSERT_NE(open(loose), nullptr);
  EXPECT_EQ(permissions(loose), perms::owner_all);
}

TEST_F(AppTest, AFileInTheWayIsADataFolderError) {
  const auto file = dir_ / "file";
  std::ofstream(file) << "x";
  // The path is either a file itself or lies below one. Both end in the same system error,
  // ENOTDIR, which is 20 on Linux.
  for (const auto& dir : {file, file / "sub"}) {
    auto app = App::open(config(dir), clock_);
    ASSERT_FALSE(app.has_value()) << dir;
    EXPECT_EQ(app.error().kind(), AppError::Kind::DataFolder);
    EXPECT_EQ(app.error().message(), "the data folder cannot be used: Not a directory (os error 20)")
        << dir;
  }
}

TEST_F(AppTest, AnUnusableDatabaseIsAStorageError) {
  // A directory takes the place of the database file: the data folder itself is usable, so the
  // failure has to come from the storage layer.
  std::filesystem::create_directories(dir_ / kDatabaseFileName);
  auto app = App::open(config(dir_), clock_);
  ASSERT_FALSE(app.has_value());
  EXPECT_EQ(app.error().kind(), AppError::Kind::Storage);
  EXPECT_THAT(app.error().message(), testing::StartsWith("database error: "));
}

TEST_F(AppTest, AccessStateFollowsTheVault) {
  auto app = open(dir_);
  ASSERT_NE(app, nullptr);
  EXPECT_THAT(app->access_state(), IsOkAnd(AppAccess{AppAccess::Kind::Missing}));
  EXPECT_THAT(app->session(), IsError(AppError(AppError::Kind::Locked)));
  EXPECT_EQ(app->session().error().message(), "the vault is locked");

  // Created through the vault service and not through App::create_vault, so no session starts and
  // the state goes from Missing to Locked.
  auto enrollment = app->vault().create_with_pin("123456");
  ASSERT_THAT(enrollment, IsOk());
  EXPECT_THAT(app->access_state(), IsOkAnd(AppAccess{AppAccess::Kind::Locked}));
  for (int i = 0; i < 5; ++i) {
    // The device secret is right and only the PIN is wrong, so each round is a real failed attempt
    // and not a malformed credential.
    auto wrong = foundation::vault::PinUnlock::create("000000", enrollment->device_secret.bytes());
    ASSERT_THAT(wrong, IsOk());
    (void)app->vault().unlock(*wrong);
  }
  // The fifth failure starts a lock-out of 30 seconds, none of which has passed on the fake clock.
  EXPECT_THAT(app->access_state(), IsOkAnd(AppAccess{AppAccess::Kind::LockedOut, 30}));
  // 12 of the 30 seconds are gone, which leaves 18.
  clock_->set(*calendar::UtcDateTime::from_unix(kStart + 12, 0));
  EXPECT_THAT(app->access_state(), IsOkAnd(AppAccess{AppAccess::Kind::LockedOut, 18}));
  // The lock-out ends at exactly 30 seconds, not one second later.
  clock_->set(*calendar::UtcDateTime::from_unix(kStart + 30, 0));
  EXPECT_THAT(app->access_state(), IsOkAnd(AppAccess{AppAccess::Kind::Locked}));

  // One byte is no readable record. The state must be an error then, since Missing would invite
  // the creation of a new vault over the old one.
  ASSERT_THAT(app->storage()->write_vault_entry("record", std::vector<std::uint8_t>{1}), IsOk());
  EXPECT_THAT(app->access_state(), IsError(AppError(VaultError(VaultError::Kind::CorruptRecord))));
}

TEST_F(AppTest, WrappedErrorsShowTheirOwnText) {
  EXPECT_EQ(AppError(VaultError(VaultError::Kind::Missing)).message(), "no vault exists on this device");
  EXPECT_EQ(AppError(VaultError::LockedOut(30)).message(), "too many failed attempts, retry in 30 s");
  EXPECT_EQ(AppError(AppError::Kind::SelfRemoval).message(), "a device cannot remove itself");
  EXPECT_EQ(AppError(foundation::sync::RelayUrlError::Insecure).message(),
            "unencrypted ws:// is only allowed on a local network");
  // Three layers: a storage error inside a document error inside an AppError. The kind names the
  // layer wrapped last, and the text passes through unchanged.
  const foundation::crdt::DocumentError document(foundation::storage::StorageError::resealed());
  const AppError wrapped(document);
  EXPECT_EQ(wrapped.kind(), AppError::Kind::Document);
  EXPECT_EQ(wrapped.message(), document.message());
  // detail gives null when another type is held, so the pointer is checked before the comparison.
  ASSERT_NE(wrapped.detail<foundation::crdt::DocumentError>(), nullptr);
  EXPECT_EQ(*wrapped.detail<foundation::crdt::DocumentError>(), document);

  auto app = open(dir_);
  ASSERT_NE(app, nullptr);
  // 4096 bytes is the longest layout accepted: one more is refused here, and the exact limit is
  // stored below.
  auto too_large = app->set_journal_columns_preference(std::string(4097, 'x'));
  EXPECT_THAT(too_large, IsError(AppError(foundation::preferences::PreferenceError::TooLarge())));
  EXPECT_EQ(too_large.error().message(), "the value is too large");
  ASSERT_THAT(app->set_journal_columns_preference(std::string(4096, 'x')), IsOk());
  // The cast gets a number past the type system, so the setter has to check the range itself.
  EXPECT_THAT(app->set_theme_preference(static_cast<foundation::preferences::ThemePreference>(7)),
              IsError(AppError(foundation::preferences::PreferenceError::InvalidValue())));
  EXPECT_THAT(app->journal_columns_preference(), IsOkAnd(std::optional<std::string>(std::string(4096, 'x'))));
}

// The App's vault operations and session start, on a real data folder with the async
// runtime.
using Kind = AppAccess::Kind;

constexpr std::int64_t kDay = 86'400;
constexpr std::string_view kPin = "123456";

// The span only views the key's bytes, so the key must outlive it.
std::span<const std::uint8_t> bytes_of(const foundation::crypto::SecretKey& key) { return key.bytes(); }

AppError vault_error(VaultError::Kind kind) { return AppError(VaultError(kind)); }

// Each App opened here is kept by the fixture, so a test can run several devices side by side and
// hold plain references to them.
class SessionTest : public app_tests::AppRuntimeTest {
 protected:

  App& open(const std::string& folder = "data") {
    AppConfig c;
    c.data_dir = dir_ / folder;
    c.platform = "linux";
    c.device_name = "Bureau";
    c.pin_kdf = {8, 1, 1};
    // Shortened sync delays keep the tests quick.
    auto timings = std::make_shared<foundation::sync::link::Timings>();
    timings->push_delay = std::chrono::milliseconds(20);
    timings->reopen = std::chrono::milliseconds(300);
    // The loopback address keeps sync traffic on this machine. The transport is built before the
    // timings are moved into the config, because the move leaves the local pointer empty.
    c.transports.push_back(
        std::make_shared<const foundation::sync::transport::LanTransport>(asio::ip::address_v4::loopback(), *timings));
    c.sync_timings = std::move(timings);
    auto app = App::open(std::move(c), clock_, handle_);
    EXPECT_THAT(app, IsOk());
    // EXPECT_THAT does not stop the test, and without an App there is nothing to return a
    // reference to.
    if (!app) std::abort();
    // The vector holds pointers, so references handed out earlier stay valid when it grows.
    apps_.push_back(std::move(*app));
    return *apps_.back();
  }

  static Enrollment create(App& app) {
    auto enrollment = app.create_vault(kPin);
    EXPECT_THAT(enrollment, IsOk());
    if (!enrollment) std::abort();
    // The engine's first pass reads the sync settings: let it finish, so that tests counting
    // storage steps count the same ones every time.
    if (auto session = app.session()) {
      // The beacon serves as a sign of life: the first change, or a closed channel, shows that the
      // engine got through its first pass.
      auto beacon = (*session)->sync.watch_beacon();
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      // Waits only while the answer is "open and unchanged"; the ten-second limit keeps a silent
      // engine from hanging the test.
      while (beacon.has_changed() == result::Result<bool, runtime::Closed>(false) &&
             std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return std::move(*enrollment);
  }

  // The returned pointer is a reference of its own: the session lives on while a test holds it,
  // even after a lock.
  static std::shared_ptr<Session> running(const App& app) {
    auto session = app.session();
    EXPECT_THAT(session, IsOk());
    return session ? *session : nullptr;
  }

  static std::size_t adverse_event_types(const Session& session) {
    auto listed = session.procedure_log.catalogs->list(procedure_log::domain::catalog::CatalogKind::adverse_event_type,
                                                      true, {});
    EXPECT_THAT(listed, IsOk());
    // A failed listing counts as zero, after the expectation above has recorded it.
    return listed ? listed->size() : 0;
  }

  static std::vector<::crdt::ChangeHash> system_heads(const Session& session) {
    // Equal heads before and after an operation show that it wrote no change to the document.
    return session.documents->expect("system").heads();
  }

  // The unlocked vault as the PIN opens it, for starting sessions directly.
  static foundation::vault::UnlockedVault unlocked(const App& app, const Enrollment& enrollment) {
    // Goes to the vault service directly, so no session starts and a test can arm a fault between
    // the unlock and the start.
    auto method = foundation::vault::PinUnlock::create(kPin, bytes_of(enrollment.device_secret));
    EXPECT_THAT(method, IsOk());
    auto vault = app.vault().unlock(*method);
    EXPECT_THAT(vault, IsOk());
    if (!vault) std::abort();
    return std::move(*vault);
  }

  // Makes the `at`-th storage step from now fail, once; the count of steps taken so far.
  // Both count the storage steps of the calling thread alone: the sync engine reads on a
  // runtime thread at its own pace, which would move the places where the steps fall.
  static std::shared_ptr<std::atomic<int>> fail_once_at(App& app, int at) {
    // The counter is shared with the hook, which lives on in the storage after this helper
    // returns. Passing -1 for the step fails none and only counts.
    auto seen = std::make_shared<std::atomic<int>>(0);
    app.storage()->set_fault_hook([seen, at, caller = std::this_thread::get_id()](foundation::storage::FaultPoint) {
      // False makes the step fail. Steps count from 0: with 2, the first two pass, the third fails
      // and the later ones pass again. The thread test comes first, so that steps of other threads
      // are neither counted nor failed.
      return std::this_thread::get_id() != caller || (*seen)++ != at;
    });
    return seen;
  }
  static std::shared_ptr<std::vector<foundation::storage::FaultPoint>> record_steps(App& app) {
    auto steps = std::make_shared<std::vector<foundation::storage::FaultPoint>>();
    app.storage()->set_fault_hook([steps, caller = std::this_thread::get_id()](foundation::storage::FaultPoint point) {
      if (std::this_thread::get_id() == caller) steps->push_back(point);
      // Each step is let through; the hook only notes what kind it was.
      return true;
    });
    return steps;
  }

};

// Follows one vault through creation, a repeated lock and two unlocks in a row, checking what is
// new each time (the session) and what has to stay (the device, its registry entry and the heads
// of "system").
TEST_F(SessionTest, CreateLockUnlockAndASecondUnlockReplacesTheSession) {
  App& app = open();
  const Enrollment enrollment = create(app);
  EXPECT_EQ(enrollment.device_secret.bytes().size(), 32u);
  // 14 groups need 13 separators: 56 + 13 = 69.
  EXPECT_EQ(enrollment.recovery_code.size(), 69u);  // 56 characters in groups of four
  EXPECT_FALSE(enrollment.replaced);
  EXPECT_THAT(app.access_state(), IsOkAnd(AppAccess{Kind::Unlocked}));

  auto first = running(app);
  ASSERT_NE(first, nullptr);
  // Creation seeds the default lists, and six types are expected from that.
  EXPECT_EQ(adverse_event_types(*first), 6u);
  auto devices = first->devices();
  ASSERT_THAT(devices, IsOk());
  ASSERT_EQ(devices->size(), 1u);
  EXPECT_EQ((*devices)[0].id, first->device_id);
  EXPECT_EQ((*devices)[0].name, "Bureau");
  EXPECT_EQ((*devices)[0].platform, "linux");
  EXPECT_TRUE((*devices)[0].key.has_value());
  EXPECT_THAT(first->remove_device(first->device_id), IsError(AppError(AppError::Kind::SelfRemoval)));
  // Kept to show later that two more session starts on the same day write nothing to "system".
  const auto heads = system_heads(*first);

  app.lock();
  // The second call meets an empty slot and has to do nothing.
  app.lock();
  EXPECT_THAT(app.access_state(), IsOkAnd(AppAccess{Kind::Locked}));
  EXPECT_THAT(app.session(), IsError(AppError(AppError::Kind::Locked)));
  // An operation still holding the old session finishes with it.
  EXPECT_THAT(first->devices(), IsOk());

  ASSERT_THAT(app.unlock(kPin, bytes_of(enrollment.device_secret)), IsOk());
  auto second = running(app);
  // Unlocks while a session is running, which must replace it and not be refused.
  ASSERT_THAT(app.unlock(kPin, bytes_of(enrollment.device_secret)), IsOk());
  auto third = running(app);
  // Both references are still held, so different addresses do mean different sessions.
  EXPECT_NE(second, third);
  EXPECT_EQ(second->device_id, third->device_id);
  // The same day, the identity and the registry entry stay as they were.
  EXPECT_EQ(system_heads(*third), heads);
  EXPECT_THAT(third->devices(), IsOkAnd(*devices));
}

TEST_F(SessionTest, CredentialChecks) {
  App& app = open();
  const Enrollment enrollment = create(app);
  app.lock();
  // One byte short of the 32 that a device secret has.
  const std::vector<std::uint8_t> short_secret(31, 1);
  const std::vector<std::uint8_t> short_key(16, 1);
  const std::vector<std::uint8_t> stray_key(32, 1);
  // Six rounds are more than the five failures that start a lock-out, so counting even one of the
  // three malformed inputs would show in the state checked afterwards.
  for (int round = 0; round < 6; ++round) {
    EXPECT_THAT(app.unlock("12345", bytes_of(enrollment.device_secret)),
                IsError(vault_error(VaultError::Kind::InvalidPinFormat)));
    EXPECT_THAT(app.unlock(kPin, short_secret), IsError(vault_error(VaultError::Kind::DeviceSecretInvalid)));
    EXPECT_THAT(app.unlock_with_biometrics(short_key), IsError(vault_error(VaultError::Kind::KeyRejected)));
  }
  // None of those counted; a well-formed key of no slot is rejected too.
  EXPECT_THAT(app.access_state(), IsOkAnd(AppAccess{Kind::Locked}));
  // This key has the right length, so it passes the format check and is refused for opening
  // nothing.
  EXPECT_THAT(app.unlock_with_biometrics(stray_key), IsError(vault_error(VaultError::Kind::KeyRejected)));

  // Wrong PINs count for every PIN operation: the fifth starts a lock-out.
  for (int i = 0; i < 4; ++i)
    EXPECT_THAT(app.reveal_recovery_code("000000", bytes_of(enrollment.device_secret)),
                IsError(VaultError::WrongCredential(4 - i)));
  // The four attempts before reported 4, 3, 2 and 1 tries left; this one starts the lock-out
  // instead of reporting 0.
  EXPECT_THAT(app.reveal_recovery_code("000000", bytes_of(enrollment.device_secret)),
              IsError(VaultError::LockedOut(30)));
  // During a lock-out even the right PIN is refused, and through another operation than the one
  // that caused it.
  EXPECT_THAT(app.unlock(kPin, bytes_of(enrollment.device_secret)), IsError(VaultError::LockedOut(30)));
  clock_->set(*calendar::UtcDateTime::from_unix(kStart + 30, 0));
  auto code = app.reveal_recovery_code(kPin, bytes_of(enrollment.device_secret));
  ASSERT_THAT(code, IsOk());
  EXPECT_EQ(*code, enrollment.recovery_code);
}

TEST_F(SessionTest, VaultOperationsAndTheSessionTheyNeed) {
  App& app = open();
  const Enrollment enrollment = create(app);
  auto session = running(app);
  // The refusal must come before anything is changed, which the unchanged session pointer
  // confirms.
  EXPECT_THAT(app.create_vault(kPin), IsError(vault_error(VaultError::Kind::AlreadyExists)));
  EXPECT_EQ(running(app), session);

  // A PIN change works with or without a session and leaves a running one alone.
  auto secret = app.change_pin(kPin, bytes_of(enrollment.device_secret), "654321");
  ASSERT_THAT(secret, IsOk());
  EXPECT_EQ(running(app), session);
  // The old PIN with the old secret no longer opens the vault, and the attempt counts: four tries
  // remain.
  EXPECT_THAT(app.unlock(kPin, bytes_of(enrollment.device_secret)), IsError(VaultError::WrongCredential(4)));
  app.lock();
  // Changes the PIN back while locked, authorised by the secret from the first change. The result
  // replaces it, and the steps below use only this newest secret.
  secret = app.change_pin("654321", bytes_of(*secret), std::string(kPin));
  ASSERT_THAT(secret, IsOk());

  // The credentials are right here; what is lacking is a running session.
  EXPECT_THAT(app.enable_biometric_unlock(kPin, bytes_of(*secret)), IsError(AppError(AppError::Kind::Locked)));
  EXPECT_EQ(app.enable_biometric_unlock(kPin, bytes_of(*secret)).error().message(), "the vault is locked");
  ASSERT_THAT(app.unlock(kPin, bytes_of(*secret)), IsOk());
  auto key = app.enable_biometric_unlock(kPin, bytes_of(*secret));
  ASSERT_THAT(key, IsOk());
  EXPECT_THAT(app.biometric_unlock_enabled(), IsOkAnd(true));
  app.lock();
  // The key alone starts a session, without PIN or device secret.
  ASSERT_THAT(app.unlock_with_biometrics(bytes_of(*key)), IsOk());
  app.lock();
  // Turning it off asks for no credentials and works while locked, unlike turning it on.
  ASSERT_THAT(app.disable_biometric_unlock(), IsOk());
  EXPECT_THAT(app.biometric_unlock_enabled(), IsOkAnd(false));
  // The key itself is unchanged, but the vault no longer accepts it.
  EXPECT_THAT(app.unlock_with_biometrics(bytes_of(*key)), IsError(vault_error(VaultError::Kind::KeyRejected)));

  // A restore with a malformed PIN has already locked the App.
  ASSERT_THAT(app.unlock(kPin, bytes_of(*secret)), IsOk());
  EXPECT_THAT(app.restore_vault(enrollment.recovery_code.view(), "12a456", false),
              IsError(vault_error(VaultError::Kind::InvalidPinFormat)));
  EXPECT_THAT(app.access_state(), IsOkAnd(AppAccess{Kind::Locked}));

  // The reset needs a session and the right PIN.
  EXPECT_THAT(app.reset_device(kPin, bytes_of(*secret)), IsError(AppError(AppError::Kind::Locked)));
  ASSERT_THAT(app.unlock(kPin, bytes_of(*secret)), IsOk());
  // Set to something other than the default, so that the reset can be seen to clear the
  // preferences too: minutes5 is read at the end.
  ASSERT_THAT(app.set_auto_lock_preference(foundation::preferences::AutoLockPreference::never), IsOk());
  // Four tries left again, although a wrong attempt was made earlier: the successful unlocks in
  // between cleared the count.
  EXPECT_THAT(app.reset_device("000000", bytes_of(*secret)), IsError(VaultError::WrongCredential(4)));
  EXPECT_THAT(app.access_state(), IsOkAnd(AppAccess{Kind::Unlocked}));
  ASSERT_THAT(app.reset_device(kPin, bytes_of(*secret)), IsOk());
  EXPECT_THAT(app.access_state(), IsOkAnd(AppAccess{Kind::Missing}));
  EXPECT_THAT(app.auto_lock_preference(), IsOkAnd(foundation::preferences::AutoLockPreference::minutes5));
}

TEST_F(SessionTest, AFailingResetLeavesTheAppLockedWithItsVault) {
  App& app = open();
  const Enrollment enrollment = create(app);
  // The reset's own transaction is the last one to commit: find its place, then fail it.
  App& rehearsal = open("rehearsal");
  const Enrollment other = create(rehearsal);
  // Recording starts after the creation, just as the fault is armed after the creation of the
  // other App, so positions in the two resets match.
  const auto steps = record_steps(rehearsal);
  ASSERT_THAT(rehearsal.reset_device(kPin, bytes_of(other.device_secret)), IsOk());
  // Searches from the end, because earlier parts of the reset may commit as well.
  const auto last_commit = std::find(steps->rbegin(), steps->rend(), foundation::storage::FaultPoint::commit);
  ASSERT_NE(last_commit, steps->rend());
  // Turns the reverse position into a step counted from 0. With five steps and the last commit at
  // index 3, the distance to rend is 4, and minus 1 gives 3.
  fail_once_at(app, static_cast<int>(steps->rend() - last_commit) - 1);

  auto reset = app.reset_device(kPin, bytes_of(enrollment.device_secret));
  ASSERT_FALSE(reset.has_value());
  EXPECT_EQ(reset.error().kind(), AppError::Kind::Storage);
  app.storage()->set_fault_hook(nullptr);
  // The session is gone although the reset failed, but the vault is still there: Locked, not
  // Missing.
  EXPECT_THAT(app.access_state(), IsOkAnd(AppAccess{Kind::Locked}));
  EXPECT_THAT(app.unlock(kPin, bytes_of(enrollment.device_secret)), IsOk());
}

TEST_F(SessionTest, RestoreOnASecondFolderAndOverTheSameVault) {
  App& first = open("first");
  const Enrollment enrollment = create(first);
  const auto first_device = running(first)->device_id;

  App& second = open("second");
  // The folder has no vault yet, so no consent to a replacement is needed.
  auto restored = second.restore_vault(enrollment.recovery_code.view(), "222222", false);
  ASSERT_THAT(restored, IsOk());
  EXPECT_FALSE(restored->replaced);
  EXPECT_EQ(restored->recovery_code, enrollment.recovery_code);
  auto session = running(second);
  ASSERT_NE(session, nullptr);
  // The same vault on another folder counts as another device.
  EXPECT_NE(session->device_id, first_device);
  EXPECT_THAT(second.unlock("222222", bytes_of(restored->device_secret)), IsOk());

  // Over the same vault, the device keeps its identifier; another vault needs consent.
  auto again = first.restore_vault(enrollment.recovery_code.view(), "333333", false);
  ASSERT_THAT(again, IsOk());
  EXPECT_FALSE(again->replaced);
  EXPECT_EQ(running(first)->device_id, first_device);

  App& third = open("third");
  const Enrollment foreign = create(third);
  // The code belongs to a different vault than the one on this device, so without consent the
  // restore is refused.
  EXPECT_THAT(third.restore_vault(enrollment.recovery_code.view(), kPin, false),
              IsError(vault_error(VaultError::Kind::RecoveryCodeMismatch)));
  auto replaced = third.restore_vault(enrollment.recovery_code.view(), kPin, true);
  ASSERT_THAT(replaced, IsOk());
  EXPECT_TRUE(replaced->replaced);
  // The PIN is the same in both vaults; the secret of the erased one is what makes this fail.
  EXPECT_THAT(third.unlock(kPin, bytes_of(foreign.device_secret)), IsError(VaultError::WrongCredential(4)));
}

// A start may fail while opening the documents, loading the signing identity or registering
// the device; each failure leaves the running session in the slot.
TEST_F(SessionTest, AFailedStartKeepsTheSlot) {
  App& app = open();
  const Enrollment enrollment = create(app);
  auto before = running(app);
  // A new day, so that the start writes this device's last-seen time.
  clock_->set(*calendar::UtcDateTime::from_unix(kStart + kDay, 0));
  std::set<std::string> failures;
  // Fails step 0, then 1, then 2, until a start finishes before the chosen step is reached.
  for (int at = 0;; ++at) {
    // Unlocked anew in each round, since start_session consumes the vault, and before the hook is
    // set, so that the unlock's own storage steps are not counted.
    auto vault = unlocked(app, enrollment);
    const auto steps = fail_once_at(app, at);
    auto started = app.start_session(std::move(vault));
    app.storage()->set_fault_hook(nullptr);
    // The counter includes the failing step, so reaching step 5 makes it at least 6. A start with
    // five steps in all leaves it at 5, and the loop ends.
    if (*steps <= at) break;  // the whole start ran without reaching the fault
    if (started) {            // a step whose failure is ignored
      // This start succeeded and replaced the slot, so later rounds compare with the new session.
      before = running(app);
      // The successful start has written the last-seen time for its day. Another day makes the
      // next start write it again and keeps the steps the same.
      clock_->set(*calendar::UtcDateTime::from_unix(kStart + (at + 2) * kDay, 0));
      continue;
    }
    // Document errors are gathered under one label, so the set shows which layers failed and not
    // each wording.
    failures.insert(started.error().kind() == AppError::Kind::Document ? "document" : started.error().message());
    EXPECT_TRUE(running(app) == before) << "failing step " << at;
    // Stops the test should the start never run to its end.
    ASSERT_LT(at, 200);
  }
  // The set is sorted, which puts "database" before "document".
  EXPECT_THAT(failures, ::testing::ElementsAre("database error: injected fault", "document"));
  EXPECT_EQ(failures.size(), 2u);
}

// Whatever step of the session start fails after the vault record was written, the device
// is left without a vault, and creating it again works.
TEST_F(SessionTest, AFailedCreationLeavesNoVault) {
  // Where the creation's storage steps lie: the record's first, then the session start's.
  App& rehearsal = open("rehearsal");
  // Counts without failing. The record is written alone first, to learn where the session start
  // begins in a full creation.
  auto counted = fail_once_at(rehearsal, -1);
  ASSERT_THAT(rehearsal.vault().create_with_pin(kPin), IsOk());
  const int record_steps = *counted;
  // Without this the full creation below would be refused with AlreadyExists.
  ASSERT_THAT(rehearsal.storage()->wipe_everything(), IsOk());
  counted = fail_once_at(rehearsal, -1);
  create(rehearsal);
  const int all_steps = *counted;
  // Guarantees that the last three steps lie within the session start and not in the writing of
  // the record.
  ASSERT_GT(all_steps, record_steps + 3);

  // Every eighth step of the start, and the last ones (the registration).
  std::vector<int> chosen;
  // With 5 record steps out of 40 this picks 5, 13, 21 and 29, and the next loop adds 37, 38 and
  // 39.
  for (int at = record_steps; at < all_steps - 3; at += 8) chosen.push_back(at);
  for (int at = all_steps - 3; at < all_steps; ++at) chosen.push_back(at);
  int failed = 0;
  for (const int at : chosen) {
    // A folder for each step, so that no round sees what another left behind.
    App& app = open("data" + std::to_string(at));
    fail_once_at(app, at);
    auto created = app.create_vault(kPin);
    app.storage()->set_fault_hook(nullptr);
    if (created) continue;  // a step whose failure is ignored
    ++failed;
    EXPECT_THAT(app.access_state(), IsOkAnd(AppAccess{Kind::Missing})) << "failing step " << at;
    // The hook is gone by now, so this creation tests only whether the failed one left something
    // in the way.
    const Enrollment enrollment = create(app);
    app.lock();
    EXPECT_THAT(app.unlock(kPin, bytes_of(enrollment.device_secret)), IsOk()) << "failing step " << at;
  }
  // Keeps the test from passing on ignored faults alone.
  EXPECT_GE(failed, 3);
}

// The default lists are seeded on the session the creation started; when that fails the
// vault exists all the same, so its credentials are handed back.
TEST_F(SessionTest, ASeedingFailureStillGivesTheEnrollment) {
  App& rehearsal = open("rehearsal");
  // Recorded from before the creation, since the fault below is armed at the same point.
  const auto steps = record_steps(rehearsal);
  create(rehearsal);
  const auto last_commit = std::find(steps->rbegin(), steps->rend(), foundation::storage::FaultPoint::commit);
  ASSERT_NE(last_commit, steps->rend());

  App& app = open();
  fail_once_at(app, static_cast<int>(steps->rend() - last_commit) - 1);
  // The helper expects success: the failing commit must not surface as a failed creation.
  const Enrollment enrollment = create(app);
  app.storage()->set_fault_hook(nullptr);
  app.lock();
  ASSERT_THAT(app.unlock(kPin, bytes_of(enrollment.device_secret)), IsOk());
  // Fewer than six shows that the fault did hit the seeding and not some other commit.
  EXPECT_LT(adverse_event_types(*running(app)), 6u);
  // Seeding again later (the catalog service does not repeat what exists) fills the list.
  ASSERT_THAT(running(app)->procedure_log.catalogs->seed_defaults(), IsOk());
  EXPECT_EQ(adverse_event_types(*running(app)), 6u);
}

// The session's register prices its entries with the fee side: the profile's grid
// applies to a saved entry's acts, and compliance reads the same entries.
TEST_F(SessionTest, TheRegisterPricesEntriesWithTheFeeSide) {
  namespace domain = procedure_log::domain;
  App& app = open();
  create(app);
  auto session = running(app);
  ASSERT_NE(session, nullptr);
  const auto& log = session->procedure_log;

  const auto surgeon = *domain::profile::BillingProfile::create(
      domain::profile::Specialty::surgery_obstetrics, domain::profile::Sector::sector_2,
      domain::profile::PracticeOption::none);
  ASSERT_THAT(log.billing->save_profile(surgeon), IsOk());
  domain::catalog::CatalogItem item;
  item.kind = domain::catalog::CatalogKind::codification;
  item.label = "Cholécystectomie";
  item.code = "HMFC004";
  // The identifier is derived from the item's value, so kind, label and code have to be filled in
  // before.
  item.id = item.value().deterministic_id();
  ASSERT_THAT(log.repositories.catalogs->save(item), IsOk());

  auto content = log.service->blank_draft();
  domain::billing::BilledAct act;
  act.catalog_id = item.id;
  content.billing.acts = {act};
  const auto saved = log.service->save(std::nullopt, content);
  ASSERT_THAT(saved, IsOk());
  // The act was given a catalog identifier and no amount, so this figure has to come from the
  // session's own pricing.
  EXPECT_EQ(saved->summary.ccam, std::optional<std::int64_t>(22'500));
  EXPECT_THAT(log.compliance->tracking(), IsOk());
}

TEST_F(SessionTest, WithSyncSwitchedOffTheEngineIdles) {
  App& app = open();
  create(app);
  auto session = running(app);
  EXPECT_EQ(session->sync_status(), foundation::sync::SyncStatus{});
  session->sync_now();
  session->sync_sighted({4242, {{"v", "1"}}, {"127.0.0.1"}});
  session->sync.reconfigure();
  // Must answer false at once: a real wait of an hour would hang the test. The long limits below
  // serve the same purpose.
  EXPECT_FALSE(session->sync.settle(std::chrono::hours(1)));
  EXPECT_EQ(session->sync_status().phase, foundation::sync::SyncPhase::disabled);
  EXPECT_FALSE(session->sync.watch_beacon().borrow().has_value());

  // Alone in the vault, the erase is this device's own.
  int runs = 0;
  // The action returns true on its first run, and with no other device to wait for that completes
  // the erase.
  EXPECT_THAT(session->sync.erase_everywhere([&] { return ++runs > 0; }, std::chrono::hours(1)), IsOk());
  using foundation::sync::Unfinished;
  EXPECT_THAT(session->sync.erase_everywhere([&] { return ++runs < 0; }, std::chrono::hours(1)),
              IsError(Unfinished{Unfinished::Kind::Unconfirmed, {}}));
  // One successful and one failing action. The failing one reported Unconfirmed with no device
  // listed, as nobody else was involved.
  EXPECT_EQ(runs, 2);

  // With another device in the vault nothing is erased.
  protocol::DeviceId::Bytes other_bytes;
  other_bytes.fill(7);
  const protocol::DeviceId other(other_bytes);
  // Entered in the registry only; no such device is running, so it can never confirm.
  ASSERT_THAT(session->registry.register_device(other, protocol::DeviceKey{}, "Portable", "linux"), IsOk());
  EXPECT_THAT(session->sync.erase_everywhere([&] { return ++runs > 0; }, std::chrono::hours(1)),
              IsError(Unfinished{Unfinished::Kind::Away, {other}}));
  // Still two: the missing device is noticed before the action gets to erase anything.
  EXPECT_EQ(runs, 2);

  // Leaving while no peer is linked writes nothing.
  const auto heads = system_heads(*session);
  session->leave();
  EXPECT_EQ(system_heads(*session), heads);

  // An engine that has ended drops everything.
  const auto ended = foundation::sync::SyncHandle::ended();
  EXPECT_FALSE(ended.settle(std::chrono::hours(1)));
  EXPECT_THAT(ended.erase_everywhere([&] { return ++runs > 0; }, std::chrono::hours(1)),
              IsError(Unfinished{Unfinished::Kind::Away, {}}));
  EXPECT_EQ(runs, 2);
}

TEST_F(SessionTest, SyncSettingsAreNormalisedSavedAndReachTheEngine) {
  using foundation::sync::SyncSettings;
  using foundation::sync::RelayUrlError;
  App& app = open();
  create(app);
  auto session = running(app);
  EXPECT_THAT(session->sync_settings(), IsOkAnd(SyncSettings{}));
  // No sync has completed with this identifier, so there is no time to give.
  EXPECT_EQ(session->last_synced_with(session->device_id), std::nullopt);

  struct Case {
    std::optional<std::string_view> relay;
    std::optional<std::string> stored;
  };
  // Absent, blank and default addresses are all stored as none. The others are stored normalised:
  // https becomes wss, the host is put in lower case and the final slash goes, while plain ws
  // stays for a local address.
  const Case cases[] = {
      {std::nullopt, std::nullopt},
      {"  \t ", std::nullopt},
      {foundation::sync::kDefaultRelayUrl, std::nullopt},
      {"https://Relay.Example.org/", "wss://relay.example.org"},
      {"ws://192.168.1.4:8080", "ws://192.168.1.4:8080"},
  };
  for (const Case& c : cases) {
    EXPECT_THAT(session->update_sync_settings(c.relay, true), IsOkAnd(SyncSettings{c.stored, true}))
        << c.relay.value_or("(none)");
    EXPECT_THAT(session->sync_settings(), IsOkAnd(SyncSettings{c.stored, true}));
  }
  // A refused address stores nothing.
  EXPECT_THAT(session->update_sync_settings("ws://203.0.113.5", false), IsError(AppError(RelayUrlError::Insecure)));
  // The refused call also asked for sync to be switched off. That is dropped with the address, so
  // the previous case is still stored whole.
  EXPECT_THAT(session->sync_settings(), IsOkAnd(SyncSettings{"ws://192.168.1.4:8080", true}));

  // Switched on, the engine opens its transport and announces this device. Each saved change
  // started a new pass of the engine; once it has answered, the pass running is the last one.
  (void)session->sync.settle(std::chrono::seconds(10));
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Beacon and phase come from the engine's thread and need not change together, so the loop waits
  // for both.
  while ((!session->sync.watch_beacon().borrow() ||
          session->sync_status().phase != foundation::sync::SyncPhase::searching) &&
         std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_TRUE(session->sync.watch_beacon().borrow().has_value());
  EXPECT_EQ(session->sync_status().phase, foundation::sync::SyncPhase::searching);
  ASSERT_THAT(session->update_sync_settings(std::nullopt, false), IsOk());
  while (session->sync_status().phase != foundation::sync::SyncPhase::disabled &&
         std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_EQ(session->sync_status().phase, foundation::sync::SyncPhase::disabled);
  // Switching off also withdraws the announcement, not just the status.
  EXPECT_FALSE(session->sync.watch_beacon().borrow().has_value());
}

// Two devices of one vault in one process, linked over loopback.
TEST_F(SessionTest, TwoDevicesSyncEraseEverywhereAndLeave) {
  using foundation::sync::SyncPhase;
  App& a = open("a");
  const Enrollment enrollment = create(a);
  App& b = open("b");
  // Restoring from the same recovery code makes b a second device of a's vault.
  ASSERT_THAT(b.restore_vault(enrollment.recovery_code.view(), kPin, false), IsOk());
  auto sa = running(a);
  auto sb = running(b);
  ASSERT_THAT(sa->update_sync_settings(std::nullopt, true), IsOk());
  ASSERT_THAT(sb->update_sync_settings(std::nullopt, true), IsOk());

  // Polls instead of sleeping a fixed time; false after 15 seconds turns a missing event into a
  // failed assertion.
  auto wait_for = [](auto condition) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (!condition()) {
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  };
  // Both beacons must exist before sighting_of dereferences them.
  ASSERT_TRUE(wait_for([&] { return sa->sync.watch_beacon().borrow() && sb->sync.watch_beacon().borrow(); }));
  auto sighting_of = [](const Session& session) {
    const auto beacon = *session.sync.watch_beacon().borrow();
    return foundation::sync::Sighting{beacon.port, beacon.attributes, {"127.0.0.1"}};
  };
  // Each device is told by hand where the other one listens, so the link does not depend on
  // network discovery.
  sa->sync_sighted(sighting_of(*sb));
  sb->sync_sighted(sighting_of(*sa));
  ASSERT_TRUE(wait_for([&] {
    return sa->sync_status().phase == SyncPhase::connected && sb->sync_status().phase == SyncPhase::connected;
  }));

  // Edits both ways.
  ASSERT_THAT(sa->rename_device("Cabinet"), IsOk());
  ASSERT_THAT(sb->rename_device("Portable"), IsOk());
  auto names_seen = [](const Session& session) {
    std::set<std::string> names;
    // A failed listing gives an empty set, which makes the polling go on.
    if (auto listed = session.devices()) for (const auto& device : *listed) names.insert(device.name);
    return names;
  };
  const std::set<std::string> both{"Cabinet", "Portable"};
  ASSERT_TRUE(wait_for([&] { return names_seen(*sa) == both && names_seen(*sb) == both; }));
  EXPECT_TRUE(sa->sync.settle(std::chrono::seconds(5)));
  EXPECT_TRUE(sa->last_synced_with(sb->device_id).has_value());

  // An erase everywhere waits for b to hold the erased state.
  EXPECT_THAT(sa->sync.erase_everywhere([&] { return sa->rename_device("Effacé").has_value(); }, std::chrono::seconds(5)),
              IsOk());
  // Checked without polling: success of the erase already means that b confirmed holding the new
  // state.
  EXPECT_EQ(names_seen(*sb), (std::set<std::string>{"Effacé", "Portable"}));

  // b leaves: a learns of it, and b's engine stops syncing.
  sb->leave();
  // The removal is written on b, so a can only learn of it through the link before that closes.
  ASSERT_TRUE(wait_for([&] { return names_seen(*sa) == std::set<std::string>{"Effacé"}; }));
  EXPECT_TRUE(wait_for([&] { return sb->sync_status().phase == SyncPhase::removed; }));
  EXPECT_TRUE(wait_for([&] { return sa->sync_status().phase == SyncPhase::searching; }));
}

}  // namespace
}  // namespace app
