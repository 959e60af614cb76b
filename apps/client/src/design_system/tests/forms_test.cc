// The text fields and their helpers, driven by keys and clicks as a user would.
#include <gtest/gtest.h>

#include <tuple>

#include <QtGui/qclipboard.h>
#include <QtTest/qtest.h>
#include <QtWidgets/qabstractitemview.h>
#include <QtWidgets/qapplication.h>
#include <QtWidgets/qboxlayout.h>
#include <QtWidgets/qlabel.h>
#include <QtWidgets/qscrollarea.h>
#include <QtWidgets/qscrollbar.h>

#include "design_system/actions.h"
#include "design_system/display_zoom.h"
#include "design_system/forms.h"
#include "design_system/selection.h"
#include "design_system/theme.h"
#include "ui_test.h"

namespace client {
namespace {

// Drives the form widgets with synthetic keys, clicks and wheel turns, then compares what they
// show with what they report through signals. In most tests the test body plays the owner: a
// widget reports an edit or a pick, and its value changes when the test hands one back through a
// setter. Theme is one instance shared by the whole process, so the fixture puts mode and zoom
// back to known values around the tests. Tests that need focus go through Window, which has to be
// active before focus moves.
class FormsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Theme::instance().setMode(ThemeMode::light);
    Theme::instance().setZoom(1.0);
  }
  // Resets the zoom but not the mode, so a test that switches to dark sets light again itself
  // before it ends.
  void TearDown() override { Theme::instance().setZoom(1.0); }
};

// A window that is active, so that focus moves as it would on a desktop.
struct Window {
  // Declared before the column because members are built in that order and the layout takes this
  // widget's address. The widget then owns the layout, so nothing here deletes it.
  QWidget widget;
  QVBoxLayout* column = new QVBoxLayout(&widget);
  // Adding to the layout makes the window the child's parent, so the child dies with the Window
  // and must come from new. Handing back T* keeps the concrete type for the caller.
  template <typename T>
  T* add(T* child) {
    column->addWidget(child);
    return child;
  }
  // Answers false when the window does not become active in time. Callers assert on it, because
  // the focus checks after it mean nothing in an inactive window.
  bool show() {
    widget.resize(480, 300);
    widget.show();
    widget.activateWindow();
    return QTest::qWaitForWindowActive(&widget);
  }
};

TEST_F(FormsTest, BoundFieldKeepsTheUsersTypingWhileFocused) {
  Window window;
  auto* field = window.add(new BoundTextField(QStringLiteral("Dupont")));
  auto* other = window.add(new QLineEdit);
  ASSERT_TRUE(window.show());
  QStringList reports;
  QObject::connect(field, &BoundTextField::textEdited, [&](const QString& text) { reports << text; });

  field->lineEdit()->setFocus();
  // Drops any selection and puts the cursor behind "Dupont", so the keys append and give
  // "Dupont-Martin" instead of replacing text.
  field->lineEdit()->end(false);
  QTest::keyClicks(field->lineEdit(), QStringLiteral("-Martin"));
  EXPECT_EQ(reports.last(), QStringLiteral("Dupont-Martin"));
  field->setValue(QStringLiteral("Autre"));  // the owner lags behind: the user's text wins
  EXPECT_EQ(field->text(), QStringLiteral("Dupont-Martin"));

  // A value equal to the text leaves the selection alone.
  field->lineEdit()->setSelection(0, 6);
  // Writing the text into a QLineEdit again would clear its selection, so the first six characters
  // stay selected only if setValue skips an equal value.
  field->setValue(QStringLiteral("Dupont-Martin"));
  EXPECT_EQ(field->lineEdit()->selectedText(), QStringLiteral("Dupont"));

  // With the focus elsewhere nobody is typing, so the same setValue that was held back above now
  // replaces the text. The cursor lands at 6, the length of "Durand".
  other->setFocus();
  field->setValue(QStringLiteral("Durand"));
  EXPECT_EQ(field->text(), QStringLiteral("Durand"));
  EXPECT_EQ(field->cursorPosition(), 6);
}

