/*
 * Draws a list of values as a doughnut with a list beside it, as columns, as one stacked bar with
 * a legend, or as ranked rows. Values, colours and selection are fixed at construction, while
 * widths follow the current size at resize or paint time. Taps and description requests carry the
 * index in the caller's list, whatever is skipped or regrouped for drawing. The tap callback may
 * be empty, but the slice charts call `describe` unchecked, so it has to be set.
 */
#include "modules/procedure_log/presentation/analytics/charts/share_charts.h"

#include <QtCharts/qbarset.h>
#include <QtCharts/qchartview.h>
#include <QtWidgets/qgraphicslayout.h>
#include <QtCharts/qpieseries.h>
#include <QtCharts/qstackedbarseries.h>
#include <QtGui/qcursor.h>
#include <QtGui/qevent.h>
#include <QtGui/qpainter.h>
#include <QtWidgets/qboxlayout.h>
#include <QtWidgets/qlabel.h>
#include <QtWidgets/qscrollarea.h>
#include <QtWidgets/qtooltip.h>

#include <algorithm>
#include <map>

#include "design_system/display_zoom.h"
#include "design_system/plain_text.h"
#include "design_system/selection.h"
#include "design_system/widget_support.h"

namespace client::procedure_log {

namespace {

const QString kDot = QStringLiteral(" · ");
const QString kComma = QStringLiteral(", ");

// A 10 × 10 swatch.
class SmallSwatch : public QWidget {
 public:
  SmallSwatch(QColor color, QWidget* parent) : QWidget(parent), color_(color) { setFixedSize(dp(10), dp(10)); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    roundedBox(painter, rect(), color_, Qt::transparent, 0, dp(1));
  }

 private:
  QColor color_;
};

// One line of plain text in a style, elided to the width it gets.
class ElidedText : public QWidget {
 public:
  ElidedText(const QString& text, TextToken token, QWidget* parent) : QWidget(parent), text_(text), token_(token) {
    // The layout may give this widget less than its full text width; `paintEvent` then elides to
    // what it got. The 40 px minimum keeps a few letters visible.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    setMinimumWidth(dp(40));
  }
  QSize sizeHint() const override {
    const QFontMetrics metrics(fontOf(token_));
    return {metrics.horizontalAdvance(text_), metrics.height()};
  }
  QSize minimumSizeHint() const override { return {dp(40), QFontMetrics(fontOf(token_)).height()}; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    const TextStyle style = AppTypography::style(token_, pal());
    painter.setFont(style.font);
    painter.setPen(style.color);
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetrics(style.font).elidedText(text_, Qt::ElideRight, width()));
  }

 private:
  QString text_;
  TextToken token_;
};

}  // namespace

// ---------------------------------------------------------------- rows

ShareRow::ShareRow(bool selectable, bool selected, const QString& tooltip, const QString& accessible, QWidget* parent)
    : Pressable(parent), selected_(selected) {
  // A row that is not selectable still shows its tooltip and accessible name; it only stops being
  // tappable.
  setTappable(selectable);
  if (!tooltip.isEmpty()) setToolTip(plainToolTip(tooltip));
  setAccessibleName(accessible);
}

void ShareRow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const AppPalette& p = pal();
  // Selection takes precedence over hover, so a selected row looks the same under the pointer. The
  // hover fill's alpha follows `hoverAmount`, which lets it fade in and out.
  if (selected_) {
    roundedBox(painter, rect(), rgba(p.primarySoft), Qt::transparent, 0, dp(3));
  } else if (tappable() && hoverAmount() > 0) {
    QColor hover = rgba(p.hover);
    hover.setAlphaF(hover.alphaF() * hoverAmount());
    roundedBox(painter, rect(), hover, Qt::transparent, 0, dp(3));
  }
}

// ---------------------------------------------------------------- doughnut

int DoughnutChart::side(int width) { return std::min(static_cast<int>(0.45 * width), dp(200)); }

