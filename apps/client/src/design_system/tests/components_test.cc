// The kit's components as a user meets them: what they show, how they answer the
// mouse and the keys, and what assistive technologies read.
#include <gtest/gtest.h>

#include <QtGui/qaccessible.h>
#include <QtGui/qevent.h>
#include <QtGui/qimage.h>
#include <QtTest/qtest.h>
#include <QtWidgets/qboxlayout.h>
#include <QtWidgets/qapplication.h>
#include <QtWidgets/qlabel.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "design_system/actions.h"
#include "design_system/feedback.h"
#include "design_system/theme.h"
#include "ui_test.h"

namespace client {
namespace {

// Drives the widgets with synthetic Qt events and compares three kinds of result with fixed
// expectations: values the widgets report about themselves, pixels of a grabbed picture, and
// answers from the accessibility interface. The fixture puts the shared Theme into a known state
// before each of its tests and restores mode and motion afterwards. Expected colours come from the
// current palette, so the mode must be set before they are read. The closing tests build one large
// sheet in both modes, then follow the spinner without the fixture.
QColor rgba(Argb color) { return QColor::fromRgba(color); }
const AppPalette& pal() { return Theme::instance().palette(); }

// The colour at a point of a widget's picture.
QColor pixelAt(QWidget& widget, QPoint point) {
  const QImage image = widget.grab().toImage();
  // The grabbed image is measured in device pixels while the point is in widget units. At a ratio
  // of 2, the point (3, 18) is read at image pixel (6, 36); unscaled, it would hit another part of
  // the widget.
  const double ratio = image.devicePixelRatio();
  return image.pixelColor(static_cast<int>(point.x() * ratio), static_cast<int>(point.y() * ratio));
}

// Compares red, green and blue one by one and ignores alpha. With the default tolerance, 200
// matches 206 but not 207, which leaves room for small rendering differences.
bool near(const QColor& a, const QColor& b, int tolerance = 6) {
  return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
         std::abs(a.blue() - b.blue()) <= tolerance;
}

QString accessibleText(QWidget* widget, QAccessible::Text kind) {
  QAccessibleInterface* node = QAccessible::queryAccessibleInterface(widget);
  // A widget with no accessibility node gives a visible placeholder, so the comparison fails with
  // a readable text instead of crashing on a null pointer.
  return node != nullptr ? node->text(kind) : QStringLiteral("<no node>");
}

// A window that keeps the keys its children leave.
class KeySink : public QWidget {
 public:
  // Key codes in order of arrival, so a test can check the sequence as well as the set.
  std::vector<int> keys;

 protected:
  // Does not call the base class, which would ignore the event. The key stays accepted and goes no
  // further up.
  void keyPressEvent(QKeyEvent* event) override { keys.push_back(event->key()); }
};

class ComponentsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Theme::instance().setMode(ThemeMode::light);
    // The sizes expected further down, such as heights of 36 and 30, are checked at this zoom.
    Theme::instance().setZoom(1.0);
    // Looks settle at once, so a picture shows the final state.
    Theme::instance().setSystemReducedMotion(true);
  }
  // Runs after a failed assertion too. The sheet test ends in dark mode, so without this reset the
  // dark palette would carry over to whatever runs next.
  void TearDown() override {
    Theme::instance().setSystemReducedMotion(false);
    Theme::instance().setMode(ThemeMode::light);
  }
};

TEST_F(ComponentsTest, ButtonLooksFollowHandlerAndBusyState) {
  const AppPalette& p = pal();
  struct Case {
    const char* name;
    bool enabled;
    bool busy;
    AppButtonVariant variant;
    Argb fill;
    Argb foreground;
    Qt::CursorShape cursor;
  };
  // A disabled button turns muted in both fill and text. A busy one takes the same muted fill but
  // keeps the normal text colour, and its cursor is the forbidden one even though it is still
  // enabled.
  const Case cases[] = {
      {"primary", true, false, AppButtonVariant::primary, p.action, p.onAction, Qt::PointingHandCursor},
      {"no handler", false, false, AppButtonVariant::primary, p.surfaceMuted, p.textMuted, Qt::ForbiddenCursor},
      {"busy", true, true, AppButtonVariant::primary, p.surfaceMuted, p.onAction, Qt::ForbiddenCursor},
      {"danger", true, false, AppButtonVariant::danger, p.danger, p.onPrimary, Qt::PointingHandCursor},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AppButton button(QStringLiteral("Enregistrer"));
    button.setVariant(c.variant);
    button.setEnabled(c.enabled);
    button.setBusy(c.busy);
    // The widget is never shown or laid out, so it needs an explicit size before its height is
    // used and its picture is taken.
    button.resize(button.sizeHint());
    const AppButton::Look look = button.look(0);
    EXPECT_EQ(look.fill.rgba(), c.fill);
    EXPECT_EQ(look.foreground.rgba(), c.foreground);
    EXPECT_EQ(button.cursor().shape(), c.cursor);
    // Three pixels in from the left at half height is clear of the corners and of the label, so
    // the sample is plain fill. This checks that the reported look is also the one painted.
    EXPECT_TRUE(near(pixelAt(button, {3, button.height() / 2}), rgba(c.fill)));
  }
}

