// The state of "Comptabilité": the period, the grouping, the tab shown, the report of the
// period as the core computed it, and the export of that report as a workbook or CSV
// files. Loads are numbered: an answer arriving after a newer load or after disposal
// changes nothing at all. A failed reload keeps the last report on screen.
#pragma once

#include <QtCore/qdatetime.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "api/client.h"
#include "api/records.h"
#include "modules/procedure_log/data/core_repositories.h"
#include "modules/procedure_log/presentation/export/export_kind.h"
#include "modules/procedure_log/presentation/period/period_selection.h"
#include "result/result.h"
#include "router/change_notifier.h"

class QWidget;

namespace client {
class FileExporter;
}

namespace client::procedure_log {

class BillingProfileStore;

enum class AccountingTab : std::uint8_t { recap, detail };

enum class AccountingExportKind : std::uint8_t { workbook, summaryCsv, detailCsv };
inline constexpr std::array<AccountingExportKind, 3> kAccountingExportKinds{
    AccountingExportKind::workbook, AccountingExportKind::summaryCsv, AccountingExportKind::detailCsv};

// The words of the accounting files and of the export menu.
struct AccountingLabels {
  static QString menuText(AccountingExportKind kind);
  static ExportKind fileKindOf(AccountingExportKind kind);
  static api::AccountingContents contentsOf(AccountingExportKind kind);
  // "comptabilite", "comptabilite-recapitulatif", "comptabilite-detail".
  static QString accountingFileNameOf(AccountingExportKind kind);
  // The stem, the range's first and last day (ISO) and the extension:
  // "comptabilite-detail_2025-01-01_2025-03-31.csv".
  static QString fileName(AccountingExportKind kind, const api::DateRange& range);
  // The sheet names, headers and values the core writes into the files.
  static api::AccountingExportLabels accountingExportLabels();
};

class AccountingController : public ChangeNotifier {
  Q_OBJECT

 public:
  // Why an export did not end in a file: the core's refusal or failure, or (none) the
  // file could not be written.
  struct ExportFailure {
    std::optional<api::CallError> core;
  };
  // True once the file is written, false when the save dialog was cancelled.
  using Exported = result::Result<bool, ExportFailure>;

  // Selects "this year" at once; reloads on every remote change of a register document
  // and every notification of the profile store.
  AccountingController(AccountingRepository& accounting, ProcedureLogRepository& entries, BillingProfileStore& profile,
                       FileExporter& exporter, QObject* parent = nullptr);

  void reload();
  void selectPreset(api::TimeframePreset preset);
  void setStart(std::optional<QDate> date);
  void setEnd(std::optional<QDate> date);
  void setGrouping(std::optional<api::AccountingGrouping> grouping);
  void setTab(std::optional<AccountingTab> tab);
  // False (and nothing more) without a valid range, without any procedure in the report
  // or while another export runs; otherwise the file is asked of the core, offered in the
  // save dialog over `dialogParent`, and `done` gets the outcome.
  bool exportReport(AccountingExportKind kind, QWidget* dialogParent, std::function<void(Exported)> done);
  void dispose() override;

  const PeriodSelection& selection() const { return selection_; }
  api::AccountingGrouping grouping() const { return grouping_; }
  AccountingTab tab() const { return tab_; }
  const std::optional<api::AccountingReport>& report() const { return report_; }
  // Changes whenever the report is replaced or cleared.
  std::uint64_t reportVersion() const { return reportVersion_; }
  const std::optional<api::CallError>& error() const { return error_; }
  bool loading() const { return loading_; }
  bool exporting() const { return exporting_; }
  // A valid range, at least one procedure, no export running.
  bool canExport() const;
  BillingProfileStore& profileStore() const { return profile_; }

 private:
  AccountingRepository& accounting_;
  ProcedureLogRepository& entries_;
  BillingProfileStore& profile_;
  FileExporter& exporter_;
  PeriodSelection selection_;
  api::AccountingGrouping grouping_ = api::AccountingGrouping::month;
  AccountingTab tab_ = AccountingTab::recap;
  std::optional<api::AccountingReport> report_;
  std::optional<api::CallError> error_;
  bool loading_ = true;
  bool exporting_ = false;
  std::uint64_t loads_ = 0;
  std::uint64_t reportVersion_ = 0;
  std::unique_ptr<RemoteChangeSubscription> remote_;
  QMetaObject::Connection profileChanged_;
};

}  // namespace client::procedure_log
