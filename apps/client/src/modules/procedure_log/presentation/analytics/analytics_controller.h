// The state of the analytics dashboard ("Analyses"): the period (a preset the core
// resolves, or picked dates), the comparison, the tab shown and the cross filters. Every
// change of the selection asks the core for the whole dashboard in one request; loads are
// numbered and only the newest answer applies. A failed load keeps the statistics already
// shown. The entries' remote changes and the billing profile's changes load again.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "api/client.h"
#include "api/records.h"
#include "modules/procedure_log/data/core_repositories.h"
#include "modules/procedure_log/presentation/period/period_selection.h"
#include "router/change_notifier.h"

namespace client::procedure_log {

class BillingProfileStore;

// The tabs, in their order.
enum class AnalyticsSection { activity, finance, quality };

// The same value of the same dimension; the label, which may have been renamed since, plays no part.
bool sameSelection(const api::CrossFilter& a, const api::CrossFilter& b);

class AnalyticsController : public ChangeNotifier {
  Q_OBJECT

 public:
  // Resolves "Depuis le 1er janvier" at once, then loads.
  AnalyticsController(ProcedureLogRepository& repository, BillingProfileStore& profile, QObject* parent = nullptr);

  // `done` once the load was applied or dropped; nothing to load without a period.
  void reload(std::function<void()> done = {});
  // The preset's comparison at once; its dates when the core answers, if it is still the
  // preset chosen then; then a load.
  void selectPreset(api::TimeframePreset preset);
  // Both days included; keeps the comparison.
  void selectCustomPeriod(const api::DateRange& range);
  void setComparison(api::Comparison comparison);
  // No load: the report holds every tab.
  void selectSection(AnalyticsSection section);
  // Adds the filter; another value of a filtered dimension replaces it (and moves the
  // dimension last); the active value again removes it.
  void toggleFilter(const api::CrossFilter& filter);
  void removeFilter(const api::CrossFilter& filter);
  void clearFilters();
  bool isFiltered(const api::CrossFilter& filter) const;
  void dispose() override;

  AnalyticsSection section() const { return section_; }
  std::optional<api::TimeframePreset> preset() const { return period_.preset; }
  std::optional<api::DateRange> range() const { return period_.range(); }
  api::Comparison comparison() const { return comparison_; }
  const std::vector<api::CrossFilter>& filters() const { return filters_; }
  const std::optional<api::AnalyticsReport>& report() const { return report_; }
  const std::optional<api::CallError>& error() const { return error_; }
  bool loading() const { return loading_; }
  // A load is on its way: the report will change (or the error be set) when it ends.
  bool awaitingReport() const { return pending_ > 0; }
  // Counts the reports applied, so that a view knows whether it shows the latest.
  std::uint64_t reportVersion() const { return reportVersion_; }
  // The module's billing profile, which the finance tab lets the user define.
  BillingProfileStore& profileStore() const { return profile_; }

  // The comparison a preset brings.
  static api::Comparison comparisonOf(api::TimeframePreset preset);

 private:
  ProcedureLogRepository& repository_;
  BillingProfileStore& profile_;
  AnalyticsSection section_ = AnalyticsSection::activity;
  PeriodSelection period_;
  api::Comparison comparison_ = api::Comparison::previousYear;
  std::vector<api::CrossFilter> filters_;
  std::optional<api::AnalyticsReport> report_;
  std::optional<api::CallError> error_;
  bool loading_ = true;
  std::uint64_t loads_ = 0;
  int pending_ = 0;
  std::uint64_t reportVersion_ = 0;
  std::unique_ptr<RemoteChangeSubscription> remote_;
  QMetaObject::Connection profileChanged_;
};

}  // namespace client::procedure_log
