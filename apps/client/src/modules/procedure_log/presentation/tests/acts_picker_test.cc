// The act picker over the fake core: own acts with and without a query, the reference
// group without known codes, the custom option and its dialog, Backspace, the chips, a
// failed search, and searches answered out of order.
#include <gtest/gtest.h>

#include <QtGui/qshortcut.h>
#include <QtTest/qtest.h>
#include <QtWidgets/qlineedit.h>

#include <string>
#include <vector>

#include "design_system/forms.h"
#include "design_system/selection.h"
#include "fake_core.h"
#include "modules/procedure_log/presentation/catalogs/acts_picker.h"
#include "modules/procedure_log/presentation/catalogs/catalog_item_dialog.h"
#include "modules/procedure_log/presentation/catalogs/catalog_store.h"

namespace client::procedure_log {
namespace {

using api::Fn;
using client::testing::deliver;
using client::testing::FakeCore;

// Odd numbers are sutures and even ones arthroscopies, so the query "suture" finds only the odd
// acts. act(1) has the id "act-1" and the code "ABCD101"; the tests use that sum to make reference
// codes collide with own ones.
api::CatalogItem act(int n, std::uint32_t usage = 0) {
  api::CatalogItem i;
  i.id = "act-" + std::to_string(n);
  i.kind = api::CatalogKind::codification;
  i.code = "ABCD" + std::to_string(100 + n);
  i.label = n % 2 ? "Suture de plaie " + std::to_string(n) : "Arthroscopie " + std::to_string(n);
  i.display = *i.code + " — " + i.label;
  i.usage_count = usage;
  return i;
}

// The price is in cents: 4180 is expected on screen as 41,80 €.
api::ReferenceAct reference(const std::string& code, std::optional<std::int64_t> price = std::nullopt) {
  api::ReferenceAct a;
  a.code = code;
  a.label = "Acte " + code;
  a.price = price;
  return a;
}

// Plays the picker's owner: it keeps the list of selected ids, changes it in the callbacks and
// hands it back with setSelected(). The members are destroyed in reverse order, so the window and
// the picker it owns go before the store, repository and core that they use.
struct PickerFixture : ::testing::Test {
  FakeCore core;
  CatalogRepository repository{core.client()};
  CatalogStore store{repository, nullptr};
  QWidget window;
  std::vector<std::string> selected;
  int removals = 0;
  std::vector<api::CoreErrorCode> errors;
  ActsPicker* picker = nullptr;

