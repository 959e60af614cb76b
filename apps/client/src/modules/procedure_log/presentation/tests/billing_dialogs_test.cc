// The billing profile's and the clinic fee's dialogs: the allowed options over every
// specialty and sector, the option's fall-back, the clinic-fee table of inputs, duplicate
// dates, the limit of rows, the saved order, and the cards over the store.
#include <gtest/gtest.h>

#include <functional>

#include <QtTest/qtest.h>
#include <QtWidgets/qapplication.h>
#include <QtWidgets/qlabel.h>
#include <QtWidgets/qlineedit.h>

#include "client_foundation/sync/core_sync_repository.h"
#include "client_foundation/sync/sync_monitor.h"
#include "design_system/actions.h"
#include "design_system/display_zoom.h"
#include "design_system/feedback.h"
#include "design_system/forms.h"
#include "design_system/selection.h"
#include "design_system/theme.h"
#include "fake_core.h"
#include "l10n/generated/app_localizations.h"
#include "modules/procedure_log/presentation/billing/billing_dialogs.h"
#include "modules/procedure_log/presentation/billing/billing_profile_store.h"
#include "ui_test.h"

namespace client::procedure_log {
namespace {

using api::ConventionSector;
using api::PracticeOption;
using api::Specialty;
using client::testing::deliver;
using client::testing::FakeCore;

// Crosses five specialties with the sectors. Whole vectors are compared, so the order of the
// options counts as well as their presence: pediatrics in sector two must give none then optam,
// and anesthesia in the same sector adds optamAco last.
TEST(AllowedOptions, FollowSpecialtyAndSector) {
  const std::vector<PracticeOption> none{PracticeOption::none};
  const std::vector<PracticeOption> optam{PracticeOption::none, PracticeOption::optam};
  const std::vector<PracticeOption> all{PracticeOption::none, PracticeOption::optam, PracticeOption::optamAco};
  for (Specialty s : {Specialty::surgeryObstetrics, Specialty::anesthesia, Specialty::pediatrics,
                      Specialty::generalPractice, Specialty::other}) {
    // Only these two specialties unlock optamAco, and the same list must come back for each of the
    // three contracted sectors.
    const bool aco = s == Specialty::surgeryObstetrics || s == Specialty::anesthesia;
    for (ConventionSector c :
         {ConventionSector::one, ConventionSector::onePermanentOverfee, ConventionSector::two}) {
      EXPECT_EQ(allowedOptions(s, c), aco ? all : optam) << int(s) << " " << int(c);
    }
    EXPECT_EQ(allowedOptions(s, ConventionSector::notContracted), none);
    // Runs for surgery and anesthesia too, so optamAco needs both a qualifying specialty and a
    // chosen sector; the specialty alone is not enough.
    EXPECT_EQ(allowedOptions(s, std::nullopt), optam) << "an unset sector allows OPTAM only";
  }
}

// Gives each test its own shown window as the dialogs' parent, since focus, visibility and
// geometry mean little under a window that was never shown. Dialogs built on a test's stack are
// destroyed before this fixture, so they leave the window's children before it deletes them.
struct DialogHost : ::testing::Test {
  QWidget window;
  void SetUp() override {
    window.resize(900, 700);
    window.show();
  }
  // Reads the button itself rather than the dialog's result, so a test can check that the two
  // agree.
  bool confirmEnabled(AppDialog& dialog) { return dialog.actions()->confirmButton()->isEnabled(); }
};

// Walks one dialog through changes that shrink the list of options from three to one, then a
// second dialog that starts without a profile.
TEST_F(DialogHost, ProfileOptionFallsBackAndNeedsASector) {
  BillingProfileDialog dialog(&window, api::BillingProfile{Specialty::surgeryObstetrics, ConventionSector::two,
                                                           PracticeOption::optamAco});
  EXPECT_EQ(dialog.optionChoice()->segments().size(), 3u);
  EXPECT_TRUE(dialog.caption()->isHidden());
  // Emits the select's signal in place of a user's pick; the specialty travels as an int inside
  // the QVariant. The chosen optamAco is not open to pediatrics, so the option falls to none, and
  // not to optam, although optam is still allowed.
  emit dialog.specialtySelect()->picked(QVariant(static_cast<int>(Specialty::pediatrics)));
  EXPECT_EQ(dialog.result()->option, PracticeOption::none);
  EXPECT_EQ(dialog.caption()->text(),
            u"L’OPTAM-ACO est réservé à la chirurgie, à la gynécologie-obstétrique et à l’anesthésie-réanimation."_qs);
  // Chooses an option again before leaving the convention: with none already selected, the
  // fall-back checked below would prove nothing.
  dialog.setOption(PracticeOption::optam);
  dialog.setSector(ConventionSector::notContracted);
  EXPECT_EQ(dialog.result()->option, PracticeOption::none);
  EXPECT_EQ(dialog.optionChoice()->segments().size(), 1u);
  EXPECT_EQ(dialog.caption()->text(), u"Aucune option n’est possible hors convention."_qs);

  BillingProfileDialog fresh(&window, std::nullopt);
  // The specialty and the option have defaults, surgeryObstetrics and none, so the sector is the
  // one part whose absence keeps the result empty and the button disabled.
  EXPECT_FALSE(fresh.result());
  EXPECT_FALSE(confirmEnabled(fresh));
  fresh.setSector(ConventionSector::one);
  // Stops the test here when the result is empty, since the next check dereferences it.
  ASSERT_TRUE(fresh.result());
  EXPECT_EQ(*fresh.result(),
            (api::BillingProfile{Specialty::surgeryObstetrics, ConventionSector::one, PracticeOption::none}));
  EXPECT_TRUE(confirmEnabled(fresh));
}

// The profile dialog's intro and fields sit at the form fields' gap, each field's label at
// one distance from its control, with or without the option's caption.
TEST_F(DialogHost, ProfileFieldsAreEvenlySpaced) {
  // In sector two the first specialty has all the options and needs no caption, while the second
  // lacks one and explains it, which covers both layouts.
  for (const Specialty specialty : {Specialty::surgeryObstetrics, Specialty::pediatrics}) {
    BillingProfileDialog dialog(&window, api::BillingProfile{specialty, ConventionSector::two, PracticeOption::none});
    dialog.present();
    // Lets the event loop run so that the layout has placed the widgets before their geometry is
    // read.
    QTest::qWait(50);
    auto* rows = dialog.content()->layout();
    std::vector<QWidget*> shown;
    // Layout items without a widget, such as spacers, and hidden widgets are left out, so the gaps
    // are measured between neighbours the user sees.
    for (int i = 0; i < rows->count(); ++i)
      if (QWidget* w = rows->itemAt(i)->widget(); w && w->isVisibleTo(&dialog)) shown.push_back(w);
    // The intro comes first, then three labelled fields. The loop below therefore starts at 1, and
    // its index 3 is the option's field.
    ASSERT_EQ(shown.size(), 4u);
    std::vector<int> gaps, labelGaps;
    for (std::size_t i = 1; i < shown.size(); ++i) {
      // QRect::bottom() is the last row of pixels inside the rectangle, hence the extra 1: a
      // widget at top 0 with height 40 has bottom 39, and a neighbour at top 56 leaves 56 - 39 - 1
      // = 16 pixels.
      gaps.push_back(shown[i]->geometry().top() - shown[i - 1]->geometry().bottom() - 1);
      auto* field = qobject_cast<LabeledField*>(shown[i]);
      ASSERT_NE(field, nullptr);
      // The option's box holds its segments and caption: measure to the segments.
      QWidget* control = i == 3 ? static_cast<QWidget*>(dialog.optionChoice()) : field->label()->buddy();
      ASSERT_NE(control, nullptr);
      // Maps the control's corner into the field's coordinates, because a nested control's own
      // position is relative to its direct parent.
      labelGaps.push_back(control->mapTo(field, QPoint()).y() - field->label()->geometry().bottom() - 1);
    }
    // The gaps between fields must equal the form's constant, while the label gaps only have to
    // equal one another.
    for (std::size_t i = 0; i < gaps.size(); ++i) {
      EXPECT_EQ(gaps[i], dp(FieldRow::gap)) << "gap " << i;
      EXPECT_EQ(labelGaps[i], labelGaps[0]) << "label gap " << i;
    }
    for (const ThemeMode mode : {ThemeMode::light, ThemeMode::dark}) {
      Theme::instance().setMode(mode);
      // Lets the widgets handle the change of theme before the picture is taken.
      QCoreApplication::processEvents();
      testing::savePicture(*dialog.panel(), QStringLiteral("billing_profile_dialog_%1_%2")
                                       .arg(static_cast<int>(specialty))
                                       .arg(mode == ThemeMode::dark ? "dark" : "light"));
    }
    // The theme is one instance shared by the whole process; left dark, it would carry over to the
    // next specialty and to later tests.
    Theme::instance().setMode(ThemeMode::light);
  }
}

// Builds a fee state from rates in hundredths of a percent, so 1250 reads 12,5 %. The base fills
// both the schedule's base rate and the state's own rate beside it, whatever the dated changes
// say; the last value is the limit of changes.
api::RedevanceState fee(std::uint16_t base, std::vector<api::RedevanceChange> changes = {}, std::uint32_t max = 24) {
  return {{base, std::move(changes)}, base, max};
}

// Types with key events, because QLineEdit::setText() neither applies a validator nor emits
// textEdited. The old text is selected and erased first, so an empty text leaves the field empty.
void typeInto(QLineEdit* edit, const QString& text) {
  edit->setFocus();
  edit->selectAll();
  QTest::keyClick(edit, Qt::Key_Backspace);
  QTest::keyClicks(edit, text);
}

// Each dialog opens on its first field, is walked by Tab round its fields, "Annuler" and
// "Enregistrer", and gives the focus back to the button that opened it when it closes.
TEST_F(DialogHost, DialogsOpenOnTheirFirstFieldAndGiveTheFocusBack) {
  auto* opener = new AppButton(u"Modifier"_qs, &window);
  opener->setObjectName(u"page.opener"_qs);
  opener->show();
  window.activateWindow();
  // QApplication::focusWidget() follows the active window, so the focus checks below need the
  // window to be active first.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  const api::BillingProfile profile{Specialty::surgeryObstetrics, ConventionSector::two,
                                    PracticeOption::optam};
  // Holds functions rather than dialogs, so each one opens at its own turn, after the opener has
  // taken the focus.
  const std::vector<std::pair<const char*, std::function<AppDialog*()>>> dialogs{
      {"profile", [&] { return showBillingProfileDialog(opener, profile, {}); }},
      {"clinic fee", [&] {
         return showRedevanceDialog(opener, fee(500, {{{2026, 1, 1}, 700}}), {});
       }}};
  for (const auto& [name, show] : dialogs) {
    SCOPED_TRACE(name);
    // The opener must hold the focus before the dialog opens, as the last check expects the focus
    // to return to it.
    opener->setFocus(Qt::TabFocusReason);
    // QPointer becomes null when the dialog is deleted, so the wait for its closing can accept a
    // deleted dialog as well as a hidden one.
    QPointer<AppDialog> dialog = show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == dialog; }));
    const std::vector<QWidget*> stops = dialog->tabStops();
    ASSERT_GE(stops.size(), 3u);
    // Of this cast and the next, one matches on each turn and the other gives null, so each dialog
    // is held to its own first field.
    if (auto* profileDialog = qobject_cast<BillingProfileDialog*>(dialog.data())) {
      EXPECT_EQ(stops.front(), profileDialog->specialtySelect());
    }
    if (auto* feeDialog = qobject_cast<RedevanceDialog*>(dialog.data())) {
      EXPECT_EQ(stops.front(), feeDialog->baseInput()->lineEdit());
    }
    EXPECT_EQ(QApplication::focusWidget(), stops.front()) << "the first keys go to the first field";
    for (const ThemeMode mode : {ThemeMode::light, ThemeMode::dark}) {
      Theme::instance().setMode(mode);
      QApplication::processEvents();
      testing::savePicture(*dialog, QStringLiteral("dialog_opened_%1_%2")
                                        .arg(QString::fromLatin1(name).replace(QLatin1Char(' '), QLatin1Char('_')),
                                             mode == ThemeMode::light ? QStringLiteral("light") : QStringLiteral("dark")));
    }
    Theme::instance().setMode(ThemeMode::light);
    // At least three stops were asserted above, so this index is valid.
    EXPECT_EQ(stops[stops.size() - 2], dialog->actions()->cancelButton());
    EXPECT_EQ(stops.back(), dialog->actions()->confirmButton());
    // Goes one step past the last stop to prove that Tab wraps: with five stops, i = 5 gives 5 % 5
    // = 0, the first field again.
    for (std::size_t i = 1; i <= stops.size(); ++i) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      EXPECT_EQ(QApplication::focusWidget(), stops[i % stops.size()]) << i;
    }
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.isNull() || !dialog->isVisible(); }));
    // The window has to be active again before its focus can be read; the dialog's disappearance
    // alone does not ensure that.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == &window; }));
    EXPECT_EQ(QApplication::focusWidget(), opener);
  }
}

