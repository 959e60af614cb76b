// The dialog that names the surgery type made from a simulation: its label, and the act
// codes that the type will add to its entries. "Enregistrer" waits for a label that is
// not blank.
#pragma once

#include <QtCore/qstring.h>
#include <QtCore/qstringlist.h>

#include <functional>
#include <optional>

#include "design_system/overlays.h"

namespace client {
class BoundTextField;
}

namespace client::procedure_log {

class SurgeryTypeNameDialog : public AppDialog {
  Q_OBJECT

 public:
  SurgeryTypeNameDialog(QWidget* parent, const QStringList& codes);
  // Trimmed.
  QString label() const;
  BoundTextField* labelField() const { return label_; }

 private:
  void submit();
  BoundTextField* label_;
};

// Opens the dialog over `context`'s window; `done` gets the trimmed label, none when the
// dialog is dismissed.
SurgeryTypeNameDialog* showSurgeryTypeNameDialog(QWidget* context, const QStringList& codes,
                                                 std::function<void(std::optional<QString>)> done);

}  // namespace client::procedure_log
