/*
 * Exercises the typed preference getters and setters against an opened Storage, looking at each
 * value from two sides. What a setter writes is read back through its getter and, in places, as
 * the raw bytes of the preferences table. Rows that no setter would produce are written straight
 * into that table to see how the getters interpret them. Both routes share one Storage, so a
 * change made through either is visible to the other.
 */
#include "foundation/preferences/preferences.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "foundation/storage/tests/storage_fixture.h"
#include "testing/result_matchers.h"

namespace foundation::preferences {
namespace {

using testing_support::IsOk;
using testing_support::IsOkAnd;

class PreferencesTest : public storage::testing::StorageTest {
 protected:
  // The base set-up runs first, before open() is used. A fatal failure here also makes GoogleTest
  // skip the test body, so no test runs with a null storage_ or prefs_.
  void SetUp() override {
    StorageTest::SetUp();
    storage_ = open();
    ASSERT_NE(storage_, nullptr);
    prefs_ = std::make_unique<Preferences>(storage_);
  }

  // Bypasses the Preferences setters and their checks. The length comes from the view, not from a
  // terminator, so embedded NULs and bytes that are not text reach the table unchanged. A failed
  // ASSERT leaves only this helper; the calling test goes on.
  void store(std::string_view key, std::string_view value) {
    ASSERT_THAT(storage_->write_preference(key, std::span(reinterpret_cast<const std::uint8_t*>(value.data()), value.size())),
                IsOk());
  }