// The accepted range and precision, in hundredths of a percent: "0,25" gives 25, "12,5" gives 1250
// and "100" gives 10000, which is still allowed. "100,5" is above the range, "12,345" has a third
// decimal, and an empty field has no rate; these three give no schedule.
TEST_F(DialogHost, ClinicFeeBaseRateTable) {
  struct Case {
    QString typed;
    std::optional<std::uint16_t> saved;
  };
  for (const Case& c : std::vector<Case>{{QString(), std::nullopt},
                                         {u"100,5"_qs, std::nullopt},
                                         {u"12,345"_qs, std::nullopt},
                                         {u"100"_qs, 10000},
                                         {u"0,25"_qs, 25},
                                         {u"12,5"_qs, 1250}}) {
    // A new dialog for each case, opened at 500: a refused text must empty the result, not fall
    // back to the rate the dialog started with.
    RedevanceDialog dialog(&window, fee(500));
    dialog.present();
    typeInto(dialog.baseInput()->lineEdit(), c.typed);
    const auto schedule = dialog.schedule();
    EXPECT_EQ(schedule ? std::optional(schedule->base_rate) : std::nullopt, c.saved) << c.typed.toStdString();
    // The button must agree with schedule(), so a text that gives no schedule cannot be confirmed.
    EXPECT_EQ(confirmEnabled(dialog), c.saved.has_value()) << c.typed.toStdString();
    dialog.reject();
  }
  // The base rate's caption under its field.
  RedevanceDialog dialog(&window, fee(500));
  dialog.present();
  auto* caption = dialog.findChild<QLabel*>(u"billing.redevance.baseCaption"_qs);
  ASSERT_NE(caption, nullptr);
  EXPECT_EQ(caption->text(), u"Appliqué à toutes les interventions tant qu’aucun changement ne le remplace."_qs);
  EXPECT_TRUE(caption->isVisible());
  // Both corners are mapped to the dialog, since heights read from different parents could not be
  // compared.
  EXPECT_GT(caption->mapTo(&dialog, QPoint(0, 0)).y(), dialog.baseInput()->mapTo(&dialog, QPoint(0, 0)).y());
  dialog.reject();
}

