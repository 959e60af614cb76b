/*
 * Computes the texts, tones, column counts and filterable shares that the tabs need before any
 * widget exists. Trends pair a localized text with a tone taken from the sign of the change, and
 * share texts pair a count with its part of a total. Nothing is kept between calls.
 */
#include "modules/procedure_log/presentation/analytics/sections/share_text.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "client_foundation/formatting/formats.h"
#include "l10n/generated/app_localizations.h"

namespace client::procedure_log {

namespace {

// With `inverted` a fall is the good news: -0.034 gives negative normally and positive when
// inverted. An exact 0 is neutral either way.
TrendTone toneOf(double difference, bool inverted) {
  if (difference == 0) return TrendTone::neutral;
  return (difference > 0) != inverted ? TrendTone::positive : TrendTone::negative;
}

}  // namespace

int kpiColumns(double width, int cards) {
  // Four cards in the middle band go two by two, as three columns would leave one alone on the
  // second row.
  if (width >= 1000) return cards > 5 ? 3 : cards;
  if (width >= 760) return cards == 4 ? 2 : cards >= 3 ? 3 : cards;
  return width >= 560 && cards > 1 ? 2 : 1;
}

int chartColumns(double width) { return width >= 1000 ? 2 : 1; }

TrendLine trendOf(const api::Kpi& kpi, bool inverted) {
  if (!kpi.change) return {};
  const AppFormats formats = AppFormats::of();
  return {AppLocalizations::fr().kpiTrend(formats.signedPercent(*kpi.change)), toneOf(*kpi.change, inverted)};
}

TrendLine rateTrend(std::optional<double> rate, std::optional<double> previous, bool inverted) {
  if (!rate || !previous) return {};
  // The tone uses this unrounded difference, so 0.801 against 0.80 reads as 0 points but is still
  // positive.
  const double difference = *rate - *previous;
  const auto points = static_cast<std::int64_t>(std::round(difference * 100));
  const AppFormats formats = AppFormats::of();
  // Only a rise needs a sign added here; 0 stays bare and a negative count brings its own minus.
  const QString number = points < 1 ? formats.count(points) : QStringLiteral("+") + formats.count(points);
  return {AppLocalizations::fr().kpiTrendPoints(static_cast<std::uint64_t>(std::llabs(points)), number),
          toneOf(difference, inverted)};
}

QString shareText(std::int64_t count, std::int64_t total) {
  // A total of 0 would make the percentage a division by zero, so the count stands alone.
  if (total == 0) return AppFormats::of().count(count);
  return AppLocalizations::fr().chartShare(static_cast<std::uint64_t>(std::max<std::int64_t>(count, 0)),
                                           AppFormats::of().percent(static_cast<double>(count) / total));
}

QString describe(const Share& share, std::int64_t total) {
  return share.countOnly ? AppFormats::of().count(share.count) : shareText(share.count, total);
}

bool allZero(const std::vector<Share>& shares) {
  return std::all_of(shares.begin(), shares.end(), [](const Share& s) { return s.count == 0; });
}

std::vector<Share> categoryShares(api::FilterDimension dimension, const std::vector<api::CategoryShare>& shares) {
  std::vector<Share> out;
  out.reserve(shares.size());
  for (const api::CategoryShare& entry : shares) {
    Share share;
    share.count = entry.count;
    // Stays unattached for the grouped rest. For unspecified entries it goes out with a dimension
    // but no id or label, which is what tells it from a filter on a value.
    api::CrossFilter filter;
    filter.dimension = dimension;
    switch (entry.kind) {
      case api::CategoryKind::others:
        share.label = QStringLiteral("Autres");
        share.muted = true;
        break;
      case api::CategoryKind::unspecified:
        share.label = QStringLiteral("Non renseigné");
        share.muted = true;
        share.filter = filter;
        break;
      case api::CategoryKind::value:
        share.label = entry.label ? QString::fromStdString(*entry.label) : QString();
        filter.value_id = entry.id;
        filter.value_label = entry.label;
        share.filter = filter;
        break;
    }
    out.push_back(std::move(share));
  }
  return out;
}

}  // namespace client::procedure_log
