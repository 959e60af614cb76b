// The data page over the fake core, answered in the order each test chooses. Exports: the
// tab's states by kind and contents, what each kind sends and saves under which name, the
// period's loads (custom, presets in a row, answers out of order, failures), remote changes.
#include <gtest/gtest.h>

#include <QtTest/qtest.h>
#include <QtWidgets/qapplication.h>
#include <QtWidgets/qlabel.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client_foundation/errors/error_messages.h"
#include "client_foundation/files/file_exporter.h"
#include "client_foundation/formatting/formats.h"
#include "design_system/actions.h"
#include "design_system/feedback.h"
#include "design_system/layout.h"
#include "design_system/navigation.h"
#include "design_system/selection.h"
#include "design_system/theme.h"
#include "fake_core.h"
#include "l10n/generated/app_localizations.h"
#include "modules/procedure_log/presentation/labels/procedure_log_labels.h"
#include "modules/procedure_log/presentation/export/export_controller.h"
#include "modules/procedure_log/presentation/export/export_page.h"
#include "modules/procedure_log/presentation/tests/logbook_services.h"
#include "ui_test.h"

namespace client::procedure_log {
namespace {

using api::Fn;
using client::testing::deliver;
using client::testing::FakeCore;

api::CalendarDate day(int year, unsigned month, unsigned d) { return api::CalendarDate{year, month, d}; }
// Fixed dates, so nothing here depends on the day the tests run. SetUp() makes it the controller's
// period, and both dates reappear in the file names expected below.
const api::DateRange kYearToDate{day(2026, 1, 1), day(2026, 12, 15)};

// The save dialog as the test answers it: every file offered is kept; the answer waits.
struct FakeFiles : FileExporter {
  // answer() leaves this list alone, so a test that counts the files has to clear it between two
  // exports.
  std::vector<ExportFile> offered;
  // One callback per file offered, in the same order; until answer() runs it, the controller is
  // still waiting for its save dialog.
  std::vector<std::function<void(Saved)>> pending;
  void exportFile(ExportFile file, QWidget*, std::function<void(Saved)> done) override {
    offered.push_back(std::move(file));
    pending.push_back(std::move(done));
  }
  // Ends the oldest waiting dialog. The callback leaves the list before it runs, so an export
  // started from inside it can add its own without disturbing this one. A failed ASSERT here
  // returns from the helper alone, not from the test calling it.
  void answer(Saved saved) {
    ASSERT_FALSE(pending.empty());
    auto done = std::move(pending.front());
    pending.erase(pending.begin());
    done(std::move(saved));
  }
};

// Members are built in the order written and destroyed in reverse: the controller comes last, so
// the repository, the files and the core it works with outlive it.
struct ExportRig : ::testing::Test {
  logbook_testing::LogbookServices services;
  FakeCore& core = services.core;
  ExportRepository exports{core.client()};
  FakeFiles files;
  std::optional<FakeCore::Pending<Fn::watch_remote_changes>> remote;
  std::unique_ptr<ExportController> controller;

  void SetUp() override {
    services.monitor.start();
    // The watch is answered before the controller exists, and its call is kept because a test
    // later pushes remote changes through it.
    remote = core.take<Fn::watch_remote_changes>();
    remote->answer();
    deliver();
    // The renderer stands in for the real report: it writes "%PDF " and the report's procedure
    // count, so a count of 12 gives "%PDF 12" and shows that the core's answer reached the saved
    // bytes.
    controller = std::make_unique<ExportController>(
        exports, services.entries, files, [](const AppFormats&) -> result::Result<ReportRenderer, ReportFailure> {
          return ReportRenderer([](const api::AnalyticsReport& report, const QDateTime&) {
            return result::Result<QByteArray, ReportFailure>(
                QByteArray("%PDF ") + QByteArray::number(report.procedures.value));
          });
        });
    // The order matters: the counts are asked for only once the period is known. Each test then
    // starts from 12 interventions and 30 acts over kYearToDate.
    resolve(kYearToDate);
    answerPreview(12, 30);
  }
  // dispose() comes while everything the controller refers to is still alive.
  void TearDown() override { controller->dispose(); }

