// The module-wide stores over the fake core, answered in the order each test chooses:
// lookups before and after loading, `put`, refreshes answered in reverse or overtaken by a
// put or a save, remote changes, and which saves fire LocalChanges.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client_foundation/sync/core_sync_repository.h"
#include "client_foundation/sync/sync_monitor.h"
#include "fake_core.h"
#include "modules/procedure_log/presentation/billing/billing_profile_store.h"
#include "modules/procedure_log/presentation/catalogs/catalog_store.h"

namespace client::procedure_log {
namespace {

using api::Fn;
using client::testing::deliver;
using client::testing::FakeCore;

// An item without a label uses its id as one, so a lookup can be checked against "p1".
api::CatalogItem item(const std::string& id, api::CatalogKind kind = api::CatalogKind::pathology,
                      const std::string& label = {}) {
  api::CatalogItem i;
  i.id = id;
  i.kind = kind;
  i.label = label.empty() ? id : label;
  i.display = i.label;
  return i;
}

struct CatalogFixture : ::testing::Test {
  FakeCore core;
  CoreSyncRepository sync{core.client()};
  SyncMonitor monitor{sync};
  CatalogRepository repository{core.client()};

  // Answers the six oldest list calls; `pathologies` for the first kind, nothing else.
  void answerLists(const std::vector<api::CatalogItem>& pathologies) {
    // One refresh sends six list calls, so one run of this helper answers one whole refresh.
    for (int k = 0; k < 6; ++k) {
      auto call = core.take<Fn::list_catalog>();
      ASSERT_TRUE(call);
      // Archived items must be loaded as well, since items() and byId() return them; active()
      // leaves them out.
      EXPECT_TRUE(call->args().include_archived);
      call->answer(call->args().kind == api::CatalogKind::pathology ? pathologies : std::vector<api::CatalogItem>{});
    }
    deliver();
  }
  std::vector<std::string> ids(const CatalogStore& store) {
    std::vector<std::string> out;
    for (const auto& i : store.items(api::CatalogKind::pathology)) out.push_back(i.id);
    return out;
  }
};

TEST_F(CatalogFixture, LooksUpNothingBeforeLoadingThenIndexesEveryKind) {
  // Creating the store already sends the first six calls, without a call to refresh(). With
  // nullptr as the source, no remote change can trigger another load.
  CatalogStore store(repository, nullptr);
  int notified = 0;
  QObject::connect(&store, &CatalogStore::changed, [&] { ++notified; });
  // Until the first answer arrives, lists are empty and lookups give null, so callers must check
  // the pointer.
  EXPECT_TRUE(store.items(api::CatalogKind::tag).empty());
  EXPECT_EQ(store.byId(std::nullopt), nullptr);
  EXPECT_EQ(store.byId("p1"), nullptr);

  auto archived = item("p2");
  archived.archived = true;
  answerLists({item("p1"), archived});
  // Six answers give one notification, because the lists are applied together.
  EXPECT_EQ(notified, 1);
  ASSERT_NE(store.byId("p1"), nullptr);
  EXPECT_EQ(store.byId("p1")->label, "p1");
  EXPECT_EQ(store.byId("unknown"), nullptr);
  EXPECT_EQ(ids(store), (std::vector<std::string>{"p1", "p2"}));
  // "p2" is archived, so it is in items() but not among the active ones.
  ASSERT_EQ(store.active(api::CatalogKind::pathology).size(), 1u);

  // Put replaces in place, or appends.
  store.put(item("p1", api::CatalogKind::pathology, "Arthrose"));
  store.put(item("p3"));
  EXPECT_EQ(ids(store), (std::vector<std::string>{"p1", "p2", "p3"}));
  EXPECT_EQ(store.byId("p1")->label, "Arthrose");
  // One notification for the load and one for each of the two puts.
  EXPECT_EQ(notified, 3);
}

TEST_F(CatalogFixture, OnlyTheLatestRefreshApplies) {
  CatalogStore store(repository, nullptr);
  // The load started on creation is still unanswered, so twelve calls now wait.
  store.refresh();
  // Six calls of the first refresh, then six of the second: the second answers first.
  std::vector<FakeCore::Pending<Fn::list_catalog>> first, second;
  // Calls are taken oldest first, so these six belong to the load from the constructor.
  for (int k = 0; k < 6; ++k) first.push_back(*core.take<Fn::list_catalog>());
  for (int k = 0; k < 6; ++k) second.push_back(*core.take<Fn::list_catalog>());
  for (auto& call : second)
    call.answer(call.args().kind == api::CatalogKind::pathology ? std::vector{item("new")}
                                                                 : std::vector<api::CatalogItem>{});
  for (auto& call : first)
    call.answer(call.args().kind == api::CatalogKind::pathology ? std::vector{item("old")}
                                                                 : std::vector<api::CatalogItem>{});
  // Both sets arrive in this one delivery, the newer first. If arrival order decided, "old" would
  // win.
  deliver();
  EXPECT_EQ(ids(store), (std::vector<std::string>{"new"}));
}

TEST_F(CatalogFixture, AnItemPutDuringARefreshSurvivesItsAnswer) {
  CatalogStore store(repository, nullptr);
  answerLists({item("p1")});
  // Leaves a refresh in flight while the item below is created.
  store.refresh();
  QObject caller;
  std::optional<std::string> created;
  store.ensure(api::CatalogKind::pathology, QStringLiteral("Hernie"), std::nullopt, &caller,
               [&](api::CallResult<api::CatalogItem> r) { created = r ? r->id : "failed"; });
  auto ensure = core.take<Fn::ensure_catalog_item>();
  ASSERT_TRUE(ensure);
  EXPECT_EQ(ensure->args().label, "Hernie");
  ensure->answer(item("p2", api::CatalogKind::pathology, "Hernie"));
  deliver();
  EXPECT_EQ(created, "p2");
  // The refresh started before the item existed answers without it: dropped; the new
  // refresh brings it.
  answerLists({item("p1")});
  // Applying that answer would have made "p2" vanish until the next one came.
  EXPECT_EQ(ids(store), (std::vector<std::string>{"p1", "p2"}));
  answerLists({item("p1"), item("p2")});
  EXPECT_EQ(ids(store), (std::vector<std::string>{"p1", "p2"}));
  // The item caused one further refresh, not a series of them.
  EXPECT_FALSE(core.waiting(Fn::list_catalog));
}

TEST_F(CatalogFixture, AFailedLoadOrOperationKeepsTheContent) {
  CatalogStore store(repository, nullptr);
  answerLists({item("p1")});
  int notified = 0;
  // Connected after the first load, so the count covers only the failures that follow.
  QObject::connect(&store, &CatalogStore::changed, [&] { ++notified; });
  store.refresh();
  for (int k = 0; k < 6; ++k) {
    auto call = core.take<Fn::list_catalog>();
    // The fourth call fails and the other five succeed with empty lists. A refresh applies whole
    // or not at all, so those five are discarded too and "p1" stays.
    if (k == 3)
      call->fail(api::CoreErrorCode::storage);
    else
      call->answer(std::vector<api::CatalogItem>{});
  }
  deliver();
  EXPECT_EQ(ids(store), (std::vector<std::string>{"p1"}));
  QObject caller;
  std::optional<api::CoreErrorCode> refused;
  // Reading r.error() is valid only because this call is made to fail.
  store.addReferenceAct(QStringLiteral("ZZZZ999"), &caller,
                        [&](api::CallResult<api::CatalogItem> r) { refused = r.error().core.code; });
  core.take<Fn::add_reference_act>()->fail(api::CoreErrorCode::notFound);
  deliver();
  EXPECT_EQ(refused, api::CoreErrorCode::notFound);
  EXPECT_EQ(notified, 0);
}

TEST_F(CatalogFixture, RemoteChangesOfTheRegisterRefreshUntilDisposed) {
  // The subscription covers names that start with "procedure_log.", which decides which of the
  // pushes below count.
  CatalogStore store(repository, monitor.changesOf(QStringLiteral("procedure_log.")));
  answerLists({});
  monitor.start();
  auto remote = core.take<Fn::watch_remote_changes>();
  remote->push(std::string("procedure_log.catalogs"));
  remote->push(std::string("system"));
  deliver();
  // The count includes calls already answered: six for the first load and six for the
  // "procedure_log.catalogs" push. "system" adds none.
  EXPECT_EQ(core.count(Fn::list_catalog), 12u);
  // After this, a further push must leave the count at 12.
  store.dispose();
  remote->push(std::string("*"));
  deliver();
  EXPECT_EQ(core.count(Fn::list_catalog), 12u);
}

struct BillingFixture : ::testing::Test {
  FakeCore core;
  CoreSyncRepository sync{core.client()};
  SyncMonitor monitor{sync};
  LocalChanges changes;
  BillingRepository repository{core.client(), monitor, changes};

