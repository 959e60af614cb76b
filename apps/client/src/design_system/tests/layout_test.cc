// The layout pieces: how they share width, where the side panel goes, and what
// cards, panels and headers show.
#include <gtest/gtest.h>

#include <QtGui/qaccessible.h>
#include <QtTest/qtest.h>
#include <QtWidgets/qapplication.h>
#include <QtWidgets/qboxlayout.h>
#include <QtWidgets/qlabel.h>

#include <vector>

#include "design_system/display_zoom.h"
#include "design_system/feedback.h"
#include "design_system/layout.h"
#include "design_system/theme.h"
#include "ui_test.h"

namespace client {
namespace {

// A child of a given natural size.
class Box : public QWidget {
 public:
  Box(int width, int height) : hint_(width, height) {}
  QSize sizeHint() const override { return hint_; }
  // A zero minimum hint leaves a layout nothing to hold on to: without it the boxes could refuse
  // the narrow widths that the first test asks for, down to 0.
  QSize minimumSizeHint() const override { return {0, 0}; }

 private:
  QSize hint_;
};

// Theme is a process-wide singleton, so a test that changes it would colour the next one. SetUp
// fixes mode, zoom and reduced motion before a test builds its widgets. TearDown puts back zoom
// and motion but not the mode, which is why the sheet test returns to light by itself.
class LayoutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Theme::instance().setMode(ThemeMode::light);
    Theme::instance().setZoom(1.0);
    Theme::instance().setSystemReducedMotion(true);
  }
  void TearDown() override {
    Theme::instance().setZoom(1.0);
    Theme::instance().setSystemReducedMotion(false);
  }
};

// Calls the layout directly, without showing the host, and compares each child's width, x and y
// with numbers worked out by hand. The expected rule: children that fit under a common cap keep
// their width, the wider ones share what is left equally.
TEST_F(LayoutTest, ShrinkingRowNarrowsTheWidestToOneWidth) {
  struct Case {
    std::vector<int> widths;
    int available;
    std::vector<int> expected;
  };
  // First case: two gaps of 4 leave 120 - 8 = 112. The child of 30 keeps its width and the other
  // two share 82, so 41 each. Second case: 50 - 4 = 46, halved to 23. Last case: 6 - 8 is negative
  // and counts as 0, not as a negative width.
  const Case cases[] = {
      {{30, 50, 100}, 120, {30, 41, 41}},
      {{100, 100}, 50, {23, 23}},
      {{30, 50}, 400, {30, 50}},   // fits: every child keeps its width
      {{30, 50, 100}, 6, {0, 0, 0}},  // narrower than the gaps: room 0
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.available);
    QWidget host;
    auto* row = new ShrinkingRow(&host, 4);
    std::vector<Box*> boxes;
    for (std::size_t i = 0; i < c.widths.size(); ++i) {
      // The heights differ (10, 20, 30) so that centring gives a different y for each child: 15,
      // 10 and 5 in a row 40 high.
      boxes.push_back(new Box(c.widths[i], 10 + static_cast<int>(i) * 10));
      row->addWidget(boxes.back());
    }
    // The row must report no minimum width, otherwise its parent could not become narrower than
    // the children's natural widths.
    EXPECT_EQ(row->minimumSize().width(), 0);
    row->setGeometry(QRect(0, 0, c.available, 40));
    int x = 0;
    for (std::size_t i = 0; i < boxes.size(); ++i) {
      EXPECT_EQ(boxes[i]->width(), c.expected[i]) << i;
      EXPECT_EQ(boxes[i]->x(), x);
      // Centred on the row's height.
      EXPECT_EQ(boxes[i]->y(), (40 - boxes[i]->height()) / 2);
      // The gap is added even after a child of width 0, so in the narrowest case the children are
      // expected at x 0, 4 and 8 although 6 pixels are available.
      x += c.expected[i] + 4;
    }
  }
  const double unbounded[] = {30, 50};
  // When all children fit, cap() returns an empty optional and not a large number, so a caller has
  // to test for a value before it narrows anything.
  EXPECT_FALSE(ShrinkingRow::cap(unbounded, 1e9).has_value());
}

