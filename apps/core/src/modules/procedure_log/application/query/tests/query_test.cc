/*
 * Checks the journal's search, period, filters, counts, sorting, facets and row states against
 * small in-memory lists of entries. A `Journal` holds the entries, a catalog index, a fixed today
 * and fake settlements, and hands them to `run_query` or `column_facets`; tests of a single row
 * build it with `view_of` instead. Entries go in through `add`, get their content through the
 * returned reference and, where a test needs one, a CCAM total through `price`. Listings are
 * compared as the last bytes of the entry ids in row order, so an expected `{3, 1}` fixes both
 * which rows are kept and how they are sorted.
 */
#include "modules/procedure_log/application/query/query.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>
#include <map>

namespace procedure_log::application::query {
namespace {

using domain::catalog::CatalogIndex;
using domain::catalog::CatalogItem;
using domain::catalog::CatalogKind;
using domain::entry::ProcedureEntry;
using domain::values::Laterality;
using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::IsEmpty;

calendar::CalendarDate date(std::string_view text) { return calendar::CalendarDate::parse(text).value(); }

// The first byte 0x20 keeps these ids apart from the entry ids made by `Journal`, which are zero
// except for the last byte. Nothing registers the id: `item_id(9)` is used for an item absent from
// the index.
uuid::Uuid item_id(std::uint8_t n) {
  uuid::Uuid::Bytes bytes{};
  bytes[0] = 0x20;
  bytes[15] = n;
  return uuid::Uuid(bytes);
}

// An item without a code leaves it absent rather than empty. Only the codifications below are
// given one.
CatalogItem item(std::uint8_t n, CatalogKind kind, std::string label, std::optional<std::string> code = {}) {
  CatalogItem it;
  it.id = item_id(n);
  it.kind = kind;
  it.label = std::move(label);
  it.code = std::move(code);
  return it;
}

// Prices each entry with the CCAM total set for it (none by default).
class FakeSettlements final : public settlement::Settlements {
 public:
  // Keyed by entry id. An entry missing from the map has no CCAM total, which is not the same as a
  // total of 0.
  std::map<uuid::Uuid, std::int64_t> ccam;
  // Counts the pricing requests. It is mutable because `of` is const and the queries receive the
  // settlements as a const reference.
  mutable int calls = 0;

