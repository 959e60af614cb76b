// The read-only displays: amounts, captions, codes, list rows and the code panel.
#include <gtest/gtest.h>

#include <QtGui/qaccessible.h>
#include <QtGui/qclipboard.h>
#include <QtTest/qtest.h>
#include <QtWidgets/qapplication.h>
#include <QtWidgets/qboxlayout.h>
#include <QtWidgets/qlabel.h>

#include "design_system/data.h"
#include "design_system/feedback.h"
#include "design_system/theme.h"
#include "ui_test.h"

namespace client {
namespace {

// Checks the display widgets by the text, colour, font and role they report, by simulated clicks
// and keys, and in one case by scanning painted pixels. Expected colours are read from the shared
// Theme, which the fixture sets to light with reduced motion before each test. The panel test also
// goes through the system clipboard and a snack bar host in the same window. The last test lays
// the widgets out on one sheet in each mode and saves it.
const AppPalette& pal() { return Theme::instance().palette(); }

class DataTest : public ::testing::Test {
 protected:
  // The mode is set before every test, so TearDown only has to undo the reduced motion.
  void SetUp() override {
    Theme::instance().setMode(ThemeMode::light);
    Theme::instance().setSystemReducedMotion(true);
  }
  void TearDown() override { Theme::instance().setSystemReducedMotion(false); }
};

TEST_F(DataTest, AmountsCapsAndCodes) {
  AmountText none;
  // With no amount given, a dash in the muted colour stands in for it.
  EXPECT_EQ(none.shownText(), QStringLiteral("—"));
  EXPECT_EQ(none.color().rgba(), pal().textMuted);
  // A narrow no-break space groups the thousands and a no-break space precedes the euro sign, so
  // the amount cannot break across lines.
  AmountText amount(QStringLiteral("1\u202F250,00\u00A0€"));
  EXPECT_EQ(amount.color().rgba(), pal().text);
  amount.resize(200, amount.sizeHint().height());
  // Right-aligned: the left half of the box stays empty.
  const QImage picture = amount.grab().toImage();
  bool inkOnLeft = false;
  for (int y = 0; y < picture.height(); ++y) {
    // The corner pixel serves as the background, and any different pixel in the first 80 columns
    // counts as ink. The columns are image pixels: at a device ratio of 2 they cover 40 units of
    // the 200, which is still well inside the left half.
    for (int x = 0; x < 80; ++x) inkOnLeft |= picture.pixel(x, y) != picture.pixel(0, 0);
  }
  EXPECT_FALSE(inkOnLeft);

  AmountLine total(QStringLiteral("Total"), QStringLiteral("312,50\u00A0€"), true);
  EXPECT_EQ(total.amountFont().pixelSize(), 18);
  // Label and amount are joined into one name, so a screen reader reads them as a single phrase.
  EXPECT_EQ(total.accessibleName(), QStringLiteral("Total 312,50\u00A0€"));

  CapsText caps(QStringLiteral("Honoraires réglés"));
  EXPECT_EQ(caps.shownText(), QStringLiteral("HONORAIRES RÉGLÉS"));
  // Only the painted text is in capitals; assistive technologies get the original spelling.
  EXPECT_EQ(QAccessible::queryAccessibleInterface(&caps)->text(QAccessible::Name), QStringLiteral("Honoraires réglés"));

  CodeText plain(QStringLiteral("NFKA008"));
  // Highlighting changes the colour but does not make the code a link: the role stays static text
  // and the click below is not reported.
  plain.setHighlighted(true);
  EXPECT_EQ(plain.color().rgba(), pal().primary);
  EXPECT_EQ(QAccessible::queryAccessibleInterface(&plain)->role(), QAccessible::StaticText);
  int taps = 0;
  QObject::connect(&plain, &QAbstractButton::clicked, [&] { ++taps; });
  QTest::mouseClick(&plain, Qt::LeftButton);
  EXPECT_EQ(taps, 0);
  plain.setLink(true);
  EXPECT_EQ(QAccessible::queryAccessibleInterface(&plain)->role(), QAccessible::Link);
  // A link answers the mouse but stays out of the Tab order.
  EXPECT_EQ(plain.focusPolicy(), Qt::NoFocus);
  EXPECT_EQ(plain.cursor().shape(), Qt::PointingHandCursor);
  QTest::mouseClick(&plain, Qt::LeftButton);
  EXPECT_EQ(taps, 1);
}

TEST_F(DataTest, ListRowBackgroundsAndTaps) {
  ListRowContent plain;
  plain.title = QStringLiteral("Arthroscopie du genou");
  plain.code = QStringLiteral("NFFC004");
  ListRow still(plain);
  still.setSelected(true);
  // Selection shows even on a row that cannot be tapped. Once it is cleared, the same call gives a
  // fully transparent colour.
  EXPECT_EQ(still.background(1).rgba(), pal().selection);
  still.setSelected(false);
  EXPECT_EQ(still.background(1).alpha(), 0) << "no hover without a tap";
  EXPECT_EQ(still.cornerRadius(), 0);
  still.setCompact(true);
  EXPECT_GT(still.cornerRadius(), 0);
  still.setMuted(true);
  // The muted state reaches the title through its palette, so it is read from there and not from
  // the row.
  EXPECT_EQ(still.titleLabel()->palette().color(QPalette::WindowText).rgba(), pal().textMuted);

  QWidget window;
  auto* column = new QVBoxLayout(&window);
  ListRowContent content;
  content.title = QStringLiteral("Prothèse totale de hanche");
  content.subtitle = QStringLiteral("Dr Martin");
  content.trailing = new AmountText(QStringLiteral("450,00\u00A0€"));
  auto* row = new ListRow(content);
  column->addWidget(row);
  row->setRowTappable(true);
  window.show();
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  // The counterpart of the transparent case above: the same argument gives a visible background
  // once the row can be tapped.
  EXPECT_GT(row->background(1).alpha(), 0);
  int taps = 0;
  QObject::connect(row, &QAbstractButton::clicked, [&] { ++taps; });
  // Aimed near the top left instead of the default centre, to keep well away from the amount at
  // the trailing end.
  QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(20, 10));
  row->setFocus();
  QTest::keyClick(row, Qt::Key_Return);
  // One from the mouse and one from Return.
  EXPECT_EQ(taps, 2);
  row->setRowFocusable(false);
  EXPECT_EQ(row->focusPolicy(), Qt::NoFocus);
}

TEST_F(DataTest, SecretCodePanelShowsSpacesAndCopiesHyphens) {
  QWidget window;
  window.resize(500, 300);
  // Must be in the same window as the panel, because the message that confirms a copy appears on
  // it.
  auto* host = new SnackBarHost(&window);
  auto* column = new QVBoxLayout(&window);
  auto* panel = new SecretCodePanel(QStringLiteral("7K2M-QX9P-4HWD-C3TN"));
  column->addWidget(panel);
  window.show();
  // Spaces are for reading only. The clipboard gets the code with its hyphens, exactly as it was
  // given.
  EXPECT_EQ(panel->shownText(), QStringLiteral("7K2M QX9P 4HWD C3TN"));
  QTest::mouseClick(panel->copyButton(), Qt::LeftButton);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("7K2M-QX9P-4HWD-C3TN"));
  EXPECT_EQ(host->message(), QStringLiteral("Copié dans le presse-papiers"));