  // Sector and option are fixed, so two states differ only by their specialty.
  static api::BillingProfileState state(api::Specialty specialty) {
    return {api::BillingProfile{specialty, api::ConventionSector::two, api::PracticeOption::none}, std::nullopt};
  }
  static api::RedevanceState redevance(std::uint16_t base) { return {{base, {}}, base, 24}; }
};

TEST_F(BillingFixture, LoadsBothValuesAndKeepsOnlyTheLatest) {
  BillingProfileStore store(repository);
  EXPECT_FALSE(store.state());
  // The store also loads when created, so two loads are now in flight, each made of a profile call
  // and a redevance call. p1 and r1 belong to the first.
  store.refresh();
  auto p1 = core.take<Fn::billing_profile>();
  auto r1 = core.take<Fn::billing_redevance>();
  auto p2 = core.take<Fn::billing_profile>();
  auto r2 = core.take<Fn::billing_redevance>();
  // The newer load is answered first, with pediatrics and 1000. The older one then brings
  // anesthesia and 500, which must change nothing.
  p2->answer(state(api::Specialty::pediatrics));
  r2->answer(redevance(1000));
  deliver();
  p1->answer(state(api::Specialty::anesthesia));
  r1->answer(redevance(500));
  deliver();
  ASSERT_TRUE(store.profile());
  EXPECT_EQ(store.profile()->specialty, api::Specialty::pediatrics);
  EXPECT_EQ(store.redevance()->schedule.base_rate, 1000);

  // One half failing keeps both.
  store.refresh();
  // The two halves are applied as a pair, so this good profile is discarded with the failed
  // redevance.
  core.take<Fn::billing_profile>()->answer(state(api::Specialty::other));
  core.take<Fn::billing_redevance>()->fail(api::CoreErrorCode::storage);
  deliver();
  EXPECT_EQ(store.profile()->specialty, api::Specialty::pediatrics);
}

TEST_F(BillingFixture, ASaveOvertakesALoadAndOnlyTheProfileFiresLocalChanges) {
  BillingProfileStore store(repository);
  int local = 0, notified = 0;
  QObject::connect(&changes, &LocalChanges::changed, [&] { ++local; });
  QObject::connect(&store, &BillingProfileStore::changed, [&] { ++notified; });
  QObject caller;
  bool savedFee = false;
  // The load sent on creation is left unanswered on purpose; it is answered after both saves.
  store.saveRedevance({1250, {}}, &caller, [&](api::CallResult<api::RedevanceState> r) { savedFee = r.has_value(); });
  core.take<Fn::update_billing_redevance>()->answer(redevance(1250));
  deliver();
  EXPECT_TRUE(savedFee);
  // Saving the redevance notifies the store's own listeners but leaves LocalChanges silent; the
  // profile save below fires it once.
  EXPECT_EQ(local, 0);
  EXPECT_EQ(notified, 1);

  // The callback may be null when the caller does not need the result.
  store.save(state(api::Specialty::anesthesia).profile.value(), &caller, nullptr);
  core.take<Fn::update_billing_profile>()->answer(state(api::Specialty::anesthesia));
  deliver();
  EXPECT_EQ(local, 1);
  EXPECT_EQ(store.profile()->specialty, api::Specialty::anesthesia);

  // The first load, sent before both saves, answers with the old values: dropped, and a
  // new load follows.
  core.take<Fn::billing_profile>()->answer(state(api::Specialty::pediatrics));
  core.take<Fn::billing_redevance>()->answer(redevance(0));
  deliver();
  EXPECT_EQ(store.profile()->specialty, api::Specialty::anesthesia);
  // The stale answer carried 0; the saved 1250 must survive it.
  EXPECT_EQ(store.redevance()->schedule.base_rate, 1250);
  EXPECT_TRUE(core.waiting(Fn::billing_profile));
}

TEST_F(BillingFixture, ARefusedSaveReachesTheCallerAndKeepsTheValue) {
  BillingProfileStore store(repository);
  core.take<Fn::billing_profile>()->answer(state(api::Specialty::pediatrics));
  core.take<Fn::billing_redevance>()->answer(redevance(0));
  deliver();
  QObject caller;
  std::optional<api::CoreErrorCode> error;
  // Asks for optamAco while the loaded profile has no option, so the last check can tell whether a
  // refused value got into the store.
  store.save({api::Specialty::pediatrics, api::ConventionSector::two, api::PracticeOption::optamAco}, &caller,
             [&](api::CallResult<api::BillingProfileState> r) { error = r.error().core.code; });
  core.take<Fn::update_billing_profile>()->fail(api::CoreErrorCode::unsupportedBillingProfile);
  deliver();
  EXPECT_EQ(error, api::CoreErrorCode::unsupportedBillingProfile);
  EXPECT_EQ(store.profile()->option, api::PracticeOption::none);
}

}  // namespace
}  // namespace client::procedure_log
