/*
 * Builds the dashboard's framing widgets: a legend that wraps, a card around one chart, a grid of
 * equal columns and a KPI tile. Each is assembled once in its constructor from the content it is
 * given, and the code here has no setters to change it later. Sizes pass through `dp`, and colours
 * come from the current palette or from the caller. The grid works on finished widgets, so cards
 * and tiles are made first and then handed to it.
 */
#include "modules/procedure_log/presentation/analytics/charts/dashboard_cards.h"

#include <QtGui/qpainter.h>
#include <QtWidgets/qboxlayout.h>
#include <QtWidgets/qgridlayout.h>
#include <QtWidgets/qlabel.h>

#include "design_system/display_zoom.h"
#include "design_system/feedback.h"
#include "design_system/layout.h"
#include "design_system/plain_text.h"
#include "design_system/selection.h"
#include "design_system/widget_support.h"

namespace client::procedure_log {

namespace {

// A 14 px swatch: a 14 × 10 box, or a 2 px line for a dashed series.
class LegendSwatch : public QWidget {
 public:
  LegendSwatch(QColor color, bool dashed, QWidget* parent) : QWidget(parent), color_(color), dashed_(dashed) {
    setFixedSize(dp(14), dp(10));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    if (dashed_) {
      painter.fillRect(QRectF(0, height() / 2.0 - dp(1), width(), dp(2)), color_);
    } else {
      roundedBox(painter, rect(), color_, Qt::transparent, 0, dp(1));
    }
  }

