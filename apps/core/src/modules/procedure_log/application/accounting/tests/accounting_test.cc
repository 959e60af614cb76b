/*
 * Checks the accounting report and its exports against figures worked out by hand, then against
 * random registers. The fixture tests fill fake repositories with a small register and go through
 * AccountingService, covering grouping by week, month and year, the case without a profile,
 * refusals, CSV text and an XLSX file read back by Python. The last two tests call
 * report::build_report directly with prices they supply, which lets them reach the 64-bit limits
 * and compare the totals with independent sums. Amounts are in cents and rates in basis points, so
 * 750 reads as 7.5%.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "modules/procedure_log/application/accounting/accounting_service.h"
#include "modules/procedure_log/application/testing/register_fixture.h"
#include "testing/result_matchers.h"
#include "testing/temp_folder.h"

namespace procedure_log::application::accounting {
namespace {

using domain::entry::ProcedureEntry;
using query::PaymentStatus;
using testing::register_fixture::date;
using testing::register_fixture::id;
using ::testing::ElementsAre;
using Kind = ProcedureLogError::Kind;

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

// Both dates belong to the range, since DateRange includes its two ends.
AccountingRequest request(std::string_view first, std::string_view last, AccountingGrouping grouping) {
  return {{date(first), date(last)}, grouping};
}

// Keeps the order of the rows, so ElementsAre on the result checks the sorting as well as the
// content.
std::vector<uuid::Uuid> ids_of(const AccountingGroup& group) {
  std::vector<uuid::Uuid> ids;
  for (const auto& row : group.rows) ids.push_back(row.id);
  return ids;
}

// Labels reach their columns by position: eleven for the summary and thirteen for the detail, in
// the order of the CSV headings expected below. Swapping two here would put a heading over the
// wrong figures.
AccountingLabels french() {
  AccountingLabels l;
  l.summary_name = "Récapitulatif";
  l.summary = {"Début",     "Fin",       "Interventions", "Dépassements", "Total CCAM", "Total",
               "Taux de redevance", "Redevance", "Total net", "Encaissé", "À encaisser"};
  l.detail_name = "Détail";
  l.detail = {"Date de l’intervention", "Nom", "Prénom", "Dépassement d’honoraires", "Tarif CCAM", "Total",
              "Taux de redevance", "Redevance", "Total net", "Facturation", "Encaissé", "À encaisser", "Paiement"};
  l.total_label = "Total";
  l.complete_label = "Complète";
  l.pending_label = "À compléter";
  // Unpaid, partial, paid, in that order.
  l.payment_status_labels = {"Impayé", "Partiel", "Payé"};
  l.decimal_separator = ",";
  // The CSV files expected below keep ISO dates such as 2024-03-06 despite this format.
  l.date_format = "dd/mm/yyyy";
  return l;
}

// Holds the sample register and the fakes filled from it. Tests change the fakes between calls to
// remove the profile or to make reads fail, so the order of statements within a test matters.
class AccountingServiceTest : public ::testing::Test {
 protected:
  AccountingServiceTest() { register_.fill(fakes_); }
  // Builds a new service on each call over the same fakes, so a change made to them shows in the
  // next call. The edition is desktop unless a test asks for another.
  AccountingService service(Edition edition = Edition::desktop) {
    return AccountingService(fakes_.procedures, fakes_.catalogs, fakes_.profile, register_.reference, edition);
  }
  // Exports and returns the bytes as text. ASSERT_THAT needs a function returning void, so a
  // failed export is recorded with EXPECT_THAT and gives an empty string, which then fails the
  // caller's comparison too.
  std::string csv(const AccountingExportRequest& asked) {
    const auto bytes = service().export_file(asked, french());
    EXPECT_THAT(bytes, IsOk());
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
  }

  testing::RegisterFixture register_ = testing::small_register();
  testing::FakeRegister fakes_;
};

// Weeks from a Wednesday to the end of June: the first week starts on the range's first
// day, same-day entries keep their creation order then ids, the deleted entry and the
// entry before the range are left out, the week of 15 June spans two rates.
TEST_F(AccountingServiceTest, WeeksOfTheRegister) {
  const auto report = service().report(request("2024-03-06", "2024-06-30", AccountingGrouping::week));
  ASSERT_THAT(report, IsOk());
  ASSERT_EQ(report->groups.size(), 4u);
  const auto& march = report->groups[0];
  EXPECT_EQ(march.start, date("2024-03-06"));
  EXPECT_EQ(march.end, date("2024-03-10"));
  EXPECT_THAT(ids_of(march), ElementsAre(id(2), id(1), id(3)));
  // Weeks without entries make no group: after 10 March the next group is the week of 15 April.
  EXPECT_EQ(report->groups[1].start, date("2024-04-15"));
  EXPECT_EQ(report->groups[1].end, date("2024-04-21"));
  EXPECT_EQ(report->groups[2].start, date("2024-06-10"));
  // The rates come from the days of the group and not from its rows. This week holds a single
  // entry, operated on 10 June at 10%, and still shows 7.5% as its minimum because the lower rate
  // begins before Sunday 16 June.
  EXPECT_EQ(report->groups[2].rate_min, 750);
  EXPECT_EQ(report->groups[2].rate_max, 1000);
  EXPECT_EQ(report->groups[3].rate_min, 750);
  EXPECT_EQ(report->groups[3].rate_max, 750);

  // 10% of 45,000 is 4,500, which leaves 40,500 net. The over-fee was not recorded, which is kept
  // apart from a recorded 0, and nothing was received, so the whole 45,000 is outstanding.
  const AccountingRow& paul = march.rows[0];
  EXPECT_EQ(paul.ccam, 45'000);
  EXPECT_EQ(paul.over_fee, std::nullopt);
  EXPECT_EQ(paul.redevance, 4'500);
  EXPECT_EQ(paul.net, 40'500);
  EXPECT_EQ(paul.outstanding, 45'000);
  EXPECT_EQ(paul.payment_status, PaymentStatus::unpaid);
  EXPECT_TRUE(paul.billing_pending);
  // Fees are 26,000 from CCAM plus an over-fee of 8,000. The 26,000 received leaves 8,000 due,
  // hence a partial payment.
  const AccountingRow& jeanne = march.rows[1];
  EXPECT_EQ(jeanne.fees, 34'000);
  EXPECT_EQ(jeanne.received, 26'000);
  EXPECT_EQ(jeanne.outstanding, 8'000);
  EXPECT_EQ(jeanne.payment_status, PaymentStatus::partial);
  EXPECT_FALSE(jeanne.billing_pending);
  // No act: nothing from CCAM, the over-fee alone.
  const AccountingRow& alice = march.rows[2];
  EXPECT_EQ(alice.ccam, 0);
  EXPECT_EQ(alice.redevance, 0);
  EXPECT_EQ(alice.fees, 5'000);
  EXPECT_TRUE(alice.billing_pending);
  // 7.5% of 71,000 is 5,325; the over-fee of 15,000 bears no clinic fee. Only 65,000 of the 86,000
  // came in, but the entry is settled, so it counts as paid with nothing due.
  const AccountingRow& anne = report->groups[3].rows[0];
  EXPECT_EQ(anne.redevance_rate, 750);
  EXPECT_EQ(anne.redevance, 5'325);
  EXPECT_EQ(anne.payment_status, PaymentStatus::paid);
  EXPECT_EQ(anne.outstanding, 0);

  // The sums of the six rows. Over-fees are 8,000 + 5,000 + 15,000 and CCAM is 45,000 + 26,000 +
  // 26,000 + 71,000. The outstanding 58,000 is 45,000 + 8,000 + 5,000, which is less than fees
  // minus received (79,000) because the 21,000 missing on the settled entry is not due.
  AccountingTotals totals;
  totals.count = 6;
  totals.over_fee = 28'000;
  totals.ccam = 168'000;
  totals.fees = 196'000;
  totals.redevance = 15'025;
  totals.net = 180'975;
  totals.received = 117'000;
  totals.outstanding = 58'000;
  totals.outstanding_rows = 3;
  totals.pending_rows = 3;
  EXPECT_EQ(report->totals, totals);
  // In the range: 20 March, 25 and 26 June, and 8 March for an entry of February; not the
  // deleted entry's, not 2 July.
  EXPECT_EQ(report->receipts, (Receipts{4, 101'000, 76'000, 15'000, 10'000, 0}));
  EXPECT_TRUE(report->profile_set);
}

// A group never reaches outside the range asked for, even when its calendar year or month does.
// The year group here runs from 1 March to 31 May only.
TEST_F(AccountingServiceTest, YearAndMonthGroupsAreClippedToTheRange) {
  const auto spring = service().report(request("2024-03-01", "2024-05-31", AccountingGrouping::year));
  ASSERT_THAT(spring, IsOk());
  ASSERT_EQ(spring->groups.size(), 1u);
  EXPECT_EQ(spring->groups[0].start, date("2024-03-01"));
  EXPECT_EQ(spring->groups[0].end, date("2024-05-31"));
  EXPECT_THAT(ids_of(spring->groups[0]), ElementsAre(id(2), id(1), id(3), id(4)));

  const auto june = service().report(request("2024-06-01", "2024-06-30", AccountingGrouping::month));
  ASSERT_THAT(june, IsOk());
  ASSERT_EQ(june->groups.size(), 1u);
  // The month spans both rates, while each row keeps the rate of its own surgery date: 10% on 10
  // June and 7.5% on 20 June.
  EXPECT_EQ(june->groups[0].rate_min, 750);
  EXPECT_EQ(june->groups[0].rate_max, 1000);
  EXPECT_EQ(june->groups[0].rows[0].redevance_rate, 1000);
  EXPECT_EQ(june->groups[0].rows[1].redevance_rate, 750);

  // Nothing operated in January: no group, zero totals, the range's rate and no receipt.
  const auto january = service().report(request("2024-01-01", "2024-01-31", AccountingGrouping::week));
  ASSERT_THAT(january, IsOk());
  EXPECT_TRUE(january->groups.empty());
  EXPECT_EQ(january->totals, AccountingTotals{});
  EXPECT_EQ(january->rate_min, 1000);
}

// Without a profile no amount is due: every outstanding is 0 and only a settled entry is paid.
TEST_F(AccountingServiceTest, WithoutProfileNothingIsDue) {
  // The profile goes before the service is called, so the whole report is built without one.
  fakes_.profile->profile.reset();
  const auto report = service().report(request("2024-03-01", "2024-06-30", AccountingGrouping::month));
  ASSERT_THAT(report, IsOk());
  EXPECT_FALSE(report->profile_set);
  std::vector<PaymentStatus> statuses;
  for (const auto& group : report->groups) {
    for (const auto& row : group.rows) {
      EXPECT_EQ(row.outstanding, 0);
      EXPECT_EQ(row.ccam, 0);
      statuses.push_back(row.payment_status);
    }
  }
  // Rows follow in date order across the months. The fifth entry was paid in full at 26,000, yet
  // without a known CCAM amount the money received can only make it partial. The sixth is paid
  // because it is settled.
  EXPECT_THAT(statuses, ElementsAre(PaymentStatus::unpaid, PaymentStatus::partial, PaymentStatus::unpaid,
                                    PaymentStatus::unpaid, PaymentStatus::partial, PaymentStatus::paid));
}

// The order of the checks is what counts here. Reads are made to fail first, so an answer of
// DesktopOnly shows that the edition is tested before the repositories are touched.
TEST_F(AccountingServiceTest, RefusalsAndFailures) {
  fakes_.fail_everything(true);
  const auto month = request("2024-03-01", "2024-03-31", AccountingGrouping::month);
  const auto desktop_only = IsErrorThat(::testing::Property(&ProcedureLogError::kind, Kind::DesktopOnly));
  EXPECT_THAT(service(Edition::mobile).report(month), desktop_only);
  EXPECT_THAT(service(Edition::mobile).export_file({month.range, month.grouping, true, false, false}, french()),
              desktop_only);
  // The same request on the desktop edition gets as far as the reads and reports their failure.
  EXPECT_THAT(service().report(month), IsErrorThat(::testing::Property(&ProcedureLogError::kind, Kind::Repository)));
  // Nothing selected: refused before any read.
  const auto reads = fakes_.procedures->reads;
  EXPECT_THAT(service().export_file({month.range, month.grouping, false, false, true}, french()),
              IsErrorThat(ProcedureLogError(exports::ExportError::nothing_selected())));
  // The counter has not moved, so the refusal came from the request alone and not from the failing
  // reads.
  EXPECT_EQ(fakes_.procedures->reads, reads);
  fakes_.fail_everything(false);
  // Only the profile fails now. The report must return that error and not go on as if no profile
  // had been set, which would show every amount due as 0.
  fakes_.profile->failing_reads = true;
  EXPECT_THAT(service().report(month), IsErrorThat(::testing::Property(&ProcedureLogError::kind, Kind::Repository)));
}

// Compares whole files byte for byte: the UTF-8 byte order mark, semicolons between fields,
// decimal commas and CRLF line ends are all part of what is expected.
TEST_F(AccountingServiceTest, FrenchCsvFiles) {
  const analytics::DateRange range{date("2024-03-06"), date("2024-06-30")};
  // The three flags of the export request select the summary, the detail and the XLSX format. In
  // the week of 10 June the rate column shows the span 7,5% to 10%, while the clinic fee of 26,00
  // is 10% of 260,00, the rate on the day of surgery.
  const std::string summary =
      "\xEF\xBB\xBF"
      "Début;Fin;Interventions;Dépassements;Total CCAM;Total;Taux de redevance;Redevance;Total net;Encaissé;"
      "À encaisser\r\n"
      "2024-03-06;2024-03-10;3;130,00;710,00;840,00;10%;71,00;769,00;260,00;580,00\r\n"
      "2024-04-15;2024-04-21;1;0,00;0,00;0,00;10%;0,00;0,00;0,00;0,00\r\n"
      "2024-06-10;2024-06-16;1;0,00;260,00;260,00;7,5% \u2013 10%;26,00;234,00;260,00;0,00\r\n"
      "2024-06-17;2024-06-23;1;150,00;710,00;860,00;7,5%;53,25;806,75;650,00;0,00\r\n"
      "Total;;6;280,00;1680,00;1960,00;7,5% \u2013 10%;150,25;1809,75;1170,00;580,00\r\n";
  EXPECT_EQ(csv({range, AccountingGrouping::week, true, false, false}), summary);
  // Both sheets in CSV: the summary alone.
  EXPECT_EQ(csv({range, AccountingGrouping::week, true, true, false}), summary);

  // An over-fee that was not recorded leaves its field empty, as for Paul and Léa, while a
  // recorded zero prints 0,00, as for Luc. The detail has no total line.
  const std::string detail =
      "\xEF\xBB\xBF"
      "Date de l’intervention;Nom;Prénom;Dépassement d’honoraires;Tarif CCAM;Total;Taux de redevance;Redevance;"
      "Total net;Facturation;Encaissé;À encaisser;Paiement\r\n"
      "2024-03-07;Durand;Paul;;450,00;450,00;10%;45,00;405,00;À compléter;0,00;450,00;Impayé\r\n"
      "2024-03-07;Martin;Jeanne;80,00;260,00;340,00;10%;26,00;314,00;Complète;260,00;80,00;Partiel\r\n"
      "2024-03-07;Durand;Alice;50,00;0,00;50,00;10%;0,00;50,00;À compléter;0,00;50,00;Impayé\r\n"
      "2024-04-15;Petit;Léa;;0,00;0,00;10%;0,00;0,00;À compléter;0,00;0,00;Impayé\r\n"
      "2024-06-10;Bernard;Luc;0,00;260,00;260,00;10%;26,00;234,00;Complète;260,00;0,00;Payé\r\n"
      "2024-06-20;Moreau;Anne;150,00;710,00;860,00;7,5%;53,25;806,75;Complète;650,00;0,00;Payé\r\n";
  EXPECT_EQ(csv({range, AccountingGrouping::week, false, true, false}), detail);

  // Without a profile the CCAM, total, clinic fee, net and due columns are empty; the
  // over-fees and the received stay.
  fakes_.profile->profile.reset();
  // With no entry in January only the total line follows the headings. Its amounts that depend on
  // the profile are empty rather than 0,00, and the rate is still shown.
  EXPECT_EQ(csv({{date("2024-01-01"), date("2024-01-31")}, AccountingGrouping::month, true, false, false}),
            "\xEF\xBB\xBF"
            "Début;Fin;Interventions;Dépassements;Total CCAM;Total;Taux de redevance;Redevance;Total net;Encaissé;"
            "À encaisser\r\n"
            "Total;;0;0,00;;;10%;;;0,00;\r\n");
  // The row is searched with the line ends around it, so a match has to be a complete line and not
  // part of a longer one.
  const std::string bare = csv({range, AccountingGrouping::week, false, true, false});
  EXPECT_NE(bare.find("\r\n2024-03-07;Martin;Jeanne;80,00;;;10%;;;Complète;260,00;;Partiel\r\n"), std::string::npos)
      << bare;
}

// Writes both sheets to a temporary file and has openpyxl list what it reads, so the workbook is
// judged by an independent reader. Skipped where Python or openpyxl is not installed.
TEST_F(AccountingServiceTest, XlsxReadBackByOpenpyxl) {
  constexpr const char* kPython = "/usr/bin/python3";
  if (!std::filesystem::exists(kPython)) GTEST_SKIP() << "missing " << kPython;
  const auto bytes = service().export_file(
      {{date("2024-03-06"), date("2024-06-30")}, AccountingGrouping::week, true, true, true}, french());
  ASSERT_THAT(bytes, IsOk());
  testing_support::TempFolder folder;
  const auto path = folder.write("comptabilite.xlsx", *bytes);
  // Standard error is merged into the output because Python prints a failed import there, and the
  // next check searches for that message.
  const auto out = testing_support::run_command(
      std::string(kPython) + " " +
      testing_support::shell_quote(VELDRIN_SOURCE_DIR
                                   "/apps/core/src/modules/procedure_log/application/export/tests/openpyxl_dump.py") +
      " " + testing_support::shell_quote(path.string()) + " 2>&1");
  // Must come before the status check, since a missing module also ends the script with an error
  // status.
  if (out.out.find("No module named 'openpyxl'") != std::string::npos) GTEST_SKIP() << "missing python3-openpyxl";
  ASSERT_EQ(out.status, 0) << out.out;
  // Takes whole line ends: the newline keeps A1:M7 from matching A1:M70.
  const auto has = [&](const std::string& line) { return out.out.find(line + "\n") != std::string::npos; };
  EXPECT_TRUE(has("sheet|Récapitulatif|0|A2|None")) << out.out;
  // Thirteen columns, A to M, and seven rows: the headings and six entries.
  EXPECT_TRUE(has("sheet|Détail|1|A2|A1:M7")) << out.out;
  // A single rate is a numeric cell, 0.1 for 10%. A span of two rates, as in row 4 for the third
  // week, can only be text. Row 6 is the total, after the headings and four weeks.
  EXPECT_NE(out.out.find("cell|Récapitulatif|G2|n:0.1|"), std::string::npos) << out.out;
  EXPECT_NE(out.out.find("cell|Récapitulatif|G4|s:7,5% \u2013 10%|"), std::string::npos) << out.out;
  EXPECT_NE(out.out.find("cell|Récapitulatif|A6|s:Total|"), std::string::npos) << out.out;
  EXPECT_NE(out.out.find("cell|Détail|G7|n:0.075|"), std::string::npos) << out.out;
}

// Extreme figures show as the 64-bit limit, never wrapped.
TEST(AccountingReportTest, MoneySaturates) {
  testing::RegisterFixture r;
  auto& a = r.add(1, "2024-03-01", "A");
  testing::register_fixture::bill(a, {40}, 100'000'000);
  auto& b = r.add(2, "2024-03-02", "B");
  testing::register_fixture::bill(b, {40}, std::nullopt);
  // The addresses are taken once both entries are in place, so no later add can move what they
  // point to. The middle value is the CCAM amount, and the last flag marks a tariff that was not
  // found, counted once in missing_tariff_rows below.
  const std::vector<PricedEntry> priced = {{&r.entries[0], kMax, false}, {&r.entries[1], kMax, true}};
  // 10,000 basis points is 100%, so the clinic fee equals the whole CCAM amount and reaches the
  // limit as well.
  const auto schedule = domain::redevance::RedevanceSchedule::create(
                            domain::redevance::Redevance::from_basis_points(10'000).value(), {})
                            .value();
  const auto report = report::build_report(priced, {}, schedule, true,
                                           request("2024-03-01", "2024-03-31", AccountingGrouping::month));
  const AccountingRow& row = report.groups[0].rows[0];
  EXPECT_EQ(row.fees, kMax);
  EXPECT_EQ(row.redevance, kMax);
  EXPECT_EQ(row.net, 0);  // the limit less the limit: the over-fee is lost beyond it
  EXPECT_EQ(row.outstanding, kMax);
  // The two amounts at the limit add up to the limit again.
  EXPECT_EQ(report.totals.ccam, kMax);
  EXPECT_EQ(report.totals.fees, kMax);
  EXPECT_EQ(report.totals.outstanding, kMax);
  EXPECT_EQ(report.totals.missing_tariff_rows, 1u);
}

// Over random registers: the totals are the sum of the groups and of the rows, every row
// lies in its group and the range, and groups follow each other.
TEST(AccountingReportTest, TotalsAndGroupsHoldOverRandomRegisters) {
  // The fixed seed repeats the same registers from run to run with a given build. Another standard
  // library may draw other values, as it is free to map the distribution differently.
  std::mt19937 random(20240307);
  // Both bounds can be drawn, so pick(0, 1) is an even choice and pick(0, 5) == 0 holds one time
  // in six.
  const auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
  for (int round = 0; round < 60; ++round) {
    testing::RegisterFixture r;
    // The rate changes on 15 May, so ranges drawn below may fall before, after or across the
    // change.
    r.schedule = domain::redevance::RedevanceSchedule::create(
                     domain::redevance::Redevance::from_basis_points(static_cast<std::uint16_t>(pick(0, 3000))).value(),
                     {{date("2024-05-15"),
                       domain::redevance::Redevance::from_basis_points(static_cast<std::uint16_t>(pick(0, 3000))).value()}})
                     .value();
    // Zero is possible, which covers an empty register.
    const int count = pick(0, 40);
    for (int i = 0; i < count; ++i) {
      // 2024 has 366 days, so adding 0 to 365 covers the year up to 31 December.
      const auto day = date("2024-01-01").add_days(pick(0, 365)).value();
      auto& e = r.add(static_cast<std::uint8_t>(i + 1), day.to_string(), "P");
      // One creation instant for all entries leaves only the id to order those of the same day.
      e.created_at = testing::register_fixture::at("2024-01-01T00:00:00Z");
      if (pick(0, 1)) testing::register_fixture::bill(e, {40}, pick(0, 1) ? std::optional<std::int64_t>(pick(0, 30'000)) : std::nullopt);
      // Up to two payments, as far as 40 days from the surgery, so some receipts fall outside the
      // range while their entry is inside, and the reverse.
      for (int p = pick(0, 2); p > 0; --p) {
        testing::register_fixture::pay(e, static_cast<std::uint8_t>(100 + p), day.add_days(pick(-40, 40))->to_string(),
                                       pick(1, 40'000));
      }
      e.content.payment.settled = pick(0, 5) == 0;
      if (pick(0, 6) == 0) e.deleted_at = e.created_at;
    }
    // Filled after the last add because it holds pointers into r.entries. Deleted entries are
    // passed on purpose: build_report has to leave them out.
    std::vector<PricedEntry> priced;
    for (const auto& e : r.entries) priced.push_back({&e, e.content.billing.acts.empty() ? 0 : pick(0, 80'000), false});
    // The range covers from 1 to 201 days and can run into February 2025, past the last entry.
    const auto first = date("2024-01-01").add_days(pick(0, 200)).value();
    const analytics::DateRange range{first, first.add_days(pick(0, 200)).value()};
    const Receipts receipts = Receipts::in_period(r.entries, range.start, range.end);
    for (AccountingGrouping grouping : {AccountingGrouping::week, AccountingGrouping::month, AccountingGrouping::year}) {
      const bool profile_set = pick(0, 3) != 0;
      const auto report = report::build_report(priced, receipts, r.schedule, profile_set, {range, grouping});
      AccountingTotals of_groups;
      AccountingTotals of_rows;
      // Counted from the register itself, so an entry dropped by the report is noticed even when
      // its groups and totals agree with each other.
      std::size_t live_in_range = 0;
      for (const auto& e : r.entries) live_in_range += !e.deleted_at && range.contains(e.content.surgery_date);
      std::optional<calendar::CalendarDate> previous_end;
      for (const auto& group : report.groups) {
        ASSERT_FALSE(group.rows.empty());
        ASSERT_LE(range.start, group.start);
        ASSERT_LE(group.start, group.end);
        ASSERT_LE(group.end, range.end);
        // Strictly later: two groups may not share a day.
        if (previous_end) {
          ASSERT_LT(*previous_end, group.start);
        }
        previous_end = group.end;
        AccountingTotals mine;
        for (const auto& row : group.rows) {
          ASSERT_LE(group.start, row.surgery_date);
          ASSERT_LE(row.surgery_date, group.end);
          // Exact because the amounts drawn are far too small to saturate.
          ASSERT_EQ(row.net, row.fees - row.redevance);
          if (!profile_set) {
            ASSERT_EQ(row.outstanding, 0);
          }
          // The same row goes into two sums, one for its group and one for the report.
          mine.add(row);
          of_rows.add(row);
        }
        ASSERT_EQ(mine, group.totals);
        of_groups.add(group.totals);
      }
      ASSERT_EQ(report.totals, of_groups);
      ASSERT_EQ(report.totals, of_rows);
      ASSERT_EQ(report.totals.count, live_in_range);
    }
  }
}

}  // namespace
}  // namespace procedure_log::application::accounting
