// Key renewal and data erasure on real data folders, with faults injected into the storage.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>

#include "app/app.h"
#include "app/session.h"
#include "foundation/clock/fake_clock.h"
#include "foundation/crypto/recovery_code.h"
#include "foundation/storage/tests/failing_file_system.h"
#include "app_runtime_fixture.h"
#include "foundation/storage/tests/storage_fixture.h"
#include "foundation/sync/exchange.h"
#include "runtime/runtime.h"
#include "testing/result_matchers.h"

namespace app {
namespace {

using foundation::storage::FaultPoint;
using foundation::vault::VaultError;
using procedure_log::application::ProcedureLogError;
using procedure_log::application::erase::CatalogErasure;
using procedure_log::application::erase::EraseScope;
using procedure_log::domain::catalog::CatalogKind;
using testing_support::IsError;
using testing_support::IsOk;
using testing_support::IsOkAnd;

constexpr std::string_view kErasePin = "123456";
constexpr std::string_view kWrongPin = "654321";

// What "Ajouter un appareil" shows of a device: its code and the renewal proofs.
struct Link {
  std::string code;
  std::vector<foundation::vault::renewal::Proof> proofs;
};

class KeyEraseTest : public app_tests::AppRuntimeTest {
 protected:
  void SetUp() override {
    AppRuntimeTest::SetUp();
    // The simulated disk, unarmed, passes everything through without flushing the real one.
    foundation::storage::testing::FailingFileSystem::install();
  }