// An incomplete row is not skipped: it empties the whole schedule until it has both a date and a
// rate, and two rows with one date do the same to the confirmation.
TEST_F(DialogHost, ClinicFeeRowsNeedDistinctCompleteDatesAndSaveSorted) {
  RedevanceDialog dialog(&window, fee(1000));
  dialog.present();
  dialog.addChange();
  EXPECT_FALSE(dialog.schedule()) << "a row without date nor rate";
  dialog.setChangeRate(0, 1500);
  EXPECT_FALSE(dialog.schedule());
  // Only digits are typed, day first: 01092025 is 1 September 2025. The field adds the slashes
  // itself, as the text read back at the end shows.
  typeInto(dialog.row(0)->dateInput()->lineEdit(), u"01092025"_qs);
  ASSERT_TRUE(dialog.schedule());

  dialog.addChange();
  // Repeats the first row's date with a valid rate beside it, so the duplicate is the only thing
  // that blocks the dialog.
  typeInto(dialog.row(1)->dateInput()->lineEdit(), u"01092025"_qs);
  typeInto(dialog.row(1)->rateInput()->lineEdit(), u"8"_qs);
  EXPECT_TRUE(dialog.duplicateDates());
  EXPECT_FALSE(dialog.duplicateNotice()->isHidden());
  EXPECT_FALSE(confirmEnabled(dialog));
  typeInto(dialog.row(1)->dateInput()->lineEdit(), u"15012025"_qs);
  EXPECT_TRUE(dialog.duplicateNotice()->isHidden());

  // Rows entered out of order are saved earliest first; removing a row keeps the other's text.
  const auto schedule = dialog.schedule();
  ASSERT_TRUE(schedule);
  ASSERT_EQ(schedule->changes.size(), 2u);
  // The second row, 15 January at "8" (800), now comes before the first row, 1 September at 1500.
  EXPECT_EQ(schedule->changes[0].date, (api::CalendarDate{2025, 1, 15}));
  EXPECT_EQ(schedule->changes[0].rate, 800);
  EXPECT_EQ(schedule->changes[1].rate, 1500);
  // Rows are found by a number that stays theirs, not by position: after row 0 is removed, row(0)
  // is null and row(1) is still the same row.
  QTest::mouseClick(dialog.row(0)->removeButton(), Qt::LeftButton);
  EXPECT_EQ(dialog.row(0), nullptr);
  EXPECT_EQ(dialog.row(1)->dateInput()->lineEdit()->text(), u"15/01/2025"_qs);
  EXPECT_EQ(dialog.schedule()->changes.size(), 1u);
}

