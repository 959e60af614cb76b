// The selection controls: the segment flow's lines, the keys of each control, what a
// disabled control refuses, and what assistive technologies read.
#include <gtest/gtest.h>

#include <QtGui/qaccessible.h>
#include <QtGui/qevent.h>
#include <QtTest/qtest.h>
#include <QtWidgets/qboxlayout.h>
#include <QtWidgets/qlabel.h>

#include <cmath>
#include <limits>
#include <vector>

#include "design_system/selection.h"
#include "design_system/theme.h"
#include "ui_test.h"

namespace client {
namespace {

// Returns the node that assistive technologies read. Qt's accessibility cache owns the interface,
// so callers use it and never delete it.
QAccessibleInterface* nodeOf(QWidget* widget) { return QAccessible::queryAccessibleInterface(widget); }
// fromRgba keeps the alpha byte, whereas QColor's constructor from a QRgb drops it and gives an
// opaque colour. Comparisons with translucent tokens need the alpha.
QColor token(Argb argb) { return QColor::fromRgba(argb); }

// Fills only the fields most tests vary; a test that needs a remove button or a swatch sets them
// on the returned value. An absent count is not the same as a count of 0, hence the optional.
ChipContent chip(const QString& label, bool selected = false, std::optional<std::int64_t> count = {},
                 AppIcon icon = AppIcon::none, ChipTone tone = ChipTone::neutral) {
  ChipContent content;
  content.label = label;
  content.selected = selected;
  content.count = count;
  content.icon = icon;
  content.tone = tone;
  return content;
}

// A window that keeps the keys its children leave.
class KeySink : public QWidget {
 public:
  // Key codes in order of arrival, without their modifiers. A test clears the list before the keys
  // it wants to judge.
  std::vector<int> keys;
  // Created with the window as parent, so it is the window's layout from the start and dies with
  // it. Widgets added to it become the window's children, which puts the window next in line for
  // the keys they ignore.
  QVBoxLayout* column = new QVBoxLayout(this);
  // Hides QWidget::show to add the wait. Focus and key handling depend on the window being active,
  // so tests assert the result; it is false when activation does not come in time.
  bool show() {
    resize(420, 200);
    QWidget::show();
    activateWindow();
    return QTest::qWaitForWindowActive(this);
  }

 protected:
  // Qt offers a key to the focused widget first and passes it to the parent only if the widget
  // ignores it. A code recorded here therefore means that the control did not consume the key.
  void keyPressEvent(QKeyEvent* event) override { keys.push_back(event->key()); }
};

// The theme is one object for the whole process, so each test first sets the mode and zoom it
// relies on. Reduced motion is on during the tests, which lets them read final positions without
// waiting for an animation. Only that setting is undone afterwards; a test that leaves another
// mode or zoom puts it back itself.
class SelectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Theme::instance().setMode(ThemeMode::light);
    Theme::instance().setZoom(1.0);
    Theme::instance().setSystemReducedMotion(true);
  }
  void TearDown() override { Theme::instance().setSystemReducedMotion(false); }
};

// Calls the line-breaking function directly with plain numbers, so no font or style can influence
// the expected widths.
TEST_F(SelectionTest, SegmentFlowLines) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* name;
    std::vector<double> maximal;
    double width;
    // When true, the segments of a line grow to fill the width instead of keeping their own.
    bool expand;
    std::vector<std::vector<double>> lines;  // the widths, line by line
  };
  const std::vector<Case> cases = {
      {"evened, not 3 + 1", {60, 60, 60, 60}, 200, false, {{60, 60}, {60, 60}}},
      {"evened and stretched", {60, 60, 60, 60}, 200, true, {{99, 99}, {99, 99}}},
      {"fits at own widths", {40, 70, 50}, 200, false, {{40, 70, 50}}},
      {"equal shares", {60, 65, 55}, 200, true, {{196.0 / 3, 196.0 / 3, 196.0 / 3}}},
      {"a long label keeps its width, the rest shared", {40, 120, 30}, 200, true, {{42, 122, 32}}},
      {"lines rather than wrapped labels", {80, 90, 70}, 200, true, {{200}, {109, 89}}},
      {"unbounded keeps own widths", {80, 90}, inf, true, {{80, 90}}},
      {"too wide is narrowed, alone", {300, 40}, 200, false, {{200}, {40}}},
      {"no segments", {}, 200, true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto lines = SegmentFlow::lines(c.maximal, c.width, c.expand);
    // Stops the test on a mismatch, because the loops below index both lists with the same
    // positions.
    ASSERT_EQ(lines.size(), c.lines.size());
    // Runs on across the lines: the segments must appear in their given order, none skipped or
    // repeated, wherever the lines break.
    std::size_t next = 0;
    for (std::size_t l = 0; l < lines.size(); ++l) {
      ASSERT_EQ(lines[l].size(), c.lines[l].size());
      for (std::size_t i = 0; i < lines[l].size(); ++i) {
        EXPECT_EQ(lines[l][i].child, next++);
        // Shares such as 196 / 3 have no exact binary value, so the widths are compared with a
        // tolerance.
        EXPECT_NEAR(lines[l][i].width, c.lines[l][i], 1e-9);
      }
    }
  }
}

