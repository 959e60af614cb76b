/*
 * Tests the repository that keeps procedure entries in the "procedure_log.entries" CRDT document,
 * from single saves up to saves racing reads. Each fixture test writes through the repository,
 * then checks the result from several sides: the entries read back, the document's heads, the
 * stored chunks and the announcements sent to subscribers. A second theme is the list that all()
 * shares and keeps between calls: it must match a full decode of the document whichever way it was
 * brought up to date. The rest covers memory, where entry texts have to be zeroed before their
 * storage is released, even when a copy fails half-way.
 */
#include "modules/procedure_log/infrastructure/documents/entry_repository.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <new>
#include <set>
#include <thread>

#include "modules/procedure_log/infrastructure/documents/errors.h"
#include "modules/procedure_log/infrastructure/documents/tests/register_fixture.h"
#include "testing/residue.h"

VELDRIN_RESIDUE_ALLOCATOR()

namespace procedure_log::infrastructure::testing {
namespace {

using domain::entry::ProcedureEntry;
using domain::repository::RepositoryError;
using ::testing::ElementsAre;
using ::testing::Optional;

constexpr std::string_view kEntriesDocument = "procedure_log.entries";

// Adds an entry repository to the register documents of the base fixture. The repository works on
// a handle taken from those documents, so it has to be created after them and destroyed before
// them.
class EntryRepositoryTest : public RegisterTest {
 protected:
  void SetUp() override {
    // The base opens the documents first; handle() dereferences documents_, which is empty until
    // then.
    RegisterTest::SetUp();
    repository_.emplace(handle(kEntriesDocument));
  }
  void TearDown() override {
    // Released before the base closes the documents that its handle came from.
    repository_.reset();
    RegisterTest::TearDown();
  }
  // The heads identify the document's current state: they stay equal when a save writes nothing,
  // and are empty as long as nothing was ever committed.
  std::vector<::crdt::ChangeHash> heads() { return handle(kEntriesDocument).heads(); }

