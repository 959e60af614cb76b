// The CCAM page and its act sheet over the fake core: the layouts at the four widths,
// Escape's order, what adding to the simulation says, favourites with "Annuler", the
// search field's keys, the list's states; the sheet's history, tariffs with and without a
// grid, phases, modifier effects, related acts with their dialog, and a new act loading
// against the same act reloading.
#include <gtest/gtest.h>

#include <QtTest/qtest.h>
#include <QtWidgets/qboxlayout.h>
#include <QtWidgets/qlabel.h>

#include <optional>
#include <string>
#include <vector>

#include "design_system/actions.h"
#include "design_system/data.h"
#include "design_system/display_zoom.h"
#include "design_system/feedback.h"
#include "design_system/forms.h"
#include "design_system/layout.h"
#include "design_system/overlays.h"
#include "modules/procedure_log/presentation/ccam/explorer/act_list.h"
#include "modules/procedure_log/presentation/ccam/explorer/act_rows.h"
#include "modules/procedure_log/presentation/ccam/explorer/act_sheet.h"
#include "modules/procedure_log/presentation/ccam/explorer/ccam_explorer_controller.h"
#include "modules/procedure_log/presentation/ccam/explorer/ccam_page.h"
#include "modules/procedure_log/presentation/ccam/explorer/chapter_breadcrumb.h"
#include "modules/procedure_log/presentation/ccam/favorites/favorite_toggle.h"
#include "modules/procedure_log/presentation/ccam/explorer/related_acts.h"
#include "modules/procedure_log/presentation/ccam/favorites/favorite_chapters_controller.h"
#include "modules/procedure_log/presentation/ccam/simulator/simulation_controller.h"
#include "modules/procedure_log/presentation/ccam/tests/ccam_fixtures.h"
#include "modules/procedure_log/presentation/journal/procedure_draft_inbox.h"
#include "l10n/generated/app_localizations.h"

namespace client::procedure_log {
namespace {

using api::Fn;
using ccam_testing::act;
using ccam_testing::chapter;
using ccam_testing::details;
using ccam_testing::listing;
using client::testing::deliver;

// Tests start from a page that is already loaded. SetUp answers the core's first calls before the
// view exists, so a test can act at once and take only the calls it causes itself. The controllers
// sit in optionals because they need services from the base fixture and must be built in order,
// the simulation first.
struct PageFixture : ccam_testing::CcamServices {
  ProcedureDraftInbox inbox;
  std::optional<SimulationController> simulation;
  std::optional<CcamExplorerController> explorer;
  std::optional<FavoriteChaptersController> favorites;
  std::unique_ptr<QWidget> window;
  SnackBarHost* messenger = nullptr;
  CcamView* view = nullptr;
  int entriesOpened = 0;

