// The entry editor: a header (title, patient, save state, actions) over a scrolling
// column of cards that edit one entry through its controller. The panel saves nothing
// itself: the controller saves 500 ms after the last change.
//
// Hosting: construct the panel over the controller of the open entry (one panel per
// entry: another entry gets a new panel). Before replacing or closing the entry, call
// `flush` and act on its outcome (on `failed` keep the panel: the edits are still
// pending and the indicator says why); then `dispose` the panel, destroy it, and dispose
// the controller. `closeRequested` and `actionRequested` report the user's wishes.
#pragma once

#include <QtCore/qpointer.h>
#include <QtWidgets/qwidget.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "app/session/app_session.h"
#include "modules/procedure_log/presentation/editor/cards/editor_cards.h"
#include "modules/procedure_log/presentation/editor/procedure_editor_controller.h"

class QLabel;
class QScrollArea;

namespace client {
class AppIconButton;
class AppMenu;
class PanelHeader;
}  // namespace client

namespace client::procedure_log {

class SaveIndicator;

enum class EditorAction : std::uint8_t { duplicate, saveAsTemplate, delete_ };

// The cards, in the order the editor shows them.
enum class EditorSection : std::uint8_t { patient, clinical, adverseEvent, billing, payments, followUp };

struct EditorPanelOptions {
  // The actions the menu offers; delete shows only once the entry is saved.
  std::vector<EditorAction> actions;
  // The last-name field takes the focus once the panel shows.
  bool autofocus = false;
  // The cards shown (always in the editor's order); all by default.
  std::vector<EditorSection> sections{EditorSection::patient, EditorSection::clinical,   EditorSection::adverseEvent,
                                      EditorSection::billing, EditorSection::payments,   EditorSection::followUp};
  // Without it the host shows its own header (and its own `SaveIndicator`).
  bool header = true;
  // The open editor's flush joins those run before the vault locks.
  AppSession* session = nullptr;
};

class ProcedureEditorPanel : public QWidget {
  Q_OBJECT

 public:
  ProcedureEditorPanel(ProcedureEditorController& controller, EditorPanelOptions options, QWidget* parent = nullptr);
  ~ProcedureEditorPanel() override;

  ProcedureEditorController* controller() const { return controller_; }
  // Saves what is pending (see `ProcedureEditorController::flush`).
  void flush(std::function<void(FlushOutcome)> done = {});
  // Leaves the flushes run before a lock and stops following the controller.
  void dispose();

  // "Nouvelle intervention", then "Intervention du …" once saved.
  QString title() const;
  QString patientLine() const;
  SaveIndicator* saveIndicator() const { return indicator_; }
  AppMenu* menu() const { return menu_; }
  AppIconButton* menuButton() const { return menuButton_; }
  // The card of a section, none when not shown.
  EditorCard* card(EditorSection section) const;
  template <class Card>
  Card* cardOf(EditorSection section) const {
    return qobject_cast<Card*>(card(section));
  }
  // The focusable widgets in tab order.
  std::vector<QWidget*> tabChain() const;

 signals:
  void closeRequested();
  void actionRequested(EditorAction action);

 protected:
  // Tab and Shift+Tab go round the panel's own controls: the panel is one focus group, so
  // focus never wanders out of it (where Escape would no longer close it).
  bool focusNextPrevChild(bool next) override;

 private:
  QWidget* buildHeader();
  void refreshHeader();
  void rebuildMenu();
  void relinkTabs();

  QPointer<ProcedureEditorController> controller_;
  EditorPanelOptions options_;
  AppSession::FlushRegistration flushRegistration_;
  PanelHeader* header_ = nullptr;
  QLabel* name_ = nullptr;
  SaveIndicator* indicator_ = nullptr;
  AppIconButton* menuButton_ = nullptr;
  AppMenu* menu_ = nullptr;
  bool menuPersisted_ = false;
  QScrollArea* scroll_ = nullptr;
  std::vector<std::pair<EditorSection, EditorCard*>> cards_;
  std::vector<QWidget*> chain_;
};

}  // namespace client::procedure_log
