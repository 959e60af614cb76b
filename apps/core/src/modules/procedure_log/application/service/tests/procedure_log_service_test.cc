/*
 * Drives the journal service against in-memory fakes of its repositories and a clock that moves
 * only when a test moves it, so dates, times and write counts can be checked exactly. Most tests
 * put entries straight into the fake register, call the service, then compare both its answer and
 * what the fakes hold. The middle part is about reuse: a counting fee side shows when entries are
 * priced again, and the listings' kept bytes are followed through saves, changes of context and
 * the end of the service. Two tests leave the service aside and drive the kept bytes and the
 * priced lists directly, the second with two threads. The last tests plug in the real fee
 * calculator and check amounts worked out by hand.
 */
#include "modules/procedure_log/application/service/procedure_log_service.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <latch>
#include <thread>
#include <string>

#include "foundation/clock/fake_clock.h"
#include "modules/procedure_log/application/billing/pricing.h"
#include "modules/procedure_log/application/service/tests/register_fakes.h"
#include "modules/procedure_log/application/testing/register_fixture.h"
#include "modules/procedure_log/domain/entry/tests/entry_fixture.h"
#include "testing/result_matchers.h"

namespace procedure_log::application::service {
namespace {

namespace support = domain::entry::testing_support;
using domain::DomainError;
using domain::payment::Payment;
using support::date;
using support::id;
using ::testing::ElementsAre;
using ::testing::Property;
using Kind = ProcedureLogError::Kind;

// The parse result is dereferenced unchecked, so a literal passed here must be well-formed RFC
// 3339.
calendar::UtcDateTime at(std::string_view text) { return *calendar::UtcDateTime::parse_rfc3339(text); }

// The date is the same for each payment, so two built with the same `n` share their id and differ
// at most by the amount, given in cents.
Payment payment(std::uint8_t n, std::int64_t cents) { return {id(n), date("2026-03-01"), "", cents, {}}; }

// Matches kind and text together: the right message under another kind fails the test, and so does
// the right kind with another message.
auto error_of(Kind kind, std::string_view text) {
  return IsErrorThat(::testing::AllOf(Property(&ProcedureLogError::kind, kind),
                                      Property(&ProcedureLogError::message, std::string(text))));
}

// The clock starts on 2026-03-10 at 09:00 UTC, which is why fresh drafts in these tests carry the
// date 2026-03-10. Members are built in declaration order, so the fakes and the clock must stay
// above the service that is constructed from them.
class ProcedureLogServiceTest : public ::testing::Test {
 protected:
  // No pricing factory is passed, so entries seen through `service_` have no priced amount: their
  // `ccam` stays empty. Tests that need prices build a service of their own with a factory.
  ProcedureLogServiceTest()
      : clock_(std::make_shared<foundation::clock::FakeClock>(at("2026-03-10T09:00:00Z"))),
        service_(fakes_.procedures, fakes_.templates, fakes_.catalogs, fakes_.profile,
                 std::make_shared<testing::FakeReference>(), clock_, Edition::desktop) {}

  // An entry stored directly, as another device could have written it.
  domain::entry::ProcedureEntry& stored(std::uint8_t n, std::string_view surgery_date = "2026-02-01") {
    domain::entry::ProcedureEntry entry;
    entry.id = id(n);
    entry.content = support::content_on(surgery_date);
    entry.content.patient_last_name = "Patient " + std::to_string(n);
    entry.created_at = at("2026-02-01T08:00:00Z");
    entry.updated_at = entry.created_at;
    // The reference returned below points into this vector. Another call may reallocate it, so a
    // caller must finish with one entry's reference before storing the next.
    fakes_.procedures->entries.push_back(entry);
    return fakes_.procedures->entries.back();
  }
  std::uint32_t writes() const { return fakes_.faults->writes; }

