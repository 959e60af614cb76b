/*
 * Times how long the collection page takes to show a reply of 5,000 rows. The listing is built in
 * memory once, and a shown window holds the page under test. Seven times over, the pending list
 * call is taken from the fake core and answered, then delivery and a forced repaint are timed
 * together. A call must be pending before it can be taken, so the order of reload, take, answer
 * and deliver matters.
 */
#include <QtWidgets/qapplication.h>
#include <QtWidgets/qboxlayout.h>
#include <QtWidgets/qwidget.h>

#include <string>

#include "../timing.h"
#include "finance_figures.h"
#include "modules/procedure_log/presentation/collection/collection_list.h"
#include "modules/procedure_log/presentation/collection/collection_page.h"
#include "modules/procedure_log/presentation/common/highlight_list_view.h"
#include "modules/procedure_log/presentation/tests/logbook_services.h"

namespace pl = client::procedure_log;

namespace bench::finance {

namespace {

api::CollectionListing listingOf(int rows) {
  const char* names[] = {"Durand", "Martin", "Bernard", "Petit", "Robert", "Richard", "Moreau", "Lefebvre"};
  const char* surgeries[] = {"Prothèse totale de hanche", "Arthroscopie du genou", "Cholécystectomie",
                             "Ostéosynthèse du poignet"};
  api::CollectionListing listing;
  for (int n = 0; n < rows; ++n) {
    api::CollectionRow row;
    row.procedure_id = "00000000-0000-4000-8000-" + std::to_string(100000000000 + n);
    row.patient_last_name = names[n % 8];
    row.patient_first_name = "Patient " + std::to_string(n);
    // Days stop at 28, so the date exists in every month.
    row.surgery_date = {2024, static_cast<std::uint32_t>(1 + n % 12), static_cast<std::uint32_t>(1 + n % 28)};
    row.surgeries = {{surgeries[n % 4], api::LimbSide::left}};
    row.pathologies = {"Coxarthrose"};
    // Amounts are in cents and must agree with each other. Row 3 is due 20,003 and has received
    // 5,000, so its balance and outstanding are 15,003 and it is partial. Row 4 has received
    // nothing and owes all 20,004.
    const std::int64_t due = 20'000 + n;
    row.payment_summary.expected_cents = due;
    row.payment_summary.received_cents = n % 3 == 0 ? 5'000 : 0;
    row.payment_summary.balance_cents = due - row.payment_summary.received_cents;
    row.payment_summary.outstanding_cents = *row.payment_summary.balance_cents;
    row.payment_summary.status = n % 3 == 0 ? api::PaymentStatus::partial : api::PaymentStatus::unpaid;
    row.payment_summary.suggestions = {{std::nullopt, *row.payment_summary.balance_cents}};
    if (n % 50 == 0) row.near_match = api::PaymentSuggestion{api::PaymentKind::overFee, due};
    listing.outstanding_cents += row.payment_summary.outstanding_cents;
    listing.rows.push_back(std::move(row));
  }
  listing.awaiting_count = static_cast<std::uint32_t>(rows);
  listing.searched_amount = 20'000;
  listing.today = {2025, 4, 2};
  return listing;
}

}  // namespace

double collectionMs() {
  pl::logbook_testing::LogbookServices services;
  pl::CollectionRepository collection(services.core.client(), services.changes);
  pl::CollectionController controller(collection, services.entries);
  QWidget window;
  window.resize(1280, 800);
  auto* layout = new QVBoxLayout(&window);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* view = new pl::CollectionView(controller, &window);
  layout->addWidget(view);
  window.show();
  // Lays out and paints the empty window now, so that work stays out of the first run.
  QApplication::processEvents();

  const api::CollectionListing listing = listingOf(5000);
  RunTimes times;
  for (int run = 0; run < 7; ++run) {
    // The first run answers the request already pending from opening the page. Later runs have to
    // ask again.
    if (run > 0) controller.reload();
    auto call = services.core.take<api::Fn::list_collection>();
    // The reply is encoded and posted as the core posts it; the clock starts once it is there.
    call->answer(listing);
    times.start();
    client::testing::deliver();
    view->list()->viewport()->repaint();
    times.stop();
  }
  controller.dispose();
  // Read after the last run: a model with fewer than 5,000 rows turns the figure into -1, which
  // makes the program exit with 1.
  return view->model()->rowCount() >= 5000 ? times.wall_median() : -1;
}

}  // namespace bench::finance
