// The repositories end to end: the App's own client over the real core, answers on the
// GUI thread, LocalChanges after a saved entry only, and the column layout stored in the
// core's preferences.
#include <gtest/gtest.h>

#include <QtCore/qcoreapplication.h>
#include <QtCore/qthread.h>

#include <optional>

#include "api/calls.h"
#include "app_scenario.h"
#include "modules/procedure_log/data/core_repositories.h"

namespace client::procedure_log {
namespace {

// Turns the callback style of the repositories into sequential steps, so a test can use one answer
// before it starts the next call.
class RepositoriesScenario : public testing::AppScenario {
 protected:
  // Waits for one answer, which must arrive on the GUI thread.
  template <class T, class Start>
  std::optional<api::CallResult<T>> await(Start start) {
    // Passed to the call as the owner of its answer, and kept alive until the wait is over.
    QObject owner;
    std::optional<api::CallResult<T>> got;
    bool onGuiThread = false;
    start(&owner, [&](api::CallResult<T> result) {
      onGuiThread = QThread::currentThread() == QCoreApplication::instance()->thread();
      got.emplace(std::move(result));
    });
    // The callback fills got while this waits; if the wait ends without an answer, got stays empty
    // and is returned that way.
    waitFor([&] { return got.has_value(); }, 10000);
    // The thread is judged only when an answer came, so a timeout shows up in the caller's own
    // assertion instead.
    EXPECT_TRUE(!got || onGuiThread);
    return got;
  }
};

TEST_F(RepositoriesScenario, AnEntrySavedThroughTheRepositoryReachesTheCore) {
  APP_SCENARIO();
  ASSERT_NE(startApp(), nullptr);
  api::CoreClient& core = client();
  auto vault = await<api::Enrollment>([&](QObject* owner, Reply<api::Enrollment> done) {
    api::calls::create_vault(core, api::SecretText("246810"), answer(owner, std::move(done)));
  });
  // Two levels are checked here and below: the outer optional says an answer arrived, the inner
  // result says the call succeeded.
  ASSERT_TRUE(vault && *vault);

  LocalChanges changes;
  int fired = 0;
  QObject::connect(&changes, &LocalChanges::changed, [&] { ++fired; });
  CoreSyncRepository sync(core);
  SyncMonitor monitor(sync);
  // Shares the changes object whose signal is counted above. Being declared last of these locals,
  // the repository is destroyed before the objects it was given.
  CoreProcedureLogRepository log(core, monitor, changes);
  auto draft =
      await<api::ProcedureInput>([&](QObject* owner, auto done) { log.blankDraft(owner, std::move(done)); });
  ASSERT_TRUE(draft && *draft);
  api::ProcedureInput input = **draft;
  input.patient_last_name = "Lefèvre";
  input.patient_first_name = "Anne";
  const auto id = log.newProcedureId();
  ASSERT_TRUE(id);

  auto saved = await<api::ProcedureRecord>(
      [&](QObject* owner, auto done) { log.save(*id, input, owner, std::move(done)); });
  ASSERT_TRUE(saved && *saved);
  EXPECT_EQ(fired, 1);

  // Reuses the saved id with a date that does not exist, since February 2025 has 28 days. The call
  // must still answer, but with an error, and the counter must stay at 1.
  api::ProcedureInput invalid = input;
  invalid.surgery_date = {2025, 2, 30};
  auto refused = await<api::ProcedureRecord>(
      [&](QObject* owner, auto done) { log.save(*id, invalid, owner, std::move(done)); });
  ASSERT_TRUE(refused && !*refused);
  EXPECT_EQ(refused->error().core.code, api::CoreErrorCode::invalidDate);
  EXPECT_EQ(fired, 1) << "a refused save changes nothing";

  auto listing = await<api::ProcedureListing>(
      [&](QObject* owner, auto done) { log.list(api::ProcedureQuery{}, owner, std::move(done)); });
  ASSERT_TRUE(listing && *listing);
  // A single row shows that the refused save added no second entry.
  ASSERT_EQ((*listing)->procedures.size(), 1u);
  EXPECT_EQ((*listing)->procedures[0].id, *id);
  EXPECT_EQ((*listing)->procedures[0].input.patient_last_name, "Lefèvre");

  // The column layout, stored as text in the core's preferences, reads back as saved.
  CoreJournalLayoutRepository layouts(core);
  // Departs from the standard in both respects, an extra column and a changed width, so the
  // comparison after loading covers both.
  const auto layout = JournalTableLayout::standard()
                          .showing(JournalTableColumn::age)
                          .withWidth(JournalTableColumn::patient, 240);
  // The save is answered through a callback and must finish before load, which returns its result
  // directly.
  auto stored = await<void>([&](QObject* owner, auto done) { layouts.save(layout, owner, std::move(done)); });
  ASSERT_TRUE(stored && *stored);
  const auto loaded = layouts.load();
  ASSERT_TRUE(loaded);
  EXPECT_EQ(*loaded, layout);
}

}  // namespace
}  // namespace client::procedure_log