  // Optional because the handle it needs exists only once SetUp has opened the documents.
  std::optional<DocumentProcedureRepository> repository_;
};

TEST(RegisterDocuments, NamesAndErrorTexts) {
  EXPECT_THAT(modules::documents(),
              ElementsAre("procedure_log.entries", "procedure_log.templates", "procedure_log.catalogs",
                          "procedure_log.profile", "procedure_log.favorites"));
  // The same CRDT error reaches repository_error in two forms. Wrapped in a DocumentError it
  // carries the "CRDT error: " prefix, bare it does not, and in both cases the text passes through
  // unchanged.
  const foundation::crdt::DocumentError crdt_error(::crdt::Error{::crdt::ErrorKind::invalid_data, "bad"});
  EXPECT_EQ(repository_error(crdt_error).message(), crdt_error.message());
  EXPECT_EQ(repository_error(crdt_error).message(), "CRDT error: invalid data: bad");
  EXPECT_EQ(repository_error(::crdt::Error{::crdt::ErrorKind::invalid_data, "bad"}).message(), "invalid data: bad");
}

TEST_F(EntryRepositoryTest, RichEntryRoundTripsAndAnUnchangedSaveCostsNothing) {
  // Normalised before saving, because the register hands back normalised content and the
  // comparisons below are exact.
  const ProcedureEntry entry = normalized(rich_entry());
  ASSERT_THAT(repository_->save(entry), IsOk());
  EXPECT_EQ(announcements(), 1u);
  EXPECT_THAT(repository_->get(entry.id), IsOkAnd(Optional(entry)));
  auto all = repository_->all();
  ASSERT_THAT(all, IsOk());
  // Two dereferences: the first unwraps the result, the second follows the shared pointer to the
  // list.
  EXPECT_THAT(**all, ElementsAre(entry));

  // Taken after the first save, so that any later write shows up as moved heads or an extra stored
  // chunk.
  const auto before = heads();
  const std::size_t chunks = chunk_count(kEntriesDocument);
  ASSERT_THAT(repository_->save(entry), IsOk());
  // The same entry twice in one batch must also count as unchanged, both against the document and
  // against its own duplicate.
  ASSERT_THAT(repository_->save_all(std::vector{entry, entry}), IsOk());
  EXPECT_EQ(heads(), before);
  EXPECT_EQ(chunk_count(kEntriesDocument), chunks);
  EXPECT_EQ(announcements(), 0u);

  // Emptying every field removes its keys and reads back as the empty content.
  ProcedureEntry bare = entry;
  bare.content = domain::entry::ProcedureContent{};
  // The date is the one content field put back, so the keys expected below are this date, the two
  // timestamps and the three texts.
  bare.content.surgery_date = entry.content.surgery_date;
  ASSERT_THAT(repository_->save(bare), IsOk());
  EXPECT_THAT(repository_->get(entry.id), IsOkAnd(Optional(bare)));
  auto keys = handle(kEntriesDocument).read([&](const ::crdt::Document& doc) {
    // The first value() unwraps the read result, the second the optional map; the entry was saved
    // above, so both are present.
    return doc.keys(fc::get_map(doc, kRoot, entry.id.to_string()).value().value());
  });
  ASSERT_THAT(keys, IsOk());
  // Texts stay as (empty) objects; the emptied description too.
  EXPECT_THAT(*keys, ElementsAre("adverse_event_description", "created_at", "follow_up_notes", "notes",
                                 "surgery_date", "updated_at"));
}

TEST_F(EntryRepositoryTest, TimesFlagsAndDeletion) {
  ProcedureEntry entry = normalized(rich_entry());
  ASSERT_THAT(repository_->save(entry), IsOk());
  // A stored creation time is never overwritten; a soft deletion is a save with a time.
  ProcedureEntry later = entry;
  // One millisecond after the epoch: a value that would be noticed at once if it replaced the
  // stored creation time.
  later.created_at = at_millis(1);
  later.deleted_at = at_millis(1'742'000'000'000);
  ASSERT_THAT(repository_->save(later), IsOk());
  // The expected entry takes back the original creation time, while its deletion time stays as
  // saved.
  later.created_at = entry.created_at;
  EXPECT_THAT(repository_->get(entry.id), IsOkAnd(Optional(later)));
  auto all = repository_->all();
  ASSERT_THAT(all, IsOk());
  // A soft-deleted entry remains in the list; it is the reader's task to look at deleted_at.
  EXPECT_THAT(**all, ElementsAre(later));
  // Restoring deletes the key.
  ASSERT_THAT(repository_->save(entry), IsOk());
  EXPECT_THAT(repository_->get(entry.id), IsOkAnd(Optional(entry)));

  // delete_all removes the map; unknown ids are passed over and an unchanged document
  // announces nothing.
  announcements();
  // No entry was saved under id 77, so the call succeeds without a change.
  ASSERT_THAT(repository_->delete_all(std::vector{id(77)}), IsOk());
  EXPECT_EQ(announcements(), 0u);
  // The unknown id beside a known one neither fails the call nor adds a second announcement.
  ASSERT_THAT(repository_->delete_all(std::vector{entry.id, id(77)}), IsOk());
  EXPECT_EQ(announcements(), 1u);
  EXPECT_THAT(repository_->get(entry.id), IsOkAnd(std::nullopt));
}

TEST_F(EntryRepositoryTest, BatchesAreOneTransaction) {
  const std::vector<ProcedureEntry> batch = {normalized(rich_entry(1)), normalized(rich_entry(2)),
                                             normalized(rich_entry(3))};
  // The hook is asked with the zero-based position in the batch. Failing at 2 lets entries 1 and 2
  // go through first, so the checks below prove that those writes are rolled back too.
  repository_->set_write_fault([](std::size_t index) -> std::optional<::crdt::Error> {
    if (index == 2) return ::crdt::Error{::crdt::ErrorKind::invalid_data, "injected"};
    return std::nullopt;
  });
  EXPECT_THAT(repository_->save_all(batch),
              IsError(RepositoryError("CRDT error: invalid data: injected")));
  // The database is fresh, so a single write that escaped the rollback would leave a head here.
  EXPECT_TRUE(heads().empty());
  EXPECT_EQ(announcements(), 0u);
  auto all = repository_->all();
  ASSERT_THAT(all, IsOk());
  EXPECT_TRUE((*all)->empty());

  // A null function removes the fault. The empty batch that follows must succeed without
  // committing anything.
  repository_->set_write_fault(nullptr);
  ASSERT_THAT(repository_->save_all(std::vector<ProcedureEntry>{}), IsOk());
  EXPECT_EQ(announcements(), 0u);
  ASSERT_THAT(repository_->save_all(batch), IsOk());
  EXPECT_EQ(announcements(), 1u);
  // Three entries, one chunk: the batch is stored as a single change and not entry by entry.
  EXPECT_EQ(chunk_count(kEntriesDocument), 1u);
  all = repository_->all();
  ASSERT_THAT(all, IsOk());
  // Compares directly because the batch was built with ids 1, 2, 3 and the list comes in id order.
  EXPECT_EQ(**all, batch);
}

TEST_F(EntryRepositoryTest, ListIsCachedUntilTheHeadsMove) {
  const ProcedureEntry entry = normalized(rich_entry());
  ASSERT_THAT(repository_->save(entry), IsOk());
  auto first = repository_->all();
  auto second = repository_->all();
  ASSERT_THAT(first, IsOk());
  ASSERT_THAT(second, IsOk());
  // Compares addresses and not contents: the second call must return the very same list.
  EXPECT_EQ(first->get(), second->get());
  ASSERT_THAT(repository_->save(entry), IsOk());
  // Saving an unchanged entry leaves the heads alone, so the cached list is still valid.
  EXPECT_EQ(repository_->all()->get(), first->get());

  // A change from another replica moves the heads without any call here.
  edit_on_peer(kEntriesDocument, [&](::crdt::Document& doc) -> ::crdt::Result<void> {
    RESULT_TRY(const auto map, fc::get_map(doc, kRoot, entry.id.to_string()));
    return doc.put(*map, "patient_last_name", "Martin");
  });
  auto third = repository_->all();
  ASSERT_THAT(third, IsOk());
  // The addresses cannot match by chance, since `first` still holds the old list and its memory
  // cannot be reused.
  EXPECT_NE(third->get(), first->get());
  EXPECT_EQ((*third)->at(0).content.patient_last_name, "Martin");
  EXPECT_EQ(first->get()->at(0), entry);  // the older list is left as it was
}

TEST_F(EntryRepositoryTest, ListsAfterSavesAndDeletionsAreWhatTheDocumentReads) {
  // A cached list is patched with what each small change wrote; whatever the path, the list
  // must be the one a whole decode of the document gives.
  const auto decoded = [&] {
    // Reads the document directly and bypasses the cached list, which makes it the reference for
    // every step.
    return handle(kEntriesDocument).read([](const ::crdt::Document& doc) { return read_entries(doc); }).value();
  };
  const auto dated = [](std::uint8_t n, std::string_view day) {
    ProcedureEntry entry = normalized(rich_entry(n));
    entry.id = id(n);
    entry.content.surgery_date = date(day);
    return entry;
  };
  // The ids 20, 40 and 60 leave gaps, so later steps can insert before, between and after them.
  ASSERT_THAT(repository_->save_all(std::vector{dated(20, "2025-01-02"), dated(40, "2025-01-03"),
                                                dated(60, "2025-01-04")}),
              IsOk());
  // The action is stored and run later, because each step must start from a list that was cached
  // just before it.
  struct Step {
    const char* what;
    std::function<domain::repository::RepositoryResult<void>()> run;
  };
  // The ids in the list, step by step: 20 40 60; then 10 20 30 40 60 70; the same with 20
  // soft-deleted; 10 20 40 60 70; 10 20 40 50 60 70; and at last 10 20 40 50.
  const std::vector<Step> steps = {
      {"an entry changed in place", [&] { return repository_->save(dated(40, "2025-02-01")); }},
      {"a new first, middle and last entry, one twice",
       [&] {
         // Id 10 appears twice with different dates; the later one in the batch, 2025-03-04, must
         // win.
         return repository_->save_all(std::vector{dated(70, "2025-03-01"), dated(10, "2025-03-02"),
                                                  dated(30, "2025-03-03"), dated(10, "2025-03-04")});
       }},
      {"a soft deletion", [&] {
         ProcedureEntry entry = dated(20, "2025-01-02");
         entry.deleted_at = at_millis(1'742'000'000'000);
         return repository_->save(entry);
       }},
      {"a removal beside an unknown id", [&] { return repository_->delete_all(std::vector{id(30), id(99)}); }},
      {"a change from a peer, then a save over it",
       [&] {
         // The list cached before this step does not know the peer's edit. Patching it with entry
         // 50 alone would lose "Martin" on entry 60, so the save must notice that the heads had
         // moved.
         edit_on_peer(kEntriesDocument, [&](::crdt::Document& doc) -> ::crdt::Result<void> {
           RESULT_TRY(const auto map, fc::get_map(doc, kRoot, id(60).to_string()));
           return doc.put(*map, "patient_last_name", "Martin");
         });
         return repository_->save(dated(50, "2025-04-01"));
       }},
      {"the last entries removed", [&] { return repository_->delete_all(std::vector{id(70), id(60)}); }},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    ASSERT_THAT(repository_->all(), IsOk());  // the list a patch starts from
    ASSERT_THAT(step.run(), IsOk());
    auto all = repository_->all();
    ASSERT_THAT(all, IsOk());
    EXPECT_EQ(**all, decoded());
  }
  auto all = repository_->all();
  ASSERT_THAT(all, IsOk());
  std::vector<uuid::Uuid> ids;
  for (const ProcedureEntry& entry : **all) ids.push_back(entry.id);
  // Checked against fixed ids as well, so that a mistake shared by the list and the reference
  // decode would still show.
  EXPECT_THAT(ids, ElementsAre(id(10), id(20), id(40), id(50)));
  EXPECT_EQ((*all)->at(0).content.surgery_date, date("2025-03-04"));
  // Position 1 is entry 20, soft-deleted in the third step and untouched since.
  EXPECT_TRUE((*all)->at(1).deleted_at.has_value());
}

TEST_F(EntryRepositoryTest, ASaveStaysASaveWhenReadingItBackRunsOutOfMemory) {
  // The read-back that patches the kept list fails at its first or second entry: the change
  // is stored, so the save succeeds and is announced, and the next list decodes whole.
  const auto decoded = [&] {
    return handle(kEntriesDocument)
        .read([](const ::crdt::Document& doc) { return read_entries(doc); })
        .value();
  };
  ASSERT_THAT(repository_->save(normalized(rich_entry(1))), IsOk());
  for (const std::size_t failing : {std::size_t{0}, std::size_t{1}}) {
    SCOPED_TRACE(failing);
    ASSERT_THAT(repository_->all(), IsOk());  // the list a patch would start from
    announcements();
    std::size_t asked = 0;
    // Called for each entry as it is read back. With failing = 1, index 0 passes and index 1
    // throws, so `asked` ends at 2.
    repository_->set_read_back_fault([&](std::size_t index) {
      ++asked;
      if (index == failing) throw std::bad_alloc();
    });
    ProcedureEntry changed = normalized(rich_entry(1));
    // A different name in each round, so entry 1 really changes both times and has to be read
    // back.
    changed.content.patient_last_name = failing == 0 ? "Martin" : "Bernard";
    // Id 2 in the first round and 3 in the second, so the added entry is new each time.
    ProcedureEntry added = normalized(rich_entry(static_cast<std::uint8_t>(2 + failing)));
    EXPECT_THAT(repository_->save_all(std::vector{changed, added}), IsOk());
    EXPECT_EQ(asked, failing + 1);
    EXPECT_EQ(announcements(), 1u);
    // Removed before the round ends, because the hook refers to `asked` and `failing`, which go
    // out of scope with it.
    repository_->set_read_back_fault(nullptr);
    auto all = repository_->all();
    ASSERT_THAT(all, IsOk());
    EXPECT_EQ(**all, decoded());
    EXPECT_EQ((*all)->at(0).content.patient_last_name, changed.content.patient_last_name);
  }
}

TEST(CachedEntries, ACopyCutShortByMemoryRunningOutZeroesWhatItCopied) {
  // A save patches the kept list with copies of the entries it did not write: a copy that
  // fails part-way must not free the texts it had copied unzeroed.
  if (!testing_support::residue::kResidueScans)
    GTEST_SKIP() << "the sanitizer's runtime keeps the allocation functions: no scan of released memory";
  ProcedureEntry kept = normalized(rich_entry(1));
  kept.content.patient_last_name = "Kerguelen-Vasseur";
  kept.content.patient_first_name = "Marie-Clementine";
  kept.content.clinical.notes = "Reprise de ligamentoplastie, genou droit";
  kept.content.payment.payments.at(0).reference = "Vir.77";  // short: inside the payments' block
  kept.content.adverse_event.description = "Hematome de paroi, repris au bloc";
  kept.content.follow_up.follow_up_notes = "Revue a six semaines, flexion 110";
  // These are views into the strings of `kept` and not copies, so `kept` must stay unmodified
  // while the scans use them.
  std::vector<std::span<const std::uint8_t>> texts;
  for (const std::string* text :
       {&kept.content.patient_last_name, &kept.content.patient_first_name, &kept.content.clinical.notes,
        &kept.content.payment.payments.at(0).reference, &kept.content.adverse_event.description,
        &kept.content.follow_up.follow_up_notes})
    texts.emplace_back(reinterpret_cast<const std::uint8_t*>(text->data()), text->size());

  // The first allocation fails, then the second, and so on until a copy needs fewer.
  bool cut_short = true;
  // The last round is the one in which the fault no longer strikes. It covers a complete copy,
  // which must leave nothing behind either.
  for (long step = 0; cut_short; ++step) {
    SCOPED_TRACE(step);
    testing_support::residue::Scan scan(texts);
    {
      // Lives in an inner block so that the fault is gone before the check below, which may
      // allocate itself.
      testing_support::residue::FailAt fail(step);
      try {
        ProcedureEntry copy = domain::wiping_copy(kept);
        // Declared after the copy and therefore destroyed before it: the texts are zeroed while
        // their buffers still belong to the copy.
        const domain::WipedOnExit<ProcedureEntry> wiped(copy);
        EXPECT_EQ(copy, kept);
      } catch (const std::bad_alloc&) {
      }
      // False once the copy got through with fewer allocations than `step` + 1, which ends the
      // loop.
      cut_short = fail.failed();
    }
    EXPECT_EQ(scan.found_count(), 0) << "a copied text went back to the heap unzeroed";
  }
}

// A list item whose wipe records the text it zeroes.
struct Probe {
  std::string text;
};
// Global because wipe_texts is a free function with nowhere else to record; a test clears it
// before use.
std::vector<std::string> wiped_probes;
// Has to sit in Probe's own namespace, where generic list code finds it by argument-dependent
// lookup. The text is recorded before it is zeroed, as nothing is left to record afterwards.
void wipe_texts(Probe& probe) {
  wiped_probes.push_back(probe.text);
  domain::wipe_text(probe.text);
}

TEST_F(EntryRepositoryTest, CachedListsZeroTheirTextsWhenTheirLastHolderLetsGo) {
  // Every text of an entry, spare capacity included; sizes are kept.
  const ProcedureEntry entry = rich_entry();
  ProcedureEntry copy = entry;
  domain::wipe_texts(copy);
  // Same length and no byte other than zero. An empty text passes without proving anything, hence
  // the extra checks below that some originals are not empty.
  const auto zeroed = [](const std::string& text, const std::string& was) {
    return text.size() == was.size() && text.find_first_not_of('\0') == std::string::npos;
  };
  const auto& c = copy.content;
  const auto& e = entry.content;
  EXPECT_TRUE(zeroed(c.patient_last_name, e.patient_last_name) && !e.patient_last_name.empty());
  EXPECT_TRUE(zeroed(c.patient_first_name, e.patient_first_name));
  EXPECT_TRUE(zeroed(c.clinical.notes, e.clinical.notes) && !e.clinical.notes.empty());
  EXPECT_TRUE(zeroed(c.billing.dismissed_suggestions.at(1), e.billing.dismissed_suggestions.at(1)));
  EXPECT_TRUE(zeroed(c.payment.payments.at(0).reference, e.payment.payments.at(0).reference));
  EXPECT_TRUE(zeroed(c.adverse_event.description, e.adverse_event.description));
  EXPECT_TRUE(zeroed(c.follow_up.follow_up_notes, e.follow_up.follow_up_notes));
  domain::catalog::CatalogItem item;
  item.label = "Arthroscopie du genou";
  item.code = "NFFC004";
  domain::wipe_texts(item);
  // The optional code must still hold a value after the wipe, with its characters zeroed.
  EXPECT_TRUE(zeroed(item.label, "Arthroscopie du genou") && zeroed(*item.code, "NFFC004"));

  // The repository's lists carry the wipe.
  ASSERT_THAT(repository_->save(normalized(rich_entry())), IsOk());
  auto all = repository_->all();
  ASSERT_THAT(all, IsOk());
  // get_deleter returns null unless the pointer was created with exactly this deleter type, so
  // this shows that the shared list is wiped on release.
  EXPECT_NE(std::get_deleter<WipingDelete<ProcedureEntry>>(*all), nullptr);

  // Only the last holder's release wipes: a reader still holding the list reads it intact.
  wiped_probes.clear();
  auto list = wiping_list(std::vector<Probe>{{"Dupont"}, {"Martin"}});
  auto reader = list;
  list.reset();
  // Dropping one of two holders must not wipe, or the reader would see zeros in the list it still
  // uses.
  EXPECT_TRUE(wiped_probes.empty());
  EXPECT_EQ(reader->at(1).text, "Martin");
  reader.reset();
  EXPECT_THAT(wiped_probes, ElementsAre("Dupont", "Martin"));
}

TEST_F(EntryRepositoryTest, ListsRacingSavesAreListsTheDocumentHeld) {
  // Entry n is saved with n minutes of duration; every list seen must be a prefix 1..k.
  constexpr int kSaves = 40;
  // Tells the readers to stop; atomic because the writer sets it while three threads poll it.
  std::atomic<bool> done{false};
  std::thread writer([&] {
    for (int n = 1; n <= kSaves; ++n) {
      ProcedureEntry entry;
      entry.id = id(static_cast<std::uint8_t>(n));
      entry.content.surgery_date = date("2025-01-01");
      entry.content.clinical.duration = domain::values::SurgeryDuration::from_minutes(n).value();
      // EXPECT and not ASSERT: an ASSERT would leave the lambda on failure, `done` would never be
      // set and the readers would loop forever.
      EXPECT_THAT(repository_->save(entry), IsOk());
    }
    done = true;
  });
  std::vector<std::thread> readers;
  for (int r = 0; r < 3; ++r) {
    readers.emplace_back([&] {
      while (!done) {
        auto all = repository_->all();
        ASSERT_THAT(all, IsOk());
        const auto& entries = **all;
        for (std::size_t i = 0; i < entries.size(); ++i) {
          // Position i must hold id i + 1 with i + 1 minutes. A gap, a wrong order or an entry
          // mixed from two states breaks one of the two checks.
          ASSERT_EQ(entries[i].id, id(static_cast<std::uint8_t>(i + 1)));
          ASSERT_EQ(entries[i].content.clinical.duration->minutes(), i + 1);
        }
      }
    });
  }
  writer.join();
  for (auto& reader : readers) reader.join();
  auto all = repository_->all();
  ASSERT_THAT(all, IsOk());
  EXPECT_EQ((*all)->size(), static_cast<std::size_t>(kSaves));
}

}  // namespace
}  // namespace procedure_log::infrastructure::testing
