/*
 * Loads the accounting report for a chosen period and grouping, and exports it to a file. A new
 * grouping, a new date, a remote change or a billing profile change leads to `reload`, which
 * numbers its requests so that only the newest answer is applied. An export goes from the
 * repository's bytes to the file exporter and reports its outcome through the caller's callback.
 * The label functions supply the menu texts, file names and headings that go with each kind of
 * export.
 */
#include "modules/procedure_log/presentation/accounting/accounting_controller.h"

#include <QtCore/qpointer.h>

#include <utility>

#include "client_foundation/files/file_exporter.h"
#include "client_foundation/formatting/formats.h"
#include "modules/procedure_log/presentation/billing/billing_profile_store.h"
#include "modules/procedure_log/presentation/labels/procedure_log_labels.h"

namespace client::procedure_log {

namespace {

// The export labels are `std::string`, so the UTF-16 literals are converted to UTF-8.
std::vector<std::string> utf8(std::initializer_list<const char16_t*> texts) {
  std::vector<std::string> out;
  out.reserve(texts.size());
  for (const char16_t* text : texts) out.push_back(QString::fromUtf16(text).toStdString());
  return out;
}

}  // namespace

// ---------------------------------------------------------------- labels

QString AccountingLabels::menuText(AccountingExportKind kind) {
  switch (kind) {
    case AccountingExportKind::workbook: return QStringLiteral("Excel (récapitulatif et détail)");
    case AccountingExportKind::summaryCsv: return QStringLiteral("CSV du récapitulatif");
    case AccountingExportKind::detailCsv: return QStringLiteral("CSV du détail");
  }
  // Reached only with a value outside the enum. Without a `default`, compilers can warn when a new
  // kind is not handled.
  return {};
}

ExportKind AccountingLabels::fileKindOf(AccountingExportKind kind) {
  return kind == AccountingExportKind::workbook ? ExportKind::excel : ExportKind::csv;
}

api::AccountingContents AccountingLabels::contentsOf(AccountingExportKind kind) {
  switch (kind) {
    // The first flag asks for the summary and the second for the detail, as the two CSV cases
    // show.
    case AccountingExportKind::workbook: return {true, true};
    case AccountingExportKind::summaryCsv: return {true, false};
    case AccountingExportKind::detailCsv: return {false, true};
  }
  return {};
}

QString AccountingLabels::accountingFileNameOf(AccountingExportKind kind) {
  switch (kind) {
    case AccountingExportKind::workbook: return QStringLiteral("comptabilite");
    case AccountingExportKind::summaryCsv: return QStringLiteral("comptabilite-recapitulatif");
    case AccountingExportKind::detailCsv: return QStringLiteral("comptabilite-detail");
  }
  return {};
}

QString AccountingLabels::fileName(AccountingExportKind kind, const api::DateRange& range) {
  const auto iso = [](const api::CalendarDate& date) {
    const auto day = calendarDay(date);
    // A date that cannot be converted leaves its part of the name empty; the name is still built.
    return day ? CalendarDateConversion::iso(*day) : QString();
  };
  return accountingFileNameOf(kind) + QLatin1Char('_') + iso(range.start) + QLatin1Char('_') + iso(range.end) +
         QLatin1Char('.') + ExportKinds::extension(fileKindOf(kind));
}

api::AccountingExportLabels AccountingLabels::accountingExportLabels() {
  const ProcedureLogLabels labels = ProcedureLogLabels::of();
  // Headings are plain lists without keys, so their order carries the meaning: 11 for the summary
  // and 13 for the detail.
  api::AccountingExportLabels out;
  out.summary.title = "Récapitulatif";
  out.summary.columns = utf8({u"Début", u"Fin", u"Interventions", u"Dépassements", u"Total CCAM", u"Total",
                              u"Taux de redevance", u"Redevance", u"Total net", u"Encaissé", u"À encaisser"});
  out.detail.title = "Détail";
  out.detail.columns =
      utf8({u"Date de l’intervention", u"Nom", u"Prénom", u"Dépassement d’honoraires", u"Tarif CCAM", u"Total",
            u"Taux de redevance", u"Redevance", u"Total net", u"Facturation", u"Encaissé", u"À encaisser", u"Paiement"});
  out.total_label = "Total";
  out.billing_complete = "Complète";
  out.billing_pending = QStringLiteral("À compléter").toStdString();
  // The list has no keys either, so the order unpaid, partial, paid must be kept.
  for (const api::PaymentStatus status : {api::PaymentStatus::unpaid, api::PaymentStatus::partial, api::PaymentStatus::paid})
    out.payment_statuses.push_back(labels.paymentStatus(status).toStdString());
  out.decimal_separator = ",";
  out.date_format = "dd/mm/yyyy";
  return out;
}

// ---------------------------------------------------------------- controller

AccountingController::AccountingController(AccountingRepository& accounting, ProcedureLogRepository& entries,
                                           BillingProfileStore& profile, FileExporter& exporter, QObject* parent)
    : ChangeNotifier(parent), accounting_(accounting), entries_(entries), profile_(profile), exporter_(exporter) {
  remote_ = entries_.remoteChanges();
  connect(remote_.get(), &RemoteChangeSubscription::changed, this, [this] { reload(); });
  profileChanged_ = connect(&profile_, &Listenable::changed, this, [this] { reload(); });
  // Comes after the connections and sets the starting period to the year to date.
  selectPreset(api::TimeframePreset::yearToDate);
}

void AccountingController::reload() {
  if (disposed()) return;
  const std::optional<api::DateRange> range = selection_.range();
  // Taken before the range check, so that clearing the period also makes requests still under way
  // stale.
  const std::uint64_t load = ++loads_;
  // Having no complete period is not an error: the report and any earlier error are cleared and
  // nothing is requested.
  if (!range) {
    report_.reset();
    ++reportVersion_;
    error_.reset();
    loading_ = false;
    notifyListeners();
    return;
  }
  // Loading shows only when there is no report yet; during a refresh the old one stays in place.
  loading_ = !report_.has_value();
  notifyListeners();
  accounting_.report({*range, grouping_}, this, [this, load](api::CallResult<api::AccountingReport> result) {
    // A stale answer leaves everything as the newer load set it, the spinner included.
    if (disposed() || load != loads_) return;
    if (result) {
      report_ = std::move(*result);
      // Raised whenever `report_` is replaced or cleared, so a listener can tell a new report from
      // other notifications.
      ++reportVersion_;
      error_.reset();
    } else {
      // The previous report and its version stay, so a failed refresh sets the error without
      // removing the figures.
      error_ = result.error();
    }
    loading_ = false;
    notifyListeners();
  });
}

void AccountingController::selectPreset(api::TimeframePreset preset) {
  if (disposed()) return;
  choosePreset(selection_, preset, entries_, *this, [this](api::CallResult<api::DateRange> dates) {
    // The dates are known now, and `reload` does the notifying.
    if (dates) return reload();
    // The dates of the preset are unknown: say so rather than show another period's report.
    ++loads_;
    report_.reset();
    ++reportVersion_;
    error_ = dates.error();
    loading_ = false;
    notifyListeners();
  });
  // Announces the new choice without depending on when the callback runs.
  notifyListeners();
}

void AccountingController::setStart(std::optional<QDate> date) {
  // Reloads even if the date is the same, unlike `setGrouping`.
  selection_.setStart(date);
  reload();
}

void AccountingController::setEnd(std::optional<QDate> date) {
  selection_.setEnd(date);
  reload();
}

void AccountingController::setGrouping(std::optional<api::AccountingGrouping> grouping) {
  // No choice or the current one is ignored, which saves a request.
  if (!grouping || *grouping == grouping_) return;
  grouping_ = *grouping;
  reload();
}

void AccountingController::setTab(std::optional<AccountingTab> tab) {
  if (!tab || *tab == tab_) return;
  // The tab is not part of the report request, so listeners are told but nothing is reloaded.
  tab_ = *tab;
  notifyListeners();
}

bool AccountingController::canExport() const {
  // A report without procedures cannot be exported, and only one export runs at a time.
  return selection_.range() && report_ && report_->totals.procedures > 0 && !exporting_;
}

bool AccountingController::exportReport(AccountingExportKind kind, QWidget* dialogParent,
                                        std::function<void(Exported)> done) {
  if (disposed() || !canExport()) return false;
  // `canExport` has made sure the range exists. The copy is used for both the request and the file
  // name, so they agree even if the user changes the period meanwhile.
  const api::DateRange range = *selection_.range();
  exporting_ = true;
  notifyListeners();
  const ExportKind fileKind = AccountingLabels::fileKindOf(kind);
  const api::AccountingExportRequest request{range, grouping_,
                                             fileKind == ExportKind::csv ? api::ExportFormat::csv : api::ExportFormat::xlsx,
                                             AccountingLabels::contentsOf(kind)};
  // The flag is cleared before `done` runs, so the callback may start another export.
  auto finish = [this, done](Exported outcome) {
    exporting_ = false;
    notifyListeners();
    if (done) done(std::move(outcome));
  };
  // The dialog's parent may be destroyed while the bytes are awaited; `QPointer` then passes null
  // instead of a dangling pointer.
  accounting_.exportReport(
      request, AccountingLabels::accountingExportLabels(), this,
      [this, kind, range, fileKind, dialogParent = QPointer<QWidget>(dialogParent),
       finish](api::CallResult<std::vector<std::uint8_t>> bytes) {
        if (disposed()) return;
        // A failed request passes on its error, while a failed save below gives an `ExportFailure`
        // without one.
        if (!bytes) return finish(result::unexpected(ExportFailure{bytes.error()}));
        ExportFile file{std::move(*bytes), AccountingLabels::fileName(kind, range), ExportKinds::mimeType(fileKind),
                        ExportKinds::extension(fileKind)};
        exporter_.exportFile(std::move(file), dialogParent, [self = QPointer(this), finish](FileExporter::Saved saved) {
          // If the controller was destroyed during the save, neither its state nor `done` is
          // touched.
          if (!self) return;
          if (!saved) return finish(result::unexpected(ExportFailure{}));
          finish(*saved);
        });
      });
  // True means the export was started, not that it succeeded; the outcome goes to `done`.
  return true;
}

void AccountingController::dispose() {
  // Both sources of reloads are cut before the base class is disposed of. Report answers that
  // arrive later are dropped by the `disposed()` checks.
  remote_.reset();
  disconnect(profileChanged_);
  ChangeNotifier::dispose();
}

}  // namespace client::procedure_log