TEST_F(FormsTest, FiltersRewriteTypedAndPastedTextAlike) {
  Window window;
  auto* field = window.add(new BoundTextField);
  ASSERT_TRUE(window.show());
  // Works on the whole proposed text, not just the inserted part, which is what lets left(6) cap
  // the total length. The range test accepts ASCII digits only, where QChar::isDigit would also
  // let in digits of other scripts.
  field->setInputFilters({[](const QString&, const QString& proposed) {
    QString digits;
    for (const QChar c : proposed) {
      if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) digits += c;
    }
    return digits.left(6);
  }});
  QString last;
  QObject::connect(field, &BoundTextField::textEdited, [&](const QString& text) { last = text; });
  field->lineEdit()->setFocus();
  QTest::keyClicks(field->lineEdit(), QStringLiteral("12a3"));
  EXPECT_EQ(field->text(), QStringLiteral("123"));
  // Pasted behind "123" this proposes "1234 5-6 7 8"; the filter strips it to "12345678" and cuts
  // it to "123456". The signal must carry that rewritten text, not the raw paste, and the cursor
  // must end behind it.
  QGuiApplication::clipboard()->setText(QStringLiteral("4 5-6 7 8"));
  field->lineEdit()->paste();
  EXPECT_EQ(field->text(), QStringLiteral("123456"));
  EXPECT_EQ(last, QStringLiteral("123456"));
  EXPECT_EQ(field->cursorPosition(), 6);
}

TEST_F(FormsTest, FieldShapesAndErrors) {
  BoundTextField notes({}, 5, 3);
  EXPECT_TRUE(notes.multiLine());
  EXPECT_TRUE(notes.inputHints() & Qt::ImhMultiLine);
  // Capitalization is expressed through input hints too, so setting it must add to the hints and
  // not overwrite the multi-line one.
  notes.setCapitalization(Capitalization::sentences);
  EXPECT_TRUE(notes.inputHints() & Qt::ImhMultiLine);
  BoundTextField name;
  EXPECT_FALSE(name.multiLine());
  name.setCapitalization(Capitalization::characters);
  EXPECT_TRUE(name.inputHints() & Qt::ImhPreferUppercase);
  name.setErrorText(QStringLiteral("Champ obligatoire"));
  EXPECT_EQ(name.errorText(), QStringLiteral("Champ obligatoire"));
  EXPECT_TRUE(name.lineEdit()->property("error").toBool());
  // An empty text is how an error is cleared. The property may then be false or unset, since an
  // invalid QVariant also reads as false.
  name.setErrorText({});
  EXPECT_FALSE(name.lineEdit()->property("error").toBool());
}

TEST_F(FormsTest, FieldRowStacksBelow420LogicalPixels) {
  struct Case {
    double zoom;
    int width;
    bool sideBySide;
  };
  // The limit scales with the zoom: 420 × 0.8 = 336, so at zoom 0.8 a width of 335 still stacks
  // and 336 is the first to sit side by side. Each pair tests both sides of the edge.
  for (const Case c : {Case{1.0, 419, false}, Case{1.0, 420, true}, Case{0.8, 335, false}, Case{0.8, 336, true}}) {
    SCOPED_TRACE(c.width);
    Theme::instance().setZoom(c.zoom);
    QWidget host;
    auto* row = new FieldRow(&host);
    auto* a = new QLineEdit;
    auto* b = new QLineEdit;
    row->addWidget(a);
    row->addWidget(b);
    // Laying out by hand places the fields at once, with no window shown and no event loop run.
    row->setGeometry(QRect(0, 0, c.width, 200));
    // Read after setZoom, since dp follows the current zoom and the row must be using the same
    // gap.
    const int gap = dp(12);
    if (c.sideBySide) {
      EXPECT_EQ(a->y(), b->y());
      // The gap comes off before halving: with a gap of 12, a width of 420 gives two fields of
      // 204, the second starting at 216.
      EXPECT_EQ(a->width(), (c.width - gap) / 2);
      EXPECT_EQ(b->x(), a->width() + gap);
    } else {
      EXPECT_EQ(a->width(), c.width);
      EXPECT_EQ(b->y(), a->height() + gap);
      // The height announced for a width has to match the stacked placement, or a parent layout
      // would reserve too little room and cut off the second field.
      EXPECT_EQ(row->heightForWidth(c.width), 2 * a->height() + gap);
    }
  }
}

TEST_F(FormsTest, LabeledFieldShowsItsNoteOnlyDense) {
  LabeledField regular(QStringLiteral("Nom"), new QLineEdit, false, QStringLiteral("facultatif"));
  // The note text was passed in, yet no label exists for it, so code that uses note() has to
  // expect null.
  EXPECT_EQ(regular.note(), nullptr);
  EXPECT_EQ(regular.label()->text(), QStringLiteral("Nom"));
  LabeledField dense(QStringLiteral("Durée"), new QLineEdit, true, QStringLiteral("en minutes"));
  ASSERT_NE(dense.note(), nullptr);
  EXPECT_EQ(dense.note()->text(), QStringLiteral("en minutes"));
}

