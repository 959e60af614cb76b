// The procedure export: the interventions of a date range as a journal sheet (one row per
// intervention), an acts sheet (one row per billed act) and four statistics sheets (the
// dashboard's figures), written as XLSX, or the journal alone as CSV; and the preview
// that counts beforehand. Every word of the sheets comes from the caller's labels.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "foundation/clock/clock.h"
#include "modules/procedure_log/application/analytics/report.h"
#include "modules/procedure_log/application/billing/pricing.h"
#include "modules/procedure_log/application/error/procedure_log_error.h"
#include "modules/procedure_log/application/export/sheet.h"
#include "modules/procedure_log/domain/catalog/catalog_index.h"
#include "modules/procedure_log/domain/reference/act_reference.h"
#include "modules/procedure_log/domain/repository/repository.h"

namespace procedure_log::application::procedure_export {

struct ExportRequest {
  analytics::DateRange range;
  analytics::Comparison comparison = analytics::Comparison::none;  // of the statistics
  bool journal = false;
  bool acts = false;
  bool statistics = false;
  bool xlsx = false;  // CSV when clear: the journal alone
};

template <std::size_t Headers>
struct TableLabels {
  std::string sheet;
  std::array<std::string, Headers> headers;
};

// Value names, each list in the order of its enumeration.
struct ValueLabels {
  std::array<std::string, 2> sex;
  std::array<std::string, 3> laterality;
  std::array<std::string, 2> limb_side;
  std::array<std::string, 2> outcome;
  std::array<std::string, 5> satisfaction;
  std::string unspecified_feminine;
  std::array<std::string, 6> fee_bracket;
  std::array<std::string, 3> follow_up;
  std::array<std::string, 2> billing;  // complete, pending
  std::array<std::string, 3> payment;
  std::array<std::string, 5> age_band;
  std::array<std::string, 3> over_fee_reason;
  std::array<std::string, 3> beneficiary;
  std::array<std::string, 8> compliance_rule;
  std::array<std::string, 4> severity;
  std::string unspecified;
  std::string yes;
  std::string no;
};

struct ExportLabels {
  TableLabels<32> journal;
  TableLabels<14> acts;
  TableLabels<4> summary;
  std::array<std::string, 15> indicators;
  TableLabels<4> breakdowns;
  std::array<std::string, 14> dimensions;
  TableLabels<3> durations;
  TableLabels<8> trend;
  ValueLabels values;
  std::string decimal_separator;
  std::string date_format;
};

// One exported entry with its quote; borrows the entry.
struct Priced {
  billing::ProcedureQuote quote;
  const domain::entry::ProcedureEntry* entry = nullptr;
};

struct ExportPreview {
  std::uint32_t procedures = 0;
  std::uint32_t acts = 0;
  friend bool operator==(const ExportPreview&, const ExportPreview&) = default;
};

namespace journal {
// 32 columns, one row per priced entry in list order.
exports::Sheet journal(std::span<const Priced> priced, const domain::catalog::CatalogIndex& index,
                       const calendar::CalendarDate& today, const ExportLabels& labels);
}  // namespace journal

namespace acts {
// One row per billed act paired in order with its quote line.
exports::Sheet acts(std::span<const Priced> priced, const domain::catalog::CatalogIndex& index,
                    const ExportLabels& labels);
}  // namespace acts

namespace statistics {
exports::Sheet summary(const analytics::AnalyticsReport& report, const ExportLabels& labels);
exports::Sheet breakdowns(const analytics::AnalyticsReport& report, const ExportLabels& labels);
exports::Sheet durations(std::span<const analytics::DurationShare> shares, const ExportLabels& labels);
exports::Sheet trend(const analytics::AnalyticsReport& report, const ExportLabels& labels);
}  // namespace statistics

class ExportService {
 public:
  ExportService(std::shared_ptr<domain::repository::ProcedureRepository> procedures,
                std::shared_ptr<domain::repository::CatalogRepository> catalogs,
                std::shared_ptr<domain::repository::ProfileRepository> profile,
                std::shared_ptr<const domain::reference::ActReference> reference,
                std::shared_ptr<const foundation::clock::Clock> clock, Edition edition)
      : procedures_(std::move(procedures)),
        catalogs_(std::move(catalogs)),
        profile_(std::move(profile)),
        reference_(std::move(reference)),
        clock_(std::move(clock)),
        edition_(edition) {}

  // The file's bytes. Refused on the mobile edition; an XLSX without any section is
  // `NothingSelected`; a CSV holds the journal whatever the request asks.
  [[nodiscard]] ProcedureLogResult<std::vector<std::uint8_t>> export_file(const ExportRequest& request,
                                                                          const ExportLabels& labels) const;
  // The interventions of the range and their billed acts.
  [[nodiscard]] ProcedureLogResult<ExportPreview> preview(const calendar::CalendarDate& first,
                                                          const calendar::CalendarDate& last) const;

 private:
  std::shared_ptr<domain::repository::ProcedureRepository> procedures_;
  std::shared_ptr<domain::repository::CatalogRepository> catalogs_;
  std::shared_ptr<domain::repository::ProfileRepository> profile_;
  std::shared_ptr<const domain::reference::ActReference> reference_;
  std::shared_ptr<const foundation::clock::Clock> clock_;
  Edition edition_;
};

}  // namespace procedure_log::application::procedure_export