  // Answers the oldest waiting request for a preset's dates, then deliver() lets the answer reach
  // the controller. It fails if the controller asked for nothing.
  void resolve(const api::DateRange& range) {
    auto call = core.take<Fn::resolve_timeframe>();
    ASSERT_TRUE(call);
    call->answer(range);
    deliver();
  }
  void answerPreview(std::uint32_t procedures, std::uint32_t acts) {
    auto call = core.take<Fn::export_preview>();
    ASSERT_TRUE(call);
    call->answer(api::ExportPreview{procedures, acts});
    deliver();
  }
};

TEST_F(ExportRig, TheTabFollowsTheKindAndContentsWithoutReloadingTheCounts) {
  ExportTab tab(*controller, false);
  // Counted after SetUp() has had its own preview, so any later increase would come from switching
  // kinds or sections.
  const std::size_t previews = core.count(Fn::export_preview);
  struct Case {
    const char* name;
    ExportKind kind;
    std::vector<ExportSection> sections;
    bool patientNotice, comparison, problem, enabled;
    QString summary;
  };
  using S = ExportSection;
  // Sections matter to the spreadsheet alone: a CSV with none ticked can still be exported, and
  // the PDF keeps its comparison with just the acts ticked. The summary adds the acts only for a
  // spreadsheet that includes them: "12 interventions · 30 actes" against "12 interventions".
  const Case cases[] = {
      {"spreadsheet, all", ExportKind::excel, {S::journal, S::acts, S::statistics}, true, true, false, true,
       u"12 interventions · 30 actes"_qs},
      {"statistics only", ExportKind::excel, {S::statistics}, false, true, false, true, u"12 interventions"_qs},
      {"acts only", ExportKind::excel, {S::acts}, true, false, false, true, u"12 interventions · 30 actes"_qs},
      {"nothing ticked", ExportKind::excel, {}, false, false, true, false, u"12 interventions"_qs},
      {"csv", ExportKind::csv, {}, true, false, false, true, u"12 interventions"_qs},
      {"pdf", ExportKind::pdf, {S::acts}, false, true, false, true, u"12 interventions"_qs},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    controller->setKind(c.kind);
    // toggleSection() flips, and the ticks carry over from the case before, so only the sections
    // that differ are toggled. From all three to statistics only, that means journal and acts.
    for (ExportSection s : kExportSections)
      if (controller->hasSection(s) != (std::find(c.sections.begin(), c.sections.end(), s) != c.sections.end()))
        controller->toggleSection(s);
    // The tab is never shown, so isVisible() would be false for every widget; isHidden() tells
    // whether the tab itself hid it.
    EXPECT_EQ(!tab.patientNotice()->isHidden(), c.patientNotice);
    EXPECT_EQ(!tab.comparisonCard()->isHidden(), c.comparison);
    EXPECT_EQ(!tab.sectionsCard()->isHidden(), c.kind == ExportKind::excel);
    EXPECT_EQ(!tab.sectionsProblem()->isHidden(), c.problem);
    EXPECT_EQ(tab.exportButton()->isEnabled(), c.enabled);
    EXPECT_EQ(tab.summary()->text(), c.summary);
    EXPECT_EQ(tab.formatDescription()->text(), ProcedureLogLabels::of().exportKindDescription(c.kind));
  }
  EXPECT_EQ(core.count(Fn::export_preview), previews) << "kinds and contents never reload the counts";

  // A period without interventions: nothing to export, whatever the kind.
  controller->refreshPreview();
  EXPECT_TRUE(tab.summary()->text().isEmpty()) << "nothing while loading";
  answerPreview(0, 0);
  for (ExportKind kind : kExportKinds) {
    controller->setKind(kind);
    EXPECT_EQ(tab.summary()->text(), u"Aucune intervention sur cette période"_qs);
    EXPECT_FALSE(tab.exportButton()->isEnabled());
  }
  controller->refreshPreview();
  answerPreview(1, 0);
  // The last case above left the acts ticked, which is why the spreadsheet's summary mentions
  // them, here as "aucun acte" beside a singular "1 intervention".
  controller->setKind(ExportKind::excel);
  EXPECT_EQ(tab.summary()->text(), u"1 intervention · aucun acte"_qs);
}

TEST_F(ExportRig, EachKindSendsItsRequestAndSavesUnderItsName) {
  // Chosen before switching kinds: a CSV ignores both.
  controller->setComparison(api::Comparison::previousYear);
  // All sections start ticked, so this takes the acts out and leaves the journal and the
  // statistics: the spreadsheet case expects {true, false, true}, the middle flag being the acts.
  controller->toggleSection(ExportSection::acts);
  struct Case {
    ExportKind kind;
    api::ExportFormat format;
    api::Comparison comparison;
    api::ExportContents contents;
    QString name, mime;
  };
  const Case cases[] = {
      {ExportKind::excel, api::ExportFormat::xlsx, api::Comparison::previousYear, {true, false, true},
       u"interventions_2026-01-01_2026-12-15.xlsx"_qs,
       u"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"_qs},
      {ExportKind::csv, api::ExportFormat::csv, api::Comparison::none, {true, false, false},
       u"interventions_2026-01-01_2026-12-15.csv"_qs, u"text/csv"_qs},
  };
  for (const Case& c : cases) {
    controller->setKind(c.kind);
    // Three answers in one: empty while the callback has not run, an error if the export failed,
    // otherwise true for a saved file and false for a cancelled dialog.
    std::optional<ExportOutcome> outcome;
    controller->exportFile(AppFormats::of(), nullptr, [&](ExportOutcome o) { outcome = std::move(o); });
    EXPECT_TRUE(controller->exporting());
    EXPECT_FALSE(controller->canExport()) << "one export at a time";
    auto call = core.take<Fn::export_procedures>();
    ASSERT_TRUE(call);
    EXPECT_EQ(call->args().input.range, kYearToDate);
    EXPECT_EQ(call->args().input.format, c.format);
    EXPECT_EQ(call->args().input.comparison, c.comparison);
    EXPECT_EQ(call->args().input.contents, c.contents);
    call->answer(std::vector<std::uint8_t>{1, 2, 3});
    deliver();
    ASSERT_EQ(files.offered.size(), 1u);
    EXPECT_EQ(files.offered[0].fileName, c.name);
    EXPECT_EQ(files.offered[0].mimeType, c.mime);
    EXPECT_EQ(files.offered[0].bytes, (FileBytes{1, 2, 3}));
    files.answer(FileExporter::Saved(true));
    ASSERT_TRUE(outcome && *outcome);
    EXPECT_TRUE(**outcome);
    EXPECT_FALSE(controller->exporting());
    // Emptied so that the next round counts one file again, and so that the wait for the PDF below
    // cannot be satisfied by an earlier file.
    files.offered.clear();
  }

  // The report: the statistics of the period with the comparison and no cross filter.
  controller->setKind(ExportKind::pdf);
  std::optional<ExportOutcome> outcome;
  controller->exportFile(AppFormats::of(), nullptr, [&](ExportOutcome o) { outcome = std::move(o); });
  auto analytics = core.take<Fn::analytics>();
  ASSERT_TRUE(analytics);
  EXPECT_EQ(analytics->args().input.range, kYearToDate);
  // The CSV export sent no comparison but did not reset the choice, so the report still gets the
  // previous year.
  EXPECT_EQ(analytics->args().input.comparison, api::Comparison::previousYear);
  EXPECT_TRUE(analytics->args().input.filters.empty());
  api::AnalyticsReport report;
  report.procedures.value = 12;
  analytics->answer(report);
  deliver();
  // The rendered report may arrive after deliver() has returned, so the event loop runs until the
  // file is offered, for 10 s at most.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !files.offered.empty(); }, 10000));
  EXPECT_EQ(files.offered[0].fileName, u"interventions_2026-01-01_2026-12-15.pdf"_qs);
  EXPECT_EQ(files.offered[0].mimeType, u"application/pdf"_qs);
  EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(files.offered[0].bytes.data()),
                       static_cast<int>(files.offered[0].bytes.size())),
            QByteArray("%PDF 12"));
  // Cancelled: nothing to say, and the button is back.
  files.answer(FileExporter::Saved(false));
  ASSERT_TRUE(outcome && *outcome);
  EXPECT_FALSE(**outcome);
  EXPECT_TRUE(controller->canExport());
}