  SecretCodePanel empty(QString{});
  EXPECT_EQ(empty.shownText(), QString());
  // This panel is never shown, so click() triggers the button directly instead of sending a mouse
  // event. Its window has no snack bar host either, and copying must work without one.
  empty.copyButton()->click();
  // The clipboard held the first panel's code until now, so a match proves that this copy ran too.
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QString());
}

TEST_F(DataTest, SheetOfDataDisplays) {
  for (const bool dark : {false, true}) {
    // Set before the widgets are made, since the swatches below are given palette colours as they
    // are built.
    Theme::instance().setMode(dark ? ThemeMode::dark : ThemeMode::light);
    QWidget sheet;
    auto* column = new QVBoxLayout(&sheet);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(10);
    column->addWidget(new CapsText(QStringLiteral("Honoraires du mois")));
    column->addWidget(new AmountLine(QStringLiteral("Honoraires"), QStringLiteral("2\u202F480,00\u00A0€")));
    column->addWidget(new AmountLine(QStringLiteral("Total encaissé"), QStringLiteral("12\u202F312,50\u00A0€"), true));
    auto* amounts = new QHBoxLayout;
    amounts->addWidget(new AmountText(QStringLiteral("450,00\u00A0€")));
    amounts->addWidget(new AmountText());
    for (const Argb hue : {pal().tags.blue, pal().tags.green, pal().tags.red}) {
      amounts->addWidget(new AppSwatch(QColor::fromRgba(hue), 14));
    }
    amounts->addWidget(new AppSwatch(QColor::fromRgba(pal().tags.amber), 14, QColor::fromRgba(pal().text)));
    auto* link = new CodeText(QStringLiteral("NFKA008"));
    link->setLink(true);
    amounts->addWidget(link);
    amounts->addStretch();
    column->addLayout(amounts);
    // Designated initializers must follow the order in which the fields are declared; fields left
    // out, such as leading, keep their defaults.
    auto* selected = new ListRow({.title = QStringLiteral("Arthroscopie du genou avec méniscectomie"),
                                  .code = QStringLiteral("NFFC004"),
                                  .overline = QStringLiteral("12/03/2024"),
                                  .subtitle = QStringLiteral("Clinique du Parc · Dr Martin"),
                                  .trailing = new AmountText(QStringLiteral("312,50\u00A0€"))});
    selected->setSelected(true);
    column->addWidget(selected);
    ListRowContent short_;
    short_.title = QStringLiteral("Prothèse totale de hanche");
    short_.code = QStringLiteral("NEKA020");
    short_.leading = new AppSwatch(QColor::fromRgba(pal().tags.teal), 12);
    auto* compact = new ListRow(short_);
    compact->setCompact(true);
    compact->setStrong(true);
    column->addWidget(compact);
    column->addWidget(new SecretCodePanel(QStringLiteral("7K2M-QX9P-4HWD-C3TN-8RVB-J6YE")));
    column->addStretch();
    EXPECT_FALSE(testing::saveSheet(sheet, 620, 560, QStringLiteral("data")).isEmpty());
  }
  // The loop ends in dark mode and this fixture's TearDown does not reset the mode, so it is put
  // back here.
  Theme::instance().setMode(ThemeMode::light);
}

}  // namespace
}  // namespace client
