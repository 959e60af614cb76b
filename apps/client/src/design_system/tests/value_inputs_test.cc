// The money, percent, duration and date fields: their readings of typed text, and
// the fields driven by keys as a user would.
#include <gtest/gtest.h>

#include <QtGui/qclipboard.h>
#include <QtTest/qtest.h>
#include <QtWidgets/qapplication.h>
#include <QtWidgets/qboxlayout.h>
#include <QtWidgets/qcalendarwidget.h>
#include <QtWidgets/qdialog.h>
#include <QtWidgets/qlabel.h>

#include <vector>

#include "design_system/actions.h"
#include "design_system/forms.h"
#include "design_system/theme.h"
#include "ui_test.h"

namespace client {
namespace {

using Amount = std::optional<std::int64_t>;

// The theme is one object shared by the whole process, and the sheet test at the end switches it
// to dark. Each test therefore starts from light, even when an earlier one stopped at a failed
// ASSERT before switching back.
class ValueInputsTest : public ::testing::Test {
 protected:
  void SetUp() override { Theme::instance().setMode(ThemeMode::light); }
};

// A window with the fields under test in a column and a plain line edit that serves as the place
// to send focus. The order is add() for the fields, then show(), then focus and keys.
struct Window {
  QWidget widget;
  QVBoxLayout* column = new QVBoxLayout(&widget);
  QLineEdit* other = new QLineEdit;
  // Adding to the layout makes the window the parent of the child, so the returned pointer is
  // valid as long as the Window lives and must not be deleted by the test.
  template <typename T>
  T* add(T* child) {
    column->addWidget(child);
    return child;
  }
  // Waits for the window to be active, since focus changes are only delivered in an active window.
  // Without that, typing and leave() would not exercise the focus rules, so callers ASSERT the
  // result.
  bool show() {
    column->addWidget(other);
    widget.resize(420, 260);
    widget.show();
    widget.activateWindow();
    return QTest::qWaitForWindowActive(&widget);
  }
  // Takes focus away from the field, which is what triggers its checks and rewriting on leaving.
  void leave() { other->setFocus(); }
};

TEST_F(ValueInputsTest, ParsersReadTheFrenchWaysOfWriting) {
  // Both kinds of no-break space occur as thousands separators in French text, for instance in a
  // pasted amount.
  const QString nbsp = QStringLiteral("\u00A0");
  const QString narrow = QStringLiteral("\u202F");
  struct Case {
    QString text;
    // Both are in hundredths: cents for money, hundredths of a percent for rates. nullopt means
    // that the text is refused.
    Amount money, percent;
  };
  // "5,5" reads as 5 * 100 + 50 = 550 in both columns. The columns part at the upper bound of a
  // rate, 10000: "100" is accepted by both, "100,01" is 10001 cents but no rate. "12," must read
  // as 1200 because it is what stands in the field halfway through typing "12,5". Seven digits
  // before the comma are accepted, eight are refused.
  const std::vector<Case> cases = {
      {QStringLiteral("1 234,56"), 123456, std::nullopt},
      {QStringLiteral("1") + nbsp + QStringLiteral("234,56"), 123456, std::nullopt},
      {QStringLiteral("1") + narrow + QStringLiteral("234,56"), 123456, std::nullopt},
      {QStringLiteral("1 234,5"), 123450, std::nullopt},
      {QStringLiteral("12,"), 1200, 1200},
      {QStringLiteral("12.05"), 1205, 1205},
      {QStringLiteral("5,5"), 550, 550},
      {QStringLiteral("100"), 10000, 10000},
      {QStringLiteral("100,01"), 10001, std::nullopt},
      {QStringLiteral("150"), 15000, std::nullopt},
      {QStringLiteral("9999999,99"), 999999999, std::nullopt},
      {QStringLiteral("12345678"), std::nullopt, std::nullopt},
      {QStringLiteral("12,345"), std::nullopt, std::nullopt},
      {QStringLiteral("1,2,3"), std::nullopt, std::nullopt},
      {QStringLiteral("-5"), std::nullopt, std::nullopt},
      {QStringLiteral(",5"), std::nullopt, std::nullopt},
      {QStringLiteral("١٢"), std::nullopt, std::nullopt},  // digits of another script are not [0-9]
      {QStringLiteral("12 €"), std::nullopt, std::nullopt},
      {QString(), std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    // Names the text in the failure message, as the cases share the same two checks.
    SCOPED_TRACE(c.text.toStdString());
    EXPECT_EQ(MoneyInput::parse(c.text), c.money);
    EXPECT_EQ(PercentInput::parse(c.text), c.percent);
  }

  struct Duration {
    const char* text;
    Amount minutes;
  };
  // A bare number is minutes, and "1h30" is 60 + 30 = 90. The accepted range is 1 to 1440 minutes:
  // "24h" is the last value in it, while "1441" and "24h01" are one minute over and "0" is under.
  // Minutes after an hour stop at 59, so "1h60" is refused rather than carried over to 2 h.
  for (const Duration c : {Duration{"90", 90}, {"90 min", 90}, {"90mn", 90}, {"90m", 90}, {"1h30", 90},
                           {"1 H 30", 90}, {"1:30", 90}, {"1h30min", 90}, {"2h", 120}, {"24h", 1440},
                           {"0:45", 45}, {"1\u00A0h\u00A030", 90}, {"0", std::nullopt}, {"1h60", std::nullopt},
                           {"24h01", std::nullopt}, {"1441", std::nullopt}, {"12345", std::nullopt},
                           {"1h3m0", std::nullopt}, {"h30", std::nullopt}, {"min", std::nullopt}}) {
    SCOPED_TRACE(c.text);
    // The no-break spaces take two bytes each in these literals, so reading them as Latin-1 would
    // give two characters instead of one.
    EXPECT_EQ(DurationInput::parse(QString::fromUtf8(c.text)), c.minutes);
  }

  struct Date {
    const char* text;
    QDate day;
  };
  // An empty {} stands for a refused text. The years 1900 and 2100 are both included, and the day
  // must exist: 29 February passes in 2024 but not in 2023. "+1/03/2024" has the right length and
  // slashes, so it checks that a sign cannot take the place of a digit.
  for (const Date c : {Date{"29/02/2024", {2024, 2, 29}}, {"31/12/2100", {2100, 12, 31}},
                       {"01/01/1900", {1900, 1, 1}}, {"29/02/2023", {}}, {"31/02/2024", {}}, {"01/13/2024", {}},
                       {"01/01/2101", {}}, {"31/12/1899", {}}, {"1/03/2024", {}}, {"12/03/20245", {}},
                       {"12-03-2024", {}}, {"+1/03/2024", {}}}) {
    SCOPED_TRACE(c.text);
    const auto parsed = DateInput::parse(QString::fromUtf8(c.text));
    // A refused text gives nullopt, which becomes the null QDate here and so compares equal to the
    // {} in the table.
    EXPECT_EQ(parsed.value_or(QDate()), c.day);
  }
}

TEST_F(ValueInputsTest, FormatsReadBackAsTheirValue) {
  struct Case {
    Amount value;
    const char* money;
    const char* percent;
  };
  // Negative values keep their sign below one unit too (-50 cents is not "0,50").
  for (const Case c : {Case{150000, "1500", "1500"}, {1205, "12,05", "12,05"}, {1250, "12,50", "12,5"},
                       {1234, "12,34", "12,34"}, {0, "0", "0"}, {-50, "-0,50", "-0,5"}, {-5, "-0,05", "-0,05"},
                       {-150000, "-1500", "-1500"}, {std::nullopt, "", ""}}) {
    SCOPED_TRACE(c.money);
    EXPECT_EQ(MoneyInput::format(c.value), QString::fromUtf8(c.money));
    EXPECT_EQ(PercentInput::format(c.value), QString::fromUtf8(c.percent));
    // Negative values are left out of the round trip because parse() refuses a minus sign.
    if (c.value && *c.value >= 0) {
      EXPECT_EQ(MoneyInput::parse(MoneyInput::format(c.value)), c.value);
    }
  }
  // The smallest 64-bit value has no positive counterpart, so a format that negated the value
  // before splitting off the cents would overflow here.
  EXPECT_EQ(MoneyInput::format(std::numeric_limits<std::int64_t>::min()),
            QStringLiteral("-92233720368547758,08"));
  EXPECT_EQ(DateInput::format(QDate(2024, 3, 5)), QStringLiteral("05/03/2024"));
  EXPECT_EQ(DateInput::format(std::nullopt), QString());
}

TEST_F(ValueInputsTest, DateMaskTypedKeyByKey) {
  Window window;
  auto* field = window.add(new DateInput);
  ASSERT_TRUE(window.show());
  QLineEdit* edit = field->lineEdit();
  edit->setFocus();
  // typed[i] is the text after digit i + 1. The slash comes with the second and the fourth digit,
  // not with the one after them, and the ninth digit is dropped since the mask has eight places.
  const QStringList typed = {"1", "12/", "12/0", "12/03/", "12/03/2", "12/03/20", "12/03/202", "12/03/2024",
                             "12/03/2024"};
  const QString keys = QStringLiteral("120320245");
  for (int i = 0; i < keys.size(); ++i) {
    QTest::keyClick(edit, keys[i].toLatin1());
    EXPECT_EQ(edit->text(), typed[i]) << "after digit " << i + 1;
  }
  edit->setText(QStringLiteral("12/03/"));
  edit->end(false);
  // Backspace on a trailing slash removes just the slash, and the mask must not put it straight
  // back. Removing the 0 of "12/0" takes the slash before it as well, giving "12" and not "12/".
  for (const char* shown : {"12/03", "12/0", "12", "1", ""}) {
    QTest::keyClick(edit, Qt::Key_Backspace);
    EXPECT_EQ(edit->text(), QString::fromLatin1(shown));
  }
  // The letter is dropped, and the typed slash adds nothing because the mask has already written
  // one after the 2.
  QTest::keyClicks(edit, QStringLiteral("1a2/"));
  EXPECT_EQ(edit->text(), QStringLiteral("12/"));
  edit->clear();
  // A pasted text is reduced to its digits in their order, 20240312, and then masked. It is not
  // understood as year, month and day.
  QGuiApplication::clipboard()->setText(QStringLiteral("2024-03-12"));
  edit->paste();
  EXPECT_EQ(edit->text(), QStringLiteral("20/24/0312"));
  // Inserting 5 after the first digit gives 250240312, nine digits. The last one is cut and the
  // rest is masked again as 25/02/4031.
  edit->setCursorPosition(1);
  QTest::keyClick(edit, '5');
  EXPECT_EQ(edit->text(), QStringLiteral("25/02/4031"));
  EXPECT_EQ(edit->cursorPosition(), 10) << "the caret goes to the end";

  const DateMaskFormatter mask = DateMaskFormatter::ofPattern(DateInput::pattern());
  EXPECT_EQ(mask.mask(), QStringLiteral("##/##/####"));
  // A slash with no digit before it leaves nothing to show.
  EXPECT_EQ(mask.formatEditUpdate({}, QStringLiteral("/")), QString());
}

TEST_F(ValueInputsTest, AmountFieldReportsOnlyValidAmounts) {
  Window window;
  auto* money = window.add(new MoneyInput(std::nullopt));
  ASSERT_TRUE(window.show());
  std::vector<Amount> reports;
  QObject::connect(money, &MoneyInput::changed, [&](Amount cents) {
    reports.push_back(cents);
    // Calls back into the field from inside its own signal. The text must survive that: rewriting
    // 1250 in its standard form would turn "12,5" into "12,50" under the user's caret.
    money->setValue(cents);  // an owner that follows
  });
  QLineEdit* edit = money->lineEdit();
  edit->setFocus();
  QTest::keyClicks(edit, QStringLiteral("12,5"));
  // The four keys read as 100, 1200, 1200 and 1250, and the repeated value is reported once.
  EXPECT_EQ(reports, (std::vector<Amount>{100, 1200, 1250})) << "'12,' is still 1200: not reported again";
  // The 4 makes "12,54", reported as 1254. The 5 adds a third decimal, which is shown with an
  // error but not reported.
  QTest::keyClicks(edit, QStringLiteral("a45"));  // letters cannot be typed
  EXPECT_EQ(edit->text(), QStringLiteral("12,545"));
  EXPECT_EQ(money->errorText(), QStringLiteral("Montant non valide."));
  EXPECT_EQ(reports, (std::vector<Amount>{100, 1200, 1250, 1254})) << "an invalid amount is never reported";
  money->setValue(999);  // a rebuild while focused leaves the text
  EXPECT_EQ(edit->text(), QStringLiteral("12,545"));
  // Two steps back, through "12,54" to "12,5", make the text valid again and clear the error.
  QTest::keyClick(edit, Qt::Key_Backspace);
  QTest::keyClick(edit, Qt::Key_Backspace);
  EXPECT_EQ(money->errorText(), QString());
  window.leave();
  // The field no longer has focus, so setValue() may change the text, but "12,5" already reads as
  // 1250 and is kept. The next value, 150000, differs from what the text says and replaces it.
  money->setValue(1250);
  EXPECT_EQ(edit->text(), QStringLiteral("12,5")) << "the user's way of writing it stays";
  money->setValue(150000);
  EXPECT_EQ(edit->text(), QStringLiteral("1500"));
  edit->setFocus();
  edit->selectAll();
  QTest::keyClick(edit, Qt::Key_Delete);
  // An emptied field is a valid answer, no amount, and so is reported without an error.
  EXPECT_EQ(reports.back(), std::nullopt);
  EXPECT_EQ(money->errorText(), QString());
  int submits = 0;
  QObject::connect(money, &MoneyInput::submitted, [&] { ++submits; });
  QTest::keyClick(edit, Qt::Key_Return);
  EXPECT_EQ(submits, 1);
}

// Differs from the money field, which keeps silent on invalid text: here the owner is told
// nullopt, so a rate typed earlier does not stay in force behind the error.
TEST_F(ValueInputsTest, RateFieldClearsTheRateWhileTheTextIsWrong) {
  Window window;
  auto* rate = window.add(new PercentInput(1000));
  ASSERT_TRUE(window.show());
  EXPECT_EQ(rate->text(), QStringLiteral("10"));
  std::vector<Amount> reports;
  QObject::connect(rate, &PercentInput::changed, [&](Amount value) { reports.push_back(value); });
  QLineEdit* edit = rate->lineEdit();
  edit->setFocus();
  // With the text selected, the first key replaces "10" instead of adding to it.
  edit->selectAll();
  QTest::keyClicks(edit, QStringLiteral("150"));
  // "1" is 1 %, "15" is 15 %, and "150" is above 100 % and so reported as none.
  EXPECT_EQ(reports, (std::vector<Amount>{100, 1500, std::nullopt}));
  EXPECT_EQ(rate->errorText(),
            QStringLiteral("Saisissez un taux entre 0 et 100 %, avec deux décimales au plus."));
  window.leave();
  // Once the field is left, a value from the owner replaces the wrong text and takes the error
  // away with it.
  rate->setValue(1205);
  EXPECT_EQ(rate->text(), QStringLiteral("12,05"));
  EXPECT_EQ(rate->errorText(), QString());
}

TEST_F(ValueInputsTest, DurationFieldShowsTheFrenchFormOnceLeft) {
  Window window;
  auto* duration = window.add(new DurationInput);
  ASSERT_TRUE(window.show());
  Amount reported;
  QObject::connect(duration, &DurationInput::changed, [&](Amount minutes) {
    reported = minutes;
    duration->setValue(minutes);  // an owner that follows
  });
  QLineEdit* edit = duration->lineEdit();
  EXPECT_EQ(edit->placeholderText(), QStringLiteral("ex. 1\u00A0h\u00A030"));
  edit->setFocus();
  QTest::keyClicks(edit, QStringLiteral("1h30"));
  EXPECT_EQ(reported, 90);
  window.leave();
  EXPECT_EQ(edit->text(), QStringLiteral("1\u00A0h\u00A030"));
  // The displayed form must itself be readable, since it is the text the user edits on coming back
  // to the field.
  EXPECT_EQ(DurationInput::parse(edit->text()), 90);

  edit->setFocus();
  edit->selectAll();
  QTest::keyClicks(edit, QStringLiteral("24h01"));
  EXPECT_EQ(duration->errorText(), QStringLiteral("Durée non valide. Indiquez entre 1\u00A0min et 24\u00A0h."));
  // Leaving rewrites a text only when it can be read. Here the user gets the wrong text back to
  // correct it.
  window.leave();
  EXPECT_EQ(edit->text(), QStringLiteral("24h01")) << "an invalid duration stays as typed";
  edit->setFocus();
  edit->selectAll();
  QTest::keyClick(edit, Qt::Key_Delete);
  EXPECT_EQ(reported, std::nullopt);
  EXPECT_EQ(duration->errorText(), QString());
}

TEST_F(ValueInputsTest, DateFieldChecksOnceCompleteAndOnLeaving) {
  Window window;
  // The second argument makes the date required. The first field is required and the other
  // optional, which decides what emptying them does.
  auto* surgery = window.add(new DateInput(QDate(2024, 3, 12), true));
  auto* birth = window.add(new DateInput(std::nullopt, false));
  ASSERT_TRUE(window.show());
  std::vector<std::optional<QDate>> surgeryReports, birthReports;
  QObject::connect(surgery, &DateInput::changed, [&](std::optional<QDate> d) { surgeryReports.push_back(d); });
  QObject::connect(birth, &DateInput::changed, [&](std::optional<QDate> d) { birthReports.push_back(d); });
  EXPECT_EQ(surgery->text(), QStringLiteral("12/03/2024"));

  // A required date emptied and left shows the held day again and reports nothing.
  QLineEdit* edit = surgery->lineEdit();
  edit->setFocus();
  edit->selectAll();
  QTest::keyClick(edit, Qt::Key_Delete);
  window.leave();
  EXPECT_EQ(surgery->text(), QStringLiteral("12/03/2024"));
  EXPECT_TRUE(surgeryReports.empty());

  // Typing the same day reports nothing; an impossible day is refused at the tenth character.
  edit->setFocus();
  edit->selectAll();
  // The first key wipes the held date, so the text is incomplete for seven keys. None of these
  // states may be reported, not even as an empty date.
  QTest::keyClicks(edit, QStringLiteral("12032024"));
  EXPECT_TRUE(surgeryReports.empty());
  edit->selectAll();
  // Seven digits give "29/02/202", nine characters, which is too early to judge. The 3 then
  // completes 29/02/2023, a day that does not exist.
  QTest::keyClicks(edit, QStringLiteral("2902202"));
  EXPECT_EQ(surgery->errorText(), QString());
  QTest::keyClick(edit, '3');
  EXPECT_EQ(surgery->errorText(), QStringLiteral("Date non valide."));
  // Replacing the last digit gives 29/02/2024, which exists, and makes the single report counted
  // below.
  QTest::keyClick(edit, Qt::Key_Backspace);
  QTest::keyClick(edit, '4');
  EXPECT_EQ(surgery->errorText(), QString());
  ASSERT_EQ(surgeryReports.size(), 1U);
  EXPECT_EQ(surgeryReports[0], QDate(2024, 2, 29));

  // An unfinished date shows the error once left, and keeps it until complete and valid.
  QLineEdit* birthEdit = birth->lineEdit();
  birthEdit->setFocus();
  // Six digits stop at "12/03/20", so the year is unfinished when focus moves away.
  QTest::keyClicks(birthEdit, QStringLiteral("120320"));
  window.leave();
  EXPECT_EQ(birth->errorText(), QStringLiteral("Date non valide."));
  birthEdit->setFocus();
  // Puts the caret after the last digit without selecting, so that the next keys continue the
  // date.
  birthEdit->end(false);
  // "12/03/201" is still incomplete. The error already shown must stay, although a first attempt
  // at this length would show none.
  QTest::keyClick(birthEdit, '1');
  EXPECT_EQ(birth->errorText(), QStringLiteral("Date non valide."));
  QTest::keyClick(birthEdit, '9');
  EXPECT_EQ(birth->errorText(), QString());
  birthEdit->selectAll();
  QTest::keyClick(birthEdit, Qt::Key_Delete);
  // Exactly two reports: the partial texts sent nothing, neither a date nor nullopt.
  ASSERT_EQ(birthReports.size(), 2U);
  EXPECT_EQ(birthReports[0], QDate(2019, 3, 12));
  EXPECT_EQ(birthReports[1], std::nullopt) << "an optional date reports none once emptied";
}

TEST_F(ValueInputsTest, PickingTheHeldDayInTheCalendarReportsIt) {
  Window window;
  auto* date = window.add(new DateInput(QDate(2024, 3, 12), true));
  ASSERT_TRUE(window.show());
  std::vector<std::optional<QDate>> reports;
  QObject::connect(date, &DateInput::changed, [&](std::optional<QDate> d) { reports.push_back(d); });
  EXPECT_EQ(date->calendarButton()->toolTip(), QStringLiteral("Choisir dans le calendrier"));
  // The button takes no focus on a click, so opening the calendar does not count as leaving the
  // text field.
  EXPECT_EQ(date->calendarButton()->focusPolicy(), Qt::NoFocus);
  // Cancels first, then accepts. The single report expected after the loop shows that cancelling
  // reports nothing and that accepting does, even with the day unchanged.
  for (const bool accept : {false, true}) {
    QTest::mouseClick(date->calendarButton(), Qt::LeftButton);
    auto* dialog = qobject_cast<QDialog*>(date->picker());
    ASSERT_NE(dialog, nullptr);
    auto* calendar = dialog->findChild<QCalendarWidget*>();
    ASSERT_NE(calendar, nullptr);
    EXPECT_EQ(calendar->selectedDate(), QDate(2024, 3, 12));
    EXPECT_EQ(calendar->minimumDate(), QDate(1900, 1, 1));
    EXPECT_EQ(calendar->maximumDate(), QDate(2100, 12, 31));
    if (accept) {
      dialog->accept();
    } else {
      dialog->reject();
    }
    // deleteLater() waits for the event loop, which this test does not return to. Delivering those
    // events by hand removes the closed dialog before the next pass and before the final check on
    // picker().
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  ASSERT_EQ(reports.size(), 1U);
  EXPECT_EQ(reports[0], QDate(2024, 3, 12));
  EXPECT_EQ(date->picker(), nullptr);
}

TEST_F(ValueInputsTest, SheetOfValueInputs) {
  for (const bool dark : {false, true}) {
    // Set before the widgets are built, so that each pass creates its fields under the mode it
    // pictures.
    Theme::instance().setMode(dark ? ThemeMode::dark : ThemeMode::light);
    QWidget sheet;
    auto* column = new QVBoxLayout(&sheet);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(12);
    column->addWidget(new LabeledField(QStringLiteral("Dépassement"), new MoneyInput(12550)));
    auto* wrong = new MoneyInput;
    // Three decimals, a text the money field refuses. The error is set by hand because setText()
    // is not an edit by the user and does not emit textEdited.
    wrong->lineEdit()->setText(QStringLiteral("12,345"));
    wrong->setErrorText(QStringLiteral("Montant non valide."));
    column->addWidget(new LabeledField(QStringLiteral("Montant reçu"), wrong));
    column->addWidget(new LabeledField(QStringLiteral("Taux"), new PercentInput(1250)));
    column->addWidget(new LabeledField(QStringLiteral("Durée"), new DurationInput));
    column->addWidget(new LabeledField(QStringLiteral("Date d’intervention"), new DateInput(QDate(2024, 3, 12), true)));
    column->addStretch();
    EXPECT_FALSE(testing::saveSheet(sheet, 420, 520, QStringLiteral("value_inputs")).isEmpty());

    QWidget pickerSheet;
    auto* pickerColumn = new QVBoxLayout(&pickerSheet);
    auto* date = new DateInput(QDate(2024, 3, 12), true);
    pickerColumn->addWidget(date);
    pickerSheet.resize(420, 400);
    // The picker is opened from a shown window, separate from the sheet above.
    pickerSheet.show();
    date->calendarButton()->click();
    ASSERT_NE(date->picker(), nullptr);
    // Lets the dialog handle its pending show, layout and paint events before its picture is
    // taken.
    QApplication::processEvents();
    EXPECT_FALSE(testing::savePicture(*date->picker(), dark ? QStringLiteral("date_picker_dark")
                                                              : QStringLiteral("date_picker_light"))
                     .isEmpty());
    // Closes the dialog before pickerSheet, which owns the date field, is destroyed at the end of
    // the pass.
    static_cast<QDialog*>(date->picker())->reject();
  }
  Theme::instance().setMode(ThemeMode::light);
}

}  // namespace
}  // namespace client
