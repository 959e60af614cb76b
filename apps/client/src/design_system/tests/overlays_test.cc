// Dialogs, menus and the PIN entry and dialog, driven as a user would.
#include <gtest/gtest.h>

#include <QtGui/qaccessible.h>
#include <QtGui/qevent.h>
#include <QtTest/qtest.h>
#include <QtWidgets/qapplication.h>
#include <QtWidgets/qboxlayout.h>
#include <QtWidgets/qlabel.h>
#include <QtWidgets/qscrollarea.h>
#include <QtWidgets/qscrollbar.h>

#include <cmath>
#include <vector>

#include "design_system/actions.h"
#include "design_system/feedback.h"
#include "design_system/forms.h"
#include "design_system/overlays.h"
#include "design_system/selection.h"
#include "design_system/theme.h"
#include "ui_test.h"

namespace client {
namespace {

// Qt's cache owns the returned interface, so callers must not delete it. The tests use it without
// a null check, which is fine only for widgets that have an interface.
QAccessibleInterface* nodeOf(QWidget* widget) { return QAccessible::queryAccessibleInterface(widget); }
// Palette entries are ARGB integers. fromRgba() keeps the alpha, which the QColor constructor for
// such an integer drops.
QColor token(Argb argb) { return QColor::fromRgba(argb); }

PinDialogLabels titled(const QString& title, const QString& body = {}) {
  PinDialogLabels labels;
  labels.title = title;
  labels.body = body;
  return labels;
}

// Fixes the mode, zoom and motion of the shared Theme before a test. With reduced motion, the
// tests can look at a dialog right after opening it.
class OverlaysTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Theme::instance().setMode(ThemeMode::light);
    Theme::instance().setZoom(1.0);
    Theme::instance().setSystemReducedMotion(true);
  }
  void TearDown() override {
    Theme::instance().setSystemReducedMotion(false);
    // Closed dialogs may be waiting for deleteLater(). Running those deletions here keeps one
    // test's widgets out of the next one.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
};

// A top-level widget as the dialogs' parent. It usually lives on the test's stack, so it has to
// outlast the dialogs opened over it.
struct Window {
  QWidget widget;
  explicit Window(QSize size = {800, 600}) { widget.resize(size); }
  bool show() {
    widget.show();
    widget.activateWindow();
    // Keyboard focus is tied to the active window, so the tests wait for activation. The result is
    // false when that takes too long, hence the ASSERT_TRUE around the calls.
    return QTest::qWaitForWindowActive(&widget);
  }
};

// Checks the width rule as arithmetic, then once on a real dialog, to show that present() applies
// it.
TEST_F(OverlaysTest, DialogWidthsStayBetweenTheirBounds) {
  struct Case {
    double maxWidth;
    int window;
    int width;
  };
  // The wanted width is held between 320 and 560: 600 becomes 560 and 300 becomes 320. The window
  // then has the last word, less 24 on each side: at 360 that leaves 312, even though it is under
  // the lower bound, and at 368 it leaves 320.
  for (const Case c : {Case{600, 800, 560}, Case{300, 800, 320}, Case{400, 800, 400}, Case{360, 360, 312},
                       Case{560, 368, 320}}) {
    SCOPED_TRACE(c.window);
    EXPECT_EQ(AppDialog::panelWidth(c.maxWidth, c.window), c.width);
  }
  Window window({360, 500});
  ASSERT_TRUE(window.show());
  auto* dialog = new AppDialog(&window.widget, QStringLiteral("Fusionner"), new QLabel(QStringLiteral("Texte")),
                               new DialogActions(QStringLiteral("Annuler"), QStringLiteral("Fusionner")), 480);
  dialog->present();
  // 480 was asked for, but the window is 360 wide: 360 - 48 = 312.
  EXPECT_EQ(dialog->panel()->width(), 312);
  EXPECT_EQ(nodeOf(dialog)->text(QAccessible::Name), QStringLiteral("Fusionner"));
  dialog->reject();
}

// What the dialog's window shows is all the X server shows without a compositor: it must
// be opaque, with the page under the scrim around the panel, and follow the page when it
// changes (without taking its picture again and again when nothing does).
TEST_F(OverlaysTest, TheDialogShowsThePageDimmedWithoutACompositor) {
  for (const bool dark : {false, true}) {
    Theme::instance().setMode(dark ? ThemeMode::dark : ThemeMode::light);
    Window window({640, 480});
    auto* column = new QVBoxLayout(&window.widget);
    auto* page = new QLabel(QStringLiteral("Journal des interventions"));
    // A label doesn't paint its background by default. Filled with a known red, it gives the blend
    // below a colour to compute with.
    page->setAutoFillBackground(true);
    QPalette colours = page->palette();
    colours.setColor(QPalette::Window, QColor(200, 40, 40));
    page->setPalette(colours);
    column->addWidget(page);
    ASSERT_TRUE(window.show());
    auto* dialog = new AppDialog(&window.widget, QStringLiteral("Effacer ces données\u202F?"),
                                 new QLabel(QStringLiteral("Cette action est définitive.")),
                                 new DialogActions(QStringLiteral("Annuler"), QStringLiteral("Effacer")), 400);
    dialog->present();
    // Leaves the dialog time to appear and paint before it is examined.
    QTest::qWait(150);
    EXPECT_FALSE(dialog->testAttribute(Qt::WA_TranslucentBackground));
    const QImage shown = dialog->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    // Looks at one pixel in seven each way, about 6,300 reads instead of 307,200 for a picture of
    // 640 by 480, and stops at the first translucent one.
    bool opaque = true;
    for (int y = 0; y < shown.height() && opaque; y += 7)
      for (int x = 0; x < shown.width() && opaque; x += 7) opaque = qAlpha(shown.pixel(x, y)) == 255;
    EXPECT_TRUE(opaque) << "a translucent pixel is black without a compositor";
    // Beside the panel: the page's red under the scrim.
    const QPoint at(page->mapTo(&window.widget, QPoint(page->width() - 10, 10)));
    // The computed colour holds just for the page, so the point must not lie under the panel. A
    // wider panel would stop the test here and not at a puzzling colour.
    ASSERT_FALSE(dialog->panel()->geometry().contains(at));
    const QColor scrim = QColor::fromRgba(Theme::instance().palette().scrim);
    const double a = scrim.alphaF();
    // Ordinary blending of a translucent colour over an opaque one, per channel: page × (1 - a) +
    // scrim × a. With a black scrim at one half, for example, the red of 200 would become 100. The
    // scrim is read from the palette, so the check follows the theme.
    const QColor expected(static_cast<int>(std::lround(200 * (1 - a) + scrim.red() * a)),
                          static_cast<int>(std::lround(40 * (1 - a) + scrim.green() * a)),
                          static_cast<int>(std::lround(40 * (1 - a) + scrim.blue() * a)));
    const QColor got(shown.pixel(at));
    // The painter rounds in its own way, so a difference of up to 3 is accepted per channel.
    EXPECT_NEAR(got.red(), expected.red(), 3);
    EXPECT_NEAR(got.green(), expected.green(), 3);
    EXPECT_NEAR(got.blue(), expected.blue(), 3);
    testing::savePicture(*dialog, QStringLiteral("dialog_over_page") + (dark ? QStringLiteral("_dark") : QStringLiteral("_light")));

    // A still page is not taken again; a changed one is, shortly.
    const qint64 still = dialog->backdrop().cacheKey();
    QTest::qWait(250);
    EXPECT_EQ(dialog->backdrop().cacheKey(), still);
    colours.setColor(QPalette::Window, QColor(40, 40, 200));
    page->setPalette(colours);
    // The new picture comes after a delay, so this polls for up to two seconds. The page went from
    // red to blue, so blue exceeds red at the point once the backdrop has followed.
    EXPECT_TRUE(QTest::qWaitFor([&] {
      return QColor(dialog->grab().toImage().pixel(at)).blue() > QColor(dialog->grab().toImage().pixel(at)).red();
    }, 2000));
    dialog->reject();
  }
  Theme::instance().setMode(ThemeMode::light);
}

// Menus open within their window: under the anchor from its left edge, turned to end at
// its right edge at the window's right, above it at the window's foot.
TEST_F(OverlaysTest, MenusOpenWithinTheWindow) {
  const QRect window(100, 50, 800, 600);  // right edge 899, bottom 649
  const QSize menu(200, 150);
  struct Case {
    const char* what;
    QRect anchor;
    bool alignEnd;
    QPoint at;
  };
  // At the right edge a menu starting at 850 would end past 899, so it ends with the anchor: 850 +
  // 40 - 200 = 690. At the foot, 630 + 150 is past the window, so it goes above: 600 - 150 = 450.
  // Aligned to its end at the left edge, 110 + 40 - 200 = -50 is outside, so it starts at 110.
  for (const Case& c : std::vector<Case>{
           {"room below and to the right", {200, 100, 40, 30}, false, {200, 130}},
           {"at the right edge: ends at the anchor's right", {850, 100, 40, 30}, false, {690, 130}},
           {"at the foot: above", {200, 600, 40, 30}, false, {200, 450}},
           {"in a corner: both", {850, 600, 40, 30}, false, {690, 450}},
           {"aligned to its end", {700, 100, 40, 30}, true, {540, 130}},
           {"aligned to its end at the left edge: starts there", {110, 100, 40, 30}, true, {110, 130}},
       }) {
    SCOPED_TRACE(c.what);
    const QPoint at = menuPosition(menu, c.anchor, window, 0, c.alignEnd);
    EXPECT_EQ(at, c.at);
    // Holds for the whole menu, not just its corner. A new case with a menu larger than the window
    // could not meet it, which is why that one stands on its own below.
    EXPECT_TRUE(window.contains(QRect(at, menu)));
  }
  // 700 high in a window of 600 fits neither below nor above. It starts at the window's top, 50,
  // so that its first rows can be reached.
  EXPECT_EQ(menuPosition({200, 700}, {200, 300, 40, 30}, window), QPoint(200, 50)) << "taller than the window";

  // The editor's "Plus d’actions" at the window's right edge.
  Window host({500, 400});
  auto* button = new AppIconButton(AppIcon::more, QStringLiteral("Plus d’actions"), &host.widget);
  // The button spans x 460 to 491 in a window 500 wide, so a menu starting at its left edge has
  // just 40 pixels before the window ends.
  button->setGeometry(500 - 40, 8, 32, 32);
  ASSERT_TRUE(host.show());
  AppMenu actions(&host.widget);
  actions.addItem(QStringLiteral("Dupliquer"), AppIcon::copy);
  actions.addItem(QStringLiteral("Enregistrer comme modèle"));
  actions.addItem(QStringLiteral("Supprimer l’intervention"), AppIcon::none, true);
  actions.toggle(button);
  QCoreApplication::processEvents();
  ASSERT_TRUE(actions.isVisible());
  EXPECT_TRUE(globalBox(&host.widget).contains(actions.geometry())) << "within the window";
  // Turned round, the menu shares the button's right edge. Both boxes are in global coordinates,
  // as the menu is a window of its own.
  EXPECT_EQ(actions.geometry().right(), globalBox(button).right());
  actions.close();
}

TEST_F(OverlaysTest, ScrollableBodyScrollsUnderAFixedTitleAndBar) {
  Window window({600, 400});
  ASSERT_TRUE(window.show());
  // Sixty lines are far more than a window 400 high can show, so the body has to scroll.
  auto* body = new QLabel(QString(QStringLiteral("Ligne\n")).repeated(60));
  auto* actions = new DialogActions(QStringLiteral("Annuler"), QStringLiteral("Continuer"));
  auto* dialog = new AppDialog(&window.widget, QStringLiteral("Rapport d’import"), body, actions, 480);
  dialog->present();
  QCoreApplication::processEvents();
  const QRect panel = dialog->panel()->geometry();
  EXPECT_EQ(panel.top(), 24);
  // A QRect's bottom is its last row inside, hence the extra 1: with 24 free below, the panel ends
  // at row 375.
  EXPECT_EQ(panel.bottom(), 400 - 24 - 1);
  EXPECT_GT(dialog->scrollArea()->verticalScrollBar()->maximum(), 0);
  // The geometry of the bar is relative to the panel, whose last row is height - 1. The bar ends
  // one row above it.
  EXPECT_EQ(actions->geometry().bottom(), panel.height() - 2) << "the bar stays at the bottom";
  EXPECT_TRUE(dialog->titleLabel()->isVisible());
  dialog->reject();
}

// A dialog opens on its first field (not on its scrolling body, which shows no ring), is
// walked fields, "Annuler", confirm and round again, and hands the focus back to the
// control that opened it, also when the page rebuilds that control after a save.
TEST_F(OverlaysTest, DialogFocusGoesFirstFieldCancelConfirmAndBack) {
  Window window({600, 500});
  auto* column = new QVBoxLayout(&window.widget);
  auto* opener = new AppButton(QStringLiteral("Modifier le profil"));
  // The name is what links this button to its successor at the end of the test, which is a
  // different object with the same name.
  opener->setObjectName(QStringLiteral("page.opener"));
  column->addWidget(opener);
  auto* sidebar = new AppButton(QStringLiteral("Journal"));  // where Qt sends a hidden control's focus
  column->addWidget(sidebar);
  ASSERT_TRUE(window.show());
  // Both ways out, cancel and confirm, have to return the focus, and a second dialog from the same
  // opener must behave like the first.
  for (const bool confirm : {false, true}) {
    SCOPED_TRACE(confirm);
    // The opener needs the focus before the dialog is made, since that is where the focus is
    // expected to return.
    opener->setFocus(Qt::TabFocusReason);
    auto* body = new QWidget;
    auto* rows = new QVBoxLayout(body);
    auto* actions = new DialogActions(QStringLiteral("Annuler"), QStringLiteral("Enregistrer"));
    auto* dialog = new AppDialog(&window.widget, QStringLiteral("Profil de facturation"), body, actions, 460);
    // Fields made once the dialog is, as the dialogs of the pages do.
    auto* first = new AppSelect;
    first->setItems({{1, QStringLiteral("Secteur 1")}});
    auto* second = new SegmentedChoice(QStringLiteral("Option"));
    second->setOptions({{0, QStringLiteral("Aucune")}});
    rows->addWidget(first);
    rows->addWidget(second);
    // The bar just announces the confirmation. Without this connection the confirm button would
    // leave the dialog open, while cancel closes it unaided.
    QObject::connect(actions, &DialogActions::confirmed, dialog, &QDialog::accept);
    dialog->present();
    // focusWidget() belongs to the active window, so the dialog must be active before it is asked.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == dialog; }));
    EXPECT_EQ(QApplication::focusWidget(), first) << "the first field has the focus";
    // The two fields were added after the dialog was constructed, so the tab order can't be fixed
    // in its constructor. It has to take in what the body holds by the time it is presented.
    EXPECT_EQ(dialog->tabStops(),
              (std::vector<QWidget*>{first, second, actions->cancelButton(), actions->confirmButton()}));
    // The walk starts on the first field, so the list begins with the second and ends with the
    // first: the last Tab goes round.
    const std::vector<QWidget*> forth{second, actions->cancelButton(), actions->confirmButton(), first};
    for (QWidget* expected : forth) {
      // The key goes to whatever has the focus now, so a wrong step also shows in the steps after
      // it.
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      EXPECT_EQ(QApplication::focusWidget(), expected);
    }
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    EXPECT_EQ(QApplication::focusWidget(), actions->confirmButton());
    // The dialog may delete itself once closed. A QPointer turns null then, where a plain pointer
    // would dangle in the wait below.
    QPointer<AppDialog> open = dialog;
    QTest::keyClick(confirm ? actions->confirmButton() : actions->cancelButton(), Qt::Key_Space);
    ASSERT_TRUE(QTest::qWaitFor([&] { return open.isNull() || !open->isVisible(); }));
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == &window.widget; }));
    EXPECT_EQ(QApplication::focusWidget(), opener) << "back on the control that opened it";
  }
  // The page rebuilds its card after the save: the new button of the same name gets it.
  auto* successor = new AppButton(QStringLiteral("Modifier le profil"));
  successor->setObjectName(QStringLiteral("page.opener"));
  // Added while the old button still exists, so for a moment two widgets carry the name, and the
  // focus has to end on the one that stays visible.
  column->addWidget(successor);
  opener->hide();
  opener->deleteLater();
  // The dialog closed long before, so the return of the focus has to hold beyond its end. The
  // handover may take a turn of the event loop, hence the wait.
  ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == successor; }));
  EXPECT_FALSE(sidebar->hasFocus());
}