// Checks the placement first as plain arithmetic, then on a shown widget. The two halves
// complement each other: the table covers the limits, the widget shows that resizing, zooming and
// removing the panel lead to a new layout.
TEST_F(LayoutTest, SidePanelPlacement) {
  struct Case {
    double available, panel, sideBySide;
    bool beside;
    double width;
  };
  // 1100 reaches the side-by-side width, 1000 does not. Once the panel is no longer beside, 699 is
  // under the last argument, 700, and the panel takes the full 699. From 700 on it keeps its own
  // width if that leaves room: 600 stays 600 at 700, but 700 becomes 675 at 750, which is 90 % of
  // it.
  const Case cases[] = {
      {1100, 540, 1100, true, 540}, {1000, 540, 1100, false, 540}, {699, 540, 1100, false, 699},
      {650, 600, 1100, false, 650}, {700, 600, 1100, false, 600},  {750, 700, 1100, false, 675},
  };
  for (const Case& c : cases) {
    const auto placement = SidePanelLayout::place(c.available, c.panel, c.sideBySide, 700);
    EXPECT_EQ(placement.beside, c.beside) << c.available;
    EXPECT_DOUBLE_EQ(placement.panelWidth, c.width) << c.available;
  }

  // On screen, at a zoom of 0.8 a window 900 wide counts as 1125 wide.
  auto* main = new QLabel(QStringLiteral("Journal"));
  SidePanelLayout layout(main);
  // A panel 440 wide, beside the main part from 880 on. The sizes below lie on either side of that
  // limit: 900 is over it, 860 under it.
  layout.setWidths(440, 880);
  layout.setPanel(new QLabel(QStringLiteral("Détail")));
  layout.show();
  // Resizing can leave layout requests in the event queue. They are delivered here so that the
  // geometry read afterwards is the final one.
  const auto resize = [&layout](int width, int height) {
    layout.resize(width, height);
    QCoreApplication::processEvents();
  };
  resize(900, 600);
  EXPECT_TRUE(layout.panelBeside());
  EXPECT_EQ(layout.panel()->width(), 440);
  // 900 - 440 - 1 = 459: one pixel between the two belongs to neither.
  EXPECT_EQ(main->width(), 900 - 440 - 1);
  resize(860, 600);
  EXPECT_FALSE(layout.panelBeside());
  // With the panel no longer beside, the main part gets the full width back, since the panel takes
  // no share of the row.
  EXPECT_EQ(main->width(), 860);
  Theme::instance().setZoom(0.8);
  resize(900, 599);
  EXPECT_TRUE(layout.panelBeside());
  // The expected width goes through dp() because the panel's 440 is a design size that follows the
  // zoom, while the window's 900 is in real pixels.
  EXPECT_EQ(layout.panel()->width(), dp(440));
  // A null panel is a valid argument and means no panel: the main part must then start at 0 and
  // fill all 900 pixels, with no strip left over.
  layout.setPanel(nullptr);
  EXPECT_EQ(main->width(), 900);
  EXPECT_EQ(main->x(), 0);
}

