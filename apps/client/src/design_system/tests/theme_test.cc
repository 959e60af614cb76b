/*
 * Checks the theme by its visible effect: tests show real widgets, grab them into images and
 * compare pixels, sizes and fonts with the palette and the zoom. They all act on the one shared
 * Theme object, so the fixture returns it to a known state around each test. Most either set the
 * mode before building widgets or change it under live ones to see them follow. Windows have to be
 * shown, and active where focus matters, before their pictures can be judged.
 */
#include "design_system/theme.h"

#include <gtest/gtest.h>

#include <QtGui/qfontinfo.h>
#include <QtGui/qimage.h>
#include <QtWidgets/qapplication.h>
#include <QtCore/qvariantanimation.h>
#include <QtTest/qtest.h>
#include <QtWidgets/qboxlayout.h>
#include <QtWidgets/qdialog.h>
#include <QtWidgets/qlabel.h>
#include <QtWidgets/qlineedit.h>
#include <QtWidgets/qmenu.h>
#include <QtWidgets/qprogressbar.h>
#include <QtWidgets/qscrollarea.h>
#include <QtWidgets/qscrollbar.h>
#include <QtWidgets/qstyle.h>
#include <QtWidgets/qtestsupport_widgets.h>

#include <functional>
#include <limits>
#include <memory>
#include <tuple>

#include "design_system/app_theme.h"
#include "design_system/display_zoom.h"
#include "design_system/focus_ring.h"
#include "design_system/motion.h"
#include "design_system/actions.h"
#include "design_system/navigation.h"
#include "design_system/selection.h"
#include "design_system/palette.h"
#include "design_system/typography.h"
#include "design_system/widget_support.h"
#include "ui_test.h"

namespace client {
namespace {

// Resets on both sides: before, so that nothing left by another suite matters, and after, so that
// a failed assertion in the middle of a test cannot leave a dark or zoomed theme behind.
class ThemeTest : public ::testing::Test {
 protected:
  void SetUp() override { reset(); }
  void TearDown() override { reset(); }
  static void reset() {
    Theme& theme = Theme::instance();
    theme.setMode(ThemeMode::light);
    theme.setZoom(1.0);
    // The desktop's settings are fed in by hand, which keeps the results independent of the
    // machine running the tests.
    theme.setSystemDark(false);
    theme.setSystemReducedMotion(false);
  }
};

// Includes the pairs in which two states compete, so that the table below can say which one wins.
enum class State { rest, hover, focus, error, errorFocus, disabledError };

// A field in a window of its own, in the state asked, and its picture.
struct Field {
  QWidget window;
  // A child of the window, which deletes it; the pointer is good for as long as the Field lives.
  QLineEdit* edit;

  // Shows the window and waits until it is active, since a widget has no real focus before that.
  // The checks here are EXPECT because gtest's ASSERT macros cannot be used in a constructor.
  explicit Field(State state) {
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(10, 10, 10, 10);
    edit = new QLineEdit(QStringLiteral("Genou"), &window);
    layout->addWidget(edit);
    window.resize(240, 60);
    window.show();
    window.activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
    // Activation gives the only field focus; most states start without it.
    edit->clearFocus();
    // The state is applied to a field already on screen, so the tests also prove that a shown
    // widget is restyled.
    switch (state) {
      case State::rest: break;
      // Sets the attribute that styles read as "under the pointer", so no real pointer has to be
      // moved over the window.
      case State::hover: edit->setAttribute(Qt::WA_UnderMouse); break;
      case State::focus: edit->setFocus(); break;
      case State::error: AppTheme::setError(edit, true); break;
      case State::errorFocus:
        AppTheme::setError(edit, true);
        edit->setFocus();
        break;
      case State::disabledError:
        AppTheme::setError(edit, true);
        edit->setEnabled(false);
        break;
    }
    // Confirms that the focus was really taken; otherwise a wrong outline colour could be blamed
    // on the style.
    if (state == State::focus || state == State::errorFocus) {
      EXPECT_TRUE(edit->hasFocus());
    }
  }

