// The billing simulator's panel on the CCAM page: a header with the number of acts and
// the menu ("Créer une intervention", "Créer un type d’intervention", "Tout retirer"),
// then the context card (billing profile, tariff grid and date, the patient's birth date
// and sex, the laterality), the act field, and either the empty state or the results:
// the failure of the last quote, the coding verdict, one tile per act in billing order
// with its price breakdown and suggestions, the summary with the total, and the two
// creation buttons. Everything is read from the controller and refreshed when it
// notifies; tiles are rebuilt only when the acts or their order change, so the choice
// under the keyboard keeps its focus while quotes come back.
#pragma once

#include <QtCore/qpointer.h>
#include <QtCore/qstring.h>
#include <QtWidgets/qwidget.h>

#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "api/records.h"
#include "modules/procedure_log/presentation/billing/billed_act_tile.h"

class QLabel;
class QVBoxLayout;

namespace client {
class AppBadge;
class AppButton;
class AppIconButton;
class AppMenu;
class AppTextButton;
class DateInput;
class EmptyState;
class InlineNotice;
class InsetPanel;
class PanelHeader;
class SegmentedChoice;
}  // namespace client

namespace client::procedure_log {

class CodingVerdictBanner;
class PriceBreakdown;
class SimulationActField;
class SimulationController;

// The card of the simulation's context.
class SimulationContextCard : public QWidget {
  Q_OBJECT

 public:
  explicit SimulationContextCard(SimulationController& controller, QWidget* parent = nullptr);
  void refresh();

  // The profile part's texts and buttons; null when not shown.
  QLabel* profileSummary() const { return summary_; }
  QLabel* profileCaption() const { return caption_; }
  InlineNotice* profileNotice() const { return notice_; }
  AppButton* defineButton() const { return define_; }
  AppTextButton* changeButton() const { return change_; }
  AppBadge* overrideBadge() const { return override_badge_; }
  AppTextButton* revertButton() const { return revert_; }
  AppTextButton* saveButton() const { return save_; }
  DateInput* birthDate() const { return birth_date_; }
  SegmentedChoice* sex() const { return sex_; }
  SegmentedChoice* laterality() const { return laterality_; }

 private:
  // The profile part is rebuilt when what it shows changes.
  QString profileKey() const;
  void rebuildProfile();
  void editProfile(bool own);

  QPointer<SimulationController> controller_;
  QVBoxLayout* profile_box_;
  QWidget* profile_ = nullptr;
  QString profile_key_;
  QLabel* summary_ = nullptr;
  QLabel* caption_ = nullptr;
  InlineNotice* notice_ = nullptr;
  AppButton* define_ = nullptr;
  AppTextButton* change_ = nullptr;
  AppBadge* override_badge_ = nullptr;
  AppTextButton* revert_ = nullptr;
  AppTextButton* save_ = nullptr;
  DateInput* birth_date_;
  SegmentedChoice* sex_;
  SegmentedChoice* laterality_;
};

// The simulated acts, one tile each in billing order, with the price breakdown and the
// suggested acts under each tile whose line matches.
class SimulationLines : public QWidget {
  Q_OBJECT

 public:
  SimulationLines(SimulationController& controller, std::function<void(const QString& code)> onOpenAct,
                  QWidget* parent = nullptr);
  void refresh();

  // The tiles in billing order, with the position of each act.
  const std::vector<std::pair<std::size_t, BilledActTile*>>& tiles() const { return tiles_; }
  // What sits under the act at a position; null when not shown.
  PriceBreakdown* breakdownAt(std::size_t position) const;
  SuggestionChips* suggestionsAt(std::size_t position) const;
  AppBadge* badgeAt(std::size_t position) const;
  BilledActContent contentAt(std::size_t position) const;

 private:
  struct Slot {
    std::size_t position = 0;
    BilledActTile* tile = nullptr;
    AppBadge* badge = nullptr;
    QWidget* footer = nullptr;
    PriceBreakdown* breakdown = nullptr;
    SuggestionChips* chips = nullptr;
    std::vector<api::ActSuggestion> suggestions;
  };
  // What decides the tiles: each act's code in billing order, and whether sides show.
  struct Shape {
    std::vector<std::pair<std::size_t, std::string>> acts;
    bool sides = false;
    friend bool operator==(const Shape&, const Shape&) = default;
  };
  Shape shapeOf() const;
  void rebuild(const Shape& shape);
  BilledActCallbacks callbacksAt(std::size_t position, const QString& code, bool sides);
  void refreshSlot(Slot& slot);
  const Slot* slotAt(std::size_t position) const;

  QPointer<SimulationController> controller_;
  std::function<void(const QString&)> on_open_act_;
  QVBoxLayout* column_;
  InsetPanel* panel_ = nullptr;
  Shape shape_;
  bool built_ = false;
  std::vector<Slot> slots_;
  std::vector<std::pair<std::size_t, BilledActTile*>> tiles_;
};

struct SimulationPanelActions {
  // An act's code pressed in a tile: the page opens its sheet.
  std::function<void(const QString& code)> onOpenAct;
  // "Créer une intervention": the page prepares the entry and opens the journal
  // (createProcedureFromSimulation does both).
  std::function<void()> onCreateProcedure;
};

class SimulationPanel : public QWidget {
  Q_OBJECT

 public:
  SimulationPanel(SimulationController& controller, SimulationPanelActions actions, QWidget* parent = nullptr);

  // Shows "Fermer" in the header (where the panel covers the page); its press emits
  // `closeRequested`.
  void setClosable(bool closable);

  PanelHeader* header() const { return header_; }
  AppBadge* countBadge() const;
  AppIconButton* menuButton() const { return menu_button_; }
  AppMenu* menu() const { return menu_; }
  // The menu's items: create an entry, create a surgery type, remove everything.
  const std::vector<QAction*>& menuItems() const { return menu_items_; }
  SimulationContextCard* context() const { return context_; }
  SimulationActField* actField() const { return act_field_; }
  EmptyState* emptyState() const { return empty_; }
  QWidget* results() const { return results_; }
  InlineNotice* errorNotice() const { return error_; }
  CodingVerdictBanner* verdict() const { return verdict_; }
  SimulationLines* lines() const { return lines_; }
  QWidget* summary() const { return summary_; }
  AppButton* createProcedureButton() const { return create_procedure_; }
  AppButton* createSurgeryTypeButton() const { return create_surgery_type_; }

  // The panel's actions, as its menu and buttons run them.
  void add(const QString& code, const QString& label);
  void clearAll();
  void createSurgeryType();

 signals:
  void closeRequested();

 private:
  void refresh();
  void rebuildSummary();

  QPointer<SimulationController> controller_;
  SimulationPanelActions actions_;
  PanelHeader* header_;
  AppIconButton* menu_button_;
  AppMenu* menu_;
  std::vector<QAction*> menu_items_;
  SimulationContextCard* context_;
  SimulationActField* act_field_;
  EmptyState* empty_;
  QWidget* results_;
  InlineNotice* error_;
  CodingVerdictBanner* verdict_;
  SimulationLines* lines_;
  QVBoxLayout* summary_box_;
  QWidget* summary_ = nullptr;
  AppButton* create_procedure_;
  AppButton* create_surgery_type_;
};

// The CCAM page's "Créer une intervention": prepares the entry from the simulation, then,
// while `context` is shown, hides the current message and runs `opened` (the page goes to
// the journal, which takes the entry); a failure is shown as a message.
void createProcedureFromSimulation(SimulationController& controller, QWidget* context, std::function<void()> opened);

}  // namespace client::procedure_log