DoughnutChart::DoughnutChart(std::vector<ChartSlice> slices, SliceTap onTap, SliceText describe, QWidget* parent)
    : QWidget(parent), view_(new QChartView(this)), pie_(new QPieSeries) {
  const AppPalette& p = pal();
  auto* chart = new QChart;
  chart->legend()->hide();
  chart->setBackgroundVisible(false);
  chart->setMargins({0, 0, 0, 0});
  chart->layout()->setContentsMargins(0, 0, 0, 0);
  animate(chart);
  // A view starts with a chart of its own and lets it go, undeleted, when given another.
  QChart* standIn = view_->chart();
  view_->setChart(chart);
  delete standIn;
  view_->setRenderHint(QPainter::Antialiasing);
  view_->setFrameShape(QFrame::NoFrame);
  view_->setStyleSheet(QStringLiteral("background: transparent"));

  // The rings: 0.28 of the side for the hole, 0.19 thick, 0.22 for the selected slice.
  pie_->setPieSize(0.94);
  // Sizes are fractions of the full diameter, so radii are half of them: the hole is 0.56 / 2 =
  // 0.28, the normal ring 0.94 / 2 - 0.28 = 0.19, and the selected slice's ring 1.0 / 2 - 0.28 =
  // 0.22. The second series must use the same hole size.
  pie_->setHoleSize(0.56);
  const QPen gap(rgba(p.surface), 2);
  // If several slices are marked as selected, the last one is enlarged.
  std::optional<std::size_t> selected;
  for (std::size_t i = 0; i < slices.size(); ++i) {
    auto* slice = pie_->append(QString(), static_cast<double>(slices[i].value));
    slice->setColor(colorOf(slices, i, p));
    slice->setPen(gap);
    slice->setLabelVisible(false);
    if (slices[i].selected) selected = i;
  }
  chart->addSeries(pie_);
  if (selected) {
    // A pie series has one outer size for all its slices, so the larger selected slice comes from
    // a second series. It repeats every value in the same order, which gives equal angles, and
    // leaves all but the selected slice transparent.
    ring_ = new QPieSeries;
    ring_->setPieSize(1.0);
    ring_->setHoleSize(0.56);
    for (std::size_t i = 0; i < slices.size(); ++i) {
      auto* slice = ring_->append(QString(), static_cast<double>(slices[i].value));
      slice->setLabelVisible(false);
      if (i == *selected) {
        slice->setColor(colorOf(slices, i, p));
        slice->setPen(gap);
      } else {
        slice->setColor(Qt::transparent);
        slice->setPen(Qt::NoPen);
      }
    }
    chart->addSeries(ring_);
  }
  // The signals deliver a slice pointer only. Both series were filled in list order, so a slice's
  // position in its series is also its index in `slices`.
  const auto indexOf = [](QPieSeries* series, QPieSlice* slice) {
    return static_cast<int>(series->slices().indexOf(slice));
  };
  // Both series are connected, because a slice of either may be the one under the pointer. `ring_`
  // is null when nothing is selected.
  for (QPieSeries* series : {pie_, ring_}) {
    if (!series) continue;
    // The slices and callbacks are captured by value, since the constructor's parameters are gone
    // by the time a signal arrives.
    connect(series, &QPieSeries::clicked, this, [slices, onTap, series, indexOf](QPieSlice* slice) {
      const int i = indexOf(series, slice);
      if (i >= 0 && slices[static_cast<std::size_t>(i)].selectable && onTap) onTap(i);
    });
    connect(series, &QPieSeries::hovered, this, [this, slices, describe, series, indexOf](QPieSlice* slice, bool state) {
      const int i = indexOf(series, slice);
      if (!state || i < 0) return QToolTip::hideText();
      const ChartSlice& s = slices[static_cast<std::size_t>(i)];
      QToolTip::showText(QCursor::pos(), plainToolTip(s.label + QLatin1Char('\n') + describe(i)), this);
    });
  }

  // Made without a parent; `setWidget` below hands it to the scroll area, which then owns it.
  auto* list = new QWidget;
  auto* rows = new QVBoxLayout(list);
  rows->setContentsMargins(0, 0, 0, 0);
  rows->setSpacing(0);
  for (std::size_t i = 0; i < slices.size(); ++i) {
    const ChartSlice& s = slices[i];
    const QString text = describe(static_cast<int>(i));
    auto* row = new ShareRow(s.selectable, s.selected, text, s.label + kComma + text, list);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(dp(6), dp(4), dp(6), dp(4));
    line->setSpacing(dp(8));
    line->addWidget(new SmallSwatch(colorOf(slices, i, p), row));
    line->addWidget(new ElidedText(s.label, TextToken::dense, row), 1);
    auto* value = themedLabel(text, TextToken::numeric, false, row);
    // The 12 px font is kept in a variable and set again after `styleLabel`, so that size holds
    // whatever font the style call applies.
    QFont font = value->font();
    font.setPixelSize(dp(12));
    value->setFont(font);
    styleLabel(value, TextToken::numeric, p.textSecondary);
    value->setFont(font);
    line->addWidget(value);
    if (s.selectable && onTap) connect(row, &QAbstractButton::clicked, this, [onTap, i] { onTap(static_cast<int>(i)); });
    rows->addWidget(row);
    rows_.push_back(row);
  }
  // Keeps the rows together at the top when the list is shorter than the scroll area.
  rows->addStretch(1);
  auto* scroll = new QScrollArea(this);
  scroll->setWidget(list);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setStyleSheet(QStringLiteral("background: transparent"));
  list->setAutoFillBackground(false);

  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(dp(20));
  layout->addWidget(view_, 0, Qt::AlignVCenter);
  layout->addWidget(scroll, 1);
}