// Qt puts a new widget at the end of the window's focus chain, so rows created after the add
// button would come after it unless the dialog reorders them.
TEST_F(DialogHost, ClinicFeeNewRowsComeBeforeTheAddButtonInTabOrder) {
  RedevanceDialog dialog(&window, fee(1000));
  dialog.present();
  dialog.addChange();
  dialog.addChange();
  // Finds the next widget where Tab would stop, passing over those that are disabled, hidden or
  // without a Tab policy. It moves at least once, so the widget it starts from is not returned at
  // once.
  const auto next = [](QWidget* w, bool forward) {
    do {
      w = forward ? w->nextInFocusChain() : w->previousInFocusChain();
    } while ((w->focusPolicy() & Qt::TabFocus) == 0 || !w->isEnabled() || w->isHidden());
    return w;
  };
  QWidget* at = dialog.baseInput()->lineEdit();
  for (int id : {0, 1}) {
    for (QWidget* expected : {static_cast<QWidget*>(dialog.row(id)->dateInput()->lineEdit()),
                              static_cast<QWidget*>(dialog.row(id)->rateInput()->lineEdit()),
                              static_cast<QWidget*>(dialog.row(id)->removeButton())}) {
      at = next(at, true);
      EXPECT_EQ(at, expected) << "row " << id;
    }
  }
  EXPECT_EQ(next(at, true), dialog.addButton());
  EXPECT_EQ(next(dialog.addButton(), false), dialog.row(1)->removeButton()) << "Shift+Tab comes back to the new row";
}

