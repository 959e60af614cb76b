// The button of the explorer's act rows that adds an act to the simulation or takes it
// out: "Ajouter à la simulation", or, once the act is simulated, "Retirer de la
// simulation" with its own icon in the primary colour. A press runs the owner's action
// (the page adds the act with its label or removes it). Built over the controller it
// follows the simulation by itself; rows painted by a delegate use `iconOf`, `colorOf`
// and `tooltipOf` to draw the same button.
#pragma once

#include <QtCore/qpointer.h>
#include <QtCore/qstring.h>
#include <QtGui/qcolor.h>

#include <functional>

#include "design_system/actions.h"
#include "design_system/icons.h"

namespace client::procedure_log {

class SimulationController;

class SimulationToggle : public AppIconButton {
  Q_OBJECT

 public:
  // On while `controller` holds `code`, and kept so as the simulation changes.
  SimulationToggle(SimulationController& controller, const QString& code, std::function<void()> action,
                   QWidget* parent = nullptr);
  // Controlled by its owner.
  SimulationToggle(bool selected, std::function<void()> action, QWidget* parent = nullptr);

  bool selected() const { return selected_; }
  void setSelected(bool selected);

  static AppIcon iconOf(bool selected);
  // Muted when off (invalid: the icon button's own colour), primary when on.
  static QColor colorOf(bool selected);
  static QString tooltipOf(bool selected);

 private:
  void restyle();

  bool selected_ = false;
};

}  // namespace client::procedure_log
