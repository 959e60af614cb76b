// "Comptabilité" over the fake core, answering in the order each case chooses: stale
// answers, the preset race, an unresolvable preset, an invalid period, the export (file
// names, cancel, a second export, a refusal), and the ledgers without profile, at a rate
// of 0, across a change of rate, and at their table's minimum width.
#include <gtest/gtest.h>

#include <QtTest/qtest.h>
#include <QtWidgets/qboxlayout.h>
#include <QtWidgets/qlabel.h>
#include <QtWidgets/qlistview.h>
#include <QtWidgets/qscrollarea.h>
#include <QtWidgets/qscrollbar.h>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "client_foundation/files/file_exporter.h"
#include "client_foundation/formatting/formats.h"
#include "design_system/display_zoom.h"
#include "design_system/feedback.h"
#include "design_system/theme.h"
#include "modules/procedure_log/presentation/accounting/accounting_controller.h"
#include "modules/procedure_log/presentation/accounting/accounting_ledgers.h"
#include "modules/procedure_log/presentation/accounting/accounting_page.h"
#include "modules/procedure_log/presentation/accounting/tests/accounting_totals.h"
#include "modules/procedure_log/presentation/accounting/tests/page_host.h"
#include "modules/procedure_log/presentation/tests/logbook_services.h"
#include "ui_test.h"

namespace client::procedure_log {
namespace {

using api::Fn;
using api::TimeframePreset;
using client::testing::deliver;

// Drives the accounting controller, then the page and its ledgers, against a fake core that holds
// calls until a test takes and answers them. The fixtures build reports by hand from row through
// group to report, with amounts in cents and rates in basis points, and totals summed from the
// rows. A controller asks for a timeframe as soon as it is built, so a case first answers that
// call and then the report call that follows from it. After an answer, deliver must run before the
// effects are looked at. Exports take a further step, through an exporter that holds its callback.
api::CalendarDate day(std::int32_t y, std::uint32_t m, std::uint32_t d) { return {y, m, d}; }

// Builds a complete, priced row of which nothing has been received, so the outstanding amount
// equals the total. An absent over-fee stays absent in the row but counts as 0 in the total. With
// 30000 of CCAM, 5000 of over-fee and a rate of 1000, the total is 35000, the redevance 3500 and
// the net 31500.
api::AccountingRow row(std::string last, api::CalendarDate date, std::int64_t ccam, std::uint16_t rate,
                       std::optional<std::int64_t> overFee = std::nullopt) {
  api::AccountingRow r;
  // The id is copied from the name before the name is moved away two lines below, so the order
  // matters. Two rows given the same name would share an id.
  r.id = last;
  r.surgery_date = date;
  r.last_name = std::move(last);
  r.first_name = "Anne";
  r.over_fee = overFee;
  r.ccam = ccam;
  r.total = ccam + overFee.value_or(0);
  r.redevance_rate = rate;
  // Integer arithmetic in cents: the division by 10000 comes last and drops any fraction of a
  // cent, and the net takes what is left, so redevance and net add up to the total exactly.
  r.redevance = r.total * rate / 10000;
  r.net = r.total - r.redevance;
  r.outstanding = r.total;
  r.complete = true;
  r.priced = true;
  return r;
}


api::AccountingGroup group(api::CalendarDate start, api::CalendarDate end, std::vector<api::AccountingRow> rows) {
  // Braced initialisers are evaluated left to right, so totalsOf reads the rows before they are
  // moved into the group. After this line only g.rows may be read.
  api::AccountingGroup g{start, end, totalsOf(rows), 0, 0, std::move(rows)};
  // The minimum starts at 10000, the whole amount in basis points, so that the first row's rate
  // lowers it. Without rows it stays 0, since no loop would bring it down.
  g.rate_min = g.rows.empty() ? 0 : 10000;
  for (const auto& r : g.rows) {
    g.rate_min = std::min(g.rate_min, r.redevance_rate);
    g.rate_max = std::max(g.rate_max, r.redevance_rate);
  }
  return g;
}

// Wraps the groups in a report for the whole of 2025, by month. The priced argument sets just the
// missing-profile flag: the rows keep their own priced flags and amounts, so a case about a
// missing profile must change those too.
api::AccountingReport report(std::vector<api::AccountingGroup> groups, bool priced = true) {
  api::AccountingReport r;
  r.range = {day(2025, 1, 1), day(2025, 12, 31)};
  r.grouping = api::AccountingGrouping::month;
  r.profile_missing = !priced;
  r.rate_min = groups.empty() ? 0 : 10000;
  std::vector<api::AccountingRow> all;
  for (const auto& g : groups) {
    all.insert(all.end(), g.rows.begin(), g.rows.end());
    // The report's range of rates is the widest over its groups. For groups at 1000 to 1000 and
    // 1000 to 1200 it becomes 1000 to 1200. A group without rows has a minimum of 0 and would pull
    // the report's minimum down to 0.
    r.rate_min = std::min(r.rate_min, g.rate_min);
    r.rate_max = std::max(r.rate_max, g.rate_max);
  }
  r.totals = totalsOf(all);
  // Moved last, because the rates and the totals above are read from these groups.
  r.groups = std::move(groups);
  return r;
}

// Two months of a year, the clinic fee going from 10 % to 12 % in February.
api::AccountingReport twoRates() {
  // January has one row: total 35000, redevance 3500. February has 20000 at 1000 and 10000 at
  // 1200, so 2000 and 1200. The year therefore totals 65000 with a redevance of 6700, figures that
  // the page cases below expect as 650,00 € and 67,00 €.
  return report({group(day(2025, 1, 1), day(2025, 1, 31), {row("Durand", day(2025, 1, 14), 30000, 1000, 5000)}),
                 group(day(2025, 2, 1), day(2025, 2, 28),
                       {row("Martin", day(2025, 2, 3), 20000, 1000), row("Petit", day(2025, 2, 20), 10000, 1200)})});
}

// Saves nothing: keeps what it was asked and answers when the test says.
struct FakeExporter : FileExporter {
  std::vector<ExportFile> files;
  // A single slot: a further exportFile call replaces the callback held here. The files list keeps
  // growing, so the latest request is its last element.
  std::function<void(Saved)> pending;
  void exportFile(ExportFile file, QWidget*, std::function<void(Saved)> done) override {
    files.push_back(std::move(file));
    pending = std::move(done);
  }
  // The slot is emptied before the callback runs, so a callback that starts another export can
  // fill it again. Calling this with nothing pending throws, as an empty std::function does.
  void finish(Saved saved) { std::exchange(pending, {})(std::move(saved)); }
};

// The services, the controller over them and the answers most cases give.
struct AccountingServices {
  // The members are built in this order and destroyed in reverse: the controller is given
  // references to the ones above it, so it must stay declared last.
  logbook_testing::LogbookServices s;
  AccountingRepository accounting{s.core.client()};
  FakeExporter exporter;
  std::unique_ptr<AccountingController> controller =
      std::make_unique<AccountingController>(accounting, s.entries, s.profile, exporter);

