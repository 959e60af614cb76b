/*
 * Keeps one button's icon, tooltip and colour in step with a single on/off flag. The controller
 * constructor reads its first value with contains and delegates to the flag constructor; later
 * changes go through setSelected. A theme change redraws the button and leaves the flag as it is.
 * A press only runs the given action, so the look changes when the controller or the owner reports
 * the new state.
 */
#include "modules/procedure_log/presentation/ccam/simulator/simulation_toggle.h"

#include <utility>

#include "design_system/theme.h"
#include "design_system/widget_support.h"
#include "modules/procedure_log/presentation/ccam/simulator/simulation_controller.h"

namespace client::procedure_log {

SimulationToggle::SimulationToggle(bool selected, std::function<void()> action, QWidget* parent)
    : AppIconButton(iconOf(selected), tooltipOf(selected), parent), selected_(selected) {
  setObjectName(QStringLiteral("simulation.toggle"));
  // Tested before the move below, which would leave `action` unspecified. Without an action the
  // button is disabled.
  setEnabled(static_cast<bool>(action));
  connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] {
    if (action) action();
  });
  connect(&Theme::instance(), &Theme::changed, this, &SimulationToggle::restyle);
  restyle();
}

SimulationToggle::SimulationToggle(SimulationController& controller, const QString& code,
                                   std::function<void()> action, QWidget* parent)
    : SimulationToggle(controller.contains(code), std::move(action), parent) {
  connect(&controller, &SimulationController::changed, this,
          [this, c = QPointer<SimulationController>(&controller), code] {
            // `code` is captured by value because the constructor's reference may not outlive the
            // call.
            if (c) setSelected(c->contains(code));
          });
}

void SimulationToggle::setSelected(bool selected) {
  if (selected == selected_) return;
  selected_ = selected;
  restyle();
}

void SimulationToggle::restyle() {
  setIcon(iconOf(selected_));
  setTooltip(tooltipOf(selected_));
  setColor(colorOf(selected_));
}

AppIcon SimulationToggle::iconOf(bool selected) { return selected ? AppIcon::success : AppIcon::add; }

QColor SimulationToggle::colorOf(bool selected) { return selected ? rgba(pal().primary) : QColor(); }

QString SimulationToggle::tooltipOf(bool selected) {
  return selected ? QStringLiteral("Retirer de la simulation") : QStringLiteral("Ajouter à la simulation");
}

}  // namespace client::procedure_log
