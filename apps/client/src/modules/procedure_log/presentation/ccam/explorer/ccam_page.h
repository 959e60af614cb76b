// The CCAM page ("/procedures/ccam"): the act list, the act sheet and the billing
// simulator over one state. From 1280 logical pixels the simulator stands beside the page
// and the list and sheet share the rest; below, it opens over the page on demand. List and
// sheet stand side by side while they have 760 pixels; below, the sheet covers the list
// when an act is opened. Escape closes the simulator's overlay, then the covering sheet.
#pragma once

#include <QtCore/qpointer.h>
#include <QtWidgets/qwidget.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "api/records.h"

namespace client {
class DateInput;
class SidePanelLayout;
}  // namespace client

namespace client::procedure_log {

class ActList;
class ActSheet;
class BillingProfileStore;
class CcamExplorerController;
class FavoriteChaptersController;
class SimulationController;

class CcamView : public QWidget {
  Q_OBJECT

 public:
  static constexpr double kPanelWidth = 440;
  static constexpr double kWideFrom = 1280;
  static constexpr double kNarrowBelow = 760;
  static constexpr double kListWidth = 380;

  CcamView(CcamExplorerController& explorer, FavoriteChaptersController& favorites, SimulationController& simulation,
           BillingProfileStore& profile, std::function<void()> afterEntry, std::optional<QString> actCode,
           QWidget* parent = nullptr);

  // The page's actions, as the list, the sheet, the header and the simulator use them.
  void openAct(const std::string& code, bool follow = false);
  void openChapter(std::optional<std::uint32_t> chapter);
  void toggleAct(const std::string& code);
  void toggleSelected();
  void toggleFavorite(const api::ReferenceChapter& chapter);
  void setFavorite(const api::ReferenceChapter& chapter, bool favorite);
  void openSimulation();
  void openActFromSimulation(const QString& code);
  void createProcedure();
  void closeOverlay();

  bool wide() const { return wide_; }
  bool narrow() const { return narrow_; }
  bool simulationOpen() const { return simulationOpen_; }
  bool sheetOpen() const { return sheetOpen_; }
  ActList* list() const { return list_; }
  ActSheet* sheet() const { return sheet_; }
  SidePanelLayout* sides() const { return sides_; }
  QWidget* header() const { return header_; }
  DateInput* dateInput() const { return date_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void refresh();
  void relayout();
  void refreshHeader();
  void refreshPanel();
  void arrangeBody();
  void showMessage(const QString& text, const QString& actionLabel = {}, std::function<void()> action = {});

  CcamExplorerController& explorer_;
  FavoriteChaptersController& favorites_;
  SimulationController& simulation_;
  BillingProfileStore& profile_;
  std::function<void()> afterEntry_;
  std::optional<QString> actCode_;
  bool wide_ = false;
  bool narrow_ = false;
  bool simulationOpen_ = false;
  bool sheetOpen_ = false;
  bool opened_ = false;
  QWidget* main_ = nullptr;
  SidePanelLayout* sides_ = nullptr;
  QWidget* header_ = nullptr;
  QString headerKey_;
  DateInput* date_ = nullptr;
  QWidget* body_ = nullptr;
  ActList* list_ = nullptr;
  QWidget* divider_ = nullptr;
  ActSheet* sheet_ = nullptr;
  QString panelKey_;
};

// The route's page: the view over the page's controllers and the module's simulation.
class CcamPage : public QWidget {
  Q_OBJECT

 public:
  CcamPage(std::optional<QString> actCode, QWidget* parent);
  CcamView* view() const { return view_; }

 private:
  CcamView* view_;
};

}  // namespace client::procedure_log