  // The colours of the outline's outer and second column, half way down.
  std::pair<QRgb, QRgb> outline() {
    // Grabs the widget itself, so column 0 is the outer edge of its outline. Half way down, the
    // samples are clear of the corners.
    const QImage image = edit->grab().toImage();
    const int y = image.height() / 2;
    return {image.pixel(0, y), image.pixel(1, y)};
  }
};

// Two sampled columns are enough to tell the widths apart: with a 2-pixel outline both have the
// outline's colour, with a 1-pixel one the second column already shows something else.
TEST_F(ThemeTest, FieldOutlinesFollowTheState) {
  for (const bool dark : {false, true}) {
    Theme::instance().setMode(dark ? ThemeMode::dark : ThemeMode::light);
    const AppPalette& p = Theme::instance().palette();
    struct Case {
      State state;
      Argb color;
      int width;
    };
    // Where states meet, an error keeps its colour under focus and only takes the focus width,
    // while a disabled field drops the error colour for the plain border.
    for (const Case& c : std::initializer_list<Case>{
             {State::rest, p.borderStrong, 1},
             {State::hover, p.textSecondary, 1},
             {State::focus, p.focus, 2},
             {State::error, p.danger, 1},
             {State::errorFocus, p.danger, 2},
             {State::disabledError, p.border, 1},
         }) {
      Field field(c.state);
      const auto [outer, inner] = field.outline();
      SCOPED_TRACE(::testing::Message() << "dark " << dark << " state " << static_cast<int>(c.state));
      // name() gives the colour as #rrggbb without alpha, and as a std::string it is readable in a
      // failure message.
      EXPECT_EQ(QColor(outer).name().toStdString(), QColor::fromRgba(c.color).name().toStdString());
      if (c.width == 2) {
        EXPECT_EQ(QColor(inner).name().toStdString(), QColor::fromRgba(c.color).name().toStdString());
      } else {
        EXPECT_NE(QColor(inner).name().toStdString(), QColor::fromRgba(c.color).name().toStdString());
      }
    }
  }
}

// One window is built once and then goes through a change of mode and a change of zoom, so styles,
// palette, fonts and size limits must all be updated on widgets that already exist.
TEST_F(ThemeTest, ModeAndZoomRestyleLiveWidgets) {
  Field field(State::rest);
  EXPECT_EQ(QColor(field.outline().first).name(), QColor::fromRgba(AppPalette::light().borderStrong).name());
  EXPECT_EQ(field.edit->font().pixelSize(), 14);
  EXPECT_EQ(field.edit->height(), 36);
  EXPECT_EQ(field.window.palette().color(QPalette::Window).rgba(), AppPalette::light().canvas);

  Theme::instance().setMode(ThemeMode::dark);
  EXPECT_EQ(QColor(field.outline().first).name(), QColor::fromRgba(AppPalette::dark().borderStrong).name());
  EXPECT_EQ(field.window.palette().color(QPalette::Window).rgba(), AppPalette::dark().canvas);

  auto* page = new QWidget(&field.window);  // a page's column, 720 wide at most
  // The limit is given in logical pixels and has to be kept up to date: 720 at zoom 1.0 and 720 *
  // 0.8 = 576 after the change below, with no second call.
  setMaximumLogicalWidth(page, 720);
  EXPECT_EQ(page->maximumWidth(), 720);
  Theme::instance().setZoom(0.8);
  EXPECT_EQ(page->maximumWidth(), 576) << "the page's widest follows the zoom";
  // dp goes from logical to whole screen pixels, 36 * 0.8 = 28.8 giving 29. logicalWidth goes the
  // other way without rounding, 1000 / 0.8 = 1250.
  EXPECT_EQ(dp(36), 29);
  EXPECT_DOUBLE_EQ(logicalWidth(1000), 1250);
  // 14 * 0.8 = 11.2, and the font takes whole pixels.
  EXPECT_EQ(field.edit->font().pixelSize(), 11);
  // The window keeps its old size after a zoom until it is asked to fit its contents again; the
  // field is judged by its size hint, which does not depend on that.
  field.window.adjustSize();
  EXPECT_EQ(field.edit->sizeHint().height(), dp(36));
}

// The signal must follow what is seen, not each call. Going from light to system on a light
// desktop changes nothing, so the count is 1 only after the desktop turns dark.
TEST_F(ThemeTest, SystemModeFollowsTheDesktop) {
  Theme& theme = Theme::instance();
  int changes = 0;
  const auto connection = QObject::connect(&theme, &Theme::changed, [&changes] { ++changes; });
  theme.setMode(ThemeMode::system);
  EXPECT_FALSE(theme.isDark());
  theme.setSystemDark(true);
  EXPECT_TRUE(theme.isDark());
  // Compares addresses: the theme hands out the shared palette object itself and not a copy.
  EXPECT_EQ(&theme.palette(), &AppPalette::dark());
  EXPECT_EQ(changes, 1);
  // A forced mode ignores the desktop; changing the desktop then changes nothing seen.
  theme.setMode(ThemeMode::light);
  theme.setSystemDark(false);
  // The second change is the turn from dark to light by the forced mode. The desktop's own turn to
  // light comes after it and adds none.
  EXPECT_EQ(changes, 2);
  // A zoom of zero would collapse every size and NaN would spread through each computation, so
  // both leave the old value in place.
  theme.setZoom(0.0);  // refused
  theme.setZoom(std::numeric_limits<double>::quiet_NaN());
  EXPECT_EQ(theme.zoom(), 1.0);
  // The theme outlives this test, and the teardown changes it again. A lambda still connected
  // would then write to the local counter after its end.
  QObject::disconnect(connection);
}

TEST_F(ThemeTest, StockWidgetMetrics) {
  // Tooltips wait for the pointer to rest 400 ms; scrollbars are 8 thick.
  EXPECT_EQ(QApplication::style()->styleHint(QStyle::SH_ToolTip_WakeUpDelay), 400);
  QScrollArea area;
  // Style sheet rules reach a widget when it is polished, normally at its first show. The area is
  // never shown, so this is forced before the size is read.
  area.ensurePolished();
  area.verticalScrollBar()->ensurePolished();
  EXPECT_EQ(area.verticalScrollBar()->sizeHint().width(), 8);
  Theme::instance().setZoom(1.1);
  area.verticalScrollBar()->ensurePolished();
  // 8 * 1.1 is 8.8, not a whole pixel, so the expectation goes through the same dp() rounding as
  // other sizes.
  EXPECT_EQ(area.verticalScrollBar()->sizeHint().width(), dp(8));
}

// Callers pass the duration they want through of() and get 0 under reduced motion, so that one
// setting turns off their animations.
TEST_F(ThemeTest, MotionFollowsReducedMotion) {
  EXPECT_EQ(AppMotion::of(120), 120);
  EXPECT_EQ(AppMotion::of(0), 0);
  Theme::instance().setSystemReducedMotion(true);
  EXPECT_TRUE(AppMotion::reduced());
  EXPECT_EQ(AppMotion::of(120), 0);
  EXPECT_EQ(AppMotion::of(0), 0);
}

// The window's picture in the old theme fades out over 200 ms, linearly, as does each of
// its dialogs'; nothing fades when the palette stays, on a zoom, or under reduced motion.
TEST_F(ThemeTest, ATurnOfThemeFadesTheOldPictureOutOverTheNewOne) {
  Theme& theme = Theme::instance();
  QWidget window;
  // The window paints its own background, so the pixel at its centre is the canvas colour, which
  // the fade can be measured against.
  window.setAutoFillBackground(true);
  window.resize(200, 120);
  new ThemeFade(window);
  QDialog dialog(&window);
  window.show();
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  // The overlay is found by its object name. A null result means that no fade is running, as the
  // overlay is removed when it ends.
  const auto fading = [](QWidget& top) { return top.findChild<QWidget*>(QStringLiteral("theme.fade")); };
  const auto centre = [&] {
    const QImage picture = window.grab().toImage();
    return picture.pixel(picture.width() / 2, picture.height() / 2);
  };

  // The overlay must exist as soon as setMode returns; an overlay added later would let the new
  // theme flash through first.
  theme.setMode(ThemeMode::dark);
  ASSERT_NE(fading(window), nullptr);
  EXPECT_NE(fading(dialog), nullptr);
  auto* animation = fading(window)->findChild<QVariantAnimation*>();
  ASSERT_NE(animation, nullptr);
  EXPECT_EQ(animation->duration(), 200);
  EXPECT_EQ(animation->easingCurve().type(), QEasingCurve::Linear);
  // At the start the old picture still covers everything, so the centre is light although the
  // theme is already dark.
  EXPECT_EQ(centre(), AppPalette::light().canvas);
  // Jumps to the middle instead of waiting, which makes the sample exact: 100 of 200 ms on a
  // linear curve is an even mix of both canvases. The tolerance of 2 allows for rounding in the
  // blending.
  animation->setCurrentTime(100);
  const QColor half = QColor::fromRgba(centre());
  const QColor expected = QColor::fromRgba(mix(AppPalette::light().canvas, AppPalette::dark().canvas, 0.5));
  EXPECT_NEAR(half.red(), expected.red(), 2);
  EXPECT_NEAR(half.blue(), expected.blue(), 2);
  // Polls until both overlays are gone, with ten times the fade's duration as the limit for a slow
  // machine.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !fading(window) && !fading(dialog); }, 2000));
  EXPECT_EQ(centre(), AppPalette::dark().canvas);

  // The order matters: the desktop turns dark while the mode is still forced, so the switch to
  // system keeps the same palette. The other way round, the theme would pass through light and
  // start a fade.
  theme.setSystemDark(true);
  theme.setMode(ThemeMode::system);  // still dark
  theme.setZoom(1.1);
  EXPECT_EQ(fading(window), nullptr);
  theme.setSystemReducedMotion(true);
  // Here the palette does change, so the missing overlay is due to reduced motion alone, and the
  // new colours must show at once.
  theme.setMode(ThemeMode::light);
  EXPECT_EQ(fading(window), nullptr);
  EXPECT_EQ(centre(), AppPalette::light().canvas);
}

TEST_F(ThemeTest, TextStylesUseTheNotoFaces) {
  const AppPalette& p = AppPalette::light();
  struct Case {
    TextToken token;
    const char* family;
    int size;
    bool bold;
    Argb color;
  };
  for (const Case& c : std::initializer_list<Case>{
           {TextToken::body, "Noto Sans", 14, false, p.text},
           {TextToken::heading, "Noto Sans", 15, true, p.text},
           {TextToken::caption, "Noto Sans", 12, false, p.textSecondary},
           {TextToken::title, "Noto Serif", 19, false, p.text},
           {TextToken::note, "Noto Serif", 13, false, p.textMuted},
           {TextToken::code, "Noto Sans Mono", 13, false, p.text},  // 500 renders Regular
           {TextToken::caps, "Noto Sans Mono", 11, false, p.textSecondary},
       }) {
    const TextStyle style = AppTypography::style(c.token, p);
    // QFont holds what was asked for; QFontInfo tells what the system found. Only the second
    // reveals a missing face replaced by another.
    const QFontInfo info(style.font);
    SCOPED_TRACE(std::string(AppTypography::name(c.token)));
    EXPECT_EQ(info.family().toStdString(), c.family);  // the face itself, not a fallback
    EXPECT_EQ(info.pixelSize(), c.size);
    EXPECT_EQ(info.bold(), c.bold);
    EXPECT_EQ(style.color.rgba(), c.color);
  }
  EXPECT_TRUE(QFontInfo(AppTypography::style(TextToken::note, p).font).italic());
  EXPECT_EQ(AppTypography::style(TextToken::body, p).lineHeightPixels(), 20);
  Theme::instance().setZoom(1.1);
  // 14 * 1.1 = 15.4, which becomes 15 whole pixels.
  EXPECT_EQ(AppTypography::style(TextToken::body, p).font.pixelSize(), 15);
}

TEST_F(ThemeTest, FocusRingShowsOutsideTheFocusedControl) {
  Field field(State::rest);
  auto* other = new QLineEdit(&field.window);
  field.window.layout()->addWidget(other);
  // A child added to a window already on screen stays hidden until it is shown, and a hidden field
  // could not take the focus later.
  other->show();
  auto* ring = new FocusRing(field.edit);
  EXPECT_FALSE(ring->isVisible());
  field.edit->setFocus();
  EXPECT_TRUE(ring->isVisible());
  // The ring's frame surrounds the control by its gap and its 2 pixels.
  EXPECT_TRUE(ring->geometry().contains(field.edit->geometry()));
  // The 8 extra pixels are 4 on each side: a gap of 2 and a ring of 2.
  EXPECT_GE(ring->geometry().width(), field.edit->width() + 8);
  // Grabs the window and not the field, because the ring lies outside the field's own rectangle.
  const QImage picture = field.window.grab().toImage();
  const QPoint left_of_edit = field.edit->geometry().topLeft() + QPoint(0, field.edit->height() / 2);
  // The gap keeps the window's colour, the ring follows.
  EXPECT_EQ(QColor(picture.pixel(left_of_edit - QPoint(1, 0))).name().toStdString(),
            QColor::fromRgba(AppPalette::light().canvas).name().toStdString());
  // Columns 1 and 2 to the left of the field are the gap and columns 3 and 4 the ring, so this
  // sample falls on the ring's inner column.
  EXPECT_EQ(QColor(picture.pixel(left_of_edit - QPoint(3, 0))).name().toStdString(),
            QColor::fromRgba(AppPalette::light().focus).name().toStdString());
  other->setFocus();
  EXPECT_TRUE(other->hasFocus());
  EXPECT_FALSE(ring->isVisible());
}

// Every focusable control of the kit shows the whole ring when focused, in both themes,
// standing free or flush with the edge of the scroll area that holds it (where a ring
// outside the control is cut): on each of its four sides the ring contrasts at least 3:1
// with what touches it, the control's own fill (a primary or danger button, a selected
// chip) as much as the background.
TEST_F(ThemeTest, EveryFocusableControlShowsAWholeRingThatContrasts) {
  const auto segmented = [] {
    auto* c = new SegmentedChoice(QStringLiteral("Sexe"));
    c->setOptions({{1, QStringLiteral("Homme")}, {2, QStringLiteral("Femme")}});
    return static_cast<QWidget*>(c);
  };
  const auto toggles = [] {
    auto* c = new ToggleChips(QStringLiteral("Modificateurs"));
    c->setOptions({{QStringLiteral("F"), QStringLiteral("Férié")}, {QStringLiteral("U"), QStringLiteral("Urgence")}});
    return static_cast<QWidget*>(c);
  };
  // Returns a maker for the given variant, so that the three kinds of button fit the same list as
  // the other controls.
  const auto button = [](AppButtonVariant variant) {
    return [variant] {
      auto* b = new AppButton(QStringLiteral("Réinitialiser…"));
      b->setVariant(variant);
      return static_cast<QWidget*>(b);
    };
  };
  // Functions instead of widgets: each of the 12 controls is built anew for both themes and both
  // placements, 48 windows in all, so no state carries over.
  const std::vector<std::pair<const char*, std::function<QWidget*()>>> controls{
      {"segmented choice", segmented},
      {"toggle chips", toggles},
      {"switch row", [] { return new AppSwitchRow(QStringLiteral("Urgence médicale"), false); }},
      {"checkbox", [] { return new AppCheckbox(QStringLiteral("Devis remis"), true); }},
      {"chip", [] { return new AppChip({.label = QStringLiteral("À encaisser"), .count = 3}); }},
      {"selected chip", [] { return new AppChip({.label = QStringLiteral("Toutes"), .selected = true, .count = 5}); }},
      {"sidebar item", [] { return new NavItem({.icon = AppIcon::chart, .label = QStringLiteral("Analyses")}); }},
      {"primary button", button(AppButtonVariant::primary)},
      {"secondary button", button(AppButtonVariant::secondary)},
      {"danger button", button(AppButtonVariant::danger)},
      {"icon button", [] { return new AppIconButton(AppIcon::close, QStringLiteral("Fermer")); }},
      {"tab", [] {
         auto* tabs = new AppTabBar(QStringLiteral("Sections"));
         tabs->setTabs({{QVariant(0), QStringLiteral("Activité")}, {QVariant(1), QStringLiteral("Finances")}}, QVariant(0));
         // The head is what takes the focus, but it is returned inside its bar, and the bar has to
         // be placed with it.
         return static_cast<QWidget*>(tabs->heads().front());
       }},
  };
  for (const bool dark : {false, true}) {
    Theme::instance().setMode(dark ? ThemeMode::dark : ThemeMode::light);
    for (const bool flush : {false, true}) {
      for (const auto& [name, make] : controls) {
        SCOPED_TRACE(std::string(name) + (dark ? ", dark" : ", light") + (flush ? ", flush" : ", free"));
        QWidget window;
        window.resize(360, 160);
        auto* outer = new QVBoxLayout(&window);
        outer->setContentsMargins(20, 20, 20, 20);
        auto* scroll = new QScrollArea(&window);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        auto* content = new QWidget;
        auto* column = new QVBoxLayout(content);
        // Flush puts the control against the left and top edges of the scroll area, which clips
        // anything drawn beyond them; 12 pixels leave room for a ring outside.
        column->setContentsMargins(flush ? 0 : 12, flush ? 0 : 12, 0, 0);
        QWidget* made = make();
        // A tab head lives in its bar: the bar is what stands in the column.
        QWidget* placed = made->parentWidget() != nullptr ? made->parentWidget() : made;
        // The alignment keeps the control at its own size, so the ring is measured around the
        // control and not around a stretched cell.
        column->addWidget(placed, 0, Qt::AlignLeft | Qt::AlignTop);
        column->addStretch(1);
        scroll->setWidget(content);
        outer->addWidget(scroll);
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        // Gives the focus as the Tab key would, the case in which a user depends on the ring.
        made->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(made->hasFocus());
        // Lets the events that follow the focus change run before the picture is taken.
        QTest::qWait(20);
        const QImage picture = window.grab().toImage();
        // The picture is of the whole window, so the control's rectangle is first mapped from its
        // own coordinates to the window's.
        const testing::RingLook look = testing::ringAround(
            picture, QRect(made->mapTo(&window, QPoint(0, 0)), made->size()), QColor::fromRgba(pal().focus));
        // The ring is looked for at 12 points, and all have to be found; the contrast judged next
        // is that of the weakest one.
        EXPECT_TRUE(look.whole()) << look.found << " of 12";
        EXPECT_GE(look.weakest, 3.0);
        // One placement of one control is kept as a picture for each theme; saving all 48 would
        // add little.
        if (std::string(name) == "primary button" && !flush) {
          testing::savePicture(window, QStringLiteral("focus_ring_primary_") + (dark ? "dark" : "light"));
        }
      }
    }
  }
}

// Pictures for review: the stock widgets and text styles in both themes.
TEST_F(ThemeTest, SheetPictures) {
  for (const bool dark : {false, true}) {
    Theme::instance().setMode(dark ? ThemeMode::dark : ThemeMode::light);
    QWidget sheet;
    auto* layout = new QVBoxLayout(&sheet);
    for (const TextToken token : AppTypography::all) {
      const TextStyle style = AppTypography::style(token, Theme::instance().palette());
      auto* label = new QLabel(QString::fromUtf8(AppTypography::name(token).data()) +
                                   QStringLiteral(" — Intervention du 3 janv. 2025 · 1\u202F234,56\u00A0€"),
                               &sheet);
      label->setFont(style.font);
      // A label draws its text in the palette's WindowText colour, so the style's colour is put
      // there in a copy of the label's own palette.
      QPalette palette = label->palette();
      palette.setColor(QPalette::WindowText, style.color);
      label->setPalette(palette);
      layout->addWidget(label);
    }
    for (const auto& [text, error, enabled] :
         {std::tuple{"Repos", false, true}, std::tuple{"En erreur", true, true},
          std::tuple{"Désactivé", false, false}}) {
      auto* edit = new QLineEdit(QString::fromUtf8(text), &sheet);
      // Marks each field with its error state, false included, so that one loop draws the resting,
      // failing and disabled looks.
      AppTheme::setError(edit, error);
      edit->setEnabled(enabled);
      layout->addWidget(edit);
    }
    auto* progress = new QProgressBar(&sheet);
    progress->setRange(0, 100);
    progress->setValue(40);
    layout->addWidget(progress);
    auto* scroll = new QScrollArea(&sheet);
    auto* tall = new QLabel(QStringLiteral("Journal des interventions"));
    // Larger than the scroll area both ways, 900 wide in a sheet of 620 and 400 high in 90, so
    // both scrollbars appear in the picture.
    tall->setMinimumSize(900, 400);
    scroll->setWidget(tall);
    scroll->setFixedHeight(90);
    layout->addWidget(scroll);
    auto* placeholder = new QLineEdit(&sheet);
    placeholder->setPlaceholderText(QStringLiteral("Rechercher un code ou un libellé"));
    layout->addWidget(placeholder);
    sheet.resize(620, 720);
    sheet.show();
    EXPECT_FALSE(testing::savePicture(
                     sheet, dark ? QStringLiteral("theme_sheet_dark") : QStringLiteral("theme_sheet_light"))
                     .isEmpty());

    // A menu as the style sheet draws it: items, a separator, a disabled item.
    QMenu menu;
    menu.addAction(QStringLiteral("Dupliquer"));
    menu.addAction(QStringLiteral("Enregistrer comme modèle"));
    menu.addSeparator();
    menu.addAction(QStringLiteral("Supprimer"))->setEnabled(false);
    // The menu is never opened, so the styling and the sizing that opening it would bring are done
    // by hand before its rows are measured.
    menu.ensurePolished();
    menu.resize(menu.sizeHint());
    // A lower bound only: the text may make a row taller than the style asks for, but not lower.
    EXPECT_GE(menu.actionGeometry(menu.actions().front()).height(), dp(34));
    EXPECT_FALSE(testing::savePicture(
                     menu, dark ? QStringLiteral("theme_menu_dark") : QStringLiteral("theme_menu_light"))
                     .isEmpty());
  }
}

}  // namespace
}  // namespace client
