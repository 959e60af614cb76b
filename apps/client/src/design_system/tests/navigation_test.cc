// The shell's navigation pieces, the brand mark and the keyboard helpers.
#include <gtest/gtest.h>

#include <QtGui/qaccessible.h>
#include <QtGui/qevent.h>
#include <QtGui/qimage.h>
#include <QtGui/qpainter.h>
#include <QtTest/qtest.h>
#include <QtWidgets/qboxlayout.h>

#include <vector>

#include "design_system/brand.h"
#include "design_system/keyboard.h"
#include "design_system/navigation.h"
#include "design_system/overlays.h"
#include "design_system/theme.h"
#include "ui_test.h"

namespace client {
namespace {

// The interface belongs to Qt's accessibility cache and must not be deleted by the caller. It can
// be null for a widget without one, and the tests here dereference it directly.
QAccessibleInterface* nodeOf(QWidget* widget) { return QAccessible::queryAccessibleInterface(widget); }

// Builds an entry field by field so that the tests can leave out what they don't care about. An
// absent count is not the same as 0: it means no badge at all.
NavEntry nav(AppIcon icon, const QString& label, bool selected = false, std::optional<std::int64_t> count = {},
             BadgeTone tone = BadgeTone::neutral) {
  NavEntry entry;
  entry.icon = icon;
  entry.label = label;
  entry.selected = selected;
  entry.count = count;
  entry.tone = tone;
  return entry;
}

BottomNavItem bottomItem(AppIcon icon, const QString& label, std::optional<std::int64_t> count = {},
                         BadgeTone tone = BadgeTone::neutral) {
  BottomNavItem item;
  item.icon = icon;
  item.label = label;
  item.count = count;
  item.tone = tone;
  return item;
}

NavSheetEntry sheetEntry(const NavEntry& entry, const QVariant& value) {
  NavSheetEntry sheet;
  // Copies the NavEntry part in one go through a reference to the base, so a field added to
  // NavEntry is carried over without a change here. The value is set separately since the base
  // doesn't have it.
  static_cast<NavEntry&>(sheet) = entry;
  sheet.value = value;
  return sheet;
}

// Sets the shared Theme before a test and restores reduced motion after it. The mode is not
// restored, so a test that turns it dark has to set it back to light.
class NavigationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Theme::instance().setMode(ThemeMode::light);
    Theme::instance().setSystemReducedMotion(true);
  }
  void TearDown() override { Theme::instance().setSystemReducedMotion(false); }
};

// Feeds hand-made key events to digitOf(), with no widget or focus involved, then checks the
// French wording of the shortcuts.
TEST_F(NavigationTest, KeyHelpers) {
  struct Case {
    int key;
    Qt::KeyboardModifiers modifiers;
    const char* text;
    std::optional<int> digit;
  };
  // The typed text decides, not the key code: Key_Egrave with the text "7" is 7, and an unknown
  // key with "3" is 3. Two characters ("77") are no digit, and neither is U+0663, a digit in
  // Unicode but not one of 0 to 9, so a test with QChar::isDigit() would be too wide.
  for (const Case& c : std::vector<Case>{Case{Qt::Key_7, Qt::KeypadModifier, "7", 7}, Case{Qt::Key_0, Qt::NoModifier, "0", 0},
                       // a layout whose digit keys type other characters unshifted
                       Case{Qt::Key_Egrave, Qt::NoModifier, "7", 7}, Case{Qt::Key_unknown, Qt::NoModifier, "3", 3},
                       Case{Qt::Key_A, Qt::NoModifier, "a", std::nullopt},
                       Case{Qt::Key_unknown, Qt::NoModifier, "77", std::nullopt},
                       Case{Qt::Key_unknown, Qt::NoModifier, "\u0663", std::nullopt}}) {
    SCOPED_TRACE(c.text);
    const QKeyEvent event(QEvent::KeyPress, c.key, c.modifiers, QString::fromUtf8(c.text));
    EXPECT_EQ(digitOf(event), c.digit);
  }
  EXPECT_EQ(commandShortcut(QStringLiteral("D")), QStringLiteral("Ctrl+D"));
  EXPECT_EQ(commandEnterShortcut(), QStringLiteral("Ctrl+Entrée"));
}

