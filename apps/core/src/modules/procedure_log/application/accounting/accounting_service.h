// The accounting service: the report of a date range over the register, priced by the fee
// calculator, and its export as summary and detail sheets in XLSX or CSV. The caller
// gives every word of the file. Refused on the mobile edition.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "modules/procedure_log/application/accounting/report.h"
#include "modules/procedure_log/application/error/procedure_log_error.h"
#include "modules/procedure_log/application/export/sheet.h"
#include "modules/procedure_log/domain/reference/act_reference.h"
#include "modules/procedure_log/domain/repository/repository.h"

namespace procedure_log::application::accounting {

struct AccountingExportRequest {
  analytics::DateRange range;
  AccountingGrouping grouping = AccountingGrouping::month;
  bool summary = false;
  bool detail = false;
  bool xlsx = false;  // CSV when clear
};

struct AccountingLabels {
  std::string summary_name;
  // Start, end, interventions, over-fees, CCAM, total, clinic-fee rate, clinic fee, net,
  // received, still due.
  std::array<std::string, 11> summary;
  std::string detail_name;
  // Surgery date, last name, first name, over-fee, CCAM, total, clinic-fee rate, clinic
  // fee, net, billing, received, still due, payment.
  std::array<std::string, 13> detail;
  std::string total_label;
  std::string complete_label;
  std::string pending_label;
  std::array<std::string, 3> payment_status_labels;  // unpaid, partial, paid
  std::string decimal_separator;
  std::string date_format;
};

namespace sheets {

// One row per group, then the total row (also for a report without groups).
exports::Sheet summary(const AccountingReport& report, const AccountingLabels& labels);
// One row per intervention, with an autofilter.
exports::Sheet detail(const AccountingReport& report, const AccountingLabels& labels);

}  // namespace sheets

class AccountingService {
 public:
  AccountingService(std::shared_ptr<domain::repository::ProcedureRepository> procedures,
                    std::shared_ptr<domain::repository::CatalogRepository> catalogs,
                    std::shared_ptr<domain::repository::ProfileRepository> profile,
                    std::shared_ptr<const domain::reference::ActReference> reference, Edition edition);

  [[nodiscard]] ProcedureLogResult<AccountingReport> report(const AccountingRequest& request) const;
  // The file's bytes; nothing selected is refused before anything is read.
  [[nodiscard]] ProcedureLogResult<std::vector<std::uint8_t>> export_file(const AccountingExportRequest& request,
                                                                          const AccountingLabels& labels) const;

 private:
  std::shared_ptr<domain::repository::ProcedureRepository> procedures_;
  std::shared_ptr<domain::repository::CatalogRepository> catalogs_;
  std::shared_ptr<domain::repository::ProfileRepository> profile_;
  std::shared_ptr<const domain::reference::ActReference> reference_;
  Edition edition_;
};

}  // namespace procedure_log::application::accounting
