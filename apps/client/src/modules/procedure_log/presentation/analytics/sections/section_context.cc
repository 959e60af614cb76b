/*
 * Turns lists of shares into finished cards for the dashboard's tabs. A card builder derives three
 * things from one list (the slices to draw, a tap handler and a text callback), gives them to a
 * new chart and wraps that chart in a card. All three address a share by its position, so the
 * order of the list must stay the same throughout. Filter state is read from the controller while
 * building, and taps go back to it as toggles.
 */
#include "modules/procedure_log/presentation/analytics/sections/section_context.h"

#include "modules/procedure_log/presentation/analytics/analytics_controller.h"
#include "modules/procedure_log/presentation/analytics/charts/share_charts.h"

namespace client::procedure_log {

namespace {
// Shares live on in the callbacks: the card outlives this call.
template <class Chart>
QWidget* card(const QString& title, const std::vector<Share>& shares, const std::optional<QString>& emptyLabel,
              const QString& hint, std::optional<int> height, Chart* chart) {
  // Emptiness comes from the counts and not from the chart, so the chart is built even when the
  // card ends up showing its empty text. An empty list counts as empty too.
  return new ChartCard({.title = title,
                        .hint = hint,
                        .chart = chart,
                        .empty = allZero(shares),
                        .emptyLabel = emptyLabel.value_or(noDataText()),
                        .height = height});
}

}  // namespace

// The number of cards decides the columns along with the width: at width 1200, four cards share
// one row while six stand three to a row.
QWidget* SectionContext::kpiRow(const std::vector<KpiCard::Content>& cards) const {
  std::vector<QWidget*> tiles;
  for (const auto& content : cards) tiles.push_back(new KpiCard(content));
  return new DashboardGrid(tiles, kpiColumns(width_, static_cast<int>(cards.size())), true);
}

QWidget* SectionContext::chartGrid(const std::vector<QWidget*>& cards) const {
  return new DashboardGrid(cards, chartColumns(width_), false);
}

// Gives one slice per share in the same order, so that an index reported by a chart can be used on
// the shares directly.
std::vector<ChartSlice> SectionContext::slices(const std::vector<Share>& shares) const {
  std::vector<ChartSlice> out;
  out.reserve(shares.size());
  for (const Share& share : shares)
    out.push_back({.label = share.label,
                   .value = share.count,
                   .selectable = share.filter.has_value(),
                   .selected = share.filter && isFiltered(*share.filter),
                   .muted = share.muted});
  return out;
}

// Copies the shares and keeps a pointer to the controller rather than to this context. The context
// may go away before the chart, but the controller must outlive it. A tap on a share without a
// filter does nothing.
std::function<void(int)> SectionContext::tapOf(const std::vector<Share>& shares) const {
  return [controller = &controller_, shares](int i) {
    if (shares[static_cast<std::size_t>(i)].filter) controller->toggleFilter(*shares[static_cast<std::size_t>(i)].filter);
  };
}

void SectionContext::toggle(const Share& share) const {
  if (share.filter) controller_.toggleFilter(*share.filter);
}

// The total is fixed when the callback is made, so a changed report needs a new chart.
std::function<QString(int)> SectionContext::describerOf(const std::vector<Share>& shares, std::int64_t of) {
  return [shares, of](int i) { return describe(shares[static_cast<std::size_t>(i)], of); };
}

bool SectionContext::isFiltered(const api::CrossFilter& filter) const { return controller_.isFiltered(filter); }

QWidget* SectionContext::doughnutCard(const QString& title, const std::vector<Share>& shares,
                                      const CardOptions& options) const {
  const std::int64_t of = total(options.of);
  auto* chart = new DoughnutChart(
      slices(shares),
      tapOf(shares),
      describerOf(shares, of));
  return card(title, shares, options.emptyLabel,
              options.hint ? QStringLiteral("Cliquez sur un élément pour filtrer l’ensemble du tableau de bord.")
                           : QString(),
              220, chart);
}

QWidget* SectionContext::columnsCard(const QString& title, const std::vector<Share>& shares) const {
  const std::int64_t of = total(std::nullopt);
  auto* chart = new ColumnDistributionChart(
      slices(shares),
      tapOf(shares),
      describerOf(shares, of));
  return card(title, shares, std::nullopt, QString(), 220, chart);
}

QWidget* SectionContext::stackedCard(const QString& title, const std::vector<Share>& shares,
                                     const std::vector<QColor>& colors, const CardOptions& options) const {
  const std::int64_t of = total(options.of);
  auto* chart = new StackedShareBar(
      slices(shares), colors,
      tapOf(shares),
      describerOf(shares, of));
  return card(title, shares, options.emptyLabel, QString(), std::nullopt, chart);
}

QWidget* SectionContext::barsCard(const QString& title, const std::vector<Share>& shares,
                                  const CardOptions& options) const {
  const std::int64_t of = total(options.of);
  std::vector<RankedBarItem> items;
  for (const Share& s : shares)
    items.push_back({.label = s.label,
                     .value = s.count,
                     .selectable = s.filter.has_value(),
                     .muted = s.muted,
                     .color = s.color});
  // The items carry no selected state, so the bars ask for it through a callback. This is a
  // snapshot: a filter toggled later shows only once the card is rebuilt.
  const auto chosen = slices(shares);
  auto* chart = new RankedBars(
      std::move(items),
      tapOf(shares),
      [chosen](int i) { return chosen[i].selected; }, [shares, of](int i) { return describe(shares[i], of); }, 36,
      options.labelWidth);
  return card(title, shares, options.emptyLabel, QString(), std::nullopt, chart);
}

// Carries the label along with the id, in the same form as the filters that categoryShares makes
// for entries with a value.
api::CrossFilter durationFilter(const api::DurationShare& entry) {
  api::CrossFilter filter;
  filter.dimension = api::FilterDimension::surgeryType;
  filter.value_id = entry.id;
  filter.value_label = entry.label;
  return filter;
}

}  // namespace client::procedure_log