// A parent layout reserves the height that heightForWidth announces, then setGeometry places the
// segments. If the two disagreed, segments would be cut off or leave a gap, so both are run at the
// same width and compared.
TEST_F(SelectionTest, FlowHeightForWidthMatchesItsLayout) {
  SegmentedChoice choice(QStringLiteral("Regrouper par"));
  std::vector<SegmentOption> options;
  for (const char* label : {"Jour", "Semaine", "Mois", "Trimestre", "Année"}) {
    options.push_back({QString::fromUtf8(label), QString::fromUtf8(label)});
  }
  choice.setOptions(options);
  // With no items the flow must ask for no space at all, not for stray spacing or a negative size.
  SegmentFlow empty;
  EXPECT_EQ(empty.sizeHint(), QSize(0, 0));
  EXPECT_EQ(empty.minimumSize().width(), 0);
  for (const int width : {120, 200, 600}) {
    SCOPED_TRACE(width);
    const int height = choice.flow()->heightForWidth(width);
    // Lays the segments out directly, without showing the choice. The rectangle starts at 0, so
    // the lowest segment edge can be compared with the height as it is.
    choice.flow()->setGeometry(QRect(0, 0, width, height));
    int bottom = 0;
    // QRect::bottom() is top + height - 1, the last row inside the rectangle; adding 1 gives the
    // height used.
    for (Segment* s : choice.segments()) bottom = std::max(bottom, s->geometry().bottom() + 1);
    EXPECT_EQ(bottom, height);
  }
}