TEST_F(ComponentsTest, BusyButtonIgnoresClicksAndKeysAndShowsNoIcon) {
  KeySink window;
  auto* button = new AppButton(QStringLiteral("Exporter"), &window);
  window.resize(300, 80);
  window.show();
  int presses = 0;
  QObject::connect(button, &QAbstractButton::clicked, [&] { ++presses; });
  button->setFocus();
  QTest::keyClick(button, Qt::Key_Return);
  QTest::keyClick(button, Qt::Key_Enter);
  QTest::keyClick(button, Qt::Key_Space);
  QTest::mouseClick(button, Qt::LeftButton);
  // Return, Enter, Space and one mouse click make four. This proves that each input works before
  // the busy state is tested against the same counter.
  EXPECT_EQ(presses, 4);

  // Measured before the button turns busy, because the check below needs the width without a
  // spinner.
  const int plainWidth = button->sizeHint().width();
  button->setBusy(true);
  const int busyWidth = button->sizeHint().width();
  // Set while busy on purpose: an icon that added its own room beside the spinner would widen the
  // hint past busyWidth.
  button->setIcon(AppIcon::add);
  EXPECT_EQ(button->sizeHint().width(), busyWidth) << "the spinner takes the icon's place";
  EXPECT_GT(busyWidth, plainWidth);
  QTest::mouseClick(button, Qt::LeftButton);
  QTest::keyClick(button, Qt::Key_Return);
  // Still the four presses from before, so neither the click nor the Return got through.
  EXPECT_EQ(presses, 4);
  // Being busy also takes the button out of the Tab order.
  EXPECT_EQ(button->focusPolicy(), Qt::NoFocus);

  // In a layout, a button turning busy gets the room for its spinner: "Importer" stays whole.
  QWidget row;
  auto* line = new QHBoxLayout(&row);
  auto* laidOut = new AppButton(QStringLiteral("Importer"));
  line->addWidget(laidOut);
  // The stretch takes the spare width, so the button gets what its size hint asks for and not a
  // share of the 400. Without it the final check could pass even if the hint never grew.
  line->addStretch(1);
  row.resize(400, 60);
  row.show();
  QApplication::processEvents();
  laidOut->setBusy(true);
  // A changed size hint reaches the layout through a posted event, so the loop must turn before
  // the new width can be read.
  QApplication::processEvents();
  EXPECT_GE(laidOut->width(), laidOut->sizeHint().width());
}

TEST_F(ComponentsTest, KeysTheButtonDoesNotUseReachTheParent) {
  KeySink window;
  auto* button = new AppButton(QStringLiteral("Valider"), &window);
  window.resize(300, 80);
  window.show();
  window.activateWindow();
  // Keyboard focus takes effect only in the active window, so the test stops here if activation
  // fails.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  button->setFocus();
  int presses = 0;
  QObject::connect(button, &QAbstractButton::clicked, [&] { ++presses; });
  QTest::keyClick(button, Qt::Key_A);
  QTest::keyClick(button, Qt::Key_Escape);
  QTest::keyClick(button, Qt::Key_Down);
  // Qt passes a key press that a widget ignores on to its parent, which is how these arrive. Down
  // matters most, since Qt's own buttons use the arrow keys to move the focus.
  EXPECT_EQ(window.keys, (std::vector<int>{Qt::Key_A, Qt::Key_Escape, Qt::Key_Down}));
  // A held key activates once.
  QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QString(), true);
  // The event's last argument marks it as an auto-repeat. No first press was sent, so a count of 0
  // shows that the repeat alone does not activate. sendEvent delivers at once, so no event loop
  // turn is needed before the check.
  QApplication::sendEvent(button, &repeat);
  EXPECT_EQ(presses, 0);
}