TEST_F(ExportRig, AFailedExportEndsTheBusyStateAndSaysWhy) {
  ExportTab tab(*controller, false);
  // A child of the tab, which deletes it. It is not passed to the tab in any other way, and the
  // messages of exportNow() are read from it.
  auto* messenger = new SnackBarHost(&tab);
  tab.exportNow();
  EXPECT_TRUE(tab.exportButton()->busy());
  core.take<Fn::export_procedures>()->fail(api::CoreErrorCode::invalidInput);
  deliver();
  EXPECT_FALSE(tab.exportButton()->busy());
  EXPECT_TRUE(tab.exportButton()->isEnabled());
  EXPECT_EQ(messenger->message(), errorMessage(api::CoreError{api::CoreErrorCode::invalidInput, {}, {}, {}},
                                               AppLocalizations::fr()));
  // A file that cannot be written is no core error.
  tab.exportNow();
  core.take<Fn::export_procedures>()->answer(std::vector<std::uint8_t>{1});
  deliver();
  // The user gets a general sentence, without the path or the reason carried by the error.
  files.answer(result::unexpected(FileError(FileAccessError{u"/x"_qs, u"denied"_qs})));
  EXPECT_EQ(messenger->message(), u"L’export a échoué."_qs);
  tab.exportNow();
  core.take<Fn::export_procedures>()->answer(std::vector<std::uint8_t>{1});
  deliver();
  files.answer(FileExporter::Saved(true));
  EXPECT_EQ(messenger->message(), u"Export enregistré"_qs);
}