TEST_F(FormsTest, SelectShowsItsHintAndReportsPicksOnly) {
  Window window;
  auto* select = window.add(new AppSelect);
  select->setHint(QStringLiteral("Choisir un motif"));
  select->setItems({{1, QStringLiteral("Exigence particulière")}, {2, QStringLiteral("Dépassement autorisé")}});
  ASSERT_TRUE(window.show());
  // A combo box draws its placeholder only while no row is current, so filling the list must not
  // select the first option.
  EXPECT_EQ(select->currentIndex(), -1);
  EXPECT_EQ(select->placeholderText(), QStringLiteral("Choisir un motif"));
  QVariantList picks;
  QObject::connect(select, &AppSelect::picked, [&](const QVariant& value) { picks << value; });
  select->setFocus();
  QTest::keyClick(select, Qt::Key_Down, Qt::AltModifier);  // opens the list
  QAbstractItemView* list = select->view();
  ASSERT_TRUE(list->isVisible());
  // visualRect answers in viewport coordinates, which is why the click goes to the viewport and
  // not to the list itself.
  const QPoint first = list->visualRect(list->model()->index(0, 0)).center();
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, first);
  ASSERT_EQ(picks.size(), 1);
  EXPECT_EQ(picks[0].toInt(), 1);
  EXPECT_EQ(select->currentIndex(), -1) << "the owner has not set it";
  // Takes the option's value, not its row: 2 is the second option, at row 1.
  select->setValue(2);
  EXPECT_EQ(select->currentText(), QStringLiteral("Dépassement autorisé"));
}

// A select opened from the keyboard highlights its value, or its first option without one,
// so that the first Down goes to the option after the one the user sees.
TEST_F(FormsTest, ASelectOpensOnARowTheUserSees) {
  Window window;
  auto* select = window.add(new AppSelect);
  select->setHint(QStringLiteral("Choisir un motif"));
  select->setItems({{1, QStringLiteral("Exigence particulière du patient (DE)")},
                    {2, QStringLiteral("Hors parcours de soins (DA)")},
                    {3, QStringLiteral("Honoraires libres")}});
  ASSERT_TRUE(window.show());
  QVariantList picks;
  QObject::connect(select, &AppSelect::picked, [&](const QVariant& value) { picks << value; });
  // Each case holds the value set, the row expected on opening and the value picked after one
  // Down. Without a value the list opens on row 0 and Down reaches value 2; with 3 it opens on the
  // last row, where Down has nowhere to go, so 3 is picked again.
  for (const auto& [value, shown, picked] : {std::tuple{QVariant(), 0, 2}, std::tuple{QVariant(3), 2, 3}}) {
    SCOPED_TRACE(shown);
    select->setValue(value);
    select->setFocus();
    QTest::keyClick(select, Qt::Key_Space);
    QAbstractItemView* list = select->view();
    ASSERT_TRUE(list->isVisible());
    EXPECT_EQ(list->currentIndex().row(), shown);
    // In an item view the current row and the selected rows are separate states, so a correct
    // current index alone would not prove a highlight.
    EXPECT_TRUE(list->selectionModel()->isSelected(list->currentIndex())) << "drawn highlighted";
    for (const ThemeMode mode : {ThemeMode::light, ThemeMode::dark}) {
      Theme::instance().setMode(mode);
      // Lets the open list take in the new mode before its picture is saved.
      QApplication::processEvents();
      testing::savePicture(*list->window(), QStringLiteral("select_opened_%1_%2")
                                                .arg(shown)
                                                .arg(mode == ThemeMode::light ? QStringLiteral("light")
                                                                              : QStringLiteral("dark")));
    }
    Theme::instance().setMode(ThemeMode::light);
    QTest::keyClick(list, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_Return);
    ASSERT_FALSE(picks.isEmpty());
    // Taking the pick out empties the list again, so the check above cannot pass on a pick left
    // from the previous case.
    EXPECT_EQ(picks.takeLast().toInt(), picked);
  }
}

