// The theme and zoom of this device over the fake core: read with their fallbacks, shown
// at once when chosen, reverted when the write fails unless another choice came since,
// and put in force in the theme.
#include <gtest/gtest.h>

#include <vector>

#include "api/function_types.h"
#include "app/appearance/appearance_controller.h"
#include "design_system/theme.h"
#include "fake_core.h"

namespace client {
namespace {

using api::Fn;
using api::ThemePreference;
using api::ZoomPreference;
using client::testing::deliver;
using client::testing::FakeCore;

// Starts every test with dark and 90 % as the stored choices. Writes get no prepared answer: each
// test takes the pending write from the fake core and answers or fails it itself, so it can check
// the state in between.
class AppearanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    core_.answerAlways<Fn::theme_preference>(ThemePreference::dark);
    core_.answerAlways<Fn::zoom_preference>(ZoomPreference::percent90);
  }
  // Theme is one instance for the whole process, so a mode or zoom left by one test would carry
  // over into the next.
  void TearDown() override {
    Theme::instance().setMode(ThemeMode::light);
    Theme::instance().setZoom(1.0);
  }
  // Whether each `done` succeeded, in order.
  AppearanceController::Done recorder() {
    return [this](api::CallResult<void> result) { outcomes_.push_back(result.has_value()); };
  }

  // Declared before preferences_, which is built from its client and destroyed before it.
  FakeCore core_;
  CorePreferencesRepository preferences_{core_.client()};
  std::vector<bool> outcomes_;
};

TEST_F(AppearanceTest, ReadsTheStoredChoicesAndFallsBackWhenTheReadFails) {
  AppearanceController stored(preferences_);
  EXPECT_EQ(stored.theme(), ThemePreference::dark);
  EXPECT_EQ(stored.zoom(), ZoomPreference::percent90);

  // The two reads fail in different ways, the theme with an error from the core and the zoom with
  // a fault of the call; both must end in the fallback.
  core_.handle<Fn::theme_preference>([](const auto&) -> api::CallResult<ThemePreference> {
    return result::unexpected(api::CallError::of(api::CoreError{api::CoreErrorCode::notInitialized, {}, {}, {}}));
  });
  core_.handle<Fn::zoom_preference>([](const auto&) -> api::CallResult<ZoomPreference> {
    return result::unexpected(api::CallError::fault("broken"));
  });
  int notified = 0;
  QObject::connect(&stored, &Listenable::changed, [&] { ++notified; });
  stored.reload();
  // One reload changes two values but notifies once.
  EXPECT_EQ(notified, 1);
  EXPECT_EQ(stored.theme(), ThemePreference::system);
  EXPECT_EQ(stored.zoom(), ZoomPreference::percent100);
}

TEST_F(AppearanceTest, AChoiceShowsAtOnceAndARefusedWriteRevertsUnlessReplaced) {
  AppearanceController appearance(preferences_);
  int notified = 0;
  QObject::connect(&appearance, &Listenable::changed, [&] { ++notified; });

  // The same value: nothing written, nobody told.
  appearance.selectTheme(ThemePreference::dark, recorder());
  // Dark is already the fixture's value, so the choice stops before the repository.
  EXPECT_EQ(core_.count(Fn::set_theme_preference), 0u);
  EXPECT_EQ(notified, 0);
  // Drops whatever the unchanged choice recorded, so that the later comparisons hold only the
  // outcomes of real writes.
  outcomes_.clear();

  // Shown at once; a refused write brings the previous zoom back and reaches the caller.
  appearance.selectZoom(ZoomPreference::percent110, recorder());
  EXPECT_EQ(appearance.zoom(), ZoomPreference::percent110);
  EXPECT_EQ(notified, 1);
  auto write = core_.take<Fn::set_zoom_preference>();
  ASSERT_TRUE(write);
  EXPECT_EQ(write->args().value, ZoomPreference::percent110);
  write->fail(api::CoreErrorCode::storage);
  deliver();
  EXPECT_EQ(appearance.zoom(), ZoomPreference::percent90);
  // Two notifications in all: one when 110 % was shown, one when 90 % came back.
  EXPECT_EQ(notified, 2);
  EXPECT_EQ(outcomes_, std::vector<bool>{false});

  // A third value chosen before the second's failure stays.
  appearance.selectZoom(ZoomPreference::percent80, recorder());
  appearance.selectZoom(ZoomPreference::percent110, recorder());
  // Writes are taken in the order they were chosen: the first carries 80 %, the second 110 %.
  auto first = core_.take<Fn::set_zoom_preference>();
  auto second = core_.take<Fn::set_zoom_preference>();
  first->fail(api::CoreErrorCode::storage);
  deliver();
  // The zoom went from 90 to 80 to 110 %. When the 80 % write fails, the value shown is no longer
  // 80 %, so going back to 90 % would undo the newer choice.
  EXPECT_EQ(appearance.zoom(), ZoomPreference::percent110);
  second->answer();
  deliver();
  EXPECT_EQ(appearance.zoom(), ZoomPreference::percent110);
  // In order: the refused 110 % from the step before, the refused 80 %, then the accepted 110 %. A
  // replaced choice still reports its own failure.
  EXPECT_EQ(outcomes_, (std::vector<bool>{false, false, true}));

  appearance.selectTheme(ThemePreference::light, recorder());
  core_.take<Fn::set_theme_preference>()->answer();
  deliver();
  EXPECT_EQ(appearance.theme(), ThemePreference::light);
}

TEST_F(AppearanceTest, TheThemeFollowsTheChoices) {
  AppearanceController appearance(preferences_);
  applyAppearance(appearance);
  // Checked before any change is made: applyAppearance must act at once, not only on the next
  // notification.
  EXPECT_EQ(Theme::instance().mode(), ThemeMode::dark);
  EXPECT_DOUBLE_EQ(Theme::instance().zoom(), 0.9);
  appearance.selectTheme(ThemePreference::system);
  appearance.selectZoom(ZoomPreference::percent80);
  // Both writes are still unanswered here, so the theme follows what is shown rather than what is
  // stored.
  EXPECT_EQ(Theme::instance().mode(), ThemeMode::system);
  EXPECT_DOUBLE_EQ(Theme::instance().zoom(), 0.8);
  core_.take<Fn::set_theme_preference>()->answer();
  core_.take<Fn::set_zoom_preference>()->fail(api::CoreErrorCode::storage);
  deliver();
  // The refused write takes the controller from 80 back to 90 %, and that notification alone must
  // bring the factor back to 0.9.
  EXPECT_DOUBLE_EQ(Theme::instance().zoom(), 0.9);
}

}  // namespace
}  // namespace client
