// The frames of the dashboard: the card around a chart with its legend, the grid of equal
// columns the cards stand in, and the KPI tile.
#pragma once

#include <QtWidgets/qwidget.h>

#include <functional>
#include <optional>
#include <vector>

#include "design_system/actions.h"
#include "design_system/icons.h"
#include "modules/procedure_log/presentation/analytics/sections/share_text.h"

class QLabel;

namespace client::procedure_log {

struct LegendItem {
  QColor color;
  QString label;
  bool dashed = false;  // stands for a dashed series: a line for swatch
};

// A wrapping row of swatches and labels.
class ChartLegend : public QWidget {
  Q_OBJECT

 public:
  explicit ChartLegend(const std::vector<LegendItem>& items, QWidget* parent = nullptr);
};

// A chart in a card: the empty label in its place when there is nothing to draw, and
// then no legend.
class ChartCard : public QWidget {
  Q_OBJECT

 public:
  // Every member has an initializer of its own: a designated initializer may leave any out.
  struct Content {
    QString title{};
    QString hint{};
    QWidget* chart = nullptr;  // taken; deleted when empty
    bool empty = false;
    QString emptyLabel{};
    std::optional<int> height{};
    std::vector<LegendItem> legend{};
  };
  explicit ChartCard(Content content, QWidget* parent = nullptr);
  bool isEmpty() const { return empty_; }
  QWidget* chart() const { return chart_; }

 private:
  bool empty_;
  QWidget* chart_ = nullptr;
};

// Cells in rows of `columns` equal widths, 12 px apart; a short last row keeps the width.
// With `equalHeight` the cells of a row stretch to the tallest, else they align to the top.
class DashboardGrid : public QWidget {
  Q_OBJECT

 public:
  DashboardGrid(const std::vector<QWidget*>& children, int columns, bool equalHeight, QWidget* parent = nullptr);
  int columns() const { return columns_; }
  int rows() const { return rows_; }

 private:
  int columns_;
  int rows_;
};

// A KPI tile: icon and title, the value, the trend and the detail lines. With an action it
// is pressable, outlined in the primary colour under the pointer, and its label is the
// tooltip; without one it is inert.
class KpiCard : public Pressable {
  Q_OBJECT

 public:
  // Every member has an initializer of its own: a designated initializer may leave any out.
  struct Content {
    QString title{};
    QString value{};
    AppIcon icon = AppIcon::chart;
    TrendLine trend{};
    std::optional<QString> detail{};
    TrendTone detailTone = TrendTone::neutral;
    std::function<void(QWidget* card)> action{};  // the card, for a navigation from it
    QString actionLabel{};
  };
  explicit KpiCard(Content content, QWidget* parent = nullptr);
  const Content& content() const { return content_; }
  bool hasAction() const { return static_cast<bool>(content_.action); }

 protected:
  Qt::CursorShape idleCursor() const override { return Qt::ArrowCursor; }
  void paintEvent(QPaintEvent* event) override;

 private:
  Content content_;
};

// The colour of a tone.
QColor toneColor(TrendTone tone);

}  // namespace client::procedure_log
