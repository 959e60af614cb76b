// The user lists over the fake core. The controller: the filter, the counts, what `add`
// and `edit` send and the reload after them (also after a later call failed), busy
// merges, and the merge messages. The screen: its chips, notes and rows, a refused
// deletion's message, a busy merge. The surgery-type and merge dialogs.
#include <gtest/gtest.h>

#include <QtTest/qtest.h>
#include <QtWidgets/qapplication.h>
#include <QtWidgets/qlabel.h>
#include <QtWidgets/qlistview.h>

#include <string>
#include <vector>

#include "client_foundation/sync/core_sync_repository.h"
#include "client_foundation/sync/sync_monitor.h"
#include "design_system/actions.h"
#include "design_system/data.h"
#include "design_system/feedback.h"
#include "design_system/forms.h"
#include "design_system/overlays.h"
#include "design_system/selection.h"
#include "fake_core.h"
#include "l10n/generated/app_localizations.h"
#include "modules/procedure_log/presentation/billing/billing_profile_store.h"
#include "modules/procedure_log/presentation/catalogs/catalog_store.h"
#include "modules/procedure_log/presentation/catalogs/catalog_item_dialog.h"
#include "modules/procedure_log/presentation/catalogs/catalog_items_model.h"
#include "modules/procedure_log/presentation/catalogs/catalog_row_delegate.h"
#include "modules/procedure_log/presentation/catalogs/catalogs_controller.h"
#include "modules/procedure_log/presentation/catalogs/catalogs_page.h"
#include "modules/procedure_log/presentation/catalogs/merge_dialog.h"
#include "modules/procedure_log/presentation/catalogs/surgery_type_dialog.h"

namespace client::procedure_log {
namespace {

using api::Fn;
using client::testing::deliver;
using client::testing::FakeCore;

// Builds a list value whose display text joins code and label, as in "QZJA002 — Suture de plaie",
// or is the label alone when there is no code. Fields not set here, such as the usage count, keep
// their defaults, and the tests rely on that count being 0.
api::CatalogItem listValue(const std::string& id, api::CatalogKind kind, const std::string& label,
                      std::optional<std::string> code = std::nullopt, bool archived = false) {
  api::CatalogItem i;
  i.id = id;
  i.kind = kind;
  i.label = label;
  i.code = code;
  i.display = code ? *code + " — " + label : label;
  i.archived = archived;
  return i;
}

// Members are declared in the order they depend on one another. The controller sits behind a
// pointer because it may only be built once the store's first lists are answered; declared after
// the stores, it is also destroyed before them.
struct ControllerFixture : ::testing::Test {
  FakeCore core;
  CoreSyncRepository sync{core.client()};
  SyncMonitor monitor{sync};
  LocalChanges changes;
  CatalogRepository catalogs{core.client()};
  BillingRepository billingRepository{core.client(), monitor, changes};
  CatalogStore store{catalogs, nullptr};
  BillingProfileStore billing{billingRepository};
  std::unique_ptr<CatalogsController> controller;

  // Two active acts and an archived one, so a count of active values (2) differs from a count of
  // all values (3).
  std::vector<api::CatalogItem> acts{
      listValue("a1", api::CatalogKind::codification, "Cholécystectomie par cœlioscopie", "HMFC004"),
      listValue("a2", api::CatalogKind::codification, "Suture de plaie", "QZJA002"),
      listValue("a3", api::CatalogKind::codification, "Ancien acte", "ZZZZ001", true)};
  std::vector<api::CatalogItem> tags{listValue("t1", api::CatalogKind::tag, "Urgent")};
  // A surgery type linking a known act, an unknown one and an act twice.
  std::vector<api::CatalogItem> surgeries{[] {
    auto s = listValue("s1", api::CatalogKind::surgeryType, "Cholécystectomie");
    // "gone" is in no list, and "a2" is linked twice: tests below expect the unknown act to be
    // kept but without a code, and the double link to survive.
    s.act_ids = {"a1", "gone", "a2", "a2"};
    s.usage_count = 3;
    return s;
  }()};