TEST_F(LayoutTest, CardsPanelsAndHeadersShowWhatTheyAreGiven) {
  AppCard subtitleOnly(new QLabel(QStringLiteral("Corps")), {.title = {}, .subtitle = QStringLiteral("Sous-titre"), .trailing = nullptr});
  // A subtitle without a title does not make a header, whereas a trailing widget on its own does,
  // as the next card shows.
  EXPECT_FALSE(subtitleOnly.hasHeader());
  AppCard trailingOnly(new QLabel(QStringLiteral("Corps")),
                       {.title = {}, .subtitle = {}, .trailing = new AppButton(QStringLiteral("Modifier"))});
  EXPECT_TRUE(trailingOnly.hasHeader());
  AppCard danger(new QLabel(QStringLiteral("Corps")), {.title = QStringLiteral("Effacer"), .subtitle = {}, .trailing = nullptr}, CardDensity::vault,
                 CardTone::danger);
  // Palette entries are plain ARGB integers, so the colour is turned into one with rgba() before
  // comparing.
  EXPECT_EQ(danger.borderColor().rgba(), Theme::instance().palette().danger);
  EXPECT_EQ(danger.titleLabel()->palette().color(QPalette::WindowText).rgba(), Theme::instance().palette().danger);
  AppCard vault(new QLabel(QStringLiteral("Corps")), {}, CardDensity::vault);
  EXPECT_EQ(vault.borderColor().rgba(), Theme::instance().palette().rule);
  EXPECT_EQ(toString(CardDensity::vault), QStringLiteral("CardDensity.vault"));

  InsetPanel one({12, 4, 12, 4}, true);
  one.addRow(new QLabel(QStringLiteral("Un")));
  // Dividers stand between rows, not around them: one row gives 0 and three rows give 2.
  EXPECT_EQ(one.dividerCount(), 0);
  InsetPanel three({}, true);
  for (int i = 0; i < 3; ++i) three.addRow(new QLabel(QString::number(i)));
  EXPECT_EQ(three.dividerCount(), 2);

  PanelHeader plain(QStringLiteral("Intervention"));
  // The header is never shown, so isVisible() would be false whatever setClosable() did.
  // isHidden() tells the button's own state.
  EXPECT_TRUE(plain.closeButton()->isHidden());
  EXPECT_EQ(plain.countBadge(), nullptr);
  PanelHeader counted(QStringLiteral("À traiter"), AppIcon::inbox, 3);
  counted.setClosable(true);
  EXPECT_FALSE(counted.closeButton()->isHidden());
  EXPECT_EQ(counted.countBadge()->accessibleName(), QStringLiteral("3"));
  int closes = 0;
  QObject::connect(&counted, &PanelHeader::closeRequested, [&] { ++closes; });
  QTest::mouseClick(counted.closeButton(), Qt::LeftButton);
  EXPECT_EQ(closes, 1);

  PageHeader page(QStringLiteral("Journal"), {}, {}, new QLabel(QStringLiteral("Filtres")));
  EXPECT_EQ(page.findChildren<AppDivider*>().size(), 1);
  // The title and the filter label make two. An empty subtitle must not leave an empty label
  // behind, as findChildren() would count it.
  EXPECT_EQ(page.findChildren<QLabel*>().size(), 2);

  // Beside an open side panel the title ends in an ellipsis, whole in its tooltip.
  const QString title = QStringLiteral("Journal des interventions");
  PageHeader squeezed(title, {}, {new QLabel(QStringLiteral("Exporter"))});
  for (const int width : {900, 140}) {
    squeezed.resize(width, squeezed.sizeHint().height());
    // grab() lays out and paints the header although it is not on screen, so the tooltip read
    // below belongs to the width just set.
    squeezed.grab();
    // Shortening the title is a matter of display: text() keeps the whole string at both widths,
    // and the tooltip is filled at 140 but empty at 900.
    EXPECT_EQ(squeezed.titleLabel()->text(), title);
    EXPECT_EQ(squeezed.titleLabel()->toolTip().isEmpty(), width == 900) << width;
  }
}

TEST_F(LayoutTest, DisclosureOpensFromClickAndKeys) {
  QWidget window;
  auto* column = new QVBoxLayout(&window);
  auto* disclosure = new Disclosure(QStringLiteral("Options avancées"), new QLabel(QStringLiteral("Contenu")));
  column->addWidget(disclosure);
  window.show();
  EXPECT_FALSE(disclosure->isOpen());
  EXPECT_TRUE(disclosure->child()->isHidden());
  QAccessibleInterface* node = QAccessible::queryAccessibleInterface(disclosure->header());
  // The pointer is dereferenced from here on, hence ASSERT and not EXPECT. state() returns a fresh
  // value per call, so the same node can be asked again after the click.
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->text(QAccessible::Name), QStringLiteral("Options avancées"));
  EXPECT_TRUE(node->state().expandable);
  EXPECT_FALSE(node->state().expanded);

  QTest::mouseClick(disclosure->header(), Qt::LeftButton);
  EXPECT_TRUE(disclosure->isOpen());
  EXPECT_TRUE(disclosure->child()->isVisible());
  EXPECT_TRUE(node->state().expanded);
  // The click opened it, so the space key must close it again: mouse and keyboard drive the same
  // state.
  disclosure->header()->setFocus();
  QTest::keyClick(disclosure->header(), Qt::Key_Space);
  EXPECT_FALSE(disclosure->isOpen());
}