TEST_F(OverlaysTest, DialogActionsStates) {
  Window window;
  ASSERT_TRUE(window.show());
  // Busy: the confirm spins, cancel is disabled.
  DialogActions busy(QStringLiteral("Annuler"), QStringLiteral("Enregistrer"));
  busy.setBusy(true);
  EXPECT_TRUE(busy.confirmButton()->busy());
  // While the action runs, cancelling is not on offer, so the user can't leave in the middle of
  // it.
  EXPECT_FALSE(busy.cancelButton()->isEnabled());

  // No confirm listener: confirm disabled, cancel still closes the dialog with no result.
  auto* actions = new DialogActions(QStringLiteral("Annuler"), QStringLiteral("Continuer"));
  actions->setConfirmEnabled(false);
  actions->setDestructive(true);
  EXPECT_EQ(actions->confirmButton()->variant(), AppButtonVariant::danger);
  auto* dialog = new AppDialog(&window.widget, QStringLiteral("Effacer"), new QLabel(QStringLiteral("Sûr ?")), actions);
  std::vector<int> results;
  // Collects the results in a list, so that the comparison below also proves that the dialog
  // finished just once.
  QObject::connect(dialog, &QDialog::finished, [&](int result) { results.push_back(result); });
  dialog->present();
  EXPECT_FALSE(actions->confirmButton()->isEnabled());
  QTest::mouseClick(actions->cancelButton(), Qt::LeftButton);
  EXPECT_EQ(results, std::vector<int>{QDialog::Rejected});
  // Enter confirms nothing: neither button is a default button.
  EXPECT_FALSE(actions->confirmButton()->inherits("QPushButton"));

  DialogActions narrow(QStringLiteral("Annuler"), QStringLiteral("Effacer toutes les données de cet appareil"));
  // The height is asked for at this width, since two buttons above each other need more than a row
  // does.
  narrow.resize(200, narrow.heightForWidth(200));
  narrow.show();
  EXPECT_TRUE(narrow.stacked());
  // Stacked, the confirm button comes first, and the two stay aligned on their right edges.
  EXPECT_LT(narrow.confirmButton()->y(), narrow.cancelButton()->y());
  EXPECT_EQ(narrow.confirmButton()->geometry().right(), narrow.cancelButton()->geometry().right());
}

