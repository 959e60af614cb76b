// What the dashboard's three tabs share: the controller, its report and the width they
// have, and the builders of their rows of KPI cards and of their chart cards. A share that
// carries a filter toggles it in the controller when tapped and shows selected while the
// filter is active; percentages are taken over the entries of the selection unless a card
// names its own total.
#pragma once

#include <QtWidgets/qwidget.h>

#include <functional>
#include <optional>
#include <vector>

#include "api/records.h"
#include "modules/procedure_log/presentation/analytics/charts/chart_scale.h"
#include "modules/procedure_log/presentation/analytics/charts/dashboard_cards.h"
#include "modules/procedure_log/presentation/analytics/sections/share_text.h"

namespace client::procedure_log {

class AnalyticsController;

// The named options of a share card.
// Every member has an initializer of its own: a designated initializer may leave any out.
struct CardOptions {
  std::optional<QString> emptyLabel{};
  bool hint = false;
  std::optional<std::int64_t> of{};  // the total of percentages; default: the selection's entries
  int labelWidth = 170;
};

class SectionContext {
 public:
  SectionContext(AnalyticsController& controller, const api::AnalyticsReport& report, double width)
      : controller_(controller), report_(report), width_(width) {}

  AnalyticsController& controller() const { return controller_; }
  const api::AnalyticsReport& report() const { return report_; }
  double width() const { return width_; }

  QWidget* kpiRow(const std::vector<KpiCard::Content>& cards) const;
  QWidget* chartGrid(const std::vector<QWidget*>& cards) const;

  QWidget* doughnutCard(const QString& title, const std::vector<Share>& shares, const CardOptions& options = {}) const;
  QWidget* columnsCard(const QString& title, const std::vector<Share>& shares) const;
  QWidget* stackedCard(const QString& title, const std::vector<Share>& shares, const std::vector<QColor>& colors,
                       const CardOptions& options = {}) const;
  QWidget* barsCard(const QString& title, const std::vector<Share>& shares, const CardOptions& options = {}) const;

  // The slices drawn for the shares, the active filters selected.
  std::vector<ChartSlice> slices(const std::vector<Share>& shares) const;
  // The share's filter, if any, to the controller.
  void toggle(const Share& share) const;
  // A chart's tap on share i and its text beside share i.
  std::function<void(int)> tapOf(const std::vector<Share>& shares) const;
  static std::function<QString(int)> describerOf(const std::vector<Share>& shares, std::int64_t of);
  bool isFiltered(const api::CrossFilter& filter) const;
  std::int64_t total(const std::optional<std::int64_t>& of) const { return of ? *of : report_.procedures.value; }

 private:
  AnalyticsController& controller_;
  const api::AnalyticsReport& report_;
  double width_;
};

// The tabs, built anew from the context.
QWidget* activitySection(const SectionContext& context);
QWidget* financeSection(const SectionContext& context);
QWidget* qualitySection(const SectionContext& context);

// The filter of a surgery type's duration row.
api::CrossFilter durationFilter(const api::DurationShare& entry);

}  // namespace client::procedure_log