// The badge is capped to save room while the accessible name keeps the exact number: 100 is shown
// as "99+" but read as "Journal (100)".
TEST_F(NavigationTest, CountsShowCappedAndReadRaw) {
  struct Case {
    std::optional<std::int64_t> count;
    const char* shown;
    const char* spoken;
  };
  // 99 and 100 are the two sides of the cap. 0 still has a badge, and a missing count has none,
  // which the null in the shown column stands for.
  for (const Case c : {Case{99, "99", "Journal (99)"}, Case{100, "99+", "Journal (100)"},
                       Case{1234, "99+", "Journal (1234)"}, Case{0, "0", "Journal (0)"},
                       Case{std::nullopt, nullptr, "Journal"}}) {
    SCOPED_TRACE(c.spoken);
    const NavEntry entry = nav(AppIcon::document, QStringLiteral("Journal"), true, c.count, BadgeTone::warning);
    NavItem item(entry);
    EXPECT_EQ(nodeOf(&item)->text(QAccessible::Name), QString::fromUtf8(c.spoken));
    // The count is already part of the item's name, so a badge exposed as a child would make a
    // screen reader say it twice.
    EXPECT_EQ(nodeOf(&item)->childCount(), 0) << "the badge is not read a second time";
    EXPECT_TRUE(nodeOf(&item)->state().selected);
    if (c.shown == nullptr) {
      EXPECT_EQ(item.badge(), nullptr);
    } else {
      ASSERT_NE(item.badge(), nullptr);
      // Dereferencing the count is valid here because the one case without a count also has a null
      // shown text and took the other branch. A new case must keep the two together.
      EXPECT_EQ(countLabel(*c.count), QString::fromUtf8(c.shown));
    }
    // Selected without a selected icon: the plain icon, in primary.
    EXPECT_EQ(item.shownIcon(), AppIcon::document);
    EXPECT_EQ(item.iconColor(), QColor::fromRgba(Theme::instance().palette().primary));
  }
}

// The bars hold no selection of their own: it is passed in with the items, and a tap is just
// reported. BottomNav identifies a destination by index, AppTabBar a tab by its value.
TEST_F(NavigationTest, BarsMarkOnlyTheMatchingDestinationAndReportTaps) {
  BottomNav bottom;
  const std::vector<BottomNavItem> items = {bottomItem(AppIcon::document, QStringLiteral("Journal")),
                                            bottomItem(AppIcon::inbox, QStringLiteral("À faire"), 4)};
  // No index, one past the end (the items are 0 and 1) and a negative one. All three must mark
  // nothing and must not read outside the list.
  for (const std::optional<int> selected : {std::optional<int>{}, std::optional<int>{2}, std::optional<int>{-1}}) {
    bottom.setItems(items, selected);
    // The destinations are fetched again after setItems() and not kept from one round to the next,
    // as the call may have replaced them.
    for (BottomDestination* d : bottom.destinations()) EXPECT_FALSE(d->selected());
  }
  bottom.setItems(items, 1);
  EXPECT_TRUE(bottom.destinations()[1]->selected());
  EXPECT_EQ(nodeOf(bottom.destinations()[1])->text(QAccessible::Name), QStringLiteral("À faire (4)"));
  std::vector<int> taps;
  QObject::connect(&bottom, &BottomNav::selected, [&](int i) { taps.push_back(i); });
  // QTest clicks the middle of a widget, so the bar needs a real size and layout before the tap.
  bottom.resize(360, 65);
  bottom.show();
  QTest::mouseClick(bottom.destinations()[0], Qt::LeftButton);
  EXPECT_EQ(taps, std::vector<int>{0});
  // The tap has been reported but the mark stays where setItems() put it. The owner has to call
  // setItems() again to move it.
  EXPECT_FALSE(bottom.destinations()[0]->selected()) << "the shell decides";

  AppTabBar tabs(QStringLiteral("Sections"));
  // The selected value 3 belongs to neither tab, so none is marked. Below, the value 2 marks the
  // tab at index 1.
  tabs.setTabs({{1, QStringLiteral("Actes")}, {2, QStringLiteral("Paiements")}}, 3);
  for (TabHead* head : tabs.heads()) EXPECT_FALSE(head->selected());
  tabs.setTabs({{1, QStringLiteral("Actes")}, {2, QStringLiteral("Paiements")}}, 2);
  EXPECT_TRUE(tabs.heads()[1]->selected());
  EXPECT_EQ(nodeOf(&tabs)->text(QAccessible::Name), QStringLiteral("Sections"));
  QVariantList changes;
  QObject::connect(&tabs, &AppTabBar::changed, [&](const QVariant& v) { changes << v; });
  tabs.show();
  QTest::mouseClick(tabs.heads()[0], Qt::LeftButton);
  // The signal carries the value of the tab, 1, and not its index, which would be 0.
  EXPECT_EQ(changes, QVariantList{1});
}