// The menu has two kinds of rows with opposite behaviour: a check row can be clicked repeatedly,
// an item closes the menu. Disabled rows of either kind do neither.
TEST_F(OverlaysTest, CheckRowsKeepTheMenuOpenAndItemsCloseIt) {
  Window window;
  ASSERT_TRUE(window.show());
  AppMenu menu(&window.widget);
  QAction* duplicate = menu.addItem(QStringLiteral("Dupliquer"), AppIcon::copy);
  QAction* erase = menu.addItem(QStringLiteral("Supprimer"), AppIcon::remove, true);
  erase->setEnabled(false);
  menu.addRule();
  MenuRow* column = menu.addCheckRow(QStringLiteral("Montant"), true);
  MenuRow* locked = menu.addCheckRow(QStringLiteral("Date"), true);
  locked->setEnabled(false);
  menu.addMessage(QStringLiteral("Les colonnes masquées restent exportées."));
  int toggles = 0, duplicates = 0, erases = 0;
  QObject::connect(column, &QAbstractButton::clicked, [&] { ++toggles; });
  QObject::connect(duplicate, &QAction::triggered, [&] { ++duplicates; });
  QObject::connect(erase, &QAction::triggered, [&] { ++erases; });

  menu.toggle(&window.widget);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&menu));
  QTest::mouseClick(column, Qt::LeftButton);
  // The second click is the real proof: had the first closed the menu, the two would not both
  // count.
  QTest::mouseClick(column, Qt::LeftButton);
  EXPECT_EQ(toggles, 2);
  EXPECT_TRUE(menu.isVisible()) << "a check row leaves the menu open";
  QTest::mouseClick(locked, Qt::LeftButton);
  EXPECT_EQ(locked->cursor().shape(), Qt::ForbiddenCursor);
  EXPECT_EQ(locked->labelColor(), token(Theme::instance().palette().textSecondary));
  // Items are handled as QAction, but a click needs a widget, so rowOf() finds the row that shows
  // the action.
  QTest::mouseClick(menu.rowOf(erase), Qt::LeftButton);
  EXPECT_EQ(erases, 0);
  // A click on a disabled item must not close the menu either, or it would look as if something
  // had been done.
  EXPECT_TRUE(menu.isVisible());
  // The row was created checked and has been clicked an even number of times, so it reads as
  // checked.
  EXPECT_TRUE(nodeOf(column)->state().checked);
  QTest::mouseClick(menu.rowOf(duplicate), Qt::LeftButton);
  EXPECT_EQ(duplicates, 1);
  EXPECT_FALSE(menu.isVisible()) << "choosing an item closes the menu";
  menu.toggle(&window.widget);
  EXPECT_TRUE(menu.isVisible());
  // The same call that opens the menu closes it when it is already open, so the button behind it
  // needs no state of its own.
  menu.toggle(&window.widget);
  EXPECT_FALSE(menu.isVisible());
}

