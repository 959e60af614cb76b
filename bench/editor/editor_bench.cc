// A keystroke in "Nom" on an open entry with 10 billed acts, each priced by the quote:
// the field's edit, the controller's update and notification, every card's refresh and
// the repaint that follows, on the UI thread. Prints
// "veldrin-editor keystroke_p50_ms=… keystroke_p99_ms=…" (CPU time of the UI thread; the
// machine is shared).
#include <QtGui/qevent.h>
#include <QtWidgets/qapplication.h>
#include <QtWidgets/qlineedit.h>

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "client_foundation/sync/core_sync_repository.h"
#include "client_foundation/sync/sync_monitor.h"
#include "design_system/forms.h"
#include "fake_core.h"
#include "modules/procedure_log/presentation/billing/billing_profile_store.h"
#include "modules/procedure_log/presentation/catalogs/catalog_store.h"
#include "modules/procedure_log/presentation/editor/procedure_editor_panel.h"

namespace pl = client::procedure_log;
using api::Fn;

namespace {

// CLOCK_THREAD_CPUTIME_ID advances only while the calling thread runs on a processor, so waiting
// and other processes add nothing. Both readings of a span must come from the same thread, and
// work handed to other threads is not counted. 2 s and 500,000 ns give 2000.5.
double threadCpuMs() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// sendEvent runs the handlers before it returns and leaves ownership with the caller, which is why
// both events can live on the stack. A line edit inserts the text, not the key code; shortcuts
// pass no text.
void press(QWidget* target, Qt::Key key, const QString& text = {}, Qt::KeyboardModifiers modifiers = {}) {
  QKeyEvent down(QEvent::KeyPress, key, modifiers, text);
  QApplication::sendEvent(target, &down);
  QKeyEvent up(QEvent::KeyRelease, key, modifiers, text);
  QApplication::sendEvent(target, &up);
}

// Sorts its own copy, so the caller's samples keep their order, and rounds the rank down: with 340
// values, p = 0.99 gives 0.99 * 339 = 335.61 and picks index 335. The vector must hold at least
// one value, since size() - 1 is unsigned.
double percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  const auto at = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1));
  return values[at];
}

}  // namespace

int main(int argc, char** argv) {
  // Set before the QApplication is built, because its constructor picks the platform plugin. The
  // offscreen one needs no display.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  client::testing::FakeCore core;
  client::CoreSyncRepository sync(core.client());
  client::SyncMonitor monitor(sync);
  pl::LocalChanges changes;
  pl::ProcedureLogRepository entries(core.client(), monitor, changes);
  pl::BillingRepository billing(core.client(), monitor, changes);
  pl::CatalogRepository catalogRepository(core.client());
  pl::CatalogStore catalogs(catalogRepository, nullptr);
  pl::BillingProfileStore profile(billing);

  constexpr int kActs = 10;
  std::vector<api::CatalogItem> acts;
  for (int n = 0; n < kActs; ++n) {
    api::CatalogItem item;
    item.id = "act-" + std::to_string(n);
    item.kind = api::CatalogKind::codification;
    item.code = "HMFC00" + std::to_string(n);
    item.label = "Acte facturé numéro " + std::to_string(n);
    item.display = *item.code + " — " + item.label;
    item.official_label = item.label;
    acts.push_back(std::move(item));
  }
  // Empties the queue of catalogue listings whatever their number; kinds other than codification
  // get an empty list.
  while (core.waiting(Fn::list_catalog)) {
    auto call = core.take<Fn::list_catalog>();
    call->answer(call->args().kind == api::CatalogKind::codification ? acts : std::vector<api::CatalogItem>{});
  }
  core.take<Fn::billing_profile>()->answer(api::BillingProfileState{});
  core.take<Fn::billing_redevance>()->answer(api::RedevanceState{});
  client::testing::deliver();

  api::ProcedureInput input;
  input.surgery_date = {2025, 3, 14};
  api::ProcedureQuote quote;
  // The total needs a value before the loop adds to it through the dereference. Ten lines of 10000
  // + n bring it to 100,045.
  quote.ccam_total = 0;
  for (int n = 0; n < kActs; ++n) {
    api::BilledActInput act;
    act.codification_id = acts[static_cast<std::size_t>(n)].id;
    input.acts.push_back(act);
    api::QuoteLine line;
    line.codification_id = act.codification_id.str();
    line.code = acts[static_cast<std::size_t>(n)].code;
    line.in_reference = true;
    line.association = n == 0 ? api::AssociationCode::principal : api::AssociationCode::half;
    line.priced = true;
    line.amount = 10000 + n;
    line.rate = n == 0 ? 1000 : 500;
    line.activities = {{1, "Chirurgie"}, {4, "Anesthésie"}};
    line.modifier_choices = {{"F", "Férié"}, {"U", "Urgence nuit"}};
    quote.lines.push_back(line);
    *quote.ccam_total += line.amount;
  }
  pl::ProcedureEditorController controller("entry", input, true, {}, entries, billing, catalogs, profile);
  // One more catalogue listing and one quote must be waiting once the controller exists. Answering
  // both here means the keystrokes are timed on an entry that already has its prices.
  core.take<Fn::list_catalog>()->answer(acts);
  core.take<Fn::quote_procedure>()->answer(quote);
  client::testing::deliver();

  QWidget window;
  window.resize(540, 1000);
  pl::EditorPanelOptions options;
  options.actions = {pl::EditorAction::duplicate, pl::EditorAction::saveAsTemplate, pl::EditorAction::delete_};
  // The window owns the panel and is declared after the controller, so on return the panel is
  // deleted while the controller still exists.
  auto* panel = new pl::ProcedureEditorPanel(controller, options, &window);
  panel->resize(540, 1000);
  window.show();
  // Keyboard focus goes only to a widget in the active window, and no window manager activates
  // this one.
  QApplication::setActiveWindow(&window);
  QApplication::processEvents();
  auto* patient = panel->cardOf<pl::PatientCard>(pl::EditorSection::patient);
  QLineEdit* name = patient->lastName()->lineEdit();
  name->setFocus();
  // Handles the focus change before the clock starts, so that the first sample holds no set-up
  // work.
  QApplication::processEvents();

  const QString typed = QStringLiteral("Lefèvre-Dumontier");
  std::vector<double> samples;
  for (int round = 0; round < 20; ++round) {
    for (const QChar c : typed) {
      const double start = threadCpuMs();
      press(name, Qt::Key_unknown, QString(c));
      // Repaints are posted, not run at once, so they count only if the event loop turns inside
      // the timed span.
      QApplication::processEvents();
      samples.push_back(threadCpuMs() - start);
    }
    // Stops the run if the field or the controller ignored the typing, as the times would then
    // describe no real edit.
    if (controller.input().patient_last_name != typed.toStdString()) {
      std::fprintf(stderr, "the entry did not follow the keystrokes\n");
      return 1;
    }
    // Select all, then delete, outside the timed span: without it the second round would append to
    // the first and fail the check above.
    press(name, Qt::Key_A, {}, Qt::ControlModifier);
    press(name, Qt::Key_Backspace);
    QApplication::processEvents();
  }
  std::printf("veldrin-editor keystroke_p50_ms=%.3f keystroke_p99_ms=%.3f acts=%d samples=%zu\n",
              percentile(samples, 0.5), percentile(samples, 0.99), kActs, samples.size());
  // Runs while the panel, the stores and the core are all still alive; the locals go only on
  // return.
  controller.dispose();
  return 0;
}
