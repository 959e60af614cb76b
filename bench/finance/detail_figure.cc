/*
 * Measures the accounting page's detail table, both its first paint after a report arrives and its
 * repaint while scrolling. A synthetic report is built once, then answered to the page through the
 * fake core as often as the page asks. An event filter on the application tells when the table is
 * painted, which ends each first-paint timing. The scrolling is timed afterwards on the same
 * loaded page, and any failed check gives -1 for both figures.
 */
#include <QtCore/qcoreapplication.h>
#include <QtWidgets/qlistview.h>
#include <QtWidgets/qscrollarea.h>
#include <QtWidgets/qscrollbar.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "client_foundation/files/file_exporter.h"
#include "finance_figures.h"
#include "modules/procedure_log/presentation/accounting/accounting_controller.h"
#include "modules/procedure_log/presentation/accounting/accounting_page.h"
#include "modules/procedure_log/presentation/accounting/tests/accounting_totals.h"
#include "modules/procedure_log/presentation/tests/logbook_services.h"

namespace pl = client::procedure_log;

namespace bench::finance {

namespace {

constexpr int kRows = 10'000;

// A year of 10,000 procedures by month, the clinic fee going from 10 % to 12 % in July; some
// without over-fee, some incomplete or without a known tariff, a third paid.
api::AccountingReport yearReport() {
  const char* names[] = {"Durand", "Martin", "Bernard", "Petit", "Robert", "Richard", "Moreau", "Lefebvre"};
  api::AccountingReport report;
  report.range = {{2025, 1, 1}, {2025, 12, 31}};
  report.grouping = api::AccountingGrouping::month;
  report.rate_min = 1000;
  report.rate_max = 1200;
  constexpr std::uint32_t kLastDay[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  for (std::uint32_t month = 1; month <= 12; ++month) {
    api::AccountingGroup group;
    group.start = {2025, month, 1};
    group.end = {2025, month, kLastDay[month - 1]};
    group.rate_min = group.rate_max = month < 7 ? 1000 : 1200;
    // Each month's end is the next month's start, so integer division neither drops nor repeats a
    // row. January gets rows 0 to 832, February 833 to 1,665, and December ends at 9,999.
    const int first = kRows * static_cast<int>(month - 1) / 12;
    const int last = kRows * static_cast<int>(month) / 12;
    for (int n = first; n < last; ++n) {
      api::AccountingRow row;
      row.id = "00000000-0000-4000-8000-" + std::to_string(100000000000 + n);
      // Spreads the month's rows over days 1 to 28. In January the last row gives 832 * 28 / 833 =
      // 27, so day 28.
      row.surgery_date = {2025, month, static_cast<std::uint32_t>(1 + (n - first) * 28 / (last - first))};
      row.last_name = names[n % 8];
      row.first_name = "Patient " + std::to_string(n);
      if (n % 4 != 0) row.over_fee = 15'000 + n % 700;
      row.ccam = 20'000 + n % 3'000;
      row.total = row.ccam + row.over_fee.value_or(0);
      row.redevance_rate = group.rate_max;
      // The rate is in hundredths of a percent and the division drops fractions of a cent. Row 1
      // has 20,001 + 15,001 = 35,002, at 1000 that is 3,500, leaving a net of 31,502.
      row.redevance = row.total * row.redevance_rate / 10'000;
      row.net = row.total - row.redevance;
      row.received = n % 3 == 0 ? row.total : 0;
      row.outstanding = row.total - row.received;
      row.payment = n % 3 == 0 ? api::PaymentStatus::paid : api::PaymentStatus::unpaid;
      row.complete = n % 37 != 0;
      row.priced = n % 53 != 0;
      // Both totals are fed from the same row, and before it is moved into the group, since its
      // contents can't be relied on afterwards.
      pl::addToTotals(group.totals, row);
      pl::addToTotals(report.totals, row);
      group.rows.push_back(std::move(row));
    }
    report.groups.push_back(std::move(group));
  }
  report.receipts.payments = static_cast<std::uint32_t>(report.totals.procedures / 3);
  report.receipts.total = report.totals.received;
  report.receipts.ccam = report.totals.received;
  return report;
}

// Saves nothing: the figures never export.
struct NoExporter : client::FileExporter {
  void exportFile(client::ExportFile, QWidget*, std::function<void(Saved)>) override {}
};

// Notes when the detail list's viewport has been painted.
class PaintWatch : public QObject {
 public:
  bool painted = false;
  // The viewport is recognised by its parent's object name. The flag goes up when the paint event
  // arrives, before the widget handles it, but processEvents returns only once the painting is
  // done. Returning false lets the event through.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint && watched->parent() != nullptr &&
        watched->parent()->objectName() == QStringLiteral("accounting.entries.view"))
      painted = true;
    return false;
  }
};

double nowMs() {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Takes a copy, so the caller's samples keep their order. The index is rounded down and held to
// the last sample: 7 samples at 0.5 give the fourth smallest, 600 at 0.99 the 595th. There must be
// at least one sample.
double quantile(std::vector<double> samples, double q) {
  std::sort(samples.begin(), samples.end());
  return samples[std::min(samples.size() - 1, static_cast<std::size_t>(q * static_cast<double>(samples.size())))];
}

}  // namespace

DetailFigures detailMs() {
  pl::logbook_testing::LogbookServices services;
  pl::AccountingRepository accounting(services.core.client());
  NoExporter exporter;
  const api::AccountingReport report = yearReport();
  PaintWatch watch;
  QCoreApplication::instance()->installEventFilter(&watch);

  pl::AccountingController controller(accounting, services.entries, services.profile, exporter);
  pl::AccountingPage page(controller);
  page.resize(1400, 900);
  page.show();
  // The page asks for its timeframe first. That answer is delivered before the report call is
  // taken.
  services.core.take<api::Fn::resolve_timeframe>()->answer(report.range);
  client::testing::deliver();
  controller.setTab(pl::AccountingTab::detail);
  // Encoded and decoded as the core's worker does it; the clock starts once it is posted.
  const auto answered = [&] {
    services.core.take<api::Fn::accounting_report>()->answer(report);
    // Cleared just before delivery, so a paint left over from earlier can't end the timing.
    watch.painted = false;
    const double start = nowMs();
    client::testing::deliver();
    // The paint may need several turns of the event loop. After 100 turns without one, the result
    // is -1 instead of an endless wait.
    for (int spin = 0; !watch.painted && spin < 100; ++spin) QCoreApplication::processEvents();
    return watch.painted ? nowMs() - start : -1;
  };
  // An untimed first load, so that the table exists before the rounds look for it.
  answered();
  auto* scroll = page.findChild<QScrollArea*>(QStringLiteral("accounting.scroll"));
  QScrollBar* bar = scroll->verticalScrollBar();
  // Looked up again at each use, so no pointer to the table is kept across a reload.
  const auto table = [&] { return page.findChild<QListView*>(QStringLiteral("accounting.entries.view")); };

  // Scrolled down to the table, as the user reads it, when a change reloads the report: from
  // the answer's arrival to the table painted again.
  std::vector<double> firstPaints;
  for (int round = 0; round < 7; ++round) {
    if (table() == nullptr) return {-1, -1};
    // The table's top in the scrolled widget's coordinates, less 200 px, so the table starts a
    // little below the top edge of the view.
    bar->setValue(table()->mapTo(scroll->widget(), QPoint(0, 0)).y() - 200);
    QCoreApplication::processEvents();
    controller.reload();
    const double painted = answered();
    if (painted < 0) return {-1, -1};
    firstPaints.push_back(painted);
  }

  // A page of scrolling at a time, down the whole detail and round again.
  std::vector<double> scrolls;
  const int step = scroll->viewport()->height();
  for (int i = 0; i < 600; ++i) {
    // Jumps to the top when a full step would pass the end. With a step of 800 and a maximum of
    // 2,000 the positions are 0, 800, 1,600, then 0 again.
    const int next = bar->value() + step > bar->maximum() ? 0 : bar->value() + step;
    const double start = nowMs();
    bar->setValue(next);
    // repaint() paints before it returns, so the cost falls inside the interval. update() would
    // only queue it.
    scroll->viewport()->repaint();
    scrolls.push_back(nowMs() - start);
  }
  if (getenv("DETAIL_SHOT")) page.grab().save(QStringLiteral("/tmp/wt80-detail.png"));
  // Checked before dispose(). The count must exceed 10,000, so a model with exactly one row per
  // entry and nothing more does not pass.
  const bool whole = table() != nullptr && table()->model()->rowCount() > kRows;
  controller.dispose();
  QCoreApplication::instance()->removeEventFilter(&watch);
  if (!whole) return {-1, -1};
  return {quantile(firstPaints, 0.5), quantile(scrolls, 0.99)};
}

}  // namespace bench::finance