TEST_F(ComponentsTest, SizesOfButtons) {
  AppButton standard(QStringLiteral("Ajouter"));
  AppButton dense(QStringLiteral("Ajouter"));
  dense.setDense(true);
  EXPECT_EQ(standard.sizeHint().height(), 36);
  EXPECT_EQ(dense.sizeHint().height(), 30);

  struct IconCase {
    double side;
    double icon;
  };
  // The expected icons fit 0.56 of the side: 24 gives 13.44, and 0 gives the 17.92 that a side of
  // 32 would. For 40 the same share would be 22.4, but 20 is expected, so large buttons do not
  // keep that proportion.
  for (const IconCase c : {IconCase{0, 17.92}, IconCase{40, 20}, IconCase{24, 13.44}}) {
    AppIconButton button(AppIcon::close, QStringLiteral("Fermer"));
    button.setSide(c.side);
    // The icon size is a floating-point value, so it is compared within a tiny margin instead of
    // exactly.
    EXPECT_NEAR(button.iconSize(), c.icon, 1e-9) << c.side;
  }
  AppTextButton text(QStringLiteral("Voir tout"));
  EXPECT_LT(text.sizeHint().height(), 40) << "only the touch density asks for 40";
}

TEST_F(ComponentsTest, DisabledCursorsAndAccessibleNames) {
  AppIconButton icon(AppIcon::remove, QStringLiteral("Supprimer"));
  AppButton button(QStringLiteral("Recherche & tri"));
  AppTextButton text(QStringLiteral("Annuler"));
  // setEnabled is called through QWidget, where it is not virtual. The looks checked below must
  // therefore follow from the change of state itself, not from a setter of the same name in a
  // subclass.
  for (QWidget* widget : std::initializer_list<QWidget*>{&icon, &button, &text}) widget->setEnabled(false);
  // The icon button goes back to the plain arrow when disabled, unlike the two text buttons, which
  // show the forbidden cursor.
  EXPECT_EQ(icon.cursor().shape(), Qt::ArrowCursor);
  EXPECT_EQ(button.cursor().shape(), Qt::ForbiddenCursor);
  EXPECT_EQ(text.cursor().shape(), Qt::ForbiddenCursor);
  EXPECT_EQ(text.color().rgba(), pal().textSecondary);
  EXPECT_EQ(accessibleText(&icon, QAccessible::Name), QStringLiteral("Supprimer"));
  EXPECT_EQ(icon.toolTip(), QStringLiteral("Supprimer"));
  // Qt treats an ampersand in button text as a shortcut mark and normally strips it from the
  // accessible name. Here the name must keep it as typed.
  EXPECT_EQ(accessibleText(&button, QAccessible::Name), QStringLiteral("Recherche & tri"));
  EXPECT_EQ(QAccessible::queryAccessibleInterface(&button)->role(), QAccessible::Button);

  AppIconButton unfocusable(AppIcon::more, QStringLiteral("Plus"));
  unfocusable.setFocusable(false);
  EXPECT_EQ(unfocusable.focusPolicy(), Qt::NoFocus);
  // Leaving the Tab order does not disable the button: it still offers itself to the mouse.
  EXPECT_EQ(unfocusable.cursor().shape(), Qt::PointingHandCursor);
}

