// How the journal hosts the editor of the open entry beside the list: the page hands the
// editor's controller and its actions, and gets the panel to place; before the panel
// goes, the page disposes it.
#pragma once

#include <QtWidgets/qwidget.h>

#include <functional>

namespace client::procedure_log {

class ProcedureEditorController;

struct EditorPanelActions {
  std::function<void()> close;
  std::function<void()> duplicate;
  std::function<void()> saveAsTemplate;
  std::function<void()> remove;
};

// The panel of `editor`, which takes the focus in its last name as it opens, however the
// entry was opened (a new one, Enter on a row, a click), so that Escape closes it at once.
QWidget* makeEditorPanel(ProcedureEditorController& editor, EditorPanelActions actions, QWidget* parent);
// Stops the panel following its editor, before it is removed.
void disposeEditorPanel(QWidget* panel);

}  // namespace client::procedure_log