TEST_F(OverlaysTest, PinEntryKeys) {
  Window window;
  auto* entry = new PinEntry(6, &window.widget);
  ASSERT_TRUE(window.show());
  entry->setFocus();
  std::vector<std::pair<char, QString>> events;
  // The listener plays the owner of the value: it notes what the entry proposes and writes it back
  // with setValue(), so that the next digit extends it.
  QObject::connect(entry, &PinEntry::changed, [&](const QString& d) {
    events.push_back({'c', d});
    entry->setValue(d);
  });
  QObject::connect(entry, &PinEntry::completed, [&](const QString& d) { events.push_back({'=', d}); });
  QAccessibleInterface* node = nodeOf(entry);
  EXPECT_EQ(node->text(QAccessible::Name), QStringLiteral("Code PIN à 6 chiffres"));
  // The accessible value gives the number of digits, not the digits, so a screen reader doesn't
  // speak the PIN.
  EXPECT_EQ(node->text(QAccessible::Value), QStringLiteral("0/6"));
  QTest::keyClick(entry, Qt::Key_Backspace);  // empty: nothing, consumed
  EXPECT_TRUE(events.empty());
  QTest::keyClicks(entry, QStringLiteral("12345"));
  QTest::keyClick(entry, Qt::Key_6, Qt::KeypadModifier);
  QTest::keyClick(entry, Qt::Key_7);  // a seventh digit does nothing
  // Six changes and one completion. The first backspace and the seventh digit add nothing, and the
  // keypad's 6 counts like any other.
  ASSERT_EQ(events.size(), 7U);
  EXPECT_EQ(events[5], (std::pair<char, QString>{'c', QStringLiteral("123456")}));
  // The completion comes after the last change, so a listener has already stored the full value
  // when it is told.
  EXPECT_EQ(events[6], (std::pair<char, QString>{'=', QStringLiteral("123456")}));
  EXPECT_EQ(node->text(QAccessible::Value), QStringLiteral("6/6"));
  const AppPalette& p = Theme::instance().palette();
  // The stitch filled last has the accent colour, the earlier ones the text colour. In an error,
  // stitches and thread alike turn to danger.
  EXPECT_EQ(entry->stitchColor(5), token(p.brandAccent));
  EXPECT_EQ(entry->stitchColor(0), token(p.text));
  entry->setError(true);
  EXPECT_EQ(entry->stitchColor(0), token(p.danger));
  EXPECT_EQ(entry->threadColor(), token(p.danger));

  // Disabled: digits are taken and change nothing; the keys grey.
  entry->setValue({});
  entry->setInputEnabled(false);
  // Cleared after the entry was reset, so that what is counted from here on comes from the key and
  // the click alone.
  events.clear();
  QTest::keyClick(entry, Qt::Key_1);
  QTest::mouseClick(entry->keys()[0], Qt::LeftButton);
  EXPECT_TRUE(events.empty());
  EXPECT_FALSE(entry->keys()[0]->isEnabled());
  EXPECT_EQ(entry->keys()[0]->fill(0), token(p.surface));
  // The on-screen keys refuse the focus, so clicking them leaves it on the entry and typing can go
  // on.
  EXPECT_EQ(entry->keys()[0]->focusPolicy(), Qt::NoFocus);
}