// Opens one short of the default limit of 24. The dialog is not presented, so the checks read
// isHidden(), the widget's own flag; isVisible() would be false under an unshown dialog.
TEST_F(DialogHost, ClinicFeeStopsAtTheMaximum) {
  std::vector<api::RedevanceChange> changes;
  // Each change gets its own day, 1 to 23 January 2024, so no duplicate date interferes with the
  // limit.
  for (std::uint32_t d = 1; d <= 23; ++d) changes.push_back({{2024, 1, d}, 100});
  RedevanceDialog dialog(&window, fee(0, changes));
  EXPECT_TRUE(dialog.limitNotice()->isHidden());
  EXPECT_TRUE(dialog.addButton()->isEnabled());
  dialog.addChange();
  EXPECT_FALSE(dialog.limitNotice()->isHidden());
  EXPECT_EQ(dialog.limitNotice()->message(), u"Vous avez atteint le nombre maximal de changements (24)."_qs);
  EXPECT_FALSE(dialog.addButton()->isEnabled());
  // Called directly, past the disabled button: the dialog itself must refuse a 25th row, and the
  // count stays at 24.
  dialog.addChange();
  EXPECT_EQ(dialog.changes().size(), 24u);
}

// Each object below is built on earlier ones and destroyed in reverse, so the cards go before the
// store they show. The checks run once before any answer and once after both.
TEST_F(DialogHost, CardsFollowTheStore) {
  FakeCore core;
  CoreSyncRepository sync(core.client());
  SyncMonitor monitor(sync);
  LocalChanges changes;
  BillingRepository repository(core.client(), monitor, changes);
  BillingProfileStore store(repository);
  BillingProfileCard card(store, &window);
  int actions = 0;
  BillingProfileSummaryCard summary(store, [&] { ++actions; }, &window);
  EXPECT_EQ(card.profileButton()->label(), u"Définir le profil"_qs);
  EXPECT_FALSE(card.redevanceButton()->isEnabled());
  EXPECT_TRUE(card.lines()->redevanceText()->isHidden());

  // Both requests are already waiting at this point, without a click on either card.
  core.take<api::Fn::billing_profile>()->answer(api::BillingProfileState{
      api::BillingProfile{Specialty::anesthesia, ConventionSector::two, PracticeOption::optam},
      api::TariffGrid{2, "Grille 2"}});
  // The card reads 12,5 % from the 1250 that fee() sets as the state's own rate; the two dated
  // changes only add to the count on the line below.
  core.take<api::Fn::billing_redevance>()->answer(fee(1250, {{{2025, 1, 1}, 1000}, {{2025, 6, 1}, 900}}));
  deliver();
  EXPECT_EQ(card.profileButton()->label(), u"Modifier le profil"_qs);
  EXPECT_EQ(summary.button()->label(), u"Modifier"_qs);
  EXPECT_EQ(card.lines()->profileText()->text(), u"Anesthésie-réanimation · Secteur 2 · OPTAM"_qs);
  EXPECT_EQ(card.lines()->gridText()->text(), u"Grille tarifaire\u202F: Grille 2"_qs);
  EXPECT_EQ(card.lines()->redevanceText()->text(), AppLocalizations::fr().billingRedevanceCurrent(u"12,5\u00A0%"_qs));
  EXPECT_EQ(card.lines()->changesText()->text(), u"2 changements de taux datés"_qs);
  EXPECT_TRUE(card.redevanceButton()->isEnabled());
  // A click on the summary's button must run the callback given to the card, exactly once.
  QTest::mouseClick(summary.button(), Qt::LeftButton);
  EXPECT_EQ(actions, 1);
}

// A base rate of zero without changes is worded as the absence of a fee, not as 0 %, and the line
// for changes is hidden. An empty profile state gives the invitation to fill it in.
TEST_F(DialogHost, NoClinicFeeReadsAsSuch) {
  FakeCore core;
  CoreSyncRepository sync(core.client());
  SyncMonitor monitor(sync);
  LocalChanges changes;
  BillingRepository repository(core.client(), monitor, changes);
  BillingProfileStore store(repository);
  BillingSummaryLines lines(store, &window);
  core.take<api::Fn::billing_profile>()->answer(api::BillingProfileState{});
  core.take<api::Fn::billing_redevance>()->answer(fee(0));
  deliver();
  EXPECT_EQ(lines.redevanceText()->text(), u"Aucune redevance"_qs);
  EXPECT_TRUE(lines.changesText()->isHidden());
  EXPECT_EQ(lines.profileText()->text(),
            u"Indiquez votre spécialité et votre secteur conventionnel pour calculer le tarif des actes."_qs);
}

}  // namespace
}  // namespace client::procedure_log