  std::shared_ptr<storage::Storage> storage_;
  // Declared after storage_, so it is destroyed first.
  std::unique_ptr<Preferences> prefs_;
};

TEST_F(PreferencesTest, FreshDatabaseReadsDefaults) {
  EXPECT_THAT(prefs_->auto_lock(), IsOkAnd(AutoLockPreference::minutes5));
  EXPECT_THAT(prefs_->zoom(), IsOkAnd(ZoomPreference::percent100));
  EXPECT_THAT(prefs_->theme(), IsOkAnd(ThemePreference::system));
  EXPECT_THAT(prefs_->journal_columns(), IsOkAnd(std::nullopt));
}

TEST_F(PreferencesTest, ChoicesAreStoredAsTheirTexts) {
  // Timed choices are stored in seconds, so minutes2 becomes "120"; never is stored as a word.
  const std::pair<AutoLockPreference, const char*> auto_locks[] = {
      {AutoLockPreference::seconds30, "30"},   {AutoLockPreference::minutes1, "60"},
      {AutoLockPreference::minutes2, "120"},   {AutoLockPreference::minutes5, "300"},
      {AutoLockPreference::minutes10, "600"},  {AutoLockPreference::minutes15, "900"},
      {AutoLockPreference::minutes30, "1800"}, {AutoLockPreference::never, "never"},
  };
  auto stored = [&](std::string_view key) {
    auto bytes = storage_->read_preference(key);
    EXPECT_THAT(bytes, IsOk());
    return bytes && *bytes ? std::string((*bytes)->begin(), (*bytes)->end()) : std::string("<none>");
  };
  for (const auto& [value, text] : auto_locks) {
    ASSERT_THAT(prefs_->set_auto_lock(value), IsOk());
    // Checking the raw text as well as the getter catches a wrong spelling that setter and getter
    // agree on.
    EXPECT_EQ(stored("security.auto_lock"), text);
    EXPECT_THAT(prefs_->auto_lock(), IsOkAnd(value));
  }
  const std::pair<ZoomPreference, const char*> zooms[] = {{ZoomPreference::percent80, "80"},
                                                          {ZoomPreference::percent90, "90"},
                                                          {ZoomPreference::percent100, "100"},
                                                          {ZoomPreference::percent110, "110"}};
  for (const auto& [value, text] : zooms) {
    ASSERT_THAT(prefs_->set_zoom(value), IsOk());
    EXPECT_EQ(stored("appearance.zoom"), text);
    EXPECT_THAT(prefs_->zoom(), IsOkAnd(value));
  }
  const std::pair<ThemePreference, const char*> themes[] = {
      {ThemePreference::system, "system"}, {ThemePreference::light, "light"}, {ThemePreference::dark, "dark"}};
  for (const auto& [value, text] : themes) {
    ASSERT_THAT(prefs_->set_theme(value), IsOk());
    EXPECT_EQ(stored("appearance.theme"), text);
    EXPECT_THAT(prefs_->theme(), IsOkAnd(value));
  }
}

TEST_F(PreferencesTest, SettersRefuseValuesOutsideTheirEnumeration) {
  // A valid choice other than the default, so the check below can tell a kept row from a fallback
  // to percent100.
  ASSERT_THAT(prefs_->set_zoom(ZoomPreference::percent90), IsOk());
  const auto invalid = testing_support::IsError(PreferenceError::InvalidValue());
  // The tables above list eight auto-lock, four zoom and three theme choices; counted from zero,
  // 8, 4 and 3 are the first values past the end.
  EXPECT_THAT(prefs_->set_auto_lock(static_cast<AutoLockPreference>(8)), invalid);
  EXPECT_THAT(prefs_->set_zoom(static_cast<ZoomPreference>(4)), invalid);
  EXPECT_THAT(prefs_->set_zoom(static_cast<ZoomPreference>(255)), invalid);
  EXPECT_THAT(prefs_->set_theme(static_cast<ThemePreference>(3)), invalid);
  EXPECT_EQ(PreferenceError::InvalidValue().message(), "invalid preference value");
  EXPECT_THAT(prefs_->zoom(), IsOkAnd(ZoomPreference::percent90));
  // These two keys were never set successfully, so a refused setter must not have created a row.
  EXPECT_THAT(storage_->read_preference("security.auto_lock"), IsOkAnd(std::nullopt));
  EXPECT_THAT(storage_->read_preference("appearance.theme"), IsOkAnd(std::nullopt));
}

TEST_F(PreferencesTest, StoredValuesMatchByteForByte) {
  constexpr auto kAutoLock = "security.auto_lock";
  constexpr auto kZoom = "appearance.zoom";
  constexpr auto kTheme = "appearance.theme";
  // Returns int so that one case table can cover three enumerations; any key other than the first
  // two is read as the theme.
  auto read = [&](std::string_view key) -> int {
    if (key == kAutoLock) return static_cast<int>(prefs_->auto_lock().value());
    if (key == kZoom) return static_cast<int>(prefs_->zoom().value());
    return static_cast<int>(prefs_->theme().value());
  };
  const int never = static_cast<int>(AutoLockPreference::never);
  const int minutes5 = static_cast<int>(AutoLockPreference::minutes5);
  const int percent110 = static_cast<int>(ZoomPreference::percent110);
  const int percent100 = static_cast<int>(ZoomPreference::percent100);
  struct Case {
    const char* key;
    // A std::string keeps its length: "60\0" built with length 3 retains the NUL and must read as
    // the default, whereas plain "60" would mean minutes1.
    std::string stored;
    int reads_as;
  };
  const Case cases[] = {
      {kAutoLock, "never", never},
      {kAutoLock, "never ", minutes5},
      {kAutoLock, " 600", minutes5},
      {kAutoLock, "NEVER", minutes5},
      {kAutoLock, "45", minutes5},
      {kAutoLock, "", minutes5},
      {kAutoLock, std::string("60\0", 3), minutes5},
      {kZoom, "110", percent110},
      {kZoom, "11", percent100},
      {kZoom, "110%", percent100},
      {kZoom, "\xff\xfe", percent100},
      {kTheme, "dark", static_cast<int>(ThemePreference::dark)},
      {kTheme, "Dark", static_cast<int>(ThemePreference::system)},
  };
  for (const auto& c : cases) {
    store(c.key, c.stored);
    EXPECT_EQ(read(c.key), c.reads_as) << c.key << " = '" << c.stored << "'";
    // A value outside the list stays in the table until the next write.
    auto kept = storage_->read_preference(c.key);
    ASSERT_THAT(kept, IsOk());
    // Compared after the getter ran, so a getter that replaced "45" with its default "300" would
    // fail here.
    EXPECT_EQ(std::string((*kept)->begin(), (*kept)->end()), c.stored);
  }
}

TEST_F(PreferencesTest, JournalColumnsUpToTheLimit) {
  // 4096 bytes is the largest accepted length; 4097 is the first one refused.
  const std::string at_limit(4096, 'c');
  ASSERT_THAT(prefs_->set_journal_columns(at_limit), IsOk());
  EXPECT_THAT(prefs_->journal_columns(), IsOkAnd(std::optional<std::string>(at_limit)));

  auto too_large = prefs_->set_journal_columns(std::string(4097, 'c'));
  EXPECT_THAT(too_large, testing_support::IsError(PreferenceError::TooLarge()));
  EXPECT_EQ(too_large.error().message(), "the value is too large");
  // The refused write leaves the earlier value in place.
  EXPECT_THAT(prefs_->journal_columns(), IsOkAnd(std::optional<std::string>(at_limit)));

  // Empty text is a value of its own: the row exists, so it reads as "" and not as nullopt.
  ASSERT_THAT(prefs_->set_journal_columns(""), IsOk());
  EXPECT_THAT(prefs_->journal_columns(), IsOkAnd(std::optional<std::string>("")));

  // Rows written by another version: too long or not text read as none.
  store("journal.columns", std::string(5000, 'c'));
  EXPECT_THAT(prefs_->journal_columns(), IsOkAnd(std::nullopt));
  // The getter applies the same boundary as the setter, one byte past the limit.
  store("journal.columns", std::string(4097, 'c'));
  EXPECT_THAT(prefs_->journal_columns(), IsOkAnd(std::nullopt));
  // 0xc3 opens a two-byte UTF-8 sequence, but the brace after it is no continuation byte, so the
  // text is malformed.
  store("journal.columns", "{\"a\":\xc3}");
  EXPECT_THAT(prefs_->journal_columns(), IsOkAnd(std::nullopt));
}

TEST_F(PreferencesTest, ResetBringsDefaultsBack) {
  // Both values differ from what a fresh database reads, so the checks after the reset cannot pass
  // by accident.
  ASSERT_THAT(prefs_->set_auto_lock(AutoLockPreference::never), IsOk());
  ASSERT_THAT(prefs_->set_journal_columns("x"), IsOk());
  // The reset goes to the Storage directly while prefs_ stays alive, so the getters must reflect
  // the emptied table and not a remembered value.
  ASSERT_THAT(storage_->reset(), IsOk());
  EXPECT_THAT(prefs_->auto_lock(), IsOkAnd(AutoLockPreference::minutes5));
  EXPECT_THAT(prefs_->journal_columns(), IsOkAnd(std::nullopt));
}

}  // namespace
}  // namespace foundation::preferences
