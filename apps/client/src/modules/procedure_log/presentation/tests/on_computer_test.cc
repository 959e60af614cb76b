// The desktop-only notice: its margins and header on either side of 560 logical pixels,
// its settings action, and its pictures.
#include <gtest/gtest.h>

#include <QtTest/qtest.h>

#include "design_system/actions.h"
#include "design_system/display_zoom.h"
#include "design_system/theme.h"
#include "modules/procedure_log/presentation/desktop/on_computer_page.h"
#include "ui_test.h"

namespace client::procedure_log {
namespace {

TEST(OnComputerView, CompactBelow560AndTheSettingsAction) {
  int opened = 0;
  // The callback holds a reference to `opened`, which is therefore declared before the view and
  // outlives it.
  OnComputerView view([&] { ++opened; });
  struct Case {
    int width;
    bool compact;
    QMargins margins;
  };
  // The same view goes through all the widths, so the last case also checks the way back from wide
  // to compact. Margins run left, top, right, bottom; only the wide top one differs, 20 against
  // 24.
  for (const Case& c : {Case{559, true, {dp(16), dp(16), dp(16), dp(16)}},
                        Case{560, false, {dp(24), dp(20), dp(24), dp(24)}},
                        Case{400, true, {dp(16), dp(16), dp(16), dp(16)}}}) {
    SCOPED_TRACE(c.width);
    view.resize(c.width, 900);
    view.show();
    // Lets pending layout and resize events run before the view is read.
    QCoreApplication::processEvents();
    EXPECT_EQ(view.compact(), c.compact);
    EXPECT_EQ(view.pageMargins(), c.margins);
  }
  QTest::mouseClick(view.settingsButton(), Qt::LeftButton);
  EXPECT_EQ(opened, 1);
}

TEST(OnComputerView, Pictures) {
  for (const int width : {559, 900}) {
    for (const ThemeMode mode : {ThemeMode::light, ThemeMode::dark}) {
      // Set before the view is built, so the view starts out in that theme.
      Theme::instance().setMode(mode);
      OnComputerView view([] {});
      testing::saveSheet(view, width, 900, QStringLiteral("on_computer_%1").arg(width));
    }
  }
  // The theme is shared by the whole process, so light is put back for the tests that follow.
  Theme::instance().setMode(ThemeMode::light);
}

}  // namespace
}  // namespace client::procedure_log
