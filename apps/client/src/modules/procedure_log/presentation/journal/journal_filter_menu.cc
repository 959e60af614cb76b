/*
 * Lets the user narrow the journal by one filter, from a column header or a chip. The date gets a
 * menu of presets; another filter gets a panel that asks the controller for the column's values
 * and fills itself when they arrive. The choice lives in the controller: a click changes it there,
 * and its `changed` signal brings the ticks, the clear entry and the header button's emphasis in
 * line. The widgets hold the controller by reference, so it must outlive them.
 */
#include "modules/procedure_log/presentation/journal/journal_filter_menu.h"

#include <QtWidgets/qboxlayout.h>
#include <QtWidgets/qgraphicseffect.h>
#include <QtWidgets/qlabel.h>
#include <QtWidgets/qscrollarea.h>
#include <QtWidgets/qwidgetaction.h>

#include "client_foundation/errors/error_messages.h"
#include "client_foundation/formatting/formats.h"
#include "client_foundation/formatting/search_text.h"
#include "design_system/actions.h"
#include "design_system/data.h"
#include "design_system/display_zoom.h"
#include "design_system/feedback.h"
#include "design_system/forms.h"
#include "design_system/motion.h"
#include "design_system/overlays.h"
#include "design_system/theme.h"
#include "design_system/widget_support.h"
#include "l10n/generated/app_localizations.h"
#include "modules/procedure_log/presentation/journal/journal_controller.h"
#include "modules/procedure_log/presentation/labels/procedure_log_labels.h"

namespace client::procedure_log {

namespace {

QLabel* messageLabel(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setWordWrap(true);
  label->setContentsMargins(dp(12), dp(8), dp(12), dp(8));
  styleLabel(label, TextToken::dense, pal().textSecondary);
  return label;
}


}  // namespace

// ---------------------------------------------------------------- values panel

JournalValuesPanel::JournalValuesPanel(JournalFilter filter, JournalController& journal, QWidget* parent)
    : MenuPanel(parent), filter_(filter), column_(*journalFilterColumn(filter)), journal_(journal) {
  // The filter must have a column: the initializer above dereferences `journalFilterColumn`, which
  // is empty for the date.
  setFixedWidth(dp(280));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, dp(4), 0, dp(4));
  layout->setSpacing(0);
  auto* title = new CapsText(journalFilterLabel(filter), rgba(pal().textSecondary), std::nullopt, this);
  title->setContentsMargins(dp(12), dp(6), dp(12), dp(6));
  auto* titleBox = new QWidget(this);
  auto* titleRow = new QHBoxLayout(titleBox);
  titleRow->setContentsMargins(dp(12), dp(6), dp(12), dp(6));
  titleRow->addWidget(title);
  layout->addWidget(titleBox);
  auto* body = new QWidget(this);
  body_ = new QVBoxLayout(body);
  body_->setContentsMargins(0, 0, 0, 0);
  body_->setSpacing(0);
  // Holds the place until `answered` empties the body.
  auto* spinnerBox = new QWidget(body);
  spinnerBox->setFixedHeight(dp(96));
  auto* spinnerRow = new QHBoxLayout(spinnerBox);
  spinnerRow->addWidget(new ProgressSpinner(24, spinnerBox), 0, Qt::AlignCenter);
  body_->addWidget(spinnerBox);
  layout->addWidget(body);
  layout->addWidget(new AppDivider(false, false, false, this));
  clear_ = new AppTextButton(QStringLiteral("Effacer le filtre"));
  layout->addWidget(insetAsMenuRow(clear_));
  clear_->setEnabled(journal_.isFiltered(filter_));
  connect(clear_, &QAbstractButton::clicked, this, [this] { journal_.clearFilter(filter_); });
  connect(&journal_, &JournalController::changed, this, &JournalValuesPanel::refreshMarks);
  // Later changes of the query move the marks but do not ask again, so the counts stay those of
  // the moment the panel was made.
  journal_.facets(column_, this, [this](api::CallResult<std::vector<api::ColumnFacet>> facets) {
    answered(std::move(facets));
  });
}

// Gives the rows that pass the current search, since `showValues` fills `shown_` anew each time.
std::vector<MenuRow*> JournalValuesPanel::valueRows() const {
  std::vector<MenuRow*> rows;
  for (const auto& [row, facet] : shown_) rows.push_back(row);
  return rows;
}