TEST_F(ComponentsTest, ProgressBarFillAndAccessibleValue) {
  struct Case {
    double value;
    const char* text;
    double fraction;
  };
  // Values outside 0 to 1 are pulled back to the nearer end, and NaN counts as 0. NaN needs its
  // own case because every ordered comparison with it is false, so a plain clamp lets it through.
  // 0.425 is 42.5 percent and is announced as 43, while the drawn fraction stays unrounded.
  const Case cases[] = {{1.7, "100 %", 1},
                        {-0.2, "0 %", 0},
                        {std::numeric_limits<double>::quiet_NaN(), "0 %", 0},
                        {0.425, "43 %", 0.425},
                        {0.5, "50 %", 0.5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    AppProgressBar bar;
    bar.setLabel(QStringLiteral("Import"));
    bar.setValue(c.value);
    // At 200 wide, a value of 0.5 fills up to x = 100 and 0.425 up to x = 85. The sample at x =
    // 197 is therefore border colour unless the bar is full.
    bar.resize(200, 4);
    EXPECT_EQ(accessibleText(&bar, QAccessible::Value), QString::fromUtf8(c.text));
    EXPECT_EQ(accessibleText(&bar, QAccessible::Name), QStringLiteral("Import"));
    EXPECT_DOUBLE_EQ(bar.shownFraction(), c.fraction);
    // The right end shows the fill only when full.
    EXPECT_TRUE(near(pixelAt(bar, {197, 2}), rgba(c.fraction == 1 ? pal().primary : pal().border)));
  }
}

TEST_F(ComponentsTest, BadgeNoticeAndTagColours) {
  AppBadge neutral(QStringLiteral("Brouillon"), BadgeTone::neutral);
  AppBadge success(QStringLiteral("Payé"), BadgeTone::success);
  // The two tones are opposites: neutral is an outline with no fill, success a soft fill with no
  // outline.
  EXPECT_EQ(neutral.look().fill.alpha(), 0);
  EXPECT_EQ(neutral.look().border.rgba(), pal().borderStrong);
  EXPECT_EQ(success.look().fill.rgba(), pal().successSoft);
  EXPECT_EQ(success.look().border.alpha(), 0);
  success.resize(success.sizeHint());
  // One pixel from the edge is enough to meet the fill, because this tone has no border in
  // between.
  EXPECT_TRUE(near(pixelAt(success, {1, success.height() / 2}), rgba(pal().successSoft)));

  InlineNotice notice(QStringLiteral("Le code ne correspond pas."), NoticeTone::danger);
  EXPECT_EQ(notice.messageColor().rgba(), pal().textSecondary);
  notice.setProminent(true);
  EXPECT_EQ(notice.messageColor().rgba(), pal().danger);
  notice.setTone(NoticeTone::warning);
  // The notice is still prominent here. Prominence colours the danger message but leaves the
  // warning one in the secondary colour.
  EXPECT_EQ(notice.messageColor().rgba(), pal().textSecondary);
  EXPECT_EQ(accessibleText(&notice, QAccessible::Name), QStringLiteral("Le code ne correspond pas."));
  EXPECT_GT(notice.heightForWidth(120), notice.heightForWidth(600)) << "a narrow notice wraps";

  EXPECT_EQ(toString(BadgeTone::warning), QStringLiteral("BadgeTone.warning"));
  EXPECT_EQ(toString(NoticeTone::danger), QStringLiteral("NoticeTone.danger"));
  EXPECT_EQ(noticeIcon(NoticeTone::danger, true), AppIcon::dangerVerdict);
}

TEST_F(ComponentsTest, EmptyStateShowsOnlyWhatItIsGiven) {
  EmptyState bare(AppIcon::inbox, QStringLiteral("Aucune intervention"));
  EXPECT_EQ(bare.bodyLabel(), nullptr);
  EXPECT_EQ(bare.action(), nullptr);
  EXPECT_EQ(bare.titleLabel()->text(), QStringLiteral("Aucune intervention"));
  // The search is recursive, so a single label means that a missing body leaves no empty label
  // anywhere inside.
  EXPECT_EQ(bare.widget()->findChildren<QLabel*>().size(), 1);

  auto* action = new AppButton(QStringLiteral("Nouvelle intervention"));
  EmptyState full(AppIcon::inbox, QStringLiteral("Aucune intervention"), QStringLiteral("Ajoutez la première."),
                  action);
  EXPECT_EQ(full.bodyLabel()->text(), QStringLiteral("Ajoutez la première."));
  EXPECT_EQ(full.action(), action);
  // The button was created without a parent. Being placed inside the widget tree ties its lifetime
  // to the empty state through Qt's parent ownership.
  EXPECT_TRUE(full.widget()->isAncestorOf(action));
}

TEST_F(ComponentsTest, SnackBarsReplaceEachOtherAndExpire) {
  QWidget lonely;
  AppSnackBar::show(&lonely, QStringLiteral("Rien à effacer"));  // no messenger: nothing happens
  AppSnackBar::showOn(nullptr, QStringLiteral("Rien à effacer"));

  QWidget window;
  window.resize(800, 600);
  auto* host = new SnackBarHost(&window);
  // A sibling of the host, not its child. The call below gets only this widget, so the host has to
  // be found through the window they share.
  auto* inner = new QWidget(&window);
  window.show();
  int undone = 0;
  AppSnackBar::show(inner, QStringLiteral("Intervention supprimée"), QStringLiteral("Annuler"), [&] { ++undone; });
  EXPECT_TRUE(host->isVisible());
  EXPECT_EQ(host->message(), QStringLiteral("Intervention supprimée"));
  EXPECT_EQ(host->actionLabel(), QStringLiteral("Annuler"));
  EXPECT_EQ(host->width(), 420);
  // (800 - 420) / 2 = 190.
  EXPECT_EQ(host->x(), 190) << "centred";
  EXPECT_EQ(host->timer().interval(), 5000);

  // The second replaces the first at once, without its action.
  AppSnackBar::show(inner, QStringLiteral("Copié"), {}, [&] { ++undone; });
  EXPECT_EQ(host->message(), QStringLiteral("Copié"));
  // A callback was passed with an empty label, and the label decides: no action is offered.
  EXPECT_EQ(host->actionLabel(), QString());
  EXPECT_TRUE(host->timer().isActive());
  // The 5 seconds run out (the timer is fired at once rather than waited for).
  host->timer().start(0);
  // A timer of 0 fires only when the event loop turns. The second turn picks up anything the first
  // one queued.
  QCoreApplication::processEvents();
  QCoreApplication::processEvents();
  EXPECT_FALSE(host->isVisible());
  // Neither being replaced nor running out of time may run a callback; only a press does.
  EXPECT_EQ(undone, 0);

  // An action with no callback is still shown; pressing it closes the bar.
  AppSnackBar::show(inner, QStringLiteral("Échec de l’export"), QStringLiteral("Réessayer"), [&] { ++undone; });
  // Pressing the action runs the callback once, taking undone from 0 to 1, and hides the bar
  // without waiting for the timer. It also shows that the host works again after an expiry.
  QTest::mouseClick(host->actionButton(), Qt::LeftButton);
  EXPECT_EQ(undone, 1);
  EXPECT_FALSE(host->isVisible());
}

// Every component on one sheet, light and dark, saved for review.
class Sheet : public QWidget {
 public:
  // Widgets get the sheet as parent, directly or when a layout takes them in, so they are all
  // deleted with it.
  Sheet() {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(14);
    // Adds a horizontal line to the column and returns it for filling. The column pointer is
    // captured by value, and the column owns the new line once it is added.
    auto row = [column] {
      auto* line = new QHBoxLayout;
      line->setSpacing(10);
      column->addLayout(line);
      return line;
    };
    auto* buttons = row();
    for (auto variant : {AppButtonVariant::primary, AppButtonVariant::secondary, AppButtonVariant::ghost,
                         AppButtonVariant::danger}) {
      auto* button = new AppButton(QStringLiteral("Enregistrer"), this);
      button->setVariant(variant);
      if (variant == AppButtonVariant::primary) button->setIcon(AppIcon::add);
      buttons->addWidget(button);
    }
    auto* busy = new AppButton(QStringLiteral("Export…"), this);
    busy->setBusy(true);
    buttons->addWidget(busy);
    auto* off = new AppButton(QStringLiteral("Indisponible"), this);
    off->setEnabled(false);
    buttons->addWidget(off);
    // The stretch takes the leftover width, so the buttons stay packed to the left at their
    // natural size.
    buttons->addStretch();

    auto* small = row();
    auto* dense = new AppButton(QStringLiteral("Dense"), this);
    dense->setDense(true);
    dense->setIcon(AppIcon::edit);
    dense->setVariant(AppButtonVariant::secondary);
    small->addWidget(dense);
    auto* link = new AppTextButton(QStringLiteral("Voir le détail"), this);
    link->setIcon(AppIcon::chevronRight);
    small->addWidget(link);
    auto* linkOff = new AppTextButton(QStringLiteral("Désactivé"), this);
    linkOff->setEnabled(false);
    small->addWidget(linkOff);
    for (AppIcon icon : {AppIcon::search, AppIcon::edit, AppIcon::remove, AppIcon::settings, AppIcon::more,
                         AppIcon::calendar, AppIcon::lock, AppIcon::sync, AppIcon::eye, AppIcon::document}) {
      small->addWidget(new AppIconButton(icon, QStringLiteral("Icône"), this));
    }
    small->addStretch();

    auto* badges = row();
    // std::pair deduces const char* for labels of any length, which gives the list a single
    // element type. The labels hold accented letters, hence fromUtf8 below.
    for (auto [tone, label] : {std::pair{BadgeTone::neutral, "Brouillon"}, std::pair{BadgeTone::info, "Devis"},
                               std::pair{BadgeTone::success, "Payé"}, std::pair{BadgeTone::warning, "En retard"},
                               std::pair{BadgeTone::danger, "Refusé"}}) {
      auto* badge = new AppBadge(QString::fromUtf8(label), tone, this);
      if (tone == BadgeTone::success) badge->setIcon(AppIcon::check);
      badges->addWidget(badge);
    }
    // Hues are read from the palette while the sheet is being built, so the theme mode must be set
    // before the constructor runs.
    const TagHues& hues = Theme::instance().palette().tags;
    for (auto [hue, label] : {std::pair{hues.blue, "Genou"}, std::pair{hues.green, "Ambulatoire"},
                              std::pair{hues.red, "Urgence"}, std::pair{hues.purple, "Recherche"}}) {
      badges->addWidget(new AppTag(QString::fromUtf8(label), QColor::fromRgba(hue), this));
    }
    badges->addWidget(new IconTile(AppIcon::document, IconTileSize::small, this));
    badges->addStretch();

    for (auto [value, tone] : {std::pair{0.3, ProgressTone::primary}, std::pair{0.7, ProgressTone::success},
                               std::pair{1.0, ProgressTone::warning}}) {
      auto* bar = new AppProgressBar(this);
      bar->setValue(value);
      bar->setTone(tone);
      column->addWidget(bar);
    }
    for (auto tone : {NoticeTone::info, NoticeTone::success, NoticeTone::warning, NoticeTone::danger}) {
      auto* notice = new InlineNotice(QStringLiteral("Une phrase d’information qui explique l’état en quelques mots."),
                                      tone, this);
      notice->setProminent(tone == NoticeTone::danger);
      column->addWidget(notice);
    }
    auto* banners = row();
    banners->addWidget(new VerdictBanner(NoticeTone::success, QStringLiteral("Conforme à l’OPTAM"),
                                         QStringLiteral("Le taux de dépassement reste sous le plafond."), this));
    banners->addWidget(new VerdictBanner(NoticeTone::danger, QStringLiteral("Hors OPTAM"),
                                         QStringLiteral("Le taux dépasse le plafond de 100 %."), this));
    auto* action = new AppButton(QStringLiteral("Nouvelle intervention"));
    action->setIcon(AppIcon::add);
    auto* empty = new EmptyState(AppIcon::inbox, QStringLiteral("Aucune intervention"),
                                 QStringLiteral("Les interventions saisies apparaîtront ici."), action, this);
    empty->setMinimumHeight(330);
    column->addWidget(empty);
    column->addStretch();
    // Not added to the column, so it takes no room there. As the last child created, it is stacked
    // above the others.
    auto* host = new SnackBarHost(this);
    AppSnackBar::showOn(host, QStringLiteral("Intervention supprimée"), QStringLiteral("Annuler"), [] {});
  }
};

TEST_F(ComponentsTest, SheetOfEveryComponent) {
  for (const bool dark : {false, true}) {
    // Set before the sheet is built, and a new sheet is made for each mode, because colours such
    // as the tag hues are picked up in its constructor.
    Theme::instance().setMode(dark ? ThemeMode::dark : ThemeMode::light);
    Sheet sheet;
    // Only checks that saving gave a result. The looks themselves are left to the eye.
    EXPECT_FALSE(testing::saveSheet(sheet, 980, 980, QStringLiteral("components")).isEmpty());
  }
}

// Runs without the fixture, so it depends on reduced motion being off, which the fixture's
// TearDown makes sure of after its own tests.
TEST(ProgressSpinnerTest, TurnsWhileShownAndDrawsTheBusyArc) {
  ProgressSpinner spinner(24);
  spinner.resize(spinner.sizeHint());
  EXPECT_FALSE(spinner.spinning());
  spinner.show();
  EXPECT_TRUE(spinner.spinning());
  const QImage picture = spinner.grab().toImage();
  // Counts the pixels close to the primary colour. The wide tolerance of 40 also accepts arc
  // pixels that blend partly into the background, and a single match is enough to prove the arc
  // was drawn.
  int primary = 0;
  for (int y = 0; y < picture.height(); ++y)
    for (int x = 0; x < picture.width(); ++x) primary += near(picture.pixelColor(x, y), rgba(pal().primary), 40) ? 1 : 0;
  EXPECT_GT(primary, 0);
  spinner.hide();
  EXPECT_FALSE(spinner.spinning());
  // Under reduced motion it stands still.
  Theme::instance().setSystemReducedMotion(true);
  // The spinner was hidden first, so this show is a fresh start under the new setting.
  spinner.show();
  EXPECT_FALSE(spinner.spinning());
  // Undone by hand, as there is no TearDown here. Failed EXPECT checks do not end the test, so
  // this line is still reached.
  Theme::instance().setSystemReducedMotion(false);
}

}  // namespace
}  // namespace client