  void SetUp() override {
    simulation.emplace(s.billing, s.catalogs, s.profile, s.entries, inbox, api::CalendarDate{2025, 6, 1});
    // This local hides the inherited tariffDate(). The simulation itself is the notifier here, and
    // the lambda reads its date on each call instead of keeping a copy, so simulation->setDate()
    // is enough to make the explorer reload.
    const auto tariffDate = [this] { return TariffDate{*simulation, [this] { return simulation->date(); }}; };
    explorer.emplace(s.catalogRepository, s.profile, tariffDate());
    favorites.emplace(favoritesRepository, tariffDate());
    // The calls answered here were made while the controllers above were being built, as no view
    // exists yet. The answers reach the controllers with the deliver() that follows.
    core().take<Fn::reference_info>()->answer(api::ReferenceInfo{"CCAM", 78, api::CalendarDate{2025, 1, 1}, {}, 8, false});
    // An empty path stands for the root. The tests lean on this listing's order and content: two
    // chapters, then NFMC003 and ZZLP025, whose labels are the only ones known until details are
    // answered.
    core().take<Fn::reference_chapter>()->answer(std::optional<api::ReferenceChapterListing>(
        listing({}, {chapter(1, "01", "Système nerveux"), chapter(14, "14", "Appareil digestif")},
                {act("NFMC003", "Genou", api::ActKind::isolated, 12345), act("ZZLP025", "Complément",
                                                                            api::ActKind::complementary)})));
    // Chapter 14 is also one of the root chapters, so it has two rows in the list, one under each
    // heading.
    core().take<Fn::favorite_chapters>()->answer(std::vector<api::ReferenceChapter>{chapter(14, "14", "Appareil digestif")});
    deliver();
    window = std::make_unique<QWidget>();
    auto* layout = new QVBoxLayout(window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    view = new CcamView(*explorer, *favorites, *simulation, s.profile, [this] { ++entriesOpened; }, std::nullopt,
                        window.get());
    layout->addWidget(view);
    // The host is a child of the window but is not put in its layout, so it takes no room from the
    // view and the view's width stays the window's.
    messenger = new SnackBarHost(window.get());
    setWidth(1300);
    window->show();
    QCoreApplication::processEvents();
  }
  // The view is built on the three controllers, so it goes first, with the window. The simulation
  // is disposed last because the explorer and the favourites both follow its date.
  void TearDown() override {
    window.reset();
    favorites->dispose();
    explorer->dispose();
    simulation->dispose();
  }
  // The layout has no margins, so the width given here is also the view's. It is in logical
  // pixels, which dp() scales by the display zoom, and the events are processed so that the new
  // layout is in place on return.
  void setWidth(double logical) {
    window->resize(dp(logical), dp(800));
    QCoreApplication::processEvents();
  }
  // Answers the details call that selecting an act has made; without a waiting call the assertion
  // fails. An ASSERT in a helper leaves the helper alone, so the calling test still runs on after
  // a failure.
  void answerDetails(const api::ReferenceActDetails& record) {
    auto call = core().take<Fn::reference_act_details>();
    ASSERT_TRUE(call);
    call->answer(std::optional<api::ReferenceActDetails>(record));
    deliver();
    // The replaced body goes now, so that lookups see only the one shown.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  // Looked up afresh on each use, since the button comes and goes with the width: it is null in
  // the wide layout, where the panel is already beside the list.
  AppButton* openButton() { return view->header()->findChild<AppButton*>(QStringLiteral("ccam.openSimulation")); }
};

TEST_F(PageFixture, LayoutsFollowTheWidth) {
  struct Case {
    double width;
    bool wide, narrow, panel;
  };
  // The widths go down through the three layouts in one window, so each case also checks the
  // change from the layout before it. 1150 and 1100 are both in the middle one, neither wide nor
  // narrow, where the panel is absent until it is opened.
  for (const Case& c : std::vector<Case>{{1300, true, false, true},
                                         {1150, false, false, false},
                                         {1100, false, false, false},
                                         {700, false, true, false}}) {
    setWidth(c.width);
    SCOPED_TRACE(c.width);
    EXPECT_EQ(view->wide(), c.wide);
    EXPECT_EQ(view->narrow(), c.narrow);
    EXPECT_EQ(view->sides()->panel() != nullptr, c.panel);
    if (c.panel) {
      EXPECT_TRUE(view->sides()->panelBeside());
    }
    EXPECT_EQ(openButton() != nullptr, !c.wide);
    // List and sheet side by side unless narrow, where the sheet waits for an act.
    EXPECT_EQ(view->sheet()->isVisible(), !c.narrow);
    if (!c.narrow) {
      EXPECT_EQ(view->list()->width(), dp(CcamView::kListWidth));
    }
  }
  // 700: the sheet covers the list once an act opens; Escape returns to the list.
  view->openAct("nfmc003");
  // The code was given in lower case and is selected in upper case. The selection and the sheet's
  // opening do not wait for the details, which are still unanswered here.
  EXPECT_EQ(explorer->selectedCode(), "NFMC003");
  EXPECT_TRUE(view->sheet()->isVisible());
  EXPECT_FALSE(view->list()->isVisible());
  QTest::keyClick(view, Qt::Key_Escape);
  EXPECT_FALSE(view->sheet()->isVisible());
  EXPECT_TRUE(view->list()->isVisible());

  // 1100: "Simulation" opens the panel over the right side.
  setWidth(1100);
  // At this width panel() turns non-null only once the simulation is opened, and panelBeside()
  // tells this covering panel from the one at 1300.
  view->openSimulation();
  ASSERT_NE(view->sides()->panel(), nullptr);
  EXPECT_FALSE(view->sides()->panelBeside());
}

// Width 700 is used because there both the sheet and the simulator are overlays that Escape can
// close, one per key press. The third press finds nothing open and must leave things as they are.
TEST_F(PageFixture, EscapeClosesTheSimulatorFirstThenTheSheet) {
  setWidth(700);
  view->openAct("NFMC003");
  view->openSimulation();
  QTest::keyClick(view, Qt::Key_Escape);
  EXPECT_FALSE(view->simulationOpen());
  EXPECT_TRUE(view->sheetOpen()) << "the sheet stays as it was";
  QTest::keyClick(view, Qt::Key_Escape);
  EXPECT_FALSE(view->sheetOpen());
  QTest::keyClick(view, Qt::Key_Escape);
  EXPECT_FALSE(view->sheetOpen());
}

TEST_F(PageFixture, AddingSaysWhatTheLayoutDoesNotShow) {
  // Wide: the panel shows the act, no message.
  view->toggleAct("NFMC003");
  EXPECT_TRUE(simulation->contains(u"NFMC003"_qs));
  // No details were answered, so the label can only come from the root listing given in SetUp.
  EXPECT_EQ(simulation->labelOf(u"NFMC003"_qs), u"Genou"_qs) << "the list's label goes with the act";
  EXPECT_TRUE(messenger->message().isEmpty());
  // Again: taken out.
  view->toggleAct("NFMC003");
  EXPECT_FALSE(simulation->contains(u"NFMC003"_qs));

  // Out of the wide layout the panel is not in view, so the message takes its place, and its
  // button opens the panel.
  setWidth(1100);
  view->toggleAct("NFMC003");
  EXPECT_EQ(messenger->message(), u"NFMC003 ajouté à la simulation"_qs);
  EXPECT_EQ(messenger->actionLabel(), u"Afficher"_qs);
  QTest::mouseClick(messenger->actionButton(), Qt::LeftButton);
  EXPECT_TRUE(view->simulationOpen());
  // A dismissed message may be either emptied or just hidden with its text kept; both are
  // accepted.
  EXPECT_TRUE(messenger->message().isEmpty() || !messenger->isVisible());

  // The 31st act is refused with its message.
  view->closeOverlay();
  // The condition is on the simulation's size and not on i, because NFMC003 is already in it: 29
  // codes, AAAA001 to AAAA029, bring it to 30. The arg() call pads the number with zeros to three
  // digits, so 7 gives AAAA007.
  for (int i = 1; simulation->acts().size() < SimulationController::kMaxActs; ++i)
    simulation->add(QStringLiteral("AAAA%1").arg(i, 3, 10, QLatin1Char('0')));
  view->toggleAct("ZZLP025");
  EXPECT_EQ(messenger->message(), u"Une simulation compte 30 actes au plus."_qs);
  EXPECT_EQ(simulation->acts().size(), 30u);
  ASSERT_NE(openButton(), nullptr);
  EXPECT_EQ(openButton()->label(), u"Simulation · 30"_qs);
}

TEST_F(PageFixture, ARemovedFavouriteComesBackWithAnnuler) {
  view->toggleFavorite(chapter(14, "14", "Appareil digestif"));
  // The chapter leaves the favourites at once, before the core has answered the call taken below.
  EXPECT_FALSE(favorites->contains(14));
  EXPECT_EQ(messenger->message(), u"Chapitre retiré des favoris"_qs);
  auto removed = core().take<Fn::set_chapter_favorite>();
  EXPECT_FALSE(removed->args().favorite);
  removed->answer();
  deliver();
  // A successful change makes the controller read the favourites again. The empty list confirms
  // the removal, so chapter 14 can only return through the button.
  core().take<Fn::favorite_chapters>()->answer(std::vector<api::ReferenceChapter>{});
  deliver();
  QTest::mouseClick(messenger->actionButton(), Qt::LeftButton);
  EXPECT_TRUE(favorites->contains(14));
  EXPECT_TRUE(core().take<Fn::set_chapter_favorite>()->args().favorite);

  // A refusal is said.
  view->toggleFavorite(chapter(1, "01", "Système nerveux"));
  core().take<Fn::set_chapter_favorite>()->fail(api::CoreErrorCode::storage);
  deliver();
  EXPECT_FALSE(messenger->message().isEmpty());
  // The message must differ from the removal's, otherwise that earlier text, still in the host,
  // could pass for the refusal.
  EXPECT_NE(messenger->message(), u"Chapitre retiré des favoris"_qs);
}

TEST_F(PageFixture, TheSearchFieldsKeysMoveOpenAndAdd) {
  // In the narrow layout selecting and opening can be told apart: the arrow keys change the
  // selection while the sheet stays closed, and Return opens it.
  setWidth(700);
  SearchField* field = view->list()->searchField();
  field->setFocus();
  QTest::keyClick(field, Qt::Key_Down);
  // With nothing selected, Down goes to the first act and passes over the headings, the favourite
  // and the chapters that come before it in the list.
  EXPECT_EQ(explorer->selectedCode(), "NFMC003");
  answerDetails(details("NFMC003", "Genou"));
  EXPECT_FALSE(view->sheetOpen());
  QTest::keyClick(field, Qt::Key_Down);
  EXPECT_EQ(explorer->selectedCode(), "ZZLP025");
  QTest::keyClick(field, Qt::Key_Up);
  EXPECT_EQ(explorer->selectedCode(), "NFMC003");
  QTest::keyClick(field, Qt::Key_Return);
  EXPECT_TRUE(view->sheetOpen());
  // At 700 the opened sheet covers the list and the field with it, and a hidden widget cannot hold
  // the focus. The check matters where the field is still visible: Return must not take the focus
  // from it.
  EXPECT_TRUE(field->hasFocus() || !field->isVisible());
  view->closeOverlay();
  field->setFocus();
  QTest::keyClick(field, Qt::Key_Return, Qt::ControlModifier);
  EXPECT_TRUE(simulation->contains(u"NFMC003"_qs));
}

TEST_F(PageFixture, TheListShowsFavouritesAtTheRootOnlyAndSaysWhenNothingMatches) {
  const auto titles = [this] {
    std::vector<QString> out;
    for (const auto& e : view->list()->rowsView()->rows().entries()) out.push_back(e.title);
    return out;
  };
  // The acts directly under the root follow the chapters without a heading of their own.
  EXPECT_EQ(titles(), (std::vector<QString>{u"Favoris"_qs, u"Appareil digestif"_qs, u"Chapitres"_qs,
                                            u"Système nerveux"_qs, u"Appareil digestif"_qs, u"Genou"_qs,
                                            u"Complément"_qs}));
  ASSERT_NE(view->list()->breadcrumb(), nullptr);
  EXPECT_EQ(view->list()->breadcrumb()->favoriteToggle(), nullptr) << "no star at the root";

  view->openChapter(14);
  core().take<Fn::reference_chapter>()->answer(std::optional<api::ReferenceChapterListing>(
      listing({chapter(14, "14", "Appareil digestif")}, {}, {act("HMFC004", "Cholécystectomie")})));
  deliver();
  // Chapter 14 is still a favourite, as its star shows below, but inside a chapter the favourites
  // section is left out, and without subchapters there is no "Chapitres" heading either.
  EXPECT_EQ(titles(), std::vector<QString>{u"Cholécystectomie"_qs});
  ASSERT_NE(view->list()->breadcrumb()->favoriteToggle(), nullptr);
  EXPECT_TRUE(view->list()->breadcrumb()->favoriteToggle()->favorite());

  // A query of spaces is no search; a query matching nothing says so, quoting it.
  QTest::keyClicks(view->list()->searchField(), u"  <b>xyz "_qs);
  EXPECT_EQ(view->list()->caption(), QString()) << "nothing while loading with no result";
  (void)QTest::qWaitFor([this] { return core().waiting(Fn::search_reference_acts); }, 5000);
  // The search call does not go out as the keys are typed, hence the wait above before it is
  // taken.
  core().take<Fn::search_reference_acts>()->answer(std::vector<api::ReferenceAct>{});
  deliver();
  auto* none = qobject_cast<EmptyState*>(view->list()->content());
  ASSERT_NE(none, nullptr);
  // The query is quoted without its outer spaces: "  <b>xyz " becomes "<b>xyz".
  EXPECT_EQ(none->titleLabel()->text(), AppLocalizations::fr().ccamNoResults(u"<b>xyz"_qs));
  EXPECT_TRUE(none->titleLabel()->text().startsWith(u"Aucun acte ne correspond à «"_qs));
  // A QLabel left to detect the format could read "<b>" as markup and drop it from the quoted
  // query. Plain text shows it as typed.
  EXPECT_EQ(none->titleLabel()->textFormat(), Qt::PlainText);
  EXPECT_EQ(view->list()->caption(), u"0 résultats"_qs);
  EXPECT_EQ(view->list()->breadcrumb(), nullptr);
}

// ---------------------------------------------------------------- the sheet

struct SheetFixture : PageFixture {
  ActSheet* sheet() { return view->sheet(); }
  // Searches the whole sheet at any depth, by exact object name: "ccam.sheet.gridPrice" does not
  // match "ccam.sheet.gridPrice.mine", so the two are counted apart.
  template <class T = QWidget>
  std::vector<T*> named(const QString& name) {
    std::vector<T*> out;
    for (T* w : sheet()->findChildren<T*>(name)) out.push_back(w);
    return out;
  }
  // Gives one flat list for all the widgets so named: a widget's own text if it is a label, then
  // the labels inside it. Where one widget ends and the next begins is lost, so tests look for
  // texts or compare their positions.
  QStringList texts(const QString& name) {
    QStringList out;
    for (QWidget* w : named(name)) {
      if (auto* label = qobject_cast<QLabel*>(w)) out << label->text();
      for (QLabel* l : w->findChildren<QLabel*>()) out << l->text();
    }
    return out;
  }
  // Opens the act by the record's own code, then answers with that record. A test that shows a
  // second record gives it another code, so that it opens as a new act.
  void show(const api::ReferenceActDetails& record) {
    view->openAct(record.code);
    answerDetails(record);
    ASSERT_EQ(sheet()->bodyKind(), u"sheet"_qs);
  }
  // The user's grid is 3. Phase 0 costs 10000 there and 9000 in grid 1. Phase 1, from 18 years,
  // has a price in grid 1 alone, so for this user it has none.
  static api::ReferenceActDetails priced() {
    auto d = details("NFMC003", "Genou");
    d.grid = api::TariffGrid{3, "Secteur 1"};
    d.activities = {api::ReferenceActivity{
        1,
        {api::ReferencePhase{0, {}, {}, 10000, {{api::TariffGrid{1, "Secteur 2"}, 9000}, {api::TariffGrid{3, "Secteur 1"}, 10000}}},
         api::ReferencePhase{1, 18, {}, {}, {{api::TariffGrid{1, "Secteur 2"}, 500}}}},
        {},
        {}}};
    return d;
  }
};

TEST_F(SheetFixture, HistoryShowsOnlyWithSeveralVersionsNewestFirst) {
  // The builder gives one version and a short label equal to the label, the two cases in which the
  // sheet leaves these parts out.
  show(details("NFMC003", "Genou"));
  EXPECT_TRUE(named(QStringLiteral("ccam.sheet.history")).empty());
  EXPECT_TRUE(named(QStringLiteral("ccam.sheet.shortLabel")).empty()) << "the short label equals the label";
  auto three = details("NFCA001", "Genou actuel");
  three.short_label = "Genou";
  // The record lists its versions oldest first, so finding 2025 on the first line shows that the
  // sheet reverses them. That version has no end date and reads "Depuis le".
  three.versions = {{api::CalendarDate{2018, 1, 1}, api::CalendarDate{2019, 12, 31}, "Genou ancien", 1000},
                    {api::CalendarDate{2020, 1, 1}, api::CalendarDate{2024, 12, 31}, "Genou actuel", 1100},
                    {api::CalendarDate{2025, 1, 1}, {}, "Genou actuel", 1200}};
  show(three);
  auto history = named<Disclosure>(QStringLiteral("ccam.sheet.history"));
  ASSERT_EQ(history.size(), 1u);
  EXPECT_EQ(history.front()->header()->title(), u"Historique (3)"_qs);
  EXPECT_FALSE(history.front()->isOpen());
  QStringList lines;
  // The labels can be read while the section is closed, because its content exists before it is
  // opened.
  for (QLabel* l : history.front()->child()->findChildren<QLabel*>()) lines << l->text();
  EXPECT_EQ(lines.front(), u"Depuis le 01/01/2025"_qs);
  EXPECT_TRUE(lines.contains(u"Genou ancien"_qs));
  EXPECT_EQ(texts(QStringLiteral("ccam.sheet.shortLabel")), QStringList{u"Libellé abrégé\u202F: Genou"_qs});
}

TEST_F(SheetFixture, TariffsWithAndWithoutTheUsersGrid) {
  show(priced());
  // Phases 0 and 1 each have a line; an unpriced phase says so.
  const QStringList lines = texts(QStringLiteral("ccam.sheet.tariff"));
  EXPECT_TRUE(lines.contains(u"Activité 1 · Phase 0"_qs));
  EXPECT_TRUE(lines.contains(u"Activité 1 · Phase 1"_qs));
  EXPECT_TRUE(lines.contains(u"À partir de 18 ans"_qs));
  EXPECT_TRUE(lines.contains(u"Non tarifé dans votre grille"_qs));
  EXPECT_EQ(named<AmountText>(QStringLiteral("")).size() >= 1, true);
  // One row and not two: grid 3 appears among the prices of phase 0 but not of phase 1.
  EXPECT_EQ(named(QStringLiteral("ccam.sheet.gridPrice.mine")).size(), 1u);
  EXPECT_TRUE(named(QStringLiteral("ccam.sheet.defineProfile")).empty());

  // No grid: the notice and "Définir le profil", no price on the lines, every grid listed.
  auto none = priced();
  none.code = "NFCA001";
  // Phase 0 keeps its 10000 in the record, so the checks below prove that the sheet hides the
  // price for want of a grid, not for want of a value.
  none.grid.reset();
  none.activities.front().phases.pop_back();
  show(none);
  EXPECT_EQ(named(QStringLiteral("ccam.sheet.defineProfile")).size(), 1u);
  const QStringList bare = texts(QStringLiteral("ccam.sheet.tariff"));
  EXPECT_EQ(bare, QStringList{u"Activité 1"_qs}) << "one phase: the activity alone, no price";
  for (QWidget* line : named(QStringLiteral("ccam.sheet.tariff"))) EXPECT_TRUE(line->findChildren<AmountText*>().empty());
  // Both prices of the remaining phase, grids 1 and 3, are listed, and neither is marked as the
  // user's.
  EXPECT_EQ(named(QStringLiteral("ccam.sheet.gridPrice")).size(), 2u);
  EXPECT_TRUE(named(QStringLiteral("ccam.sheet.gridPrice.mine")).empty());
}

TEST_F(SheetFixture, ModifierEffectsInTheUsersGrid) {
  auto record = priced();
  struct Case {
    std::string code;
    std::optional<std::uint32_t> coefficient;
    std::optional<std::int64_t> amount;
    QString effect;  // empty: none shown
  };
  // Coefficients are in thousandths and amounts in cents. 1075 is 75 thousandths above 1000, hence
  // +7,5 %; 800 is 200 below, hence −20 %; 2000 is 20 €. A coefficient of 1000 without an amount
  // is said to have no effect, while F, with neither value, shows nothing at all. G shows both
  // parts, the percentage first.
  const std::vector<Case> cases{{"A", 1200, {}, u"+20\u00A0%"_qs},        {"B", 1075, {}, u"+7,5\u00A0%"_qs},
                                {"C", 800, {}, u"\u221220\u00A0%"_qs},     {"D", 1000, 2000, u"+20\u00A0€"_qs},
                                {"E", 1000, {}, u"Sans effet sur le tarif"_qs}, {"F", {}, {}, QString()},
                                {"G", 1200, 500, u"+20\u00A0% +5\u00A0€"_qs}};
  for (const Case& c : cases)
    record.activities.front().modifiers.push_back(api::ReferenceModifier{c.code, "Modificateur " + c.code, c.coefficient, c.amount});
  show(record);
  const auto rows = named(QStringLiteral("ccam.sheet.modifier"));
  ASSERT_EQ(rows.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    // The rows follow the record's order, so index i pairs each row with its case. A missing label
    // counts as an empty text, which is what F expects.
    auto* effect = rows[i]->findChild<QLabel*>(QStringLiteral("ccam.sheet.modifierEffect"));
    EXPECT_EQ(effect ? effect->text() : QString(), cases[i].effect) << cases[i].code;
  }
  // Without a grid no effect shows.
  record.code = "NFCA001";
  record.grid.reset();
  show(record);
  // The count covers the whole sheet. It would still find the first record's effects if
  // answerDetails() had not destroyed the replaced body.
  EXPECT_EQ(sheet()->findChildren<QLabel*>(QStringLiteral("ccam.sheet.modifierEffect")).size(), 0);
}

// Each activity lists its own modifiers under its heading.
TEST_F(SheetFixture, ModifiersUnderTheirActivities) {
  auto record = priced();
  record.activities.push_back(record.activities.front());
  // Activity 4 has its own heading, with the anaesthesia wording. The modifier codes below avoid 1
  // and 4, so no modifier can be taken for an activity.
  record.activities[1].code = 4;
  const auto modifier = [](const char* code) { return api::ReferenceModifier{code, std::string("Libellé ") + code, {}, {}}; };
  record.activities[0].modifiers = {modifier("J"), modifier("K")};
  record.activities[1].modifiers = {modifier("3"), modifier("A")};
  show(record);
  const QStringList shown = texts(QStringLiteral("ccam.sheet.modifiers"));
  // Compares whole texts, so "3" finds the modifier's code and not a label containing a 3. A
  // missing text gives -1, which would pass the "less than" checks below; the two headings are
  // therefore asserted to be present first.
  const auto at = [&](const QString& text) { return shown.indexOf(text); };
  const QString anaesthesia = u"Activité "_qs + AppLocalizations::fr().actActivityAnesthesia(u"4"_qs);
  ASSERT_GE(at(u"Activité 1"_qs), 0) << shown.join(u" | "_qs).toStdString();
  ASSERT_GE(at(anaesthesia), 0) << shown.join(u" | "_qs).toStdString();
  EXPECT_LT(at(u"Activité 1"_qs), at(u"K"_qs));
  EXPECT_LT(at(u"K"_qs), at(anaesthesia));
  EXPECT_LT(at(anaesthesia), at(u"3"_qs));
  // A count of one shows that K is not repeated under the second activity.
  EXPECT_EQ(shown.count(u"K"_qs), 1);
  EXPECT_EQ(shown.count(u"3"_qs), 1);
}

TEST_F(SheetFixture, TwelveIncompatibleActsShowEightAndTheDialogFollowsOne) {
  auto record = details("HMFC004", "Cholécystectomie");
  for (int i = 1; i <= 12; ++i)
    record.incompatible_acts.push_back({QStringLiteral("HMFA%1").arg(i, 3, 10, QLatin1Char('0')).toStdString(),
                                        i == 7 ? "Laparotomie" : "Autre"});
  show(record);
  EXPECT_EQ(named(QStringLiteral("ccam.sheet.relatedRow")).size(), 8u);
  auto buttons = named<AppTextButton>(QStringLiteral("ccam.sheet.showAll"));
  ASSERT_EQ(buttons.size(), 1u);
  EXPECT_EQ(buttons.front()->label(), u"Tout afficher (12)"_qs);
  QTest::mouseClick(buttons.front(), Qt::LeftButton);
  auto* dialog = window->findChild<RelatedActsDialog*>();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->shownCodes().size(), 12u);
  // The filter ignores case, as "lapa" finds "Laparotomie", the label given to the seventh act
  // alone.
  QTest::keyClicks(dialog->filter(), u"lapa"_qs);
  EXPECT_EQ(dialog->shownCodes(), std::vector<std::string>{"HMFA007"});
  // Its toggle adds the act; its row opens it by following.
  dialog->rows()->delegate().actToggled("HMFA007");
  EXPECT_TRUE(simulation->contains(u"HMFA007"_qs));
  // Row 0 is counted among the filtered rows, so it is HMFA007 and not HMFA001.
  dialog->rows()->activate(0);
  deliver();
  EXPECT_EQ(explorer->selectedCode(), "HMFA007");
  // Following a related act puts the act being left in the history, and the back button returns to
  // it from there.
  EXPECT_EQ(explorer->history(), std::vector<std::string>{"HMFC004"});
  answerDetails(details("HMFA007", "Laparotomie"));
  ASSERT_NE(sheet()->backButton(), nullptr);
  EXPECT_TRUE(sheet()->backButton()->isVisible());
  QTest::mouseClick(sheet()->backButton(), Qt::LeftButton);
  EXPECT_EQ(explorer->selectedCode(), "HMFC004");
}

TEST_F(SheetFixture, ANewActLoadsInPlaceOfTheSheetTheSameActUnderTheBar) {
  show(details("NFMC003", "Genou"));
  EXPECT_FALSE(sheet()->progressShown());
  view->openAct("NFCA001");
  EXPECT_EQ(sheet()->bodyKind(), u"loading"_qs);
  EXPECT_TRUE(sheet()->progressShown());
  answerDetails(details("NFCA001", "Genou bis"));
  // Taken after the answer, once the loading body has been replaced. The pointer later proves that
  // the reload kept this very widget and did not build an equal one.
  QWidget* body = sheet()->body();
  // The same act again (a new date): the sheet stays, the bar runs.
  simulation->setDate(api::CalendarDate{2026, 1, 2});
  // The new date reloads the chapter listing as well as the act. Only the listing is answered
  // here, so the details call is still waiting and the bar must still run.
  core().take<Fn::reference_chapter>()->answer(std::optional<api::ReferenceChapterListing>(listing({}, {}, {})));
  deliver();
  EXPECT_EQ(sheet()->bodyKind(), u"sheet"_qs);
  EXPECT_EQ(sheet()->body(), body);
  EXPECT_TRUE(sheet()->progressShown());
  // Not in force at the new date.
  core().take<Fn::reference_act_details>()->answer(std::optional<api::ReferenceActDetails>());
  deliver();
  // An empty answer means that the act has no version at this date. Unlike a reload in progress,
  // it does replace the body.
  EXPECT_EQ(sheet()->bodyKind(), u"notInForce"_qs);
  EXPECT_EQ(sheet()->body()->findChild<QLabel*>() != nullptr, true);
  EXPECT_EQ(qobject_cast<EmptyState*>(sheet()->body())->titleLabel()->text(),
            u"NFCA001 n’est pas en vigueur à cette date."_qs);
}

}  // namespace
}  // namespace client::procedure_log
