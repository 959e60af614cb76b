// The areas of the fee collection, the dashboard, the accounting and the exports across
// the boundary: conversions and their order of checks, the label lists' lengths, the
// figures only the boundary computes, and each function over a session in a child.
#include <gtest/gtest.h>

#include <functional>
#include <limits>

#include "child_check.h"
#include "frame_fixture.h"
#include "interop/accounting/accounting.h"
#include "interop/analytics/analytics.h"
#include "interop/export/export.h"

namespace {

using api::CoreErrorCode;
using frame_testing::fails_with;
using frame_testing::FrameTest;
namespace reports = ::procedure_log::application::analytics;
namespace books = ::procedure_log::application::accounting;

// The two ends of the signed 64-bit range feed the change computation further down, where value
// minus comparison overflows 64 bits.
constexpr std::int64_t kMost = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kLeast = std::numeric_limits<std::int64_t>::min();

// Yields no code on success and the error's code on refusal, so one comparison against an optional
// covers both outcomes. On refusal it also compares the whole error with a bare one of the same
// code. That is an EXPECT, so a mismatch fails the test but the code is still returned to the
// caller.
template <class T>
std::optional<CoreErrorCode> code_of(const result::Result<T, api::CoreError>& r) {
  if (r) return std::nullopt;
  EXPECT_EQ(r.error(), interop::bare(r.error().code)) << "refusals carry their code only";
  return r.error().code;
}

// Builds n empty strings, enough wherever just the length of a list is examined.
std::vector<std::string> texts(std::size_t n) { return std::vector<std::string>(n, ""); }

// The texts the page sends, every list at its length (empty texts pass: only counts matter).
api::ExportLabels export_labels() {
  // Each call returns a fresh, complete set that the conversion accepts. Tests that need a refusal
  // copy it and spoil one list, so a length changed here must follow what the conversion expects.
  api::ExportLabels l;
  l.journal = {"Interventions", texts(32)};
  // The first two journal headings get real text because the CSV test looks for them at the very
  // start of the file, joined by a semicolon. The other headings stay empty.
  l.journal.columns[0] = "Date de l’intervention";
  l.journal.columns[1] = "Nom";
  l.acts = {"Actes", texts(14)};
  // The nested braces hold the sheet name with its 4 column headings, then a separate list of 15
  // row texts. The breakdowns below have the same shape, with 14 dimension texts as the second
  // list.
  l.summary = {{"Synthèse", texts(4)}, texts(15)};
  l.breakdowns = {{"Répartitions", texts(4)}, texts(14)};
  l.durations = {"Durées", texts(3)};
  l.trend = {"Évolution", texts(8)};
  auto& v = l.values;
  v.sexes = texts(2);
  v.lateralities = texts(3);
  v.limb_sides = texts(2);
  v.outcomes = texts(2);
  v.satisfactions = texts(5);
  v.fee_brackets = texts(6);
  v.follow_ups = texts(3);
  v.billing_statuses = texts(2);
  v.payment_statuses = texts(3);
  v.age_bands = texts(5);
  v.over_fee_reasons = texts(3);
  v.beneficiaries = texts(3);
  v.fee_rules = texts(8);
  v.severities = texts(4);
  l.decimal_separator = ",";
  l.date_format = "dd/mm/yyyy";
  return l;
}

// The accounting counterpart of the export labels. "Début" heads the summary and "Prénom" stands
// in the detail, so finding one text and missing the other in a CSV tells which of the two tables
// was written.
api::AccountingExportLabels accounting_labels() {
  api::AccountingExportLabels l;
  l.summary = {"Récapitulatif", texts(11)};
  l.summary.columns[0] = "Début";
  l.detail = {"Détail", texts(13)};
  l.detail.columns[2] = "Prénom";
  l.total_label = "Total";
  l.payment_statuses = texts(3);
  l.decimal_separator = ",";
  l.date_format = "dd/mm/yyyy";
  return l;
}

// Each list one text short and one text long is refused, whatever the other lists hold.
template <class Labels, std::size_t N, class Convert>
void expect_exact_lengths(
    const Labels& good, const std::pair<const char*, std::function<std::vector<std::string>&(Labels&)>> (&lists)[N],
    Convert convert) {
  // Each pair holds a name for the failure message and an accessor returning a reference to one
  // list inside a labels object.
  for (const auto& [name, list] : lists) {
    for (int delta : {-1, +1}) {
      // A fresh copy for each attempt keeps the other lists at their right length, so the refusal
      // can come just from the list under test.
      auto labels = good;
      // This must bind as a reference into the copy. Taken by value, the push or pop would change
      // a temporary list and the labels would still convert.
      auto& texts_of = list(labels);
      // Removing a text requires a list that isn't empty; the shortest ones in the label builders
      // hold 2. For the 32 journal columns the two attempts give 31 and 33.
      if (delta < 0)
        texts_of.pop_back();
      else
        texts_of.push_back("x");
      EXPECT_EQ(code_of(convert(labels)), CoreErrorCode::invalidInput) << name << " " << delta;
    }
  }
}

// Covers both label sets, the exports first and the accounting second. A list added to either
// label type needs its own entry in the matching table, since the loop tries just what is listed.
TEST(ExportLabels, EveryListMustHoldExactlyItsTexts) {
  using ExportList = std::function<std::vector<std::string>&(api::ExportLabels&)>;
  // The explicit reference return type of the lambdas matters: without it they would return a copy
  // of the vector, and the std::function could not hand back a reference into the labels.
  const std::pair<const char*, ExportList> lists[] = {
      {"journal", [](auto& l) -> auto& { return l.journal.columns; }},
      {"acts", [](auto& l) -> auto& { return l.acts.columns; }},
      {"summary", [](auto& l) -> auto& { return l.summary.table.columns; }},
      {"summary rows", [](auto& l) -> auto& { return l.summary.rows; }},
      {"breakdowns", [](auto& l) -> auto& { return l.breakdowns.table.columns; }},
      {"dimensions", [](auto& l) -> auto& { return l.breakdowns.dimensions; }},
      {"durations", [](auto& l) -> auto& { return l.durations.columns; }},
      {"trend", [](auto& l) -> auto& { return l.trend.columns; }},
      {"sexes", [](auto& l) -> auto& { return l.values.sexes; }},
      {"lateralities", [](auto& l) -> auto& { return l.values.lateralities; }},
      {"limb sides", [](auto& l) -> auto& { return l.values.limb_sides; }},
      {"outcomes", [](auto& l) -> auto& { return l.values.outcomes; }},
      {"satisfactions", [](auto& l) -> auto& { return l.values.satisfactions; }},
      {"fee brackets", [](auto& l) -> auto& { return l.values.fee_brackets; }},
      {"follow-ups", [](auto& l) -> auto& { return l.values.follow_ups; }},
      {"billing statuses", [](auto& l) -> auto& { return l.values.billing_statuses; }},
      {"payment statuses", [](auto& l) -> auto& { return l.values.payment_statuses; }},
      {"age bands", [](auto& l) -> auto& { return l.values.age_bands; }},
      {"over-fee reasons", [](auto& l) -> auto& { return l.values.over_fee_reasons; }},
      {"beneficiaries", [](auto& l) -> auto& { return l.values.beneficiaries; }},
      {"fee rules", [](auto& l) -> auto& { return l.values.fee_rules; }},
      {"severities", [](auto& l) -> auto& { return l.values.severities; }},
  };
  // The untouched labels must convert first. Otherwise the refusals below could come from a
  // baseline that was already wrong, and prove nothing about the single altered list.
  auto good = interop::exports::labels_from(export_labels());
  ASSERT_TRUE(good);
  EXPECT_EQ(good->journal.sheet, "Interventions");
  EXPECT_EQ(good->journal.headers[1], "Nom");
  EXPECT_EQ(good->decimal_separator, ",");
  expect_exact_lengths(export_labels(), lists, interop::exports::labels_from);

  using AccountingList = std::function<std::vector<std::string>&(api::AccountingExportLabels&)>;
  const std::pair<const char*, AccountingList> accounting_lists[] = {
      {"summary", [](auto& l) -> auto& { return l.summary.columns; }},
      {"detail", [](auto& l) -> auto& { return l.detail.columns; }},
      {"payment statuses", [](auto& l) -> auto& { return l.payment_statuses; }},
  };
  // Same baseline check for accounting. Here the converted labels are flat: the sheet name and the
  // detail headings are direct members, whereas the export conversion keeps sheet and headers
  // together.
  auto books_labels = interop::accounting::labels_from(accounting_labels());
  ASSERT_TRUE(books_labels);
  EXPECT_EQ(books_labels->summary_name, "Récapitulatif");
  EXPECT_EQ(books_labels->detail[2], "Prénom");
  expect_exact_lengths(accounting_labels(), accounting_lists, interop::accounting::labels_from);
}

// Checks which requests are accepted and with which code the others are refused, then compares one
// accepted request filter by filter with the application's own types.
TEST(AnalyticsConversion, RangeFirstThenEachFilterInOrder) {
  const std::string id = "0190A5B2-7C4E-7D3A-9F21-3B5C8E6D4A10";
  // Makes a filter with just its dimension set. Every value field stays at its default, which is
  // how a filter without a value looks to the conversion.
  auto filter = [](api::FilterDimension d) {
    api::CrossFilter f;
    f.dimension = d;
    return f;
  };
  using D = api::FilterDimension;
  api::CrossFilter with_id = filter(D::pathology);
  with_id.value_id = id;
  // An empty id differs from a malformed one: it is accepted and becomes an item filter without an
  // id, whereas "x" is refused as not being a UUID.
  api::CrossFilter empty_id = filter(D::tag);
  empty_id.value_id = "";
  api::CrossFilter bad_id = filter(D::act);
  bad_id.value_id = "x";
  api::CrossFilter bracket = filter(D::feeBracket);
  bracket.fee_bracket = api::FeeBracket::notRecorded;
  api::CrossFilter paid = filter(D::payment);
  paid.payment = api::PaymentStatus::paid;
  // This filter carries a label and no id, and it is accepted.
  api::CrossFilter labelled = filter(D::satisfaction);
  labelled.value_label = "Très satisfait";

  // A whole month, both end days included, used wherever the range itself is not what is being
  // tested.
  const api::DateRange march{{2025, 3, 1}, {2025, 3, 31}};
  struct Case {
    const char* name;
    api::DateRange range;
    std::vector<api::CrossFilter> filters;
    // No code means that the request must be accepted.
    std::optional<CoreErrorCode> code;
  };
  // The February case has two faults at once, an impossible day and a malformed id. Getting
  // invalidDate rather than invalidInput is what shows that the range is examined before the
  // filters. In the list item case a good filter precedes the bad one, so checking must go on past
  // the first.
  const Case cases[] = {
      {"one day", {{2025, 3, 1}, {2025, 3, 1}}, {}, std::nullopt},
      {"every dimension without value but the two that need one",
       march,
       {filter(D::surgeryType), empty_id, filter(D::satisfaction), filter(D::outcome), filter(D::sex),
        filter(D::ageBand), with_id, bracket, paid, labelled},
       std::nullopt},
      {"30 February before a bad filter", {{2025, 2, 30}, {2025, 3, 1}}, {bad_id}, CoreErrorCode::invalidDate},
      {"end before start", {{2025, 3, 2}, {2025, 3, 1}}, {}, CoreErrorCode::invalidDate},
      {"list item not a UUID", march, {with_id, bad_id}, CoreErrorCode::invalidInput},
      {"fee bracket without value", march, {filter(D::feeBracket)}, CoreErrorCode::invalidInput},
      {"payment without value", march, {filter(D::payment)}, CoreErrorCode::invalidInput},
  };
  for (const auto& c : cases) {
    // The comparison is the same in all cases, leaving the range and the filters as the sole
    // variables.
    auto request = interop::analytics::request_from({c.range, api::Comparison::previousYear, c.filters});
    EXPECT_EQ(code_of(request), c.code) << c.name;
    if (request) {
      EXPECT_FALSE(request->all_values) << c.name;
    }
  }

  // Mixes filters with and without a value. The vectors are compared element by element, so this
  // also fixes that the filters keep the order in which they were sent.
  auto converted = interop::analytics::request_from(
      {march, api::Comparison::previousPeriod, {with_id, empty_id, bracket, paid, filter(D::sex)}});
  ASSERT_TRUE(converted);
  EXPECT_EQ(converted->comparison, reports::Comparison::previous_period);
  const std::vector<reports::CrossFilter> expected = {
      reports::CrossFilter::item(reports::FilterDimension::pathology, uuid::Uuid::parse(id)),
      reports::CrossFilter::item(reports::FilterDimension::tag, std::nullopt),
      reports::CrossFilter::fee_bracket(reports::FeeBracket::not_recorded),
      reports::CrossFilter::payment(reports::PaymentStatus::paid),
      reports::CrossFilter::sex(std::nullopt),
  };
  EXPECT_EQ(converted->filters, expected);
}

// Covers relative changes, rates and missing counts, which are derived during conversion, then a
// report converted as a whole.
TEST(AnalyticsConversion, FiguresTheBoundaryComputes) {
  using interop::analytics::change_of;
  struct Change {
    std::int64_t value;
    std::optional<std::int64_t> comparison;
    std::optional<double> change;
  };
  // The change is the difference divided by the comparison: (150 - 200) / 200 = -0.25 and (300 -
  // 200) / 200 = 0.5. A comparison of zero or an absent one gives no change at all, rather than an
  // infinity or a zero.
  const Change changes[] = {
      {150, 200, -0.25},
      {300, 200, 0.5},
      {150, 0, std::nullopt},
      {150, std::nullopt, std::nullopt},
      // Two saturated sums: the difference does not fit 64 bits.
      {kMost, kLeast, -2.0},
      {kLeast, kMost, -2.0},
  };
  // Exact equality on doubles works here because -0.25, 0.5 and -2.0 are all exactly
  // representable.
  for (const auto& c : changes) EXPECT_EQ(change_of(c.value, c.comparison), c.change) << c.value;

  // Counts keep their low 32 bits; the missing follow-ups never wrap.
  struct FollowUp {
    std::int64_t due;
    std::int64_t done;
    api::FollowUpKpi expected;
  };
  // In the last row, 2^32 + 1 due keeps its low 32 bits and becomes 1. With 2 done, the missing
  // count stops at 0 instead of wrapping to a huge unsigned number, and the rate is 2 / 1 = 2.0,
  // so it is taken from the narrowed counts. In the first row nothing is due, so there is no rate.
  const FollowUp follow_ups[] = {
      {0, 0, {0, 0, 0, std::nullopt, 0.5}},
      {4, 1, {4, 1, 3, 0.25, 0.5}},
      {(std::int64_t{1} << 32) + 1, 2, {1, 2, 0, 2.0, 0.5}},
  };
  for (const auto& f : follow_ups)
    EXPECT_EQ(interop::analytics::follow_up_to({f.due, f.done, 0.5}), f.expected) << f.due;
  // A total of zero gives no rate, while 2 out of 8 gives 0.25. The third input passes through
  // unchanged, present or absent.
  EXPECT_EQ(interop::analytics::rate_to({0, 0, std::nullopt}), (api::RateKpi{0, 0, std::nullopt, std::nullopt}));
  EXPECT_EQ(interop::analytics::rate_to({8, 2, 0.1}), (api::RateKpi{8, 2, 0.25, 0.1}));

  // The report's category kinds come in another order than the boundary's.
  reports::AnalyticsReport report;
  // Written in capitals on purpose: the converted report below must show the same identifier in
  // lower case.
  const auto id = uuid::Uuid::parse("0190A5B2-7C4E-7D3A-9F21-3B5C8E6D4A10").value();
  // All three kinds are present, so a conversion by numeric value instead of by name would show up
  // as swapped kinds. The last two have a default id and an empty label here, and both must come
  // out as absent, not as empty texts.
  report.tags = {{reports::CategoryKind::value, id, "Urgent", 3},
                 {reports::CategoryKind::others, {}, "", 2},
                 {reports::CategoryKind::unspecified, {}, "", 1}};
  report.procedures = {6, 8};
  // The flag changes sense across the boundary: a profile that is not set here is reported as
  // missing there.
  report.finance.profile_set = false;
  const auto out = interop::analytics::report_to(report);
  EXPECT_EQ(out.tags, (std::vector<api::CategoryShare>{
                          {api::CategoryKind::value, "0190a5b2-7c4e-7d3a-9f21-3b5c8e6d4a10", "Urgent", 3},
                          {api::CategoryKind::others, std::nullopt, std::nullopt, 2},
                          {api::CategoryKind::unspecified, std::nullopt, std::nullopt, 1}}));
  EXPECT_EQ(out.procedures, (api::Kpi{6, 8, -0.25}));
  EXPECT_TRUE(out.finance.profile_missing);
  // The fees were left at their defaults, so the figure is zero with neither comparison nor
  // change.
  EXPECT_EQ(out.finance.fees, (api::Kpi{0, std::nullopt, std::nullopt}));
}

// Unlike the follow-up counts above, which keep their low 32 bits, the accounting counts stop at
// the largest 32-bit value.
TEST(AccountingConversion, CountsSaturateAndFlagsReadAsTheyShow) {
  books::AccountingReport report;
  report.profile_set = true;
  // Truncation would turn this into 5, a believable but wrong count. The expected result is
  // 4'294'967'295, the same as for the 64-bit maximum used for the receipts.
  report.totals.count = (std::uint64_t{1} << 32) + 5;
  report.totals.pending_rows = 7;
  report.receipts.count = std::numeric_limits<std::uint64_t>::max();
  report.receipts.unassigned = 300;
  books::AccountingGroup group;
  books::AccountingRow row;
  row.id = uuid::Uuid::parse("0190A5B2-7C4E-7D3A-9F21-3B5C8E6D4A10").value();
  row.fees = 12'000;
  // Both row flags are reversed on the way out: billing pending becomes not complete, and a tariff
  // that is not missing becomes priced.
  row.billing_pending = true;
  row.tariff_missing = false;
  group.rows = {row};
  report.groups = {group};
  const auto out = interop::accounting::report_to(report);
  EXPECT_FALSE(out.profile_missing);
  EXPECT_EQ(out.totals.procedures, 4'294'967'295u);
  EXPECT_EQ(out.totals.pending, 7u);
  EXPECT_EQ(out.receipts.payments, 4'294'967'295u);
  EXPECT_EQ(out.receipts.unspecified, 300);
  // An ASSERT is needed because the next line indexes the first group; an EXPECT would carry on
  // and read past an empty vector.
  ASSERT_EQ(out.groups.size(), 1u);
  const auto& r = out.groups[0].rows.at(0);
  EXPECT_EQ(r.id, "0190a5b2-7c4e-7d3a-9f21-3b5c8e6d4a10");
  EXPECT_EQ(r.total, 12'000);
  EXPECT_FALSE(r.complete);
  EXPECT_TRUE(r.priced);
}

// Copies by range, so zero bytes inside a binary file don't cut the text short and the string
// searches work on CSV and workbook alike.
std::string text_of(const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// One App per process: each scenario opens the vault in a child of its own.
class ReportsApi : public FrameTest {
 protected:
  // In this style the child process runs the test program again from its start up to the death
  // test, instead of continuing from a bare fork, so it inherits no threads or state left by
  // earlier tests.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
  // Must be the first step of each scenario: it initialises the core, then creates the vault the
  // later calls work on. The platform text decides the edition, and "android" makes the reports
  // and file exports answer desktopOnly.
  void open_session(const std::string& platform = "linux") {
    CHILD_CHECK((invoke<void>(api::Fn::init_core, api::init_core_args{{"unused", platform, "Poste"}})));
    CHILD_CHECK(frame_.app()->create_vault("123456"));
  }
  // The code is optional: acts pass one along with their label, pathologies just a label. The
  // returned id is what entries refer to.
  api::CatalogItem ensure(api::CatalogKind kind, std::string label, std::optional<std::string> code = {}) {
    auto item = invoke<api::CatalogItem>(api::Fn::ensure_catalog_item,
                                         api::ensure_catalog_item_args{kind, std::move(label), std::move(code)});
    CHILD_CHECK(item);
    return *item;
  }
  // The caller chooses the id. Saving again under the same id replaces the entry, which the
  // collection scenario uses to add an over-fee afterwards.
  api::ProcedureRecord save(const std::string& id, const api::ProcedureInput& input) {
    auto saved = invoke<api::ProcedureRecord>(api::Fn::save_procedure, api::save_procedure_args{id, input});
    CHILD_CHECK(saved);
    return *saved;
  }
  // An empty search lists the collection without narrowing it. The counts and the outstanding sum
  // in the listing cover the whole collection, not just the rows found.
  api::CollectionListing collection(std::string search) {
    auto listing = invoke<api::CollectionListing>(api::Fn::list_collection,
                                                  api::list_collection_args{std::move(search)});
    CHILD_CHECK(listing);
    return *listing;
  }
  // Returns the result unopened, unlike the helpers above that check it themselves, because the
  // scenarios also call it to examine refusals. The two export helpers below do the same.
  result::Result<api::AnalyticsReport, api::CoreError> analytics(api::DateRange range, api::Comparison comparison,
                                                                 std::vector<api::CrossFilter> filters = {}) {
    return invoke<api::AnalyticsReport>(api::Fn::analytics,
                                        api::analytics_args{{range, comparison, std::move(filters)}});
  }
  result::Result<std::vector<std::uint8_t>, api::CoreError> export_file(api::DateRange range, api::ExportFormat format,
                                                                         api::ExportContents contents,
                                                                         const api::ExportLabels& labels) {
    return invoke<std::vector<std::uint8_t>>(
        api::Fn::export_procedures,
        api::export_procedures_args{{range, api::Comparison::none, format, contents}, labels});
  }
  result::Result<std::vector<std::uint8_t>, api::CoreError> export_books(api::DateRange range, api::ExportFormat format,
                                                                          api::AccountingContents contents,
                                                                          const api::AccountingExportLabels& labels) {
    return invoke<std::vector<std::uint8_t>>(
        api::Fn::export_accounting,
        api::export_accounting_args{{range, api::AccountingGrouping::month, format, contents}, labels});
  }
  // The scenarios run inside the child and end with exit code 0, which the parent test waits for.
  // They use CHILD_CHECK because a failed EXPECT would merely be recorded in the child, and the
  // final exit would still report success.
  void collection_scenario();
  void reports_scenario();
  void mobile_scenario();
};

// The empty pattern accepts whatever the child prints on its error stream, so the exit code alone
// decides.
TEST_F(ReportsApi, FeeCollection) { EXPECT_EXIT(collection_scenario(), ::testing::ExitedWithCode(0), ""); }
TEST_F(ReportsApi, AnalyticsAccountingAndExports) {
  EXPECT_EXIT(reports_scenario(), ::testing::ExitedWithCode(0), "");
}
TEST_F(ReportsApi, MobileEdition) { EXPECT_EXIT(mobile_scenario(), ::testing::ExitedWithCode(0), ""); }

const std::string kFirst = "0190a5b2-7c4e-7d3a-9f21-3b5c8e6d4a01";
const std::string kSecond = "0190a5b2-7c4e-7d3a-9f21-3b5c8e6d4a02";
const std::string kThird = "0190a5b2-7c4e-7d3a-9f21-3b5c8e6d4a03";
// Besides naming a payment, this serves as a well-formed identifier that matches no entry and no
// catalog item, to tell notFound or an empty result from invalidInput.
const std::string kPayment = "0190a5b2-7c4e-7d3a-9f21-3b5c8e6d4a99";

// Amounts are in cents, so 10'000 is 100 euros. No amount leaves the over-fee unrecorded, which is
// different from recording zero.
api::ProcedureInput entry_on(api::CalendarDate day, std::string last_name, std::optional<std::int64_t> over_fee) {
  api::ProcedureInput in;
  in.surgery_date = day;
  in.patient_last_name = std::move(last_name);
  in.over_fee_cents = over_fee;
  return in;
}

void ReportsApi::collection_scenario() {
  open_session();
  // Without a billing profile only the over-fee is expected: one suggestion per entry.
  save(kFirst, entry_on({2025, 3, 10}, "Martin", 10'000));
  save(kSecond, entry_on({2025, 3, 11}, "Durand", 10'050));

  // A lower-case word finds "Martin", so case is ignored. The search narrows the rows to one, yet
  // two entries still count as awaiting, and a word sets no searched amount or match.
  auto words = collection("martin");
  CHILD_CHECK(words.rows.size() == 1 && words.rows[0].procedure_id == kFirst && !words.searched_amount);
  CHILD_CHECK(!words.rows[0].exact_match && !words.rows[0].near_match);
  CHILD_CHECK(words.awaiting_count == 2 && words.rows[0].patient_last_name == "Martin");
  CHILD_CHECK(words.rows[0].payment_summary.suggestions.size() == 1 && words.rows[0].payment_count == 0);

  // One exact match clears every near one.
  auto exact = collection("100 €");
  CHILD_CHECK(exact.searched_amount == 10'000 && exact.rows.size() == 2);
  for (const auto& row : exact.rows) {
    CHILD_CHECK(!row.near_match);
    CHILD_CHECK((row.procedure_id == kFirst ? row.exact_match == api::PaymentSuggestion{api::PaymentKind::overFee, 10'000}
                                            : !row.exact_match));
  }
  // Near matches within 100 cents, not 101.
  auto near = collection("99");
  for (const auto& row : near.rows) {
    CHILD_CHECK(!row.exact_match);
    CHILD_CHECK((row.procedure_id == kFirst ? row.near_match == api::PaymentSuggestion{api::PaymentKind::overFee, 10'000}
                                            : !row.near_match));
  }
  // 9'899 cents is 101 away from the closest amount, one cent beyond the tolerance. The loop binds
  // to a member of the returned listing, which keeps the whole temporary alive until the loop
  // ends.
  for (const auto& row : collection("98,99").rows) CHILD_CHECK(!row.near_match && !row.exact_match);

  // Priced: a CCAM part equal to the over-fee gives two suggestions of one amount, and the
  // exact match loses its kind.
  CHILD_CHECK(invoke<api::BillingProfileState>(
      api::Fn::update_billing_profile,
      api::update_billing_profile_args{{api::Specialty::other, api::ConventionSector::one, api::PracticeOption::none}}));
  const auto act = ensure(api::CatalogKind::codification, "EMG", "AHQB024");
  auto priced = entry_on({2025, 3, 12}, "Petit", std::nullopt);
  priced.acts = {api::BilledActInput{act.id, 1, 0, "", std::nullopt, std::nullopt}};
  // The first save has no over-fee and is there to learn the expected amount, so the scenario
  // doesn't depend on a particular tariff.
  const auto ccam = save(kThird, priced).payment_summary.ccam_expected_cents;
  CHILD_CHECK(ccam && *ccam > 0);
  priced.over_fee_cents = *ccam;
  save(kThird, priced);
  // Writes the cents as a French decimal, one digit at a time so that a leading zero is kept:
  // 10'005 gives "100", a comma, "0" and "5", thus "100,05".
  const std::string amount = std::to_string(*ccam / 100) + "," + std::to_string(*ccam % 100 / 10) +
                             std::to_string(*ccam % 10);
  auto doubled = collection(amount);
  // Without this flag the loop would pass silently if the entry were absent from the rows.
  bool found = false;
  for (const auto& row : doubled.rows) {
    if (row.procedure_id != kThird) continue;
    found = true;
    // Both the CCAM part and the over-fee fit the amount, so the match names the amount and leaves
    // the kind empty instead of picking one.
    CHILD_CHECK((row.exact_match == api::PaymentSuggestion{std::nullopt, *ccam}));
  }
  CHILD_CHECK(found && doubled.awaiting_count == 3);
  // Adds up the unfiltered rows to show that the listing's total ignores the search. Nothing has
  // been paid on the third entry, so its two equal parts alone bring at least twice the CCAM
  // amount.
  std::int64_t outstanding = 0;
  for (const auto& row : collection("").rows) outstanding += row.payment_summary.outstanding_cents;
  CHILD_CHECK(doubled.outstanding_cents == outstanding && outstanding >= 2 * *ccam);

  auto acts = invoke<std::vector<api::PricedAct>>(api::Fn::list_priced_acts, api::list_priced_acts_args{kThird});
  CHILD_CHECK(acts && acts->size() == 1);
  // With a single act, its own amount equals the expected CCAM total of the entry.
  CHILD_CHECK((*acts)[0].code == "AHQB024" && (*acts)[0].label == std::string("EMG") &&
              !(*acts)[0].side && (*acts)[0].amount_cents == ccam);
  // Priced alone, the act is the principal one: its association code comes with it.
  CHILD_CHECK(!(*acts)[0].association);  // priced alone: no association step
  // A well-formed id without an entry is notFound, whereas a text that is not a UUID is refused
  // earlier as invalidInput.
  CHILD_CHECK(fails_with(invoke<std::vector<api::PricedAct>>(api::Fn::list_priced_acts,
                                                             api::list_priced_acts_args{kPayment}),
                         CoreErrorCode::notFound));
  CHILD_CHECK(fails_with(invoke<std::vector<api::PricedAct>>(api::Fn::list_priced_acts,
                                                             api::list_priced_acts_args{"x"}),
                         CoreErrorCode::invalidInput));

  // Payments: recorded, removed; an unknown payment removes nothing.
  const api::PaymentInput payment{kPayment, {2025, 3, 20}, "chèque", 4'000, api::PaymentKind::overFee};
  auto record = [&](const std::string& id, const api::PaymentInput& p) {
    return invoke<api::PaymentSummary>(api::Fn::record_payment, api::record_payment_args{id, p});
  };
  auto remove = [&](const std::string& id, const std::string& payment_id) {
    return invoke<api::PaymentSummary>(api::Fn::remove_payment, api::remove_payment_args{id, payment_id});
  };
  // 4'000 of the 10'000 cents expected have arrived, hence a partial status.
  auto partial = record(kFirst, payment);
  CHILD_CHECK(partial && partial->received_cents == 4'000 && partial->status == api::PaymentStatus::partial);
  CHILD_CHECK(fails_with(record(kFirst, payment), CoreErrorCode::invalidInput));  // the same payment id twice
  auto bad_day = payment;
  // 2025 is not a leap year, so this day does not exist.
  bad_day.date = {2025, 2, 29};
  CHILD_CHECK(fails_with(record(kSecond, bad_day), CoreErrorCode::invalidDate));
  CHILD_CHECK(fails_with(record("x", payment), CoreErrorCode::invalidInput));
  // The third entry's id is a valid UUID but no payment of the first entry. Removing it succeeds
  // and returns the same summary as before.
  auto unchanged = remove(kFirst, kThird);
  CHILD_CHECK(unchanged && *unchanged == *partial);
  CHILD_CHECK(fails_with(remove(kFirst, "x"), CoreErrorCode::invalidInput));
  auto removed = remove(kFirst, kPayment);
  CHILD_CHECK(removed && removed->received_cents == 0 && removed->status == api::PaymentStatus::unpaid);

  // Once the entry is deleted, recording and removing both answer notFound, even though the
  // payment input itself is well formed.
  CHILD_CHECK(invoke<void>(api::Fn::delete_procedure, api::delete_procedure_args{kSecond}));
  CHILD_CHECK(fails_with(record(kSecond, payment), CoreErrorCode::notFound));
  CHILD_CHECK(fails_with(remove(kSecond, kPayment), CoreErrorCode::notFound));
  // Three entries less the deleted one. Martin still counts, because the only payment was removed
  // again above.
  CHILD_CHECK(collection("").awaiting_count == 2);

  // Two acts: each comes back with the association code it was priced under, in its order.
  const auto knee = ensure(api::CatalogKind::codification, "Genou", "NFKA007");
  auto both = entry_on({2025, 3, 13}, "Roux", std::nullopt);
  both.acts = {api::BilledActInput{act.id, 1, 0, "", std::nullopt, std::nullopt},
               api::BilledActInput{knee.id, 1, 0, "", std::nullopt, std::nullopt}};
  save(std::string("0190a5b2-7c4e-7d3a-9f21-3b5c8e6d4a04"), both);
  auto coded = invoke<std::vector<api::PricedAct>>(api::Fn::list_priced_acts, api::list_priced_acts_args{std::string("0190a5b2-7c4e-7d3a-9f21-3b5c8e6d4a04")});
  CHILD_CHECK(coded && coded->size() == 2);
  CHILD_CHECK((*coded)[0].association == api::AssociationCode::principal);
  // The acts were given in the order EMG, then knee. The first is priced as principal and the
  // second at half, so the list must keep both the order and each act's own code.
  CHILD_CHECK((*coded)[1].association == api::AssociationCode::half);
  // Ends the child at once with the code the parent expects, without running destructors or static
  // clean-up.
  std::_Exit(0);
}

void ReportsApi::reports_scenario() {
  open_session();
  const auto knee = ensure(api::CatalogKind::pathology, "Gonarthrose");
  // Three entries this March, four the March before: the count changes by −25 %.
  for (int i = 0; i < 7; ++i) {
    // Entries 0 to 2 fall on 10 to 12 March 2025, entries 3 to 6 on 13 to 16 March 2024. The
    // over-fees rise from 0 in steps of 5'000 cents.
    auto in = entry_on({i < 3 ? 2025 : 2024, 3, static_cast<std::uint32_t>(10 + i)}, "Patient", 5'000 * i);
    // One entry of the three in 2025 has a pathology, which gives the shares checked below: 1 for
    // the item and 2 unspecified.
    if (i == 0) in.pathology_ids = {knee.id};
    // The single digit completes the identifier, so this pattern holds for at most ten entries.
    save("0190a5b2-7c4e-7d3a-9f21-3b5c8e6d4a1" + std::to_string(i), in);
  }
  const api::DateRange march{{2025, 3, 1}, {2025, 3, 31}};

  // Without a comparison, the compared values must be absent throughout, in the totals as well as
  // in each point of the series, and not shown as zero.
  auto plain = analytics(march, api::Comparison::none);
  CHILD_CHECK(plain && plain->procedures == (api::Kpi{3, std::nullopt, std::nullopt}));
  CHILD_CHECK(!plain->comparison_range && !plain->over_fees.comparison && !plain->over_fees.change);
  CHILD_CHECK(plain->granularity == api::Granularity::week && !plain->series.empty());
  for (const auto& point : plain->series)
    CHILD_CHECK(!point.comparison_procedures && !point.comparison_over_fees && !point.comparison_ccam);
  // This child has its own vault in which no billing profile was set, unlike the collection
  // scenario.
  CHILD_CHECK(plain->finance.profile_missing);
  CHILD_CHECK((plain->pathologies == std::vector<api::CategoryShare>{
                   {api::CategoryKind::value, knee.id, std::string("Gonarthrose"), 1},
                   {api::CategoryKind::unspecified, std::nullopt, std::nullopt, 2}}));

  // Three entries against four: (3 - 4) / 4 = -0.25. The comparison range is the same month one
  // year earlier.
  auto compared = analytics(march, api::Comparison::previousYear);
  CHILD_CHECK(compared && compared->procedures == (api::Kpi{3, 4, -0.25}));
  CHILD_CHECK((compared->comparison_range == api::DateRange{{2024, 3, 1}, {2024, 3, 31}}));

  api::CrossFilter no_pathology;
  no_pathology.dimension = api::FilterDimension::pathology;
  // An empty id selects the entries with no pathology at all, the two that were saved without one.
  no_pathology.value_id = "";
  auto filtered = analytics(march, api::Comparison::none, {no_pathology});
  CHILD_CHECK(filtered && filtered->procedures.value == 2);
  api::CrossFilter unused = no_pathology;
  // A well-formed id that matches no pathology gives an empty report rather than an error.
  unused.value_id = kPayment;
  CHILD_CHECK(analytics(march, api::Comparison::none, {unused}).value().procedures.value == 0);
  CHILD_CHECK(fails_with(analytics({{2025, 2, 30}, {2025, 3, 1}}, api::Comparison::none), CoreErrorCode::invalidDate));
  api::CrossFilter bracket;
  bracket.dimension = api::FilterDimension::feeBracket;
  CHILD_CHECK(fails_with(analytics(march, api::Comparison::none, {bracket}), CoreErrorCode::invalidInput));

  // Accounting: rows by month with their identifiers as the boundary writes them.
  auto books = invoke<api::AccountingReport>(
      api::Fn::accounting_report, api::accounting_report_args{{march, api::AccountingGrouping::month}});
  CHILD_CHECK(books && books->profile_missing && books->totals.procedures == 3 && books->groups.size() == 1);
  // The first row is entry 0 of 10 March, so the rows begin with the earliest day here, and its id
  // appears in lower case.
  CHILD_CHECK(books->groups[0].rows.size() == 3 && books->groups[0].rows[0].id == "0190a5b2-7c4e-7d3a-9f21-3b5c8e6d4a10");
  CHILD_CHECK((books->groups[0].start == api::CalendarDate{2025, 3, 1}));
  CHILD_CHECK(fails_with(invoke<api::AccountingReport>(
                             api::Fn::accounting_report,
                             api::accounting_report_args{{{{2025, 3, 2}, {2025, 3, 1}}, api::AccountingGrouping::week}}),
                         CoreErrorCode::invalidDate));
  const auto book_labels = accounting_labels();
  auto short_statuses = book_labels;
  // One payment status short. The same faulty labels go with a reversed range, then with a valid
  // one, so the change from invalidDate to invalidInput shows the order of the checks.
  short_statuses.payment_statuses.pop_back();
  // The range before the texts; the texts whatever sheet is asked for; then the sheets.
  CHILD_CHECK(fails_with(export_books({{2025, 3, 2}, {2025, 3, 1}}, api::ExportFormat::xlsx, {true, true}, short_statuses),
                         CoreErrorCode::invalidDate));
  CHILD_CHECK(fails_with(export_books(march, api::ExportFormat::xlsx, {true, false}, short_statuses),
                         CoreErrorCode::invalidInput));
  // Asking for neither table is refused for accounting even in CSV, unlike the procedures export
  // below.
  CHILD_CHECK(fails_with(export_books(march, api::ExportFormat::csv, {false, false}, book_labels),
                         CoreErrorCode::invalidInput));
  auto summary_csv = export_books(march, api::ExportFormat::csv, {true, true}, book_labels);
  CHILD_CHECK(summary_csv);
  const auto summary_text = text_of(*summary_csv);
  // The file opens with the UTF-8 byte order mark. The literal is split after it because "D" is a
  // hexadecimal digit and would otherwise be read as part of the last escape. Although both tables
  // were asked for, the CSV holds just the summary: the detail heading is absent.
  CHILD_CHECK(summary_text.rfind("\xEF\xBB\xBF" "Début;", 0) == 0 && summary_text.find("Prénom") == std::string::npos);
  auto books_xlsx = export_books(march, api::ExportFormat::xlsx, {false, true}, book_labels);
  // An xlsx workbook is a ZIP archive, whose first two bytes are "PK".
  CHILD_CHECK(books_xlsx && text_of(*books_xlsx).rfind("PK", 0) == 0);

  // Exports: the preview, then the files.
  auto preview = invoke<api::ExportPreview>(api::Fn::export_preview, api::export_preview_args{march});
  CHILD_CHECK(preview && *preview == (api::ExportPreview{3, 0}));
  // A period without entries is a valid request and gives zeros.
  auto none = invoke<api::ExportPreview>(api::Fn::export_preview,
                                         api::export_preview_args{{{2020, 1, 1}, {2020, 12, 31}}});
  CHILD_CHECK(none && *none == (api::ExportPreview{0, 0}));
  CHILD_CHECK(fails_with(invoke<api::ExportPreview>(api::Fn::export_preview,
                                                    api::export_preview_args{{{2025, 4, 31}, {2025, 5, 1}}}),
                         CoreErrorCode::invalidDate));
  const auto labels = export_labels();
  auto long_journal = labels;
  // 33 journal headings instead of 32. As with accounting, the reversed range is reported first,
  // and the length is refused once the range is valid.
  long_journal.journal.columns.push_back("");
  CHILD_CHECK(fails_with(export_file({{2025, 3, 2}, {2025, 3, 1}}, api::ExportFormat::xlsx, {true, true, true}, long_journal),
                         CoreErrorCode::invalidDate));
  CHILD_CHECK(fails_with(export_file(march, api::ExportFormat::xlsx, {false, true, false}, long_journal),
                         CoreErrorCode::invalidInput));
  CHILD_CHECK(fails_with(export_file(march, api::ExportFormat::xlsx, {false, false, false}, labels),
                         CoreErrorCode::invalidInput));
  // The same empty selection that a workbook refuses is accepted for CSV, which writes the journal
  // regardless.
  auto journal_csv = export_file(march, api::ExportFormat::csv, {false, false, false}, labels);
  CHILD_CHECK(journal_csv);
  const auto journal = text_of(*journal_csv);
  CHILD_CHECK(journal.rfind("\xEF\xBB\xBF" "Date de l’intervention;Nom;", 0) == 0);
  CHILD_CHECK(journal.find("\r\n") != std::string::npos && journal.find("Patient") != std::string::npos);
  std::size_t lines = 0;
  // Steps 2 past each hit to skip the line ending just counted. The heading and the three March
  // entries make 4, which also requires the last line to end with a line break.
  for (std::size_t at = journal.find("\r\n"); at != std::string::npos; at = journal.find("\r\n", at + 2)) ++lines;
  CHILD_CHECK(lines == 4);
  auto workbook = export_file(march, api::ExportFormat::xlsx, {true, true, true}, labels);
  CHILD_CHECK(workbook && text_of(*workbook).rfind("PK", 0) == 0);
  std::_Exit(0);
}

// On this platform entries can be saved and previewed, while the analytics, the accounting report
// and both file exports are refused.
void ReportsApi::mobile_scenario() {
  open_session("android");
  save(kFirst, entry_on({2025, 3, 10}, "Martin", 10'000));
  const api::DateRange march{{2025, 3, 1}, {2025, 3, 31}};
  // The range is checked before the edition.
  CHILD_CHECK(fails_with(analytics({{2025, 2, 30}, {2025, 3, 1}}, api::Comparison::none), CoreErrorCode::invalidDate));
  CHILD_CHECK(fails_with(analytics(march, api::Comparison::none), CoreErrorCode::desktopOnly));
  CHILD_CHECK(fails_with(invoke<api::AccountingReport>(api::Fn::accounting_report,
                                                       api::accounting_report_args{{march, api::AccountingGrouping::year}}),
                         CoreErrorCode::desktopOnly));
  // The range, the contents and the labels are all valid here and in the next call, so the edition
  // is the one thing left to refuse.
  CHILD_CHECK(fails_with(export_books(march, api::ExportFormat::csv, {true, false}, accounting_labels()),
                         CoreErrorCode::desktopOnly));
  CHILD_CHECK(fails_with(export_file(march, api::ExportFormat::csv, {true, false, false}, export_labels()),
                         CoreErrorCode::desktopOnly));
  // The preview is not tied to the desktop edition: it still counts the one saved entry.
  auto preview = invoke<api::ExportPreview>(api::Fn::export_preview, api::export_preview_args{march});
  CHILD_CHECK(preview && *preview == (api::ExportPreview{1, 0}));
  std::_Exit(0);
}

}  // namespace
