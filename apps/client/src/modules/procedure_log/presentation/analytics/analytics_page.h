// The analytics dashboard ("Analyses"): the header with the period chips and the
// comparison menu, the active cross filters, the three tabs and the selected tab, all in
// one vertical scroll. It keeps nothing itself: every notification of the controller,
// a theme change and a width that changes the layout build the content anew.
#pragma once

#include <QtWidgets/qwidget.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "modules/procedure_log/presentation/analytics/analytics_controller.h"

class QScrollArea;
class QTimer;

namespace client {
class AppButton;
class AppChip;
class AppTabBar;
class PageHeader;
}  // namespace client

namespace client::procedure_log {

class AnalyticsPage : public QWidget {
  Q_OBJECT

 public:
  explicit AnalyticsPage(AnalyticsController& controller, QWidget* parent = nullptr);

  // What the page shows now, for tests.
  struct Layout {
    int margin = 24;
    double available = 0;
    bool compact = false;
    friend bool operator==(const Layout&, const Layout&) = default;
  };
  static Layout layoutFor(int width);
  Layout layout() const { return layout_; }
  AnalyticsController& controller() const { return controller_; }
  PageHeader* header() const { return header_; }
  QWidget* filterBar() const { return filterBar_; }
  AppTabBar* tabs() const { return tabs_; }
  AppButton* comparisonButton() const { return comparison_; }
  // The shown tab, none while loading or without report.
  QWidget* dashboard() const { return dashboard_; }
  QWidget* body() const { return body_; }
  QScrollArea* scrollArea() const { return scroll_; }

  // The dialog of the custom period: two days, the end not before the start.
  void pickCustomPeriod();

 protected:
  // The viewport's width decides the layout.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void rebuild();
  void relayout();
  QWidget* buildHeader();
  QWidget* buildFilterBar();
  QWidget* buildBody();

  AnalyticsController& controller_;
  QScrollArea* scroll_;
  Layout layout_;
  PageHeader* header_ = nullptr;
  QWidget* filterBar_ = nullptr;
  AppTabBar* tabs_ = nullptr;
  AppButton* comparison_ = nullptr;
  QWidget* dashboard_ = nullptr;
  QWidget* body_ = nullptr;
  // What the shown body was built from.
  struct Built {
    std::uint64_t version;
    AnalyticsSection section;
    bool loading;
    bool error;
    std::vector<api::CrossFilter> filters;
  };
  std::optional<Built> built_;
  bool stale_ = true;  // the width or the theme changed
};

}  // namespace client::procedure_log
