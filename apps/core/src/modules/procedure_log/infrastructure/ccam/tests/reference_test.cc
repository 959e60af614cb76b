/*
 * Follows a reference through its life in the port: which one is loaded, what an import accepts
 * and reports, what a reset restores, and what survives a failure or a restart. Tests plant
 * releases directly in the setting or import them through the fake ingest, then compare what the
 * port serves with what is stored. Storage faults are injected through a hook that returns false
 * to make a step fail. HeldFill uses the same hook to pause a load halfway, which makes the
 * threaded tests repeatable. The last test runs the real ingest over a full release.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "modules/procedure_log/infrastructure/ccam/tests/reference_fixture.h"
#include "storage/snapshot.h"
#include "support/csv_reference.h"
#include "support/release.h"
#include "testing/result_matchers.h"
#include "testing/shared_data.h"

namespace procedure_log::infrastructure::ccam::testing {
namespace {

using ::ccam::testing::act;
using ::ccam::testing::code;
using ::ccam::testing::priced_activity;
using ::ccam::testing::version;
using foundation::storage::FaultPoint;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Optional;

// The same codec stored() decodes with, so a release can be planted in the setting without going
// through an import.
std::vector<std::uint8_t> encoded(const model::Nomenclature& reference) {
  return ::ccam::storage::encode(reference);
}

TEST_F(ReferencePortTest, TheStandInIsInUseWhenNothingIsStored) {
  const auto reference = port();
  const ReferenceInfo info = reference->info();
  EXPECT_EQ(info.label, "CCAM");
  EXPECT_EQ(info.release_number, std::nullopt);
  EXPECT_EQ(info.effective_date, day(2025, 1, 1));
  EXPECT_EQ(info.history_start, day(2025, 1, 1));
  EXPECT_EQ(info.acts_in_force, 38u);
  EXPECT_TRUE(info.built_in);
  EXPECT_FALSE(setting_present());
  // One cache: the same reference answers every call.
  EXPECT_EQ(reference->current(), reference->current());
}

TEST_F(ReferencePortTest, TheStoredReleaseIsUsedOnlyWhenItBeatsTheBuiltInOne) {
  const model::Nomenclature numbered_built_in = release_of(80, day(2025, 6, 1));
  struct Case {
    const char* what;
    bool numbered;  // an official release built in, else the stand-in
    std::optional<std::vector<std::uint8_t>> stored;
    bool imported;  // in use
  };
  const std::vector<std::uint8_t> garbage{'C', 'C', 'A', 'M', 9, 9, 9};
  const Case cases[] = {
      {"nothing stored", true, std::nullopt, false},
      {"newer", true, encoded(release_of(81, day(2026, 1, 1))), true},
      {"same day", true, encoded(release_of(81, day(2025, 6, 1))), false},
      {"older", true, encoded(release_of(79, day(2025, 1, 1))), false},
      {"undecodable", true, garbage, false},
      // Against the stand-in's invented figures any official release wins.
      {"older than the stand-in", false, encoded(release_of(70, day(2024, 6, 1))), true},
      {"same day as the stand-in", false, encoded(release_of(70, day(2025, 1, 1))), true},
      {"undecodable over the stand-in", false, garbage, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The setting is put or cleared for every case, because the previous one may have left its
    // release in place.
    if (c.stored) {
      ASSERT_THAT(store().put_setting(kReferenceSetting, *c.stored), IsOk());
    } else {
      ASSERT_THAT(store().delete_setting(kReferenceSetting), IsOk());
    }
    // A new port for each case, since a port keeps the reference it has loaded and would not look
    // at the setting again.
    const auto reference = c.numbered ? port(numbered_built_in) : port();
    const ReferenceInfo info = reference->info();
    EXPECT_EQ(info.built_in, !c.imported);
    if (c.imported) {
      EXPECT_EQ(info.label, "CCAM version " + std::to_string(*info.release_number));
      EXPECT_EQ(info.acts_in_force, 1u);
    } else if (c.numbered) {
      EXPECT_EQ(info.label, "CCAM version 80");
    }
    // A release in use is kept; one that lost is deleted.
    EXPECT_EQ(setting_present(), c.imported);
  }
}

// A read that fails says nothing about the stored release, so it must be neither deleted as a
// loser nor forgotten for the rest of the session.
TEST_F(ReferencePortTest, AFailedReadServesTheBuiltInReferenceOnceAndKeepsTheRelease) {
  ASSERT_THAT(store().put_setting(kReferenceSetting, encoded(release_of(81, day(2026, 1, 1)))), IsOk());
  const auto reference = port();
  bool failed = false;
  // Fails the first transaction begin only; later ones pass, which lets the retry below succeed.
  storage_->set_fault_hook([&](FaultPoint point) {
    if (point != FaultPoint::begin || failed) return true;
    failed = true;
    return false;
  });
  EXPECT_TRUE(reference->info().built_in);
  ASSERT_TRUE(failed);
  storage_->set_fault_hook(nullptr);
  EXPECT_TRUE(setting_present());
  // The same port is asked again: the built-in answer given during the failure was not kept, so
  // this call reads the setting and finds release 81.
  const ReferenceInfo next = reference->info();
  EXPECT_FALSE(next.built_in);
  EXPECT_EQ(next.release_number, 81u);
}

// Three acts in force before; afterwards one relabelled, one repriced only, one gone and one new.
model::Nomenclature before_update() {
  const Date d = day(2025, 1, 1);
  return release_of(
      81, d,
      {act("AAAA001", {version(d, {}, "Premier", std::nullopt, {priced_activity(1, {{1, 1000}})})}),
       act("BBBB001", {version(d, {}, "Deuxième", std::nullopt, {priced_activity(1, {{1, 2000}})})}),
       act("CCCC001", {version(d, {}, "Troisième", std::nullopt, {priced_activity(1, {{1, 3000}})})})});
}

// CCCC001 ends on 2026-01-01, the very day the release takes effect, so it is already out of
// force. That leaves three acts in force: AAAA001, BBBB001 and the new DDDD001.
model::Nomenclature after_update() {
  const Date d = day(2026, 1, 1);
  return release_of(
      82, d,
      {act("AAAA001",
           {version(d, {}, "Premier, nouveau libellé", std::nullopt, {priced_activity(1, {{1, 1000}})})}),
       act("BBBB001", {version(d, {}, "Deuxième", std::nullopt, {priced_activity(1, {{1, 2500}})})}),
       act("CCCC001",
           {version(day(2025, 1, 1), d, "Troisième", std::nullopt, {priced_activity(1, {{1, 3000}})})}),
       act("DDDD001", {version(d, {}, "Quatrième", std::nullopt, {priced_activity(1, {{1, 4000}})})})});
}

TEST_F(ReferencePortTest, AnImportReportsWhatChangedAndIsInUseAtOnceAndAfterARestart) {
  const auto reference = port();
  ASSERT_THAT(import(*reference, before_update(), day(2026, 3, 15)), IsOk());
  EXPECT_EQ(seen_archives_, 1u);
  // With 2026-03-15 as today, the ingest is asked for history from 2025-01-01.
  EXPECT_EQ(seen_since_, day(2025, 1, 1));
  // Pins the limits the port hands to the ingest, so a change to one of the four shows up here.
  EXPECT_EQ(seen_limits_, (::ccam::ingest::ArchiveLimits{419430400, 4096, 2147483648, 4294967296}));

  // Taken before the second import to prove that a replaced reference stays alive and unchanged
  // for whoever still holds it.
  const auto held = reference->current();
  const auto update = import(*reference, after_update());
  ASSERT_THAT(update, IsOk());
  EXPECT_EQ(update->info, (ReferenceInfo{"CCAM version 82", 82, day(2026, 1, 1), day(2025, 1, 1), 3, false}));
  // Additions are reported as a count, here DDDD001, whereas removed and relabelled acts are
  // listed by code.
  EXPECT_EQ(update->added, 1u);
  EXPECT_THAT(update->removed, ElementsAre("CCCC001"));
  // The repriced act is in no list.
  EXPECT_THAT(update->relabelled, ElementsAre("AAAA001"));

  // An operation that took the reference before keeps it.
  EXPECT_EQ(held->nomenclature.release().number, 81u);
  EXPECT_EQ(reference->info(), update->info);
  // A new port has no cache, so this answer comes from the stored setting and stands for a
  // restart.
  EXPECT_EQ(port()->info(), update->info);
  EXPECT_EQ(stored(), after_update());
}

// The effective date decides, not the number: release 83 is refused for being dated one day
// earlier than release 82. An equal date passes, so a release can be imported again or corrected.
TEST_F(ReferencePortTest, AnOlderReleaseIsRefusedAndTheSameDayPasses) {
  const auto reference = port();
  ASSERT_THAT(import(*reference, after_update()), IsOk());
  const auto outdated = import(*reference, release_of(83, day(2025, 12, 31)));
  EXPECT_THAT(outdated, IsError(ReferenceError::outdated()));
  EXPECT_EQ(outdated.error().message(), "the release is older than the one in use");
  EXPECT_EQ(reference->info().release_number, 82u);
  // The refusal must leave the stored release alone, not just the one in memory.
  EXPECT_EQ(stored(), after_update());

  const auto same_day = import(*reference, release_of(84, day(2026, 1, 1)));
  ASSERT_THAT(same_day, IsOk());
  EXPECT_EQ(same_day->info.release_number, 84u);
}

TEST_F(ReferencePortTest, AnImportOverTheStandInIsNeverOutdated) {
  const auto reference = port();
  ASSERT_THAT(import(*reference, release_of(70, day(2024, 6, 1))), IsOk());
  EXPECT_FALSE(port()->info().built_in);
}

// The age check applies to the built-in release too, even with nothing stored to compare against.
TEST_F(ReferencePortTest, AnOfficialReleaseBuiltInIsNotReplacedByAnOlderOne) {
  const auto reference = port(release_of(80, day(2025, 6, 1)));
  EXPECT_THAT(import(*reference, release_of(79, day(2025, 1, 1))), IsError(ReferenceError::outdated()));
  EXPECT_FALSE(setting_present());
}

// Twelve ingest errors come down to three messages: both size errors share one, missing tables are
// named, and the rest read as an unreadable file, without the internal detail.
TEST_F(ReferencePortTest, IngestErrorsMapToTheRegistersErrors) {
  const struct {
    IngestError error;
    const char* text;
  } cases[] = {
      {IngestError::not_zip(), "the file is not a readable CCAM release"},
      {IngestError::too_large(), "the archive exceeds the size limits"},
      {IngestError::too_many_entries(), "the archive exceeds the size limits"},
      {IngestError::encrypted("a.dbf"), "the file is not a readable CCAM release"},
      {IngestError::unsupported_entry("method 14"), "the file is not a readable CCAM release"},
      {IngestError::duplicate_table("R_ACTE"), "the file is not a readable CCAM release"},
      {IngestError::missing_tables({"R_ACTE", "R_PHASE"}), "the release lacks tables: R_ACTE, R_PHASE"},
      {IngestError::missing_column("R_ACTE", "SEXE"), "the file is not a readable CCAM release"},
      {IngestError::corrupted("R_ACTE", "invalid header"), "the file is not a readable CCAM release"},
      {IngestError::invalid_value("R_ACTE", "SEXE", "4"), "the file is not a readable CCAM release"},
      {IngestError::too_few_acts(12), "the file is not a readable CCAM release"},
      {IngestError::io("gone"), "the file is not a readable CCAM release"},
  };
  // One port serves all cases, so a failed import must leave it able to take the next.
  const auto reference = port();
  for (const auto& c : cases) {
    // Set directly because the import helper can only answer with a reference.
    answer_ = IngestAnswer(result::unexpected(c.error));
    const std::vector<Archive> archives{Archive{1}};
    const auto outcome = reference->import(archives, day(2026, 1, 1));
    ASSERT_FALSE(outcome.has_value());
    EXPECT_EQ(outcome.error().message(), c.text) << c.error.message();
  }
  // The table names must pass through the conversion unchanged and in order.
  EXPECT_EQ(import_error(IngestError::missing_tables({"A", "B"})),
            ReferenceError::missing_tables({"A", "B"}));
  EXPECT_TRUE(reference->info().built_in);
  EXPECT_FALSE(setting_present());
}

// The write fails at the commit, its last step. The port must replace its cached reference only
// after the commit, or it would serve a release that is gone at the next start.
TEST_F(ReferencePortTest, AFailedStoreChangesNeitherTheSettingNorTheCache) {
  const auto reference = port();
  ASSERT_THAT(import(*reference, before_update()), IsOk());
  storage_->set_fault_hook([](FaultPoint point) { return point != FaultPoint::commit; });
  const auto outcome = import(*reference, after_update());
  // Lifted before the checks, which need to use the database themselves.
  storage_->set_fault_hook(nullptr);
  EXPECT_THAT(outcome, IsError(ReferenceError::storage("database error: injected fault")));
  EXPECT_EQ(reference->info().release_number, 81u);
  EXPECT_EQ(stored(), before_update());
}

TEST_F(ReferencePortTest, AnImportThatCannotReadTheStoredReleaseStoresNothing) {
  // Planted directly so that the port has nothing cached and must read the setting during the
  // import.
  ASSERT_THAT(store().put_setting(kReferenceSetting, encoded(after_update())), IsOk());
  const auto reference = port();
  storage_->set_fault_hook([](FaultPoint point) { return point != FaultPoint::begin; });
  const auto outcome = import(*reference, before_update());
  storage_->set_fault_hook(nullptr);
  EXPECT_THAT(outcome, IsError(ReferenceError::storage("database error: injected fault")));
  EXPECT_EQ(stored(), after_update());
  EXPECT_EQ(reference->info().release_number, 82u);
}

TEST_F(ReferencePortTest, AResetReturnsToTheBuiltInReference) {
  const auto reference = port();
  // Resetting with nothing stored is no error and gives the same information as a new port.
  const auto fresh = reference->reset_to_bundled();
  ASSERT_THAT(fresh, IsOk());
  EXPECT_EQ(*fresh, port()->info());

  ASSERT_THAT(import(*reference, after_update()), IsOk());
  // A reset that cannot commit must change nothing: release 82 stays both in use and stored.
  storage_->set_fault_hook([](FaultPoint point) { return point != FaultPoint::commit; });
  EXPECT_THAT(reference->reset_to_bundled(),
              IsError(ReferenceError::storage("database error: injected fault")));
  storage_->set_fault_hook(nullptr);
  EXPECT_EQ(reference->info().release_number, 82u);
  EXPECT_TRUE(setting_present());

  // The same port can reset once the fault is gone, which shows that the failed attempt left it
  // usable.
  const auto reset = reference->reset_to_bundled();
  ASSERT_THAT(reset, IsOk());
  EXPECT_TRUE(reset->built_in);
  EXPECT_EQ(reference->info(), *reset);
  EXPECT_FALSE(setting_present());
}

// Runs a fill on its own thread and holds it inside its first read (its snapshot taken)
// until another operation has to wait for the port's turn, or the test lets it go.
class HeldFill {
 public:
  // Both hooks capture this object, so it must be destroyed before the storage and the port.
  // Declaring it after them in a test ensures that.
  HeldFill(foundation::storage::Storage& storage, CcamActReference& reference)
      : storage_(storage), reference_(reference) {
    storage.set_fault_hook([this](FaultPoint point) {
      if (point != FaultPoint::statement) return true;
      std::unique_lock lock(mutex_);
      // Only the fill's thread is held, and only at its first statement. Other threads pass
      // freely, and so do the fill's later statements, because reading_ is never cleared.
      if (std::this_thread::get_id() != filler_ || reading_) return true;
      reading_ = true;
      changed_.notify_all();
      // Waiting gives up the mutex, without which release() could not set the flag that ends the
      // wait.
      changed_.wait(lock, [&] { return released_; });
      return true;
    });
    // Called when another operation has to wait for the port's turn. Letting the fill go at that
    // moment forces the overlap and avoids a deadlock, since that operation is waiting for the
    // held fill.
    reference.set_wait_hook([this] { release(); });
  }
  // The order matters: the fill is let go so that the join can end, and the hooks are removed only
  // after the thread has stopped using them.
  ~HeldFill() {
    release();
    if (thread_.joinable()) thread_.join();
    storage_.set_fault_hook(nullptr);
    reference_.set_wait_hook(nullptr);
  }

  // Returns once the fill is held.
  void start(std::function<void()> fill) {
    // The fill must reach a database statement, so the port must have nothing cached yet.
    // Otherwise reading_ is never set and start() waits forever.
    thread_ = std::thread([this, fill = std::move(fill)] {
      {
        // Recorded by the thread itself before the fill begins, so the hook can recognise it from
        // the first statement on.
        std::lock_guard lock(mutex_);
        filler_ = std::this_thread::get_id();
      }
      fill();
    });
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return reading_; });
  }
  // May be called several times and from any thread. The flag stays set, so a release that comes
  // before the wait is not lost.
  void release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }
  // Releases first, in case no other operation ever had to wait. Afterwards the thread is no
  // longer joinable and the destructor skips its own join.
  void join() {
    release();
    thread_.join();
  }

 private:
  foundation::storage::Storage& storage_;
  CcamActReference& reference_;
  std::mutex mutex_;
  std::condition_variable changed_;
  // Starts as the id of no thread, so nothing is held before start().
  std::thread::id filler_;
  bool reading_ = false;
  bool released_ = false;
  std::thread thread_;
};

// The fill has read "nothing stored" when the import runs. Whatever the order, the import
// must end stored and in use.
TEST_F(ReferencePortTest, AFillThatReadBeforeAnImportCannotUndoIt) {
  const auto reference = port();
  HeldFill held(*storage_, *reference);
  held.start([&] { (void)reference->info(); });
  // Runs on the test's thread while the fill is held. If it has to wait for its turn, the wait
  // hook lets the fill finish; if not, join() does so afterwards.
  const auto update = import(*reference, after_update());
  held.join();
  storage_->set_fault_hook(nullptr);

  ASSERT_THAT(update, IsOk());
  EXPECT_EQ(reference->info(), update->info);
  EXPECT_EQ(stored(), after_update());
  EXPECT_EQ(port()->info(), update->info);
}

// A caller that waited for a fill in progress takes what it loaded rather than loading again.
TEST_F(ReferencePortTest, ConcurrentFillsLoadOnce) {
  const auto reference = port();
  // Declared before the holder so that it outlives the thread writing to it. It is read only after
  // join(), which makes the access free of a race.
  std::shared_ptr<const Loaded> first;
  HeldFill held(*storage_, *reference);
  held.start([&] { first = reference->current(); });
  const auto second = reference->current();
  held.join();
  // Compares pointers, not contents: two separate loads would give equal references at different
  // addresses.
  EXPECT_EQ(first, second);
  EXPECT_EQ(reference->current(), second);
}

// The public release 81 rebuilt in the official layout, imported through the real
// import into a sealed store, then served by a new session over the reopened database.
TEST_F(ReferencePortTest, AnOfficialReleaseImportsAndServesItsPricesAfterAReopen) {
  REQUIRE_SHARED_DATA(csv, ::ccam::testing::kCsvReferencePath);
  auto expected = ::ccam::testing::csv_reference(csv);
  ASSERT_TRUE(expected.has_value()) << expected.error();
  const std::vector<Archive> archives{::ccam::testing::release_zip(
      ::ccam::testing::release_of(*expected, "CCAM version 81\r\n8100\r\n"))};
  {
    // No ingest is passed, so the port uses its default one. The block ends this session before
    // the storage is closed.
    CcamActReference reference(store());
    const auto update = reference.import(archives, day(2026, 3, 15));
    ASSERT_THAT(update, IsOk());
    EXPECT_EQ(update->info.release_number, 81u);
    EXPECT_EQ(update->info.history_start, day(2025, 1, 1));
  }
  // The old handle is dropped before opening again, so what follows is read from the database file
  // and not from memory.
  storage_.reset();
  storage_ = open();
  ASSERT_NE(storage_, nullptr);
  CcamActReference reopened(store());
  const auto loaded = reopened.current();
  // Without this, the price checks could run against the built-in reference after a failed load.
  ASSERT_EQ(loaded->source, Loaded::Source::imported);
  const auto& served = loaded->nomenclature;
  ASSERT_EQ(served.acts().size(), expected->acts().size());
  // Every act of the release must have a version on this day, as the loops below use the result of
  // version_at directly.
  const Date when = day(2025, 6, 1);
  for (const auto& act : expected->acts()) {
    for (const auto& a : act.version_at(when)->activities) {
      for (const auto& p : a.phases) {
        // Looks up each price through the served reference by act, activity, phase and grid, so
        // storage and lookup are checked together.
        for (const auto& [grid, cents] : p.prices.entries()) {
          // Of a phase listed twice, the first price of a grid stands.
          const auto* first = act.version_at(when)->activity(a.code)->phase(p.code);
          EXPECT_EQ(served.price(act.code(), a.code, p.code, grid, when), first->prices.get(grid)) << act.code().str();
        }
      }
    }
  }
}

}  // namespace
}  // namespace procedure_log::infrastructure::ccam::testing