TEST_F(ExportRig, OnlyTheNewestPeriodLands) {
  // Presets in a row, answered out of order: the last one chosen wins.
  controller->selectPreset(api::TimeframePreset::thisMonth);
  controller->selectPreset(api::TimeframePreset::lastYear);
  EXPECT_EQ(controller->selection().preset, api::TimeframePreset::lastYear) << "shown at once";
  // Calls are taken in the order they were made, so this is the first preset's, answered last on
  // purpose. Its December 2026 dates must not replace those of 2025.
  auto thisMonth = core.take<Fn::resolve_timeframe>();
  auto lastYear = core.take<Fn::resolve_timeframe>();
  lastYear->answer(api::DateRange{day(2025, 1, 1), day(2025, 12, 31)});
  deliver();
  thisMonth->answer(api::DateRange{day(2026, 12, 1), day(2026, 12, 31)});
  deliver();
  EXPECT_EQ(controller->period(), (api::DateRange{day(2025, 1, 1), day(2025, 12, 31)}));
  // Left unanswered for now, to become the outdated answer further down.
  auto older = core.take<Fn::export_preview>();
  EXPECT_EQ(older->args().range, *controller->period());
  EXPECT_FALSE(core.waiting(Fn::export_preview));

  // A remote change of the register reloads; the older answer arriving last is dropped.
  remote->push(std::string("system"));
  deliver();
  EXPECT_FALSE(core.waiting(Fn::export_preview));
  remote->push(std::string("procedure_log.entries"));
  deliver();
  auto newer = core.take<Fn::export_preview>();
  newer->answer(api::ExportPreview{4, 5});
  deliver();
  // Even a failure is dropped when it belongs to an outdated request: the counts stay at 4 and no
  // error appears.
  older->fail(api::CoreErrorCode::storage);
  deliver();
  EXPECT_EQ(controller->preview()->procedures, 4u);
  EXPECT_FALSE(controller->previewError());

  // A custom period ending before it starts: no call, no counts, nothing to export.
  controller->setStart(QDate(2026, 3, 1));
  controller->setEnd(QDate(2026, 2, 1));
  EXPECT_FALSE(controller->selection().preset);
  EXPECT_FALSE(controller->period());
  EXPECT_FALSE(controller->preview());
  EXPECT_FALSE(controller->canExport());
  controller->setEnd(QDate(2026, 3, 31));
  // Neither of the two steps above may have asked for counts, or that earlier call would be taken
  // here instead of the one for 1 to 31 March.
  core.take<Fn::export_preview>()->fail(api::CoreErrorCode::locked);
  deliver();
  // Built after the failure, so the tab has to read the error from the controller's current state
  // rather than from a change notice.
  ExportTab tab(*controller, true);
  EXPECT_EQ(tab.summary()->text(), errorMessage(api::CoreError{api::CoreErrorCode::locked, {}, {}, {}},
                                                AppLocalizations::fr()));
  EXPECT_FALSE(tab.exportButton()->isEnabled());
}

