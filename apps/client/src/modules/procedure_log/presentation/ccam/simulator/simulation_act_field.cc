/*
 * Turns what is typed into a numbered act search and each answer into a list of options under the
 * field. Every edit or focus goes through refreshOptions, which empties the list at once and fills
 * it when the matching answer arrives. A pick empties the field through the same path before
 * handing the act to the owner. The numbering relies on search_ being raised on every refresh,
 * including one with an empty text.
 */
#include "modules/procedure_log/presentation/ccam/simulator/simulation_act_field.h"

#include <QtWidgets/qboxlayout.h>

#include <algorithm>
#include <utility>

#include "client_foundation/formatting/formats.h"
#include "l10n/generated/app_localizations.h"
#include "modules/procedure_log/presentation/common/field_options.h"

namespace client::procedure_log {

SimulationActField::SimulationActField(Actions actions, QWidget* parent)
    : QWidget(parent), actions_(std::move(actions)) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  field_ = new SearchField(QStringLiteral("Ajouter un acte…"), AppIcon::add, this);
  field_->setObjectName(QStringLiteral("simulation.actField"));
  field_->setCapitalization(Capitalization::characters);
  column->addWidget(field_);
  options_ = new FieldOptions(field_);
  options_->view()->setObjectName(QStringLiteral("simulation.actOptions"));
  connect(options_, &FieldOptions::picked, this, [this](int index) {
    pick(options_->options()[static_cast<std::size_t>(index)]);
  });
  connect(options_, &FieldOptions::focused, this, &SimulationActField::refreshOptions);
  // textEdited fires for the user's typing only, not for text set by code, which is why pick
  // refreshes by itself.
  connect(field_, &QLineEdit::textEdited, this, [this] {
    options_->resetHighlight();
    refreshOptions();
  });
}

const std::vector<SelectOption>& SimulationActField::options() const { return options_->options(); }

SelectOptionsView* SimulationActField::list() const { return options_->view(); }

void SimulationActField::refreshOptions() {
  const QString query = field_->text().trimmed();
  // Any answer still on its way was asked for another text.
  const std::uint64_t number = ++search_;
  options_->setOptions({});
  // The number is already raised here, so emptying the field also drops the answer to the last
  // text. From here on actions_.date must be set, as it is called unchecked.
  if (query.isEmpty() || !actions_.search) return;
  actions_.search(query, kLimit, actions_.date(), this,
                  [this, number](api::CallResult<std::vector<api::ReferenceAct>> answer) {
                    // A failed search lists nothing.
                    if (number != search_ || !answer) return;
                    const AppFormats formats = AppFormats::of();
                    std::vector<SelectOption> options;
                    for (const api::ReferenceAct& act : *answer) {
                      const QString code = QString::fromStdString(act.code);
                      const int count = actions_.countOf ? actions_.countOf(code) : 0;
                      // Without countOf each count is 0 and nothing is held back. With it, an act
                      // held once stays listed with a subtitle, and one held twice is left out.
                      if (count >= 2) continue;
                      SelectOption option;
                      option.value = code;
                      option.code = code;
                      option.label = QString::fromStdString(act.label);
                      if (count == 1) option.subtitle = AppLocalizations::fr().alreadyAdded();
                      if (act.price) option.trailing = formats.money(*act.price);
                      options.push_back(std::move(option));
                    }
                    options_->setOptions(std::move(options));
                  });
}

void SimulationActField::pick(SelectOption option) {
  // A copy: the list it came from is emptied below.
  field_->clear();
  // clear() emits no textEdited, so the refresh is asked for here: it empties the list and
  // outdates any pending search before the owner hears of the act.
  refreshOptions();
  if (actions_.onAdd) actions_.onAdd(option.value, option.label);
  field_->setFocus(Qt::OtherFocusReason);
}

}  // namespace client::procedure_log