// Draws the pieces together in both modes and saves the result. The assertion is just that
// saveSheet() returned something; no pixel is compared.
TEST_F(LayoutTest, SheetOfLayoutPieces) {
  for (const bool dark : {false, true}) {
    // The mode has to be set before the widgets are built: the tags below read their teal from the
    // palette at construction.
    Theme::instance().setMode(dark ? ThemeMode::dark : ThemeMode::light);
    QWidget sheet;
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(16);
    // The trailing underscore is needed because export is a C++ keyword.
    auto* export_ = new AppButton(QStringLiteral("Exporter"));
    export_->setVariant(AppButtonVariant::secondary);
    column->addWidget(new PageHeader(QStringLiteral("Journal des interventions"),
                                     QStringLiteral("Toutes les interventions de l’année"),
                                     {export_, new AppButton(QStringLiteral("Nouvelle intervention"))}));
    auto* chips = new QWidget;
    auto* row = new ShrinkingRow(chips, 4);
    for (const char* tag : {"Genou", "Ambulatoire très long libellé", "Urgence de nuit", "Recherche clinique"}) {
      row->addWidget(new AppTag(QString::fromUtf8(tag), QColor::fromRgba(Theme::instance().palette().tags.teal)));
    }
    // A fixed 300 pixels for four tags, one of them with a long label, puts the row under pressure
    // to shrink.
    chips->setFixedWidth(300);
    column->addWidget(chips);
    auto* body = new QLabel(QStringLiteral("Le contenu de la carte, sur deux lignes peut-être."));
    column->addWidget(new AppCard(body, {.title = QStringLiteral("Honoraires"),
                                         .subtitle = QStringLiteral("Secteur 2, OPTAM"),
                                         .trailing = new AppTextButton(QStringLiteral("Modifier"))}));
    column->addWidget(new AppCard(new QLabel(QStringLiteral("Toutes les données seront effacées.")),
                                  {.title = QStringLiteral("Effacer les données"), .subtitle = {}, .trailing = nullptr}, CardDensity::dense,
                                  CardTone::danger));
    auto* inset = new InsetPanel({12, 4, 12, 4}, true);
    for (const char* line : {"Première ligne", "Deuxième ligne", "Troisième ligne"}) {
      auto* label = new QLabel(QString::fromUtf8(line));
      label->setMinimumHeight(30);
      inset->addRow(label);
    }
    column->addWidget(inset);
    auto* open = new Disclosure(QStringLiteral("Options avancées"), new QLabel(QStringLiteral("Contenu ouvert")),
                                true);
    column->addWidget(open);
    column->addWidget(new Disclosure(QStringLiteral("Détails"), new QLabel(QStringLiteral("Caché")), false, true));
    column->addStretch();
    auto* header = new PanelHeader(QStringLiteral("À traiter"), AppIcon::inbox, 3,
                                   new QLabel(QStringLiteral("Interventions à compléter")));
    header->setClosable(true);
    auto* panel = new QWidget;
    auto* panelColumn = new QVBoxLayout(panel);
    panelColumn->setContentsMargins(0, 0, 0, 0);
    panelColumn->addWidget(header);
    panelColumn->addStretch();
    // At 1100 wide, over the limit of 880, the panel stands beside the page. The sheet itself has
    // no layout, so this widget is given its size by hand, the same 1100 by 760 as the picture.
    auto* layout = new SidePanelLayout(page, &sheet);
    layout->setWidths(360, 880);
    layout->setPanel(panel);
    layout->resize(1100, 760);
    EXPECT_FALSE(testing::saveSheet(sheet, 1100, 760, QStringLiteral("layout")).isEmpty());
  }
  Theme::instance().setMode(ThemeMode::light);
}

}  // namespace
}  // namespace client
