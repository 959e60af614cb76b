// What the dashboard's tabs compute before drawing: the shares of a chart with their
// filters, the texts beside a share, the trend lines of the KPI cards and how many cards
// or charts stand in a row. Pure functions of the report and the width.
#pragma once

#include <QtCore/qstring.h>
#include <QtGui/qcolor.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "api/records.h"

namespace client::procedure_log {

// One entry of a share chart before drawing.
// Every member has an initializer of its own: a designated initializer may leave any out.
struct Share {
  QString label{};
  std::int64_t count = 0;
  std::optional<api::CrossFilter> filter{};  // none: the entry cannot filter
  bool muted = false;                      // an unspecified or grouped value
  bool countOnly = false;                  // outside the total of percentages: the count alone
  std::optional<QColor> color{};            // ranked bars only
};

enum class TrendTone { positive, negative, neutral };

// A KPI card's trend: its text (none: no line) and colour.
struct TrendLine {
  std::optional<QString> text;
  TrendTone tone = TrendTone::neutral;
  friend bool operator==(const TrendLine&, const TrendLine&) = default;
};

// The empty text of the dashboard and of its cards.
inline QString noDataText() { return QStringLiteral("Aucune donnée sur cette période"); }

// KPI cards per row for an available width.
int kpiColumns(double width, int cards);
// Chart cards per row.
int chartColumns(double width);

// "+25 % par rapport à la comparaison"; a rise is positive unless `inverted`.
TrendLine trendOf(const api::Kpi& kpi, bool inverted = false);
// The difference of two rates in whole points (halves away from zero): "−3 pts …", "+1 pt …";
// under half a point it reads 0 yet keeps the tone of its sign.
TrendLine rateTrend(std::optional<double> rate, std::optional<double> previous, bool inverted = false);

// The count, with its percentage of `total` when the total is not 0: "12 (60 %)".
QString shareText(std::int64_t count, std::int64_t total);
// A count-only share shows its bare count.
QString describe(const Share& share, std::int64_t total);
// Every card is empty when all its counts are 0.
bool allZero(const std::vector<Share>& shares);

// The list shares of one dimension, in the core's order: "Autres" cannot filter, "Non
// renseigné" filters on the entries without a value.
std::vector<Share> categoryShares(api::FilterDimension dimension, const std::vector<api::CategoryShare>& shares);

}  // namespace client::procedure_log
