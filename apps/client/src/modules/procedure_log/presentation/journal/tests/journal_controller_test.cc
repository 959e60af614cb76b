// The journal's controller over the fake core, answered in the order each test chooses.
#include <gtest/gtest.h>

#include <QtCore/qtimer.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client_foundation/sync/core_sync_repository.h"
#include "client_foundation/sync/sync_monitor.h"
#include "fake_core.h"
#include "modules/procedure_log/presentation/tests/logbook_services.h"
#include "modules/procedure_log/presentation/billing/billing_profile_store.h"
#include "modules/procedure_log/presentation/catalogs/catalog_store.h"
#include "modules/procedure_log/presentation/journal/journal_controller.h"
#include "modules/procedure_log/presentation/journal/procedure_draft_inbox.h"

namespace client::procedure_log {
namespace {

using api::Fn;
using client::testing::deliver;
using client::testing::FakeCore;

// Drives a JournalController over the fake core, where a request waits until the test takes it and
// answers or fails it, so the order of the replies is the test's own choice. The fixture first
// settles the shared services, then make() builds the controller and answers its first load, and
// openSaved(), settleEditor() and answerSave() carry an entry through the editor. An answer has to
// be followed by deliver() before its effect is checked. The search and reload timers are fired by
// hand, so no test waits for their delays.
api::ProcedureRecord record(const std::string& id, const std::string& lastName = "Durand") {
  api::ProcedureRecord r;
  r.id = id;
  r.input.patient_last_name = lastName;
  return r;
}

// The total follows the ids, so the rows and their count agree; an empty list gives a listing
// without rows and a total of 0.
api::ProcedureListing listingOf(const std::vector<std::string>& ids) {
  api::ProcedureListing l;
  for (const auto& id : ids) l.procedures.push_back(record(id));
  l.counts.all = static_cast<std::uint32_t>(ids.size());
  return l;
}

// The id serves as label too, and two calls with one id give equal facets, which is how a second
// toggle with facet("p1") can take the first one back.
api::ColumnFacet facet(const std::string& id) {
  api::ColumnFacet f;
  f.value.id = id;
  f.label = id;
  f.count = 1;
  return f;
}

// Runs a timer's timeout now. The timer is stopped first so that it cannot fire once more by
// itself, and the signal is invoked by name because QTimer keeps it private to its own class.
void fire(QTimer& timer) {
  ASSERT_TRUE(timer.isActive());
  timer.stop();
  QMetaObject::invokeMethod(&timer, "timeout");
}

struct JournalFixture : ::testing::Test, logbook_testing::LogbookServices {
  ProcedureDraftInbox inbox;
  std::unique_ptr<JournalController> c;
  // Counts the changed signals; a test compares it before and after one answer to prove that the
  // answer notified once.
  int notified = 0;