TEST_F(NavigationTest, SidebarShowsAFooterOnlyWithFooterItems) {
  Sidebar plain(new BrandLockup, {new NavItem(nav(AppIcon::document, QStringLiteral("Journal")))});
  // Without footer items footer() is null, so code that uses it has to check first.
  EXPECT_EQ(plain.footer(), nullptr);
  Sidebar withFooter(new BrandLockup, {new SidebarSectionLabel(QStringLiteral("Activité"))},
                     {new NavItem(nav(AppIcon::settings, QStringLiteral("Réglages")))});
  EXPECT_NE(withFooter.footer(), nullptr);
  EXPECT_EQ(withFooter.sizeHint().width(), 236);
}

// Closes the sheet in three ways and expects one call of the callback for each: the value of the
// chosen row, or an empty optional when the user backs out.
TEST_F(NavigationTest, NavSheetCompletesWithTheChoiceOrNone) {
  QWidget window;
  window.resize(400, 600);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  const std::vector<NavSheetEntry> entries = {
      sheetEntry(nav(AppIcon::document, QStringLiteral("Journal"), true), QStringLiteral("journal")),
      sheetEntry(nav(AppIcon::inbox, QStringLiteral("À faire"), false, 3), QStringLiteral("todo"))};
  enum class Close { choose, escape, scrim };
  for (const Close close : {Close::choose, Close::escape, Close::scrim}) {
    // A vector rather than a single variable, so that a second call of the callback would be
    // noticed by the size check.
    std::vector<std::optional<QVariant>> results;
    // The cast is unchecked: it holds as long as showNavSheet() builds a ScrimDialog, whose
    // panel() is needed below.
    auto* sheet = static_cast<ScrimDialog*>(
        showNavSheet(&window, entries, [&](std::optional<QVariant> value) { results.push_back(value); }));
    ASSERT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->panel()->width(), sheet->width());
    auto rows = sheet->panel()->findChildren<NavItem*>();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0]->height(), 48);
    switch (close) {
      case Close::choose: QTest::mouseClick(rows[1], Qt::LeftButton); break;
      case Close::escape: QTest::keyClick(sheet, Qt::Key_Escape); break;
      // The panel is as wide as the sheet, so the click has to land above or below it, not beside
      // it. (10, 10) is near the top corner.
      case Close::scrim: QTest::mouseClick(sheet, Qt::LeftButton, {}, QPoint(10, 10)); break;
    }
    ASSERT_EQ(results.size(), 1U);
    EXPECT_EQ(results[0], close == Close::choose ? std::optional<QVariant>(QStringLiteral("todo")) : std::nullopt);
    // Runs pending deleteLater() calls now, since processEvents() alone would not. The callback
    // refers to this round's results, so no sheet should outlive them.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

TEST_F(NavigationTest, BrandMarkIsCentredOnTheShorterSide) {
  QImage image(100, 60, QImage::Format_ARGB32_Premultiplied);
  // A new QImage holds arbitrary memory. The search for painted pixels below works only on a
  // cleared one.
  image.fill(Qt::transparent);
  {
    // The inner scope ends the painter before the image is read.
    QPainter painter(&image);
    paintBrandMark(painter, QRectF(0, 0, 100, 60), Qt::black, Qt::green, 4);
  }
  // Starts with the bounds inside out, so the first painted pixel sets all four. If nothing was
  // painted, left stays 100 and the checks fail.
  int left = 100, right = -1, top = 60, bottom = -1;
  for (int y = 0; y < 60; ++y) {
    for (int x = 0; x < 100; ++x) {
      if (qAlpha(image.pixel(x, y)) == 0) continue;
      left = std::min(left, x), right = std::max(right, x), top = std::min(top, y), bottom = std::max(bottom, y);
    }
  }
  // The line spans grid units 5 to 43 (ends rounded by half the stroke) of a 60-pixel grid at x = 20.
  EXPECT_NEAR(left, 20 + 5 * 1.25, 1.5);
  // The square is 60 wide, centred at x = (100 - 60) / 2 = 20, with 60 / 48 = 1.25 pixels per grid
  // unit. So right is 20 + 53.75 = 73.75 and left 26.25, top 20 and bottom 40. The 1.5 of
  // tolerance absorbs partly covered edge pixels.
  EXPECT_NEAR(right, 20 + 43 * 1.25, 1.5);
  EXPECT_NEAR(top, 16 * 1.25, 1.5);
  EXPECT_NEAR(bottom, 32 * 1.25, 1.5);
  // The last stroke is in the accent colour.
  const QColor accent(image.pixel(qRound(34 * 1.25 + 20), qRound(24 * 1.25 - 3)));
  // The sampled pixel is (63, 27). The mark is black with a green accent, so a high green value
  // can come from the accent stroke but not from the rest of the line.
  EXPECT_GT(accent.green(), 200);
  EXPECT_LT(accent.red(), 40);
  EXPECT_EQ(BrandAppIcon::colors(true).border, BrandAppIcon::colors(true).tile);
}

