// The autosave's state beside the patient's name: an icon and a caption in the state's
// colour, the failed save's reason in the tooltip, announced to assistive technology
// whenever the state changes.
#pragma once

#include <QtCore/qpointer.h>
#include <QtWidgets/qwidget.h>

#include "modules/procedure_log/presentation/editor/procedure_editor_controller.h"

class QLabel;

namespace client::procedure_log {

class SaveIndicator : public QWidget {
  Q_OBJECT

 public:
  explicit SaveIndicator(ProcedureEditorController& controller, QWidget* parent = nullptr);

  static QString textOf(SaveState state);
  QString text() const;

 signals:
  // The state's text, each time it is announced to assistive technology.
  void announced(const QString& text);

 private:
  void refresh();

  QPointer<ProcedureEditorController> controller_;
  QLabel* icon_;
  QLabel* caption_;
  std::optional<SaveState> shown_;
};

}  // namespace client::procedure_log
