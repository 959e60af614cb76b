/*
 * Explains a simulated line's amount as a list of steps, from the base price through modifiers and
 * rate to the total. breakdownSteps() produces the steps as plain formatted text, and the widget
 * lays them out in a grid inside a collapsible section. setLine() recomputes the steps and
 * rebuilds the grid only if they differ, while a theme change rebuilds it from the stored steps.
 * The amounts are taken from the line as given; nothing is recalculated here.
 */
#include "modules/procedure_log/presentation/ccam/simulator/price_breakdown.h"

#include <QtGui/qpainter.h>
#include <QtWidgets/qboxlayout.h>
#include <QtWidgets/qgridlayout.h>
#include <QtWidgets/qlabel.h>

#include <cstdlib>

#include "client_foundation/formatting/formats.h"
#include "design_system/display_zoom.h"
#include "design_system/layout.h"
#include "design_system/plain_text.h"
#include "design_system/widget_support.h"
#include "l10n/generated/app_localizations.h"

namespace client::procedure_log {

namespace {

constexpr std::int64_t kWhole = 1000;  // a coefficient or rate of 100 %

// Shows a coefficient as its distance from 100 %: 1500 becomes "+" with the rate of 500, and 800
// becomes a minus sign with the rate of 200. A fixed amount follows after a space. A modifier with
// a coefficient of 1000 and no amount gives an empty text.
QString modifierValue(const api::AppliedModifier& modifier, const AppFormats& formats) {
  QStringList parts;
  const std::int64_t coefficient = modifier.coefficient;
  if (coefficient != kWhole) {
    const QString sign = coefficient < kWhole ? QStringLiteral("\u2212") : QStringLiteral("+");
    parts << sign + formats.rate(std::llabs(coefficient - kWhole));
  }
  if (modifier.amount != 0) parts << QStringLiteral("+") + formats.money(modifier.amount);
  return parts.join(QLatin1Char(' '));
}

// A bordered box around the steps.
class StepsBox : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    roundedBox(painter, QRectF(rect()), Qt::transparent, rgba(pal().border), 1, dpF(8));
  }
};

}  // namespace

std::vector<BreakdownStep> breakdownSteps(const api::SimulationLine& line) {
  std::vector<BreakdownStep> steps;
  // Without a base price there is nothing to explain, and the empty list makes setLine() hide the
  // widget.
  if (!line.base_price) return steps;
  const AppFormats formats = AppFormats::of();
  steps.push_back({QStringLiteral("Tarif de base"), {}, formats.money(*line.base_price)});
  for (const api::AppliedModifier& modifier : line.modifiers) {
    steps.push_back({QStringLiteral("Modificateur ") + QString::fromStdString(modifier.code),
                     QString::fromStdString(modifier.label), modifierValue(modifier, formats)});
  }
  const QString rate = QStringLiteral("× ") + formats.rate(line.rate);
  if (line.association) {
    // The enum value counts from 0 and the displayed number from 1, so value 1 reads as 2.
    const QString number = QString::number(static_cast<int>(*line.association) + 1);
    // The rate appears in at most one step, and an association takes precedence. Without one, a
    // complementary act shows its rate even at 100 %, while other acts show it only when it
    // differs from 100 %.
    steps.push_back({AppLocalizations::fr().breakdownAssociation(number), {}, rate});
  } else if (line.kind == api::ActKind::complementary || line.rate != kWhole) {
    steps.push_back({QStringLiteral("Taux des gestes complémentaires"), {}, rate});
  }
  steps.push_back({QStringLiteral("Montant"), {}, formats.money(line.amount), true});
  return steps;
}

PriceBreakdown::PriceBreakdown(const api::SimulationLine& line, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("simulation.breakdown"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  box_ = new StepsBox;
  grid_ = new QGridLayout(box_);
  grid_->setContentsMargins(dp(12), dp(8), dp(12), dp(8));
  grid_->setHorizontalSpacing(dp(12));
  grid_->setVerticalSpacing(dp(4));
  grid_->setColumnStretch(0, 1);
  section_ = new Disclosure(QStringLiteral("Détail du calcul"), box_, false, true, this);
  column->addWidget(section_);
  // Connected to rebuild() and not to setLine(): the steps stay the same, but the detail's colour
  // is written into the label's HTML and would otherwise keep the old theme.
  connect(&Theme::instance(), &Theme::changed, this, &PriceBreakdown::rebuild);
  setLine(line);
}

void PriceBreakdown::setLine(const api::SimulationLine& line) {
  std::vector<BreakdownStep> steps = breakdownSteps(line);
  // Set before the early return, so that visibility follows the line even when the grid is left as
  // it is.
  setVisible(!steps.empty());
  if (steps == steps_ && grid_->count() > 0) return;
  steps_ = std::move(steps);
  rebuild();
}

void PriceBreakdown::rebuild() {
  // takeAt() hands over the layout item but does not delete the widget it holds, so both are
  // deleted here; otherwise old labels would stay as children of the box. It returns null once the
  // grid is empty, which ends the loop.
  while (QLayoutItem* item = grid_->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  int row = 0;
  for (const BreakdownStep& step : steps_) {
    // The divider takes a row of its own across both columns. With three steps the first two fill
    // rows 0 and 1, the divider row 2 and the total row 3.
    if (step.total) grid_->addWidget(new AppDivider(false, false, false, box_), row++, 0, 1, 2);
    // The label and its muted detail wrap as one text; both are escaped.
    QString text = step.label.toHtmlEscaped();
    if (!step.detail.isEmpty()) {
      // Both values go into one arg() call, which replaces in a single pass, so a "%1" inside a
      // detail stays as written.
      text += QStringLiteral("<span style=\"color:%1\"> · %2</span>")
                  .arg(rgba(pal().textSecondary).name(), step.detail.toHtmlEscaped());
    }
    auto* label = new QLabel(box_);
    label->setTextFormat(Qt::RichText);
    label->setText(text);
    label->setWordWrap(true);
    styleLabel(label, TextToken::caption);
    if (step.total) label->setFont(weighted(TextToken::caption, true));
    QLabel* value = plainLabel(step.value, box_);
    value->setObjectName(QStringLiteral("simulation.breakdown.value"));
    // The interface font's figures are of equal width: the amounts line up.
    styleLabel(value, TextToken::caption);
    value->setFont(weighted(TextToken::caption, step.total));
    value->setAlignment(Qt::AlignRight | Qt::AlignTop);
    grid_->addWidget(label, row, 0);
    grid_->addWidget(value, row++, 1);
  }
}

}  // namespace client::procedure_log