void DoughnutChart::resizeEvent(QResizeEvent* event) {
  // The view stays square and fits both directions. At a zoom of 1, a width of 400 allows 180 px,
  // but a height of 160 reduces that to 160; from a width of 445 on, the 200 px limit applies.
  const int s = std::min(side(event->size().width()), event->size().height());
  view_->setFixedSize(s, s);
  QWidget::resizeEvent(event);
}

// ---------------------------------------------------------------- columns

ColumnDistributionChart::ColumnDistributionChart(std::vector<ChartSlice> slices, SliceTap onTap, SliceText describe,
                                                 QWidget* parent)
    : AxisChart(parent) {
  // Starting at 1 keeps the axis from collapsing to a zero range when the list is empty or all
  // values are 0.
  std::int64_t largest = 1;
  for (const ChartSlice& s : slices) largest = std::max(largest, s.value);
  std::vector<QString> labels;
  for (std::size_t i = 0; i < slices.size(); ++i) {
    // The colour depends on whether a column can be selected; `muted` plays no part in this chart.
    const QColor base = rgba(slices[i].selectable ? palette_.primary : palette_.borderStrong);
    colors_.push_back(dimmedUnlessSelected(base, slices, i));
    labels.push_back(slices[i].label);
  }
  // The axis ends 15 % above the largest value, so a maximum of 40 gives 46 and the tallest column
  // keeps some space above it. The label callback holds its own copy of the texts and indexes it
  // unchecked, so it may only be asked for positions from 0 to `points` - 1.
  setAxes({.points = static_cast<int>(slices.size()),
           .top = 1.15 * static_cast<double>(largest),
           .positionLabel = [labels](int i) { return labels[static_cast<std::size_t>(i)]; },
           .left = 4,
           .bottom = 34,
           .positionLabelWidth = 72,
           .grid = false});
  // One set per colour, each holding its columns' values and 0 elsewhere.
  bars_ = new QStackedBarSeries;
  // A bar set has one colour, so columns are grouped by colour. Values 5, 3, 2 with the middle one
  // grey become the sets 5, 0, 2 and 0, 3, 0. Stacking adds nothing to a column's height, as only
  // one set has a value there, and it keeps the column centred where side-by-side sets would shift
  // it.
  std::map<QRgb, QBarSet*> sets;
  for (std::size_t i = 0; i < slices.size(); ++i) {
    QBarSet*& set = sets[colors_[i].rgba()];
    if (!set) {
      set = new QBarSet(QString());
      set->setColor(colors_[i]);
      set->setBorderColor(Qt::transparent);
      set->setPen(Qt::NoPen);
      // Every set needs an entry for each column first, because `replace` below writes to an
      // existing index.
      for (std::size_t j = 0; j < slices.size(); ++j) set->append(0);
      bars_->append(set);
    }
    set->replace(static_cast<int>(i), static_cast<double>(slices[i].value));
  }
  attach(bars_);
  // Each set has one entry per column, so the reported index is the slice's index whichever set
  // was hit.
  connect(bars_, &QStackedBarSeries::clicked, this, [slices, onTap](int index, QBarSet*) {
    if (index >= 0 && index < static_cast<int>(slices.size()) && slices[index].selectable && onTap) onTap(index);
  });
  connect(bars_, &QStackedBarSeries::hovered, this, [this, slices, describe](bool state, int index, QBarSet*) {
    if (!state || index < 0 || index >= static_cast<int>(slices.size())) return showTip({});
    showTip(slices[index].label + QLatin1Char('\n') + describe(index));
  });
  // The bar width needs both `bars_` and the plot width, so it is set here once the series exists,
  // and again through the same hook after a resize.
  laidOut();
}