// The wheel, as a mouse's arrives: spontaneous, at the widget under the pointer, going up
// to its parents while no one takes it.
bool wheelOver(QWidget* widget, int steps) {
  QWidget* window = widget->window();
  const QPoint at = widget->mapTo(window, widget->rect().center());
  QWidget* under = window->childAt(at);
  // No child lies under the centre, for instance when the control is scrolled out of the window;
  // callers assert on the answer.
  if (under == nullptr) return false;
  const QPointF local = under->mapFrom(window, at);
  // One wheel notch is 120 units, and a negative vertical delta scrolls down, so steps = 1 should
  // raise the scroll bar's value.
  QWheelEvent wheel(local, under->mapToGlobal(local), QPoint(), QPoint(0, -120 * steps), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
  QSpontaneKeyEvent::setSpontaneous(&wheel);
  // Goes straight to notify() because sendEvent would mark the event as not spontaneous again. The
  // call is synchronous, so an event on the stack is enough.
  qApp->notify(under, &wheel);
  return true;
}

// The wheel over a control that does not have the focus scrolls the page and leaves the
// control as it was, whatever its kind; a control that has the focus may take it.
TEST_F(FormsTest, TheWheelOverAnUnfocusedControlScrollsThePage) {
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  auto* scroll = new QScrollArea;
  scroll->setWidgetResizable(true);
  layout->addWidget(scroll);
  auto* page = new QWidget;
  auto* column = new QVBoxLayout(page);
  auto* elsewhere = new QLineEdit;
  column->addWidget(elsewhere);
  // One counter serves all the controls below, so a report from any of them shows up whichever one
  // the wheel is over.
  int reports = 0;
  auto* select = new AppSelect;
  select->setItems({{1, QStringLiteral("Exigence particulière du patient (DE)")},
                    {2, QStringLiteral("Hors parcours de soins (DA)")},
                    {3, QStringLiteral("Honoraires libres")}});
  select->setValue(1);
  QObject::connect(select, &AppSelect::picked, [&] { ++reports; });
  auto* choice = new SegmentedChoice(QStringLiteral("Côté"));
  choice->setOptions({{1, QStringLiteral("Gauche")}, {2, QStringLiteral("Droit")}});
  choice->setValue(1);
  QObject::connect(choice, &SegmentedChoice::changed, [&] { ++reports; });
  auto* date = new DateInput(QDate(2025, 3, 14), true);
  QObject::connect(date, &DateInput::changed, [&] { ++reports; });
  auto* money = new MoneyInput(15000);
  QObject::connect(money, &MoneyInput::changed, [&] { ++reports; });
  auto* chips = new ToggleChips(QStringLiteral("Modificateurs"));
  chips->setOptions({{QStringLiteral("J"), QStringLiteral("J")}, {QStringLiteral("K"), QStringLiteral("K")}});
  QObject::connect(chips, &ToggleChips::toggled, [&] { ++reports; });
  auto* swatches = new SwatchPicker(QStringLiteral("Couleur"));
  swatches->setOptions({{1, Qt::red, QStringLiteral("Rouge")}, {2, Qt::blue, QStringLiteral("Bleu")}});
  swatches->setValue(1);
  QObject::connect(swatches, &SwatchPicker::changed, [&] { ++reports; });
  const std::vector<std::pair<const char*, QWidget*>> controls{{"select", select}, {"choice", choice},
                                                               {"date", date},     {"money", money},
                                                               {"chips", chips},   {"swatches", swatches}};
  for (const auto& [name, control] : controls) {
    column->addWidget(control);
    // Leaves free page below each control, the last one included, so the scroll area still has
    // room to move down when that control is in view.
    column->addSpacing(400);
  }
  scroll->setWidget(page);
  window.resize(480, 400);
  window.show();
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  for (const auto& [name, control] : controls) {
    SCOPED_TRACE(name);
    // Puts the focus back on the plain field for each control, so one that wrongly took it does
    // not spoil the next case.
    elsewhere->setFocus();
    // The control's centre has to be inside the viewport, or wheelOver would hit something else.
    // The position is read after this, so only the wheel's own movement counts.
    scroll->ensureWidgetVisible(control, 0, 100);
    QApplication::processEvents();
    const int before = scroll->verticalScrollBar()->value();
    ASSERT_TRUE(wheelOver(control, 1));
    QApplication::processEvents();
    EXPECT_EQ(reports, 0) << "the value stays";
    EXPECT_TRUE(elsewhere->hasFocus()) << "the focus stays";
    EXPECT_GT(scroll->verticalScrollBar()->value(), before) << "the page scrolls";
  }
  EXPECT_EQ(select->currentIndex(), 0);
  EXPECT_EQ(money->value(), std::optional<std::int64_t>(15000));
}

TEST_F(FormsTest, SearchAndPasswordButtonsFollowTheirOwner) {
  SearchField plain(QStringLiteral("Filtrer la liste…"));
  // isHidden works on a field that was never shown: it tells whether the button itself was hidden,
  // while isVisible would be false for both fields here.
  EXPECT_TRUE(plain.clearButton()->isHidden());
  SearchField clearable(QStringLiteral("Rechercher un code ou un libellé"));
  clearable.setClearable(true);
  EXPECT_FALSE(clearable.clearButton()->isHidden());
  EXPECT_EQ(clearable.clearButton()->toolTip(), QString());
  int clears = 0;
  QObject::connect(&clearable, &SearchField::clearRequested, [&] { ++clears; });
  clearable.clearButton()->click();
  EXPECT_EQ(clears, 1);

  Window window;
  auto* password = window.add(new PasswordField(QStringLiteral("Mot de passe")));
  ASSERT_TRUE(window.show());
  password->lineEdit()->setFocus();
  QTest::keyClicks(password->lineEdit(), QStringLiteral("abc"));
  EXPECT_EQ(password->shownText(), QStringLiteral("•••"));
  EXPECT_EQ(password->toggleButton()->toolTip(), QStringLiteral("Afficher le mot de passe"));
  int toggles = 0;
  QObject::connect(password, &PasswordField::visibilityToggleRequested, [&] { ++toggles; });
  QTest::mouseClick(password->toggleButton(), Qt::LeftButton);
  EXPECT_EQ(toggles, 1);
  EXPECT_EQ(password->shownText(), QStringLiteral("•••")) << "the owner did not flip it";
  password->setPasswordVisible(true);
  EXPECT_EQ(password->shownText(), QStringLiteral("abc"));
  EXPECT_EQ(password->toggleButton()->toolTip(), QStringLiteral("Masquer le mot de passe"));

  // The button stays reachable from the keyboard, but what it does not take stays out of
  // the field.
  password->toggleButton()->setFocus();
  QTest::keyClicks(password->toggleButton(), QStringLiteral("de"));
  EXPECT_EQ(password->lineEdit()->text(), QStringLiteral("abc"));
  // Return presses the focused button, taking the count from 1 to 2, while the letters typed
  // before it changed neither the count nor the password.
  QTest::keyClick(password->toggleButton(), Qt::Key_Return);
  EXPECT_EQ(toggles, 2);
}

TEST_F(FormsTest, SheetOfFields) {
  for (const bool dark : {false, true}) {
    // Set before the widgets are built, so the whole sheet is created in the mode it is pictured
    // in.
    Theme::instance().setMode(dark ? ThemeMode::dark : ThemeMode::light);
    QWidget sheet;
    auto* column = new QVBoxLayout(&sheet);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(14);
    auto* rowHost = new QWidget;
    auto* row = new FieldRow(rowHost);
    auto* first = new BoundTextField(QStringLiteral("Dupont"));
    auto* last = new BoundTextField;
    last->setHintText(QStringLiteral("Prénom"));
    last->setErrorText(QStringLiteral("Champ obligatoire"));
    row->addWidget(new LabeledField(QStringLiteral("Nom"), first));
    row->addWidget(new LabeledField(QStringLiteral("Prénom"), last));
    column->addWidget(rowHost);
    auto* notes = new BoundTextField(QStringLiteral("Suites simples."), 5, 3);
    column->addWidget(new LabeledField(QStringLiteral("Notes"), notes));
    auto* select = new AppSelect;
    select->setHint(QStringLiteral("Choisir un motif"));
    select->setItems({{1, QStringLiteral("Exigence particulière")}});
    column->addWidget(new LabeledField(QStringLiteral("Motif"), select, true, QStringLiteral("facultatif")));
    auto* search = new SearchField(QStringLiteral("Rechercher un code ou un libellé"));
    search->setClearable(true, QStringLiteral("Effacer"));
    search->setText(QStringLiteral("genou"));
    column->addWidget(search);
    auto* password = new PasswordField(QStringLiteral("Mot de passe"));
    password->lineEdit()->setText(QStringLiteral("secret"));
    password->setHelperText(QStringLiteral("Au moins 12 caractères."));
    column->addWidget(password);
    column->addStretch();
    // Checks only that a picture was saved; how the fields look is left to whoever opens it.
    EXPECT_FALSE(testing::saveSheet(sheet, 560, 560, QStringLiteral("fields")).isEmpty());
  }
  Theme::instance().setMode(ThemeMode::light);
}

}  // namespace
}  // namespace client
