/*
 * Checks the export from two ends. The sheet builders are called directly with a small register or
 * a hand-made report, and their rows are compared cell by cell; the service tests then run the
 * whole path over fake repositories and look at the bytes or the kind of error. Register tests
 * change the fixture first, then take its index, then quote the entries, because the later steps
 * read the earlier ones. Headings and many values are numbered placeholders, so a wrong cell shows
 * which label slot was used.
 */
#include "modules/procedure_log/application/export/procedure_export.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "foundation/clock/fake_clock.h"
#include "modules/procedure_log/application/testing/register_fixture.h"
#include "testing/result_matchers.h"

namespace procedure_log::application::procedure_export {
namespace {

using analytics::AnalyticsReport;
using analytics::Comparison;
using analytics::DateRange;
using domain::catalog::CatalogKind;
using domain::values::LimbSide;
using exports::Cell;
using testing::RegisterFixture;
using namespace testing::register_fixture;
using Kind = ProcedureLogError::Kind;

// Numbers start at 1 while slots start at 0: slot 31 of the journal headers holds "J32", and
// "reason3" comes from slot 2. The array size is deduced, so a label array that grows is still
// filled to its end.
template <std::size_t N>
void fill(std::array<std::string, N>& texts, const std::string& prefix) {
  for (std::size_t i = 0; i < N; ++i) texts[i] = prefix + std::to_string(i + 1);
}

// Value labels that the tests read as words are written out; the others only need to differ from
// each other. The sheet names contain accents, so plain ASCII handling would not be enough to
// reproduce them.
ExportLabels labels() {
  ExportLabels l;
  l.journal.sheet = "Interventions";
  fill(l.journal.headers, "J");
  l.acts.sheet = "Actes";
  fill(l.acts.headers, "A");
  l.summary.sheet = "Synthèse";
  fill(l.summary.headers, "S");
  fill(l.indicators, "I");
  l.breakdowns.sheet = "Répartitions";
  fill(l.breakdowns.headers, "B");
  fill(l.dimensions, "D");
  l.durations.sheet = "Durées";
  fill(l.durations.headers, "U");
  l.trend.sheet = "Évolution";
  fill(l.trend.headers, "T");
  auto& v = l.values;
  v.sex = {"Homme", "Femme"};
  v.laterality = {"Gauche", "Droite", "Bilatéral"};
  v.limb_side = {"G", "D"};
  v.outcome = {"Simples", "Complications"};
  fill(v.satisfaction, "sat");
  v.unspecified_feminine = "Non renseignée";
  fill(v.fee_bracket, "fb");
  v.follow_up = {"Complet", "À venir", "En retard"};
  v.billing = {"Complète", "En attente"};
  v.payment = {"Non payé", "Partiel", "Payé"};
  fill(v.age_band, "age");
  fill(v.over_fee_reason, "reason");
  v.beneficiary = {"Standard", "C2S", "AME"};
  fill(v.compliance_rule, "rule");
  v.severity = {"Mineure", "Modérée", "Majeure", "Critique"};
  v.unspecified = "Non renseigné";
  v.yes = "Oui";
  v.no = "Non";
  l.decimal_separator = ",";
  l.date_format = "dd/mm/yyyy";
  return l;
}

Cell text(const char* t) { return Cell::text(t); }

// Each result points at its entry inside r.entries. The fixture must therefore outlive the result,
// and no entry may be added or removed while the result is in use. An empty profile gives quotes
// without prices, which the tests use for their unpriced sheets.
std::vector<Priced> priced_of(const RegisterFixture& r, const domain::catalog::CatalogIndex& index,
                              const std::optional<domain::profile::BillingProfile>& profile) {
  const billing::Pricing pricing(index, *r.reference, profile);
  std::vector<Priced> out;
  for (const auto& e : r.entries) out.push_back({pricing.quote(e.content), &e});
  return out;
}

TEST(ExportJournal, OneRichEntryAcrossTheColumns) {
  RegisterFixture r = testing::small_register();
  // Item 55 has a short code as well as a name, and the journal is expected to write both, as "SX
  // — Suture". These items must be in place before r.index() is called below, because names are
  // looked up through that index.
  r.items.push_back(item(55, CatalogKind::surgery_type, "Suture", "SX"));
  r.items.push_back(item(56, CatalogKind::adverse_event_type, "Hémorragie"));
  r.items.push_back(item(57, CatalogKind::tag, "Court séjour"));
  r.entries.clear();
  // The reference e is last used before the second r.add, so it does not have to survive growth of
  // the entry list.
  auto& e = r.add(1, "2024-03-07", "Martin", "Jeanne");
  auto& c = e.content;
  c.patient_birth_date = date("1980-05-02");
  c.patient_sex = domain::values::Sex::female;
  // Id 99 has no item in this test's expectations: the tags cell holds just "Urgence | Court
  // séjour". The unknown id leaves neither a gap nor a doubled separator, and the known tags keep
  // the order of the entry.
  c.tag_ids = {id(kTag), id(99), id(57)};
  c.clinical.pathology_ids = {id(kPathology)};
  c.clinical.laterality = domain::values::Laterality::bilateral;
  // Three cases in one list: a surgery with a side gets the suffix "(G)", unknown id 98 is left
  // out, and a surgery without a side gets no suffix.
  c.clinical.surgeries = {{id(kSurgeryType), LimbSide::left}, {id(98), std::nullopt}, {id(55), std::nullopt}};
  c.clinical.laboratory_id = id(kLaboratory);
  c.clinical.duration = domain::values::SurgeryDuration::from_minutes(95).value();
  // Text that begins with "=" must reach the sheet as a text cell with the same characters, not as
  // a formula.
  c.clinical.notes = "=SOMME(A1)";
  bill(e, {kCholecystectomy, kKnee}, 8'000);
  c.billing.beneficiary = domain::fees::Beneficiary::c2s;
  c.billing.over_fee_reason = domain::fees::OverFeeReason::free_fees;
  c.billing.estimate_given = true;
  c.follow_up.follow_up_notes = "  ";
  c.adverse_event = {true, id(56), domain::adverse_event::AdverseEventSeverity::major, "Saignement"};
  pay(e, 101, "2024-03-20", 30'000);
  // 60 and 59 days before today: overdue (notes of white space are no follow-up), then
  // upcoming.
  r.add(2, "2024-03-08", "Durand").content.adverse_event = {false, id(56), {}, "ignorée"};

  // Index and quotes are taken once both entries are complete. A change made to an entry after
  // this point would not be in its quote.
  const auto index = r.index();
  const auto priced = priced_of(r, index, r.profile);
  const auto sheet = journal::journal(priced, index, date("2024-05-06"), labels());
  EXPECT_EQ(sheet.name, "Interventions");
  // Stops the test here if the width is wrong, since the next line reads slot 31.
  ASSERT_EQ(sheet.header.size(), 32u);
  EXPECT_EQ(sheet.header[31], "J32");
  EXPECT_TRUE(sheet.filter);
  ASSERT_EQ(sheet.rows.size(), 2u);
  // Both acts count at their full price in the journal's total, with no reduction for the second
  // one.
  const std::int64_t ccam = kCholecystectomyPrice + kKneePrice;
  // Cells stand in column order, and the checks further down reuse the positions: 13 is the CCAM
  // total, 19 the billing state, 20 the follow-up state, 25 to 28 the adverse event, 30 the amount
  // still due and 31 the payment state. The amount due is the CCAM total plus the over-fee of
  // 8,000 minus the 30,000 received, so the state is partial. A new column shifts every position
  // after it.
  const std::vector<Cell> expected{
      Cell::date(date("2024-03-07")),
      text("Martin"),
      text("Jeanne"),
      Cell::date(date("1980-05-02")),
      text("Femme"),
      text("Urgence | Court séjour"),
      text("Lithiase biliaire"),
      text("Bilatéral"),
      text("Cœlioscopie (G) | SX \u2014 Suture"),
      text("Cerba"),
      Cell::duration(95),
      text("HMFC004, NFKA006"),
      text("Cholécystectomie | Arthroscopie du genou"),
      Cell::amount(ccam),
      Cell::amount(8'000),
      text("C2S"),
      text("Non"),
      text("reason3"),
      text("Oui"),
      text("Complète"),
      text("En retard"),
      Cell::empty(),
      Cell::empty(),
      text("  "),
      text("=SOMME(A1)"),
      text("Oui"),
      text("Hémorragie"),
      text("Majeure"),
      text("Saignement"),
      Cell::amount(30'000),
      Cell::amount(ccam + 8'000 - 30'000),
      text("Partiel"),
  };
  EXPECT_EQ(sheet.rows[0], expected);
  const auto& other = sheet.rows[1];
  // At 59 days the follow-up is still upcoming, while the first entry at 60 days is overdue, so
  // the two rows hold the limit from both sides.
  EXPECT_EQ(other[20], text("À venir"));
  EXPECT_EQ(other[19], text("En attente"));
  EXPECT_EQ(other[13], Cell::empty());  // no act
  // The flag decides: with no adverse event, the type and description stored in the entry are not
  // written.
  EXPECT_EQ(other[25], text("Non"));
  EXPECT_EQ(other[26], Cell::empty());
  EXPECT_EQ(other[28], Cell::empty());
  EXPECT_EQ(other[31], text("Non payé"));

  // Without a profile: no CCAM total, no expected amount, nothing outstanding shown.
  const auto unpriced = journal::journal(priced_of(r, index, std::nullopt), index, date("2024-05-06"), labels());
  // Without a profile the expected total is unknown, so the total and the amount due are empty
  // instead of 0. The payment state still reads partial, because a payment is recorded.
  EXPECT_EQ(unpriced.rows[0][13], Cell::empty());
  EXPECT_EQ(unpriced.rows[0][30], Cell::empty());
  EXPECT_EQ(unpriced.rows[0][31], text("Partiel"));
}

TEST(ExportActs, ActsPairWithQuoteLines) {
  RegisterFixture r = testing::small_register();
  r.entries.clear();
  auto& e = r.add(1, "2024-03-07", "Martin");
  // The first and third acts share a code, so pairing acts with quote lines by code would be
  // ambiguous. The expected rows follow position.
  bill(e, {kCholecystectomy, kKnee, kCholecystectomy}, std::nullopt);
  e.content.billing.acts[0].coding.modifiers = domain::billing::ModifierCode::parse_all("JA").value();
  // Phase 0 is a real value: its cell must be a count of 0, not an empty cell.
  e.content.billing.acts[0].coding.phase = 0;
  const auto index = r.index();
  // The quote is computed and then altered by hand, so that each cell can be traced to the quote
  // line or to the act. Cutting it to two lines for three acts must give two rows.
  auto priced = priced_of(r, index, r.profile);
  priced[0].quote.lines.resize(2);
  priced[0].quote.lines[0].side = LimbSide::right;
  // Rates are in thousandths, so 500 is shown as 50%. The amount after it stays at the full price,
  // which shows that the sheet copies the quoted amount and does not multiply price by rate again.
  priced[0].quote.lines[0].line.rate = 500;
  priced[0].quote.lines[1].line.priced = false;
  const auto sheet = acts::acts(priced, index, labels());
  EXPECT_EQ(sheet.name, "Actes");
  ASSERT_EQ(sheet.header.size(), 14u);
  ASSERT_EQ(sheet.rows.size(), 2u);
  EXPECT_EQ(sheet.rows[0],
            (std::vector<Cell>{Cell::date(date("2024-03-07")), text("Martin"), Cell::empty(), text("HMFC004"),
                               text("Cholécystectomie"), Cell::empty(), Cell::count(0), text("JA"), Cell::empty(),
                               text("Droite"), Cell::amount(kCholecystectomyPrice), Cell::percent(0.5),
                               Cell::amount(kCholecystectomyPrice), text("Oui")}));
  EXPECT_EQ(sheet.rows[1][3], text("NFKA006"));
  EXPECT_EQ(sheet.rows[1][13], text("Non"));

  // Without a profile the prices and the billed mark stay empty.
  const auto unpriced = acts::acts(priced_of(r, index, std::nullopt), index, labels());
  // This quote is fresh and uncut, so all three acts have a row. Columns 10 to 13 are the price,
  // the rate, the amount and the billed mark.
  ASSERT_EQ(unpriced.rows.size(), 3u);
  for (std::size_t col = 10; col < 14; ++col) EXPECT_EQ(unpriced.rows[0][col], Cell::empty()) << col;
}

// Without a comparison, every comparison figure is absent instead of 0. The profile argument sets
// just the flag: the finance figures stay filled, so an empty finance cell in a test comes from
// the flag and not from missing data.
AnalyticsReport sample_report(bool compared, bool profile) {
  AnalyticsReport r;
  // The range has 15 days and starts and ends on a Wednesday, so the first and last weeks of the
  // series reach beyond it. The comparison range is the 15 days just before.
  r.range = {date("2024-03-06"), date("2024-03-20")};
  if (compared) r.comparison_range = DateRange{date("2024-02-20"), date("2024-03-05")};
  r.granularity = analytics::Granularity::week;
  r.procedures = {4, compared ? std::optional<std::int64_t>(0) : std::nullopt};
  // The two extremes lie so far apart that their difference does not fit in 64 bits. The second is
  // the negative of the first, so the variation is (max + max) / -max = -2.
  r.over_fee_total = {std::numeric_limits<std::int64_t>::max(),
                      compared ? std::optional(std::numeric_limits<std::int64_t>::min() + 1) : std::nullopt};
  r.average_over_fee = {150, compared ? std::optional<std::int64_t>(100) : std::nullopt};
  r.follow_up = {4, 1, compared ? std::optional(0.5) : std::nullopt};
  r.finance.profile_set = profile;
  r.finance.received = {900, compared ? std::optional<std::int64_t>(600) : std::nullopt};
  r.finance.ccam = {1000, compared ? std::optional<std::int64_t>(800) : std::nullopt};
  // Each point holds a week's Monday, then procedures, over-fee and CCAM, then the same three for
  // the comparison. The procedures add up to the 4 of the report.
  r.series = {{date("2024-03-04"), 1, 10, 100, 0, 0, 0}, {date("2024-03-11"), 2, 20, 200, 1, 5, 50},
              {date("2024-03-18"), 1, 30, 300, 0, 0, 0}};
  if (!compared) {
    for (auto& p : r.series) p.comparison_procedures = p.comparison_over_fee = p.comparison_ccam = std::nullopt;
  }
  return r;
}

TEST(ExportStatistics, SummaryColumnsFollowTheComparisonAndTheProfile) {
  // With a comparison the columns are the indicator, the value, the comparison and the variation.
  const auto with = statistics::summary(sample_report(true, true), labels());
  EXPECT_EQ(with.header, (std::vector<std::string>{"S1", "S2", "S3", "S4"}));
  ASSERT_EQ(with.rows.size(), 15u);
  EXPECT_EQ(with.rows[0], (std::vector<Cell>{text("I1"), Cell::date(date("2024-03-06")),
                                             Cell::date(date("2024-02-20")), Cell::empty()}));
  // A comparison of 0 has no variation; huge values vary in floating point.
  EXPECT_EQ(with.rows[2], (std::vector<Cell>{text("I3"), Cell::count(4), Cell::count(0), Cell::empty()}));
  ASSERT_EQ(with.rows[3][3].kind(), Cell::Kind::Percent);
  EXPECT_NEAR(with.rows[3][3].percent_value(), -2.0, 1e-9);
  // Variation is the change divided by the comparison value: (150 - 100) / 100 = 0.5. The CCAM row
  // below works the same way: (1000 - 800) / 800 = 0.25.
  EXPECT_EQ(with.rows[4][3], Cell::percent(0.5));
  // The follow-up figures 4 and 1 give 1 / 4 = 25%. This indicator is itself a rate, so its
  // variation cell stays empty even though both values are known.
  EXPECT_EQ(with.rows[5], (std::vector<Cell>{text("I6"), Cell::percent(0.25), Cell::percent(0.5), Cell::empty()}));
  EXPECT_EQ(with.rows[8], (std::vector<Cell>{text("I9"), Cell::amount(1000), Cell::amount(800), Cell::percent(0.25)}));
  EXPECT_EQ(with.rows[13], (std::vector<Cell>{text("I14"), Cell::empty(), Cell::empty(), Cell::empty()}));
  EXPECT_EQ(with.rows[14], (std::vector<Cell>{text("I15"), Cell::empty(), Cell::empty(), Cell::empty()}));

  const auto without = statistics::summary(sample_report(false, false), labels());
  EXPECT_EQ(without.header, (std::vector<std::string>{"S1", "S2"}));
  // Rows must be as short as the header: the comparison columns are left out, not written as empty
  // cells.
  for (const auto& row : without.rows) EXPECT_EQ(row.size(), 2u);
  // These rows depend on the profile. Row 8 is empty although the report holds a CCAM figure of
  // 1000, while row 11, the amount received, needs no profile.
  for (std::size_t i : {8, 9, 10, 12}) EXPECT_EQ(without.rows[i][1], Cell::empty()) << i;
  EXPECT_EQ(without.rows[11][1], Cell::amount(900));
}

TEST(ExportStatistics, BreakdownNamesFollowTheDimension) {
  RegisterFixture r = testing::small_register();
  const auto index = r.index();
  const billing::Pricing pricing(index, *r.reference, std::nullopt);
  const analytics::PricingContext context{pricing, r.schedule, false};
  const auto report = analytics::report::build_report(
      r.entries, index, {DateRange{date("2024-03-01"), date("2024-03-31")}, Comparison::none, {}, true},
      date("2024-12-31"), context);
  const auto sheet = statistics::breakdowns(report, labels());
  // Collapses neighbouring rows with the same dimension into one name. A dimension whose rows were
  // split into two blocks would appear twice and fail the comparison.
  std::vector<std::string> order;
  for (const auto& row : sheet.rows) {
    if (order.empty() || order.back() != row[0].text_value()) order.push_back(row[0].text_value());
  }
  // Types, pathologies, laboratories, tags, acts, brackets, outcomes, satisfaction, sexes,
  // ages, (no payments without profile), reasons, coverage, alerts.
  EXPECT_EQ(order, (std::vector<std::string>{"D1", "D2", "D3", "D7", "D8", "D4", "D5", "D6", "D9", "D10", "D12",
                                             "D13", "D14"}));
  // Entry 1 holds the pathology, entries 2 and 3 none: 1 of 3 and 2 of 3.
  EXPECT_EQ(sheet.rows[1], (std::vector<Cell>{text("D2"), text("Lithiase biliaire"), Cell::count(1),
                                             Cell::percent(1.0 / 3.0)}));
  // Entries without a value have a row of their own, so the shares of this dimension add up to 1.
  EXPECT_EQ(sheet.rows[2], (std::vector<Cell>{text("D2"), text("Non renseigné"), Cell::count(2),
                                             Cell::percent(2.0 / 3.0)}));
  // Reasons count over the entries with an over-fee above 0 (1 and 3).
  const auto reason = std::find_if(sheet.rows.begin(), sheet.rows.end(), [](const auto& row) {
    // Both texts are needed, because the unspecified label also occurs under other dimensions,
    // such as D2 above.
    return row[0] == text("D12") && row[1] == text("Non renseigné");
  });
  ASSERT_NE(reason, sheet.rows.end());
  // Two entries count here, not three: 2 of 2 is 100%, where the whole register would give 2 of 3.
  EXPECT_EQ((*reason)[3], Cell::percent(1.0));
}

TEST(ExportStatistics, TrendDaysAreClippedToTheRange) {
  const auto sheet = statistics::trend(sample_report(true, false), labels());
  EXPECT_EQ(sheet.header.size(), 8u);
  ASSERT_EQ(sheet.rows.size(), 3u);
  // The point is dated Monday 4 March but the range starts on the 6th, so the row starts on the
  // 6th. It ends on the 10th, the day before the next point. The CCAM cells are empty because this
  // report has no profile.
  EXPECT_EQ(sheet.rows[0], (std::vector<Cell>{Cell::date(date("2024-03-06")), Cell::date(date("2024-03-10")),
                                             Cell::count(1), Cell::amount(10), Cell::empty(), Cell::count(0),
                                             Cell::amount(0), Cell::empty()}));
  // The last week would run to 24 March; the end of the range cuts it at the 20th.
  EXPECT_EQ(sheet.rows[2][1], Cell::date(date("2024-03-20")));
  // A middle week keeps its full seven days. With a profile and no comparison the row has five
  // cells, and the CCAM amount is shown.
  EXPECT_EQ(statistics::trend(sample_report(false, true), labels()).rows[1],
            (std::vector<Cell>{Cell::date(date("2024-03-11")), Cell::date(date("2024-03-17")), Cell::count(2),
                               Cell::amount(20), Cell::amount(200)}));

  // The smallest range: first and last day of the single row must be the same date.
  AnalyticsReport one_day;
  one_day.range = {date("2024-03-06"), date("2024-03-06")};
  one_day.series = {{date("2024-03-06"), 0, 0, 0, {}, {}, {}}};
  const auto day = statistics::trend(one_day, labels());
  ASSERT_EQ(day.rows.size(), 1u);
  EXPECT_EQ(day.rows[0][0], Cell::date(date("2024-03-06")));
  EXPECT_EQ(day.rows[0][1], Cell::date(date("2024-03-06")));

  const auto durations = statistics::durations(
      std::vector<analytics::DurationShare>{{id(1), "", 95, 3}, {id(2), "Suture", 30, 1}}, labels());
  EXPECT_EQ(durations.rows[0], (std::vector<Cell>{Cell::empty(), Cell::duration(95), Cell::count(3)}));
}

// The fakes are filled from the register in the constructor body, after all members exist. Each
// call of service() builds a new service over the same fakes and the same fixed clock, so a change
// to a fake is seen by the next service.
class ExportServiceTest : public ::testing::Test {
 protected:
  ExportServiceTest() {
    fixture_.fill(fakes_);
  }
  ExportService service(Edition edition = Edition::desktop) const {
    return ExportService(fakes_.procedures, fakes_.catalogs, fakes_.profile, fixture_.reference, clock_, edition);
  }

  RegisterFixture fixture_ = testing::small_register();
  testing::FakeRegister fakes_;
  std::shared_ptr<foundation::clock::FakeClock> clock_ = std::make_shared<foundation::clock::FakeClock>(
      *calendar::UtcDateTime::parse_rfc3339("2024-07-01T09:00:00Z"));
};

TEST_F(ExportServiceTest, FilesAndRefusals) {
  ExportRequest request{{date("2024-03-01"), date("2024-03-31")}, Comparison::none, false, true, true, false};
  const auto csv = service().export_file(request, labels());
  ASSERT_THAT(csv, IsOk());
  // Copies the bytes into a string so that they can be searched. The name hides the text() cell
  // helper inside this test.
  const std::string text(csv->begin(), csv->end());
  EXPECT_NE(text.find("J1"), std::string::npos);
  // Same day: 2 was created an hour before 1, then 3 (created with 1, after it in the register).
  const auto durand = text.find("Durand;Paul");
  // A missing name must stop the test, since npos is no position to compare.
  ASSERT_NE(durand, std::string::npos);
  EXPECT_LT(durand, text.find("Martin"));
  EXPECT_LT(text.find("Martin"), text.find("Durand;Alice"));

  request.xlsx = true;
  request.comparison = Comparison::previous_year;
  const auto xlsx = service().export_file(request, labels());
  ASSERT_THAT(xlsx, IsOk());
  ASSERT_GT(xlsx->size(), 4u);
  // An xlsx workbook is a ZIP archive, and those begin with the letters PK. The size is asserted
  // first so that these reads stay in range.
  EXPECT_EQ((*xlsx)[0], 'P');
  EXPECT_EQ((*xlsx)[1], 'K');

  // With these two switched off the workbook has no sheet left to write, which is refused as an
  // export error instead of giving an empty file.
  request.acts = request.statistics = false;
  EXPECT_THAT(service().export_file(request, labels()),
              IsErrorThat(::testing::Property(&ProcedureLogError::kind, Kind::Export)));
  // The request is made valid again, so the refusal below can come only from the mobile edition.
  request.journal = true;
  EXPECT_THAT(service(Edition::mobile).export_file(request, labels()),
              IsErrorThat(::testing::Property(&ProcedureLogError::kind, Kind::DesktopOnly)));
  // The last case: the request is valid and the edition allowed, so the repository's failure is
  // what comes back.
  fakes_.procedures->failing = true;
  EXPECT_THAT(service().export_file(request, labels()),
              IsErrorThat(::testing::Property(&ProcedureLogError::kind, Kind::Repository)));
}

TEST_F(ExportServiceTest, PreviewCountsWhatTheJournalWrites) {
  // Mobile answers too.
  const auto march = service(Edition::mobile).preview(date("2024-03-01"), date("2024-03-31"));
  ASSERT_THAT(march, IsOk());
  EXPECT_EQ(*march, (ExportPreview{3, 2}));
  const auto year = service().preview(date("2024-01-01"), date("2024-12-31"));
  ASSERT_THAT(year, IsOk());
  EXPECT_EQ(*year, (ExportPreview{7, 6}));  // 7 is deleted
  // A period without procedures is a success with zero counts, not an error.
  const auto empty = service().preview(date("2025-01-01"), date("2025-12-31"));
  ASSERT_THAT(empty, IsOk());
  EXPECT_EQ(*empty, (ExportPreview{0, 0}));

  const ExportRequest request{{date("2024-01-01"), date("2024-12-31")}, Comparison::none, true, false, false, false};
  const auto csv = service().export_file(request, labels());
  ASSERT_THAT(csv, IsOk());
  // One line for the headings and one for each procedure: 1 + 7 = 8 line ends. This holds as long
  // as no cell of the fixture contains a line break itself.
  EXPECT_EQ(std::count(csv->begin(), csv->end(), '\n'), 1 + year->procedures);
}

}  // namespace
}  // namespace procedure_log::application::procedure_export