void ColumnDistributionChart::laidOut() {
  const double position = positionWidth();
  // The bar width is a fraction of one position. With 52 px per position, a 26 px bar is 0.5; at
  // 26 px or less the bar fills the position. The checks cover a call before the series exists and
  // a plot without width.
  if (bars_ && position > 0) bars_->setBarWidth(std::min(1.0, dp(26) / position));
}

// ---------------------------------------------------------------- stacked bar

class StackedShareBar::Bar : public QWidget {
 public:
  // Holds no copy of the slices or colours but reads the owner's on each paint and pointer event.
  Bar(StackedShareBar& owner, SliceTap onTap, SliceText describe)
      : QWidget(&owner), owner_(owner), onTap_(std::move(onTap)), describe_(std::move(describe)) {
    setFixedHeight(dp(28));
    // Without tracking, move events would arrive only while a button is held, and the cursor would
    // not change on hover.
    setMouseTracking(true);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), dp(2), dp(2));
    // The segments are plain rectangles; the clip rounds the outer corners of the bar as a whole.
    painter.setClipPath(clip);
    for (const Segment& segment : owner_.segments())
      painter.fillRect(segment.box, dimmedUnlessSelected(owner_.colors_[segment.slice], owner_.slices_, segment.slice));
  }
  void mouseMoveEvent(QMouseEvent* event) override {
    const auto* segment = at(event->position());
    setCursor(segment && owner_.slices_[segment->slice].selectable ? Qt::PointingHandCursor : Qt::ArrowCursor);
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    const auto* segment = at(event->position());
    // Passes on the segment's slice index, not its place among the drawn segments; the two differ
    // as soon as a slice without a value is skipped.
    if (segment && owner_.slices_[segment->slice].selectable && onTap_) onTap_(static_cast<int>(segment->slice));
  }
  bool event(QEvent* event) override {
    if (event->type() == QEvent::ToolTip) {
      auto* help = static_cast<QHelpEvent*>(event);
      const auto* segment = at(help->pos());
      // Over a gap there is nothing to describe, so a tooltip still showing is hidden and the
      // event counts as handled.
      if (!segment) {
        QToolTip::hideText();
        return true;
      }
      const ChartSlice& s = owner_.slices_[segment->slice];
      QToolTip::showText(help->globalPos(), plainToolTip(s.label + kDot + describe_(static_cast<int>(segment->slice))), this);
      return true;
    }
    return QWidget::event(event);
  }

 private:
  const Segment* at(QPointF point) {
    // The returned pointer points into `hit_`, which therefore has to be a member: a local list
    // would be gone on return. The pointer holds only until the next call, which replaces the
    // list. A point in a gap gives null.
    hit_ = owner_.segments();
    for (const Segment& segment : hit_)
      if (segment.box.contains(point)) return &segment;
    return nullptr;
  }
  StackedShareBar& owner_;
  SliceTap onTap_;
  SliceText describe_;
  std::vector<Segment> hit_;
};

