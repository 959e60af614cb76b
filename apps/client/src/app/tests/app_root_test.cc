/*
 * Shows the application's window in light and in dark mode and checks its title, the colour of its
 * centre pixel against the palette of that mode, and that a picture of it can be saved.
 */
#include "app/app_root.h"

#include <gtest/gtest.h>

#include <QtGui/qimage.h>
#include <QtWidgets/qtestsupport_widgets.h>

#include "design_system/palette.h"
#include "design_system/theme.h"
#include "ui_test.h"

namespace client {
namespace {

TEST(AppRoot, ThemedFrenchWindowInBothModes) {
  for (const bool dark : {false, true}) {
    Theme::instance().setMode(dark ? ThemeMode::dark : ThemeMode::light);
    AppRoot window;
    window.resize(960, 600);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Veldrin"));
    const QImage picture = window.grab().toImage();
    const AppPalette& palette = dark ? AppPalette::dark() : AppPalette::light();
    EXPECT_EQ(picture.pixel(picture.width() / 2, picture.height() / 2), palette.canvas);
    EXPECT_FALSE(
        testing::savePicture(window, dark ? QStringLiteral("window_dark") : QStringLiteral("window_light"))
            .isEmpty());
  }
  // Theme is one instance for the whole process, so a mode left on dark would carry over into
  // later tests.
  Theme::instance().setMode(ThemeMode::light);
}

}  // namespace
}  // namespace client
