// The simulator's views over the fake core: the act rows' toggle, the panel (empty state,
// results before the first answer, the failed quote, the profile card, sides only when
// bilateral, "Tout retirer" then "Annuler"), the act field (its options, stale answers,
// picking by Enter), the price breakdown's steps, the verdict's plurals and the
// surgery-type name dialog.
#include <gtest/gtest.h>

#include <QtTest/qtest.h>
#include <QtWidgets/qapplication.h>
#include <QtWidgets/qboxlayout.h>
#include <QtWidgets/qlabel.h>

#include "design_system/actions.h"
#include "design_system/feedback.h"
#include "design_system/forms.h"
#include "design_system/layout.h"
#include "design_system/overlays.h"
#include "design_system/selection.h"
#include "modules/procedure_log/presentation/ccam/simulator/coding_verdict_banner.h"
#include "modules/procedure_log/presentation/ccam/simulator/price_breakdown.h"
#include "modules/procedure_log/presentation/ccam/simulator/simulation_act_field.h"
#include "modules/procedure_log/presentation/ccam/simulator/simulation_panel.h"
#include "modules/procedure_log/presentation/ccam/simulator/simulation_toggle.h"
#include "modules/procedure_log/presentation/ccam/simulator/surgery_type_name_dialog.h"
#include "design_system/theme.h"
#include "simulation_fixture.h"
#include "ui_test.h"

namespace client::procedure_log {
namespace {

using namespace simulation_testing;

// Builds an act as a search would answer it. The label is derived from the code, so a test can
// predict the text an option carries: "NDCA003" gives "Libellé NDCA003". Without a price argument
// the act has no tariff at all, which is not the same as a price of 0.
api::ReferenceAct referenceAct(const std::string& code, std::optional<std::int64_t> price = std::nullopt) {
  api::ReferenceAct act;
  act.code = code;
  act.label = "Libellé " + code;
  act.price = price;
  return act;
}

// Keeps the order of the options, so a single comparison checks which acts are offered and in what
// order.
std::vector<QString> codesOf(const std::vector<SelectOption>& options) {
  std::vector<QString> codes;
  for (const auto& o : options) codes.push_back(o.code);
  return codes;
}

TEST_F(SimulationFixture, TheToggleFollowsTheSimulationAndRunsItsAction) {
  auto s = make();
  int pressed = 0;
  // The toggle watches "NDCA002" while the act is added below as "ndca002": the test passes only
  // if both spellings count as the same act.
  SimulationToggle toggle(*s, u"NDCA002"_qs, [&] { ++pressed; });
  EXPECT_FALSE(toggle.selected());
  EXPECT_EQ(toggle.toolTip(), u"Ajouter à la simulation"_qs);
  s->add(u"ndca002"_qs);
  EXPECT_TRUE(toggle.selected());
  EXPECT_EQ(toggle.toolTip(), u"Retirer de la simulation"_qs);
  EXPECT_EQ(toggle.iconColor(0), SimulationToggle::colorOf(true));
  // The click runs the callback and nothing else. The callback here only counts, so the act is
  // still in the simulation until clear() removes it, and the toggle then turns off without being
  // touched.
  QTest::mouseClick(&toggle, Qt::LeftButton);
  EXPECT_EQ(pressed, 1);
  s->clear();
  EXPECT_FALSE(toggle.selected());
  // This constructor takes a fixed state instead of a simulation. An empty callback is what
  // disables the button, even when that state is true.
  EXPECT_FALSE(SimulationToggle(true, {}).isEnabled()) << "no action, no press";
}

// A window holding the panel over a simulation, with its messenger.
struct PanelFixture : SimulationFixture {
  QWidget window;
  SnackBarHost* messenger = nullptr;
  std::unique_ptr<SimulationController> controller;
  // The panel and the messenger are children of the window, which deletes them. They are plain
  // pointers here and must not be deleted by a test.
  SimulationPanel* panel = nullptr;
  std::vector<QString> opened;
  int creations = 0;

