// The seam through which the journal hosts the editor of the open entry beside the list:
// the page hands the editor's controller and its actions, and gets the panel to place.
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

// The panel of `editor`, keyed by its entry; `isNew` puts the focus in the last name.
QWidget* makeEditorPanel(ProcedureEditorController& editor, bool isNew, EditorPanelActions actions, QWidget* parent);

}  // namespace client::procedure_log
