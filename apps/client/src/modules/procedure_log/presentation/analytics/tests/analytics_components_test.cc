// The dashboard's pure rules as tables (axis steps, labelled positions, bar widths, columns
// per width, trend texts and tones, slice colours, share texts), the charts by the series
// they hand the chart toolkit, and pictures of the components' edge cases.
#include <QtCharts/qareaseries.h>
#include <QtCharts/qbarset.h>
#include <QtCharts/qpieseries.h>
#include <QtWidgets/qapplication.h>
#include <QtWidgets/qboxlayout.h>
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "design_system/display_zoom.h"
#include "design_system/theme.h"
#include "design_system/typography.h"
#include "modules/procedure_log/presentation/analytics/charts/chart_scale.h"
#include "modules/procedure_log/presentation/analytics/charts/dashboard_cards.h"
#include "modules/procedure_log/presentation/analytics/charts/share_charts.h"
#include "modules/procedure_log/presentation/analytics/charts/time_series_charts.h"
#include "modules/procedure_log/presentation/analytics/sections/share_text.h"
#include "modules/procedure_log/presentation/analytics/tests/analytics_fixture.h"
#include "ui_test.h"

namespace client::procedure_log {
namespace {

using analytics_testing::points;

// The step has to be round and still let four steps reach the maximum. 40 fits a step of 10
// exactly, while 41 needs 20 because 4 × 10 falls short.
TEST(ChartScale, NiceSteps) {
  struct Case {
    double maximum;
    bool integer;
    double step;
  };
  // The pairs 40 and 41, and 100 and 101, sit on either side of a change of step. A maximum of 0
  // still gets a step of 1, so the axis never collapses, and only the non-integer cases may have a
  // fractional step such as 0.25.
  for (const Case& c : std::vector<Case>{{0, true, 1},
                                         {3, true, 1},
                                         {7, true, 2},
                                         {9, true, 3},
                                         {40, true, 10},
                                         {41, true, 20},
                                         {100, true, 25},
                                         {101, true, 50},
                                         {1234, true, 500},
                                         {1, false, 0.25},
                                         {2.3, false, 1},
                                         {12345.67, false, 5000}}) {
    SCOPED_TRACE(c.maximum);
    EXPECT_DOUBLE_EQ(niceStep(c.maximum, c.integer), c.step);
    // Checked apart from the expected step, so a new row with a step too small for its maximum
    // fails even if the function agrees with it.
    EXPECT_GE(4 * niceStep(c.maximum, c.integer), c.maximum);
  }
}

// Twenty positions are labelled at every third one, and eight are all labelled. The loop runs from
// -1 to 20 to include a position just outside each end, and neither may get a label.
TEST(ChartScale, LabelledPositionsAndBarWidths) {
  std::vector<int> labelled;
  for (int v = -1; v <= 20; ++v)
    if (labelledAt(v, 20)) labelled.push_back(v);
  EXPECT_EQ(labelled, (std::vector<int>{0, 3, 6, 9, 12, 15, 18}));
  for (int v = 0; v < 8; ++v) EXPECT_TRUE(labelledAt(v, 8));
  // An axis can ask about places between two points, and these get no label. Position 8 of 8 is
  // already past the last one, which is 7.
  EXPECT_FALSE(labelledAt(1.5, 8));
  EXPECT_FALSE(labelledAt(8, 8));

  // A comparison puts two bars at each point, so with 12 points each bar narrows from 18 to 12.5.
  // A count of 0 must still give a usable width.
  EXPECT_DOUBLE_EQ(overFeeBarWidth(12, true), 12.5);
  EXPECT_DOUBLE_EQ(overFeeBarWidth(12, false), 18);
  EXPECT_DOUBLE_EQ(overFeeBarWidth(100, true), 3);
  EXPECT_DOUBLE_EQ(overFeeBarWidth(0, false), 18);
  EXPECT_DOUBLE_EQ(revenueBarWidth(12), 18.75);
  EXPECT_DOUBLE_EQ(revenueBarWidth(4), 22);
}

TEST(SectionRules, KpiAndChartColumnsPerWidth) {
  struct Case {
    double width;
    int three, four, six, charts;
  };
  // The widths fall in each band of the column rules: 1200 is above 1000, 952 and 900 lie between
  // 760 and 1000, 600 between 560 and 760, and 500 below them all. Four cards make two columns at
  // 952 where three or six make three.
  for (const Case& c : std::vector<Case>{{1200, 3, 4, 3, 2}, {952, 3, 2, 3, 1}, {900, 3, 2, 3, 1},
                                         {600, 2, 2, 2, 1}, {500, 1, 1, 1, 1}}) {
    SCOPED_TRACE(c.width);
    EXPECT_EQ(kpiColumns(c.width, 3), c.three);
    EXPECT_EQ(kpiColumns(c.width, 4), c.four);
    EXPECT_EQ(kpiColumns(c.width, 6), c.six);
    EXPECT_EQ(chartColumns(c.width), c.charts);
  }
}

TEST(SectionRules, TrendTextsAndTones) {
  const QString tail = QStringLiteral(" par rapport à la comparaison");
  struct Case {
    double rate, previous;
    bool inverted;
    TrendLine line;
  };
  // 0.80 against 0.834 is -3.4 points and rounds to -3, while 0.80 against 0.795 is half a point
  // and rounds up to 1. The fourth row rounds to 0 but keeps the positive tone of its sign. The
  // last two swap the tones through `inverted` and leave the text alone.
  for (const Case& c : std::vector<Case>{
           {0.80, 0.834, false, {QStringLiteral("-3 pts") + tail, TrendTone::negative}},
           {0.80, 0.795, false, {QStringLiteral("+1 pt") + tail, TrendTone::positive}},
           {0.80, 0.80, false, {QStringLiteral("0 pt") + tail, TrendTone::neutral}},
           {0.801, 0.80, false, {QStringLiteral("0 pt") + tail, TrendTone::positive}},
           {0.80, 0.834, true, {QStringLiteral("-3 pts") + tail, TrendTone::positive}},
           {0.90, 0.80, true, {QStringLiteral("+10 pts") + tail, TrendTone::negative}},
       }) {
    // Reads the text without a check, so each row of this table must have one. The case without a
    // text is tested after the loop for that reason.
    SCOPED_TRACE(c.line.text->toStdString());
    EXPECT_EQ(rateTrend(c.rate, c.previous, c.inverted), c.line);
  }
  EXPECT_EQ(rateTrend(std::nullopt, 0.5), TrendLine{});

  api::Kpi rise{.value = 5, .comparison = 4, .change = 0.25};
  // The space before the percent sign is a no-break space; an ordinary one would make the
  // comparison fail.
  EXPECT_EQ(trendOf(rise), (TrendLine{QStringLiteral("+25\u00a0%") + tail, TrendTone::positive}));
  EXPECT_EQ(trendOf(rise, true).tone, TrendTone::negative);
  // The missing change alone suppresses the trend, even though the value is known.
  EXPECT_EQ(trendOf(api::Kpi{.value = 5, .comparison = std::nullopt, .change = std::nullopt}), TrendLine{});
}

TEST(SectionRules, ShareTextsAndColours) {
  // 12 of 20 is 60 %. The count-only share ignores the same total, and a total of 0 drops the
  // percentage.
  EXPECT_EQ(describe({.count = 12}, 20), QStringLiteral("12 (60\u00a0%)"));
  EXPECT_EQ(describe({.count = 3, .countOnly = true}, 20), QStringLiteral("3"));
  EXPECT_EQ(describe({.count = 12}, 0), QStringLiteral("12"));

  const AppPalette& p = AppPalette::light();
  // Ten slices are more than the series colours, so slices 8 and 9 start again at the first and
  // second. The muted slice takes the border colour in place of a series colour.
  std::vector<ChartSlice> slices(10, ChartSlice{.value = 1});
  slices[4].muted = true;
  EXPECT_EQ(colorOf(slices, 8, p), QColor::fromRgba(p.chartSeries[0]));
  EXPECT_EQ(colorOf(slices, 9, p), QColor::fromRgba(p.chartSeries[1]));
  EXPECT_EQ(colorOf(slices, 4, p), QColor::fromRgba(p.borderStrong));
  // Selecting one slice leaves it opaque and fades the others to about 0.35, which is why the
  // colour of a slice depends on the whole list.
  slices[2].selected = true;
  EXPECT_EQ(colorOf(slices, 2, p).alphaF(), 1.0);
  EXPECT_NEAR(colorOf(slices, 3, p).alphaF(), 0.35, 0.01);

  // One entry of each kind, to show that no filter at all and a filter without a value are
  // different results.
  const auto shares = categoryShares(api::FilterDimension::laboratory,
                                     {{api::CategoryKind::value, "l1", "Lab", 3},
                                      {api::CategoryKind::others, std::nullopt, std::nullopt, 2},
                                      {api::CategoryKind::unspecified, std::nullopt, std::nullopt, 1}});
  ASSERT_EQ(shares.size(), 3u);
  EXPECT_EQ(shares[0].filter->value_id, "l1");
  EXPECT_EQ(shares[1].label, QStringLiteral("Autres"));
  EXPECT_FALSE(shares[1].filter) << "the grouped rest cannot filter";
  // Stops the test here if the filter is missing, since the next lines look inside it.
  ASSERT_TRUE(shares[2].filter);
  EXPECT_FALSE(shares[2].filter->value_id);
  EXPECT_FALSE(shares[2].filter->value_label);
  EXPECT_TRUE(shares[2].muted);
}

// Sixteen points are the longest series here that still shows its dots; the seventeen at the end
// of the test show none. The comparison line stays without dots and is dashed and thinner, so the
// two lines can be told apart.
TEST(TimeSeriesCharts, VolumeLinesDotsAndAxis) {
  const AppPalette& p = AppPalette::light();
  VolumeChart chart(points(16, 3, true), api::Granularity::month, true);
  chart.resize(600, 260);
  EXPECT_DOUBLE_EQ(chart.axes().top, 4 * chart.step());
  // The axis has to reach at least 46, one more than fifteen steps of 3, so that neither line is
  // cut off.
  EXPECT_GE(chart.axes().top, 3 * 15 + 1);
  ASSERT_TRUE(chart.compared());
  EXPECT_EQ(chart.period()->count(), 16);
  EXPECT_DOUBLE_EQ(chart.period()->at(5).y(), 15);
  EXPECT_TRUE(chart.period()->pointsVisible());
  EXPECT_FALSE(chart.compared()->pointsVisible());
  EXPECT_EQ(chart.compared()->pen().dashPattern(), (QList<qreal>{3, 2}));
  EXPECT_EQ(chart.compared()->pen().widthF(), 2);
  EXPECT_EQ(chart.compared()->color(), QColor::fromRgba(p.textMuted));
  EXPECT_EQ(chart.period()->pen().widthF(), 3);
  // The filled area must be the first series of the chart; with any other type there the cast
  // gives null and the assertion ends the test.
  const auto* area = qobject_cast<QAreaSeries*>(chart.chart()->series().first());
  ASSERT_TRUE(area);
  EXPECT_NEAR(area->brush().color().alphaF(), 0.08, 0.01);

  // A value at the top of the axis shows its whole dot: the series are clipped to the plot
  // area, which reaches above the top grid line by the dot's radius and half the line.
  Theme::instance().setSystemReducedMotion(true);
  for (const ThemeMode mode : {ThemeMode::light, ThemeMode::dark}) {
    Theme::instance().setMode(mode);
    // Five points rising by 5 from 0 end at 20, exactly the top of the axis, which is the case
    // where a dot could be cut in half.
    VolumeChart highest(points(5, 5, false), api::Granularity::month, false);
    highest.resize(600, 260);
    highest.show();
    // Lets the pending show and layout events run, so that the positions read below belong to the
    // final geometry.
    QCoreApplication::processEvents();
    ASSERT_DOUBLE_EQ(highest.axes().top, 20);
    const QPointF at = highest.chart()->mapToPosition(QPointF(4, 20), highest.period());
    // Pixel positions grow downwards, so the upper edge of the dot is its centre less half the
    // marker and half the line. It may touch the top of the plot area but not pass it.
    EXPECT_GE(at.y() - highest.period()->markerSize() / 2 - highest.period()->pen().widthF() / 2,
              highest.chart()->plotArea().top());
    // The extra room is added above only: value 0 still lies on the bottom edge.
    EXPECT_DOUBLE_EQ(highest.chart()->mapToPosition(QPointF(0, 0), highest.period()).y(), highest.chart()->plotArea().bottom());
    testing::savePicture(highest, mode == ThemeMode::dark ? QStringLiteral("volume_chart_top_dark") : QStringLiteral("volume_chart_top_light"));
  }
  // The theme is a single shared instance, so what is set here would otherwise carry over into the
  // tests that follow.
  Theme::instance().setMode(ThemeMode::light);
  Theme::instance().setSystemReducedMotion(false);

  VolumeChart longer(points(17, 1, false), api::Granularity::week, false);
  EXPECT_FALSE(longer.period()->pointsVisible());
  EXPECT_FALSE(longer.compared());
}

TEST(TimeSeriesCharts, OverFeeAndRevenueBars) {
  const AppPalette& p = AppPalette::light();
  auto series = points(12, 1, true);
  series[3].comparison_over_fees.reset();  // absent in the answer: plotted as 0
  OverFeeChart fees(series, api::Granularity::month, true);
  fees.resize(700, 260);
  ASSERT_EQ(fees.bars()->count(), 2);
  // Amounts are stored in hundredths of the plotted unit, hence the division by 100. Set 0 holds
  // the period and set 1 the comparison.
  EXPECT_DOUBLE_EQ(fees.bars()->barSets()[0]->at(2), series[2].over_fees / 100.0);
  EXPECT_DOUBLE_EQ(fees.bars()->barSets()[1]->at(3), 0);
  EXPECT_EQ(fees.bars()->barSets()[0]->color(), QColor::fromRgba(p.primary));
  EXPECT_EQ(fees.bars()->barSets()[1]->color(), QColor::fromRgba(p.borderStrong));
  EXPECT_DOUBLE_EQ(fees.barWidth(), 12.5);
  EXPECT_DOUBLE_EQ(fees.axes().top, 4 * fees.step());

  RevenueChart revenue(points(4, 1, false), api::Granularity::quarter, QStringLiteral("Tarif CCAM"),
                       QStringLiteral("Dépassements"), QColor::fromRgba(p.chartSeries[2]));
  EXPECT_DOUBLE_EQ(revenue.barWidth(), 22);
  ASSERT_EQ(revenue.bars()->count(), 2);
  EXPECT_EQ(revenue.bars()->barSets()[0]->color(), QColor::fromRgba(p.chartSeries[2]));
  // The two amounts are stacked, so the axis must hold their sum at the last point and not just
  // the larger of them.
  EXPECT_GE(revenue.axes().top, (points(4, 1, false)[3].ccam + points(4, 1, false)[3].over_fees) / 100.0);
}

TEST(ShareCharts, ColoursSelectionAndEmptySegments) {
  const AppPalette& p = AppPalette::light();
  // Collects the indices passed to the tap callback, so that both the clicks that report and those
  // that do not can be checked.
  std::vector<int> taps;
  const auto tap = [&](int i) { taps.push_back(i); };
  const auto text = [](int) { return QStringLiteral("x"); };
  std::vector<ChartSlice> slices{{.label = QStringLiteral("A"), .value = 4, .selectable = true, .selected = true},
                                 {.label = QStringLiteral("B"), .value = 2, .selectable = true},
                                 {.label = QStringLiteral("Autres"), .value = 1, .muted = true}};
  ColumnDistributionChart columns(slices, tap, text);
  EXPECT_EQ(columns.columnColor(0), QColor::fromRgba(p.primary));
  // With slice 0 selected the others fade. The muted column is compared by rgb(), which leaves out
  // the alpha, so that only its base colour counts.
  EXPECT_NEAR(columns.columnColor(1).alphaF(), 0.35, 0.01);
  EXPECT_EQ(columns.columnColor(2).rgb(), QColor::fromRgba(p.borderStrong).rgb());
  // Leaves 15 % of headroom above the highest column: 4 gives 4.6.
  EXPECT_DOUBLE_EQ(columns.axes().top, 1.15 * 4);

  DoughnutChart doughnut(slices, tap, text);
  ASSERT_TRUE(doughnut.selectedRing());
  EXPECT_GT(doughnut.selectedRing()->pieSize(), doughnut.pie()->pieSize());
  EXPECT_NEAR(doughnut.pie()->slices()[1]->color().alphaF(), 0.35, 0.01);
  // Clicking rows 1 and 2 must record only the 1, as the last slice is not selectable.
  doughnut.legendRows()[1]->click();
  doughnut.legendRows()[2]->click();  // "Autres" carries no filter
  EXPECT_EQ(taps, std::vector<int>{1});

  // With the middle value at 0 the bar draws segments for slices 0 and 2 only. Each segment keeps
  // the index of its slice, because its place in the bar no longer matches it.
  slices[1].value = 0;
  StackedShareBar bar(slices, {Qt::red, Qt::green, Qt::blue}, tap, text);
  bar.resize(400, 80);
  bar.show();
  std::vector<std::size_t> drawn;
  for (const auto& segment : bar.segments()) drawn.push_back(segment.slice);
  EXPECT_EQ(drawn, (std::vector<std::size_t>{0, 2}));
  EXPECT_EQ(bar.legendRows().size(), 3u) << "a zero value keeps its legend entry";

  // The highest value fills the width and 0 gives no bar. The last case has a maximum of 0 as well
  // and must give 0 rather than divide by it.
  EXPECT_DOUBLE_EQ(RankedBars::barWidth(7, 7, 300), 300);
  EXPECT_DOUBLE_EQ(RankedBars::barWidth(0, 7, 300), 0);
  EXPECT_DOUBLE_EQ(RankedBars::barWidth(0, 0, 300), 0);

  // The label column: the width asked for, widened for a long label while the row has room.
  const QString longest = QStringLiteral("Remplacement de l’articulation coxofémorale par prothèse totale");
  RankedBars ranked({{.label = QStringLiteral("Arthroscopie du genou"), .value = 9},
                     {.label = longest, .value = 4, .muted = true}},
                    {}, {}, {}, 36, 170);
  // The long label belongs to a muted row, so it is measured in italics.
  QFont italic = AppTypography::style(TextToken::dense, Theme::instance().palette()).font;
  italic.setItalic(true);
  const double whole = QFontMetricsF(italic).horizontalAdvance(longest);
  // If the label fitted into the 170 asked for, the checks on widening would prove nothing.
  ASSERT_GT(whole, dp(170));
  EXPECT_GE(ranked.labelColumn(1100), whole + dp(6)) << "cut beside an empty bar area";
  // The label column may take at most 45 % of the row, here 495 of 1100. At a width of 300 that
  // share would be 135, less than the 170 asked for, and the requested width wins.
  EXPECT_LE(ranked.labelColumn(1100), 1100 * 0.45);
  EXPECT_DOUBLE_EQ(ranked.labelColumn(300), dp(170)) << "never narrower than asked";
  RankedBars short_({{.label = QStringLiteral("Zéro"), .value = 1}}, {}, {}, {}, 36, 170);
  EXPECT_DOUBLE_EQ(short_.labelColumn(1100), dp(170));
}

// Pictures of the edge cases, light and dark: an empty card, a selected slice dimming the
// others, a zero segment in a legend, a zero-width bar, seven cards in two columns.
TEST(ShareCharts, EdgeCasePictures) {
  // Makes texts that follow the index, such as 6 and 20 % for slice 2, so a text beside the wrong
  // entry is visible in the picture. They are unrelated to the slice values.
  const auto text = [](int i) { return QStringLiteral("%1 (%2\u00a0%)").arg(i * 3).arg(i * 10); };
  Theme::instance().setSystemReducedMotion(true);  // pictures of the drawn state, not of an animation
  for (const ThemeMode mode : {ThemeMode::light, ThemeMode::dark}) {
    // Set before the widgets are built, since the colours below are read from the active palette;
    // each mode therefore gets its own set of cards.
    Theme::instance().setMode(mode);
    // The tags in the first label let the picture show whether labels are drawn as plain text.
    std::vector<ChartSlice> slices{{.label = QStringLiteral("<b>x</b>"), .value = 5, .selectable = true},
                                   {.label = QStringLiteral("Clinique du Parc"), .value = 3, .selectable = true, .selected = true},
                                   {.label = QStringLiteral("Laboratoire Sud"), .value = 0, .selectable = true},
                                   {.label = QStringLiteral("Non renseigné"), .value = 2, .selectable = true, .muted = true}};
    std::vector<QWidget*> cards;
    // A bare widget is enough as the chart, because this card shows its empty text.
    cards.push_back(new ChartCard({.title = QStringLiteral("Vide"), .chart = new QWidget, .empty = true,
                                   .emptyLabel = QStringLiteral("Aucune donnée sur cette période"), .height = 220}));
    cards.push_back(new ChartCard({.title = QStringLiteral("Laboratoires"),
                                   .hint = QStringLiteral("Cliquez sur un élément pour filtrer l’ensemble du tableau de bord."),
                                   .chart = new DoughnutChart(slices, {}, text), .height = 220}));
    const AppPalette& p = Theme::instance().palette();
    cards.push_back(new ChartCard({.title = QStringLiteral("Suites opératoires"),
                                   .chart = new StackedShareBar(slices, {QColor::fromRgba(p.success), QColor::fromRgba(p.danger),
                                                                         QColor::fromRgba(p.warning), QColor::fromRgba(p.border)},
                                                                {}, text)}));
    // The callback marks the first bar as selected, and the one with value 0 is the zero-width
    // bar.
    cards.push_back(new ChartCard(
        {.title = QStringLiteral("Interventions les plus fréquentes"),
         .chart = new RankedBars({{.label = QStringLiteral("Arthroscopie du genou"), .value = 9, .selectable = true},
                                  {.label = QStringLiteral("Zéro"), .value = 0, .selectable = true},
                                  {.label = QStringLiteral("Remplacement de l’articulation coxofémorale par prothèse totale"), .value = 4, .selectable = true},
                                  {.label = QStringLiteral("Non renseigné"), .value = 2, .muted = true}},
                                 {}, [](int i) { return i == 0; }, {}, 36, 170)}));
    cards.push_back(new ChartCard({.title = QStringLiteral("Âge des patients"), .chart = new ColumnDistributionChart(slices, {}, text),
                                   .height = 220}));
    // The card with every part filled in; its trend reads -3 points in the negative tone. The next
    // card has only a title and a value.
    cards.push_back(new KpiCard({.title = QStringLiteral("Suivi post-opératoire"), .value = QStringLiteral("80\u00a0%"),
                                 .trend = rateTrend(0.80, 0.834), .detail = QStringLiteral("2 suivis manquants"),
                                 .detailTone = TrendTone::negative, .action = [](QWidget*) {},
                                 .actionLabel = QStringLiteral("Voir les suivis manquants")}));
    cards.push_back(new KpiCard({.title = QStringLiteral("Âge moyen"), .value = QStringLiteral("—")}));
    QWidget sheet;
    auto* column = new QVBoxLayout(&sheet);
    auto* grid = new DashboardGrid(cards, 2, false);
    // Seven cards in two columns need four rows, the last one half filled.
    EXPECT_EQ(grid->rows(), 4);
    // Makes the grid a child of the sheet, which then deletes it at the end of each pass.
    column->addWidget(grid);
    column->addStretch(1);
    testing::saveSheet(sheet, 900, 1250, QStringLiteral("analytics_components"));
  }
  Theme::instance().setMode(ThemeMode::light);
  Theme::instance().setSystemReducedMotion(false);
}

}  // namespace
}  // namespace client::procedure_log
