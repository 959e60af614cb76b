// How a simulated act's amount is reached, under a folded "Détail du calcul": the base
// price, each applied modifier's share, the association or complementary-act rate, and
// the amount. A new line updates the steps in place, so an open section stays open.
#pragma once

#include <QtCore/qstring.h>
#include <QtWidgets/qwidget.h>

#include <vector>

#include "api/records.h"

class QGridLayout;

namespace client {
class Disclosure;
}

namespace client::procedure_log {

struct BreakdownStep {
  QString label;
  // Shown after the label, muted; empty for none.
  QString detail;
  QString value;
  // The closing amount, under a rule and in bold.
  bool total = false;

  friend bool operator==(const BreakdownStep&, const BreakdownStep&) = default;
};

// None without a base price.
std::vector<BreakdownStep> breakdownSteps(const api::SimulationLine& line);

class PriceBreakdown : public QWidget {
  Q_OBJECT

 public:
  explicit PriceBreakdown(const api::SimulationLine& line, QWidget* parent = nullptr);
  void setLine(const api::SimulationLine& line);
  const std::vector<BreakdownStep>& steps() const { return steps_; }
  Disclosure* section() const { return section_; }

 private:
  void rebuild();
  std::vector<BreakdownStep> steps_;
  Disclosure* section_;
  QWidget* box_;
  QGridLayout* grid_;
};

}  // namespace client::procedure_log
