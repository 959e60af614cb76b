// The to-do list over 10,000 entries of which 2,000 need attention: from the listing's
// reply reaching the GUI thread to the page showing its first rows painted (the answer
// decoded, the rows laid out, the model reset, the list painted). Prints
// "veldrin-todo first_rows_ms=… cpu_ms=… rows=…" (medians over runs; the machine is shared).
#include <QtWidgets/qapplication.h>
#include <QtWidgets/qboxlayout.h>

#include <cstdio>
#include <string>
#include <vector>

#include "modules/procedure_log/presentation/tests/logbook_services.h"
#include "modules/procedure_log/presentation/todo/todo_list.h"
#include "modules/procedure_log/presentation/todo/todo_page.h"
#include "../timing.h"

namespace pl = client::procedure_log;

namespace {

api::AttentionListing listingOf(int rows) {
  const char* names[] = {"Durand", "Martin", "Bernard", "Petit", "Robert", "Richard", "Moreau", "Lefebvre"};
  const char* surgeries[] = {"Prothèse totale de hanche", "Arthroscopie du genou", "Cholécystectomie",
                             "Ostéosynthèse du poignet"};
  api::AttentionListing listing;
  for (int n = 0; n < rows; ++n) {
    api::AttentionRow row;
    row.procedure.id = "00000000-0000-4000-8000-" + std::to_string(100000000000 + n);
    row.procedure.input.patient_last_name = names[n % 8];
    row.procedure.input.patient_first_name = "Patient " + std::to_string(n);
    row.procedure.input.surgery_date = {2024, static_cast<std::uint32_t>(1 + n % 12), static_cast<std::uint32_t>(1 + n % 28)};
    row.procedure.labels.surgeries = {{surgeries[n % 4], api::LimbSide::left}};
    row.procedure.labels.pathologies = {"Coxarthrose"};
    row.procedure.payment_summary.outstanding_cents = 4500 + n;
    api::AttentionItem item;
    item.key = "follow_up";
    item.kind = api::AttentionKind::followUp;
    item.severity = api::ComplianceSeverity::warning;
    item.ignorable = true;
    row.open_items.push_back(item);
    if (n % 3 == 0) {
      item.key = "payment";
      item.kind = api::AttentionKind::payment;
      row.open_items.push_back(item);
    }
    if (n % 5 == 0) {
      item.key = "acts";
      item.kind = api::AttentionKind::actsMissing;
      item.severity = api::ComplianceSeverity::danger;
      row.open_items.push_back(item);
    }
    listing.rows.push_back(std::move(row));
  }
  listing.counts.all = static_cast<std::uint32_t>(rows);
  listing.counts.follow_up = static_cast<std::uint32_t>(rows);
  listing.has_billing_profile = true;
  return listing;
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  pl::logbook_testing::LogbookServices services;
  auto& core = services.core;
  pl::TodoController todo(services.attention, services.entries, services.catalogs, services.billing,
                          services.profile);

  QWidget window;
  window.resize(1280, 800);
  auto* layout = new QVBoxLayout(&window);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* view = new pl::TodoView(todo, services.profile, nullptr, pl::todoCard, &window);
  layout->addWidget(view);
  window.show();
  QApplication::processEvents();

  const api::AttentionListing listing = listingOf(2000);
  bench::RunTimes times;
  for (int run = 0; run < 7; ++run) {
    if (run > 0) todo.reload();
    auto call = core.take<api::Fn::list_attention>();
    // The reply is encoded and posted as the core posts it; the clock starts once it is there.
    call->answer(listing);
    times.start();
    client::testing::deliver();
    view->list()->viewport()->repaint();
    times.stop();
  }
  const int shown = view->model()->rowCount();
  std::printf("veldrin-todo first_rows_ms=%.2f cpu_ms=%.2f rows=%d\n", times.wall_median(), times.cpu_median(), shown);
  todo.dispose();
  return shown == 2000 ? 0 : 1;
}
