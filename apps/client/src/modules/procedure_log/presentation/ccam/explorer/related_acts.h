// The acts related to the act on the sheet — the complementary acts of an activity or the
// incompatible acts — as a card of at most 8 rows with their count, each opening its act
// (the act left goes onto the history) and adding it to the simulation or taking it out;
// more than 8 open the whole list in a dialog that filters by code or label.
#pragma once

#include <QtCore/qstring.h>
#include <QtWidgets/qwidget.h>

#include <functional>
#include <string>
#include <vector>

#include "api/records.h"

namespace client {
class AppDialog;
class AppTextButton;
class SearchField;
}  // namespace client

namespace client::procedure_log {

class ActRowsView;
class SimulationToggle;

class RelatedActs : public QWidget {
  Q_OBJECT

 public:
  static constexpr std::size_t kShown = 8;
  struct Actions {
    std::function<void(const std::string&)> followAct;
    std::function<void(const std::string&)> toggleAct;
    std::function<bool(const std::string&)> inSimulation;
  };
  RelatedActs(const QString& title, std::vector<api::ReferenceActSummary> acts, Actions actions,
              QWidget* parent = nullptr);
  // The rows' toggles, which the sheet keeps in step with the simulation.
  const std::vector<SimulationToggle*>& toggles() const { return toggles_; }
  // "Tout afficher (n)", null with 8 acts or fewer.
  AppTextButton* showAllButton() const { return showAll_; }

 private:
  std::vector<SimulationToggle*> toggles_;
  AppTextButton* showAll_ = nullptr;
};

// The whole list of related acts with its filter; `done` gets the code of the row
// tapped, or none when closed.
class RelatedActsDialog : public QWidget {
  Q_OBJECT

 public:
  RelatedActsDialog(std::vector<api::ReferenceActSummary> acts, RelatedActs::Actions actions,
                    QWidget* parent = nullptr);
  SearchField* filter() const { return filter_; }
  ActRowsView* rows() const { return rows_; }
  // The codes shown for the filter's text.
  std::vector<std::string> shownCodes() const;

  static AppDialog* show(QWidget* context, const QString& title, std::vector<api::ReferenceActSummary> acts,
                         RelatedActs::Actions actions, std::function<void(std::optional<std::string>)> done);

 signals:
  void chosen(const std::string& code);

 private:
  void applyFilter();

  std::vector<api::ReferenceActSummary> acts_;
  RelatedActs::Actions actions_;
  SearchField* filter_;
  ActRowsView* rows_;
};

}  // namespace client::procedure_log