  // Answers one full load, one request for each of the six kinds, matched by kind and not by
  // order. It fails when a request is missing, so calling it also proves that a reload was asked
  // for. A failed ASSERT leaves only this helper, not the test that called it.
  void answerLists() {
    for (int k = 0; k < 6; ++k) {
      auto call = core.take<Fn::list_catalog>();
      ASSERT_TRUE(call);
      const auto kind = call->args().kind;
      // Kinds without sample data get an empty list, so that the load can still complete.
      call->answer(kind == api::CatalogKind::codification  ? acts
                   : kind == api::CatalogKind::tag          ? tags
                   : kind == api::CatalogKind::surgeryType ? surgeries
                                                            : std::vector<api::CatalogItem>{});
    }
    deliver();
  }
  // Two loads have to be answered: the store asks for its lists on its own, and creating the
  // controller asks for them again. The reference's details come last; their final false marks a
  // release that is not built in.
  void SetUp() override {
    answerLists();
    controller = std::make_unique<CatalogsController>(store, billing, catalogs);
    answerLists();
    core.take<Fn::reference_info>()->answer(api::ReferenceInfo{"CCAM", 78, {}, {}, 8123, false});
    deliver();
  }
  // Gives the ids in the order the controller lists them, so comparisons check the order too.
  std::vector<std::string> shown() {
    std::vector<std::string> out;
    for (const auto* i : controller->items()) out.push_back(i->id);
    return out;
  }
};

// The filter is cut into words at blanks, folded for case and accents, and every word must be
// found in the code or the label. "COELIO hmfc" finds a1, with one word in the label, where œ
// folds to oe, and one in the code. "cholé suture" finds nothing, because its words belong to two
// different acts. "ZZZZ" matches only the archived act, which is not shown yet.
TEST_F(ControllerFixture, FiltersByFoldedWordsOverCodeAndLabel) {
  controller->selectKind(api::CatalogKind::codification);
  struct Case {
    QString filter;
    std::vector<std::string> ids;
  };
  for (const Case& c : std::vector<Case>{{QString(), {"a1", "a2"}},
                                         {u"   "_qs, {"a1", "a2"}},
                                         {u"COELIO hmfc"_qs, {"a1"}},
                                         {u"plaie  qzja"_qs, {"a2"}},
                                         {u"cholé suture"_qs, {}},
                                         {u"ZZZZ"_qs, {}}}) {
    controller->setFilter(c.filter);
    EXPECT_EQ(shown(), c.ids) << c.filter.toStdString();
  }
  controller->setShowArchived(true);
  controller->setFilter(u"zzzz"_qs);
  EXPECT_EQ(shown(), (std::vector<std::string>{"a3"}));
  // The count ignores both the filter and the display of archived values: it stays at 2 while a3
  // alone is listed.
  EXPECT_EQ(controller->activeCount(api::CatalogKind::codification), 2u);
  EXPECT_TRUE(controller->hasArchived(api::CatalogKind::codification));
  EXPECT_FALSE(controller->hasArchived(api::CatalogKind::tag));
  // Changing kind drops the filter but keeps the choice to show archived values.
  controller->selectKind(api::CatalogKind::tag);
  EXPECT_TRUE(controller->filter().isEmpty());
  EXPECT_TRUE(controller->showArchived()) << "kept across kinds";
  // Tags are selected here, yet the targets are still acts: they follow the given value's kind. a2
  // and the archived a3 are offered, and a1 itself is left out.
  EXPECT_EQ(controller->mergeTargets(acts[0]).size(), 2u);
}

// The controller compares what it is given with the current value and sends one call for each part
// that differs, then reloads and only then calls back.
TEST_F(ControllerFixture, EditSendsOnlyTheChangedPartsThenReloads) {
  int ended = 0;
  // A success adds 1 and a failure 100, so the final total of 2 means two successes and no
  // failure. The label is the current one, so no update is sent, yet the lists are still reloaded.
  controller->edit(tags[0], u"Urgent"_qs, std::nullopt, std::nullopt, std::nullopt,
                   [&](std::optional<api::CallError> e) { ended += e ? 100 : 1; });
  EXPECT_FALSE(core.waiting(Fn::update_catalog_item));
  answerLists();
  EXPECT_EQ(ended, 1);

  controller->edit(tags[0], u"Très urgent"_qs, std::nullopt, std::nullopt, api::TagColor::red,
                   [&](std::optional<api::CallError> e) { ended += e ? 100 : 1; });
  auto rename = core.take<Fn::update_catalog_item>();
  EXPECT_EQ(rename->args().label, "Très urgent");
  EXPECT_EQ(rename->args().code, std::nullopt);
  rename->answer(listValue("t1", api::CatalogKind::tag, "Très urgent"));
  deliver();
  // The colour has a call of its own, taken here once the rename's answer is delivered.
  auto color = core.take<Fn::set_catalog_item_color>();
  EXPECT_EQ(color->args().color, api::TagColor::red);
  color->answer(tags[0]);
  deliver();
  answerLists();
  EXPECT_EQ(ended, 2);
}

TEST_F(ControllerFixture, AChangeFailingAfterAnEarlierSuccessStillReloads) {
  // add() takes no kind: it creates the value in the selected list, so the list has to be chosen
  // first.
  controller->selectKind(api::CatalogKind::surgeryType);
  std::optional<api::CoreErrorCode> failed;
  // An addition runs in steps: ensure the value, link its acts, reload, call back. In this
  // callback `internal` stands for an end without error, so an empty `failed` means that the
  // callback has not run yet.
  controller->add(u"Cholécystectomie"_qs, std::nullopt, {"a1", "a1"}, std::nullopt,
                  [&](std::optional<api::CallError> e) { failed = e ? e->core.code : api::CoreErrorCode::internal; });
  auto ensure = core.take<Fn::ensure_catalog_item>();
  EXPECT_EQ(ensure->args().kind, api::CatalogKind::surgeryType);
  ensure->answer(listValue("s1", api::CatalogKind::surgeryType, "Cholécystectomie"));
  deliver();
  auto linked = core.take<Fn::set_catalog_item_acts>();
  // The repeated act goes to the core as given, since linking an act twice is allowed.
  EXPECT_EQ(linked->args().act_ids, (std::vector<std::string>{"a1", "a1"}));
  // By now the value exists in the core although its acts were refused, so the lists are out of
  // date and must be reloaded before the error is reported.
  linked->fail(api::CoreErrorCode::notFound);
  deliver();
  EXPECT_FALSE(failed) << "reported once the store has reloaded";
  answerLists();
  EXPECT_EQ(failed, api::CoreErrorCode::notFound);

  // A first call refused: nothing to show, no reload.
  failed.reset();
  // An empty label is not stopped by the controller; the core refuses it.
  controller->add(QString(), std::nullopt, {}, std::nullopt,
                  [&](std::optional<api::CallError> e) { failed = e ? e->core.code : api::CoreErrorCode::internal; });
  core.take<Fn::ensure_catalog_item>()->fail(api::CoreErrorCode::catalogLabelRequired);
  deliver();
  EXPECT_EQ(failed, api::CoreErrorCode::catalogLabelRequired);
  // The first call failed, so nothing has changed, and the error is reported without waiting for
  // any list.
  EXPECT_FALSE(core.waiting(Fn::list_catalog));
}

// Adding "urgent" brings back the existing "Urgent" in purple. The chosen colour is compared with
// the one returned: purple sends nothing more, blue sends a colour call.
TEST_F(ControllerFixture, AnExistingValueKeepsItsColourUnlessAnotherIsChosen) {
  controller->selectKind(api::CatalogKind::tag);
  auto existing = tags[0];
  existing.color = api::TagColor::purple;
  for (api::TagColor chosen : {api::TagColor::purple, api::TagColor::blue}) {
    // The callback may be null, for a caller with nothing to do at the end.
    controller->add(u"urgent"_qs, std::nullopt, {}, chosen, nullptr);
    core.take<Fn::ensure_catalog_item>()->answer(existing);
    deliver();
    EXPECT_EQ(core.waiting(Fn::set_catalog_item_color), chosen != api::TagColor::purple);
    // Only the blue turn has this call to answer, and its reload waits for that answer; on the
    // purple turn the lists follow the first answer directly.
    if (chosen != api::TagColor::purple) core.take<Fn::set_catalog_item_color>()->answer(existing);
    deliver();
    answerLists();
  }
}

// The returned bool says whether the operation started, while its outcome comes through the
// callback after the reload.
TEST_F(ControllerFixture, AMergeIsBusyUntilItsReloadAndReportsItsCount) {
  int notified = 0;
  QObject::connect(controller.get(), &CatalogsController::changed, [&] { ++notified; });
  std::optional<std::uint32_t> count;
  // 999 marks a failed merge, so it cannot be mistaken for the expected count of 2.
  EXPECT_TRUE(controller->merge("a2", "a1", [&](api::CallResult<std::uint32_t> r) { count = r ? *r : 999; }));
  EXPECT_TRUE(controller->busy());
  EXPECT_FALSE(controller->merge("a2", "a1", nullptr)) << "no second press while busy";
  // A reset is refused during a merge as well: the controller runs one such operation at a time.
  EXPECT_FALSE(controller->resetReference(nullptr));
  auto merge = core.take<Fn::merge_catalog_items>();
  EXPECT_EQ(merge->args().source_id, "a2");
  merge->answer(std::uint32_t{2});
  deliver();
  // The core has answered, but the lists still show the merged value, so the controller stays busy
  // until they are reloaded.
  EXPECT_TRUE(controller->busy());
  answerLists();
  EXPECT_FALSE(controller->busy());
  EXPECT_EQ(count, 2u);
  // At least two, for the start and the end of the busy state; the bound is open because the
  // reload may notify too.
  EXPECT_GE(notified, 2);
  const auto& fr = AppLocalizations::fr();
  // The message has three forms: no count at all for 0, a singular for 1 and a plural from 2.
  EXPECT_EQ(fr.catalogMergeDone(0), u"Valeurs fusionnées"_qs);
  EXPECT_EQ(fr.catalogMergeDone(1), u"Valeurs fusionnées, 1 intervention mise à jour"_qs);
  EXPECT_EQ(fr.catalogMergeDone(2), u"Valeurs fusionnées, 2 interventions mises à jour"_qs);
}

TEST_F(ControllerFixture, AResetKeepsTheNewReferenceAndReloads) {
  EXPECT_FALSE(controller->reference()->built_in);
  // The outer optional tells whether the callback has run, the inner one whether it carried an
  // error.
  std::optional<std::optional<api::CallError>> ended;
  controller->resetReference([&](std::optional<api::CallError> e) { ended = e; });
  core.take<Fn::reset_reference>()->answer(api::ReferenceInfo{"CCAM", 77, {}, {}, 8000, true});
  deliver();
  answerLists();
  ASSERT_TRUE(ended);
  EXPECT_FALSE(*ended);
  // The release goes from 78 to 77, taken from the reset's own answer; no new request for the
  // reference is answered here.
  EXPECT_EQ(controller->reference()->release, 77u);
}

TEST_F(ControllerFixture, LinkedCodesSkipUnknownActs) {
  // From a1, gone, a2, a2: the unknown act has no code to show and is skipped, while the repeated
  // one gives its code twice, in link order.
  EXPECT_EQ(controller->linkedCodes(surgeries[0]), (QStringList{"HMFC004", "QZJA002", "QZJA002"}));
}

// The screen in a shown window with its messenger.
struct PageFixture : ControllerFixture {
  // Declared in the derived fixture, the window and the page it owns are destroyed before the
  // controller the page refers to.
  QWidget window;
  SnackBarHost* messenger = nullptr;
  CatalogsPage* page = nullptr;