TEST_F(ExportRig, APresetWhoseDatesCannotBeHadSaysWhy) {
  ExportTab tab(*controller, false);
  controller->selectPreset(api::TimeframePreset::last12Months);
  core.take<Fn::resolve_timeframe>()->fail(api::CoreErrorCode::locked);
  deliver();
  // The 12 interventions of the former period must not stay on display under the new preset.
  // Without dates, no counts are requested either.
  EXPECT_EQ(tab.summary()->text(), errorMessage(api::CoreError{api::CoreErrorCode::locked, {}, {}, {}},
                                                AppLocalizations::fr()));
  EXPECT_FALSE(tab.exportButton()->isEnabled());
  EXPECT_FALSE(core.waiting(Fn::export_preview));
}

TEST(ExportNames, DatesOnFourDigitYearsAndTwoDigitMonthsAndDays) {
  EXPECT_EQ(exportFileName(kYearToDate, ExportKind::excel), u"interventions_2026-01-01_2026-12-15.xlsx"_qs);
  // Year 999 is padded to 0999 and month 2 to 02, while 1000 and 11 stay as they are.
  EXPECT_EQ(exportFileName({day(999, 2, 3), day(1000, 11, 9)}, ExportKind::csv),
            u"interventions_0999-02-03_1000-11-09.csv"_qs);
}

TEST_F(ExportRig, ThePageOffersItsTabsByEdition) {
  ExportView desktop(*controller, nullptr, nullptr, true, {});
  desktop.resize(900, 700);
  desktop.show();
  EXPECT_EQ(desktop.tab(), DataTab::export_);
  EXPECT_EQ(desktop.tabBar()->heads().size(), 1u);
  // Lets the events queued by show() run before the pictures are taken.
  QCoreApplication::processEvents();
  for (ThemeMode mode : {ThemeMode::light, ThemeMode::dark}) {
    Theme::instance().setMode(mode);
    testing::saveSheet(desktop, 900, 1000, QStringLiteral("data_page_export"));
  }
  // Narrowing the same view from 900 to 400 must switch it to the compact layout, with the export
  // button still reachable.
  desktop.resize(400, 700);
  EXPECT_TRUE(desktop.compact());
  EXPECT_TRUE(desktop.exportTab()->exportButton()->isVisibleTo(&desktop));
  controller->setKind(ExportKind::csv);
  for (ThemeMode mode : {ThemeMode::light, ThemeMode::dark}) {
    Theme::instance().setMode(mode);
    testing::saveSheet(desktop, 400, 1100, QStringLiteral("data_page_export_compact"));
  }
  // The theme is shared by the whole process, so a dark mode left here would carry over into later
  // tests.
  Theme::instance().setMode(ThemeMode::light);
}

}  // namespace
}  // namespace client::procedure_log
