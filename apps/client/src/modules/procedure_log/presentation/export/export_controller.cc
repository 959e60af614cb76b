/*
 * Holds the choices of an export, loads the counts of the chosen period and turns both into a
 * saved file. A change of period or a remote change leads to loadPreview, which numbers its
 * requests so that a late answer to an older one is dropped. A change of kind, comparison or
 * contents only notifies, because the preview request carries nothing but the period. exportFile
 * checks canExport, has buildBytes make the bytes and hands them to the file exporter; exporting_
 * stays set until the outcome, which blocks a second export meanwhile.
 */
#include "modules/procedure_log/presentation/export/export_controller.h"

#include <QtCore/qpointer.h>

#include <algorithm>
#include <utility>

#include "client_foundation/files/background.h"
#include "client_foundation/formatting/formats.h"
#include "modules/procedure_log/presentation/labels/procedure_log_labels.h"

namespace client::procedure_log {

QString exportSectionLabel(ExportSection section) {
  switch (section) {
    case ExportSection::journal: return QStringLiteral("Interventions");
    case ExportSection::acts: return QStringLiteral("Actes CCAM");
    case ExportSection::statistics: return QStringLiteral("Statistiques");
  }
  return {};
}

QString exportSectionDescription(ExportSection section) {
  switch (section) {
    case ExportSection::journal: return QStringLiteral("Une ligne par intervention, avec son suivi et sa facturation.");
    case ExportSection::acts: return QStringLiteral("Une ligne par acte coté, avec son tarif.");
    case ExportSection::statistics: return QStringLiteral("Synthèse, répartitions et évolution sur la période.");
  }
  return {};
}

// Falls back to plain zero padding when the date has no calendar day: year 2026, month 2, day 30
// gives "2026-02-30".
QString isoDay(const api::CalendarDate& date) {
  if (const auto day = calendarDay(date)) return CalendarDateConversion::iso(*day);
  // A day the calendar does not hold still names the file the same way.
  return QStringLiteral("%1-%2-%3")
      .arg(date.year, 4, 10, QLatin1Char('0'))
      .arg(date.month, 2, 10, QLatin1Char('0'))
      .arg(date.day, 2, 10, QLatin1Char('0'));
}

// Both bounds are written even when they are equal, so a period of one day repeats it:
// "interventions_2026-01-05_2026-01-05.csv".
QString exportFileName(const api::DateRange& range, ExportKind kind) {
  return QStringLiteral("interventions_") + isoDay(range.start) + QLatin1Char('_') + isoDay(range.end) +
         QLatin1Char('.') + ExportKinds::extension(kind);
}

ExportController::ExportController(ExportRepository& exports, ProcedureLogRepository& entries, FileExporter& files,
                                   ReportPreparer reports, QObject* parent)
    : ChangeNotifier(parent), exports_(exports), entries_(entries), files_(files), reports_(std::move(reports)) {
  remote_changes_ = entries_.remoteChanges();
  connect(remote_changes_.get(), &RemoteChangeSubscription::changed, this, &ExportController::refreshPreview);
  selectPreset(api::TimeframePreset::yearToDate);
}

bool ExportController::hasSection(ExportSection section) const {
  return std::find(sections_.begin(), sections_.end(), section) != sections_.end();
}

// On success the range in the answer is not read: loadPreview takes the period from selection_,
// which must hold the new dates by then.
void ExportController::selectPreset(api::TimeframePreset preset) {
  choosePreset(selection_, preset, entries_, *this, [this](api::CallResult<api::DateRange> range) {
    if (range) return loadPreview();
    // The dates stay unknown: say why where the counts would show.
    ++loads_;
    // The counter has just moved on, so a preview still under way for the former period cannot
    // land over this error.
    preview_.reset();
    preview_error_ = std::move(range).error();
    notifyListeners();
  });
  notifyListeners();
}

void ExportController::setStart(std::optional<QDate> date) {
  selection_.setStart(date);
  loadPreview();
}

void ExportController::setEnd(std::optional<QDate> date) {
  selection_.setEnd(date);
  loadPreview();
}

// No reload here: the counts do not depend on the comparison.
void ExportController::setComparison(api::Comparison comparison) {
  comparison_ = comparison;
  notifyListeners();
}

void ExportController::setKind(ExportKind kind) {
  kind_ = kind;
  notifyListeners();
}

// Sections are kept in the order they were ticked: unticking and reticking the journal moves it to
// the end. Code in this class should test membership through hasSection and not rely on position.
void ExportController::toggleSection(ExportSection section) {
  const auto at = std::find(sections_.begin(), sections_.end(), section);
  if (at != sections_.end())
    sections_.erase(at);
  else
    sections_.push_back(section);
  notifyListeners();
}

void ExportController::refreshPreview() { loadPreview(); }

// Takes a new number before looking at the range, so clearing a date also cancels the answer still
// awaited for the old period. Until an answer lands, neither counts nor error are set, which
// listeners read as loading; an incomplete period looks the same.
void ExportController::loadPreview() {
  if (disposed()) return;
  const auto range = period();
  const std::uint64_t load = ++loads_;
  preview_.reset();
  preview_error_.reset();
  notifyListeners();
  if (!range) return;
  exports_.preview(*range, this, [this, load](api::CallResult<api::ExportPreview> answer) {
    // With requests 4 and 5 under way, loads_ is 5, so the answer to 4 is ignored whenever it
    // arrives.
    if (disposed() || load != loads_) return;
    if (answer)
      preview_ = *answer;
    else
      preview_error_ = std::move(answer).error();
    notifyListeners();
  });
}

bool ExportController::sectionsMissing() const { return kind_ == ExportKind::excel && sections_.empty(); }

bool ExportController::includesStatistics() const {
  switch (kind_) {
    case ExportKind::pdf: return true;
    case ExportKind::csv: return false;
    case ExportKind::excel: return hasSection(ExportSection::statistics);
  }
  return false;
}

bool ExportController::includesActs() const { return kind_ == ExportKind::excel && hasSection(ExportSection::acts); }

// The CSV is always the journal, one line per procedure, and the PDF is drawn from statistics
// alone; only the spreadsheet depends on the ticked contents.
bool ExportController::containsPatientData() const {
  switch (kind_) {
    case ExportKind::pdf: return false;
    case ExportKind::csv: return true;
    case ExportKind::excel: return hasSection(ExportSection::journal) || hasSection(ExportSection::acts);
  }
  return false;
}

// The counts must have landed and be above zero, so exporting is refused while they load, after a
// failed load and for an empty period.
bool ExportController::canExport() const {
  return period() && !sectionsMissing() && preview_ && preview_->procedures > 0 && !exporting_;
}

// GCC 12 takes the error moved out of a failed call for bytes never set; clang sees none.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
void ExportController::buildBytes(const api::DateRange& range, const AppFormats& formats,
                                  std::function<void(Built)> next) {
  // Shared by the two formats the core writes itself; it only wraps the core's error or bytes into
  // Built.
  const auto fromCore = [next](api::CallResult<std::vector<std::uint8_t>> bytes) {
    if (!bytes) return next(result::unexpected(ExportFailure(std::move(bytes).error())));
    next(Built(std::move(*bytes)));
  };
  const api::ExportLabels labels = ProcedureLogLabels::of().exportLabels();
  switch (kind_) {
    case ExportKind::excel:
      exports_.exportProcedures(
          api::ExportRequest{range, comparison_, api::ExportFormat::xlsx,
                             api::ExportContents{hasSection(ExportSection::journal), hasSection(ExportSection::acts),
                                                 hasSection(ExportSection::statistics)}},
          labels, this, fromCore);
      return;
    case ExportKind::csv:
      // The journal alone, never compared, whatever was chosen for a spreadsheet.
      exports_.exportProcedures(api::ExportRequest{range, api::Comparison::none, api::ExportFormat::csv,
                                                   api::ExportContents{true, false, false}},
                                labels, this, fromCore);
      return;
    case ExportKind::pdf: break;
  }
  // The renderer is prepared before the statistics are requested, so a report that cannot be made
  // fails without a call to the core.
  auto renderer = reports_ ? reports_(formats) : result::unexpected(ReportFailure{QStringLiteral("no report")});
  if (!renderer) return next(result::unexpected(ExportFailure(std::move(renderer).error())));
  entries_.analytics(
      api::AnalyticsRequest{range, comparison_, {}}, this,
      [this, next, render = std::move(*renderer)](api::CallResult<api::AnalyticsReport> report) {
        if (!report) return next(result::unexpected(ExportFailure(std::move(report).error())));
        const QDateTime now = QDateTime::currentDateTime();
        // Laid out off the GUI thread: the window keeps painting the busy button meanwhile.
        files_detail::runInBackground<Built>(
            this,
            [render, report = std::move(*report), now]() -> Built {
              // This runs on another thread, so it works only on what it captured and touches no
              // member of the controller.
              auto bytes = render(report, now);
              if (!bytes) return result::unexpected(ExportFailure(std::move(bytes).error()));
              return Built(FileBytes(bytes->begin(), bytes->end()));
            },
            next);
      });
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

// A refused start answers false straight away and leaves exporting_ alone. Otherwise each path
// ends in finish, which clears the flag before calling done, so done already sees a controller
// ready for another export.
void ExportController::exportFile(const AppFormats& formats, QWidget* dialogParent,
                                  std::function<void(ExportOutcome)> done) {
  const auto range = period();
  if (!range || !canExport()) return done(ExportOutcome(false));
  exporting_ = true;
  notifyListeners();
  // The controller and the dialog's parent can both be destroyed while the bytes are being built,
  // hence the guarded pointers.
  QPointer<ExportController> self(this);
  QPointer<QWidget> parent(dialogParent);
  auto finish = [self, done](ExportOutcome outcome) {
    if (!self) return;
    self->exporting_ = false;
    self->notifyListeners();
    done(std::move(outcome));
  };
  // The kind and range are fixed at the start. If the user switches from Excel to CSV during the
  // build, the file is still named and typed as the xlsx its bytes are.
  const ExportKind kind = kind_;
  buildBytes(*range, formats, [this, self, parent, finish, kind, range = *range](Built bytes) {
    if (!self) return;
    if (!bytes) return finish(result::unexpected(std::move(bytes).error()));
    ExportFile file{std::move(*bytes), exportFileName(range, kind), ExportKinds::mimeType(kind),
                    ExportKinds::extension(kind)};
    files_.exportFile(std::move(file), parent, [finish](FileExporter::Saved saved) {
      if (!saved) return finish(result::unexpected(ExportFailure(std::move(saved).error())));
      finish(ExportOutcome(*saved));
    });
  });
}

// The subscription goes first, so no remote change can ask for a reload during disposal; answers
// still awaited are stopped by the disposed check in loadPreview.
void ExportController::dispose() {
  remote_changes_.reset();
  ChangeNotifier::dispose();
}

}  // namespace client::procedure_log
