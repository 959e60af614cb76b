// The act sheet: what the coding reference holds about the explorer's selected act at its
// date — code and labels, kind and restrictions, chapters, validity and history, tariffs
// in the user's grid and in every grid, modifiers with their effect, complementary and
// incompatible acts — with the way back to the acts followed before, the copy of the code
// and the toggle of the act in the simulation. The body is rebuilt only when the record
// changes, so an open section and the scroll stay while the simulation changes.
#pragma once

#include <QtWidgets/qwidget.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "api/records.h"

class QStackedWidget;

namespace client {
class AppButton;
class AppIconButton;
class AppTextButton;
}  // namespace client

namespace client::procedure_log {

class BillingProfileStore;
class CcamExplorerController;
class SimulationToggle;

class ActSheet : public QWidget {
  Q_OBJECT

 public:
  struct Actions {
    // Opens an act by following it (the act left goes onto the history).
    std::function<void(const std::string&)> followAct;
    std::function<void(std::optional<std::uint32_t>)> openChapter;
    std::function<void(const std::string&)> toggleAct;
    std::function<bool(const std::string&)> inSimulation;
  };
  ActSheet(CcamExplorerController& explorer, BillingProfileStore& profile, Actions actions,
           QWidget* parent = nullptr);

  // The close action of the narrow layout; none removes the button.
  void setCloseAction(std::function<void()> close);
  // Shows the explorer's state again.
  void refresh();

  // What the body shows: "empty", "sheet", "loading", "notInForce" or "error".
  QString bodyKind() const { return kind_; }
  QWidget* body() const { return body_; }
  bool progressShown() const;
  AppTextButton* backButton() const { return back_; }
  AppIconButton* closeButton() const { return close_; }
  // The sheet's button that adds the act to the simulation or takes it out.
  AppButton* simulationButton() const { return simulate_; }

 private:
  QWidget* buildSheet(const api::ReferenceActDetails& details);
  QWidget* header(const api::ReferenceActDetails& details);
  void refreshToggles();

  CcamExplorerController& explorer_;
  BillingProfileStore& profile_;
  Actions actions_;
  std::function<void()> closeAction_;
  QWidget* bar_;
  AppTextButton* back_;
  AppIconButton* close_;
  QWidget* progress_;
  QStackedWidget* stack_;
  QWidget* body_ = nullptr;
  QString kind_;
  QString key_;
  std::optional<api::ReferenceActDetails> shown_;
  AppButton* simulate_ = nullptr;
  std::vector<SimulationToggle*> toggles_;
};

}  // namespace client::procedure_log