  testing::FakeRegister fakes_;
  std::shared_ptr<foundation::clock::FakeClock> clock_;
  ProcedureLogService service_;
};

// Each case starts from valid content and spoils one thing, so the expected error can come from
// that alone. The entry saved under is really stored: a service that looked it up before
// validating would show in the read counter.
TEST_F(ProcedureLogServiceTest, InvalidContentIsRefusedBeforeAnyRead) {
  struct Case {
    const char* name;
    std::function<void(ProcedureContent&)> spoil;
    DomainError error;
  };
  // The cases sit just past a limit where the second half of the test sits on it: 1899-12-31
  // against 1900-01-01, nine modifiers against eight, 100,000,001 cents against 100,000,000.
  const Case cases[] = {
      {"surgery in 1899", [](auto& c) { c.surgery_date = date("1899-12-31"); }, DomainError::InvalidDate},
      {"surgery in 2101", [](auto& c) { c.surgery_date = date("2101-01-01"); }, DomainError::InvalidDate},
      {"born in 1899", [](auto& c) { c.patient_birth_date = date("1899-06-01"); }, DomainError::InvalidDate},
      {"nine modifiers", [](auto& c) { c.billing.acts = {support::act_of(40, "ABCDEFJKM")}; },
       DomainError::InvalidActCoding},
      {"10^8+1 cents", [](auto& c) { c.payment.payments = {payment(1, 100'000'001)}; },
       DomainError::InvalidAmount},
      {"repeated payment id",
       [](auto& c) {
         // Each payment would pass alone, and their amounts differ, so the shared id is what makes
         // the pair invalid.
         c.payment.payments = {payment(1, 500), payment(1, 700)};
       },
       DomainError::InvalidPayment},
      {"no amount", [](auto& c) { c.payment.payments = {payment(1, 0)}; }, DomainError::InvalidPayment},
  };
  stored(1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProcedureContent content = support::content_on("2026-03-01");
    c.spoil(content);
    EXPECT_THAT(service_.save(id(1), content), error_of(Kind::Domain, domain::message(c.error)));
  }
  // The counters are read once after the whole loop, so a single read or write in one of the seven
  // cases is enough to fail here.
  EXPECT_EQ(fakes_.procedures->reads, 0u);
  EXPECT_EQ(writes(), 0u);

  // The limits themselves pass; repeated modifiers count once; no birth date passes.
  ProcedureContent edge = support::content_on("1900-01-01");
  // The second act has sixteen letters but eight distinct ones, A to F, J and K, so it is within
  // the limit. Two acts of eight modifiers pass together, which shows that the limit applies to
  // each act and not to their sum.
  edge.billing.acts = {support::act_of(40, "ABCDEFJK"), support::act_of(41, "AABBCCDDEEFFJJKK")};
  edge.payment.payments = {payment(1, 100'000'000)};
  EXPECT_THAT(service_.save(std::nullopt, edge), IsOk());
}

// One entry is taken through creation, an identical save, a real change and a creation under a
// chosen id. The write counter and the two timestamps tell these outcomes apart.
TEST_F(ProcedureLogServiceTest, SaveStampsNormalisesAndWritesOnlyChanges) {
  ProcedureContent content = support::content_on("2026-03-09");
  // Spaces at both ends and runs inside the name: the stored form must lose the first and reduce
  // the second to single spaces.
  content.patient_last_name = "  Dupont   de  la Tour ";
  content.billing.over_fee = domain::values::Money::from_cents(8'000).value();
  content.payment.payments = {payment(2, 3'000)};
  auto saved = service_.save(std::nullopt, content);
  ASSERT_THAT(saved, IsOk());
  // A reference into `saved`, which lives to the end of the test; later results go into variables
  // of their own so that this one keeps showing the first state.
  const domain::entry::ProcedureEntry& entry = saved->entry;
  EXPECT_EQ(entry.content.patient_last_name, "Dupont de la Tour");
  // Without an id given, the service makes one itself, a version 7 UUID, whose leading bits hold a
  // timestamp.
  EXPECT_EQ(entry.id.version(), 7);
  EXPECT_EQ(entry.created_at, at("2026-03-10T09:00:00Z"));
  EXPECT_EQ(entry.updated_at, entry.created_at);
  EXPECT_FALSE(entry.deleted_at);
  // Nothing is priced yet: the summary holds the over-fee and what came in.
  EXPECT_EQ(saved->summary.ccam, std::nullopt);
  EXPECT_EQ(saved->summary.over_fee, 8'000);
  EXPECT_EQ(saved->summary.received, 3'000);
  EXPECT_THAT(saved->findings, ::testing::IsEmpty());
  EXPECT_EQ(writes(), 1u);

  // The same content again, before normalisation: nothing written, no time moves.
  clock_->advance_millis(60'000);
  // `content` still has the untidy name. The service has to compare after normalising: compared
  // raw, the extra spaces would look like a change and cost a write.
  auto again = service_.save(entry.id, content);
  ASSERT_THAT(again, IsOk());
  // Compares the whole entry, timestamps included, although the clock is now a minute further on.
  EXPECT_EQ(again->entry, entry);
  EXPECT_EQ(writes(), 1u);

  // A change keeps the creation time and moves the update time.
  content.patient_first_name = "Léa";
  auto changed = service_.save(entry.id, content);
  ASSERT_THAT(changed, IsOk());
  EXPECT_EQ(changed->entry.created_at, entry.created_at);
  // The start time plus the 60,000 ms advanced before the unchanged save; that save left the old
  // time in place, so this one is the first to show the minute.
  EXPECT_EQ(changed->entry.updated_at, at("2026-03-10T09:01:00Z"));
  EXPECT_EQ(writes(), 2u);
  // The change replaced the stored entry rather than adding a second one with the same id.
  EXPECT_EQ(fakes_.procedures->entries.size(), 1u);

  // An id that is not stored is created under that id.
  auto created = service_.save(id(9), content);
  ASSERT_THAT(created, IsOk());
  EXPECT_EQ(created->entry.id, id(9));
  // Equal times mark a creation. Had the save been taken for a change of an existing entry, the
  // creation time would have been an earlier one.
  EXPECT_EQ(created->entry.created_at, created->entry.updated_at);
}

TEST_F(ProcedureLogServiceTest, DeletedEntriesStayDeletedAndCountAsMissing) {
  stored(1).deleted_at = at("2026-03-01T10:00:00Z");
  // A copy, not a reference: the saves below change the stored entry, and the checks need its
  // first deletion and creation times.
  const domain::entry::ProcedureEntry before = fakes_.procedures->entries[0];

  // A changed save of a deleted entry keeps it deleted; an unchanged one writes nothing.
  ProcedureContent content = before.content;
  // The save succeeds on a deleted entry, unlike the payment calls further down, which look for a
  // live one and report it missing.
  EXPECT_THAT(service_.save(id(1), content), IsOk());
  EXPECT_EQ(writes(), 0u);
  content.patient_first_name = "Noé";
  ASSERT_THAT(service_.save(id(1), content), IsOk());
  EXPECT_EQ(fakes_.procedures->entries[0].deleted_at, before.deleted_at);
  EXPECT_EQ(fakes_.procedures->entries[0].created_at, before.created_at);

  // The live lookup treats it as missing; a draft still duplicates it.
  EXPECT_THAT(service_.get(id(1)), IsOkAnd(::testing::Eq(std::nullopt)));
  EXPECT_THAT(service_.record_payment(id(1), payment(3, 100)),
              error_of(Kind::ProcedureNotFound, "procedure not found"));
  EXPECT_THAT(service_.remove_payment(id(1), id(3)),
              error_of(Kind::ProcedureNotFound, "procedure not found"));
  auto draft = service_.draft_from_entry(id(1));
  ASSERT_THAT(draft, IsOk());
  // The draft takes today's date from the clock, not the source's surgery date of 2026-02-01.
  EXPECT_EQ(draft->surgery_date, date("2026-03-10"));
  EXPECT_THAT(service_.draft_from_entry(id(7)), error_of(Kind::ProcedureNotFound, "procedure not found"));

  // Deleting again writes nothing; restoring clears the deletion and moves the update time.
  const std::uint32_t written = writes();
  EXPECT_THAT(service_.remove(id(1)), IsOk());
  // The second deletion succeeds without touching the entry, so the first deletion time is not
  // replaced by a later one.
  EXPECT_EQ(writes(), written);
  clock_->advance_millis(1'000);
  auto restored = service_.restore(id(1));
  ASSERT_THAT(restored, IsOk());
  EXPECT_FALSE(restored->entry.deleted_at);
  // One second after the fixture's start, the advance made just before the restore.
  EXPECT_EQ(restored->entry.updated_at, at("2026-03-10T09:00:01Z"));

  // Deleting a live entry stamps only the deletion; restoring a live one still writes.
  clock_->advance_millis(1'000);
  EXPECT_THAT(service_.remove(id(1)), IsOk());
  EXPECT_EQ(fakes_.procedures->entries[0].deleted_at, at("2026-03-10T09:00:02Z"));
  // The update time still shows the restore at 09:00:01 while the deletion shows 09:00:02: removal
  // leaves the update time alone.
  EXPECT_EQ(fakes_.procedures->entries[0].updated_at, at("2026-03-10T09:00:01Z"));
  ASSERT_THAT(service_.restore(id(1)), IsOk());
  ASSERT_THAT(service_.restore(id(1)), IsOk());
  // Counted from `written`: the repeated removal adds none, then restore, remove, restore and
  // restore of a live entry add one each, which makes four.
  EXPECT_EQ(writes(), written + 4);
  EXPECT_THAT(service_.remove(id(7)), error_of(Kind::ProcedureNotFound, "procedure not found"));
  EXPECT_THAT(service_.restore(id(7)), error_of(Kind::ProcedureNotFound, "procedure not found"));
}

// Payment calls go through the same checks as a full save. The write counter shows that a refused
// payment, or the removal of an unknown one, leaves the register untouched.
TEST_F(ProcedureLogServiceTest, PaymentsAreAppendedCheckedAndRemoved) {
  stored(1);
  auto paid = service_.record_payment(id(1), payment(5, 2'500));
  ASSERT_THAT(paid, IsOk());
  EXPECT_EQ(paid->summary.received, 2'500);
  EXPECT_EQ(writes(), 1u);

  const std::string rule = domain::message(DomainError::InvalidPayment);
  // Payment 5 is already recorded. A different amount does not turn the call into an update: the
  // repeated id is refused and 2,500 cents stay recorded.
  EXPECT_THAT(service_.record_payment(id(1), payment(5, 900)), error_of(Kind::Domain, rule));
  EXPECT_THAT(service_.record_payment(id(1), payment(6, 100'000'001)),
              error_of(Kind::Domain, domain::message(DomainError::InvalidAmount)));
  EXPECT_EQ(writes(), 1u);

  // A payment id the entry does not hold changes nothing.
  EXPECT_THAT(service_.remove_payment(id(1), id(6)), IsOk());
  // Removing an unknown payment counts as success, so a caller can repeat a removal; since the
  // content is unchanged, nothing is written.
  EXPECT_EQ(writes(), 1u);
  auto removed = service_.remove_payment(id(1), id(5));
  ASSERT_THAT(removed, IsOk());
  EXPECT_EQ(removed->summary.received, 0);
  EXPECT_THAT(fakes_.procedures->entries[0].content.payment.payments, ::testing::IsEmpty());
}

TEST_F(ProcedureLogServiceTest, TemplatesSortByFoldedNameAndKeepTheirCreation) {
  TemplateContent content;
  // The id is given twice on purpose: finding it once in the listing shows that the template's
  // content was normalised too.
  content.pathology_ids = {id(20), id(20)};
  // Saved in an order that differs from the expected one. A plain byte comparison would put
  // "Épaule" after "genou", because the UTF-8 form of É starts with a byte above the ASCII
  // letters; folding the accent sorts it under e.
  for (const char* name : {"genou", "Épaule", "coude"}) {
    clock_->advance_millis(1'000);
    ASSERT_THAT(service_.save_template(std::nullopt, name, content), IsOk());
  }
  auto listed = service_.templates();
  ASSERT_THAT(listed, IsOk());
  std::vector<std::string> names;
  for (const auto& t : *listed) names.push_back(t.name);
  EXPECT_THAT(names, ElementsAre("coude", "Épaule", "genou"));
  // The content went through an entry's normalisation.
  EXPECT_THAT(listed->front().content.pathology_ids, ElementsAre(id(20)));

  // Saving under a stored id keeps its creation; a failing listing only loses that.
  const auto first = listed->back();
  // Moves the clock past the creation of the last template, "genou", so that a creation time kept
  // by the next save cannot be mistaken for the current time.
  clock_->advance_millis(1'000);
  auto renamed = service_.save_template(first.id, "  Genou   droit ", content);
  ASSERT_THAT(renamed, IsOk());
  EXPECT_EQ(renamed->name, "Genou droit");
  EXPECT_EQ(renamed->created_at, first.created_at);
  // The stored creation time is looked up through the templates' reads. With those failing, the
  // save still goes through and stamps the current time as creation instead of reporting an error.
  fakes_.templates->failing_reads = true;
  auto blind = service_.save_template(first.id, "Genou", content);
  ASSERT_THAT(blind, IsOk());
  EXPECT_EQ(blind->created_at, clock_->now());
  fakes_.templates->failing_reads = false;

  // A name of blanks alone is empty once tidied up, so the check has to come after normalisation.
  EXPECT_THAT(service_.save_template(std::nullopt, " \t ", content),
              error_of(Kind::Domain, "the template name is required"));
  auto draft = service_.draft_from_template(first.id);
  ASSERT_THAT(draft, IsOk());
  EXPECT_EQ(draft->surgery_date, date("2026-03-10"));
  EXPECT_THAT(draft->clinical.pathology_ids, ElementsAre(id(20)));
  EXPECT_THAT(service_.draft_from_template(id(99)), error_of(Kind::TemplateNotFound, "template not found"));
  EXPECT_THAT(service_.delete_template(first.id), IsOk());
  // Deleting a template that does not exist succeeds, whereas drafting from one is an error.
  EXPECT_THAT(service_.delete_template(id(99)), IsOk());
  // Three were created and one deleted. The two saves under an existing id replaced that template
  // and added none.
  EXPECT_EQ(fakes_.templates->templates.size(), 2u);
}

TEST_F(ProcedureLogServiceTest, DraftFromLastTakesTheLatestLiveCreation) {
  // An empty register is not an error: the call succeeds and holds no draft.
  EXPECT_THAT(service_.draft_from_last(), IsOkAnd(std::nullopt));
  EXPECT_EQ(service_.blank_draft().surgery_date, date("2026-03-10"));

  stored(1).created_at = at("2026-03-05T08:00:00Z");
  // Two nanoseconds after the first entry. Comparing creation times at a coarser resolution would
  // make them equal and hide the order.
  stored(2).created_at = at("2026-03-05T08:00:00.000000002Z");
  stored(3).created_at = at("2026-03-05T08:00:00.000000002Z");  // ties: the last stored wins
  // The reference stays valid because nothing more is added to the vector while it is used.
  auto& deleted = stored(4);
  // The latest creation of the four, but deleted: picking it would show that the live filter is
  // not applied.
  deleted.created_at = at("2026-03-09T08:00:00Z");
  deleted.deleted_at = deleted.created_at;
  // A draft does not say which entry it came from, so each entry gets its own number as pathology
  // id. Finding id 3 in the draft names its source.
  for (auto& e : fakes_.procedures->entries) e.content.clinical.pathology_ids = {id(e.id.bytes()[15])};
  auto draft = service_.draft_from_last();
  ASSERT_THAT(draft, IsOk());
  ASSERT_TRUE(draft->has_value());
  EXPECT_THAT((*draft)->clinical.pathology_ids, ElementsAre(id(3)));
  EXPECT_EQ((*draft)->surgery_date, date("2026-03-10"));
  // The clinical part is carried over but the patient is not: the source was named "Patient 3".
  EXPECT_TRUE((*draft)->patient_last_name.empty());

  // The braces copy the entry before the vector drops its old contents, so it does not matter that
  // `deleted` refers into that same vector.
  fakes_.procedures->entries = {deleted};
  EXPECT_THAT(service_.draft_from_last(), IsOkAnd(std::nullopt));
}

TEST_F(ProcedureLogServiceTest, ListingAndFacetsSkipDeletedEntries) {
  // Both live entries share one tag, so the facet must merge them into a single value counted
  // twice. The deleted third entry must add to neither the rows nor the counts.
  stored(1).content.tag_ids = {id(30)};
  stored(2).content.tag_ids = {id(30)};
  stored(3).deleted_at = at("2026-03-01T00:00:00Z");
  domain::catalog::CatalogItem tag;
  tag.id = id(30);
  tag.kind = domain::catalog::CatalogKind::tag;
  tag.label = "Urgence";
  fakes_.catalogs->items = {tag};

  auto listing = service_.list({});
  ASSERT_THAT(listing, IsOk());
  EXPECT_EQ(listing->rows.size(), 2u);
  EXPECT_EQ(listing->counts.all, 2u);
  auto facets = service_.facets({}, JournalColumn::tags);
  ASSERT_THAT(facets, IsOk());
  // An assertion that stops the test, since calling `front()` on an empty list is undefined.
  ASSERT_FALSE(facets->empty());
  // The entries hold only the tag's id; the label shown is looked up in the catalog items.
  EXPECT_EQ(facets->front().label, "Urgence");
  EXPECT_EQ(facets->front().count, 2u);
}

TEST_F(ProcedureLogServiceTest, RepositoryFailuresAreReportedWithTheirText) {
  stored(1);
  // One matcher serves the procedures, the profile and the catalogs, as the fakes fail with the
  // same text. Only one of them fails at a time below, so each error can be traced to its source.
  const auto locked = error_of(Kind::Repository, "database is locked");
  fakes_.procedures->failing = true;
  EXPECT_THAT(service_.get(id(1)), locked);
  EXPECT_THAT(service_.list({}), locked);
  EXPECT_THAT(service_.save(id(1), support::content_on("2026-03-01")), locked);
  EXPECT_THAT(service_.remove(id(1)), locked);
  EXPECT_THAT(service_.draft_from_last(), locked);
  fakes_.procedures->failing = false;
  fakes_.profile->failing = true;
  EXPECT_THAT(service_.facets({}, JournalColumn::tags), locked);
  EXPECT_THAT(service_.payment_delay(), locked);
  fakes_.profile->failing = false;

  // A view that fails after the write reports the failure; the write stays.
  fakes_.catalogs->failing = true;
  ProcedureContent content = support::content_on("2026-03-01");
  content.patient_last_name = "Martin";
  EXPECT_THAT(service_.save(id(1), content), locked);
  // A caller that gets an error from a save cannot conclude that nothing was stored: the new name
  // is in the register although the call failed while building its answer.
  EXPECT_EQ(fakes_.procedures->entries[0].content.patient_last_name, "Martin");
  EXPECT_THAT(service_.catalog_index(), locked);

  // A failing write is reported as it is.
  fakes_.catalogs->failing = false;
  // The write error has a text of its own, different from the read failures above, so the test can
  // tell that the save got as far as writing.
  fakes_.faults->fail_at = 1;
  content.patient_last_name = "Moreau";
  EXPECT_THAT(service_.save(id(1), content), error_of(Kind::Repository, "disk I/O error"));
  // The failed write left the name of the previous save in place.
  EXPECT_EQ(fakes_.procedures->entries[0].content.patient_last_name, "Martin");
}

// Prices each act at 100 € and counts its quotes.
class CountingPricing final : public settlement::Settlements {
 public:
  // The counter is shared with the test and outlives this object: the service builds a new fee
  // side when the profile, items or reference change, and the count must run on across them.
  explicit CountingPricing(std::shared_ptr<int> quotes) : quotes_(std::move(quotes)) {}
  domain::payment::Settled of(const domain::entry::ProcedureEntry& entry) const override {
    ++*quotes_;
    domain::payment::Settled settled;
    // Amounts are in cents, so one act gives 10,000 and two give 20,000. The number of acts is
    // made signed first, to match the summary's amounts.
    settled.payment = entry.content.payment_summary(10'000 * std::int64_t(entry.content.billing.acts.size()));
    return settled;
  }

 private:
  std::shared_ptr<int> quotes_;
};

TEST_F(ProcedureLogServiceTest, EntriesAreQuotedAgainOnlyWhenSomethingTheyDependOnChanges) {
  auto quotes = std::make_shared<int>(0);
  auto reference = std::make_shared<testing::FakeReference>();
  // The factory ignores the index, reference and profile it is given and hands out a new pricing
  // over the same counter, so `quotes` counts across rebuilds.
  ProcedureLogService service(fakes_.procedures, fakes_.templates, fakes_.catalogs, fakes_.profile, reference,
                              clock_, Edition::desktop, [quotes](const auto&, const auto&, const auto&) {
                                return std::make_unique<CountingPricing>(quotes);
                              });
  stored(1).content.billing.acts = {support::act_of(40)};
  stored(2).content.billing.acts = {support::act_of(40), support::act_of(41)};
  stored(3).deleted_at = at("2026-03-01T00:00:00Z");
  // Returns how many quotes a listing followed by a payment facet cost. Running both shows that
  // they share states: after a change the pair costs one round of quotes, not two.
  const auto listed_quotes = [&] {
    const int before = *quotes;
    auto listing = service.list({});
    EXPECT_THAT(listing, IsOk());
    EXPECT_THAT(service.facets({}, JournalColumn::payment_status), IsOk());
    return *quotes - before;
  };

  auto listing = service.list({});
  ASSERT_THAT(listing, IsOk());
  const int live = *quotes;
  EXPECT_EQ(live, 2);  // the deleted entry is never quoted
  EXPECT_EQ(listing->rows[0].summary.ccam, 10'000);
  EXPECT_EQ(listing->rows[1].summary.ccam, 20'000);
  EXPECT_EQ(listed_quotes(), 0);
  EXPECT_THAT(service.get(id(2)),
              IsOkAnd(::testing::Optional(::testing::Field(
                  &EntryView::summary, ::testing::Field(&domain::payment::PaymentSummary::ccam, 20'000)))));
  // Reading a single entry uses the state computed for the listing.
  EXPECT_EQ(*quotes, live);

  // A changed entry is quoted once, by its save; the others keep their state.
  ProcedureContent content = fakes_.procedures->entries[0].content;
  // Entry 1 goes from one act to two, hence the 20,000 cents expected from its save.
  content.billing.acts.push_back(support::act_of(42));
  ASSERT_THAT(service.save(id(1), content),
              IsOkAnd(::testing::Field(&EntryView::summary,
                                       ::testing::Field(&domain::payment::PaymentSummary::ccam, 20'000))));
  EXPECT_EQ(*quotes, live + 1);
  // The save already priced the new content, so the listing after it finds a state for entry 1 as
  // well as for entry 2.
  EXPECT_EQ(listed_quotes(), 0);

  // The profile, the list items and the reference in force each price everything again.
  fakes_.profile->profile = domain::profile::BillingProfile::create(domain::profile::Specialty::anesthesia,
                                                                    domain::profile::Sector::sector_1,
                                                                    domain::profile::PracticeOption::none)
                                .value();
  EXPECT_EQ(listed_quotes(), live);
  domain::catalog::CatalogItem item;
  item.id = id(50);
  item.label = "Nouvelle";
  fakes_.catalogs->items.push_back(item);
  EXPECT_EQ(listed_quotes(), live);
  // The reference object stays the same and only its content changes, so the priced lists have to
  // be compared by the reference information they were built with; comparing pointers would keep
  // the old prices.
  reference->acts.push_back({"NFKA006", "Genou", date("2020-01-01"), 45'000});
  EXPECT_EQ(listed_quotes(), live);
  // Without a further change the new states are reused, so the rounds above were single ones
  // caused by each change.
  EXPECT_EQ(listed_quotes(), 0);
}

// The bytes the listings keep for each entry go as soon as anything that they show may
// have changed: the entry, the profile, the list items, the reference in force, the day.
TEST_F(ProcedureLogServiceTest, KeptListingBytesLastWhileNothingTheyShowChanges) {
  auto reference = std::make_shared<testing::FakeReference>();
  ProcedureLogService service(fakes_.procedures, fakes_.templates, fakes_.catalogs, fakes_.profile, reference,
                              clock_, Edition::desktop);
  stored(1).content.billing.acts = {support::act_of(40)};
  stored(2);
  const std::vector<std::uint8_t> row = {1, 2, 3};
  // The journal's kept bytes, with the row of the first entry kept if none were.
  const auto journal = [&] {
    // Asks for the journal the way a reader of rows does: the entries, the day and the lists come
    // from one scoped answer. Kept bytes are addressed by position, so they make sense only with
    // the very list they were asked for.
    auto scoped = service.list_scoped({});
    EXPECT_THAT(scoped, IsOk());
    auto kept = scoped->lists->kept_bytes(scoped->entries, scoped->today);
    EXPECT_NE(kept, nullptr);
    // Looked at before the row is kept; afterwards position 0 would hold bytes in either case and
    // the result would say nothing.
    const bool fresh = kept->get(0).empty() && kept->get(1).empty();
    kept->keep(0, row);
    return std::pair(kept, fresh);
  };
  const auto first = journal().first;
  EXPECT_THAT(std::vector(first->get(0).begin(), first->get(0).end()), ElementsAre(1, 2, 3));
  // The first bytes kept stay; a position out of the list keeps nothing.
  first->keep(0, std::vector<std::uint8_t>{9});
  first->keep(5, row);
  // Still the three bytes of `row`: the single byte 9 offered for the same position was ignored,
  // so views handed out earlier keep showing what they showed.
  EXPECT_EQ(first->get(0).size(), 3u);
  EXPECT_TRUE(first->get(5).empty());
  EXPECT_EQ(journal(), std::pair(first, false));
  {
    // The to-do list of the same entries, lists and day shares them.
    auto todo = service.attention_scoped(attention::AttentionFilter::all);
    ASSERT_THAT(todo, IsOk());
    // Compares pointers, so the two listings must get the very same object and not an equal copy.
    EXPECT_EQ(todo->lists->kept_bytes(todo->entries, todo->today), first);
  }

  // A save drops the bytes of the entry it changed only: the others follow the new list to
  // their new places, and an entry added has none.
  const auto kept_now = [&] {
    // Unlike `journal`, this lookup keeps nothing itself, so an empty position seen through it was
    // really left empty by the service.
    auto scoped = service.list_scoped({});
    EXPECT_THAT(scoped, IsOk());
    return scoped->lists->kept_bytes(scoped->entries, scoped->today);
  };
  const auto bytes_at = [](const std::shared_ptr<const KeptBytes>& kept, std::size_t at) {
    return std::vector<std::uint8_t>(kept->get(at).begin(), kept->get(at).end());
  };
  // Gives the second entry bytes before it is changed. Without them, finding its position empty
  // after the save would prove nothing.
  first->keep(1, std::vector<std::uint8_t>{5});
  ProcedureContent content = fakes_.procedures->entries[1].content;
  content.patient_first_name = "Autre";
  ASSERT_THAT(service.save(id(2), content), IsOk());
  auto carried = kept_now();
  // A new object follows the save; `first` still belongs to the old list and goes on holding the
  // old rows.
  EXPECT_NE(carried, first);
  EXPECT_THAT(bytes_at(carried, 0), ElementsAre(1, 2, 3));
  EXPECT_EQ(carried->get(0).data(), first->get(0).data());  // shared, not copied
  EXPECT_TRUE(carried->get(1).empty());
  carried->keep(1, std::vector<std::uint8_t>{7});
  ProcedureEntry added = fakes_.procedures->entries[1];
  // A new id makes the copy a separate entry. Placed at the front, it moves the two known entries
  // from positions 0 and 1 to 1 and 2, so bytes carried by position instead of by entry would end
  // up in the wrong rows.
  added.id = id(0);
  fakes_.procedures->entries.insert(fakes_.procedures->entries.begin(), added);
  carried = kept_now();
  EXPECT_TRUE(carried->get(0).empty());
  EXPECT_THAT(bytes_at(carried, 1), ElementsAre(1, 2, 3));
  EXPECT_THAT(bytes_at(carried, 2), ElementsAre(7));

  // Applied one after the other, each on top of the last. The second adds an item and the third
  // renames it, so the number of items stays the same and only a label differs. The final one
  // moves the clock by 86,400,000 ms, one full day, with nothing else changed.
  const std::function<void()> changes[] = {
      [&] {
        fakes_.profile->profile = domain::profile::BillingProfile::create(domain::profile::Specialty::anesthesia,
                                                                          domain::profile::Sector::sector_1,
                                                                          domain::profile::PracticeOption::none)
                                      .value();
      },
      [&] {
        domain::catalog::CatalogItem item;
        item.id = id(50);
        item.label = "Nouvelle";
        fakes_.catalogs->items.push_back(item);
      },
      [&] { fakes_.catalogs->items.back().label = "Renommée"; },
      [&] { reference->acts.push_back({"NFKA006", "Genou", date("2020-01-01"), 45'000}); },
      [&] { clock_->advance_millis(24 * 3600 * 1000); },
  };
  std::shared_ptr<const KeptBytes> last = carried;
  for (std::size_t i = 0; i < std::size(changes); ++i) {
    changes[i]();
    // `journal` also keeps a row again, so the next change has bytes to lose.
    const auto [kept, fresh] = journal();
    EXPECT_TRUE(fresh) << "change " << i;
    EXPECT_NE(kept, last) << "change " << i;
    // `last` keeps the previous object alive until the new one has been compared with it. Were it
    // freed earlier, a new object could get the same address and look unchanged.
    last = kept;
  }
  // They go with the service, as at lock.
  const std::weak_ptr<const KeptBytes> held = last;
  // Gives up the test's own share of the latest bytes. That the weak pointer is still alive
  // afterwards shows that the service holds them.
  last.reset();
  EXPECT_FALSE(held.expired());
  { ProcedureLogService gone = std::move(service); }
  // The service was moved into `gone`, which ended with its scope and took the priced lists and
  // their bytes with it. `service` has been moved from and must not be used after this.
  EXPECT_TRUE(held.expired());
}

// A list that follows a save shares the rows of the one before; the rows no list shows any
// more (a saved entry's older ones) are let go by copying the shared rows anew once they
// weigh more than a quarter of them, so what is held stays near what is shown.
TEST(KeptBytesTest, ListsAfterSavesShareRowsAndHoldLittleMore) {
  // 102,400 bytes a row, so the four rows of a list take 409,600 bytes and a row left behind by a
  // save weighs as much as a third of the three that are shared.
  constexpr std::size_t kRow = 100 * 1024;
  const auto row = [](std::uint8_t fill) { return std::vector<std::uint8_t>(kRow, fill); };
  auto list = std::make_shared<KeptBytes>(4, date("2026-03-01"));
  for (std::size_t at = 0; at < 4; ++at) list->keep(at, row(static_cast<std::uint8_t>(at)));
  // Later this address is only compared, never read: the block behind it may be gone once the rows
  // have been copied and the older lists released.
  const std::uint8_t* first_row = list->get(0).data();
  // Position 1 is missing, as the entry changed by each save. The other three keep their places.
  const std::vector<std::pair<std::size_t, std::size_t>> unchanged = {{0, 0}, {2, 2}, {3, 3}};
  bool copied = false;
  for (int save = 1; save <= 40; ++save) {
    auto next = KeptBytes::following(*list, 4, unchanged);
    EXPECT_TRUE(next->get(1).empty());
    // Fill values run from 101 to 140: they fit in a byte, differ from one save to the next and
    // cannot be confused with the 0, 2 and 3 of the shared rows.
    next->keep(1, row(static_cast<std::uint8_t>(100 + save)));
    // Remembered across the loop: one save that moves the first row is enough, and later saves may
    // share the moved row again.
    copied = copied || next->get(0).data() != first_row;
    for (std::size_t at = 0; at < 4; ++at) {
      // Stops the test on a wrong size, because the next line reads the last byte of the row.
      ASSERT_EQ(next->get(at).size(), kRow);
      EXPECT_EQ(next->get(at)[kRow - 1], at == 1 ? 100 + save : at) << save;
    }
    // Counts the rows this list shows, 409,600 bytes after each save, whatever older rows its
    // blocks still hold.
    EXPECT_EQ(next->used_bytes(), 4 * kRow);
    // The bound is four rows, two more and 1 MiB: 409,600 + 204,800 + 1,048,576 = 1,662,976 bytes.
    // With sharing alone and no copying, forty saves would pile up 44 rows, about 4.5 million
    // bytes, and break it.
    EXPECT_LE(next->held_bytes(), 4 * kRow + 2 * kRow + (std::size_t{1} << 20)) << save;
    // Releases the previous list. Blocks that the new one shares stay alive through it; the others
    // go now.
    list = std::move(next);
  }
  EXPECT_TRUE(copied);
}

// Each quote of an entry gives a new over-fee, so that a state computed twice shows.
class RacingPricing final : public settlement::Settlements {
 public:
  domain::payment::Settled of(const domain::entry::ProcedureEntry&) const override {
    domain::payment::Settled settled;
    // The number differs for each call, so a state computed a second time cannot pass for the
    // first.
    settled.payment.over_fee = ++quotes_;
    settled.payment.suggestions.resize(4);
    return settled;
  }

 private:
  // Atomic because both threads may quote at once, and mutable because `of` is const.
  mutable std::atomic<std::int64_t> quotes_ = 0;
};

// Two listings of one register read the kept states in place while they are first
// computed: each entry's first state stays, the states both see are the same ones.
TEST(PricedListsTest, TwoThreadsSeeOneStatePerEntry) {
  auto items = std::make_shared<const std::vector<domain::catalog::CatalogItem>>();
  const testing::FakeReference reference;
  const PricedLists lists(items, std::nullopt, reference.info(), reference,
                          [](const auto&, const auto&, const auto&) { return std::make_unique<RacingPricing>(); });
  // 250 entries keep `i + 1` within a byte, so the ids are distinct; past 255 they would wrap
  // round and repeat.
  auto entries = std::make_shared<std::vector<domain::entry::ProcedureEntry>>(250);
  for (std::size_t i = 0; i < entries->size(); ++i) (*entries)[i].id = id(static_cast<std::uint8_t>(i + 1));
  // Shares the vector rather than copying it. Both threads and the later checks therefore see
  // entries at the same addresses, which is how the kept states are found.
  const domain::repository::EntryList list = entries;

  // Each thread fills only its own slot, so these need no lock; they are read after both threads
  // have ended.
  std::vector<const domain::payment::Settled*> seen[2];
  std::vector<std::int64_t> values[2];
  {
    std::latch start(2);  // both threads run through the list together
    // A `jthread` joins when destroyed. The vector is declared after the latch, so the threads
    // have finished before the latch goes and before the comparisons below the block.
    std::vector<std::jthread> threads;
    for (int t = 0; t < 2; ++t) {
      threads.emplace_back([&, t] {
        // Taken before the latch, so that both threads are ready to go through the entries when it
        // opens and their first quotes overlap.
        const auto settlements = lists.over(list);
        start.arrive_and_wait();
        for (const auto& entry : *list) {
          const auto* state = settlements->kept(entry);
          seen[t].push_back(state);
          // Reads through the pointer at once, while the other thread may be filling the same
          // list. A state replaced after it had been handed out would show as different values in
          // the two threads. The pointer is expected to be set for each entry of the list.
          values[t].push_back(state->payment.over_fee);
        }
      });
    }
  }
  // Equal addresses mean that both threads were given the same stored state for each entry, not
  // two equal ones.
  EXPECT_EQ(seen[0], seen[1]);
  EXPECT_EQ(values[0], values[1]);
  const auto settlements = lists.over(list);
  for (std::size_t i = 0; i < list->size(); ++i) {
    EXPECT_EQ(settlements->kept((*list)[i]), seen[0][i]);
    // By value or in place, the answer is the same first state: another quote would have given a
    // higher number.
    EXPECT_EQ(settlements->of((*list)[i]).payment.over_fee, values[0][i]);
  }
  // An entry outside the list is not kept in place; it is answered by value.
  const domain::entry::ProcedureEntry other = (*list)[0];
  // `other` is a copy with the same id and content as the first entry, but at another address.
  // Belonging to the list is decided by address, so there is no state in place for it.
  EXPECT_EQ(settlements->kept(other), nullptr);
  EXPECT_EQ(settlements->of(other).payment.suggestions.size(), 4u);
}

TEST_F(ProcedureLogServiceTest, PaymentDelayAndPeriodsReadBack) {
  // With nothing saved yet, the default delay is returned rather than an error.
  EXPECT_THAT(service_.payment_delay(), IsOkAnd(domain::values::PaymentDelay()));
  const auto thirty = domain::values::PaymentDelay::from_days(30).value();
  EXPECT_THAT(service_.save_payment_delay(thirty), IsOkAnd(thirty));
  EXPECT_EQ(service_.today(), date("2026-03-10"));
  const analytics::DateRange year = service_.resolve_timeframe(analytics::TimeframePreset::year_to_date);
  // The period runs from 1 January of the clock's year to the clock's own date.
  EXPECT_EQ(year.start, date("2026-01-01"));
  EXPECT_EQ(year.end, date("2026-03-10"));
}

// The fee calculator as the assembly gives it: entries are priced and checked, and the
// kept states follow a change of profile.
TEST_F(ProcedureLogServiceTest, PricedByTheFeeCalculator) {
  auto reference = std::make_shared<testing::FakeReference>();
  // The price is found in steps: the act names catalog item 40, the item gives the code HMFC004,
  // and the reference gives 26,000 cents for that code from 2025-01-01, before the surgery of
  // 2026-03-01.
  reference->acts = {{"HMFC004", "Cholécystectomie", date("2025-01-01"), 26'000}};
  domain::catalog::CatalogItem item;
  item.id = id(40);
  item.kind = domain::catalog::CatalogKind::codification;
  item.code = "HMFC004";
  fakes_.catalogs->items = {item};
  fakes_.profile->profile = domain::profile::BillingProfile::create(domain::profile::Specialty::surgery_obstetrics,
                                                                    domain::profile::Sector::sector_1,
                                                                    domain::profile::PracticeOption::none)
                                .value();
  ProcedureLogService priced(fakes_.procedures, fakes_.templates, fakes_.catalogs, fakes_.profile, reference, clock_,
                             Edition::desktop, billing::make_pricing);

  ProcedureContent content = support::content_on("2026-03-01");
  content.billing.acts = {support::act_of(40)};
  // An over-fee of 80 € with no reason given, under a sector 1 profile: it leads to the two
  // findings expected below, in this order.
  content.billing.over_fee = domain::values::Money::from_cents(8'000).value();
  auto saved = priced.save(std::nullopt, content);
  ASSERT_THAT(saved, IsOk());
  EXPECT_EQ(saved->summary.ccam, 26'000);
  std::vector<domain::compliance::RuleId> rules;
  for (const auto& finding : saved->findings) rules.push_back(finding.rule);
  EXPECT_THAT(rules, ElementsAre(domain::compliance::RuleId::reason_missing_in_sector_1,
                                 domain::compliance::RuleId::written_estimate));

  // Only the profile goes; the entry is not saved again. A state kept from the save would still
  // show 26,000 cents, so the empty amount shows that it was priced anew.
  fakes_.profile->profile.reset();
  auto listing = priced.list({});
  ASSERT_THAT(listing, IsOk());
  ASSERT_EQ(listing->rows.size(), 1u);
  EXPECT_EQ(listing->rows[0].summary.ccam, std::nullopt);
}

// The shared small register through the fee calculator: what awaits payment on 1 July.
TEST_F(ProcedureLogServiceTest, SmallRegisterAwaitingPayment) {
  const testing::RegisterFixture fixture = testing::small_register();
  fixture.fill(fakes_);
  // The clock is moved from 2026 back to the time of the register, since what awaits payment is
  // asked as of the clock's day.
  clock_->set(at("2024-07-01T09:00:00Z"));
  ProcedureLogService priced(fakes_.procedures, fakes_.templates, fakes_.catalogs, fakes_.profile, fixture.reference,
                             clock_, Edition::desktop, billing::make_pricing);
  EntryQuery query;
  query.quick_filter = query::QuickFilter::pending_payment;
  const auto listing = priced.list(query);
  ASSERT_THAT(listing, IsOk());
  std::vector<uuid::Uuid> ids;
  // Ids are collected in the order of the rows, so the check below fixes the listing's order as
  // well as its content.
  for (const auto& row : listing->rows) ids.push_back(row.entry.id);
  // 5 is paid in full, 6 settled, 7 deleted.
  EXPECT_THAT(ids, ElementsAre(id(8), id(1), id(3), id(2), id(4)));
  EXPECT_EQ(listing->rows[1].summary.ccam, 26'000);
}

// Priced acts, attention and collection answer from the fee calculator over the stored
// register; a deleted entry counts as missing, a failed read computes nothing.
TEST_F(ProcedureLogServiceTest, PricedActsAttentionAndCollectionOfTheRegister) {
  const testing::RegisterFixture fixture = testing::small_register();
  fixture.fill(fakes_);
  clock_->set(at("2024-07-01T09:00:00Z"));
  ProcedureLogService priced(fakes_.procedures, fakes_.templates, fakes_.catalogs, fakes_.profile, fixture.reference,
                             clock_, Edition::desktop, billing::make_pricing);

  const auto acts = priced.priced_acts(id(6));
  ASSERT_THAT(acts, IsOk());
  // Stops the test unless there are two acts, as both are indexed below.
  ASSERT_EQ(acts->size(), 2u);
  EXPECT_EQ((*acts)[0].code, "HMFC004");
  EXPECT_EQ((*acts)[0].price, testing::register_fixture::kCholecystectomyPrice);
  EXPECT_EQ((*acts)[1].label, "Arthroscopie du genou");
  EXPECT_THAT(priced.priced_acts(id(7)), error_of(Kind::ProcedureNotFound, "procedure not found"));

  // Asking for the attention of a deleted entry succeeds with no row, while asking for its priced
  // acts is an error.
  EXPECT_THAT(priced.attention_of(id(7)), IsOkAnd(std::nullopt));
  const auto row = priced.attention_of(id(2));
  ASSERT_THAT(row, IsOk());
  ASSERT_TRUE(row->has_value());
  EXPECT_EQ((*row)->payment.ccam, testing::register_fixture::kKneePrice);
  EXPECT_FALSE((*row)->open.empty());

  auto listing = priced.attention(attention::AttentionFilter::all);
  ASSERT_THAT(listing, IsOk());
  EXPECT_TRUE(listing->profile_set);
  EXPECT_GT(listing->all, 0u);
  for (const auto& r : listing->rows) EXPECT_NE(r.entry.id, id(7));

  const auto collected = priced.collection("durand 450");
  ASSERT_THAT(collected, IsOk());
  // The number in the search text is read as euros: 450 becomes 45,000 cents.
  EXPECT_EQ(collected->amount, 45'000);
  ASSERT_EQ(collected->rows.size(), 2u);
  EXPECT_EQ(collected->rows[0].entry.entry.id, id(2));
  // Two rows match the search but five entries await payment, as many as the pending filter lists
  // for this register: the count is not narrowed by the search.
  EXPECT_EQ(collected->awaiting, 5u);

  // A missing profile is a normal state that the listing reports in a flag, unlike the failed read
  // of the profile further down, which is an error.
  fakes_.profile->profile.reset();
  listing = priced.attention(attention::AttentionFilter::all);
  ASSERT_THAT(listing, IsOk());
  EXPECT_FALSE(listing->profile_set);

  fakes_.profile->failing_reads = true;
  EXPECT_THAT(priced.collection(""), error_of(Kind::Repository, "database is locked"));
  EXPECT_THAT(priced.attention(attention::AttentionFilter::all), error_of(Kind::Repository, "database is locked"));
  EXPECT_THAT(priced.attention_of(id(2)), error_of(Kind::Repository, "database is locked"));
  EXPECT_THAT(priced.priced_acts(id(2)), error_of(Kind::Repository, "database is locked"));
}

// The dashboard's report: priced by the fee calculator with the stored clinic fee, refused
// on the mobile edition, for a reversed range and when a repository fails.
TEST_F(ProcedureLogServiceTest, AnalyticsOfTheSmallRegister) {
  const testing::RegisterFixture fixture = testing::small_register();
  fixture.fill(fakes_);
  clock_->set(at("2024-07-01T09:00:00Z"));
  ProcedureLogService priced(fakes_.procedures, fakes_.templates, fakes_.catalogs, fakes_.profile, fixture.reference,
                             clock_, Edition::desktop, billing::make_pricing);
  analytics::AnalyticsRequest request;
  request.range = {date("2024-06-01"), date("2024-06-30")};
  const auto june = priced.analytics(request);
  ASSERT_THAT(june, IsOk());
  // Entries 5 and 6: 260 € at 10 % before 15 June, 710 € at 7.5 % after.
  EXPECT_EQ(june->procedures.value, 2);
  EXPECT_TRUE(june->finance.profile_set);
  EXPECT_EQ(june->finance.ccam.value, 26'000 + 71'000);
  // 97,000 cents of acts plus 15,000, less the clinic's share of 2,600 (10 % of 26,000) and 5,325
  // (7.5 % of 71,000), gives 104,075. The share is taken on the acts' amounts alone, at the rate
  // in force on each entry's date.
  EXPECT_EQ(june->finance.net.value, 26'000 + 71'000 + 15'000 - 2'600 - 5'325);

  fakes_.profile->profile.reset();
  const auto unpriced = priced.analytics(request);
  ASSERT_THAT(unpriced, IsOk());
  EXPECT_FALSE(unpriced->finance.profile_set);
  // The total without a profile is zero rather than empty, so `profile_set` is what tells an
  // unpriced report from one with no income.
  EXPECT_EQ(unpriced->finance.ccam.value, 0);

  request.range = {date("2024-06-30"), date("2024-06-01")};
  EXPECT_THAT(priced.analytics(request), error_of(Kind::InvalidPeriod, "the period end must not be before its start"));
  ProcedureLogService mobile(fakes_.procedures, fakes_.templates, fakes_.catalogs, fakes_.profile, fixture.reference,
                             clock_, Edition::mobile, billing::make_pricing);
  // The request still has the reversed range, yet the edition is what gets reported: it is checked
  // before the period.
  EXPECT_THAT(mobile.analytics(request), IsErrorThat(Property(&ProcedureLogError::kind, Kind::DesktopOnly)));
  // A valid range again, otherwise the period error would be returned and the failing read never
  // reached.
  request.range = {date("2024-06-01"), date("2024-06-30")};
  fakes_.profile->failing_reads = true;
  EXPECT_THAT(priced.analytics(request), IsErrorThat(Property(&ProcedureLogError::kind, Kind::Repository)));
}

}  // namespace
}  // namespace procedure_log::application::service