StackedShareBar::StackedShareBar(std::vector<ChartSlice> slices, std::vector<QColor> colors, SliceTap onTap,
                                 SliceText describe, QWidget* parent)
    : QWidget(parent), slices_(std::move(slices)), colors_(std::move(colors)) {
  // Gives each slice exactly one colour: missing ones become the strong border colour and surplus
  // ones are dropped. Painting and the legend index `colors_` by slice and rely on this.
  colors_.resize(slices_.size(), rgba(pal().borderStrong));
  bar_ = new Bar(*this, onTap, describe);
  auto* legend = new QWidget(this);
  auto* flow = new WrapLayout(legend, dp(8), dp(6));
  flow->setContentsMargins(0, 0, 0, 0);
  for (std::size_t i = 0; i < slices_.size(); ++i) {
    const ChartSlice& s = slices_[i];
    const QString text = describe(static_cast<int>(i));
    // No tooltip is passed, because the row's label already shows both the name and the
    // description.
    auto* row = new ShareRow(s.selectable, s.selected, QString(), s.label + kComma + text, legend);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(dp(4), dp(2), dp(6), dp(2));
    line->setSpacing(dp(6));
    line->addWidget(new SmallSwatch(dimmedUnlessSelected(colors_[i], slices_, i), row), 0, Qt::AlignVCenter);
    line->addWidget(themedLabel(s.label + kDot + text, TextToken::caption, false, row));
    if (s.selectable && onTap) connect(row, &QAbstractButton::clicked, this, [onTap, i] { onTap(static_cast<int>(i)); });
    flow->addWidget(row);
    rows_.push_back(row);
  }
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(dp(14));
  column->addWidget(bar_);
  column->addWidget(legend);
}

// Works out the boxes afresh from the bar's current width. Painting and hit testing both call
// this, so what is drawn and what reacts to the pointer agree.
std::vector<StackedShareBar::Segment> StackedShareBar::segments() const {
  std::vector<Segment> out;
  double total = 0;
  int drawn = 0;
  for (const ChartSlice& s : slices_)
    if (s.value > 0) {
      total += static_cast<double>(s.value);
      ++drawn;
    }
  // Also keeps the division by `total` below from meeting a zero.
  if (drawn == 0) return out;
  const double gap = dp(1);
  // One gap is set aside per drawn segment, including one after the last. With 303 px, 1 px gaps
  // and values 50, 30 and 20, the room is 300: the boxes are 150, 90 and 60 wide and start at 0,
  // 151 and 242. A bar narrower than its gaps gets boxes of zero width.
  const double room = std::max(0.0, bar_->width() - gap * drawn);
  double x = 0;
  for (std::size_t i = 0; i < slices_.size(); ++i) {
    if (slices_[i].value <= 0) continue;
    const double width = room * static_cast<double>(slices_[i].value) / total;
    // The slice index travels with the box, since skipped slices make the output shorter than
    // `slices_`.
    out.push_back({i, QRectF(x, 0, width, bar_->height())});
    x += width + gap;
  }
  return out;
}

// ---------------------------------------------------------------- ranked bars

namespace {

class RankedRow : public ShareRow {
 public:
  RankedRow(const RankedBarItem& item, std::int64_t largest, int valueWidth, const RankedBars& bars, bool selected,
            const QString& tooltip, QWidget* parent)
      : ShareRow(item.selectable, selected, tooltip, item.label + kComma + tooltip, parent),
        item_(item),
        largest_(largest),
        valueWidth_(valueWidth),
        bars_(bars) {
    setFixedHeight(dp(26));
  }

