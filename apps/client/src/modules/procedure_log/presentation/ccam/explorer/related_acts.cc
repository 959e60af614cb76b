/*
 * Shows a list of acts in two forms that share one set of callbacks: a card with the first few
 * rows, and a dialog with all of them behind a text filter. The card hands its full list and its
 * actions to the dialog, and a row tapped there ends in the same followAct as a row tapped on the
 * card. Toggling an act leaves the dialog open, while choosing one closes it. Each callback may be
 * empty and is tested before it is called.
 */
#include "modules/procedure_log/presentation/ccam/explorer/related_acts.h"

#include <QtWidgets/qboxlayout.h>

#include <memory>
#include <utility>

#include "client_foundation/formatting/search_text.h"
#include "design_system/actions.h"
#include "design_system/data.h"
#include "design_system/display_zoom.h"
#include "design_system/feedback.h"
#include "design_system/forms.h"
#include "design_system/layout.h"
#include "design_system/overlays.h"
#include "l10n/generated/app_localizations.h"
#include "modules/procedure_log/presentation/ccam/explorer/act_rows.h"
#include "modules/procedure_log/presentation/ccam/simulator/simulation_toggle.h"

namespace client::procedure_log {

RelatedActs::RelatedActs(const QString& title, std::vector<api::ReferenceActSummary> acts, Actions actions,
                         QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("ccam.sheet.related"));
  auto* body = new QWidget;
  auto* rows = new QVBoxLayout(body);
  rows->setContentsMargins(0, 0, 0, 0);
  rows->setSpacing(0);
  for (std::size_t i = 0; i < std::min(acts.size(), kShown); ++i) {
    const std::string code = acts[i].code;
    // Without an inSimulation callback the toggle starts as off. The state is read once here;
    // later changes have to be pushed through toggles().
    const bool on = actions.inSimulation && actions.inSimulation(code);
    auto* toggle = new SimulationToggle(on, [toggleAct = actions.toggleAct, code] {
      if (toggleAct) toggleAct(code);
    });
    // Puts the act's code on the toggle, so that code walking toggles() can tell which act each
    // one stands for.
    toggle->setProperty("code", QString::fromStdString(code));
    toggles_.push_back(toggle);
    auto* row = new ListRow(ListRowContent{.title = QString::fromStdString(acts[i].label),
                                           .code = QString::fromStdString(code),
                                           .overline = {},
                                           .subtitle = {},
                                           .trailing = toggle});
    row->setObjectName(QStringLiteral("ccam.sheet.relatedRow"));
    row->setDense(true);
    row->setCompact(true);
    row->setRowTappable(true);
    connect(row, &QAbstractButton::clicked, this, [follow = actions.followAct, code] {
      if (follow) follow(code);
    });
    rows->addWidget(row);
  }
  if (acts.size() > kShown) {
    showAll_ = new AppTextButton(AppLocalizations::fr().ccamShowAll(acts.size()));
    showAll_->setObjectName(QStringLiteral("ccam.sheet.showAll"));
    // The closure keeps its own copies of the title, the acts and the actions, as it can run long
    // after the constructor and more than once. The dialog receives the full list, including the
    // rows already on the card.
    connect(showAll_, &QAbstractButton::clicked, this, [this, title, acts, actions] {
      RelatedActsDialog::show(this, title, acts, actions, [follow = actions.followAct](std::optional<std::string> code) {
        if (code && follow) follow(*code);
      });
    });
    auto* line = new QHBoxLayout;
    line->setContentsMargins(dp(8), dp(6), 0, 0);
    line->addWidget(showAll_);
    line->addStretch();
    rows->addLayout(line);
  }
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  // The badge counts all the acts, not the rows: 12 acts give 8 rows, the button and a badge of
  // 12.
  auto* card = new AppCard(body, {title, {}, new AppBadge(QString::number(acts.size()), BadgeTone::neutral)},
                           CardDensity::dense);
  column->addWidget(card);
}

// ---------------------------------------------------------------- dialog

RelatedActsDialog::RelatedActsDialog(std::vector<api::ReferenceActSummary> acts, RelatedActs::Actions actions,
                                     QWidget* parent)
    : QWidget(parent), acts_(std::move(acts)), actions_(std::move(actions)) {
  setObjectName(QStringLiteral("ccam.relatedDialog"));
  setFixedHeight(dp(440));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(dp(8));
  filter_ = new SearchField(QStringLiteral("Filtrer par code ou libellé"));
  filter_->setObjectName(QStringLiteral("ccam.relatedDialog.filter"));
  column->addWidget(filter_);
  // Reads inSimulation from the member actions_, because the parameter has already been moved from
  // in the initialiser list.
  rows_ = new ActRowsView(ActRowDelegate::State{{}, actions_.inSimulation, {}}, true);
  rows_->setObjectName(QStringLiteral("ccam.relatedDialog.rows"));
  column->addWidget(rows_, 1);
  connect(filter_, &QLineEdit::textChanged, this, [this] { applyFilter(); });
  connect(&rows_->delegate(), &ActRowDelegate::actOpened, this, &RelatedActsDialog::chosen);
  // The toggle runs before the refresh, so that rows asking inSimulation again find the new state.
  // The list may have no toggleAct, and the refresh is then harmless.
  connect(&rows_->delegate(), &ActRowDelegate::actToggled, this, [this](const std::string& code) {
    if (actions_.toggleAct) actions_.toggleAct(code);
    rows_->rows().refreshAll();
  });
  applyFilter();
}

// Filters from the full acts_ on each change, never from the rows shown, so shortening the text
// brings rows back. Code and label are joined into one text before matching, and the order of
// acts_ is kept.
void RelatedActsDialog::applyFilter() {
  std::vector<ActRowEntry> entries;
  for (const auto& act : acts_)
    if (matchesSearch(QString::fromStdString(act.code + " " + act.label), filter_->text()))
      entries.push_back(ActRowEntry::ofSummary(act));
  rows_->rows().setEntries(std::move(entries));
}

std::vector<std::string> RelatedActsDialog::shownCodes() const {
  std::vector<std::string> out;
  for (const auto& e : rows_->rows().entries()) out.push_back(e.code);
  return out;
}

// Opens the dialog and reports through `done`, not through the return value. The dialog deletes
// itself when closed, so the returned pointer must not be kept beyond that.
AppDialog* RelatedActsDialog::show(QWidget* context, const QString& title, std::vector<api::ReferenceActSummary> acts,
                                   RelatedActs::Actions actions,
                                   std::function<void(std::optional<std::string>)> done) {
  auto* body = new RelatedActsDialog(std::move(acts), std::move(actions));
  auto* dialog = new AppDialog(context, title, body, new DialogActions(AppLocalizations::fr().close(), {}), 560, false);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  // Shared by the two handlers below: a tapped row writes the code, and finished reads it. It is
  // still empty if the dialog ends any other way, which is how `done` learns that nothing was
  // chosen.
  auto chosen = std::make_shared<std::optional<std::string>>();
  connect(body, &RelatedActsDialog::chosen, dialog, [dialog, chosen](const std::string& code) {
    *chosen = code;
    // Must follow the assignment: accept() emits finished, whose handler passes the stored code
    // on.
    dialog->accept();
  });
  connect(dialog, &QDialog::finished, dialog, [chosen, done = std::move(done)](int) {
    if (done) done(*chosen);
  });
  dialog->present();
  body->filter()->setFocus();
  return dialog;
}

}  // namespace client::procedure_log
