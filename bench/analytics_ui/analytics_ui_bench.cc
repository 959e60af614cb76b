// The dashboard's finance tab at 1200 px after a filter click: the page rebuilt for the new
// selection, then for the new report, and painted; the core's own work is left out (its
// answer is ready before the clock runs). Prints "veldrin-dashboard redraw_ms=… cpu_ms=…"
// (medians of 20 runs; the machine is shared).
#include <QtWidgets/qapplication.h>
#include <QtWidgets/qscrollarea.h>
#include <QtWidgets/qscrollbar.h>

#include <chrono>
#include <cstdio>
#include <vector>

#include "modules/procedure_log/presentation/analytics/analytics_page.h"
#include "modules/procedure_log/presentation/analytics/tests/analytics_fixture.h"
#include "../timing.h"

namespace pl = client::procedure_log;

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  pl::logbook_testing::LogbookServices services;
  auto& core = services.core;
  pl::AnalyticsController dashboard(services.entries, services.profile);
  pl::AnalyticsPage page(dashboard);
  page.resize(1200 + 2 * 24 + page.scrollArea()->verticalScrollBar()->sizeHint().width(), 900);
  page.show();
  QApplication::processEvents();

  core.take<api::Fn::resolve_timeframe>()->answer(pl::analytics_testing::range(2025, 1, 1, 2025, 12, 31));
  client::testing::deliver();
  api::AnalyticsReport report = pl::analytics_testing::sampleReport();
  report.series = pl::analytics_testing::points(12, 3, true);
  core.take<api::Fn::analytics>()->answer(report);
  client::testing::deliver();
  dashboard.selectSection(pl::AnalyticsSection::finance);
  QApplication::processEvents();

  api::CrossFilter filter;
  filter.dimension = api::FilterDimension::payment;
  filter.payment = api::PaymentStatus::unpaid;
  // Each run: the click's rebuild and paint, then the answer's; the answer is encoded and
  // posted between the two, off the clock.
  std::vector<double> wall;
  std::vector<double> cpu;
  for (int run = 0; run < 20; ++run) {
    const auto wallStart = std::chrono::steady_clock::now();
    double cpuSpent = -bench::process_cpu_ms();
    dashboard.toggleFilter(filter);
    page.repaint();
    auto wallSpent = std::chrono::steady_clock::now() - wallStart;
    cpuSpent += bench::process_cpu_ms();
    core.take<api::Fn::analytics>()->answer(report);
    const auto answered = std::chrono::steady_clock::now();
    cpuSpent -= bench::process_cpu_ms();
    client::testing::deliver();
    QApplication::processEvents();
    page.repaint();
    wallSpent += std::chrono::steady_clock::now() - answered;
    cpuSpent += bench::process_cpu_ms();
    wall.push_back(std::chrono::duration<double, std::milli>(wallSpent).count());
    cpu.push_back(cpuSpent);
  }
  std::printf("veldrin-dashboard redraw_ms=%.2f cpu_ms=%.2f\n", bench::median(wall), bench::median(cpu));
  dashboard.dispose();
  return page.dashboard() != nullptr ? 0 : 1;
}