// The choice reports what the user asks for and leaves it to its owner to call setValue. No
// handler here does so, which means that the value stays whatever the test last set.
TEST_F(SelectionTest, SegmentedChoiceKeys) {
  KeySink window;
  auto* choice = new SegmentedChoice(QStringLiteral("Sexe"));
  window.column->addWidget(choice);
  choice->setOptions({{QStringLiteral("F"), QStringLiteral("Femme")}, {QStringLiteral("H"), QStringLiteral("Homme")}});
  ASSERT_TRUE(window.show());
  choice->setFocus();
  QVariantList reports;
  // Collects each report in order. An invalid QVariant in the list is a report too: it asks for
  // the choice to be cleared.
  QObject::connect(choice, &SegmentedChoice::changed, [&](const QVariant& v) { reports << v; });
  struct Case {
    QVariant value;
    int key;
    Qt::KeyboardModifiers modifiers;
    QVariant reported;  // invalid: none; "-": not consumed
  };
  // A marker that matches no option value. An invalid QVariant could not play this part, since it
  // is what Delete and Backspace are expected to report.
  const QVariant unconsumed(QStringLiteral("-"));
  // With nothing chosen, Right starts at the first option and Left at the last. At either end an
  // arrow stays put but is still consumed and reports the same value again, so it does not leak to
  // the window. A digit picks by position counted from 1: with two options, 2 gives "H", while 3
  // and 0 go on to the window.
  const std::vector<Case> cases = {
      {{}, Qt::Key_Right, {}, QStringLiteral("F")},
      {{}, Qt::Key_Left, {}, QStringLiteral("H")},
      {QStringLiteral("H"), Qt::Key_Right, {}, QStringLiteral("H")},  // no wrap-around
      {QStringLiteral("F"), Qt::Key_Up, {}, QStringLiteral("F")},
      {QStringLiteral("F"), Qt::Key_Delete, {}, {}},
      {QStringLiteral("F"), Qt::Key_Backspace, {}, {}},
      {{}, Qt::Key_2, {}, QStringLiteral("H")},
      {{}, Qt::Key_2, Qt::KeypadModifier, QStringLiteral("H")},
      {{}, Qt::Key_3, {}, unconsumed},
      {{}, Qt::Key_0, {}, unconsumed},
      {{}, Qt::Key_X, {}, unconsumed},
      {{}, Qt::Key_Space, {}, QStringLiteral("F")},
      {{}, Qt::Key_Return, {}, QStringLiteral("F")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    // Losing focus also ends the state that a typed letter leaves behind. Without this, the Space
    // case that follows the X case would be passed on to the window instead of choosing "F".
    choice->clearFocus();  // each key on a choice just reached
    choice->setFocus();
    // Set before the lists are cleared, so that only the effects of the key itself are counted.
    choice->setValue(c.value);
    reports.clear();
    window.keys.clear();
    QTest::keyClick(choice, static_cast<Qt::Key>(c.key), c.modifiers);
    if (c.reported == unconsumed) {
      EXPECT_TRUE(reports.isEmpty());
      EXPECT_EQ(window.keys, std::vector<int>{c.key});
    } else {
      // A consumed key gives exactly one report; the assertion also protects the access to
      // reports[0].
      ASSERT_EQ(reports.size(), 1);
      EXPECT_EQ(reports[0], c.reported);
      EXPECT_TRUE(window.keys.empty());
    }
  }
  // Space on a chosen segment keeps it and goes no further.
  choice->setValue(QStringLiteral("H"));
  reports.clear();
  window.keys.clear();
  QTest::keyClick(choice, Qt::Key_Space);
  EXPECT_TRUE(reports.isEmpty());
  EXPECT_TRUE(window.keys.empty());
  // Text typed into the choice by mistake ("Labo 2", then a correction) changes nothing:
  // after a letter, its spaces, digits, Backspace and Enter go on too; an arrow chooses again.
  choice->setValue(QStringLiteral("H"));
  reports.clear();
  window.keys.clear();
  for (const int key : {Qt::Key_L, Qt::Key_Space, Qt::Key_2, Qt::Key_Backspace, Qt::Key_Return})
    QTest::keyClick(choice, static_cast<Qt::Key>(key));
  EXPECT_TRUE(reports.isEmpty());
  EXPECT_EQ(window.keys,
            (std::vector<int>{Qt::Key_L, Qt::Key_Space, Qt::Key_2, Qt::Key_Backspace, Qt::Key_Return}));
  // The arrow works from the value still held, "H", so one step left gives "F". The whole list is
  // compared, which shows that the typed keys before it added nothing.
  QTest::keyClick(choice, Qt::Key_Left);
  EXPECT_EQ(reports, QVariantList{QStringLiteral("F")});
  // A tap on the selected segment clears; the owner that ignores it changes nothing.
  choice->setValue(QStringLiteral("F"));
  reports.clear();
  // The click reports an invalid value, the request to clear. As nobody answers with setValue, the
  // segment must still look selected and the accessible value must not change.
  QTest::mouseClick(choice->segments()[0], Qt::LeftButton);
  EXPECT_EQ(reports, QVariantList{QVariant()});
  EXPECT_TRUE(choice->segments()[0]->selected());
  // Assistive technologies get the label the user sees, "Femme", not the option's internal value
  // "F".
  EXPECT_EQ(nodeOf(choice)->text(QAccessible::Value), QStringLiteral("Femme"));

  // Without options no key is taken (nothing to clamp to).
  choice->setOptions({});
  for (const int key : {Qt::Key_Right, Qt::Key_Left, Qt::Key_1}) {
    window.keys.clear();
    QTest::keyClick(choice, static_cast<Qt::Key>(key));
    EXPECT_EQ(window.keys, std::vector<int>{key});
  }
}

// Covers where these two controls differ from the segmented choice: an arrow on an unset swatch
// picker goes to the first colour in both directions, and arrows on toggle chips only move a
// cursor.
TEST_F(SelectionTest, SwatchAndToggleKeys) {
  KeySink window;
  auto* swatches = new SwatchPicker(QStringLiteral("Couleur"));
  auto* chips = new ToggleChips(QStringLiteral("Modificateurs"));
  window.column->addWidget(swatches);
  window.column->addWidget(chips);
  swatches->setOptions({{1, Qt::blue, QStringLiteral("Bleu")}, {2, Qt::green, QStringLiteral("Vert")},
                        {3, Qt::red, QStringLiteral("Rouge")}});
  chips->setOptions({{QStringLiteral("F"), QStringLiteral("Urgence de nuit")},
                     {QStringLiteral("U"), QStringLiteral("Urgence")},
                     {QStringLiteral("K"), QStringLiteral("Majoration")}});
  ASSERT_TRUE(window.show());
  QVariantList picks;
  QObject::connect(swatches, &SwatchPicker::changed, [&](const QVariant& v) { picks << v; });
  swatches->setFocus();
  // The picks are not stored by an owner, so the second arrow again starts from nothing chosen and
  // gives 1, not 2. The keypad digit then picks the third swatch by position.
  QTest::keyClick(swatches, Qt::Key_Left);
  QTest::keyClick(swatches, Qt::Key_Right);
  QTest::keyClick(swatches, Qt::Key_3, Qt::KeypadModifier);
  EXPECT_EQ(picks, (QVariantList{1, 1, 3})) << "with nothing chosen both arrows choose the first";
  // From the last swatch, Right stays on it and reports 3 rather than wrapping round to 1.
  swatches->setValue(3);
  QTest::keyClick(swatches, Qt::Key_Right);
  EXPECT_EQ(picks.last(), 3);
  EXPECT_TRUE(nodeOf(swatches->swatches()[2])->state().selected);
  window.keys.clear();
  // There are three swatches, so the digit 4 has no target and is left to the window.
  QTest::keyClick(swatches, Qt::Key_4);
  EXPECT_EQ(window.keys, std::vector<int>{Qt::Key_4});
  swatches->setOptions({});
  window.keys.clear();
  QTest::keyClick(swatches, Qt::Key_Right);
  EXPECT_EQ(window.keys, std::vector<int>{Qt::Key_Right});

  QStringList toggles;
  QObject::connect(chips, &ToggleChips::toggled, [&](const QString& code) { toggles << code; });
  chips->setFocus();
  // Three presses over three chips end on index 2, the last one, without coming round to the
  // first.
  QTest::keyClick(chips, Qt::Key_Right);
  QTest::keyClick(chips, Qt::Key_Right);
  QTest::keyClick(chips, Qt::Key_Right);
  EXPECT_TRUE(toggles.isEmpty()) << "arrows never toggle";
  EXPECT_EQ(chips->cursor(), 2);
  // A letter toggles the chip whose code it matches, whatever its case, and takes the cursor along
  // to index 1. The Return below then acts on that same chip.
  QTest::keyClick(chips, Qt::Key_U, Qt::NoModifier);  // types "u"
  EXPECT_EQ(toggles, QStringList{QStringLiteral("U")});
  EXPECT_EQ(chips->cursor(), 1);
  QTest::keyClick(chips, Qt::Key_Return);
  EXPECT_EQ(toggles.last(), QStringLiteral("U"));
  EXPECT_TRUE(chips->chips()[1]->isCursor());
  window.keys.clear();
  // No chip has this code, so the key is not swallowed.
  QTest::keyClick(chips, Qt::Key_Z);
  EXPECT_EQ(window.keys, std::vector<int>{Qt::Key_Z});
  // The value lists the codes in the order passed here, "K F", although the chips stand in the
  // order F, U, K.
  chips->setSelected({QStringLiteral("K"), QStringLiteral("F")});
  EXPECT_EQ(nodeOf(chips)->text(QAccessible::Value), QStringLiteral("K F"));
  EXPECT_TRUE(chips->chips()[0]->selected());
}

// The tile and the switch row are used through AppCheckbox pointers, so one loop can check that
// all of them share its behaviour: a click only reports, and a disabled row does not even do that.
TEST_F(SelectionTest, DisabledCheckRowsRefuseEveryWayIn) {
  KeySink window;
  auto* checkbox = new AppCheckbox(QStringLiteral("Afficher les archives"), false);
  auto* tile = new AppCheckboxTile(QStringLiteral("Secteur 2"), false, QStringLiteral("Dépassements autorisés"));
  auto* row = new AppSwitchRow(QStringLiteral("Synchronisation"), true, QStringLiteral("Sur le réseau local"));
  for (QWidget* w : {static_cast<QWidget*>(checkbox), static_cast<QWidget*>(tile), static_cast<QWidget*>(row)}) {
    window.column->addWidget(w);
  }
  ASSERT_TRUE(window.show());
  std::vector<bool> reports;
  for (AppCheckbox* c : std::vector<AppCheckbox*>{checkbox, tile, row}) {
    QObject::connect(c, &AppCheckbox::changed, [&](bool v) { reports.push_back(v); });
  }
  // The report carries the value asked for, true, while value() stays false until the owner sets
  // it.
  QTest::mouseClick(checkbox, Qt::LeftButton);
  EXPECT_EQ(reports, std::vector<bool>{true});
  EXPECT_FALSE(checkbox->value()) << "the owner did not set it";
  EXPECT_EQ(nodeOf(checkbox)->role(), QAccessible::CheckBox);

  tile->setEnabled(false);
  row->setEnabled(false);
  reports.clear();
  // Tries the pointer, the keyboard and the accessibility action in turn. The last calls the
  // control directly instead of sending it an input event, so the control has to refuse it by
  // itself.
  for (AppCheckbox* c : std::vector<AppCheckbox*>{tile, row}) {
    EXPECT_EQ(c->cursor().shape(), Qt::ForbiddenCursor);
    QTest::mouseClick(c, Qt::LeftButton);
    QTest::keyClick(c, Qt::Key_Space);
    nodeOf(c)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(c->labelColor(), token(Theme::instance().palette().textMuted));
  }
  EXPECT_TRUE(reports.empty());
  // 1.0 is the end of the track for "on". Being disabled must change the look and the reactions
  // only, never the state shown or the state read out below.
  EXPECT_EQ(row->thumbPosition(), 1.0) << "a disabled switch that is on keeps its thumb at the right";
  EXPECT_TRUE(nodeOf(row)->state().checked);
  EXPECT_EQ(nodeOf(tile)->text(QAccessible::Description), QStringLiteral("Dépassements autorisés"));
}

// Unselected, a tone colours the icon and the count but leaves the label in the normal text
// colour. Selected, the chip has its own filled background, so the tone gives way to the colour
// meant for text on it.
TEST_F(SelectionTest, ChipsColourCountAndRemove) {
  const AppPalette& p = Theme::instance().palette();
  AppChip warning(chip(QStringLiteral("Suivi manquant"), false, 3, AppIcon::warning, ChipTone::warning));
  EXPECT_EQ(warning.look().label, token(p.text));
  EXPECT_EQ(warning.look().icon, token(p.warning));
  EXPECT_EQ(warning.look().count, token(p.warning));
  // The count is part of the spoken name, since it is otherwise only drawn.
  EXPECT_EQ(nodeOf(&warning)->text(QAccessible::Name), QStringLiteral("Suivi manquant (3)"));
  AppChip selected(chip(QStringLiteral("Suivi manquant"), true, 3, AppIcon::warning, ChipTone::warning));
  EXPECT_EQ(selected.look().icon, token(p.onAction));
  // Both sides go through the same 8-bit alpha. 0.75 of 255 is 191.25, which a byte cannot hold,
  // so a comparison with the literal 0.75 would fail.
  EXPECT_EQ(selected.look().count.alphaF(), QColor::fromRgba(withAlpha(p.onAction, 0.75)).alphaF());

  QWidget window;
  auto* column = new QVBoxLayout(&window);
  ChipContent content = chip(QStringLiteral("Genou"));
  content.removable = true;
  content.removeTooltip = QStringLiteral("Retirer");
  auto* removable = new AppChip(content);
  auto* plain = new AppChip(chip(QStringLiteral("Hanche")));
  column->addWidget(removable);
  column->addWidget(plain);
  window.show();
  int taps = 0;
  int removes = 0;
  QObject::connect(removable, &QAbstractButton::clicked, [&] { ++taps; });
  QObject::connect(removable, &AppChip::removeRequested, [&] { ++removes; });
  // The clear icon follows the theme, as the label does.
  Theme::instance().setMode(ThemeMode::dark);
  EXPECT_EQ(removable->removeButton()->iconColor(0), removable->look().label);
  Theme::instance().setMode(ThemeMode::light);
  EXPECT_EQ(removable->removeButton()->iconColor(0), removable->look().label);
  // The button sits inside the chip, so its click must not also count as a tap on the chip.
  QTest::mouseClick(removable->removeButton(), Qt::LeftButton);
  EXPECT_EQ(removes, 1);
  EXPECT_EQ(taps, 0) << "the clear icon only removes";
  // mouseClick aims at the centre by default; a point near the left edge is clearly on the chip
  // itself and away from its remove button.
  QTest::mouseClick(removable, Qt::LeftButton, {}, QPoint(12, removable->height() / 2));
  EXPECT_EQ(taps, 1);
  EXPECT_EQ(removable->removeButton()->toolTip(), QStringLiteral("Retirer"));
  EXPECT_EQ(plain->cursor().shape(), Qt::PointingHandCursor) << "a chip without a listener still looks pressable";
}

TEST_F(SelectionTest, AGroupWiderThanItsWrapLineWrapsInsideIt) {
  // An act's fourteen modifiers in a tile 240 wide: the group keeps to the line and its
  // chips go on rows inside it, none past its right edge.
  QWidget tile;
  auto* wrap = new WrapLayout(&tile, 8, 8);
  auto* chips = new ToggleChips(QStringLiteral("Modificateurs"));
  std::vector<ToggleOption> options;
  for (const char* code : {"A", "B", "C", "D", "E", "F", "G", "H", "J", "K", "M", "P", "S", "U"})
    options.push_back({QString::fromLatin1(code), QString::fromLatin1(code)});
  chips->setOptions(options);
  wrap->addWidget(chips);
  // The tile's height comes from its layout at this width, as a parent would compute it, so the
  // rows have the room they asked for.
  tile.resize(240, wrap->heightForWidth(240));
  tile.show();
  // Lets the pending layout and show events run before positions are read.
  QCoreApplication::processEvents();
  // QRect::right() is the last column inside, so in a tile 240 wide the limit is 239.
  EXPECT_LE(chips->geometry().right(), 239);
  EXPECT_GT(chips->height(), 2 * 28);
  // Direct children only, because a widget's geometry is relative to its parent; for deeper ones
  // the comparison with the group's width would mean nothing. Hidden children are skipped, as they
  // need not have been placed.
  for (QWidget* chip : chips->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    if (chip->isVisible()) {
      EXPECT_LE(chip->geometry().right(), chips->width() - 1);
    }
  }
}

TEST_F(SelectionTest, SelectedValueRowPutsTheChoiceUnderTheValueWhenNarrow) {
  for (const double zoom : {1.0, 0.8}) {
    Theme::instance().setZoom(zoom);
    auto* choice = new SegmentedChoice(QStringLiteral("Côté"));
    choice->setOptions({{1, QStringLiteral("Gauche")}, {2, QStringLiteral("Droit")}});
    SelectedValueRow row(QStringLiteral("Arthroplastie totale du genou"), QStringLiteral("Effacer"), choice);
    row.show();
    // 380 logical pixels of content, plus the 12-pixel insets and the 1-pixel border on each side.
    const int edge = static_cast<int>(std::ceil((380 + 26) * zoom));
    // Tries one width on each side of the threshold, 402 and 408 or 321 and 327, a few pixels off
    // so that rounding cannot decide the result.
    for (const auto& [width, stacked] : {std::pair{edge - 4, true}, std::pair{edge + 2, false}}) {
      SCOPED_TRACE(width);
      // The height is asked for again at each width, because the stacked form needs more of it.
      row.resize(width, row.heightForWidth(width));
      EXPECT_EQ(row.stacked(), stacked);
      // Checks the real positions as well as the flag: stacked means that the choice starts below
      // the clear button's bottom edge.
      EXPECT_EQ(choice->y() > row.clearButton()->geometry().bottom(), stacked);
    }
  }
  // The teardown does not restore the zoom, so it is done here for whatever runs next in the
  // process.
  Theme::instance().setZoom(1.0);
}

// Draws the selection controls on one sheet per theme for a person to look at; the only thing
// asserted is that the picture was saved.
TEST_F(SelectionTest, SheetOfSelection) {
  for (const bool dark : {false, true}) {
    // The mode comes before the widgets because the swatch colours below are read from the current
    // palette once and would not follow a later change.
    Theme::instance().setMode(dark ? ThemeMode::dark : ThemeMode::light);
    QWidget sheet;
    auto* column = new QVBoxLayout(&sheet);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(12);
    auto* choice = new SegmentedChoice(QStringLiteral("Regrouper par"));
    choice->setOptions({{1, QStringLiteral("Jour")}, {2, QStringLiteral("Semaine")}, {3, QStringLiteral("Mois")},
                        {4, QStringLiteral("Année")}});
    choice->setValue(2);
    column->addWidget(choice, 0, Qt::AlignLeft);
    auto* wide = new SegmentedChoice(QStringLiteral("Option de pratique tarifaire"));
    wide->setExpand(true);
    wide->setOptions({{1, QStringLiteral("OPTAM")}, {2, QStringLiteral("OPTAM-CO")}, {3, QStringLiteral("Aucune")}});
    wide->setValue(1);
    column->addWidget(wide);
    auto* chips = new ToggleChips(QStringLiteral("Modificateurs"));
    chips->setOptions({{QStringLiteral("F"), {}}, {QStringLiteral("U"), {}}, {QStringLiteral("K"), {}},
                       {QStringLiteral("J"), {}}});
    chips->setSelected({QStringLiteral("U")});
    column->addWidget(chips);
    auto* swatches = new SwatchPicker(QStringLiteral("Couleur"));
    std::vector<SwatchOption> colours;
    const auto& tags = Theme::instance().palette().tags;
    int i = 0;
    // The values count up from 0 in this order, so the value 2 set below selects the green swatch.
    for (const Argb c : {tags.blue, tags.teal, tags.green, tags.amber, tags.orange, tags.red, tags.pink}) {
      colours.push_back({i++, token(c), {}});
    }
    swatches->setOptions(colours);
    swatches->setValue(2);
    column->addWidget(swatches);
    column->addWidget(new AppCheckbox(QStringLiteral("Afficher les entrées archivées"), true));
    column->addWidget(new AppCheckboxTile(QStringLiteral("Secteur 2"), false, QStringLiteral("Dépassements autorisés")));
    // On but disabled, to show the pairing that is easiest to draw wrongly.
    auto* off = new AppSwitchRow(QStringLiteral("Verrouillage automatique"), true, QStringLiteral("Après 5 minutes"));
    off->setEnabled(false);
    column->addWidget(new AppSwitchRow(QStringLiteral("Synchronisation"), true));
    column->addWidget(off);
    auto* chipRow = new QHBoxLayout;
    chipRow->addWidget(new AppChip(chip(QStringLiteral("À coder"), true, 4)));
    chipRow->addWidget(new AppChip(chip(QStringLiteral("Suivi manquant"), false, 3, AppIcon::warning, ChipTone::warning)));
    ChipContent removable = chip(QStringLiteral("Genou"));
    removable.swatch = token(tags.teal);
    removable.removable = true;
    chipRow->addWidget(new AppChip(removable));
    chipRow->addStretch();
    column->addLayout(chipRow);
    auto* side = new SegmentedChoice(QStringLiteral("Côté"));
    side->setOptions({{1, QStringLiteral("Gauche")}, {2, QStringLiteral("Droit")}});
    column->addWidget(new SelectedValueRow(QStringLiteral("Arthroplastie totale du genou"), QStringLiteral("Effacer"), side));
    column->addStretch();
    EXPECT_FALSE(testing::saveSheet(sheet, 560, 720, QStringLiteral("selection")).isEmpty());
  }
  Theme::instance().setMode(ThemeMode::light);
}

}  // namespace
}  // namespace client
