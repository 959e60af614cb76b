/*
 * Joins the open entry's editor panel to the journal page through plain callbacks. The panel's
 * close signal runs `close`, and its action signal picks one of the three others. The callbacks
 * are copied into connections whose context is the panel, so they go with it, and an empty
 * callback is skipped.
 */
#include "modules/procedure_log/presentation/journal/journal_editor_panel.h"

#include "app/session/app_session.h"
#include "modules/procedure_log/presentation/editor/procedure_editor_panel.h"
#include "router/module.h"

namespace client::procedure_log {

QWidget* makeEditorPanel(ProcedureEditorController& editor, EditorPanelActions actions, QWidget* parent) {
  EditorPanelOptions options;
  options.actions = {EditorAction::duplicate, EditorAction::saveAsTemplate, EditorAction::delete_};
  options.autofocus = true;
  // The open entry's last edits are saved before the vault locks.
  if (Injector* root = rootInjector(); root && root->has<AppSession>()) options.session = &root->get<AppSession>();
  auto* panel = new ProcedureEditorPanel(editor, std::move(options), parent);
  panel->setObjectName(QStringLiteral("journal.editorPanel"));
  QObject::connect(panel, &ProcedureEditorPanel::closeRequested, panel, [close = actions.close] {
    if (close) close();
  });
  QObject::connect(panel, &ProcedureEditorPanel::actionRequested, panel, [actions](EditorAction action) {
    // Stays null for a value outside the three cases, and then nothing runs.
    const std::function<void()>* chosen = nullptr;
    switch (action) {
      case EditorAction::duplicate: chosen = &actions.duplicate; break;
      case EditorAction::saveAsTemplate: chosen = &actions.saveAsTemplate; break;
      case EditorAction::delete_: chosen = &actions.remove; break;
    }
    if (chosen && *chosen) (*chosen)();
  });
  return panel;
}

void disposeEditorPanel(QWidget* panel) {
  // The cast gives null for a null panel too, so the page may call this before it has placed one.
  if (auto* editorPanel = qobject_cast<ProcedureEditorPanel*>(panel)) editorPanel->dispose();
}

}  // namespace client::procedure_log