  void SetUp() override {
    // The services have asked for six catalogs and two billing states by now. Answering them here
    // leaves later requests in the core to the controller and its editor.
    for (int k = 0; k < 6; ++k) core.take<Fn::list_catalog>()->answer(std::vector<api::CatalogItem>{});
    core.take<Fn::billing_profile>()->answer(api::BillingProfileState{});
    core.take<Fn::billing_redevance>()->answer(api::RedevanceState{});
    // Each new entry gets this id, so a test can expect "new1" as the selection after a first
    // save.
    core.answerAlways<Fn::new_procedure_id>(std::string("new1"));
    deliver();
  }
  void TearDown() override {
    // Disposal comes before the draining below because it can start a save; a test that stopped
    // before building the controller has nothing to dispose.
    if (c) c->dispose();
    deliver();
    // The open entry's last save, started by the disposal, ends the editor.
    while (core.waiting(Fn::save_procedure)) core.take<Fn::save_procedure>()->fail(api::CoreErrorCode::storage);
    deliver();
    // Objects given to deleteLater() are normally freed by a running event loop. Sending these
    // events by hand frees them while the fixture's services still exist.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  // The controller with its first listing and templates answered.
  void make(const std::vector<std::string>& ids = {"r1", "r2", "r3"}) {
    // The signal is connected after construction, so whatever the constructor itself announces is
    // not counted.
    c = std::make_unique<JournalController>(entries, catalogs, billing, profile, inbox);
    QObject::connect(c.get(), &JournalController::changed, [this] { ++notified; });
    core.take<Fn::list_procedures>()->answer(listingOf(ids));
    core.take<Fn::list_templates>()->answer(std::vector<api::ProcedureTemplate>{});
    deliver();
  }
  // A new editor's ranked acts and quote.
  void settleEditor() {
    while (core.waiting(Fn::list_catalog)) core.take<Fn::list_catalog>()->answer(std::vector<api::CatalogItem>{});
    while (core.waiting(Fn::quote_procedure)) core.take<Fn::quote_procedure>()->answer(api::ProcedureQuote{});
    deliver();
  }
  void answerList(const std::vector<std::string>& ids = {"r1", "r2", "r3"}) {
    core.take<Fn::list_procedures>()->answer(listingOf(ids));
    deliver();
  }
  // Opens a saved entry in the editor (no editor open before).
  void openSaved(const std::string& id) {
    c->open(id);
    core.take<Fn::get_procedure>()->answer(std::optional<api::ProcedureRecord>(record(id)));
    deliver();
    settleEditor();
    ASSERT_TRUE(c->editor());
  }
  // Returns the very id and input that the save carried, as a core that stored them unchanged
  // would, so the editor's values stay as typed.
  void answerSave() {
    auto call = core.take<Fn::save_procedure>();
    api::ProcedureRecord saved;
    saved.id = call->args().id;
    saved.input = call->args().input;
    call->answer(saved);
    deliver();
  }
};

TEST_F(JournalFixture, KeysWithinTheSearchDelayGiveOneReload) {
  make();
  for (const char* text : {"d", "du", "dur"}) c->setSearch(QString::fromUtf8(text));
  deliver();
  // With the timer not yet fired, none of the three texts may have reached the core.
  EXPECT_FALSE(core.waiting(Fn::list_procedures));
  EXPECT_EQ(c->searchTimer().interval(), 200);
  // One timeout stands for the three texts: the request carries the last one, "dur", and no second
  // request waits behind it.
  fire(c->searchTimer());
  auto call = core.take<Fn::list_procedures>();
  EXPECT_EQ(call->args().query.search, "dur");
  EXPECT_FALSE(core.waiting(Fn::list_procedures));
}

TEST_F(JournalFixture, SortByFlipsOnlyTheCurrentDescendingField) {
  using S = api::SortField;
  using D = api::SortDirection;
  // The state before the click, the field clicked and the direction expected after it.
  struct Row {
    S field;
    D direction;
    S clicked;
    D want;
  };
  make();
  // Clicking the current field while it is descending turns it ascending; the other cases give
  // descending. So patient clicked while the date sorts ascending starts descending and does not
  // inherit the direction.
  for (const Row& row : {Row{S::surgeryDate, D::descending, S::surgeryDate, D::ascending},
                         Row{S::surgeryDate, D::ascending, S::surgeryDate, D::descending},
                         Row{S::surgeryDate, D::ascending, S::patient, D::descending},
                         Row{S::patient, D::descending, S::total, D::descending}}) {
    c->setSort(row.field, row.direction);
    c->sortBy(row.clicked);
    EXPECT_EQ(c->query().sort_field, row.clicked);
    EXPECT_EQ(c->query().sort_direction, row.want);
  }
}

TEST_F(JournalFixture, MoveSelectionClampsAndStartsAtTheFirstRow) {
  struct Row {
    std::optional<std::string> selected;
    int step;
    int want;
  };
  make();
  // The three rows have indexes 0 to 2 and the target is clamped to them: r1 with step 3 would be
  // 3 and gives 2, r3 with step -10 would be -8 and gives 0. An id absent from the listing counts
  // as no selection, so "gone" with step 10 gives 0.
  for (const Row& row : {Row{std::nullopt, 1, 0}, Row{std::nullopt, -1, 0}, Row{"gone", 10, 0}, Row{"r1", 1, 1},
                         Row{"r3", 1, 2}, Row{"r3", -10, 0}, Row{"r1", 3, 2}}) {
    // A case without an id keeps the selection that the case before it left: the first runs with
    // nothing selected, the second from r1, where step -1 stays at 0.
    if (row.selected) c->select(*row.selected);
    EXPECT_EQ(c->moveSelection(row.step), row.want);
    EXPECT_EQ(c->selectedId(), c->rows()[static_cast<std::size_t>(row.want)].id.str());
  }
  // An empty listing has no row to select, so the move returns no index at all.
  c->setFilter(api::QuickFilter::pendingBilling);
  answerList({});
  EXPECT_EQ(c->moveSelection(1), std::nullopt);
}

TEST_F(JournalFixture, TheRouteFilterReloadsOnlyOnAChange) {
  make();
  // The first load is already counted, so the test compares with this number and not with zero.
  const std::size_t before = core.count(Fn::list_procedures);
  c->applyRouteFilter(QStringLiteral("pending-billing"));
  EXPECT_EQ(c->query().quick_filter, api::QuickFilter::pendingBilling);
  // The filter already applied, a text that names no filter and an absent one all leave the query
  // alone; the single extra listing comes from the first call.
  for (const auto& same : {std::optional<QString>(QStringLiteral("pending-billing")),
                           std::optional<QString>(QStringLiteral("everything")), std::optional<QString>()}) {
    c->applyRouteFilter(same);
  }
  deliver();
  EXPECT_EQ(core.count(Fn::list_procedures), before + 1);
  EXPECT_EQ(c->query().quick_filter, api::QuickFilter::pendingBilling);
}

TEST_F(JournalFixture, ColumnFiltersAndClearFiltersKeepSearchQuickFilterAndSort) {
  make();
  c->setSearch(QStringLiteral("dur"));
  c->setFilter(api::QuickFilter::pendingPayment);
  c->setSort(api::SortField::patient, api::SortDirection::ascending);
  c->setPeriod(api::TimeframePreset::lastYear);
  c->toggleValue(api::JournalColumn::tag, facet("t1"));
  c->toggleValue(api::JournalColumn::pathology, facet("p1"));
  c->toggleValue(api::JournalColumn::tag, facet("t2"));
  // The two tags share one column filter and pathology has its own, which makes two filters for
  // three values.
  ASSERT_EQ(c->query().column_filters.size(), 2u);
  EXPECT_EQ(c->query().column_filters[0].column, api::JournalColumn::tag);
  EXPECT_EQ(c->query().column_filters[0].values.size(), 2u);
  EXPECT_EQ(c->activeFilters(),
            (std::vector<JournalFilter>{JournalFilter::date, JournalFilter::tags, JournalFilter::pathology}));
  // Toggling a chosen value again removes it, and a column left without values no longer counts as
  // filtered.
  c->toggleValue(api::JournalColumn::pathology, facet("p1"));
  EXPECT_FALSE(c->isFiltered(JournalFilter::pathology));
  c->clearFilters();
  EXPECT_FALSE(c->hasFilters());
  EXPECT_TRUE(c->query().column_filters.empty());
  EXPECT_FALSE(c->query().timeframe);
  EXPECT_EQ(c->query().search, "dur");
  EXPECT_EQ(c->query().quick_filter, api::QuickFilter::pendingPayment);
  EXPECT_EQ(c->query().sort_field, api::SortField::patient);
  EXPECT_EQ(c->query().sort_direction, api::SortDirection::ascending);
}

TEST_F(JournalFixture, AnOlderReloadIsDroppedWhole) {
  // Built by hand and not by make(), which would answer the first listing; here that request must
  // still be open when the search sends the second.
  c = std::make_unique<JournalController>(entries, catalogs, billing, profile, inbox);
  QObject::connect(c.get(), &JournalController::changed, [this] { ++notified; });
  core.take<Fn::list_templates>()->answer(std::vector<api::ProcedureTemplate>{});
  auto first = core.take<Fn::list_procedures>();
  c->setSearch(QStringLiteral("dur"));
  fire(c->searchTimer());
  auto second = core.take<Fn::list_procedures>();
  deliver();
  // The older answer first: nothing moves, not even the spinner.
  first->answer(listingOf({"old"}));
  deliver();
  EXPECT_TRUE(c->loading());
  EXPECT_FALSE(c->listing());
  // Taken after the dropped answer, so the difference below belongs to the newer answer alone.
  const int seen = notified;
  second->answer(listingOf({"new"}));
  deliver();
  EXPECT_FALSE(c->loading());
  ASSERT_EQ(c->rows().size(), 1u);
  EXPECT_EQ(c->rows()[0].id.str(), "new");
  EXPECT_EQ(notified, seen + 1);
  // And an older answer arriving last does not replace the newer rows.
  c->reload();
  auto third = core.take<Fn::list_procedures>();
  c->reload();
  auto fourth = core.take<Fn::list_procedures>();
  // The newer request is answered first this time and the older one last, the reverse of the order
  // above.
  fourth->answer(listingOf({"fourth"}));
  third->answer(listingOf({"third"}));
  deliver();
  EXPECT_EQ(c->rows()[0].id.str(), "fourth");
}

TEST_F(JournalFixture, CreateSelectsOnTheFirstSaveAndReloadsAfterTheLast) {
  make();
  // Gives the test a selection to watch: creating must leave r1 selected until the new entry is
  // first saved.
  c->select("r1");
  c->create();
  core.take<Fn::blank_procedure>()->answer(api::ProcedureInput{});
  deliver();
  settleEditor();
  ASSERT_TRUE(c->editor());
  EXPECT_TRUE(c->isNewEntry());
  EXPECT_EQ(c->selectedId(), "r1");
  c->editor()->update(ProcedureField::lastName, std::string("Martin"));
  c->editor()->flush();
  answerSave();
  EXPECT_EQ(c->selectedId(), "new1");
  // A save only arms the reload timer. The second save below comes before it fires, so both saves
  // end in one listing request.
  EXPECT_TRUE(c->reloadTimer().isActive());
  EXPECT_EQ(c->reloadTimer().interval(), 300);
  c->editor()->update(ProcedureField::lastName, std::string("Martine"));
  c->editor()->flush();
  answerSave();
  EXPECT_FALSE(core.waiting(Fn::list_procedures));
  fire(c->reloadTimer());
  answerList();
  EXPECT_FALSE(core.waiting(Fn::list_procedures));
}

TEST_F(JournalFixture, RemoteChangesMergeIntoTheEditorOrCloseIt) {
  make();
  // The monitor has to start first, since its start is what makes the watch request taken on the
  // next line.
  monitor.start();
  auto remote = core.take<Fn::watch_remote_changes>();
  openSaved("r1");
  // One remote change as the controller handles it: the listing and the templates are asked again,
  // then the open entry, whose answer decides between merging it and closing the editor.
  auto roundTrip = [&](std::optional<api::ProcedureRecord> answer) {
    remote->push(std::string("procedure_log.entries"));
    deliver();
    answerList();
    core.take<Fn::list_templates>()->answer(std::vector<api::ProcedureTemplate>{});
    deliver();
    core.take<Fn::get_procedure>()->answer(answer);
    deliver();
    settleEditor();
  };
  roundTrip(record("r1", "Changed"));
  ASSERT_TRUE(c->editor());
  EXPECT_EQ(c->editor()->input().patient_last_name, "Changed");
  roundTrip(std::nullopt);
  EXPECT_FALSE(c->editor());
  // An entry deleted elsewhere closes its editor without a save, which would otherwise write the
  // entry back.
  EXPECT_FALSE(core.waiting(Fn::save_procedure));
}

TEST_F(JournalFixture, TheDraftInboxIsTakenOnce) {
  api::ProcedureInput prepared;
  prepared.patient_last_name = "Simulé";
  // The draft has to be in the inbox before make(), because the controller takes it as it starts.
  inbox.put(prepared);
  make();
  settleEditor();
  ASSERT_TRUE(c->editor());
  EXPECT_EQ(c->editor()->input().patient_last_name, "Simulé");
  EXPECT_EQ(core.count(Fn::blank_procedure), 0u);
  // A second controller over the same inbox finds it empty and opens no editor. It is local to the
  // test, so the test disposes it; TearDown knows only the first.
  JournalController second(entries, catalogs, billing, profile, inbox);
  deliver();
  EXPECT_FALSE(second.editor());
  second.dispose();
}

// Replacing, duplicating and closing wait for the open entry's save; a refused save stops
// each of them with the editor and its values kept and the reason reported.
TEST_F(JournalFixture, AFailedFlushStopsTheActionAndKeepsTheEditor) {
  using Action = std::function<void(JournalController&, Reply<void>)>;
  // Each action gets the same kind of callback, so one loop can check them all. Creating is given
  // an input, which spares it the request for a blank entry.
  const std::vector<std::pair<const char*, Action>> actions{
      {"open another", [](JournalController& j, Reply<void> done) { j.open("r2", nullptr, std::move(done)); }},
      {"create", [](JournalController& j, Reply<void> done) { j.create(api::ProcedureInput{}, nullptr, std::move(done)); }},
      {"duplicate", [](JournalController& j, Reply<void> done) { j.duplicateCurrent(nullptr, std::move(done)); }},
      {"close", [](JournalController& j, Reply<void> done) { j.closeEditor(nullptr, std::move(done)); }},
  };
  make();
  for (const auto& [name, action] : actions) {
    SCOPED_TRACE(name);
    // A refused action keeps its editor, so the entry opened in the first round serves the
    // following ones too.
    if (!c->editor()) openSaved("r1");
    while (core.waiting(Fn::list_procedures)) answerList();
    ProcedureEditorController* before = c->editor();
    // The change gives the flush something to save; using the action's name makes the value differ
    // in each round.
    before->update(ProcedureField::lastName, std::string(name));
    // Empty until the callback runs, which lets the checks tell an action that never reported from
    // one that reported a failure.
    std::optional<api::CallResult<void>> outcome;
    action(*c, [&](api::CallResult<void> r) { outcome = std::move(r); });
    // Opening another entry also asks for that entry. It is answered before the save fails, to
    // show that having r2 at hand does not replace the editor.
    if (core.waiting(Fn::get_procedure)) {
      core.take<Fn::get_procedure>()->answer(std::optional<api::ProcedureRecord>(record("r2")));
      deliver();
    }
    core.take<Fn::save_procedure>()->fail(api::CoreErrorCode::invalidInput);
    deliver();
    settleEditor();
    ASSERT_TRUE(outcome);
    ASSERT_FALSE(*outcome);
    EXPECT_EQ(outcome->error().core.code, api::CoreErrorCode::invalidInput);
    EXPECT_EQ(c->editor(), before);
    EXPECT_EQ(c->editor()->input().patient_last_name, name);
    EXPECT_FALSE(c->loading());
    EXPECT_FALSE(core.waiting(Fn::list_procedures));
    EXPECT_EQ(core.count(Fn::duplicate_procedure), 0u);
  }
}

TEST_F(JournalFixture, DeletingOffersAnUndoWhoseFailureIsReported) {
  make();
  openSaved("r1");
  // The outer optional tells whether the callback ran, the inner one holds the deleted id or
  // nothing when there was nothing to delete.
  std::optional<std::optional<std::string>> deleted;
  c->deleteCurrent(nullptr, [&](api::CallResult<std::optional<std::string>> r) { deleted = *r; });
  core.take<Fn::delete_procedure>()->answer();
  deliver();
  EXPECT_FALSE(c->editor());
  answerList({"r2", "r3"});
  ASSERT_TRUE(deleted);
  EXPECT_EQ(*deleted, "r1");
  std::optional<api::CallResult<void>> undone;
  c->undoDelete("r1", nullptr, [&](api::CallResult<void> r) { undone = std::move(r); });
  core.take<Fn::restore_procedure>()->fail(api::CoreErrorCode::notFound);
  deliver();
  ASSERT_TRUE(undone);
  EXPECT_FALSE(*undone);
  // Nothing to delete without a saved entry open.
  std::optional<std::optional<std::string>> none;
  c->deleteCurrent(nullptr, [&](api::CallResult<std::optional<std::string>> r) { none = *r; });
  // Checked without deliver(): with no saved entry open the callback runs within the call itself.
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
}

TEST_F(JournalFixture, TemplatesSaveWithTheCoresVerdictAndCreateEntries) {
  make();
  openSaved("r1");
  std::optional<api::CallResult<std::optional<api::ProcedureTemplate>>> saved;
  // The empty name is sent on to the core, whose refusal comes back to the caller unchanged.
  c->saveCurrentAsTemplate("", nullptr, [&](auto r) { saved = std::move(r); });
  auto call = core.take<Fn::save_template_from_procedure>();
  EXPECT_EQ(call->args().input.patient_last_name, "Durand");
  call->fail(api::CoreErrorCode::templateNameRequired);
  deliver();
  ASSERT_TRUE(saved && !*saved);
  EXPECT_EQ(saved->error().core.code, api::CoreErrorCode::templateNameRequired);

  // The open r1 holds no change, so the template's entry can replace it without a save to answer
  // first.
  api::ProcedureInput fromTemplate;
  fromTemplate.notes = "Modèle";
  bool created = false;
  c->createFromTemplate("t1", nullptr, [&](api::CallResult<void> r) { created = r.has_value(); });
  core.take<Fn::procedure_from_template>()->answer(fromTemplate);
  deliver();
  settleEditor();
  EXPECT_TRUE(created);
  ASSERT_TRUE(c->editor());
  EXPECT_EQ(c->editor()->input().notes, "Modèle");
  EXPECT_TRUE(c->isNewEntry());
}

}  // namespace
}  // namespace client::procedure_log
