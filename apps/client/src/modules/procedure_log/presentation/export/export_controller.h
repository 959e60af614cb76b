// The data screen's export tab: the period (a preset or two dates), the kind of file, the
// comparison and, for a spreadsheet, its contents; the counts of the period, reloaded after
// each change of period and each remote change of the register (numbered: only the newest
// load lands); and the export itself, which builds the file through the core (or, for the
// activity report, from the core's statistics) and hands it to the save dialog.
#pragma once

#include <QtCore/qdatetime.h>
#include <QtCore/qstring.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "api/client.h"
#include "api/records.h"
#include "client_foundation/files/file_exporter.h"
#include "client_foundation/sync/sync_monitor.h"
#include "modules/procedure_log/data/core_repositories.h"
#include "modules/procedure_log/presentation/export/export_kind.h"
#include "modules/procedure_log/presentation/period/period_selection.h"
#include "router/change_notifier.h"

class QWidget;

namespace client {
class AppFormats;
}

namespace client::procedure_log {

enum class ExportSection : std::uint8_t { journal, acts, statistics };
inline constexpr std::array<ExportSection, 3> kExportSections{ExportSection::journal, ExportSection::acts,
                                                              ExportSection::statistics};
QString exportSectionLabel(ExportSection section);
QString exportSectionDescription(ExportSection section);

// The report could not be laid out or written (its fonts, the PDF writer).
struct ReportFailure {
  QString detail;
};

// Why an export failed: the core refused or broke, the report could not be made, or the
// file could not be written.
using ExportFailure = std::variant<api::CallError, ReportFailure, FileError>;
// True once saved; false when there was nothing to export or the save dialog was cancelled.
using ExportOutcome = result::Result<bool, ExportFailure>;

// The activity report's bytes from the core's statistics, the generation time given; run
// off the GUI thread.
using ReportRenderer = std::function<result::Result<QByteArray, ReportFailure>(
    const api::AnalyticsReport& report, const QDateTime& generatedAt)>;
// Prepares on the GUI thread what the renderer needs (the report fonts, the screen's
// formats) and answers it, or why it cannot be had.
using ReportPreparer = std::function<result::Result<ReportRenderer, ReportFailure>(const AppFormats& formats)>;

// "interventions_2026-01-01_2026-12-15.xlsx".
QString exportFileName(const api::DateRange& range, ExportKind kind);
// A day as "2026-01-05", the year on four digits.
QString isoDay(const api::CalendarDate& date);

class ExportController : public ChangeNotifier {
  Q_OBJECT

 public:
  // Subscribes to the register's remote changes and selects the year to date.
  ExportController(ExportRepository& exports, ProcedureLogRepository& entries, FileExporter& files,
                   ReportPreparer reports, QObject* parent = nullptr);

  const PeriodSelection& selection() const { return selection_; }
  std::optional<api::DateRange> period() const { return selection_.range(); }
  ExportKind kind() const { return kind_; }
  api::Comparison comparison() const { return comparison_; }
  const std::vector<ExportSection>& sections() const { return sections_; }
  bool hasSection(ExportSection section) const;
  const std::optional<api::ExportPreview>& preview() const { return preview_; }
  const std::optional<api::CallError>& previewError() const { return preview_error_; }
  bool exporting() const { return exporting_; }

  void selectPreset(api::TimeframePreset preset);
  void setStart(std::optional<QDate> date);
  void setEnd(std::optional<QDate> date);
  void setComparison(api::Comparison comparison);
  void setKind(ExportKind kind);
  void toggleSection(ExportSection section);
  void refreshPreview();

  bool sectionsMissing() const;
  bool includesStatistics() const;
  bool includesActs() const;
  bool containsPatientData() const;
  bool canExport() const;

  // Builds the file and offers it in the save dialog over `dialogParent`; `done` once,
  // on the GUI thread, while the controller lives.
  void exportFile(const AppFormats& formats, QWidget* dialogParent, std::function<void(ExportOutcome)> done);

  void dispose() override;

 private:
  void loadPreview();
  using Built = result::Result<FileBytes, ExportFailure>;
  void buildBytes(const api::DateRange& range, const AppFormats& formats, std::function<void(Built)> next);

  ExportRepository& exports_;
  ProcedureLogRepository& entries_;
  FileExporter& files_;
  ReportPreparer reports_;
  PeriodSelection selection_;
  ExportKind kind_ = ExportKind::excel;
  api::Comparison comparison_ = api::Comparison::none;
  std::vector<ExportSection> sections_{kExportSections.begin(), kExportSections.end()};
  std::optional<api::ExportPreview> preview_;
  std::optional<api::CallError> preview_error_;
  bool exporting_ = false;
  std::uint64_t loads_ = 0;
  std::unique_ptr<RemoteChangeSubscription> remote_changes_;
};

}  // namespace client::procedure_log
