// The user-list controller over the fake core: the filter, the counts, what `add` and
// `edit` send and the reload after them (also after a later call failed), busy merges,
// and the merge messages.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client_foundation/sync/core_sync_repository.h"
#include "client_foundation/sync/sync_monitor.h"
#include "fake_core.h"
#include "l10n/generated/app_localizations.h"
#include "modules/procedure_log/presentation/billing/billing_profile_store.h"
#include "modules/procedure_log/presentation/catalogs/catalog_store.h"
#include "modules/procedure_log/presentation/catalogs/catalogs_controller.h"

namespace client::procedure_log {
namespace {

using api::Fn;
using client::testing::deliver;
using client::testing::FakeCore;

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

  std::vector<api::CatalogItem> acts{
      listValue("a1", api::CatalogKind::codification, "Cholécystectomie par cœlioscopie", "HMFC004"),
      listValue("a2", api::CatalogKind::codification, "Suture de plaie", "QZJA002"),
      listValue("a3", api::CatalogKind::codification, "Ancien acte", "ZZZZ001", true)};
  std::vector<api::CatalogItem> tags{listValue("t1", api::CatalogKind::tag, "Urgent")};

  void answerLists() {
    for (int k = 0; k < 6; ++k) {
      auto call = core.take<Fn::list_catalog>();
      ASSERT_TRUE(call);
      const auto kind = call->args().kind;
      call->answer(kind == api::CatalogKind::codification ? acts
                   : kind == api::CatalogKind::tag         ? tags
                                                           : std::vector<api::CatalogItem>{});
    }
    deliver();
  }
  void SetUp() override {
    answerLists();
    controller = std::make_unique<CatalogsController>(store, billing, catalogs);
    answerLists();
    core.take<Fn::reference_info>()->answer(api::ReferenceInfo{"CCAM", 78, {}, {}, 8123, false});
    deliver();
  }
  std::vector<std::string> shown() {
    std::vector<std::string> out;
    for (const auto* i : controller->items()) out.push_back(i->id);
    return out;
  }
};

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
  EXPECT_EQ(controller->activeCount(api::CatalogKind::codification), 2u);
  EXPECT_TRUE(controller->hasArchived(api::CatalogKind::codification));
  EXPECT_FALSE(controller->hasArchived(api::CatalogKind::tag));
  controller->selectKind(api::CatalogKind::tag);
  EXPECT_TRUE(controller->filter().isEmpty());
  EXPECT_TRUE(controller->showArchived()) << "kept across kinds";
  EXPECT_EQ(controller->mergeTargets(acts[0]).size(), 2u);
}

TEST_F(ControllerFixture, EditSendsOnlyTheChangedPartsThenReloads) {
  int ended = 0;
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
  auto color = core.take<Fn::set_catalog_item_color>();
  EXPECT_EQ(color->args().color, api::TagColor::red);
  color->answer(tags[0]);
  deliver();
  answerLists();
  EXPECT_EQ(ended, 2);
}

TEST_F(ControllerFixture, AChangeFailingAfterAnEarlierSuccessStillReloads) {
  controller->selectKind(api::CatalogKind::surgeryType);
  std::optional<api::CoreErrorCode> failed;
  controller->add(u"Cholécystectomie"_qs, std::nullopt, {"a1", "a1"}, std::nullopt,
                  [&](std::optional<api::CallError> e) { failed = e ? e->core.code : api::CoreErrorCode::internal; });
  auto ensure = core.take<Fn::ensure_catalog_item>();
  EXPECT_EQ(ensure->args().kind, api::CatalogKind::surgeryType);
  ensure->answer(listValue("s1", api::CatalogKind::surgeryType, "Cholécystectomie"));
  deliver();
  auto acts = core.take<Fn::set_catalog_item_acts>();
  EXPECT_EQ(acts->args().act_ids, (std::vector<std::string>{"a1", "a1"}));
  acts->fail(api::CoreErrorCode::notFound);
  deliver();
  EXPECT_FALSE(failed) << "reported once the store has reloaded";
  answerLists();
  EXPECT_EQ(failed, api::CoreErrorCode::notFound);

  // A first call refused: nothing to show, no reload.
  failed.reset();
  controller->add(QString(), std::nullopt, {}, std::nullopt,
                  [&](std::optional<api::CallError> e) { failed = e ? e->core.code : api::CoreErrorCode::internal; });
  core.take<Fn::ensure_catalog_item>()->fail(api::CoreErrorCode::catalogLabelRequired);
  deliver();
  EXPECT_EQ(failed, api::CoreErrorCode::catalogLabelRequired);
  EXPECT_FALSE(core.waiting(Fn::list_catalog));
}

TEST_F(ControllerFixture, AnExistingValueKeepsItsColourUnlessAnotherIsChosen) {
  controller->selectKind(api::CatalogKind::tag);
  auto existing = tags[0];
  existing.color = api::TagColor::purple;
  for (api::TagColor chosen : {api::TagColor::purple, api::TagColor::blue}) {
    controller->add(u"urgent"_qs, std::nullopt, {}, chosen, nullptr);
    core.take<Fn::ensure_catalog_item>()->answer(existing);
    deliver();
    EXPECT_EQ(core.waiting(Fn::set_catalog_item_color), chosen != api::TagColor::purple);
    if (chosen != api::TagColor::purple) core.take<Fn::set_catalog_item_color>()->answer(existing);
    deliver();
    answerLists();
  }
}

TEST_F(ControllerFixture, AMergeIsBusyUntilItsReloadAndReportsItsCount) {
  int notified = 0;
  QObject::connect(controller.get(), &CatalogsController::changed, [&] { ++notified; });
  std::optional<std::uint32_t> count;
  EXPECT_TRUE(controller->merge("a2", "a1", [&](api::CallResult<std::uint32_t> r) { count = r ? *r : 999; }));
  EXPECT_TRUE(controller->busy());
  EXPECT_FALSE(controller->merge("a2", "a1", nullptr)) << "no second press while busy";
  EXPECT_FALSE(controller->resetReference(nullptr));
  auto merge = core.take<Fn::merge_catalog_items>();
  EXPECT_EQ(merge->args().source_id, "a2");
  merge->answer(std::uint32_t{2});
  deliver();
  EXPECT_TRUE(controller->busy());
  answerLists();
  EXPECT_FALSE(controller->busy());
  EXPECT_EQ(count, 2u);
  EXPECT_GE(notified, 2);
  const auto& fr = AppLocalizations::fr();
  EXPECT_EQ(fr.catalogMergeDone(0), u"Valeurs fusionnées"_qs);
  EXPECT_EQ(fr.catalogMergeDone(1), u"Valeurs fusionnées, 1 intervention mise à jour"_qs);
  EXPECT_EQ(fr.catalogMergeDone(2), u"Valeurs fusionnées, 2 interventions mises à jour"_qs);
}

TEST_F(ControllerFixture, AResetKeepsTheNewReferenceAndReloads) {
  EXPECT_FALSE(controller->reference()->built_in);
  std::optional<std::optional<api::CallError>> ended;
  controller->resetReference([&](std::optional<api::CallError> e) { ended = e; });
  core.take<Fn::reset_reference>()->answer(api::ReferenceInfo{"CCAM", 77, {}, {}, 8000, true});
  deliver();
  answerLists();
  ASSERT_TRUE(ended);
  EXPECT_FALSE(*ended);
  EXPECT_EQ(controller->reference()->release, 77u);
}

}  // namespace
}  // namespace client::procedure_log