  void SetUp() override {
    SimulationFixture::SetUp();
    controller = make();
    window.resize(440, 900);
    auto* column = new QVBoxLayout(&window);
    column->setContentsMargins(0, 0, 0, 0);
    panel = new SimulationPanel(*controller, {[this](const QString& code) { opened.push_back(code); },
                                              [this] { ++creations; }},
                                &window);
    column->addWidget(panel);
    messenger = new SnackBarHost(&window);
    window.show();
    QApplication::setActiveWindow(&window);
    // Focus and keyboard input need an active window. As a fatal assertion in SetUp, a failure
    // here also keeps the test's body from running.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  }
  // Asks whether the widget is hidden, itself or through a parent below the window. A null pointer
  // counts as not shown, so parts that exist only at times can be passed without a check.
  bool shown(QWidget* w) const { return w != nullptr && w->isVisibleTo(&window); }
};

TEST_F(PanelFixture, AnEmptySimulationThenResultsBeforeTheFirstAnswer) {
  EXPECT_TRUE(shown(panel->emptyState()));
  EXPECT_FALSE(shown(panel->results()));
  EXPECT_FALSE(panel->menuButton()->isEnabled());
  EXPECT_FALSE(shown(panel->countBadge()));
  EXPECT_TRUE(shown(panel->context()->profileNotice())) << "no billing profile";
  EXPECT_TRUE(shown(panel->context()->defineButton()));

  // The label given by the caller is what the line shows until a quote arrives, so the act can be
  // read before the core has said anything.
  panel->add(u"ndca002"_qs, u"Libellé"_qs);
  EXPECT_FALSE(shown(panel->emptyState()));
  EXPECT_TRUE(shown(panel->results())) << "before the core answers";
  EXPECT_TRUE(panel->menuButton()->isEnabled());
  EXPECT_TRUE(shown(panel->countBadge()));
  ASSERT_EQ(panel->lines()->tiles().size(), 1u);
  EXPECT_EQ(panel->lines()->contentAt(0).label, u"Libellé"_qs);
  EXPECT_FALSE(shown(panel->verdict())) << "no total yet";
  EXPECT_EQ(panel->summary(), nullptr);

  // A quote without a total shows neither verdict nor summary; one with a total both.
  auto untotalled = quoteOf({line("NDCA002", 0)});
  // Only the total is taken away and the line stays, so the checks that follow depend on the total
  // alone.
  untotalled.total.reset();
  answerQuotes(untotalled);
  EXPECT_FALSE(shown(panel->verdict()));
  EXPECT_EQ(panel->summary(), nullptr);
  // Changing the sex makes the controller ask for a new quote. Without such a change there would
  // be no waiting call for the next answer.
  controller->setSex(api::Sex::male);
  answerQuotes(quoteOf({line("NDCA002", 12345)}));
  EXPECT_TRUE(shown(panel->verdict()));
  ASSERT_NE(panel->summary(), nullptr);
  EXPECT_TRUE(shown(panel->lines()->breakdownAt(0)));

  // A failure keeps the last lines under the error.
  controller->setSex(api::Sex::female);
  // The line and its breakdown come from the quote answered for the previous sex. The failed call
  // must add the error without wiping them.
  core.take<Fn::simulate_billing>()->fail(api::CoreErrorCode::storage);
  deliver();
  EXPECT_TRUE(shown(panel->errorNotice()));
  EXPECT_TRUE(shown(panel->lines()->breakdownAt(0)));

  // A 31st act is refused with its message.
  for (int i = 0; i < 29; ++i) panel->add(QStringLiteral("ACTE%1").arg(100 + i), {});
  // NDCA002 and the 29 codes ACTE100 to ACTE128 make 30 acts, the maximum. This one would be the
  // 31st: the list stays at 30 and the messenger gives the reason.
  panel->add(u"ZZZZ001"_qs, {});
  EXPECT_EQ(messenger->message(), u"Une simulation compte 30 actes au plus."_qs);
  EXPECT_EQ(controller->acts().size(), 30u);
}

TEST_F(PanelFixture, SidesShowOnlyWhileBilateral) {
  for (const char* code : {"A", "B"}) controller->add(QString::fromLatin1(code));
  // Looks the tile up again at each call rather than keeping a pointer, since an answer or a
  // change of laterality may change the tiles. The result is null when the first act offers no
  // choice of side.
  auto side = [&] { return panel->lines()->tiles().front().second->choice(u"Côté"_qs); };
  // The same quote answers both requests, so the laterality is the only thing that can make the
  // side choice appear.
  auto pricedWithSide = quoteOf({line("A", 100), line("B", 100)});
  answerQuotes(pricedWithSide);
  EXPECT_EQ(side(), nullptr);
  // The third segment is the bilateral one, as the next check confirms. The change asks for a new
  // quote, which has to be answered before the side is looked for.
  QTest::mouseClick(panel->context()->laterality()->segments()[2], Qt::LeftButton);
  EXPECT_EQ(controller->laterality(), api::Laterality::bilateral);
  answerQuotes(pricedWithSide);
  EXPECT_NE(side(), nullptr);
  QTest::mouseClick(panel->context()->laterality()->segments()[2], Qt::LeftButton);
  EXPECT_EQ(controller->laterality(), std::nullopt) << "the selected segment again clears";
  // No quote is answered between the click and this check: the side choice goes away as soon as
  // the laterality is cleared.
  EXPECT_EQ(side(), nullptr);
}

TEST_F(PanelFixture, RemoveAllThenUndoBringsTheActsBack) {
  // The codes are added out of alphabetical order, so that the check after the undo proves the
  // order of adding came back and not a sorted one.
  for (const char* code : {"B", "A", "C"}) controller->add(QString::fromLatin1(code));
  auto a = line("A", 100);
  // The suggestion belongs to A, the second act, which is why it is looked for at index 1 before
  // and after the undo.
  a.suggestions = {{"S1", "Suggestion"}};
  answerQuotes(quoteOf({line("B", 100), a, line("C", 100)}));
  controller->dismissSuggestion(u"S1"_qs);
  EXPECT_EQ(panel->lines()->suggestionsAt(1), nullptr);
  // The third menu entry removes all the acts. It asks for no confirmation: the simulation is
  // empty right after the trigger, and the way back is the message's action button.
  panel->menuItems()[2]->trigger();
  EXPECT_TRUE(controller->isEmpty());
  EXPECT_TRUE(shown(panel->emptyState()));
  EXPECT_EQ(messenger->message(), u"Actes retirés de la simulation"_qs);
  messenger->actionButton()->click();
  std::vector<std::string> codes;
  for (const auto& act : controller->acts()) codes.push_back(act.code);
  EXPECT_EQ(codes, (std::vector<std::string>{"B", "A", "C"}));
  // Bringing the acts back asks for a quote again. The same suggestion is answered, and it shows
  // because the undo restores the acts but not the earlier dismissal.
  answerQuotes(quoteOf({line("B", 100), a, line("C", 100)}));
  EXPECT_NE(panel->lines()->suggestionsAt(1), nullptr) << "the dismissed suggestion shows again";
}

TEST_F(PanelFixture, ASurgeryTypeNamedInItsDialogIsSavedWithItsActs) {
  // B is added first but A is quoted as the principal act and B at half rate, so the billing
  // order, A then B, differs from the order of adding.
  for (const char* code : {"B", "A"}) controller->add(QString::fromLatin1(code));
  answerQuotes(quoteOf({line("B", 100, api::AssociationCode::half), line("A", 100, api::AssociationCode::principal)}));
  panel->menuItems()[1]->trigger();
  auto* dialog = window.findChild<SurgeryTypeNameDialog*>();
  ASSERT_NE(dialog, nullptr);
  // The label is found by its object name, so renaming that object breaks this lookup and the one
  // in the dialog's own test.
  EXPECT_EQ(dialog->findChild<QLabel*>(u"simulation.surgeryTypeCodes"_qs)->text(), u"A, B"_qs) << "billing order";
  // The spaces on both sides are typed on purpose: the label sent to the core further down must
  // have lost them.
  QTest::keyClicks(dialog->labelField()->lineEdit(), " Appendicectomie ");
  dialog->actions()->confirmButton()->click();
  for (const char* code : {"A", "B"}) {
    // Saving goes through several calls: one catalogue item for each act in billing order, then
    // the surgery type itself, then the link between them. Each is answered and delivered before
    // the next one is taken.
    core.take<Fn::add_reference_act>()->answer(item(std::string("id") + code, api::CatalogKind::codification));
    deliver();
  }
  auto ensure = core.take<Fn::ensure_catalog_item>();
  EXPECT_EQ(ensure->args().label, "Appendicectomie");
  ensure->answer(item("Appendicectomie", api::CatalogKind::surgeryType));
  deliver();
  // The ids answered for the two acts, "idA" and "idB", are the ones tied to the surgery type.
  // Success is announced only after this last step.
  core.take<Fn::set_catalog_item_acts>()->answer(item("Appendicectomie", api::CatalogKind::surgeryType, {"idA", "idB"}));
  deliver();
  EXPECT_EQ(messenger->message(), u"Type d’intervention «\u00A0Appendicectomie\u00A0» enregistré"_qs);

  // A refusal says why.
  panel->createSurgeryTypeButton()->click();
  // The first dialog may still exist as a hidden child of the window, so findChild could return
  // the wrong one. Only a visible dialog is accepted.
  dialog = nullptr;
  for (auto* d : window.findChildren<SurgeryTypeNameDialog*>())
    if (d->isVisible()) dialog = d;
  ASSERT_NE(dialog, nullptr);
  QTest::keyClicks(dialog->labelField()->lineEdit(), "Autre");
  // Enter in the field confirms just like the button. The save then stops at its first call, which
  // fails, and the message must not claim that anything was saved.
  QTest::keyClick(dialog->labelField()->lineEdit(), Qt::Key_Return);
  core.take<Fn::add_reference_act>()->fail(api::CoreErrorCode::storage);
  deliver();
  EXPECT_FALSE(messenger->message().isEmpty());
  EXPECT_FALSE(messenger->message().contains(u"enregistré"_qs));
}

TEST_F(PanelFixture, TheProfileCardFollowsTheOverride) {
  auto* card = panel->context();
  const api::BillingProfile other{api::Specialty::anesthesia, api::ConventionSector::one, api::PracticeOption::none};
  // The fixture has no billing profile, so the override is the only profile the card can show.
  // Reverting it must bring the notice back.
  controller->overrideProfile(other);
  EXPECT_TRUE(shown(card->profileSummary()));
  // No act has been quoted yet, so no tariff grid is known. Only the end of the caption, the date,
  // is checked until the quote below names a grid.
  EXPECT_TRUE(card->profileCaption()->text().endsWith(u"Tarifs au 01/06/2025"_qs)) << card->profileCaption()->text().toStdString();
  EXPECT_TRUE(shown(card->overrideBadge()));
  controller->add(u"A"_qs);
  auto q = quoteOf({line("A", 100)});
  q.grid = api::TariffGrid{3, "Grille test"};
  answerQuotes(q);
  // The caption puts "Grille" before the grid's label, and this label starts with the same word,
  // hence the repetition.
  EXPECT_EQ(card->profileCaption()->text(), u"Grille Grille test · Tarifs au 01/06/2025"_qs);
  card->revertButton()->click();
  EXPECT_FALSE(controller->profileOverride());
  EXPECT_TRUE(shown(card->profileNotice())) << "back to no profile at all";
}

// Saves pictures of a filled panel in both themes and of an empty one. It holds no expectation of
// its own, so its data is chosen to put many different parts on screen at once.
TEST_F(PanelFixture, Pictures) {
  const api::BillingProfile other{api::Specialty::surgeryObstetrics, api::ConventionSector::two,
                                  api::PracticeOption::optam};
  controller->overrideProfile(other);
  controller->setLaterality(api::Laterality::bilateral);
  controller->add(u"HMFC004"_qs, u"Cholécystectomie, par cœlioscopie"_qs);
  controller->add(u"HMFA007"_qs, u"Cholécystectomie, par laparotomie"_qs);
  controller->add(u"YYYY033"_qs, u"Geste complémentaire de test"_qs);
  auto first = line("HMFC004", 26584, api::AssociationCode::principal);
  // A coefficient is in thousandths and a fixed amount in cents: J leaves the price as it is and
  // adds 20 €, while F adds 20 %.
  first.modifiers = {{"J", "Anesthésie générale", 1000, 2000}, {"F", "Urgence de nuit", 1200, 0}};
  first.activities = {{1, "Chirurgie"}, {4, "Anesthésie"}};
  first.suggestions = {{"YYYY010", "Geste suggéré"}};
  auto second = line("HMFA007", 13292, api::AssociationCode::half);
  // The rate is in thousandths too, and the amount is written out to agree with it: 13292 × 500 /
  // 1000 = 6646.
  second.rate = 500;
  second.amount = 6646;
  auto third = line("YYYY033", 2000);
  third.kind = api::ActKind::complementary;
  auto q = quoteOf({first, second, third});
  q.grid = api::TariffGrid{3, "Secteur 2 OPTAM"};
  q.verdict = api::CodingVerdict::notBillable;
  // One issue names two acts and the other names none, so the picture holds both forms.
  q.issues = {issue(api::BillingIssueKind::incompatibleActs, "HMFC004", "HMFA007", true),
              issue(api::BillingIssueKind::duplicatePrincipal, std::nullopt, std::nullopt, false)};
  answerQuotes(q);
  panel->lines()->breakdownAt(0)->section()->header()->click();
  window.resize(440, 1700);
  for (const ThemeMode mode : {ThemeMode::light, ThemeMode::dark}) {
    Theme::instance().setMode(mode);
    // Lets the events caused by the theme change run before the window is saved, or the picture
    // could mix both themes.
    QCoreApplication::processEvents();
    testing::saveSheet(window, window.width(), window.height(), QStringLiteral("simulation_panel"));
  }
  // The theme is one object shared by the whole process, so the light mode is put back for what
  // runs afterwards.
  Theme::instance().setMode(ThemeMode::light);
  controller->clear();
  window.resize(440, 900);
  testing::saveSheet(window, window.width(), window.height(), QStringLiteral("simulation_panel_empty"));
}

TEST_F(SimulationFixture, TheActFieldListsOnlyTheAnswerForItsText) {
  auto s = make();
  QWidget window;
  auto* column = new QVBoxLayout(&window);
  std::vector<std::pair<QString, QString>> added;
  SimulationActField::Actions actions;
  actions.search = [&](const QString& q, std::uint32_t limit, const api::CalendarDate& date, QObject* ctx,
                       Reply<std::vector<api::ReferenceAct>> done) {
    // The field passes the limit before the date, while the catalogue takes the date before the
    // limit.
    s->catalogs().searchReference(q, date, limit, ctx, std::move(done));
  };
  actions.date = [&] { return s->date(); };
  actions.countOf = [&](const QString& code) { return s->countOf(code); };
  actions.onAdd = [&](const QString& code, const QString& label) {
    added.emplace_back(code, label);
    s->add(code, label);
  };
  auto* field = new SimulationActField(std::move(actions), &window);
  column->addWidget(field);
  window.show();
  QApplication::setActiveWindow(&window);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  field->field()->setFocus();
  s->add(u"NDCA001"_qs);
  s->add(u"NDCA002"_qs);
  // NDCA002 is now in the simulation twice and NDCA001 once. The options below must treat these
  // two counts differently.
  s->add(u"NDCA002"_qs);

  // Each key starts its own search, with no pause: "nd" makes one call for "n" and one for "nd",
  // taken in that order. The next two keys likewise search "ndc" and "ndca".
  QTest::keyClicks(field->field(), "nd");
  auto older = core.take<Fn::search_reference_acts>();
  auto old2 = core.take<Fn::search_reference_acts>();
  EXPECT_EQ(old2->args().query, "nd");
  EXPECT_EQ(old2->args().limit, 12u);
  EXPECT_EQ(old2->args().date, (api::CalendarDate{2025, 6, 1}));
  QTest::keyClicks(field->field(), "ca");
  auto failed = core.take<Fn::search_reference_acts>();
  auto current = core.take<Fn::search_reference_acts>();
  EXPECT_EQ(current->args().query, "ndca");
  // The newest search is answered first and the three older ones after it, one of them with a
  // failure. None of the late ones may change the list.
  current->answer(std::vector{referenceAct("NDCA001", 12000), referenceAct("NDCA002"), referenceAct("NDCA003")});
  old2->answer(std::vector{referenceAct("NDFA001"), referenceAct("NDFA002")});
  older->answer(std::vector{referenceAct("NXXX001")});
  failed->fail(api::CoreErrorCode::storage);
  deliver();
  EXPECT_EQ(codesOf(field->options()), (std::vector<QString>{u"NDCA001"_qs, u"NDCA003"_qs}))
      << "an older text's answer never replaces the current one; an act twice is not offered";
  // An act present once can still be picked a second time, with a note saying so. Its price fills
  // the trailing text.
  EXPECT_EQ(field->options()[0].subtitle, u"Déjà ajouté"_qs);
  EXPECT_FALSE(field->options()[0].trailing.isEmpty());
  EXPECT_TRUE(field->list()->isVisible());

  // One step down reaches NDCA003, the second option, so the highlight starts on the first one
  // without any key.
  QTest::keyClick(field->field(), Qt::Key_Down);
  QTest::keyClick(field->field(), Qt::Key_Return);
  ASSERT_EQ(added.size(), 1u);
  EXPECT_EQ(added[0].first, u"NDCA003"_qs);
  EXPECT_EQ(added[0].second, u"Libellé NDCA003"_qs);
  EXPECT_TRUE(field->field()->text().isEmpty());
  EXPECT_TRUE(field->field()->hasFocus());
  EXPECT_TRUE(field->options().empty());
  // Picking empties the field, which is a change of text as well, but it must not start a search.
  EXPECT_FALSE(core.waiting(Fn::search_reference_acts)) << "an empty field searches nothing";
}

TEST(PriceBreakdownSteps, FollowTheLine) {
  struct Case {
    const char* name;
    std::vector<api::AppliedModifier> modifiers;
    std::optional<api::AssociationCode> association;
    std::optional<api::ActKind> kind;
    // In thousandths: 1000 is the full price and 500 is half.
    std::uint32_t rate;
    std::vector<std::pair<QString, QString>> steps;  // label, value
  };
  // The texts use the true minus sign, not the hyphen. A coefficient of 925 is 925 − 1000 = −75
  // thousandths, written as 7,5 % after this sign.
  const QString minus = QStringLiteral("\u2212");
  for (const Case& c : std::vector<Case>{
           {"a modifier of 1000 and 0: an empty value; no rate step",
            {{"A", "Âge", 1000, 0}},
            std::nullopt,
            api::ActKind::isolated,
            1000,
            {{u"Tarif de base"_qs, u"100\u00A0€"_qs}, {u"Modificateur A"_qs, {}}, {u"Montant"_qs, u"100\u00A0€"_qs}}},
           {"1200, 925 and a fixed amount",
            {{"F", "Urgence", 1200, 0}, {"J", "Anesthésie", 925, 2000}},
            api::AssociationCode::half,
            std::nullopt,
            500,
            {{u"Tarif de base"_qs, u"100\u00A0€"_qs},
             {u"Modificateur F"_qs, u"+20\u00A0%"_qs},
             {u"Modificateur J"_qs, minus + u"7,5\u00A0% +20\u00A0€"_qs},
             {u"Association, code 2"_qs, u"× 50\u00A0%"_qs},
             {u"Montant"_qs, u"100\u00A0€"_qs}}},
           {"a complementary act",
            {},
            std::nullopt,
            api::ActKind::complementary,
            1000,
            {{u"Tarif de base"_qs, u"100\u00A0€"_qs}, {u"Taux des gestes complémentaires"_qs, u"× 100\u00A0%"_qs},
             {u"Montant"_qs, u"100\u00A0€"_qs}}},
       }) {
    SCOPED_TRACE(c.name);
    // The price is in cents, so 10000 reads 100 €. The expected "Montant" stays at 100 € whatever
    // the modifiers and the rate: the steps show the line's own amount and do not compute it
    // again.
    auto l = line("NDCA002", 10000, c.association);
    l.modifiers = c.modifiers;
    l.kind = c.kind;
    l.rate = c.rate;
    // Compared as a list, so the order counts too: base price, modifiers, rate, amount. A full
    // rate gives no step for an isolated act, but it does for a complementary one.
    std::vector<std::pair<QString, QString>> steps;
    for (const auto& step : breakdownSteps(l)) steps.emplace_back(step.label, step.value);
    EXPECT_EQ(steps, c.steps);
  }
  auto unpriced = line("NDCA002", 0);
  // Without a base price there is nothing to break down: not even the amount is listed.
  unpriced.base_price.reset();
  EXPECT_TRUE(breakdownSteps(unpriced).empty());
}

TEST(CodingVerdictTexts, CountTheirIssues) {
  const auto broken = issue(api::BillingIssueKind::incompatibleActs, "A", "B", true);
  const auto note = issue(api::BillingIssueKind::noTariff);
  struct Case {
    api::CodingVerdict verdict;
    std::vector<api::BillingIssue> issues;
    VerdictText text;
  };
  // An impossible billing counts only the broken rules, so one broken rule and one note make 1. A
  // review counts every issue, so two notes and one broken rule make 3. Both the singular and the
  // plural are covered.
  for (const Case& c : std::vector<Case>{
           {api::CodingVerdict::notBillable, {broken, note}, {NoticeTone::danger, u"Facturation impossible en l’état"_qs,
                                                              u"1 règle de la CCAM n’est pas respectée."_qs}},
           {api::CodingVerdict::notBillable, {broken, broken}, {NoticeTone::danger, u"Facturation impossible en l’état"_qs,
                                                                u"2 règles de la CCAM ne sont pas respectées."_qs}},
           {api::CodingVerdict::review, {note}, {NoticeTone::warning, u"1 point à vérifier"_qs, {}}},
           {api::CodingVerdict::review, {note, broken, note}, {NoticeTone::warning, u"3 points à vérifier"_qs, {}}},
           {api::CodingVerdict::billable, {}, {NoticeTone::success, u"Ces actes peuvent être facturés ensemble"_qs, {}}},
       }) {
    EXPECT_EQ(verdictText(c.verdict, c.issues), c.text) << c.text.title.toStdString();
  }
}

TEST(SurgeryTypeNameDialogTest, WaitsForALabelThatIsNotBlank) {
  QWidget window;
  window.resize(800, 600);
  window.show();
  // The outer optional tells whether the callback ran, the inner one is the label it was given. A
  // single optional could not tell "not called yet" from "called without a label".
  std::optional<std::optional<QString>> result;
  auto* dialog = showSurgeryTypeNameDialog(&window, {u"NFMC003"_qs, u"NFCA001"_qs},
                                           [&](std::optional<QString> label) { result = label; });
  EXPECT_EQ(dialog->findChild<QLabel*>(u"simulation.surgeryTypeCodes"_qs)->text(), u"NFMC003, NFCA001"_qs);
  QLineEdit* field = dialog->labelField()->lineEdit();
  QTest::keyClicks(field, "   ");
  EXPECT_FALSE(dialog->actions()->confirmButton()->isEnabled());
  QTest::keyClick(field, Qt::Key_Return);
  EXPECT_FALSE(result) << "Enter does nothing on a blank label";
  // The three spaces typed earlier are still in the field, so its text is now "   Arthroscopie "
  // and the result proves that both ends are trimmed.
  QTest::keyClicks(field, "Arthroscopie ");
  EXPECT_TRUE(dialog->actions()->confirmButton()->isEnabled());
  QTest::keyClick(field, Qt::Key_Return);
  ASSERT_TRUE(result);
  EXPECT_EQ(*result, u"Arthroscopie"_qs);
}

}  // namespace
}  // namespace client::procedure_log