  void SetUp() override {
    std::vector<api::CatalogItem> candidates;
    // Acts 1 to 7 have been used once and 8 to 10 never, which is what the chips test counts on.
    for (int n = 1; n <= 10; ++n) candidates.push_back(act(n, n <= 7 ? 1 : 0));
    // The six catalog calls are answered here so that none is left waiting when a test starts;
    // only the codification kind gets acts, the others get empty lists.
    for (int k = 0; k < 6; ++k) {
      auto call = core.take<Fn::list_catalog>();
      call->answer(call->args().kind == api::CatalogKind::codification ? candidates
                                                                        : std::vector<api::CatalogItem>{});
    }
    deliver();
    window.resize(600, 600);
    picker = new ActsPicker(store, api::CalendarDate{2025, 3, 1},
                            {[this](const std::string& id) {
                               selected.push_back(id);
                               picker->setSelected(selected);
                             },
                             [this] {
                               ++removals;
                               // Needs a selection that is not empty, so a test lists acts before
                               // it presses Backspace or Delete in an empty field.
                               selected.pop_back();
                               picker->setSelected(selected);
                             },
                             [this](const api::CallError& e) { errors.push_back(e.core.code); }},
                            &window);
    picker->setGeometry(20, 20, 400, 80);
    picker->setCandidates(candidates);
    window.show();
    picker->field()->setFocus();
    QApplication::processEvents();
  }
  // Clearing first makes the text the whole query; the characters then arrive as separate key
  // presses, as from a user.
  void type(const QString& text) {
    picker->field()->clear();
    QTest::keyClicks(picker->field(), text);
  }
  // Each keystroke searched: the earlier texts' searches answer (and are dropped), the
  // last one is the test's.
  std::optional<FakeCore::Pending<Fn::search_reference_acts>> lastSearch() {
    // For "suture" this takes six searches, answers five and returns the sixth unanswered. STAL001
    // would turn up in the reference group if a dropped answer were let through. With no search
    // waiting the result is empty.
    auto last = core.take<Fn::search_reference_acts>();
    while (last && core.waiting(Fn::search_reference_acts)) {
      last->answer(std::vector{reference("STAL001")});
      last = core.take<Fn::search_reference_acts>();
    }
    return last;
  }
  // Keeps the order of the options, so comparing the result with a vector checks the ranking as
  // well as the content.
  std::vector<std::string> values(ActOption::Source source) {
    std::vector<std::string> out;
    for (const auto& o : picker->options())
      if (o.source == source) out.push_back(o.option.value.toStdString());
    return out;
  }
};

TEST_F(PickerFixture, AnEmptyFieldListsAtMostEightOwnActsNotYetListed) {
  selected = {"act-2"};
  picker->setSelected(selected);
  // Leaving and entering the field again opens the list for the selection just set.
  picker->field()->clearFocus();
  picker->field()->setFocus();
  // Ten acts less act-2 leave nine; the limit of eight then cuts act-10.
  EXPECT_EQ(values(ActOption::Source::own),
            (std::vector<std::string>{"act-1", "act-3", "act-4", "act-5", "act-6", "act-7", "act-8", "act-9"}));
  EXPECT_EQ(picker->options().size(), 8u);
  EXPECT_FALSE(core.waiting(Fn::search_reference_acts));
}

// An act may be listed twice at most: the first copy leaves it on offer with a note, the second
// takes it out of the options.
TEST_F(PickerFixture, AQueryListsOwnThenReferenceThenCustomAndNeverAThirdCopy) {
  selected = {"act-1", "act-3", "act-3"};
  picker->setSelected(selected);
  type(u"suture"_qs);
  auto search = lastSearch();
  ASSERT_TRUE(search);
  EXPECT_EQ(search->args().query, "suture");
  EXPECT_EQ(search->args().limit, 12u);
  // act-3 is twice in the list: gone; act-1 once: "Déjà ajouté".
  EXPECT_EQ(values(ActOption::Source::own), (std::vector<std::string>{"act-1", "act-5", "act-7", "act-9"}));
  EXPECT_EQ(picker->options().front().option.subtitle, u"Déjà ajouté"_qs);
  // ABCD101 and ABCD109 are the codes of act-1 and act-9, already in the catalog, so only QZFA001
  // may show in the reference group.
  search->answer(std::vector{reference("ABCD101"), reference("QZFA001", 4180), reference("ABCD109")});
  deliver();
  EXPECT_EQ(values(ActOption::Source::reference), (std::vector<std::string>{"QZFA001"}));
  // Index 4 is the first reference option, after the four own acts.
  EXPECT_EQ(picker->options()[4].option.trailing, u"41,80\u00A0€"_qs);
  EXPECT_EQ(picker->options().back().source, ActOption::Source::custom);
  EXPECT_EQ(picker->options().back().customText, u"suture"_qs);

  type(u"a"_qs);
  lastSearch()->answer(std::vector<api::ReferenceAct>{});
  deliver();
  // Every act has an "a" in its label and nine are still on offer, so six is the limit for own
  // acts while a query is typed, against eight in an empty field.
  EXPECT_EQ(values(ActOption::Source::own).size(), 6u);
}

TEST_F(PickerFixture, OnlyTheAnswerForTheCurrentTextShowsAndAFailedSearchDropsItsGroup) {
  type(u"sut"_qs);
  // Held unanswered while one more letter starts the newer search, so that the two can be answered
  // in reverse order.
  auto older = lastSearch();
  QTest::keyClicks(picker->field(), u"u"_qs);
  auto newer = core.take<Fn::search_reference_acts>();
  newer->answer(std::vector{reference("NEWA001")});
  older->answer(std::vector{reference("OLDA001")});
  deliver();
  EXPECT_EQ(values(ActOption::Source::reference), (std::vector<std::string>{"NEWA001"}));

  type(u"plaie"_qs);
  lastSearch()->fail(api::CoreErrorCode::storage);
  deliver();
  EXPECT_TRUE(values(ActOption::Source::reference).empty());
  EXPECT_EQ(picker->options().back().source, ActOption::Source::custom);
  // A failed search is silent: the own acts and the custom option remain usable, and the error
  // callback is not called.
  EXPECT_TRUE(errors.empty());
}

TEST_F(PickerFixture, PickingAReferenceActCreatesItsItemFirst) {
  type(u"qzfa"_qs);
  lastSearch()->answer(std::vector{reference("QZFA001")});
  deliver();
  ASSERT_EQ(values(ActOption::Source::reference).size(), 1u);
  // Own acts come first, so their count is the index of the first reference option.
  picker->pick(picker->options()[values(ActOption::Source::own).size()]);
  // The field empties on the pick itself, before the core has answered.
  EXPECT_TRUE(picker->field()->text().isEmpty());
  auto add = core.take<Fn::add_reference_act>();
  EXPECT_EQ(add->args().code, "QZFA001");
  api::CatalogItem created = act(42);
  created.code = "QZFA001";
  add->answer(created);
  deliver();
  // The id listed is that of the item the core created, not the reference code, and the store must
  // already know it.
  EXPECT_EQ(selected, (std::vector<std::string>{"act-42"}));
  ASSERT_NE(store.byId("act-42"), nullptr);

  type(u"zzzz"_qs);
  lastSearch()->answer(std::vector{reference("ZZZZ001")});
  deliver();
  picker->pick(picker->options()[values(ActOption::Source::own).size()]);
  // Unlike a failed search, a failed creation reaches the error callback, and the selection keeps
  // its single act.
  core.take<Fn::add_reference_act>()->fail(api::CoreErrorCode::notFound);
  deliver();
  EXPECT_EQ(errors, (std::vector<api::CoreErrorCode>{api::CoreErrorCode::notFound}));
  EXPECT_EQ(selected.size(), 1u);
}

TEST_F(PickerFixture, TheCustomOptionOpensNewActWithACodeOrALabel) {
  // Text like a code goes to the code field in capitals and leaves the label empty; the words
  // further down go to the label as they were typed.
  picker->addCustom(u"ndca002"_qs);
  ASSERT_NE(picker->customDialog(), nullptr);
  EXPECT_EQ(picker->customDialog()->codeField()->text(), u"NDCA002"_qs);
  EXPECT_TRUE(picker->customDialog()->labelField()->text().isEmpty());
  picker->customDialog()->reject();
  // Lets the rejected dialog finish closing before the next one is asked for.
  QApplication::processEvents();

  picker->addCustom(u"suture plaie"_qs);
  CatalogItemDialog* dialog = picker->customDialog();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->labelField()->text(), u"suture plaie"_qs);
  EXPECT_TRUE(dialog->codeField()->text().isEmpty());
  dialog->codeField()->replaceText(u" hbed009 "_qs);
  dialog->accept();
  auto ensure = core.take<Fn::ensure_catalog_item>();
  ASSERT_TRUE(ensure);
  EXPECT_EQ(ensure->args().kind, api::CatalogKind::codification);
  EXPECT_EQ(ensure->args().label, "suture plaie");
  // The spaces around the code are gone, but the case is sent as it was entered in the dialog.
  EXPECT_EQ(ensure->args().code, std::optional<std::string>("hbed009"));
  ensure->answer(act(50));
  deliver();
  EXPECT_EQ(selected, (std::vector<std::string>{"act-50"}));
}

TEST_F(PickerFixture, BackspaceRemovesTheLastActOnlyInAnEmptyField) {
  EXPECT_EQ(picker->field()->placeholderText(), u"Rechercher un acte par code ou libellé…"_qs);
  selected = {"act-1", "act-2", "act-3"};
  picker->setSelected(selected);
  QTest::keyClick(picker->field(), Qt::Key_Delete);
  EXPECT_EQ(removals, 1) << "Delete as Backspace";
  EXPECT_EQ(selected, (std::vector<std::string>{"act-1", "act-2"}));
  removals = 0;
  QTest::keyClick(picker->field(), Qt::Key_Backspace);
  EXPECT_EQ(removals, 1);
  EXPECT_EQ(selected, (std::vector<std::string>{"act-1"}));
  // With text in the field Backspace edits it: "ab" becomes "a" and the count of removals stays at
  // 1.
  QTest::keyClicks(picker->field(), u"ab"_qs);
  QTest::keyClick(picker->field(), Qt::Key_Backspace);
  EXPECT_EQ(removals, 1);
  EXPECT_EQ(picker->field()->text(), u"a"_qs);
}

TEST_F(PickerFixture, EscapeClosesTheOpenListBeforeTheWindowsShortcut) {
  int closes = 0;
  auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), &window);
  // Stands for the Escape of the surrounding panel: it fires while the focus is anywhere inside
  // the window, so the picker has to take the key first when its list is open.
  escape->setContext(Qt::WidgetWithChildrenShortcut);
  QObject::connect(escape, &QShortcut::activated, [&] { ++closes; });
  picker->field()->clearFocus();
  picker->field()->setFocus();
  ASSERT_TRUE(picker->list()->isVisible());
  QTest::keyClick(picker->field(), Qt::Key_Escape);
  EXPECT_FALSE(picker->list()->isVisible());
  EXPECT_EQ(closes, 0) << "the list closes, the panel stays";
  QTest::keyClick(picker->field(), Qt::Key_Escape);
  EXPECT_EQ(closes, 1);
}

TEST_F(PickerFixture, ChipsOfferUsedActsNotListedAtMostFive) {
  // Reads the chips afresh at each call, because they change with the selection.
  auto labels = [this] {
    std::vector<std::string> out;
    for (AppChip* chip : picker->chips()) out.push_back(chip->content().label.toStdString());
    return out;
  };
  // Seven acts have been used, but five chips is the limit.
  EXPECT_EQ(picker->chips().size(), 5u);
  EXPECT_EQ(labels().front(), act(1).display);
  selected = {"act-1", "act-2", "act-3"};
  picker->setSelected(selected);
  // With acts 1 to 3 listed, four used ones remain; acts 8 to 10 do not fill the fifth place
  // because their usage is zero.
  EXPECT_EQ(labels(), (std::vector<std::string>{act(4).display, act(5).display, act(6).display, act(7).display}));
  QTest::mouseClick(picker->chips().front(), Qt::LeftButton);
  EXPECT_EQ(selected.back(), "act-4");
}

}  // namespace
}  // namespace client::procedure_log
