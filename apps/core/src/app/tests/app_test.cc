#include "app/app.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "foundation/clock/fake_clock.h"
#include "foundation/storage/tests/storage_fixture.h"
#include "testing/result_matchers.h"

namespace app {
namespace {

using foundation::vault::VaultError;
using testing_support::IsError;
using testing_support::IsOk;
using testing_support::IsOkAnd;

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
    c.pin_kdf = {8, 1, 1};
    return c;
  }

  std::unique_ptr<App> open(std::filesystem::path dir) {
    auto app = App::open(config(std::move(dir)), clock_);
    EXPECT_THAT(app, IsOk());
    return app ? std::move(*app) : nullptr;
  }

  std::shared_ptr<foundation::clock::FakeClock> clock_;
};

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
  EXPECT_EQ(AppConfig{}.pin_kdf, (foundation::crypto::KdfParams{65536, 3, 1}));
}

TEST_F(AppTest, OpenCreatesNestedFoldersAndReusesTheDatabase) {
  const auto dir = dir_ / "a" / "b" / "c";
  {
    auto app = open(dir);
    ASSERT_NE(app, nullptr);
    EXPECT_TRUE(std::filesystem::is_directory(dir));
    EXPECT_TRUE(std::filesystem::exists(dir / kDatabaseFileName));
    EXPECT_EQ(app->edition(), AppEdition::desktop);
    ASSERT_THAT(app->set_zoom_preference(foundation::preferences::ZoomPreference::percent90), IsOk());
  }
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
  EXPECT_EQ(permissions(fresh), perms::owner_all);
  EXPECT_NE(permissions(dir_ / "parent") & perms::owner_all, perms::none);

  const auto loose = dir_ / "loose";
  std::filesystem::create_directories(loose);
  std::filesystem::permissions(loose, perms::owner_all | perms::group_read | perms::group_exec | perms::others_read |
                                          perms::others_exec);
  ASSERT_NE(open(loose), nullptr);
  EXPECT_EQ(permissions(loose), perms::owner_all);
}

TEST_F(AppTest, AFileInTheWayIsADataFolderError) {
  const auto file = dir_ / "file";
  std::ofstream(file) << "x";
  for (const auto& dir : {file, file / "sub"}) {
    auto app = App::open(config(dir), clock_);
    ASSERT_FALSE(app.has_value()) << dir;
    EXPECT_EQ(app.error().kind(), AppError::Kind::DataFolder);
    EXPECT_EQ(app.error().message(), "the data folder cannot be used: Not a directory (os error 20)")
        << dir;
  }
}

TEST_F(AppTest, AnUnusableDatabaseIsAStorageError) {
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

  auto enrollment = app->vault().create_with_pin("123456");
  ASSERT_THAT(enrollment, IsOk());
  EXPECT_THAT(app->access_state(), IsOkAnd(AppAccess{AppAccess::Kind::Locked}));
  for (int i = 0; i < 5; ++i) {
    auto wrong = foundation::vault::PinUnlock::create("000000", enrollment->device_secret.bytes());
    ASSERT_THAT(wrong, IsOk());
    (void)app->vault().unlock(*wrong);
  }
  EXPECT_THAT(app->access_state(), IsOkAnd(AppAccess{AppAccess::Kind::LockedOut, 30}));
  clock_->set(*calendar::UtcDateTime::from_unix(kStart + 12, 0));
  EXPECT_THAT(app->access_state(), IsOkAnd(AppAccess{AppAccess::Kind::LockedOut, 18}));
  clock_->set(*calendar::UtcDateTime::from_unix(kStart + 30, 0));
  EXPECT_THAT(app->access_state(), IsOkAnd(AppAccess{AppAccess::Kind::Locked}));

  ASSERT_THAT(app->storage()->write_vault_entry("record", std::vector<std::uint8_t>{1}), IsOk());
  EXPECT_THAT(app->access_state(), IsError(AppError(VaultError(VaultError::Kind::CorruptRecord))));
}

TEST_F(AppTest, WrappedErrorsShowTheirOwnText) {
  EXPECT_EQ(AppError(VaultError(VaultError::Kind::Missing)).message(), "no vault exists on this device");
  EXPECT_EQ(AppError(VaultError::LockedOut(30)).message(), "too many failed attempts, retry in 30 s");
  EXPECT_EQ(AppError(AppError::Kind::SelfRemoval).message(), "a device cannot remove itself");
  EXPECT_EQ(AppError(foundation::sync::RelayUrlError::Insecure).message(),
            "unencrypted ws:// is only allowed on a local network");
  const foundation::crdt::DocumentError document(foundation::storage::StorageError::resealed());
  const AppError wrapped(document);
  EXPECT_EQ(wrapped.kind(), AppError::Kind::Document);
  EXPECT_EQ(wrapped.message(), document.message());
  ASSERT_NE(wrapped.detail<foundation::crdt::DocumentError>(), nullptr);
  EXPECT_EQ(*wrapped.detail<foundation::crdt::DocumentError>(), document);

  auto app = open(dir_);
  ASSERT_NE(app, nullptr);
  auto too_large = app->set_journal_columns_preference(std::string(4097, 'x'));
  EXPECT_THAT(too_large, IsError(AppError(foundation::preferences::PreferenceError::TooLarge())));
  EXPECT_EQ(too_large.error().message(), "the value is too large");
  ASSERT_THAT(app->set_journal_columns_preference(std::string(4096, 'x')), IsOk());
  EXPECT_THAT(app->set_theme_preference(static_cast<foundation::preferences::ThemePreference>(7)),
              IsError(AppError(foundation::preferences::PreferenceError::InvalidValue())));
  EXPECT_THAT(app->journal_columns_preference(), IsOkAnd(std::optional<std::string>(std::string(4096, 'x'))));
}

}  // namespace
}  // namespace app