TEST_F(NavigationTest, SheetOfNavigation) {
  for (const bool dark : {false, true}) {
    // Set before anything is built, so that the pieces start out in the mode of the picture.
    Theme::instance().setMode(dark ? ThemeMode::dark : ThemeMode::light);
    QWidget sheet;
    auto* row = new QHBoxLayout(&sheet);
    row->setContentsMargins(0, 0, 0, 0);
    auto* sidebar = new Sidebar(
        new BrandLockup,
        {new SidebarSectionLabel(QStringLiteral("Activité")),
         new NavItem(nav(AppIcon::document, QStringLiteral("Journal des interventions"), true)),
         new NavItem(nav(AppIcon::inbox, QStringLiteral("À faire"), false, 12, BadgeTone::warning)),
         new NavItem(nav(AppIcon::sync, QStringLiteral("Encaissements"), false, 120, BadgeTone::info))},
        {new NavItem(nav(AppIcon::settings, QStringLiteral("Réglages")))});
    row->addWidget(sidebar);
    auto* right = new QVBoxLayout;
    right->setContentsMargins(24, 24, 24, 0);
    auto* tabs = new AppTabBar(QStringLiteral("Sections"));
    tabs->setTabs({{1, QStringLiteral("Actes")}, {2, QStringLiteral("Paiements")}, {3, QStringLiteral("Notes")}}, 1);
    right->addWidget(tabs);
    auto* brands = new QHBoxLayout;
    brands->addWidget(new BrandMark);
    brands->addWidget(new BrandAppIcon);
    brands->addStretch();
    right->addLayout(brands);
    right->addStretch();
    auto* bottom = new BottomNav;
    bottom->setItems({bottomItem(AppIcon::document, QStringLiteral("Journal")),
                      bottomItem(AppIcon::inbox, QStringLiteral("À faire"), 5, BadgeTone::warning),
                      bottomItem(AppIcon::sync, QStringLiteral("Encaissements")),
                      bottomItem(AppIcon::settings, QStringLiteral("Réglages"))},
                     0);
    right->addWidget(bottom);
    // The stretch of 1 gives the spare width to this column, so that the sidebar does not grow
    // with the picture.
    row->addLayout(right, 1);
    EXPECT_FALSE(testing::saveSheet(sheet, 720, 460, QStringLiteral("navigation")).isEmpty());

    // The sheet opens over a window, so it gets one of its own and a separate picture.
    QWidget window;
    window.resize(360, 300);
    window.show();
    auto* navSheet = showNavSheet(
        &window,
        {sheetEntry(nav(AppIcon::document, QStringLiteral("Journal"), true), 1),
         sheetEntry(nav(AppIcon::inbox, QStringLiteral("À faire"), false, 3, BadgeTone::warning), 2)},
        {});
    QCoreApplication::processEvents();
    // The name carries the mode, otherwise the dark round would overwrite the light picture.
    EXPECT_FALSE(testing::savePicture(*navSheet, dark ? QStringLiteral("nav_sheet_dark") : QStringLiteral("nav_sheet_light"))
                     .isEmpty());
    // No callback was passed above, so closing the sheet must cope with an empty one.
    static_cast<QDialog*>(navSheet)->reject();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  // TearDown leaves the mode alone, so the last round's dark mode is undone here.
  Theme::instance().setMode(ThemeMode::light);
}

}  // namespace
}  // namespace client