// Ends in one of three ways: the error's text, a message for an empty list, or the values. In the
// first two `shown_` stays empty, so `refreshMarks` finds no row to tick.
void JournalValuesPanel::answered(api::CallResult<std::vector<api::ColumnFacet>> facets) {
  // A layout item does not own its widget, so each is deleted on its own.
  while (QLayoutItem* item = body_->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  if (!facets) {
    body_->addWidget(messageLabel(errorMessage(facets.error(), AppLocalizations::fr()), this));
    refitMenu();
    return;
  }
  facets_ = std::move(*facets);
  if (facets_->empty()) {
    body_->addWidget(messageLabel(QStringLiteral("Aucune valeur"), this));
    refitMenu();
    return;
  }
  // With 8 values the list stands alone; the ninth brings the search field.
  if (facets_->size() > kSearchAbove) {
    search_ = new SearchField(QStringLiteral("Rechercher une valeur"), AppIcon::search, this);
    auto* searchBox = new QWidget(this);
    auto* searchRow = new QHBoxLayout(searchBox);
    searchRow->setContentsMargins(dp(8), dp(4), dp(8), dp(4));
    searchRow->addWidget(search_);
    body_->addWidget(searchBox);
    // Shown now, so that it can take the focus at once.
    searchBox->show();
    connect(search_, &QLineEdit::textChanged, this, [this] { showValues(); });
    if (!Theme::instance().density().touch) search_->setFocus();
  }
  showValues();
}

// Builds the whole list again from `facets_`, at first and at each change of the search text.
// `facets_` must be set, which `answered` sees to. `shown_` is emptied along with the old list, so
// that no tick goes to a row awaiting deletion.
void JournalValuesPanel::showValues() {
  if (rows_) {
    body_->removeWidget(rows_);
    rows_->deleteLater();
  }
  shown_.clear();
  const ProcedureLogLabels labels = ProcedureLogLabels::of();
  const QString search = search_ ? search_->text() : QString();
  auto* list = new QWidget;
  auto* column = new QVBoxLayout(list);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  for (const api::ColumnFacet& facet : *facets_) {
    const QString label = labels.columnValue(facet);
    // The search looks at the label as displayed, not at the count beside it.
    if (!search.isEmpty() && !matchesSearch(label, search)) continue;
    const QString count = AppFormats::of().count(facet.count);
    auto* row = new MenuRow(MenuRow::Kind::check, label + QStringLiteral("  ·  ") + count, list);
    row->setAccessibleName(label + QStringLiteral(", ") + count);
    // A facet equal to a default-built value is drawn muted, but its click is connected like the
    // others.
    const bool empty = facet.value == api::ColumnValue{};
    row->setMuted(empty);
    row->setTicked(journal_.isSelected(column_, facet.value));
    connect(row, &QAbstractButton::clicked, this, [this, facet] { journal_.toggleValue(column_, facet); });
    column->addWidget(row);
    shown_.emplace_back(row, facet);
  }
  if (shown_.empty()) column->addWidget(messageLabel(QStringLiteral("Aucune valeur ne correspond."), list));
  auto* scroll = new QScrollArea(this);
  scroll->setWidget(list);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The list is as high as its rows up to 320 units and scrolls beyond: rows of 200 units in all
  // give 200, rows of 900 give 320.
  scroll->setFixedHeight(std::min(list->sizeHint().height(), dp(320)));
  rows_ = scroll;
  body_->addWidget(rows_);
  // The values come after the menu opened, at the spinner's height: it grows to them.
  refitMenu();
}

// May run before the values have come; then only the clear button follows.
void JournalValuesPanel::refreshMarks() {
  clear_->setEnabled(journal_.isFiltered(filter_));
  for (auto& [row, facet] : shown_) row->setTicked(journal_.isSelected(column_, facet.value));
}

// ---------------------------------------------------------------- menu

AppMenu* makeJournalFilterMenu(JournalFilter filter, JournalController& journal, QWidget* parent) {
  auto* menu = new AppMenu(parent);
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->setObjectName(QStringLiteral("journal.filterMenu"));
  if (filter == JournalFilter::date) {
    menu->addMessage(journalFilterLabel(filter));
    const ProcedureLogLabels labels = ProcedureLogLabels::of();
    std::vector<std::pair<MenuRow*, api::TimeframePreset>> rows;
    for (auto preset : {api::TimeframePreset::thisMonth, api::TimeframePreset::yearToDate,
                        api::TimeframePreset::last12Months, api::TimeframePreset::lastYear}) {
      MenuRow* row = menu->addCheckRow(labels.timeframe(preset), journal.query().timeframe == preset);
      // Choosing the ticked preset again sets the same period; unlike the chips of the filter
      // sheet, it does not clear it.
      QObject::connect(row, &QAbstractButton::clicked, menu, [&journal, preset] { journal.setPeriod(preset); });
      rows.emplace_back(row, preset);
    }
    menu->addRule();
    QAction* clear = menu->addItem(QStringLiteral("Effacer le filtre"));
    clear->setEnabled(journal.isFiltered(filter));
    QObject::connect(clear, &QAction::triggered, menu, [&journal] { journal.clearFilter(JournalFilter::date); });
    // The menu is the connection's context, so the captured rows are no longer touched once it is
    // destroyed.
    QObject::connect(&journal, &JournalController::changed, menu, [&journal, rows, clear, menu] {
      for (const auto& [row, preset] : rows) row->setTicked(journal.query().timeframe == preset);
      clear->setEnabled(journal.isFiltered(JournalFilter::date));
      if (MenuRow* clearRow = menu->rowOf(clear)) clearRow->setEnabled(clear->isEnabled());
    });
    return menu;
  }
  // The action takes ownership of the panel set as its default widget.
  auto* action = new QWidgetAction(menu);
  action->setDefaultWidget(new JournalValuesPanel(filter, journal, menu));
  menu->addAction(action);
  return menu;
}

// ---------------------------------------------------------------- button

JournalFilterButton::JournalFilterButton(JournalFilter filter, JournalController& journal, QWidget* parent)
    : GlyphButton(JournalGlyph::filter,
                  AppLocalizations::fr().filterColumnTooltip(journalFilterLabel(filter)),
                  Theme::instance().density().touch ? 32 : 24, parent),
      filter_(filter),
      journal_(journal) {
  setObjectName(QStringLiteral("journal.filterButton"));
  // The effect starts at the target opacity, so the `refresh` that ends the constructor has
  // nothing to fade.
  effect_ = new QGraphicsOpacityEffect(this);
  effect_->setOpacity(opacity());
  setGraphicsEffect(effect_);
  fade_.setEasingCurve(QEasingCurve::OutCubic);
  connect(&fade_, &QVariantAnimation::valueChanged, effect_,
          [this](const QVariant& value) { effect_->setOpacity(value.toDouble()); });
  connect(&journal_, &JournalController::changed, this, &JournalFilterButton::refresh);
  connect(this, &QAbstractButton::clicked, this, [this] {
    // `menu_` is a guarded pointer: it turns null when the closed menu deletes itself, and the
    // next click then makes a new one.
    if (menu_) {
      menu_->close();
      return;
    }
    menu_ = makeJournalFilterMenu(filter_, journal_, this);
    // The signal comes before the menu is hidden. The refresh is queued so that `opacity` finds
    // the menu closed and lets the button fade back.
    connect(menu_, &QMenu::aboutToHide, this, [this] { QMetaObject::invokeMethod(this, [this] { refresh(); }, Qt::QueuedConnection); });
    popupBeside(menu_, this);
    refresh();
  });
  refresh();
}

void JournalFilterButton::setHeaderHovered(bool hovered) {
  headerHovered_ = hovered;
  refresh();
}

// Worked out from the live state at each call, so whatever changes one of its inputs must also
// call `refresh`, as the hover, focus and menu handlers do.
double JournalFilterButton::opacity() const {
  const bool open = menu_ && menu_->isVisible();
  return journal_.isFiltered(filter_) || open || headerHovered_ || hasFocus() || Theme::instance().density().touch
             ? 1.0
             : 0.35;
}

void JournalFilterButton::focusInEvent(QFocusEvent* event) {
  GlyphButton::focusInEvent(event);
  refresh();
}

void JournalFilterButton::focusOutEvent(QFocusEvent* event) {
  GlyphButton::focusOutEvent(event);
  refresh();
}

double JournalFilterButton::shownOpacity() const { return effect_->opacity(); }

// Compares the target with where the button is heading: the end of a running fade, or else the
// opacity drawn. A repeated call leaves a running fade alone, while a new target turns it round
// from the present opacity: caught at 0.6 on the way to 1, it goes from 0.6 to 0.35.
void JournalFilterButton::refresh() {
  setEmphasis(journal_.isFiltered(filter_));
  const double target = opacity();
  if (fade_.state() == QAbstractAnimation::Running ? fade_.endValue().toDouble() == target
                                                    : effect_->opacity() == target)
    return;
  fade_.stop();
  const int duration = AppMotion::of(120);
  // No fade will run to set the opacity, so it is set here.
  if (duration == 0) {
    effect_->setOpacity(target);
    return;
  }
  fade_.setDuration(duration);
  fade_.setStartValue(effect_->opacity());
  fade_.setEndValue(target);
  fade_.start();
}

}  // namespace client::procedure_log