TEST_F(OverlaysTest, PinEntryLeavesOtherKeysToItsParent) {
  struct Sink : QWidget {
    std::vector<int> keys;
    // Qt passes an ignored key event to the parent widget. This one accepts and notes it, so the
    // list holds exactly what the entry let through.
    void keyPressEvent(QKeyEvent* event) override { keys.push_back(event->key()); }
  } sink;
  auto* entry = new PinEntry(6, &sink);
  sink.resize(400, 500);
  sink.show();
  sink.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&sink));
  entry->setFocus();
  QTest::keyClick(entry, Qt::Key_Delete);
  QTest::keyClick(entry, Qt::Key_A);
  // The entry keeps Backspace for itself even when there is nothing to erase, so it must be
  // missing from the parent's list.
  QTest::keyClick(entry, Qt::Key_Backspace);
  EXPECT_EQ(sink.keys, (std::vector<int>{Qt::Key_Delete, Qt::Key_A}));
}

TEST_F(OverlaysTest, PinDialogWithoutCheck) {
  Window window;
  ASSERT_TRUE(window.show());
  // Without a check the sixth digit ends the dialog with the PIN as its result, and a click beside
  // the panel ends it with none.
  for (const bool type : {true, false}) {
    std::vector<PinDialogResult> results;
    QDialog* dialog = showPinDialog(&window.widget, titled(QStringLiteral("Confirmer")), 6, {},
                                    [&](PinDialogResult r) { results.push_back(std::move(r)); });
    auto* entry = dialog->findChild<PinEntry*>();
    ASSERT_NE(entry, nullptr);
    if (type) {
      QTest::keyClicks(entry, QStringLiteral("246810"));
    } else {
      QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(5, 5));  // beside the panel
    }
    // Read as results[0] just below, so a missing result has to stop the test here. A second one
    // would fail it too.
    ASSERT_EQ(results.size(), 1U);
    EXPECT_EQ(results[0].pin, type ? std::optional<QString>(QStringLiteral("246810")) : std::nullopt);
    EXPECT_FALSE(results[0].failure.has_value());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

// Follows a dialog whose PIN is checked by a callback: refused, tried again, failed, and finally
// cancelled during a check.
TEST_F(OverlaysTest, PinDialogWithCheck) {
  Window window;
  ASSERT_TRUE(window.show());
  std::vector<PinDialogResult> results;
  std::vector<QString> checked;
  std::function<void(PinVerdict)> pending;
  QDialog* dialog = showPinDialog(
      &window.widget, titled(QStringLiteral("Effacer les données"), QStringLiteral("Saisissez votre code PIN.")), 6,
      [&](const QString& pin, std::function<void(PinVerdict)> answer) {
        checked.push_back(pin);
        // Keeps the answer instead of giving it, so the test can look at the dialog while a check
        // is running and answer when it chooses.
        pending = std::move(answer);
      },
      [&](PinDialogResult r) { results.push_back(std::move(r)); });
  auto* entry = dialog->findChild<PinEntry*>();
  // Relies on the cancel button being the first AppButton among the dialog's children. Adding
  // another before it would change what this finds.
  auto* cancel = dialog->findChildren<AppButton*>().front();
  auto* notice = dialog->findChild<InlineNotice*>();
  QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_TRUE(dialog->isVisible()) << "a click beside it does nothing while a check is involved";

  QTest::keyClicks(entry, QStringLiteral("111111"));
  ASSERT_EQ(checked, std::vector<QString>{QStringLiteral("111111")});
  EXPECT_FALSE(cancel->isEnabled()) << "busy";
  QTest::keyClick(entry, Qt::Key_2);
  EXPECT_EQ(entry->value(), QStringLiteral("111111")) << "digits are ignored while checking";

  // A refusal keeps the dialog open for another try: the value is emptied, the message appears and
  // cancel works again. No result is reported yet.
  pending(PinVerdict::refuse(QStringLiteral("Code PIN incorrect. Il reste 4 essais.")));
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_TRUE(notice->isVisibleTo(dialog));
  EXPECT_EQ(entry->value(), QString());
  EXPECT_EQ(entry->threadColor(), token(Theme::instance().palette().danger));
  EXPECT_TRUE(cancel->isEnabled());
  QTest::keyClick(entry, Qt::Key_3);
  EXPECT_FALSE(notice->isVisibleTo(dialog)) << "the first digit of a new try removes the message";
  EXPECT_EQ(entry->stitchColor(0), token(Theme::instance().palette().text));

  // With the 3 typed above, this makes six digits and starts the second check.
  QTest::keyClicks(entry, QStringLiteral("33333"));
  ASSERT_EQ(checked.size(), 2U);
  // Unlike a refusal, a failure of the check itself closes the dialog and hands the error to the
  // caller, with no PIN.
  pending(PinVerdict::fail(std::string("base indisponible")));
  ASSERT_EQ(results.size(), 1U);
  ASSERT_TRUE(results[0].failure.has_value());
  // any_cast needs the exact type, which is why a std::string is passed in above. A bare literal
  // would be stored as a const char* and this cast would throw.
  EXPECT_EQ(std::any_cast<std::string>(*results[0].failure), "base indisponible");
  EXPECT_FALSE(results[0].pin.has_value());

  // An answer that arrives after the dialog was cancelled is dropped.
  results.clear();
  dialog = showPinDialog(
      &window.widget, titled(QStringLiteral("Confirmer")), 6,
      [&](const QString&, std::function<void(PinVerdict)> answer) { pending = std::move(answer); },
      [&](PinDialogResult r) { results.push_back(std::move(r)); });
  QTest::keyClicks(dialog->findChild<PinEntry*>(), QStringLiteral("123456"));
  dialog->reject();
  // Deletes the closed dialog if it is waiting for that, so the answer below arrives when there
  // may be no dialog left to touch.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  pending(PinVerdict::accept());
  // Still the one result from reject(): the late acceptance neither adds a second nor turns the
  // cancellation into a PIN.
  ASSERT_EQ(results.size(), 1U);
  EXPECT_FALSE(results[0].pin.has_value());
}

TEST_F(OverlaysTest, SheetOfOverlays) {
  for (const bool dark : {false, true}) {
    Theme::instance().setMode(dark ? ThemeMode::dark : ThemeMode::light);
    const QString suffix = dark ? QStringLiteral("_dark") : QStringLiteral("_light");
    Window window({640, 620});
    window.widget.show();
    auto* actions = new DialogActions(QStringLiteral("Annuler"), QStringLiteral("Fusionner"));
    auto* body = new QLabel(QStringLiteral("Les entrées de « Genou droit » passeront à « Genou ». Cette action est définitive."));
    body->setWordWrap(true);
    auto* dialog = new AppDialog(&window.widget, QStringLiteral("Fusionner deux valeurs"), body, actions, 440);
    dialog->present();
    QCoreApplication::processEvents();
    // Takes the panel and not the whole dialog, so the page and scrim stay out of the picture.
    EXPECT_FALSE(testing::savePicture(*dialog->panel(), QStringLiteral("dialog") + suffix).isEmpty());
    dialog->reject();

    std::vector<PinDialogResult> ignored;
    QDialog* pin = showPinDialog(&window.widget, titled(QStringLiteral("Effacer les données"), QStringLiteral("Saisissez votre code PIN pour confirmer.")), 6,
                                 [](const QString&, std::function<void(PinVerdict)> answer) {
                                   // Answers from inside the check itself, so the dialog must also
                                   // cope with a verdict that comes before its call has returned.
                                   answer(PinVerdict::refuse(QStringLiteral("Code PIN incorrect. Il reste 4 essais.")));
                                 },
                                 [&](PinDialogResult r) { ignored.push_back(std::move(r)); });
    QTest::keyClicks(pin->findChild<PinEntry*>(), QStringLiteral("111111"));
    // The six digits above were refused and cleared. These two begin a new try, so the picture
    // shows a partly filled entry.
    QTest::keyClicks(pin->findChild<PinEntry*>(), QStringLiteral("12"));
    QCoreApplication::processEvents();
    auto* panel = static_cast<ScrimDialog*>(pin)->panel();
    EXPECT_FALSE(testing::savePicture(*panel, QStringLiteral("pin_dialog") + suffix).isEmpty());
    pin->reject();

    // Declared after the window, so it is destroyed first and takes itself off its parent. The
    // other way round, the parent would delete an object on the stack.
    AppMenu menu(&window.widget);
    menu.addItem(QStringLiteral("Dupliquer"), AppIcon::copy);
    menu.addItem(QStringLiteral("Trier par date"), AppIcon::none, false, true);
    menu.addItem(QStringLiteral("Supprimer"), AppIcon::remove, true);
    menu.addRule();
    menu.addCheckRow(QStringLiteral("Montant"), true);
    menu.addCheckRow(QStringLiteral("Date"), false)->setEnabled(false);
    menu.addMessage(QStringLiteral("Les colonnes masquées restent exportées."));
    menu.toggle(&window.widget);
    QCoreApplication::processEvents();
    EXPECT_FALSE(testing::savePicture(menu, QStringLiteral("menu") + suffix).isEmpty());
    menu.close();
    // The dialogs of this round are children of its window, and the PIN dialog's callback refers
    // to its local list. Both are about to go, so pending deletions run first.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  Theme::instance().setMode(ThemeMode::light);
}

}  // namespace
}  // namespace client