 protected:
  void paintEvent(QPaintEvent* event) override {
    // The base draws the selection or hover fill first, so that the text and bar lie on top of it.
    ShareRow::paintEvent(event);
    QPainter painter(this);
    const AppPalette& p = pal();
    const double pad = dp(6);
    // The width comes from the parent, which measures the labels of all rows. Rows of equal width
    // thus get the same column, and their bars start at the same x.
    const double labelW = bars_.labelColumn(width());
    const double valueW = dp(valueWidth_);
    TextStyle label = AppTypography::style(TextToken::dense, p);
    if (item_.muted) label.font.setItalic(true);
    painter.setFont(label.font);
    painter.setPen(item_.muted ? rgba(p.textMuted) : rgba(p.text));
    const QRectF labelBox(pad, 0, labelW - pad, height());
    painter.drawText(labelBox, Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetricsF(label.font).elidedText(item_.label, Qt::ElideRight, labelBox.width() - dp(8)));
    const double areaX = pad + labelW;
    // What remains between the label and value columns. At a zoom of 1, a 500 px row with a 120 px
    // label column and a 60 px value column leaves 500 - 126 - 60 - 6 = 308; a row too narrow for
    // both leaves 0.
    const double area = std::max(0.0, width() - areaX - valueW - pad);
    // Muted wins over the item's own colour, and the primary colour is used when neither applies.
    const QColor color = item_.muted ? rgba(p.borderStrong) : item_.color ? *item_.color : rgba(p.primary);
    const double barH = dp(14);
    roundedBox(painter, QRectF(areaX, (height() - barH) / 2, RankedBars::barWidth(item_.value, largest_, area), barH),
               color, Qt::transparent, 0, dp(1));
    TextStyle number = AppTypography::style(TextToken::numeric, p);
    number.font.setPixelSize(dp(13));
    painter.setFont(number.font);
    painter.setPen(rgba(p.text));
    painter.drawText(QRectF(width() - pad - valueW, 0, valueW, height()), Qt::AlignRight | Qt::AlignVCenter,
                     item_.valueText ? *item_.valueText : QString::number(item_.value));
  }

 private:
  RankedBarItem item_;
  std::int64_t largest_;
  int valueWidth_;
  const RankedBars& bars_;
};

}  // namespace

double RankedBars::barWidth(std::int64_t value, std::int64_t largest, double area) {
  // Scales linearly to the largest value: 30 of 120 in an area of 308 gives 77. A negative value
  // gives no bar, and a `largest` below 1 counts as 1, which avoids dividing by zero.
  return area * static_cast<double>(std::max<std::int64_t>(value, 0)) / static_cast<double>(std::max<std::int64_t>(largest, 1));
}

double RankedBars::labelColumn(double rowWidth) const {
  QFont font = AppTypography::style(TextToken::dense, pal()).font;
  font.setItalic(true);  // the muted ones', the wider
  const QFontMetricsF metrics(font);
  double widest = 0;
  for (const QString& label : labels_) widest = std::max(widest, metrics.horizontalAdvance(label));
  // The row's inset and the gap before the bars.
  const double needed = std::ceil(widest) + dp(6) + dp(8);
  // The column fits the widest label up to 45 % of the row, but never falls below `labelWidth_`.
  // At a zoom of 1 with a `labelWidth_` of 120, a 400 px row whose widest label is 150 gets 164; a
  // 250 px label is held to 180. In a 200 px row the 45 % would be 90, and the minimum of 120
  // wins.
  return std::max<double>(dp(labelWidth_), std::min(needed, std::floor(rowWidth * 0.45)));
}

RankedBars::RankedBars(std::vector<RankedBarItem> items, SliceTap onTap, std::function<bool(int)> isSelected,
                       std::function<QString(int)> tooltip, int valueWidth, int labelWidth, QWidget* parent)
    : QWidget(parent), labelWidth_(labelWidth) {
  // The lower bound of 1 gives a list of zeros empty bars. The maximum has to be complete before
  // any row is made, because each row stores it.
  std::int64_t largest = 1;
  for (const RankedBarItem& item : items) {
    largest = std::max(largest, item.value);
    labels_.append(item.label);
  }
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(dp(2));
  for (std::size_t i = 0; i < items.size(); ++i) {
    const int index = static_cast<int>(i);
    // Both callbacks may be empty: then no row is selected, or the tooltip text is empty. They are
    // asked once per row, here, and the answers are stored in the row.
    auto* row = new RankedRow(items[i], largest, valueWidth, *this, isSelected && isSelected(index),
                              tooltip ? tooltip(index) : QString(), this);
    if (items[i].selectable && onTap) connect(row, &QAbstractButton::clicked, this, [onTap, index] { onTap(index); });
    column->addWidget(row);
    rows_.push_back(row);
  }
}

}  // namespace client::procedure_log