  // Builds the summary from the total looked up, the entry's over-fee and its recorded payments.
  // The total stays absent when no price was set: replacing it with 0 would change the sort order,
  // where rows without a total come last in both directions.
  domain::payment::Settled of(const ProcedureEntry& entry) const override {
    ++calls;
    const auto found = ccam.find(entry.id);
    std::optional<std::int64_t> total;
    if (found != ccam.end()) total = found->second;
    domain::payment::Settled settled;
    settled.payment = domain::payment::PaymentSummary::of(total, entry.content.billing.over_fee, entry.content.payment);
    return settled;
  }
};

domain::values::Money money(std::int64_t cents) { return domain::values::Money::from_cents(cents).value(); }

// The date is the same for each payment, so tests vary only the amount, and `n` only sets the id.
domain::payment::Payment payment_of(std::uint8_t n, std::int64_t cents) {
  domain::payment::Payment p;
  p.id = item_id(n);
  p.date = date("2024-01-01");
  p.amount_cents = cents;
  return p;
}

// Entries are named by their id's last byte; created in that order unless told otherwise.
class Journal {
 public:
  // Returns a reference into `entries`. A later `add` may reallocate the vector and leave it
  // dangling, so finish filling one entry before adding the next.
  ProcedureEntry& add(std::uint8_t n, std::string_view surgery_date) {
    ProcedureEntry entry;
    uuid::Uuid::Bytes bytes{};
    bytes[15] = n;
    entry.id = uuid::Uuid(bytes);
    entry.content.surgery_date = date(surgery_date);
    // One second per step of `n` makes an entry with a higher number the newer one, which decides
    // the order of entries operated on the same day.
    entry.created_at = calendar::UtcDateTime::from_unix(1'700'000'000 + n, 0).value();
    entry.updated_at = entry.created_at;
    entries.push_back(std::move(entry));
    return entries.back();
  }
  // Sets the total by id, so it can be called before or after the entry is added, and a second
  // call replaces the first.
  void price(std::uint8_t n, std::int64_t cents) { settlements.ccam[entries_id(n)] = cents; }

  EntryListing run(const EntryQuery& query) const { return run_query(entries, index, settlements, today, query); }
  std::vector<int> names(const EntryQuery& query) const { return names_of(run(query).rows); }
  std::vector<Facet> facets(const EntryQuery& query, JournalColumn column) const {
    return column_facets(entries, index, settlements, today, query, column);
  }
  // Returns ints rather than bytes so that a failed match prints numbers instead of characters.
  static std::vector<int> names_of(const std::vector<EntryView>& rows) {
    std::vector<int> names;
    for (const auto& row : rows) names.push_back(row.entry.id.bytes()[15]);
    return names;
  }

  // Public so that a test can change an entry after later ones were added, by index.
  std::vector<ProcedureEntry> entries;
  CatalogIndex index;
  FakeSettlements settlements;
  // The follow-up cases depend on this day: 2024-05-01 is 60 days before it and overdue,
  // 2024-05-02 is 59 days before it and still upcoming.
  calendar::CalendarDate today = date("2024-06-30");

 private:
  // Must build the same bytes as `add`; otherwise `price` would store totals under ids that match
  // no entry.
  static uuid::Uuid entries_id(std::uint8_t n) {
    uuid::Uuid::Bytes bytes{};
    bytes[15] = n;
    return uuid::Uuid(bytes);
  }
};

// Builds one row without a catalog or a query, using the same today as `Journal`. The summary is
// computed before the entry is moved into `create`, because it reads the entry's billing and
// payments.
EntryView view_of(ProcedureEntry entry, std::optional<std::int64_t> ccam = std::nullopt) {
  const auto today = date("2024-06-30");
  domain::payment::Settled settled;
  settled.payment = domain::payment::PaymentSummary::of(ccam, entry.content.billing.over_fee, entry.content.payment);
  return EntryView::create(std::move(entry), today, std::move(settled));
}

TEST(JournalQuery, SearchAndPeriod) {
  Journal journal;
  const std::vector<CatalogItem> items = {
      item(1, CatalogKind::pathology, "Épaule"), item(2, CatalogKind::pathology, "Genou"),
      item(3, CatalogKind::tag, "Urgence"), item(4, CatalogKind::codification, "Ablation", "ZZQX123"),
      item(5, CatalogKind::adverse_event_type, "Hématome")};
  journal.index = CatalogIndex(items);
  auto& a = journal.add(1, "2024-03-15");
  a.content.patient_last_name = "Dupont";
  a.content.patient_first_name = "Marie";
  a.content.clinical.pathology_ids = {item_id(1)};
  a.content.clinical.notes = "Reprise prévue";
  auto& b = journal.add(2, "2024-06-02");
  b.content.patient_last_name = "Martin";
  // The second id is in no catalog item. The entry must still be found by its other texts.
  b.content.clinical.pathology_ids = {item_id(2), item_id(9)};
  b.content.tag_ids = {item_id(3)};
  b.content.billing.acts = {domain::billing::BilledAct{item_id(4), {}}};
  b.content.adverse_event.type_id = item_id(5);  // recorded without the flag: still searched
  auto& deleted = journal.add(3, "2024-03-15");
  deleted.content.patient_last_name = "Dupont";
  deleted.content.clinical.pathology_ids = {item_id(1)};
  // This entry shares its name, pathology and surgery date with the first one, so only the
  // deletion mark keeps it out of the results for "dupont", "epaule" and "15/03/2024".
  deleted.deleted_at = deleted.created_at;

  struct Case {
    std::string search;
    std::optional<analytics::TimeframePreset> timeframe;
    std::vector<int> expected;
  };
  // A search of nothing but blanks, the no-break space included, has no tokens and keeps both live
  // entries. Otherwise all the tokens must be found, in any order and across different fields:
  // "epaule dupont" joins a pathology and a name, while "dupont genou" finds nothing because its
  // words belong to two entries. Case and accents do not count, and the surgery date is searchable
  // in both its day-first and its ISO form, in part too. With today at 2024-06-30, this month
  // keeps only the surgery of 2024-06-02.
  const Case cases[] = {
      {"", std::nullopt, {1, 2}},
      {" \t\u00a0 ", std::nullopt, {1, 2}},
      {"15/03/2024", std::nullopt, {1}},
      {"2024-03", std::nullopt, {1}},
      {"epaule", std::nullopt, {1}},
      {"ÉPAULE", std::nullopt, {1}},
      {"dupont  epaule", std::nullopt, {1}},
      {"epaule dupont", std::nullopt, {1}},
      {"dupont genou", std::nullopt, {}},
      {"reprise", std::nullopt, {1}},
      {"zzqx123 ablation", std::nullopt, {2}},
      {"urgence", std::nullopt, {2}},
      {"hematome", std::nullopt, {2}},
      {"marie", std::nullopt, {1}},
      {"", analytics::TimeframePreset::this_month, {2}},
      {"", analytics::TimeframePreset::last_year, {}},
      {"dupont", analytics::TimeframePreset::year_to_date, {1}},
  };
  for (const auto& c : cases) {
    EntryQuery query;
    query.search = c.search;
    query.timeframe = c.timeframe;
    EXPECT_THAT(journal.names(query), ElementsAreArray(c.expected)) << "search \"" << c.search << "\"";
  }
}

// Pricing is the costly step, so the live and search tests must come first. Of the three entries
// only Martin's passes them, and one call is expected; pricing before filtering would give more.
TEST(JournalQuery, OnlyEntriesPassingTheCheapTestsArePriced) {
  Journal journal;
  journal.add(1, "2024-03-15").content.patient_last_name = "Dupont";
  journal.add(2, "2024-03-15").content.patient_last_name = "Martin";
  journal.add(3, "2024-03-15").deleted_at = calendar::UtcDateTime::from_unix(1, 0).value();
  EntryQuery query;
  query.search = "martin";
  EXPECT_THAT(journal.names(query), ElementsAre(2));
  EXPECT_EQ(journal.settlements.calls, 1);
}

TEST(JournalQuery, QuickFilterCountsOverTheOtherCriteria) {
  Journal journal;  // today 2024-06-30
  // Overdue at 60 days, nothing billed, nothing paid.
  journal.add(1, "2024-05-01");
  // Upcoming at 59 days, billed with an over-fee of 0, paid in full.
  auto& paid = journal.add(2, "2024-05-02");
  paid.content.billing.acts = {domain::billing::BilledAct{item_id(4), {}}};
  paid.content.billing.over_fee = money(0);
  paid.content.payment.payments = {payment_of(1, 1000)};
  journal.price(2, 1000);
  // Completed by a satisfaction; billed without over-fee; settled without any payment.
  auto& settled = journal.add(3, "2024-03-22");
  settled.content.follow_up.satisfaction = domain::values::Satisfaction::satisfied;
  settled.content.billing.acts = {domain::billing::BilledAct{item_id(4), {}}};
  settled.content.payment.settled = true;
  // Operated in the future: neither billing nor payment is due yet.
  journal.add(4, "2024-07-05");
  // Left out by the column filter below.
  journal.add(5, "2024-05-01").content.clinical.laterality = Laterality::right;

  EntryQuery query;
  // The values of one filter are alternatives. Entries 1 to 4 have no laterality set and pass
  // through the empty value; without it in the list they would all drop out.
  query.filters = {ColumnFilter{JournalColumn::laterality, {Laterality::left, EmptyValue{}}}};
  // In the order all, missing follow-up, pending billing, pending payment. Entry 1 is in all four,
  // entry 3 adds the second pending billing because its over-fee was never recorded, and entry 4
  // counts only under all, although it has no act, because its surgery is still to come.
  const QuickFilterCounts expected{4, 1, 2, 1};
  struct Case {
    QuickFilter filter;
    std::vector<int> rows;
  };
  const Case cases[] = {
      {QuickFilter::all, {3, 1, 2, 4}},
      {QuickFilter::missing_follow_up, {1}},
      {QuickFilter::pending_billing, {3, 1}},
      {QuickFilter::pending_payment, {1}},
  };
  // The counts must not move with the selected quick filter, which narrows only the rows. Rows
  // come by surgery date, the default sort: entry 3 of March before entry 1 of May.
  for (const auto& c : cases) {
    query.quick_filter = c.filter;
    const auto listing = journal.run(query);
    EXPECT_EQ(listing.counts, expected) << int(c.filter);
    EXPECT_THAT(Journal::names_of(listing.rows), ElementsAreArray(c.rows)) << int(c.filter);
  }
}

TEST(JournalQuery, PaymentStatusSumsSaturate) {
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  struct Case {
    std::optional<std::int64_t> ccam;
    std::int64_t over_fee;
    std::int64_t received;
    bool settled;
    PaymentStatus expected;
  };
  // Without a CCAM total, money received gives at most partial; only the settled mark makes the
  // row paid. With 1000 + 500 due, 1500 received is paid and 1499 is partial. A known total of 0
  // with nothing received remains unpaid rather than counting as paid in full. In the last case a
  // wrapped sum would be negative, and 100 received would wrongly cover it.
  const Case cases[] = {
      {std::nullopt, 0, 0, false, PaymentStatus::unpaid},
      {std::nullopt, 0, 5000, false, PaymentStatus::partial},
      {std::nullopt, 0, 0, true, PaymentStatus::paid},
      {1000, 500, 1500, false, PaymentStatus::paid},
      {1000, 500, 1499, false, PaymentStatus::partial},
      {0, 0, 0, false, PaymentStatus::unpaid},
      {1000, 0, 0, true, PaymentStatus::paid},
      // A saturated quote total plus an over-fee stays at the largest amount.
      {kMax, 5000, 100, false, PaymentStatus::partial},
  };
  for (const auto& c : cases) {
    // Copies the entry: the temporary `Journal` that owns it is gone at the end of this statement.
    auto entry = Journal().add(1, "2024-06-01");
    entry.content.billing.over_fee = money(c.over_fee);
    // A case with 0 received has no payment at all, rather than a payment of 0.
    if (c.received > 0) entry.content.payment.payments = {payment_of(1, c.received)};
    entry.content.payment.settled = c.settled;
    const auto view = view_of(entry, c.ccam);
    EXPECT_EQ(view.payment_status(), c.expected) << c.ccam.value_or(-1) << " " << c.received;
    EXPECT_EQ(view.awaits_payment(date("2024-06-30")), c.expected != PaymentStatus::paid);
    // On the day before the surgery nothing is awaited, whatever the payment status.
    EXPECT_FALSE(view.awaits_payment(date("2024-05-31")));
  }
}

TEST(JournalQuery, FollowUpAndBillingOfARow) {
  auto entry = Journal().add(1, "2024-05-02");  // 59 days before 2024-06-30
  EXPECT_EQ(view_of(entry).follow_up, FollowUpStatus::upcoming);
  entry.content.surgery_date = date("2024-05-01");
  EXPECT_EQ(view_of(entry).follow_up, FollowUpStatus::overdue);
  // Notes made only of blanks do not complete the follow-up; a satisfaction does, even a neutral
  // one.
  entry.content.follow_up.follow_up_notes = " \n ";
  EXPECT_EQ(view_of(entry).follow_up, FollowUpStatus::overdue);
  entry.content.follow_up.satisfaction = domain::values::Satisfaction::neutral;
  EXPECT_EQ(view_of(entry).follow_up, FollowUpStatus::completed);

  EXPECT_TRUE(view_of(entry).billing_pending);
  entry.content.billing.acts = {domain::billing::BilledAct{item_id(4), {}}};
  // A billed act alone is not enough: the row stays pending until an over-fee is recorded, and the
  // 0 set next is enough to end it.
  EXPECT_TRUE(view_of(entry).billing_pending);
  entry.content.billing.over_fee = money(0);
  EXPECT_FALSE(view_of(entry).billing_pending);
}

TEST(JournalQuery, FeeBrackets) {
  struct Case {
    std::optional<std::int64_t> over_fee;
    ColumnValue expected;
  };
  // Each bracket is tested at both its ends, so that an amount such as 5,000 falls in the upper of
  // the two brackets it separates. An over-fee that was never recorded gives the empty value, not
  // the zero bracket.
  const Case cases[] = {
      {std::nullopt, EmptyValue{}},
      {0, FeeBracket::zero},
      {1, FeeBracket::under_50},
      {4'999, FeeBracket::under_50},
      {5'000, FeeBracket::from_50_to_100},
      {9'999, FeeBracket::from_50_to_100},
      {10'000, FeeBracket::from_100_to_200},
      {19'999, FeeBracket::from_100_to_200},
      {20'000, FeeBracket::from_200},
  };
  for (const auto& c : cases) {
    auto entry = Journal().add(1, "2024-06-01");
    if (c.over_fee) entry.content.billing.over_fee = money(*c.over_fee);
    EXPECT_THAT(column_values(view_of(entry), JournalColumn::fee_bracket), ElementsAre(c.expected))
        << c.over_fee.value_or(-1);
  }
}

// Four rows whose keys differ in every sort field; c has no CCAM total.
Journal sort_fixture() {
  // Amounts behind the expected orders, in cents: a has a total of 3000 + 5000 = 8000, 1000
  // received and 7000 outstanding; b has a total of 1000, nothing received and 1000 outstanding; d
  // has a total of 2000 + 20000 = 22000, 30000 received and 0 outstanding. For c the total and the
  // outstanding amount are unknown, since it has no CCAM total.
  Journal journal;
  const std::vector<CatalogItem> items = {
      item(1, CatalogKind::pathology, "épaule"), item(2, CatalogKind::pathology, "Genou"),
      item(3, CatalogKind::surgery_type, "Arthroscopie"), item(4, CatalogKind::surgery_type, "Ligamentoplastie")};
  journal.index = CatalogIndex(items);
  auto& a = journal.add(1, "2024-01-10");
  a.content.patient_last_name = "Zola";
  a.content.patient_first_name = "Émile";
  a.content.clinical.pathology_ids = {item_id(2)};
  a.content.clinical.surgeries = {{item_id(3), std::nullopt}};
  a.content.billing.over_fee = money(5000);
  a.content.payment.payments = {payment_of(1, 1000)};
  journal.price(1, 3000);
  auto& b = journal.add(2, "2024-01-20");
  b.content.patient_last_name = "arnaud";
  b.content.patient_first_name = "Béa";
  b.content.clinical.pathology_ids = {item_id(1)};
  journal.price(2, 1000);
  auto& c = journal.add(3, "2024-01-05");
  c.content.patient_last_name = "Martin";
  c.content.clinical.surgeries = {{item_id(4), std::nullopt}};
  c.content.billing.over_fee = money(0);
  c.content.payment.payments = {payment_of(1, 500)};
  auto& d = journal.add(4, "2024-01-15");
  d.content.patient_last_name = "Martin";
  d.content.patient_first_name = "Alice";
  // The first label ties with b's only one, so the longer list sorts after it: b, d, then a with
  // "Genou".
  d.content.clinical.pathology_ids = {item_id(1), item_id(2)};
  d.content.clinical.surgeries = {{item_id(3), std::nullopt}};
  d.content.billing.over_fee = money(20000);
  d.content.payment.payments = {payment_of(1, 30000)};
  journal.price(4, 2000);
  return journal;
}

TEST(JournalQuery, EachSortFieldBothWays) {
  const auto journal = sort_fixture();
  struct Case {
    SortField field;
    std::vector<int> ascending;
    std::vector<int> descending;
  };
  // Descending is not always ascending reversed: ties keep their order, and a row whose total is
  // unknown stays last both ways, as c does for the CCAM total, the total and the outstanding
  // amount.
  const Case cases[] = {
      {SortField::surgery_date, {3, 1, 4, 2}, {2, 4, 1, 3}},
      // "martin " is a prefix of "martin alice".
      {SortField::patient, {2, 3, 4, 1}, {1, 4, 3, 2}},
      // Rows without labels last ascending, first descending.
      {SortField::pathology, {2, 4, 1, 3}, {3, 1, 4, 2}},
      // a and d tie: the later surgery first in both directions.
      {SortField::surgery_type, {4, 1, 3, 2}, {2, 3, 4, 1}},
      // No over-fee before every amount ascending, after them descending.
      {SortField::over_fee, {2, 3, 1, 4}, {4, 1, 3, 2}},
      // No CCAM total last in both directions.
      {SortField::ccam_total, {2, 4, 1, 3}, {1, 4, 2, 3}},
      {SortField::total, {2, 1, 4, 3}, {4, 1, 2, 3}},
      {SortField::received, {2, 3, 1, 4}, {4, 1, 3, 2}},
      // d is overpaid: nothing outstanding.
      {SortField::outstanding, {4, 2, 1, 3}, {1, 2, 4, 3}},
  };
  for (const auto& c : cases) {
    EntryQuery query;
    query.sort_field = c.field;
    EXPECT_THAT(journal.names(query), ElementsAreArray(c.ascending)) << int(c.field);
    query.sort_direction = SortDirection::descending;
    EXPECT_THAT(journal.names(query), ElementsAreArray(c.descending)) << int(c.field);
  }
}

TEST(JournalQuery, TiesGoToTheNewestSurgeryThenCreationThenStoredOrder) {
  Journal journal;
  journal.add(1, "2024-02-01");
  journal.add(2, "2024-02-01");
  journal.add(3, "2024-03-01");
  journal.add(4, "2024-02-01").created_at = journal.entries[0].created_at;
  for (const auto direction : {SortDirection::ascending, SortDirection::descending}) {
    // The entries have no payments, names or over-fees, so these fields are equal throughout and
    // the tie-breaks alone decide. Entry 3 leads with the latest surgery and entry 2 precedes
    // entry 1 as the newer record, in both directions.
    for (const auto field : {SortField::received, SortField::patient, SortField::over_fee}) {
      EntryQuery query;
      query.sort_field = field;
      query.sort_direction = direction;
      EXPECT_THAT(journal.names(query), ElementsAre(3, 2, 1, 4)) << int(field);
    }
  }
}

// Entry 1 has the largest possible CCAM total plus an over-fee, which must saturate. A wrapped sum
// would be negative and put it after entry 2, whose total is 1100, in descending order.
TEST(JournalQuery, SaturatedQuoteTotalsSortWithoutOverflow) {
  Journal journal;
  journal.add(1, "2024-02-01").content.billing.over_fee = money(100'000'000);
  journal.price(1, std::numeric_limits<std::int64_t>::max());
  journal.add(2, "2024-02-01").content.billing.over_fee = money(100);
  journal.price(2, 1000);
  for (const auto field : {SortField::total, SortField::outstanding}) {
    EntryQuery query;
    query.sort_field = field;
    query.sort_direction = SortDirection::descending;
    EXPECT_THAT(journal.names(query), ElementsAre(1, 2)) << int(field);
  }
}

TEST(JournalQuery, LabelsKeyOrder) {
  const std::vector<std::string> none;
  const std::vector<std::string> short_list = {"Épaule"};
  const std::vector<std::string> long_list = {"epaule", "a"};
  const std::vector<std::string> other = {"Genou"};
  // Both first labels fold to "epaule", so the shorter list, a prefix of the other, comes first.
  EXPECT_LT(labels_key(short_list), labels_key(long_list));
  EXPECT_LT(labels_key(long_list), labels_key(other));
  // `empty` is compared before the labels, and false sorts before true, which puts the list
  // without labels last.
  EXPECT_LT(labels_key(other), labels_key(none));
}

TEST(JournalQuery, ColumnFacets) {
  Journal journal;
  const std::vector<CatalogItem> items = {
      item(1, CatalogKind::tag, "Urgence"),       item(2, CatalogKind::tag, "ambulatoire"),
      item(3, CatalogKind::tag, "Zèbre"),         item(4, CatalogKind::codification, "Ablation", "ZZQX123"),
      item(5, CatalogKind::codification, "", "AAFA001"), item(6, CatalogKind::pathology, "Genou")};
  journal.index = CatalogIndex(items);
  auto& e1 = journal.add(1, "2024-05-01");
  e1.content.tag_ids = {item_id(1)};
  // The same act twice on one entry counts once in the facet, because facets count rows and not
  // occurrences.
  e1.content.billing.acts = {domain::billing::BilledAct{item_id(4), {}}, domain::billing::BilledAct{item_id(4), {}}};
  e1.content.clinical.laterality = Laterality::left;
  auto& e2 = journal.add(2, "2024-05-02");
  e2.content.tag_ids = {item_id(2), item_id(1)};
  e2.content.billing.acts = {domain::billing::BilledAct{item_id(5), {}}};
  e2.content.clinical.pathology_ids = {item_id(6)};
  e2.content.clinical.laterality = Laterality::left;
  journal.add(3, "2024-05-03").content.clinical.laterality = Laterality::left;
  // Carries only an item removed from the lists.
  auto& e4 = journal.add(4, "2024-05-04");
  // Item 9 is not in the index, so this row gets no facet of its own among the tags. It is not
  // counted under the empty value either: the 1 expected there is entry 3, which has no tags.
  e4.content.tag_ids = {item_id(9)};
  e4.content.clinical.laterality = Laterality::left;
  // Left out by the laterality filter.
  auto& e5 = journal.add(5, "2024-05-05");
  e5.content.tag_ids = {item_id(1)};
  e5.content.clinical.laterality = Laterality::right;
  auto& deleted = journal.add(6, "2024-05-06");
  deleted.content.tag_ids = {item_id(2)};
  deleted.deleted_at = deleted.created_at;

  EntryQuery query;
  query.filters = {ColumnFilter{JournalColumn::tags, {uuid::Uuid(item_id(3))}},
                   ColumnFilter{JournalColumn::laterality, {Laterality::left}}};
  // The tags filter is ignored for its own column, while the laterality filter still drops entry
  // 5, leaving "Urgence" with entries 1 and 2. "Zèbre" is on no row but stays at 0 because it is
  // selected, so the menu can still show it. Labels sort folded, which puts "ambulatoire" before
  // "Urgence", and the empty value comes last.
  EXPECT_THAT(journal.facets(query, JournalColumn::tags),
              ElementsAre(Facet{item_id(2), "ambulatoire", 1}, Facet{item_id(1), "Urgence", 2},
                          Facet{item_id(3), "Zèbre", 0}, Facet{EmptyValue{}, std::nullopt, 1}));
  // Every other column is narrowed by the tags filter, which no row passes.
  EXPECT_THAT(journal.facets(query, JournalColumn::pathology), IsEmpty());
  // Removes the tags filter, which stands first, and leaves only the one on laterality for the
  // checks that follow.
  query.filters.erase(query.filters.begin());
  // Codifications show their code; the rows without acts under the empty value.
  EXPECT_THAT(journal.facets(query, JournalColumn::codification),
              ElementsAre(Facet{item_id(5), "AAFA001", 1}, Facet{item_id(4), "ZZQX123", 1},
                          Facet{EmptyValue{}, std::nullopt, 2}));
  EXPECT_THAT(journal.facets(query, JournalColumn::pathology),
              ElementsAre(Facet{item_id(6), "Genou", 1}, Facet{EmptyValue{}, std::nullopt, 3}));
  // The laterality filter does not narrow its own column.
  EXPECT_THAT(journal.facets(query, JournalColumn::laterality),
              ElementsAre(Facet{Laterality::left, std::nullopt, 4}, Facet{Laterality::right, std::nullopt, 1}));

  // Enumerations in their own order; the quick filter narrows the rows counted, and a
  // selected status no row keeps stays at 0.
  journal.entries[0].content.payment.payments = {payment_of(1, 100)};
  // Reached by index because the references returned by `add` may no longer hold after the later
  // additions. Entry 1 is now partial and entry 3 paid without any payment.
  journal.entries[2].content.payment.settled = true;
  EXPECT_THAT(journal.facets(EntryQuery{}, JournalColumn::payment_status),
              ElementsAre(Facet{PaymentStatus::unpaid, std::nullopt, 3}, Facet{PaymentStatus::partial, std::nullopt, 1},
                          Facet{PaymentStatus::paid, std::nullopt, 1}));
  EntryQuery paid_seed;
  paid_seed.filters = {ColumnFilter{JournalColumn::payment_status, {PaymentStatus::paid}}};
  // Entry 3, the only paid row, does not await payment and drops out, so paid falls from 1 to 0.
  // The filter on paid does not remove the unpaid and partial rows, since it acts on the column
  // being counted.
  paid_seed.quick_filter = QuickFilter::pending_payment;
  EXPECT_THAT(journal.facets(paid_seed, JournalColumn::payment_status),
              ElementsAre(Facet{PaymentStatus::unpaid, std::nullopt, 3}, Facet{PaymentStatus::partial, std::nullopt, 1},
                          Facet{PaymentStatus::paid, std::nullopt, 0}));
}

}  // namespace
}  // namespace procedure_log::application::query
