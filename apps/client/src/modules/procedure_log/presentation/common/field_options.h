// The option list that a search field opens under (or over) itself in its window, as wide
// as the field: it follows the field's moves, closes when the focus leaves for another
// widget or on Escape, and takes Up and Down (the highlight) and Enter (`picked`) from the
// field. Its owner lists the options and says what a pick does; `focused` says that the
// field took the focus.
#pragma once

#include <QtCore/qobject.h>

#include <vector>

#include "design_system/forms.h"

class QLineEdit;

namespace client::procedure_log {

class FieldOptions : public QObject {
  Q_OBJECT

 public:
  explicit FieldOptions(QLineEdit* field);
  ~FieldOptions() override;

  // Listed while the field has the focus, the highlight kept among them.
  void setOptions(std::vector<SelectOption> options);
  void resetHighlight() { highlighted_ = 0; }
  const std::vector<SelectOption>& options() const { return options_; }
  int highlighted() const { return highlighted_; }
  SelectOptionsView* view() const { return view_; }

 signals:
  void picked(int index);
  void focused();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void show();

  QLineEdit* field_;
  SelectOptionsView* view_;
  std::vector<SelectOption> options_;
  int highlighted_ = 0;
};

}  // namespace client::procedure_log
