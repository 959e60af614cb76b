// "Comptabilité": the period and grouping filters, the notices of what is incomplete or
// still to collect, the period's statement and receipts, and the recap or detail ledger,
// with the export menu in the header. Rebuilt from the route's controller on each change.
#pragma once

#include <QtWidgets/qwidget.h>

#include <cstdint>

#include "modules/procedure_log/presentation/accounting/accounting_controller.h"

class QScrollArea;
class QVBoxLayout;

namespace client {
class AppButton;
class AppMenu;
class PageHeader;
class SegmentedChoice;
}  // namespace client

namespace client::procedure_log {

class PeriodPicker;

class AccountingPage : public QWidget {
  Q_OBJECT

 public:
  explicit AccountingPage(AccountingController& controller, QWidget* parent = nullptr);

  AccountingController& controller() const { return controller_; }
  AppButton* exportButton() const { return export_; }
  PeriodPicker* picker() const { return picker_; }
  // The export menu, opened under its button.
  AppMenu* openExportMenu();
  void exportAs(AccountingExportKind kind);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void refresh();
  void arrange();
  void rebuildHeader();
  void rebuildFilters();
  void rebuildContent();
  QWidget* buildNotices(const api::AccountingReport& report);
  QWidget* buildTabs();
  void say(const QString& message);

  AccountingController& controller_;
  QScrollArea* scroll_;
  QWidget* column_;
  QVBoxLayout* rows_;
  PageHeader* header_ = nullptr;
  QString headerKey_;
  AppButton* export_;
  QWidget* filters_ = nullptr;
  QString filtersKey_;
  PeriodPicker* picker_ = nullptr;
  SegmentedChoice* grouping_ = nullptr;
  QWidget* content_ = nullptr;
  QString contentKey_;
  const api::AccountingReport* shownReport_ = nullptr;
  std::uint64_t shownVersion_ = 0;
};

}  // namespace client::procedure_log