 private:
  QColor color_;
  bool dashed_;
};

// A caption in a tone's colour; a style sheet, which the button's own style would
// otherwise override.
void tint(QLabel* label, const QColor& color) {
  // HexArgb keeps the alpha channel in the colour's name; the default format would drop it.
  label->setStyleSheet(QStringLiteral("color: %1").arg(color.name(QColor::HexArgb)));
}

}  // namespace

QColor toneColor(TrendTone tone) {
  switch (tone) {
    case TrendTone::positive: return rgba(pal().success);
    case TrendTone::negative: return rgba(pal().danger);
    // Neutral leaves the switch and takes the secondary text colour below.
    case TrendTone::neutral: break;
  }
  return rgba(pal().textSecondary);
}

ChartLegend::ChartLegend(const std::vector<LegendItem>& items, QWidget* parent) : QWidget(parent) {
  auto* flow = new WrapLayout(this, dp(16), dp(6));
  flow->setContentsMargins(0, 0, 0, 0);
  for (const LegendItem& item : items) {
    auto* entry = new QWidget(this);
    auto* row = new QHBoxLayout(entry);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(dp(6));
    row->addWidget(new LegendSwatch(item.color, item.dashed, entry), 0, Qt::AlignVCenter);
    row->addWidget(themedLabel(item.label, TextToken::caption, false, entry));
    flow->addWidget(entry);
  }
}

ChartCard::ChartCard(Content content, QWidget* parent) : QWidget(parent), empty_(content.empty) {
  // Has no parent yet; it is handed to the AppCard in the last line.
  auto* body = new QWidget;
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(dp(12));
  QWidget* shown = nullptr;
  if (empty_) {
    // The chart would enter no layout, so it is deleted here. `chart_` then stays null, and
    // callers of `chart()` must allow for that.
    delete content.chart;
    auto* label = themedLabel(content.emptyLabel, TextToken::note, true, body);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    shown = label;
  } else {
    chart_ = content.chart;
    shown = chart_;
  }
  // A given height applies to the empty label as well as to the chart, so a card keeps its height
  // when its data runs out. Without one, only the label gets a minimum.
  if (content.height) {
    shown->setFixedHeight(dp(*content.height));
  } else if (empty_) {
    shown->setMinimumHeight(dp(48));
  }
  column->addWidget(shown);
  if (!empty_ && !content.legend.empty()) column->addWidget(new ChartLegend(content.legend, body));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(new AppCard(body, {content.title, content.hint}));
}

DashboardGrid::DashboardGrid(const std::vector<QWidget*>& children, int columns, bool equalHeight, QWidget* parent)
    : QWidget(parent), columns_(std::max(1, columns)) {
  // `columns_` was raised to at least 1 above, which keeps the divisions and remainders below
  // valid.
  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setHorizontalSpacing(dp(12));
  grid->setVerticalSpacing(dp(12));
  const int count = static_cast<int>(children.size());
  // Rounds up: 7 children in 3 columns give 9 / 3 = 3 rows, with two cells left to fill.
  rows_ = (count + columns_ - 1) / columns_;
  for (int c = 0; c < columns_; ++c) grid->setColumnStretch(c, 1);
  for (int i = 0; i < count; ++i) {
    QWidget* child = children[i];
    // Ignoring the width hint leaves the equal stretch factors alone to decide the column widths;
    // otherwise a wide chart could claim more than its share.
    child->setSizePolicy(QSizePolicy::Ignored, equalHeight ? QSizePolicy::Expanding : QSizePolicy::Preferred);
    grid->addWidget(child, i / columns_, i % columns_, equalHeight ? Qt::Alignment() : Qt::AlignTop);
  }
  // The empty cells of a short last row keep the column width.
  for (int i = count; i < rows_ * columns_; ++i) {
    auto* filler = new QWidget(this);
    filler->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    grid->addWidget(filler, i / columns_, i % columns_);
  }
}

KpiCard::KpiCard(Content content, QWidget* parent) : Pressable(parent), content_(std::move(content)) {
  // `content` has been moved from, so everything from here on reads `content_`.
  setTappable(hasAction());
  if (hasAction()) {
    setToolTip(plainToolTip(content_.actionLabel));
    setAccessibleName(content_.actionLabel);
    // The action is looked up in `content_` at the click and receives this tile as its argument.
    connect(this, &QAbstractButton::clicked, this, [this] { content_.action(this); });
  } else {
    setAccessibleName(content_.title);
  }
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(dp(14), dp(12), dp(14), dp(12));
  column->setSpacing(dp(4));
  auto* head = new QHBoxLayout;
  head->setSpacing(dp(8));
  head->addWidget(new IconTile(content_.icon, IconTileSize::small, this));
  head->addWidget(themedLabel(content_.title, TextToken::caption, false, this), 1);
  if (hasAction()) {
    auto* arrow = new QLabel(this);
    arrow->setPixmap(AppIcons::pixmap(AppIcon::chevronRight, dp(18), rgba(pal().textMuted), devicePixelRatioF()));
    head->addWidget(arrow);
  }
  column->addLayout(head);
  auto* value = plainLabel(content_.value, this);
  styleLabel(value, TextToken::kpi);
  column->addWidget(value);
  if (content_.trend.text) {
    auto* trend = plainLabel(*content_.trend.text, this);
    trend->setWordWrap(true);
    tint(trend, toneColor(content_.trend.tone));
    trend->setFont(weighted(TextToken::caption, true));
    column->addWidget(trend);
  }
  if (content_.detail) {
    auto* detail = plainLabel(*content_.detail, this);
    detail->setWordWrap(true);
    tint(detail, toneColor(content_.detailTone));
    detail->setFont(fontOf(TextToken::caption));
    column->addWidget(detail);
  }
  // Takes up the spare height, so the lines stay at the top when the grid stretches the tile to
  // its row.
  column->addStretch(1);
}

void KpiCard::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const AppPalette& p = pal();
  // A tile without an action keeps the plain border under the pointer, so it does not look
  // pressable.
  const bool hover = hasAction() && underMouse();
  roundedBox(painter, rect(), rgba(p.surface), rgba(hover ? p.primary : p.border), dp(1), dp(4));
}

}  // namespace client::procedure_log
