#include "modules/procedure_log/presentation/journal/table/journal_columns_menu.h"

#include <QtWidgets/qboxlayout.h>
#include <QtWidgets/qlabel.h>
#include <QtWidgets/qwidgetaction.h>

#include <cmath>

#include "design_system/actions.h"
#include "design_system/display_zoom.h"
#include "design_system/overlays.h"
#include "design_system/widget_support.h"
#include "l10n/generated/app_localizations.h"
#include "modules/procedure_log/presentation/labels/procedure_log_labels.h"

namespace client::procedure_log {

namespace {

// One shown column: its check row, its width when overridden with the automatic-width
// button, and the buttons that move it up and down.
QWidget* shownRow(JournalColumnsController& columns, const ColumnChange& change, int position, QWidget* parent) {
  const JournalTableLayout& layout = columns.layout();
  const JournalTableColumn column = layout.columns()[static_cast<std::size_t>(position)];
  const ProcedureLogLabels labels = ProcedureLogLabels::of();
  auto* holder = new QWidget(parent);
  auto* row = new QHBoxLayout(holder);
  row->setContentsMargins(dp(4), 0, dp(8), 0);
  row->setSpacing(dp(2));
  auto* up = new AppIconButton(AppIcon::chevronLeft, QStringLiteral("Monter"), holder);
  up->setSide(24);
  up->setEnabled(position > 0);
  QObject::connect(up, &QAbstractButton::clicked, holder,
                   [change, position] { change([position](JournalColumnsController& c, Reply<void> done) { c.reorder(position, position - 1, std::move(done)); }); });
  row->addWidget(up);
  auto* check = new MenuRow(MenuRow::Kind::check, labels.journalColumn(column), holder);
  check->setTicked(true);
  const bool last = layout.columns().size() == 1;
  check->setEnabled(!last);
  if (last) check->setToolTip(QStringLiteral("Au moins une colonne doit rester affichée."));
  QObject::connect(check, &QAbstractButton::clicked, holder,
                   [change, column] { change([column](JournalColumnsController& c, Reply<void> done) { c.toggle(column, std::move(done)); }); });
  row->addWidget(check, 1);
  if (const auto width = layout.widthOf(column)) {
    auto* value = new QLabel(AppLocalizations::fr().columnWidthValue(static_cast<std::uint64_t>(std::lround(*width))), holder);
    styleLabel(value, TextToken::dense, pal().textMuted);
    row->addWidget(value);
    auto* automatic = new AppIconButton(AppIcon::close, QStringLiteral("Largeur automatique"), holder);
    automatic->setSide(24);
    QObject::connect(automatic, &QAbstractButton::clicked, holder, [change, column] {
      change([column](JournalColumnsController& c, Reply<void> done) { c.useAutoWidth(column, std::move(done)); });
    });
    row->addWidget(automatic);
  }
  return holder;
}

void addWidget(AppMenu* menu, QWidget* widget) {
  auto* action = new QWidgetAction(menu);
  action->setDefaultWidget(widget);
  menu->addAction(action);
}

}  // namespace

JournalColumnsMenu::JournalColumnsMenu(JournalColumnsController& columns, ColumnChange change, QWidget* parent)
    : GlyphButton(JournalGlyph::columns, QStringLiteral("Colonnes"), 32, parent), columns_(columns), change_(std::move(change)) {
  setObjectName(QStringLiteral("journal.columnsMenu"));
  connect(this, &QAbstractButton::clicked, this, [this] {
    if (menu_ && menu_->isVisible()) {
      menu_->close();
      return;
    }
    menu_ = new AppMenu(this);
    menu_->setAttribute(Qt::WA_DeleteOnClose);
    menu_->setObjectName(QStringLiteral("journal.columnsPanel"));
    menu_->setFixedWidth(dp(300));
    rebuild();
    menu_->popup(mapToGlobal(QPoint(width() - dp(300), height() + dp(4))));
  });
  connect(&columns_, &JournalColumnsController::changed, this, [this] {
    if (menu_ && menu_->isVisible()) rebuild();
  });
}

void JournalColumnsMenu::rebuild() {
  if (!menu_) return;
  menu_->clear();
  const ProcedureLogLabels labels = ProcedureLogLabels::of();
  menu_->addMessage(QStringLiteral("Colonnes"));
  menu_->addMessage(QStringLiteral("Affichées"));
  const JournalTableLayout& layout = columns_.layout();
  for (int i = 0; i < static_cast<int>(layout.columns().size()); ++i) addWidget(menu_, shownRow(columns_, change_, i, menu_));
  const auto hidden = layout.hidden();
  if (!hidden.empty()) {
    menu_->addMessage(QStringLiteral("Masquées"));
    for (JournalTableColumn column : hidden) {
      MenuRow* row = menu_->addCheckRow(labels.journalColumn(column), false);
      connect(row, &QAbstractButton::clicked, this, [this, column] {
        change_([column](JournalColumnsController& c, Reply<void> done) { c.toggle(column, std::move(done)); });
      });
    }
  }
  menu_->addRule();
  auto* reset = new AppTextButton(QStringLiteral("Rétablir par défaut"), menu_);
  reset->setEnabled(!layout.isStandard());
  connect(reset, &QAbstractButton::clicked, this, [this] {
    change_([](JournalColumnsController& c, Reply<void> done) { c.reset(std::move(done)); });
  });
  addWidget(menu_, reset);
}

}  // namespace client::procedure_log