  AppConfig config(const std::string& folder) const {
    AppConfig c;
    c.data_dir = dir_ / folder;
    c.platform = "linux";
    c.device_name = "Bureau";
    c.pin_kdf = {8, 1, 1};
    return c;
  }
  App& open(const std::string& folder = "data") {
    auto app = App::open(config(folder), clock_, handle_);
    if (!app) {
      ADD_FAILURE() << app.error();
      std::abort();
    }
    apps_.push_back(std::move(*app));
    return *apps_.back();
  }
  // Closes the folder's App and opens it again, once the ended engine, on its own thread,
  // has let the database go.
  App& reopen(App& app, const std::string& folder = "data") {
    std::erase_if(apps_, [&](const auto& held) { return held.get() == &app; });
    for (int i = 0; i < 5000; ++i) {
      auto again = App::open(config(folder), clock_, handle_);
      if (again) {
        apps_.push_back(std::move(*again));
        return *apps_.back();
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return open(folder);
  }

  // Device a's new vault, and device b restored from a's recovery code: one key, two folders.
  struct TwoDevices {
    App& a;
    std::optional<Enrollment> a_enrollment;
    App& b;
    std::optional<Enrollment> b_enrollment;
  };
  TwoDevices two_devices() {
    App& a = open("a");
    auto a_enrollment = a.create_vault(kErasePin);
    if (!a_enrollment) {
      ADD_FAILURE() << a_enrollment.error();
      std::abort();
    }
    App& b = open("b");
    auto b_enrollment = b.restore_vault(a_enrollment->recovery_code.view(), kErasePin, false);
    if (!b_enrollment) {
      ADD_FAILURE() << b_enrollment.error();
      std::abort();
    }
    return {a, std::move(*a_enrollment), b, std::move(*b_enrollment)};
  }

  // Closes the folder's App and waits until its database is closed, which the ended engine
  // may do on its own thread: the file's lock is the last thing the storage lets go.
  void close(App& app, const std::string& folder = "data") {
    std::erase_if(apps_, [&](const auto& held) { return held.get() == &app; });
    const std::string file = (dir_ / folder / kDatabaseFileName).string();
    for (int i = 0; i < 5000; ++i) {
      const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
      ASSERT_GE(fd, 0);
      const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
      ::close(fd);
      if (free) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    FAIL() << "the database stays open";
  }

  // The engine's first pass reads the sync settings on its own thread: tests that count the
  // engine thread's storage steps let it finish first.
  static void let_the_engine_start(const App& app) {
    auto session = app.session();
    ASSERT_THAT(session, IsOk());
    auto beacon = (*session)->sync.watch_beacon();
    for (int i = 0; i < 10'000 && beacon.has_changed() == result::Result<bool, runtime::Closed>(false); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

  static std::shared_ptr<Session> running(const App& app) {
    auto session = app.session();
    EXPECT_THAT(session, IsOk());
    return session ? *session : nullptr;
  }
  static std::span<const std::uint8_t> secret(const Enrollment& e) { return e.device_secret.bytes(); }
  static std::string code_of(const foundation::crypto::SecretText& code) { return std::string(code.view()); }

  // Renews the key of a device, which opens again under it.
  static void renew(App& app, const Enrollment& e) {
    ASSERT_THAT(app.renew_key(kErasePin, secret(e)), IsOk());
    ASSERT_THAT(app.unlock(kErasePin, secret(e)), IsOk());
  }
  static Link link_of(App& app, const Enrollment& e) {
    auto code = app.reveal_recovery_code(kErasePin, secret(e));
    EXPECT_THAT(code, IsOk());
    if (!code) return {};
    auto proofs = app.renewal_proofs(*running(app), code->view());
    EXPECT_THAT(proofs, IsOk());
    return Link{code_of(*code), proofs ? std::move(*proofs) : std::vector<foundation::vault::renewal::Proof>{}};
  }

  // Saves `count` blank entries through the register.
  static void add_entries(const Session& session, int count) {
    for (int i = 0; i < count; ++i)
      ASSERT_THAT(session.procedure_log.service->save(std::nullopt, session.procedure_log.service->blank_draft()),
                  IsOk());
  }
  static std::size_t entries(const Session& session) {
    auto all = session.procedure_log.repositories.procedures->all();
    EXPECT_THAT(all, IsOk());
    return all ? (*all)->size() : 0;
  }

  static std::size_t tags(const Session& session) {
    auto all = session.procedure_log.repositories.catalogs->all();
    EXPECT_THAT(all, IsOk());
    if (!all) return 0;
    return std::count_if((*all)->begin(), (*all)->end(), [](const auto& item) { return item.kind == CatalogKind::tag; });
  }

};

AppError app_error_of(VaultError error) { return AppError(std::move(error)); }

// Two devices' documents talking directly, each payload crossing as their link would carry it.
class Conversation {
 public:
  Conversation(const Session& a, const Session& b)
      : a_id_(a.device_id),
        b_id_(b.device_id),
        a_(a.documents, foundation::sync::SyncProgress(a.store)),
        b_(b.documents, foundation::sync::SyncProgress(b.store)) {}

  // Both greet, then every answer crosses until neither has anything more to say.
  void until_quiet() {
    std::deque<std::pair<bool, foundation::sync::link::SyncPayload>> crossing;  // true: from a to b
    for (auto& payload : a_.greet(b_id_)) crossing.emplace_back(true, std::move(payload));
    for (auto& payload : b_.greet(a_id_)) crossing.emplace_back(false, std::move(payload));
    for (int i = 0; i < 10'000 && !crossing.empty(); ++i) {
      auto [to_b, payload] = std::move(crossing.front());
      crossing.pop_front();
      auto answer = to_b ? b_.receive(a_id_, payload) : a_.receive(b_id_, payload);
      if (answer) crossing.emplace_back(!to_b, std::move(*answer));
    }
    ASSERT_TRUE(crossing.empty()) << "the conversation never went quiet";
  }
  // a's next payload for that document reaches b; b's answer is lost.
  void one_from_a(const Session& a, std::string_view document) {
    auto handle = a.documents->expect(document);
    auto payload = a_.say(b_id_, handle);
    ASSERT_TRUE(payload.has_value());
    (void)b_.receive(a_id_, *payload);
  }

 private:
  protocol::DeviceId a_id_;
  protocol::DeviceId b_id_;
  foundation::sync::Exchange a_;
  foundation::sync::Exchange b_;
};

TEST(OutlivesTheKeyTest, DropsOnlyThePerPeerSyncState) {
  for (std::string_view kept : {"sync.identity", "sync.settings", "sync.removed", "sync.synced.00", "sync.peer",
                                "sync.confirmed", "crdt.generation.system", "crdt.incoming.system", "reference.ccam", ""})
    EXPECT_TRUE(outlives_the_key(kept)) << kept;
  for (std::string_view dropped : {"sync.peer.", "sync.peer.ab.procedure_log.entries", "sync.confirmed.ab"})
    EXPECT_FALSE(outlives_the_key(dropped)) << dropped;
}

TEST_F(KeyEraseTest, RenewOnOneDeviceAndAdoptOnAnother) {
  auto [a, a_enrollment, b, b_enrollment] = two_devices();
  const std::string old_code = code_of(a_enrollment->recovery_code);

  EXPECT_THAT(open("locked").renew_key(kErasePin, secret(*a_enrollment)),
              IsError(AppError(AppError::Kind::Locked)));

  auto old_session = running(a);
  add_entries(*old_session, 3);
  const auto& store = old_session->store;
  const auto bytes = foundation::storage::testing::bytes;
  for (std::string_view key : {"sync.peer.ab.system", "sync.confirmed.ab", "sync.synced.ab", "sync.settings"})
    ASSERT_THAT(store.put_setting(key, bytes(key)), IsOk());
  ASSERT_THAT(a.enable_biometric_unlock(kErasePin, secret(*a_enrollment)), IsOk());

  auto code = a.renew_key(kErasePin, secret(*a_enrollment));
  ASSERT_THAT(code, IsOk());
  EXPECT_NE(code_of(*code), old_code);
  EXPECT_THAT(a.access_state(), IsOkAnd(AppAccess{AppAccess::Kind::Locked}));
  EXPECT_EQ(store.put_setting("x", bytes("x")).error().message(),
            "the storage was sealed again under another key, or wiped");

  ASSERT_THAT(a.unlock(kErasePin, secret(*a_enrollment)), IsOk());
  auto renewed = running(a);
  EXPECT_EQ(entries(*renewed), 3u);
  EXPECT_THAT(a.biometric_unlock_enabled(), IsOkAnd(false));
  EXPECT_THAT(a.reveal_recovery_code(kErasePin, secret(*a_enrollment)),
              IsOkAnd(::testing::Property(&foundation::crypto::SecretText::view, code_of(*code))));
  for (std::string_view key : {"sync.peer.ab.system", "sync.confirmed.ab"})
    EXPECT_THAT(renewed->store.get_setting(key), IsOkAnd(std::nullopt)) << key;
  for (std::string_view key : {"sync.synced.ab", "sync.settings"}) {
    auto value = renewed->store.get_setting(key);
    ASSERT_THAT(value, IsOk()) << key;
    ASSERT_TRUE(value->has_value()) << key;
    EXPECT_EQ(std::string((*value)->span().begin(), (*value)->span().end()), key);
  }
  EXPECT_THAT(renewed->store.get_setting("sync.identity"), IsOkAnd(::testing::Ne(std::nullopt)));

  // The other device: a code with a bad checksum changes nothing; the right one is adopted
  // with the proofs the renewed device shows.
  const auto proofs = a.renewal_proofs(*renewed, code_of(*code));
  ASSERT_THAT(proofs, IsOk());
  std::string bad = code_of(*code);
  bad.back() = bad.back() == 'A' ? 'B' : 'A';
  EXPECT_THAT(b.adopt_key(kErasePin, secret(*b_enrollment), bad, *proofs, false),
              IsError(app_error_of(VaultError(VaultError::Kind::InvalidRecoveryCode))));
  EXPECT_THAT(b.access_state(), IsOkAnd(AppAccess{AppAccess::Kind::Unlocked}));
  EXPECT_THAT(b.reveal_recovery_code(kErasePin, secret(*b_enrollment)),
              IsOkAnd(::testing::Property(&foundation::crypto::SecretText::view, old_code)));
  ASSERT_THAT(b.adopt_key(kErasePin, secret(*b_enrollment), code_of(*code), *proofs, false), IsOk());
  EXPECT_THAT(b.access_state(), IsOkAnd(AppAccess{AppAccess::Kind::Locked}));
  ASSERT_THAT(b.unlock(kErasePin, secret(*b_enrollment)), IsOk());
  EXPECT_THAT(b.reveal_recovery_code(kErasePin, secret(*b_enrollment)),
              IsOkAnd(::testing::Property(&foundation::crypto::SecretText::view, code_of(*code))));

  // A wrong PIN counts an attempt and renews nothing.
  EXPECT_THAT(b.renew_key(kWrongPin, secret(*b_enrollment)),
              IsError(app_error_of(VaultError::WrongCredential(4))));
  EXPECT_THAT(b.access_state(), IsOkAnd(AppAccess{AppAccess::Kind::Unlocked}));
}

// Devices a and b share a vault, c has its own: b takes over a's renewed key, whether a
// renewed once or twice meanwhile, and refuses c's, the key in use and, unless accepted, a
// bare code, each refusal changing nothing.
TEST_F(KeyEraseTest, AdoptingTakesOnlyARenewalOfThisDevicesKey) {
  // Named, not bound: lambdas below take them.
  auto devices = two_devices();
  App& a = devices.a;
  App& b = devices.b;
  const auto& a_enrollment = devices.a_enrollment;
  const auto& b_enrollment = devices.b_enrollment;
  App& c = open("c");
  auto c_enrollment = c.create_vault(kErasePin);
  ASSERT_THAT(c_enrollment, IsOk());
  add_entries(*running(b), 2);
  const auto adopt = [&](const Link& link, bool bare = false, bool accepted = false) {
    return b.adopt_key(kErasePin, secret(*b_enrollment), link.code,
                       bare ? std::nullopt : std::optional(link.proofs), accepted);
  };
  const auto key_check = [&] { return b.vault().load().value()->key_check; };
  const auto unchanged = [&](const foundation::vault::KeyCheck& before) {
    EXPECT_THAT(b.access_state(), IsOkAnd(AppAccess{AppAccess::Kind::Unlocked}));
    EXPECT_EQ(key_check(), before);
    EXPECT_EQ(entries(*running(b)), 2u);
  };
  const AppError another_vault = app_error_of(VaultError(VaultError::Kind::RecoveryCodeMismatch));

  // Another vault's link, as made and once that vault renewed its own key: refused.
  const auto first_check = key_check();
  EXPECT_THAT(adopt(link_of(c, *c_enrollment)), IsError(another_vault));
  unchanged(first_check);
  ASSERT_NO_FATAL_FAILURE(renew(c, *c_enrollment));
  EXPECT_THAT(adopt(link_of(c, *c_enrollment)), IsError(another_vault));
  unchanged(first_check);
  // Nor does accepting an unproven key let a link's wrong proofs through.
  EXPECT_THAT(adopt(link_of(c, *c_enrollment), false, true), IsError(another_vault));
  unchanged(first_check);

  // a renews twice while b is away: its link proves both replaced keys.
  ASSERT_NO_FATAL_FAILURE(renew(a, *a_enrollment));
  ASSERT_NO_FATAL_FAILURE(renew(a, *a_enrollment));
  const Link twice = link_of(a, *a_enrollment);
  EXPECT_EQ(twice.proofs.size(), 2u);
  ASSERT_THAT(adopt(twice), IsOk());
  ASSERT_THAT(b.unlock(kErasePin, secret(*b_enrollment)), IsOk());
  EXPECT_EQ(entries(*running(b)), 2u);

  // Once more, once; then the key in use is nothing to do.
  ASSERT_NO_FATAL_FAILURE(renew(a, *a_enrollment));
  const Link once = link_of(a, *a_enrollment);
  EXPECT_EQ(once.proofs.size(), 3u);
  ASSERT_THAT(adopt(once), IsOk());
  ASSERT_THAT(b.unlock(kErasePin, secret(*b_enrollment)), IsOk());
  const auto current_check = key_check();
  EXPECT_THAT(adopt(once), IsError(AppError(AppError::Kind::KeyInUse)));
  EXPECT_THAT(adopt(once, true, true), IsError(AppError(AppError::Kind::KeyInUse)));
  unchanged(current_check);

  // A bare code proves nothing: refused unless the user accepted it.
  const Link other = link_of(c, *c_enrollment);
  EXPECT_THAT(adopt(other, true), IsError(another_vault));
  unchanged(current_check);
  ASSERT_THAT(adopt(other, true, true), IsOk());
  ASSERT_THAT(b.unlock(kErasePin, secret(*b_enrollment)), IsOk());
  EXPECT_THAT(b.reveal_recovery_code(kErasePin, secret(*b_enrollment)),
              IsOkAnd(::testing::Property(&foundation::crypto::SecretText::view, other.code)));
}

// The replaced keys travel with "system": a device that took over a renewal and renews in
// turn proves both keys to a device still on the first.
TEST_F(KeyEraseTest, ARenewalOfARenewalProvesTheFirstKeyToo) {
  auto [a, a_enrollment, b, b_enrollment] = two_devices();
  App& d = open("d");
  auto d_enrollment = d.restore_vault(a_enrollment->recovery_code.view(), kErasePin, false);
  ASSERT_THAT(d_enrollment, IsOk());
  ASSERT_NO_FATAL_FAILURE(renew(a, *a_enrollment));
  const Link from_a = link_of(a, *a_enrollment);
  ASSERT_THAT(d.adopt_key(kErasePin, secret(*d_enrollment), from_a.code, from_a.proofs, false), IsOk());
  ASSERT_THAT(d.unlock(kErasePin, secret(*d_enrollment)), IsOk());
  Conversation(*running(a), *running(d)).until_quiet();

  ASSERT_NO_FATAL_FAILURE(renew(d, *d_enrollment));
  const Link from_d = link_of(d, *d_enrollment);
  EXPECT_EQ(from_d.proofs.size(), 2u);
  ASSERT_THAT(b.adopt_key(kErasePin, secret(*b_enrollment), from_d.code, from_d.proofs, false), IsOk());
}

// Fails the Nth storage step of a renewal, N = 1, 2, ... until it succeeds. The folder then
// opens under exactly one key, old or new, with every entry and setting.
TEST_F(KeyEraseTest, ARenewalFailingAtAnyStepLeavesOneWorkingKey) {
  App* app = &open();
  auto enrollment = app->create_vault(kErasePin);
  ASSERT_THAT(enrollment, IsOk());
  add_entries(*running(*app), 2);
  ASSERT_THAT(running(*app)->store.put_setting("sync.synced.ab", foundation::storage::testing::bytes("t")), IsOk());
  std::string current = code_of(enrollment->recovery_code);
  bool stale_seen = false;
  // Only the renewal's own steps count, not those of the engine's thread.
  const auto renewing = std::this_thread::get_id();
  for (int n = 0;; ++n) {
    SCOPED_TRACE(n);
    auto failed = std::make_shared<std::optional<FaultPoint>>();
    auto seen = std::make_shared<int>(0);
    app->storage()->set_fault_hook([=](FaultPoint point) {
      if (std::this_thread::get_id() != renewing || (*seen)++ != n) return true;
      *failed = point;
      return false;
    });
    auto session = running(*app);
    auto code = app->renew_key(kErasePin, secret(*enrollment));
    app->storage()->set_fault_hook(nullptr);
    if (code) {
      EXPECT_FALSE(failed->has_value());
      current = code_of(*code);
    } else {
      ASSERT_TRUE(failed->has_value());
      // Before the commit the session goes on; a failed commit leaves its writes refused.
      auto write = session->store.put_setting("probe", foundation::storage::testing::bytes("p"));
      if (!write) {
        EXPECT_EQ(**failed, FaultPoint::commit);
        EXPECT_EQ(write.error().message(), "the storage was sealed again under another key, or wiped");
        stale_seen = true;
      }
    }
    session.reset();
    app = &reopen(*app);
    ASSERT_THAT(app->unlock(kErasePin, secret(*enrollment)), IsOk());
    EXPECT_EQ(entries(*running(*app)), 2u);
    EXPECT_THAT(running(*app)->store.get_setting("sync.synced.ab"), IsOkAnd(::testing::Ne(std::nullopt)));
    EXPECT_THAT(app->reveal_recovery_code(kErasePin, secret(*enrollment)),
                IsOkAnd(::testing::Property(&foundation::crypto::SecretText::view, current)));
    if (code) break;
  }
  EXPECT_TRUE(stale_seen);
}

// Cuts the power at the Nth write, truncation, sync or deletion of a renewal, N = 1, 2, ...
// until it runs through, each time on a fresh copy of one data folder. The folder then opens
// with the same PIN and device secret under exactly one key, the old one unless the renewal
// reported success, with every entry and setting.
TEST_F(KeyEraseTest, APowerCutDuringARenewalLeavesOneWorkingKey) {
  auto& disk = foundation::storage::testing::FailingFileSystem::install();
  std::optional<Enrollment> enrollment;
  {
    App& app = open("original");
    auto created = app.create_vault(kErasePin);
    ASSERT_THAT(created, IsOk());
    add_entries(*running(app), 3);
    ASSERT_THAT(running(app)->store.put_setting("sync.synced.ab", foundation::storage::testing::bytes("t")), IsOk());
    enrollment = std::move(*created);
    ASSERT_NO_FATAL_FAILURE(close(app, "original"));
  }
  const std::string old_code = code_of(enrollment->recovery_code);
  for (int n = 1;; ++n) {
    SCOPED_TRACE(n);
    ASSERT_LT(n, 1000) << "the renewal never ran through";
    std::filesystem::remove_all(dir_ / "data");
    std::filesystem::copy(dir_ / "original", dir_ / "data", std::filesystem::copy_options::recursive);
    App& app = open();
    ASSERT_THAT(app.unlock(kErasePin, secret(*enrollment)), IsOk());
    disk.arm(n);
    auto code = app.renew_key(kErasePin, secret(*enrollment));
    const bool cut = disk.failed();
    disk.fail_now();
    ASSERT_NO_FATAL_FAILURE(close(app));
    disk.power_cut();

    App& again = open();
    ASSERT_THAT(again.unlock(kErasePin, secret(*enrollment)), IsOk());
    EXPECT_EQ(entries(*running(again)), 3u);
    EXPECT_THAT(running(again)->store.get_setting("sync.synced.ab"), IsOkAnd(::testing::Ne(std::nullopt)));
    EXPECT_THAT(again.reveal_recovery_code(kErasePin, secret(*enrollment)),
                IsOkAnd(::testing::Property(&foundation::crypto::SecretText::view,
                                            code ? code_of(*code) : old_code)));
    ASSERT_NO_FATAL_FAILURE(close(again));
    if (!cut) {
      EXPECT_THAT(code, IsOk());
      break;
    }
  }
}

// A wrong PIN tried while the renewal runs, at each of its storage steps, never puts the
// old vault record back over the rows sealed under the new key.
TEST_F(KeyEraseTest, AWrongPinDuringARenewalKeepsTheNewKey) {
  App& app = open();
  auto enrollment = app.create_vault(kErasePin);
  ASSERT_THAT(enrollment, IsOk());
  add_entries(*running(app), 1);
  const auto renewing = std::this_thread::get_id();
  for (int n = 0;; ++n) {
    SCOPED_TRACE(n);
    struct Shared {
      std::mutex mutex;
      std::condition_variable read;
      bool attempt_read = false;
      int seen = 0;
      bool fired = false;
      std::thread attempt;
      std::optional<AppError> outcome;
    };
    auto shared = std::make_shared<Shared>();
    app.storage()->set_fault_hook([&, shared](FaultPoint point) {
      if (std::this_thread::get_id() != renewing) {
        // The attempt has begun reading the vault record.
        if (point == FaultPoint::statement) {
          std::lock_guard hold(shared->mutex);
          shared->attempt_read = true;
          shared->read.notify_all();
        }
        return true;
      }
      if (shared->seen++ != n) return true;
      shared->fired = true;
      shared->attempt = std::thread([&app, &enrollment, shared] {
        auto tried = app.unlock(kWrongPin, secret(*enrollment));
        shared->outcome = tried ? std::nullopt : std::optional(tried.error());
      });
      // Without the record's lock held, the attempt reads the old record now.
      std::unique_lock hold(shared->mutex);
      shared->read.wait_for(hold, std::chrono::milliseconds(20), [&] { return shared->attempt_read; });
      return true;
    });
    auto session = running(app);
    const auto store_key = foundation::crypto::SecretKey::random();
    ASSERT_THAT(store_key, IsOk());
    auto method = foundation::vault::PinUnlock::create(kErasePin, secret(*enrollment));
    ASSERT_THAT(method, IsOk());
    ASSERT_THAT(app.rekey(session->store, *method, *store_key), IsOk());
    if (shared->attempt.joinable()) shared->attempt.join();
    app.storage()->set_fault_hook(nullptr);
    session.reset();
    if (!shared->fired) break;
    EXPECT_EQ(shared->outcome, std::optional(app_error_of(VaultError::WrongCredential(4))));
    ASSERT_THAT(app.unlock(kErasePin, secret(*enrollment)), IsOk());
    EXPECT_EQ(entries(*running(app)), 1u);
    EXPECT_THAT(app.reveal_recovery_code(kErasePin, secret(*enrollment)),
                IsOkAnd(::testing::Property(
                    &foundation::crypto::SecretText::view,
                    std::string(foundation::crypto::recovery_code::encode(*store_key).view()))));
  }
}

TEST_F(KeyEraseTest, EraseDataChecksThePinAndKeepsTheSession) {
  App& app = open();
  auto enrollment = app.create_vault(kErasePin);
  ASSERT_THAT(enrollment, IsOk());
  EXPECT_THAT(open("locked").erase_data(kErasePin, secret(*enrollment), EraseScope{{}, true}),
              IsError(AppError(AppError::Kind::Locked)));
  auto session = running(app);
  add_entries(*session, 4);
  EXPECT_THAT(app.erase_data(kWrongPin, secret(*enrollment), EraseScope{{}, true}),
              IsError(app_error_of(VaultError::WrongCredential(4))));
  EXPECT_EQ(entries(*session), 4u);
  auto report = app.erase_data(kErasePin, secret(*enrollment), EraseScope{{}, true});
  ASSERT_THAT(report, IsOk());
  EXPECT_EQ(report->entries, 4u);
  EXPECT_EQ(entries(*running(app)), 0u);
  EXPECT_THAT(app.access_state(), IsOkAnd(AppAccess{AppAccess::Kind::Unlocked}));
}

TEST_F(KeyEraseTest, EraseEverywhereAloneLeavesNoVault) {
  App& app = open();
  auto enrollment = app.create_vault(kErasePin);
  ASSERT_THAT(enrollment, IsOk());
  EXPECT_THAT(open("locked").erase_everywhere(kErasePin, secret(*enrollment)),
              IsError(AppError(AppError::Kind::Locked)));
  add_entries(*running(app), 2);

  EXPECT_THAT(app.erase_everywhere(kWrongPin, secret(*enrollment)),
              IsError(app_error_of(VaultError::WrongCredential(4))));
  EXPECT_EQ(entries(*running(app)), 2u);

  // Another device in the vault, not linked: nothing is erased.
  protocol::DeviceId::Bytes other;
  other.fill(7);
  ASSERT_THAT(running(app)->registry.register_device(protocol::DeviceId(other), protocol::DeviceKey{}, "Portable",
                                                     "linux"),
              IsOk());
  auto away = app.erase_everywhere(kErasePin, secret(*enrollment));
  ASSERT_THAT(away, IsError(AppError(AppError::Kind::DevicesAway)));
  EXPECT_EQ(away.error().message(), "some devices of the vault do not sync with this one");
  EXPECT_EQ(entries(*running(app)), 2u);
  ASSERT_THAT(running(app)->registry.remove(protocol::DeviceId(other)), IsOk());

  ASSERT_THAT(app.erase_everywhere(kErasePin, secret(*enrollment)), IsOk());
  EXPECT_THAT(app.access_state(), IsOkAnd(AppAccess{AppAccess::Kind::Missing}));
}

// The erase action fails at each of its six documents in turn (the document's write on the
// engine's thread): the documents before it are emptied, the later ones untouched, the
// session runs on, and a retry completes.
TEST_F(KeyEraseTest, EraseEverywhereFailingAtEachDocument) {
  const auto names = session_documents();  // "system" first; the action takes it last
  std::vector<std::string> order(names.begin() + 1, names.end());
  order.push_back(names.front());
  const auto caller = std::this_thread::get_id();
  for (std::size_t k = 0; k < order.size(); ++k) {
    SCOPED_TRACE(order[k]);
    App& app = open("data" + std::to_string(k));
    auto enrollment = app.create_vault(kErasePin);
    ASSERT_THAT(enrollment, IsOk());
    ASSERT_NO_FATAL_FAILURE(let_the_engine_start(app));
    auto session = running(app);
    add_entries(*session, 2);
    std::map<std::string, std::vector<::crdt::ChangeHash>> heads;
    for (const auto& name : order) heads[name] = session->documents->expect(name).heads();

    auto begun = std::make_shared<std::atomic<std::size_t>>(0);
    app.storage()->set_fault_hook([=](FaultPoint point) {
      if (std::this_thread::get_id() == caller || point != FaultPoint::begin) return true;
      return (*begun)++ != k;
    });
    auto unconfirmed = app.erase_everywhere(kErasePin, secret(*enrollment));
    app.storage()->set_fault_hook(nullptr);
    ASSERT_THAT(unconfirmed, IsError(AppError(AppError::Kind::EraseUnconfirmed)));
    EXPECT_EQ(unconfirmed.error().message(), "the other devices did not all confirm that they erased the register");
    EXPECT_EQ(running(app), session);
    for (std::size_t i = k; i < order.size(); ++i)
      EXPECT_EQ(session->documents->expect(order[i]).heads(), heads[order[i]]) << order[i];
    EXPECT_EQ(entries(*session), k == 0 ? 2u : 0u);

    ASSERT_THAT(app.erase_everywhere(kErasePin, secret(*enrollment)), IsOk());
    EXPECT_THAT(app.access_state(), IsOkAnd(AppAccess{AppAccess::Kind::Missing}));
  }
}

TEST_F(KeyEraseTest, AFailingResetAfterTheEraseLeavesTheAppLockedWithItsVault) {
  App& app = open();
  auto enrollment = app.create_vault(kErasePin);
  ASSERT_THAT(enrollment, IsOk());
  ASSERT_NO_FATAL_FAILURE(let_the_engine_start(app));
  add_entries(*running(app), 2);
  // The reset is the caller's first transaction once the engine has run the action.
  const auto caller = std::this_thread::get_id();
  auto erased = std::make_shared<std::atomic<bool>>(false);
  app.storage()->set_fault_hook([=](FaultPoint point) {
    if (std::this_thread::get_id() != caller) {
      *erased = true;
      return true;
    }
    return !(*erased && point == FaultPoint::begin);
  });
  auto failed = app.erase_everywhere(kErasePin, secret(*enrollment));
  app.storage()->set_fault_hook(nullptr);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().kind(), AppError::Kind::Storage);
  EXPECT_THAT(app.access_state(), IsOkAnd(AppAccess{AppAccess::Kind::Locked}));
  ASSERT_THAT(app.unlock(kErasePin, secret(*enrollment)), IsOk());
  EXPECT_EQ(entries(*running(app)), 0u);
}

// Device b receives what device a erased. While b still takes over a's rebuilt list of tags,
// b's own erasure of tags is refused and changes nothing; once it holds a's list, the erasure
// runs on what a left. Then a erases everywhere: its emptied documents reach b at the first
// payload each, b's register is empty and settled, and b's entry that a never received is gone.
TEST_F(KeyEraseTest, ADeviceFollowsWhatAnotherErased) {
  auto [a, a_enrollment, b, b_enrollment] = two_devices();
  auto sa = running(a);
  auto sb = running(b);
  Conversation link(*sa, *sb);

  // A tag used by an entry, and one used by nothing.
  auto& catalogs = *sa->procedure_log.catalogs;
  auto used = catalogs.ensure(CatalogKind::tag, "Genou", std::nullopt);
  ASSERT_THAT(used, IsOk());
  ASSERT_THAT(catalogs.ensure(CatalogKind::tag, "Hanche", std::nullopt), IsOk());
  auto draft = sa->procedure_log.service->blank_draft();
  draft.tag_ids = {used->id};
  ASSERT_THAT(sa->procedure_log.service->save(std::nullopt, draft), IsOk());
  ASSERT_NO_FATAL_FAILURE(link.until_quiet());
  ASSERT_EQ(tags(*sb), 2u);
  ASSERT_EQ(entries(*sb), 1u);

  const EraseScope tag_scope{{CatalogKind::tag}};
  auto erased = a.erase_data(kErasePin, secret(*a_enrollment), tag_scope);
  ASSERT_THAT(erased, IsOk());
  EXPECT_EQ(erased->catalogs, (std::vector{CatalogErasure{CatalogKind::tag, 1, 1}}));

  const std::string lists(procedure_log::modules::kDocuments[2]);
  ASSERT_EQ(lists, "procedure_log.catalogs");
  ASSERT_NO_FATAL_FAILURE(link.one_from_a(*sa, lists));
  const auto receiving = sb->documents->expect(lists);
  ASSERT_FALSE(receiving.is_settled());
  const auto heads = receiving.heads();
  auto refused = b.erase_data(kErasePin, secret(*b_enrollment), tag_scope);
  ASSERT_THAT(refused, IsError(AppError(ProcedureLogError::of(ProcedureLogError::Kind::ErasedElsewhere))));
  EXPECT_EQ(refused.error().message(), "what another device erased is still being received");
  EXPECT_EQ(receiving.heads(), heads);
  EXPECT_EQ(tags(*sb), 2u);
  // A scope without the document being received is not held up.
  EXPECT_THAT(b.erase_data(kErasePin, secret(*b_enrollment), EraseScope{{}, false, true}), IsOk());

  ASSERT_NO_FATAL_FAILURE(link.until_quiet());
  EXPECT_TRUE(receiving.is_settled());
  EXPECT_EQ(tags(*sb), 1u);
  auto followed = b.erase_data(kErasePin, secret(*b_enrollment), tag_scope);
  ASSERT_THAT(followed, IsOk());
  EXPECT_EQ(followed->catalogs, (std::vector{CatalogErasure{CatalogKind::tag, 0, 1}}));

  // Erased everywhere from a, while b holds an entry that a never received.
  ASSERT_NO_FATAL_FAILURE(link.until_quiet());
  add_entries(*sb, 1);
  ASSERT_EQ(entries(*sb), 2u);
  ASSERT_TRUE(erase_register(*sa->documents));
  for (std::string_view name : procedure_log::modules::kDocuments) {
    ASSERT_NO_FATAL_FAILURE(link.one_from_a(*sa, name));
    EXPECT_TRUE(sb->documents->expect(name).is_settled()) << name;
  }
  EXPECT_EQ(entries(*sb), 0u);
  EXPECT_EQ(tags(*sb), 0u);
  ASSERT_NO_FATAL_FAILURE(link.until_quiet());
  EXPECT_EQ(entries(*sb), 0u);
  auto inventory = sb->procedure_log.erase->inventory();
  ASSERT_THAT(inventory, IsOk());
  EXPECT_EQ(inventory->entries, 0u);
  EXPECT_EQ(inventory->templates, 0u);
  for (const auto& [kind, count] : inventory->catalogs) EXPECT_EQ(count, 0u) << static_cast<int>(kind);
  EXPECT_FALSE(inventory->profile_set);
  EXPECT_THAT(b.access_state(), IsOkAnd(AppAccess{AppAccess::Kind::Unlocked}));
}

}  // namespace
}  // namespace app