  // Disposes the controller unless the case already did, destroys it, and then delivers what is
  // still queued while the core and the repository are alive.
  ~AccountingServices() {
    if (!controller->disposed()) controller->dispose();
    controller.reset();
    deliver();
  }
  // Answers a waiting timeframe call with the range. The ASSERT leaves only this helper when no
  // call is waiting; the calling test goes on, marked as failed.
  void resolve(const api::DateRange& range) {
    auto call = s.core.take<Fn::resolve_timeframe>();
    ASSERT_TRUE(call);
    call->answer(range);
    deliver();
  }
  void answerReport(const api::AccountingReport& value) {
    auto call = s.core.take<Fn::accounting_report>();
    ASSERT_TRUE(call);
    call->answer(value);
    deliver();
  }
  // The year resolved and its report answered.
  void loaded(const api::AccountingReport& value) {
    // The order is fixed: the report is not asked for until the timeframe has its dates, so
    // answering the report first would find no call.
    resolve(value.range);
    answerReport(value);
  }
};

// Both bases are complete before SetUp runs, so a derived rig can build a page over the controller
// there.
struct AccountingRig : ::testing::Test, AccountingServices {};

// ---------------------------------------------------------------- controller

TEST(AccountingController, StaleAnswersChangeNothing) {
  // Each case interrupts a first load whose call is already held, then answers that call late. The
  // answer must neither notify, nor set a report, nor end the loading state.
  struct Case {
    const char* name;
    // What happens between the first load's call and its answer.
    std::function<void(AccountingServices&)> meanwhile;
  };
  const Case cases[] = {
      {"a newer load", [](AccountingServices& r) { r.controller->setGrouping(api::AccountingGrouping::year); }},
      {"disposal", [](AccountingServices& r) { r.controller->dispose(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AccountingServices r;
    int notified = 0;
    r.resolve({day(2025, 1, 1), day(2025, 6, 30)});
    // Taking the call removes it from the core's waiting ones but leaves it unanswered, which lets
    // the test answer it after the interruption.
    auto first = r.s.core.take<Fn::accounting_report>();
    ASSERT_TRUE(first);
    c.meanwhile(r);
    // Connected after the interruption, so that a notification caused by setGrouping or dispose
    // itself is not counted, only one caused by the stale answer.
    QObject::connect(r.controller.get(), &AccountingController::changed, [&] { ++notified; });
    first->answer(twoRates());
    deliver();
    EXPECT_EQ(notified, 0);
    EXPECT_FALSE(r.controller->report());
    EXPECT_TRUE(r.controller->loading()) << "a stale first answer keeps the spinner";
  }
  // The newer load's answer applies, whatever comes after it.
  AccountingServices r;
  r.resolve({day(2025, 1, 1), day(2025, 6, 30)});
  auto older = r.s.core.take<Fn::accounting_report>();
  r.controller->setGrouping(api::AccountingGrouping::week);
  auto newer = r.s.core.take<Fn::accounting_report>();
  EXPECT_EQ(newer->args().input.grouping, api::AccountingGrouping::week);
  newer->answer(twoRates());
  deliver();
  // The superseded call now fails, after the newer one has succeeded. Its error must not replace
  // the report or appear beside it.
  older->fail(api::CoreErrorCode::storage);
  deliver();
  ASSERT_TRUE(r.controller->report());
  EXPECT_FALSE(r.controller->error());
  EXPECT_FALSE(r.controller->loading());
}

TEST_F(AccountingRig, OnlyTheLastPresetApplies) {
  resolve({day(2025, 1, 1), day(2025, 6, 30)});
  answerReport(twoRates());
  controller->selectPreset(TimeframePreset::last12Months);
  controller->selectPreset(TimeframePreset::thisMonth);
  EXPECT_EQ(controller->selection().preset, TimeframePreset::thisMonth) << "the chip shows at once";
  // The core hands out the oldest waiting call first, so these dates answer last12Months, which
  // thisMonth has already replaced. The next resolve answers thisMonth, and its 1 June start is
  // the one that reaches the report call.
  resolve({day(2024, 7, 1), day(2025, 6, 30)});
  EXPECT_FALSE(s.core.waiting(Fn::accounting_report)) << "the older preset's dates are not applied";
  resolve({day(2025, 6, 1), day(2025, 6, 30)});
  auto call = s.core.take<Fn::accounting_report>();
  ASSERT_TRUE(call);
  EXPECT_EQ(call->args().input.range.start, day(2025, 6, 1));
  EXPECT_EQ(controller->selection().start, day(2025, 6, 1));
  // The loading state stands for having no report to show, not for a call under way: it is true on
  // the first load and false here, although a report call is waiting.
  EXPECT_FALSE(controller->loading()) << "a reload keeps the report on screen";
  call->fail(api::CoreErrorCode::storage);
  deliver();
  EXPECT_TRUE(controller->report()) << "a failed reload keeps the last report";
  EXPECT_TRUE(controller->error());
}

TEST_F(AccountingRig, AnUnresolvablePresetIsTheError) {
  // The very first timeframe call fails. With no dates there is nothing to ask a report for, so
  // the error is set and no report call is made.
  auto call = s.core.take<Fn::resolve_timeframe>();
  ASSERT_TRUE(call);
  call->fail(api::CoreErrorCode::storage);
  deliver();
  EXPECT_FALSE(controller->loading());
  ASSERT_TRUE(controller->error());
  EXPECT_FALSE(controller->report());
  EXPECT_FALSE(s.core.waiting(Fn::accounting_report));
}

TEST_F(AccountingRig, AnEndBeforeTheStartClearsTheReport) {
  loaded(twoRates());
  ASSERT_TRUE(controller->canExport());
  // The start is still 1 January 2025, so an end of 1 December 2024 makes the period invalid.
  // Setting a date by hand also drops the preset. No call goes out, and an export is refused with
  // false.
  controller->setEnd(QDate(2024, 12, 1));
  EXPECT_FALSE(controller->selection().preset);
  EXPECT_FALSE(controller->report());
  EXPECT_FALSE(controller->loading());
  EXPECT_FALSE(s.core.waiting(Fn::accounting_report));
  EXPECT_FALSE(controller->canExport());
  EXPECT_FALSE(controller->exportReport(AccountingExportKind::workbook, nullptr, {}));
  // A typed end after the start reloads the custom period.
  controller->setEnd(QDate(2025, 3, 31));
  auto call = s.core.take<Fn::accounting_report>();
  ASSERT_TRUE(call);
  EXPECT_EQ(call->args().input.range.end, day(2025, 3, 31));
  // Loading is true again, unlike on an ordinary reload, because the invalid period had cleared
  // the report.
  EXPECT_TRUE(controller->loading());
}

TEST_F(AccountingRig, RemoteChangesAndProfileReload) {
  s.monitor.start();
  loaded(twoRates());
  // The profile and the redevance are both held and answered before one deliver, so the count that
  // follows covers the two answers together.
  auto profile = s.core.take<Fn::billing_profile>();
  auto redevance = s.core.take<Fn::billing_redevance>();
  profile->answer(api::BillingProfileState{});
  redevance->answer(api::RedevanceState{});
  deliver();
  EXPECT_EQ(s.core.count(Fn::accounting_report), 2u);
  auto remote = s.core.take<Fn::watch_remote_changes>();
  ASSERT_TRUE(remote);
  remote->push(std::string("procedure_log.entries"));
  deliver();
  EXPECT_EQ(s.core.count(Fn::accounting_report), 3u);
  controller->dispose();
  // The same message as the one that raised the count from 2 to 3. Only the disposal differs, so a
  // count still at 3 shows that the controller no longer listens.
  remote->push(std::string("procedure_log.entries"));
  deliver();
  EXPECT_EQ(s.core.count(Fn::accounting_report), 3u);
}

TEST_F(AccountingRig, Exports) {
  loaded(twoRates());
  struct Case {
    AccountingExportKind kind;
    const char* name;
    api::ExportFormat format;
    api::AccountingContents contents;
    const char* mime;
  };
  // The two flags of the contents are the summary, then the detail: the workbook has both, a CSV
  // has one. The dates in the names are those of the report's range.
  const Case cases[] = {
      {AccountingExportKind::workbook, "comptabilite_2025-01-01_2025-12-31.xlsx", api::ExportFormat::xlsx, {true, true},
       "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
      {AccountingExportKind::summaryCsv, "comptabilite-recapitulatif_2025-01-01_2025-12-31.csv", api::ExportFormat::csv,
       {true, false}, "text/csv"},
      {AccountingExportKind::detailCsv, "comptabilite-detail_2025-01-01_2025-12-31.csv", api::ExportFormat::csv,
       {false, true}, "text/csv"},
  };
  // The cases share one controller, so starting the second and third exports also shows that the
  // one before had released its exporting state.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<AccountingController::Exported> outcome;
    ASSERT_TRUE(controller->exportReport(c.kind, nullptr, [&](AccountingController::Exported o) { outcome = o; }));
    EXPECT_TRUE(controller->exporting());
    // Refused at once with false, before the core has answered the first export. No second core
    // call is made for the take below to find.
    EXPECT_FALSE(controller->exportReport(c.kind, nullptr, {})) << "one export at a time";
    auto call = s.core.take<Fn::export_accounting>();
    ASSERT_TRUE(call);
    EXPECT_EQ(call->args().input.format, c.format);
    EXPECT_EQ(call->args().input.contents, c.contents);
    EXPECT_EQ(call->args().labels.summary.columns.size(), 11u);
    EXPECT_EQ(call->args().labels.detail.columns.size(), 13u);
    EXPECT_EQ(call->args().labels.date_format, "dd/mm/yyyy");
    call->answer(std::vector<std::uint8_t>{'a', ';', 'b'});
    deliver();
    // The exporter is reached only once the core's bytes are delivered. From here the export still
    // counts as running until the save is finished.
    ASSERT_TRUE(exporter.pending);
    EXPECT_EQ(exporter.files.back().fileName.toStdString(), c.name);
    EXPECT_EQ(exporter.files.back().mimeType.toStdString(), c.mime);
    exporter.finish(FileExporter::Saved(false));
    // There are three layers: whether the callback ran, whether it holds a value or an error, and
    // the value itself, which is false for a cancelled save.
    ASSERT_TRUE(outcome && *outcome);
    EXPECT_FALSE(**outcome) << "a cancelled save is no failure";
    EXPECT_FALSE(controller->exporting());
  }
  // The core refuses: its error reaches the caller and the export ends.
  std::optional<AccountingController::Exported> outcome;
  controller->exportReport(AccountingExportKind::detailCsv, nullptr, [&](AccountingController::Exported o) { outcome = o; });
  s.core.take<Fn::export_accounting>()->fail(api::CoreErrorCode::invalidInput);
  deliver();
  // The callback ran, but with an error in place of a value, which is how a refusal differs from
  // the cancelled saves above.
  ASSERT_TRUE(outcome && !*outcome);
  EXPECT_TRUE(outcome->error().core);
  EXPECT_FALSE(controller->exporting());
}

// ---------------------------------------------------------------- page and ledgers

struct AccountingPageRig : AccountingRig, finance_testing::PageHost {
  AccountingPage* view = nullptr;
  void SetUp() override { show(view = new AccountingPage(*controller), 1200, 900); }
  // The page keeps a reference to the controller, so it is deleted here, before the base
  // destructor disposes and destroys the controller.
  void TearDown() override {
    delete page;
    page = nullptr;
  }
  // Reads the messages from the widgets on screen, in child order, which the comparisons rely on.
  // Without a notices card the list is empty.
  QStringList notices() const {
    QStringList out;
    if (auto* card = shown<QWidget>(QStringLiteral("accounting.notices")))
      for (auto* notice : card->findChildren<InlineNotice*>()) out << notice->message();
    return out;
  }
  // The pictures, scrolled to the bottom when asked.
  void pictures(const QString& name, bool bottom = false) {
    // The scrolling is passed as a callback so that the bar's maximum is read when the host calls
    // it, not beforehand.
    PageHost::pictures(name, [this, bottom] {
      if (!bottom) return;
      QScrollBar* bar = page->findChild<QScrollArea*>(QStringLiteral("accounting.scroll"))->verticalScrollBar();
      bar->setValue(bar->maximum());
    });
  }
};

TEST_F(AccountingPageRig, StatesOfTheContent) {
  EXPECT_TRUE(shown<ProgressSpinner>(QStringLiteral("accounting.loading")));
  EXPECT_FALSE(view->exportButton()->isEnabled());
  resolve({day(2025, 1, 1), day(2025, 12, 31)});
  answerReport(report({}));
  EXPECT_TRUE(shown<EmptyState>(QStringLiteral("accounting.empty")));
  EXPECT_FALSE(view->exportButton()->isEnabled()) << "nothing to export";
  // An end before the start of 1 January 2025 clears the report. An invalid period is not an empty
  // one, so neither the empty state nor a statement may remain.
  controller->setEnd(QDate(2024, 1, 1));
  QCoreApplication::processEvents();
  EXPECT_FALSE(shown<EmptyState>(QStringLiteral("accounting.empty")));
  EXPECT_FALSE(shown<QWidget>(QStringLiteral("accounting.statement")));
}

TEST_F(AccountingPageRig, AnUnresolvablePresetShowsItsError) {
  s.core.take<Fn::resolve_timeframe>()->fail(api::CoreErrorCode::storage);
  deliver();
  QCoreApplication::processEvents();
  auto* empty = shown<EmptyState>(QStringLiteral("accounting.error"));
  ASSERT_TRUE(empty);
  EXPECT_FALSE(empty->titleLabel()->text().isEmpty());
  EXPECT_FALSE(shown<ProgressSpinner>(QStringLiteral("accounting.loading")));
}

TEST_F(AccountingPageRig, WithoutProfile) {
  api::AccountingReport r = twoRates();
  r.profile_missing = true;
  for (auto& g : r.groups)
    for (auto& row : g.rows) row.priced = false;
  // The totals were summed when the fixture was built, so changing the rows afterwards does not
  // touch them. They are set by hand to match: three unpriced rows, one pending.
  r.totals.unpriced = 3;
  r.groups[0].rows[0].complete = false;
  r.totals.pending = 1;
  loaded(r);
  EXPECT_EQ(notices().join('\n').toStdString(), (QStringList{u"Définissez votre profil de facturation pour calculer les montants CCAM, la "
                                    u"redevance et le total net."_qs,
                                    u"1 intervention sans cotation ou sans dépassement renseigné. Les totaux sont "
                                    u"provisoires."_qs,
                                    u"3 interventions avec 650,00\u00A0€ à encaisser."_qs}).join('\n').toStdString())
      << "no unpriced notice without profile";
  auto* totals = shown<TotalsPanel>(QStringLiteral("accounting.statement.totals"));
  ASSERT_TRUE(totals);
  const auto lines = totals->lines();
  EXPECT_EQ(lines[0].second, u"50,00\u00A0€"_qs);
  // Without a profile the CCAM amount is unknown, and so is the total that includes it: both show
  // a dash although the report carries figures. The over-fee is entered by hand and stays at 50,00
  // €.
  EXPECT_EQ(lines[1].second, u"—"_qs);
  EXPECT_EQ(lines[2].second, u"—"_qs);

  controller->setTab(AccountingTab::detail);
  QCoreApplication::processEvents();
  auto* entries = shown<AccountingEntries>(QStringLiteral("accounting.entries"));
  ASSERT_TRUE(entries);
  ASSERT_TRUE(entries->tableForm());
  // The first row: its over-fee shown, every other figure empty, and only the pending flag.
  const QStringList texts = entries->delegate()->texts(*entries->model()->item(2));
  EXPECT_EQ(texts.mid(0, 3), (QStringList{u"14/01/2025"_qs, u"DURAND Anne"_qs, u"50,00\u00A0€"_qs}));
  for (int k = 3; k < texts.size(); ++k)
    if (texts[k].contains(u"€"_qs)) ADD_FAILURE() << texts[k].toStdString();
  pictures(QStringLiteral("accounting_no_profile"));
}

TEST_F(AccountingPageRig, RatesAcrossTheYear) {
  loaded(twoRates());
  auto* totals = shown<TotalsPanel>(QStringLiteral("accounting.statement.totals"));
  ASSERT_TRUE(totals);
  // The amount is 35,00 + 20,00 + 12,00 = 67,00, shown with a true minus sign (U+2212) rather than
  // a hyphen. The label gives both ends of the rates because they differ.
  EXPECT_EQ(totals->lines()[3], std::make_pair(u"Redevance (10\u00A0% à 12\u00A0%)"_qs, u"\u221267,00\u00A0€"_qs));
  auto* recap = shown<PeriodRecap>(QStringLiteral("accounting.recap"));
  ASSERT_TRUE(recap);
  ASSERT_TRUE(recap->tableForm());
  auto* table = recap->findChild<LedgerTable*>();
  // Cell 5 is the rate. January has one rate and shows it alone; February has both and shows a
  // range.
  EXPECT_EQ(table->rows()[0].cells[5], u"10\u00A0%"_qs);
  EXPECT_EQ(table->rows()[1].cells[5], u"10\u00A0% à 12\u00A0%"_qs);
  pictures(QStringLiteral("accounting_recap"), true);
  controller->setTab(AccountingTab::detail);
  QCoreApplication::processEvents();
  auto* entries = shown<AccountingEntries>(QStringLiteral("accounting.entries"));
  ASSERT_TRUE(entries);
  // Item 5 is Petit: the head, January, Durand, February and Martin come before it. Its own 12 %
  // is shown, not its month's range.
  EXPECT_EQ(entries->delegate()->texts(*entries->model()->item(5))[5], u"12\u00A0%"_qs) << "each row its own rate";
  pictures(QStringLiteral("accounting_detail"), true);

  // At a rate of 0 throughout: no rate columns, no clinic-fee lines.
  api::AccountingReport free = twoRates();
  // Only the rates are set to 0; the rows and totals keep their redevance amounts. The columns and
  // lines must therefore disappear because of the rates, not because the amounts are 0.
  free.rate_min = free.rate_max = 0;
  for (auto& g : free.groups) g.rate_min = g.rate_max = 0;
  controller->reload();
  answerReport(free);
  // Looked up again, since the new report may have replaced the widgets that the earlier pointers
  // refer to.
  entries = shown<AccountingEntries>(QStringLiteral("accounting.entries"));
  ASSERT_TRUE(entries);
  QStringList heads;
  for (const LedgerColumn& c : entries->columns().columns) heads << c.label;
  EXPECT_EQ(heads, (QStringList{"Date", "Patient", u"Dépassement"_qs, "CCAM", "Total", u"À encaisser"_qs}));
  totals = shown<TotalsPanel>(QStringLiteral("accounting.statement.totals"));
  QStringList labels;
  for (const auto& [label, amount] : totals->lines()) labels << label;
  EXPECT_EQ(labels, (QStringList{u"Dépassements"_qs, "Total CCAM", "Total", u"Encaissé"_qs, "Reste à encaisser"}));
}

TEST(AccountingLedgers, TableAndCardsAtTheMinimumWidth) {
  const api::AccountingReport r = twoRates();
  for (const bool detail : {false, true}) {
    SCOPED_TRACE(detail ? "detail" : "recap");
    std::vector<QStringList> forms;
    // At the exact minimum width the ledger must be a table, and one pixel narrower it must be
    // cards. Both forms collect their figures so that they can be compared.
    for (const int delta : {0, -1}) {
      QWidget host;
      auto* layout = new QVBoxLayout(&host);
      // Without margins the ledger gets the host's full width, so that the single pixel decides
      // the form.
      layout->setContentsMargins(0, 0, 0, 0);
      QStringList figures;
      if (detail) {
        auto* entries = new AccountingEntries(&host);
        entries->setReport(r);
        layout->addWidget(entries);
        host.resize(dp(entries->columns().minWidth()) + delta, 600);
        host.show();
        QCoreApplication::processEvents();
        EXPECT_EQ(entries->tableForm(), delta == 0);
        if (delta != 0) testing::saveSheet(host, host.width(), 600, QStringLiteral("accounting_detail_cards"));
        for (int k = 0; k < entries->model()->rowCount(); ++k) {
          const auto* item = entries->model()->item(k);
          // Headings have no row to look up. The table form also has a head item that the cards
          // lack, so skipping these keeps the two lists comparable.
          if (item->kind != AccountingEntriesModel::Kind::row) continue;
          const QStringList texts = entries->delegate()->texts(*item);
          // The amounts each form shows of a row: over-fee, CCAM, clinic fee, net, to collect.
          const api::AccountingRow& row = r.groups[item->group].rows[item->row];
          const AppFormats formats = AppFormats::of();
          for (const std::int64_t cents : {row.ccam, row.total, row.redevance, row.net, row.outstanding})
            figures << (texts.contains(formats.exactMoney(cents)) ? formats.exactMoney(cents) : QStringLiteral("missing"));
        }
      } else {
        auto* recap = new PeriodRecap(r, &host);
        layout->addWidget(recap);
        host.resize(dp(recap->columns().minWidth()) + delta, 600);
        host.show();
        QCoreApplication::processEvents();
        EXPECT_EQ(recap->tableForm(), delta == 0);
        if (delta != 0) testing::saveSheet(host, host.width(), 600, QStringLiteral("accounting_recap_cards"));
        for (const auto& group : recap->groupFigures()) {
          QStringList sorted(group.begin(), group.end());
          // Sorted because a card may place its figures in another order than the table; only the
          // set of figures has to match.
          sorted.sort();
          figures << sorted.join('|');
        }
      }
      forms.push_back(figures);
    }
    EXPECT_EQ(forms[0], forms[1]);
    // Two forms lacking the same amount would compare equal, so the marker for a missing amount is
    // looked for separately.
    EXPECT_FALSE(forms[0].join(' ').contains(QStringLiteral("missing")));
  }
}

}  // namespace
}  // namespace client::procedure_log