  void SetUp() override {
    // The base set-up comes first because it creates the controller dereferenced just below.
    ControllerFixture::SetUp();
    window.resize(1000, 900);
    messenger = new SnackBarHost(&window);
    page = new CatalogsPage(*controller, &window);
    // The window has no layout, so the page must be sized by hand.
    page->resize(1000, 900);
    window.show();
    QApplication::processEvents();
  }
  // A chip without a count gives -1, which keeps it distinct from a chip that shows 0.
  std::vector<std::int64_t> chipCounts() {
    std::vector<std::int64_t> out;
    for (AppChip* chip : page->kindChips()) out.push_back(chip->content().count.value_or(-1));
    return out;
  }
  // Looks for a visible dialog and not just any child, because a closed one may still belong to
  // the window until it is deleted.
  AppDialog* dialogShown() {
    for (auto* d : window.findChildren<AppDialog*>())
      if (d->isVisible()) return d;
    return nullptr;
  }
  // Null means that the menu does not offer the entry at all, which differs from an entry that is
  // there but disabled.
  QAction* entry(AppMenu* menu, const QString& label) {
    for (QAction* a : menu->actions())
      if (a->text() == label) return a;
    return nullptr;
  }
};

TEST_F(PageFixture, ChipsCountActiveValuesAndNotesFollowTheFilter) {
  // One surgery type at index 1, two active acts of three at index 3, and one tag at index 4. The
  // page opens on the first chip, whose list is empty, so the note for an empty list shows.
  EXPECT_EQ(chipCounts(), (std::vector<std::int64_t>{0, 1, 0, 2, 1, 0}));
  EXPECT_TRUE(page->kindChips()[0]->content().selected);
  EXPECT_EQ(page->emptyNote()->text(),
            u"Aucune valeur pour l’instant. Les valeurs ajoutées depuis le journal apparaissent ici."_qs);
  EXPECT_TRUE(page->referenceCard()->isHidden());

  QTest::mouseClick(page->kindChips()[3], Qt::LeftButton);
  EXPECT_EQ(controller->kind(), api::CatalogKind::codification);
  EXPECT_FALSE(page->referenceCard()->isHidden());
  // The count and the "imported" wording come from the reference answered in SetUp: 8123 acts, not
  // built in.
  EXPECT_EQ(page->referenceDetail()->text(), AppLocalizations::fr().referenceActCount(8123) + u" · Version importée"_qs);
  EXPECT_EQ(page->referenceTitle()->text(), u"Version 78"_qs);
  EXPECT_FALSE(page->resetButton()->isHidden()) << "an imported release can be left";
  EXPECT_EQ(page->model()->rowCount(), 2);
  EXPECT_FALSE(page->archivedBox()->isHidden());
  EXPECT_TRUE(page->archivedCaption()->isHidden());
  // The list has values but none match, so the note speaks of no result and not of an empty list.
  // The only match is the archived a3, which the checkbox then reveals as the single row.
  QTest::keyClicks(page->filterField(), u"zzzz"_qs);
  EXPECT_EQ(page->emptyNote()->text(), u"Aucun résultat"_qs);
  QTest::mouseClick(page->archivedBox(), Qt::LeftButton);
  EXPECT_EQ(page->model()->rowCount(), 1);
  EXPECT_FALSE(page->archivedCaption()->isHidden());

  // Another list clears the field and the filter; its checkbox is absent without archived values.
  QTest::mouseClick(page->kindChips()[4], Qt::LeftButton);
  EXPECT_TRUE(page->filterField()->text().isEmpty());
  EXPECT_TRUE(controller->filter().isEmpty());
  EXPECT_TRUE(page->archivedBox()->isHidden());
  EXPECT_FALSE(page->archivedCaption()->isHidden()) << "show archived is still on";
  EXPECT_EQ(page->listCard()->titleLabel()->text(), u"Tags"_qs);
}

// Rows are computed straight from values given to the delegate, so cases missing from the lists
// can be tried on changed copies without touching the fixture.
TEST_F(PageFixture, RowsShowCodesUsageAndLinkedActs) {
  const CatalogRowDelegate& rows = *page->delegate();
  const auto surgery = rows.rowOf(surgeries[0]);
  EXPECT_EQ(surgery.detail, u"Actes\u202F: HMFC004, QZJA002, QZJA002"_qs);
  EXPECT_EQ(surgery.usage, u"3 interventions"_qs);
  // The official label differs from the act's own by a comma, enough for it to appear on a second
  // line; an act no longer in force is marked absent.
  auto act = acts[0];
  act.official_label = "Cholécystectomie, par cœlioscopie";
  act.in_force = false;
  const auto official = rows.rowOf(act);
  EXPECT_EQ(official.code, u"HMFC004"_qs);
  EXPECT_EQ(official.detail, u"Libellé officiel\u202F: Cholécystectomie, par cœlioscopie"_qs);
  EXPECT_EQ(official.usage, u"Inutilisé"_qs);
  EXPECT_TRUE(official.absent);
  EXPECT_GT(rows.heightOf(act), rows.heightOf(tags[0])) << "a second line makes a taller row";
  // A value without a label shows a dash, so its row is not left blank.
  auto blank = tags[0];
  blank.label.clear();
  EXPECT_EQ(rows.rowOf(blank).title, u"—"_qs);
}

// The menu enables deletion from the usage count alone, and the core has the last word: its
// refusal becomes a message that suggests archiving or merging.
TEST_F(PageFixture, AValueUsedOnlyByATemplateCanBeDeletedButTheCoreRefuses) {
  controller->selectKind(api::CatalogKind::tag);
  AppMenu* menu = page->openMenu(0, page->list()->mapToGlobal(QPoint(10, 10)));
  ASSERT_NE(menu, nullptr);
  QAction* remove = entry(menu, u"Supprimer"_qs);
  ASSERT_NE(remove, nullptr);
  EXPECT_TRUE(remove->isEnabled()) << "usage 0: templates are not counted";
  // A tag has no official label, so this entry is left out rather than shown disabled.
  EXPECT_EQ(entry(menu, u"Utiliser le libellé officiel"_qs), nullptr);
  remove->trigger();
  auto call = core.take<Fn::delete_catalog_item>();
  EXPECT_EQ(call->args().id, "t1");
  call->fail(api::CoreErrorCode::catalogItemInUse);
  deliver();
  EXPECT_EQ(messenger->message(), u"Cette valeur est utilisée. Archivez-la ou fusionnez-la avec une autre valeur."_qs);
  EXPECT_FALSE(core.waiting(Fn::list_catalog)) << "no reload after a refusal";

  controller->selectKind(api::CatalogKind::surgeryType);
  menu = page->openMenu(0, page->list()->mapToGlobal(QPoint(10, 10)));
  // The surgery type counts 3 interventions, so the entry is offered but disabled.
  EXPECT_FALSE(entry(menu, u"Supprimer"_qs)->isEnabled()) << "a used value";
  menu->close();
}

TEST_F(PageFixture, AMergeKeepsItsDialogBusyThenSaysHowManyEntriesChanged) {
  controller->selectKind(api::CatalogKind::codification);
  // Row 1 of the active acts is a2, the value that will be merged away.
  AppMenu* menu = page->openMenu(1, page->list()->mapToGlobal(QPoint(10, 10)));
  entry(menu, u"Fusionner avec…"_qs)->trigger();
  auto* dialog = qobject_cast<MergeDialog*>(dialogShown());
  ASSERT_NE(dialog, nullptr);
  // The expected title is written with ordinary spaces, and the replacements turn those inside the
  // quotation marks into no-break ones, as the dialog shows them.
  EXPECT_EQ(dialog->titleLabel()->text(), u"Fusionner « QZJA002 — Suture de plaie »"_qs.replace(u"« "_qs, u"«\u00A0"_qs)
                                              .replace(u" »"_qs, u"\u00A0»"_qs));
  EXPECT_FALSE(dialog->actions()->confirmButton()->isEnabled());
  // Without a target the button stays disabled; choosing one is what enables it.
  dialog->choose("a1");
  ASSERT_TRUE(dialog->actions()->confirmButton()->isEnabled());
  QTest::mouseClick(dialog->actions()->confirmButton(), Qt::LeftButton);
  EXPECT_TRUE(dialog->actions()->confirmButton()->busy());
  // A second press while the button is busy. The first request is taken below, and none may be
  // left waiting after it.
  QTest::mouseClick(dialog->actions()->confirmButton(), Qt::LeftButton);
  auto merge = core.take<Fn::merge_catalog_items>();
  EXPECT_EQ(merge->args().source_id, "a2");
  EXPECT_FALSE(core.waiting(Fn::merge_catalog_items)) << "no second merge";
  menu = page->openMenu(0, page->list()->mapToGlobal(QPoint(10, 10)));
  EXPECT_FALSE(entry(menu, u"Fusionner avec…"_qs)->isEnabled()) << "busy";
  menu->close();
  merge->answer(std::uint32_t{1});
  deliver();
  answerLists();
  EXPECT_EQ(messenger->message(), u"Valeurs fusionnées, 1 intervention mise à jour"_qs);
  // Lets the dialog finish closing before the search for a visible one.
  QApplication::processEvents();
  EXPECT_EQ(dialogShown(), nullptr);
}

TEST_F(PageFixture, AMergeWithoutAnotherValueCannotBeConfirmed) {
  // "Urgent" is the only tag, so there is no other value to merge it with. For a1 below, a2 and
  // the archived a3 remain.
  MergeDialog dialog(&window, tags[0], controller->mergeTargets(tags[0]));
  EXPECT_TRUE(dialog.select()->listed({}).empty());
  EXPECT_FALSE(dialog.actions()->confirmButton()->isEnabled());
  MergeDialog withTargets(&window, acts[0], controller->mergeTargets(acts[0]));
  EXPECT_EQ(withTargets.select()->listed({}).size(), 2u) << "archived values are offered";
}

// The dialog opens on the links a1, gone, a2, a2 and must keep their order, the repeat and the
// unknown act.
TEST_F(PageFixture, TheSurgeryTypeDialogLinksAnActTwiceAtMostAndKeepsUnknownOnes) {
  SurgeryTypeDialog dialog(&window, store, u"Modifier la valeur"_qs, surgeries[0]);
  ASSERT_EQ(dialog.rows().size(), 4u);
  // The unknown act has no title and shows a dash for its code, yet it stays in the draft, so
  // saving does not silently drop the link.
  EXPECT_EQ(dialog.rows()[1]->titleLabel()->text(), QString());
  EXPECT_EQ(dialog.rows()[1]->findChild<CodeText*>()->code(), u"—"_qs);
  EXPECT_EQ(dialog.rows()[0]->findChild<CodeText*>()->code(), u"HMFC004"_qs);
  // a2 is already linked twice, so this is ignored; a1 is linked once, so it may be added again,
  // at the end.
  dialog.addAct("a2");
  EXPECT_EQ(dialog.linked().size(), 4u) << "a third link is ignored";
  dialog.addAct("a1");
  EXPECT_EQ(dialog.linked(), (std::vector<std::string>{"a1", "gone", "a2", "a2", "a1"}));
  // Removal goes by position and not by id: the first a1 goes and the one just added stays.
  dialog.removeAt(0);
  EXPECT_EQ(dialog.draft().actIds, (std::vector<std::string>{"gone", "a2", "a2", "a1"}));
  EXPECT_EQ(dialog.draft().label, u"Cholécystectomie"_qs);

  // The ranking for this surgery type replaces the store's order while the dialog is open.
  auto ranking = core.take<Fn::list_catalog>();
  EXPECT_EQ(ranking->args().context_ids, (std::vector<std::string>{"s1"}));
  ranking->answer(std::vector<api::CatalogItem>{acts[1], acts[0]});
  deliver();
  // The answer puts a2 before a1, the reverse of the store's list, so a2 in front shows that the
  // ranking is in use.
  EXPECT_EQ(dialog.ranked().front().id, "a2");

  // Without an item the dialog starts with no links and takes the suggested label, whose outer
  // blanks are gone from the draft.
  SurgeryTypeDialog fresh(&window, store, u"Nouvelle valeur"_qs, std::nullopt, u"  Hernie  "_qs);
  EXPECT_TRUE(fresh.rows().empty());
  fresh.setError(api::CallError{});
  EXPECT_FALSE(fresh.notice()->isHidden());
  fresh.addAct("a1");
  EXPECT_TRUE(fresh.notice()->isHidden()) << "an addition clears the error";
  fresh.removeAt(0);
  EXPECT_TRUE(fresh.rows().empty());
  EXPECT_EQ(fresh.draft().label, u"Hernie"_qs);
}

// The third argument turns on act mode. Without it there is no code field, and the draft's code is
// absent rather than empty.
TEST_F(PageFixture, TheItemDialogSendsACodeOnlyInActMode) {
  CatalogItemDialog plain(&window, u"Nouvelle valeur"_qs, false, u" Hernie "_qs);
  EXPECT_EQ(plain.codeField(), nullptr);
  EXPECT_EQ(plain.draft().code, std::nullopt);
  EXPECT_EQ(plain.draft().color, std::nullopt);
  CatalogItemDialog act(&window, u"Modifier la valeur"_qs, true, u"Suture"_qs, u"QZJA002"_qs);
  // A code made only of blanks counts as no code, so the draft does not carry an empty string.
  act.codeField()->replaceText(u"  "_qs);
  EXPECT_EQ(act.draft().code, std::nullopt) << "an emptied code is absent";
  CatalogItemDialog tag(&window, u"Modifier la valeur"_qs, false, u"Urgent"_qs, {}, api::TagColor::gray);
  // The dialog opens on gray, and the draft must give the colour chosen afterwards; the first
  // dialog, opened without a colour, gives none.
  tag.setColor(api::TagColor::purple);
  EXPECT_EQ(tag.draft().color, api::TagColor::purple);
}

}  // namespace
}  // namespace client::procedure_log
