// Start-up end to end: the real App over its core, and a second App on the same folder.
#include <gtest/gtest.h>

#include <QtCore/qfile.h>

#include "api/calls.h"
#include "app_scenario.h"

namespace client {
namespace {

class StartUpScenario : public testing::AppScenario {};

TEST_F(StartUpScenario, TheWindowOpensOverTheCore) {
  APP_SCENARIO();
  QWidget* window = startApp();
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->objectName(), QStringLiteral("app.root"));
  EXPECT_EQ(window->windowTitle(), QStringLiteral("Veldrin"));
  EXPECT_TRUE(QFile::exists(folder()));
  // The core is open, with no vault yet.
  auto state = api::calls::access_state(client());
  ASSERT_TRUE(state);
  EXPECT_EQ(state->status, api::AccessStatus::uninitialized);
  EXPECT_FALSE(shot(QStringLiteral("01-root")).isEmpty());
}

TEST_F(StartUpScenario, ASecondAppOnTheSameFolderShowsTheStartUpErrorScreen) {
  APP_SCENARIO();
  ASSERT_NE(startApp(), nullptr);
  const testing::OtherApp second = runOtherApp(folder(), QStringLiteral("02-second-app"));
  ASSERT_TRUE(second.shown);
  EXPECT_EQ(second.objectName, QStringLiteral("startup.error"));
  EXPECT_TRUE(second.texts.contains(QStringLiteral("Impossible de démarrer Veldrin"))) << second.texts.join('|').toStdString();
  // On a folder of its own, another App starts.
  const testing::OtherApp elsewhere = runOtherApp(otherFolder());
  EXPECT_EQ(elsewhere.objectName, QStringLiteral("app.root"));
}

}  // namespace
}  // namespace client
