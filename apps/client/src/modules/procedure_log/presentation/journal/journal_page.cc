/*
 * Assembles the journal screen around one controller: a toolbar, a stack that shows a spinner, a
 * message, the table or the list, and the open entry's editor at the side. User actions go to the
 * controller, whose `changed` signal makes the quick filters, the content and, if another one is
 * open, the editor's panel again from its state. The width picks one of three modes, and a change
 * of mode replaces the toolbar, so the typed search is kept outside its field. In the compact mode
 * sorting and column filters move to a bottom sheet, which rebuilds itself in the same way.
 */
#include "modules/procedure_log/presentation/journal/journal_page.h"

#include <QtCore/qpointer.h>
#include <QtCore/qscopeguard.h>
#include <QtCore/qtimer.h>
#include <QtGui/qevent.h>
#include <QtGui/qshortcut.h>
#include <QtWidgets/qapplication.h>
#include <QtWidgets/qboxlayout.h>
#include <QtWidgets/qlabel.h>
#include <QtGui/qpainter.h>
#include <QtWidgets/qscrollarea.h>
#include <QtWidgets/qscrollbar.h>
#include <QtWidgets/qstackedwidget.h>

#include <map>
#include <set>

#include "client_foundation/errors/error_messages.h"
#include "design_system/actions.h"
#include "design_system/data.h"
#include "design_system/display_zoom.h"
#include "design_system/feedback.h"
#include "design_system/forms.h"
#include "design_system/keyboard.h"
#include "design_system/icons.h"
#include "design_system/layout.h"
#include "design_system/motion.h"
#include "design_system/overlays.h"
#include "design_system/selection.h"
#include "design_system/theme.h"
#include "design_system/typography.h"
#include "design_system/widget_support.h"
#include "l10n/generated/app_localizations.h"
#include "modules/procedure_log/presentation/catalogs/catalog_store.h"
#include "modules/procedure_log/presentation/journal/journal_editor_panel.h"
#include "modules/procedure_log/presentation/journal/journal_filter_menu.h"
#include "modules/procedure_log/presentation/journal/procedure_list.h"
#include "modules/procedure_log/presentation/journal/table/journal_columns_menu.h"
#include "modules/procedure_log/presentation/journal/table/procedure_table.h"
#include "modules/procedure_log/presentation/labels/procedure_log_labels.h"
#include "router/scoped.h"

namespace client::procedure_log {

namespace {

// These bounds are logical widths: a width in pixels is divided by `dpF(1)` before it is compared
// with them.
constexpr double kCompactBelow = 700;
constexpr double kLabelledFrom = 900;
constexpr double kPanelWidth = 540;
constexpr double kPanelBesideFrom = 1100;

const AppLocalizations& messages() { return AppLocalizations::fr(); }

// The table's bordered box.
class BorderedBox : public QWidget {
 public:
  BorderedBox() {
    followTheme(this);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    roundedBox(painter, rect(), rgba(pal().surface), rgba(pal().border), 1, dpF(6));
  }
};

AppButton* button(const QString& label, AppButtonVariant variant, const QString& tooltip = {}) {
  auto* b = new AppButton(label);
  b->setVariant(variant);
  if (!tooltip.isEmpty()) b->setToolTip(tooltip);
  return b;
}

// The widgets are deleted later, not on the spot, because this can run inside a handler of one of
// them: a chip's click changes the controller, whose signal rebuilds the row the chip stands in.
// Only widgets placed directly in the layout are handled; those of a nested layout would stay
// behind, so the layouts given here hold widgets and spacing alone.
void clearLayout(QLayout* layout) {
  while (QLayoutItem* item = layout->takeAt(0)) {
    if (QWidget* w = item->widget()) {
      // Hidden at once: no Tab stop of it stays until its deletion.
      w->hide();
      w->deleteLater();
    }
    delete item;
  }
}

// Hidden by the code, itself or a holder up to `top`.
bool hiddenUnder(const QWidget* w, const QWidget* top) {
  // Looks for explicit hiding, because `isVisible` is also false for a widget whose window has not
  // been shown yet. A chip in a row hidden by `clearLayout` counts as hidden through that row,
  // though the chip itself was not hidden. `top` is not examined.
  for (; w != nullptr && w != top; w = w->parentWidget()) {
    if (w->testAttribute(Qt::WA_WState_ExplicitShowHide) && w->testAttribute(Qt::WA_WState_Hidden)) return true;
  }
  return false;
}

// A single chosen value is shown by its label, several by their number: three values give the
// count message for 3. It is meant for an active filter, and its callers check that first, since a
// column without a choice would give the message for zero.
QString activeValue(const JournalController& journal, JournalFilter filter) {
  const ProcedureLogLabels labels = ProcedureLogLabels::of();
  if (filter == JournalFilter::date) return labels.timeframe(journal.query().timeframe);
  const auto chosen = journal.selectedIn(*journalFilterColumn(filter));
  if (chosen.size() == 1) return labels.columnValue(chosen.front());
  return messages().filterValueCount(chosen.size());
}

}  // namespace

// Lists the surgeries, then the pathologies, with commas inside a group and a middle dot between
// the two. Surgeries A, B, A with pathology P give "A, B · P"; without a pathology the result is
// "A, B". Ids missing from the catalogue are left out, so the name can come out empty.
QString suggestedTemplateName(const api::ProcedureInput& input, const CatalogStore& catalogs) {
  auto labelsOf = [&catalogs](const std::vector<std::string>& ids) {
    QStringList labels;
    std::vector<std::string> seen;
    for (const auto& id : ids) {
      // Repeats are judged by id and keep their first place; two ids that share a label both
      // appear.
      if (std::find(seen.begin(), seen.end(), id) != seen.end()) continue;
      seen.push_back(id);
      if (const api::CatalogItem* item = catalogs.byId(id)) labels << QString::fromStdString(item->label);
    }
    return labels.join(QStringLiteral(", "));
  };
  std::vector<std::string> surgeries;
  for (const auto& s : input.surgeries) surgeries.push_back(s.surgery_type_id.str());
  std::vector<std::string> pathologies;
  for (const auto& p : input.pathology_ids) pathologies.push_back(p.str());
  QStringList parts;
  for (const QString& part : {labelsOf(surgeries), labelsOf(pathologies)}) {
    if (!part.isEmpty()) parts << part;
  }
  return parts.join(QStringLiteral(" · "));
}

// The answer comes through `done` when the dialog finishes: the field's text if it was accepted,
// by the button or by submitting the field, and nothing if it was cancelled. The text is passed on
// as typed, even when empty.
void askTemplateName(QWidget* context, const QString& suggestion, std::function<void(std::optional<QString>)> done) {
  auto* field = new BoundTextField(suggestion);
  field->setObjectName(QStringLiteral("journal.templateName"));
  field->setAutofocus(true);
  auto* content = new QWidget;
  auto* rows = new QVBoxLayout(content);
  rows->setContentsMargins(0, 0, 0, 0);
  rows->addWidget(new LabeledField(QStringLiteral("Nom du modèle"), field));
  auto* actions = new DialogActions(QStringLiteral("Annuler"), QStringLiteral("Enregistrer"));
  auto* dialog = new AppDialog(context, QStringLiteral("Nouveau modèle"), content, actions, 400);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  QObject::connect(actions, &DialogActions::confirmed, dialog, &QDialog::accept);
  QObject::connect(field, &BoundTextField::submitted, dialog, &QDialog::accept);
  // Deletion on close is deferred by Qt, so the field can still be read while `finished` is
  // handled.
  QObject::connect(dialog, &QDialog::finished, dialog, [field, done = std::move(done)](int result) {
    if (done) done(result == QDialog::Accepted ? std::optional<QString>(field->text()) : std::nullopt);
  });
  dialog->present();
}

// ---------------------------------------------------------------- filter sheet

namespace {

// The sort and filter controls hold no state of their own: they change the controller, and
// `rebuild` makes them again from it. What has to survive a rebuild is kept in the fields: the
// open sections, the values of each column, the scroll position and the key of the focused
// control.
class FilterSheet : public ScrimDialog {
 public:
  FilterSheet(QWidget* context, JournalController& journal)
      : ScrimDialog(context, Placement::bottom), journal_(journal) {
    setObjectName(QStringLiteral("journal.filterSheet"));
    auto* layout = new QVBoxLayout(panel());
    layout->setContentsMargins(0, dp(16), 0, dp(16));
    layout->setSpacing(dp(12));
    // The sheet follows its content up to 85 % of the window, the page dimmed above it;
    // beyond that its sections scroll, the buttons staying at its foot.
    auto* content = new QWidget;
    body_ = new QVBoxLayout(content);
    body_->setContentsMargins(dp(20), 0, dp(20), 0);
    scroll_ = makeFittingScrollArea(content);
    scroll_->setObjectName(QStringLiteral("journal.filterSheetBody"));
    layout->addWidget(scroll_, 1);
    layout->addWidget(new AppDivider(false, false, false));
    foot_ = new QHBoxLayout;
    foot_->setContentsMargins(dp(20), 0, dp(20), 0);
    layout->addLayout(foot_);
    fitToWindow();
    connect(&journal_, &JournalController::changed, this, [this] { rebuild(); });
    // Its texts take their colours when made: made again in the other theme.
    connect(&Theme::instance(), &Theme::changed, this, [this] { rebuild(); });
    rebuild();
  }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    fitToWindow();
    ScrimDialog::resizeEvent(event);
  }

 private:
  // A window 1000 high allows the panel 850. The lower bound of 1 covers a height that is still 0.
  void fitToWindow() { panel()->setMaximumHeight(std::max(1, static_cast<int>(height() * 0.85))); }

  // Each control of the sheet carries a key that names it across rebuilds ("sort:…",
  // "facet:…"), so that the focus goes back to its like once the sheet is built again.
  static void keyed(QWidget* control, const QString& key) { control->setProperty("sheetKey", key); }
  // Empty when the focus is outside the panel or on a control without a key; `rebuild` then leaves
  // the key it may already be waiting for.
  QString focusedKey() const {
    QWidget* now = QApplication::focusWidget();
    return now != nullptr && panel()->isAncestorOf(now) ? now->property("sheetKey").toString() : QString();
  }
  // Controls of the former build may still await their deletion under the same key. They are
  // hidden, so the visibility test passes them over and the new control is found. Returns false
  // when there is no such control yet.
  bool focusKey(const QString& key) {
    for (QWidget* w : panel()->findChildren<QWidget*>()) {
      if (w->property("sheetKey").toString() != key || !w->isVisibleTo(panel())) continue;
      w->setFocus(Qt::TabFocusReason);
      scroll_->ensureWidgetVisible(w, 0, dp(8));
      return true;
    }
    return false;
  }

  // Runs at each change of the controller or the theme, at the click of a section header and when
  // a column's values arrive. The focus and the scroll position are read before the old controls
  // are hidden, because hiding a focused control moves the focus away and an emptied body loses
  // its scroll range.
  void rebuild() {
    // Kept until the new controls show: a second rebuild may come first (the counts of
    // the values follow the reload that a choice starts).
    if (const QString focused = focusedKey(); !focused.isEmpty()) pendingFocus_ = focused;
    // Until the queued step below has run, the bar belongs to a half-built sheet. Only the first
    // of several rebuilds in a row therefore reads the position.
    if (!settleQueued_) shownFrom_ = scroll_->verticalScrollBar()->value();
    for (QLayout* layout : {static_cast<QLayout*>(body_), static_cast<QLayout*>(foot_)}) {
      for (int i = 0; i < layout->count(); ++i) {
        if (QWidget* w = layout->itemAt(i)->widget()) w->hide();
      }
      clearLayout(layout);
    }
    auto* heading = new QLabel(QStringLiteral("Filtrer et trier"));
    styleLabel(heading, TextToken::heading);
    body_->addWidget(heading);
    body_->addSpacing(dp(12));
    body_->addWidget(new CapsText(QStringLiteral("Trier par")));
    auto* sorts = new QWidget;
    auto* sortWrap = new WrapLayout(sorts, dp(8), dp(8));
    const std::pair<api::SortField, const char*> fields[] = {
        {api::SortField::surgeryDate, "Date"},      {api::SortField::patient, "Patient"},
        {api::SortField::pathology, "Pathologie"},  {api::SortField::surgeryType, "Intervention"},
        {api::SortField::overFee, "Dépassement"},   {api::SortField::ccamTotal, "Total CCAM"},
        {api::SortField::total, "Total"},           {api::SortField::received, "Encaissé"},
        {api::SortField::outstanding, "À encaisser"}};
    for (const auto& [field, label] : fields) {
      auto* chip = new AppChip({.label = QString::fromUtf8(label), .selected = journal_.query().sort_field == field});
      keyed(chip, QStringLiteral("sort:") + QString::fromUtf8(label));
      const api::SortField chosen = field;
      // Changes the field alone. The direction is read at the click, so the one in force is kept.
      connect(chip, &QAbstractButton::clicked, this,
              [this, chosen] { journal_.setSort(chosen, journal_.query().sort_direction); });
      sortWrap->addWidget(chip);
    }
    body_->addWidget(sorts);
    auto* direction = new SegmentedChoice(QStringLiteral("Trier par"));
    direction->setOptions({{QVariant(static_cast<int>(api::SortDirection::ascending)), QStringLiteral("Croissant")},
                           {QVariant(static_cast<int>(api::SortDirection::descending)), QStringLiteral("Décroissant")}});
    direction->setValue(QVariant(static_cast<int>(journal_.query().sort_direction)));
    keyed(direction, QStringLiteral("direction"));
    connect(direction, &SegmentedChoice::changed, this, [this](const QVariant& value) {
      // An invalid value is skipped, since `toInt` would turn it into 0 and pass it off as a
      // direction.
      if (value.isValid()) journal_.setSort(journal_.query().sort_field, static_cast<api::SortDirection>(value.toInt()));
    });
    // As wide as its two segments, not the sheet.
    body_->addWidget(direction, 0, Qt::AlignLeft);
    body_->addSpacing(dp(8));
    // One section per filter, open while active at first or once the user opens it.
    auto* sections = new QWidget;
    auto* sectionRows = new QVBoxLayout(sections);
    sectionRows->setContentsMargins(0, 0, 0, 0);
    sectionRows->setSpacing(dp(4));
    for (JournalFilter filter : kJournalFilters) {
      // The first build decides whether a section starts open. After that only a click on its
      // header changes `open_`, so clearing a filter does not fold the section the user is working
      // in.
      if (!seen_.count(filter)) {
        seen_.insert(filter);
        if (journal_.isFiltered(filter)) open_.insert(filter);
      }
      const bool open = open_.count(filter) != 0;
      // `shownOpen_` holds what the last build showed, `open_` what is wanted now. Where they
      // differ, the new header starts its chevron at the old angle and turns it; a further rebuild
      // finds them equal and draws it at its end.
      const bool wasOpen = shownOpen_.count(filter) != 0;
      if (open) {
        shownOpen_.insert(filter);
      } else {
        shownOpen_.erase(filter);
      }
      auto* header = new FilterSectionHeader(journalFilterLabel(filter),
                                             journal_.isFiltered(filter) ? activeValue(journal_, filter) : QString(),
                                             open, wasOpen);
      header->setObjectName(QStringLiteral("journal.filterSection"));
      keyed(header, QStringLiteral("section:") + journalFilterLabel(filter));
      connect(header, &QAbstractButton::clicked, this, [this, filter] {
        // `erase` returns how many it removed: 1 means the section was open and is now closed, 0
        // that it was closed and has to be added.
        if (!open_.erase(filter)) open_.insert(filter);
        rebuild();
      });
      sectionRows->addWidget(header);
      // A closed section builds no chips, so its values are not asked for until it opens.
      if (open) sectionRows->addWidget(filter == JournalFilter::date ? periodChips() : facetChips(filter));
      sectionRows->addWidget(new AppDivider(false, false, false));
    }
    body_->addWidget(sections);
    auto* clear = button(QStringLiteral("Effacer les filtres"), AppButtonVariant::ghost);
    clear->setEnabled(journal_.hasFilters());
    keyed(clear, QStringLiteral("clear"));
    connect(clear, &QAbstractButton::clicked, this, [this] { journal_.clearFilters(); });
    auto* show = button(messages().journalShowResults(journal_.rows().size()), AppButtonVariant::primary);
    keyed(show, QStringLiteral("show"));
    connect(show, &QAbstractButton::clicked, this, &QDialog::accept);
    foot_->addWidget(clear);
    foot_->addStretch(1);
    foot_->addWidget(show);
    // Once the new controls show and are laid out (their showing is queued before this):
    // the sheet shows the same part as before, the focus back on its control.
    if (!settleQueued_) {
      settleQueued_ = true;
      QTimer::singleShot(0, this, [this] {
        settleQueued_ = false;
        // The posted layouts are carried out now, because the bar cuts a value down to its range
        // and the range must already fit the new content. The focus comes after the position, as
        // `focusKey` may scroll further to show its control.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        scroll_->verticalScrollBar()->setValue(shownFrom_);
        // A control not there yet (its values still coming) waits for the next build.
        if (!pendingFocus_.isEmpty() && focusKey(pendingFocus_)) pendingFocus_.clear();
      });
    }
  }

  // The same four presets as the date's menu, with one difference in use: a chip also takes its
  // own choice back.
  QWidget* periodChips() {
    const ProcedureLogLabels labels = ProcedureLogLabels::of();
    auto* periods = new QWidget;
    auto* periodWrap = new WrapLayout(periods, dp(8), dp(8));
    for (auto preset : {api::TimeframePreset::thisMonth, api::TimeframePreset::yearToDate,
                        api::TimeframePreset::last12Months, api::TimeframePreset::lastYear}) {
      const bool current = journal_.query().timeframe == preset;
      auto* chip = new AppChip({.label = labels.timeframe(preset), .selected = current});
      keyed(chip, QStringLiteral("period:") + labels.timeframe(preset));
      // `current` dates from the build, which stays right because each change of the controller
      // makes the chips again. A click on the selected preset clears the period.
      connect(chip, &QAbstractButton::clicked, this, [this, preset, current] {
        journal_.setPeriod(current ? std::nullopt : std::optional<api::TimeframePreset>(preset));
      });
      periodWrap->addWidget(chip);
    }
    return periods;
  }

  // The column's values as chips; asked again whenever the listing changed since.
  QWidget* facetChips(JournalFilter filter) {
    // The caller sends the date to `periodChips`, so there is a column here to dereference.
    const api::JournalColumn column = *journalFilterColumn(filter);
    Facets& held = facets_[column];
    if (!held.asked || held.revision != journal_.listingRevision()) {
      // The values shown stay while their new counts come: no spinner in their place,
      // and the chip that has the focus keeps it.
      held = Facets{true, journal_.listingRevision(), std::move(held.values), std::nullopt};
      const std::uint64_t revision = held.revision;
      journal_.facets(column, this, [this, column, revision](api::CallResult<std::vector<api::ColumnFacet>> answer) {
        Facets& slot = facets_[column];
        // Only the answer to the column's latest question counts: asked at revision 4 and again at
        // revision 5, the answer to the first finds 5 in the slot and is dropped.
        if (slot.revision != revision) return;
        if (answer) {
          slot.values = std::move(*answer);
        } else {
          slot.error = errorMessage(answer.error(), messages());
        }
        rebuild();
      });
    }
    auto* holder = new QWidget;
    // The error is looked at first, so values still held from an earlier answer are not shown in
    // its place.
    if (held.error || (held.values && held.values->empty())) {
      auto* row = new QVBoxLayout(holder);
      auto* text = new QLabel(held.error ? *held.error : QStringLiteral("Aucune valeur"));
      styleLabel(text, TextToken::dense, pal().textSecondary);
      row->addWidget(text);
      return holder;
    }
    // The spinner shows only while no answer has yet brought values for this column.
    if (!held.values) {
      auto* row = new QHBoxLayout(holder);
      holder->setFixedHeight(dp(36));
      row->addWidget(new ProgressSpinner(20, holder), 0, Qt::AlignCenter);
      return holder;
    }
    const ProcedureLogLabels labels = ProcedureLogLabels::of();
    auto* wrap = new WrapLayout(holder, dp(8), dp(8));
    for (const api::ColumnFacet& facet : *held.values) {
      ChipContent content;
      content.label = labels.columnValue(facet);
      content.count = facet.count;
      content.selected = journal_.isSelected(column, facet.value);
      auto* chip = new AppChip(content);
      // The id can be missing, and the label then tells such values apart. The column's number
      // separates equal ids or labels of two sections.
      keyed(chip, QStringLiteral("facet:%1:%2:%3")
                      .arg(static_cast<int>(column))
                      .arg(QString::fromStdString(facet.value.id.value_or(std::string())), content.label));
      connect(chip, &QAbstractButton::clicked, this, [this, column, facet] { journal_.toggleValue(column, facet); });
      wrap->addWidget(chip);
    }
    return holder;
  }

  // What the sheet holds for one column: `revision` is the listing its last question belonged to.
  // `values` can be older than that while the answer is awaited, and a new question resets
  // `error`.
  struct Facets {
    bool asked = false;
    std::uint64_t revision = 0;
    std::optional<std::vector<api::ColumnFacet>> values;
    std::optional<QString> error;
  };

  JournalController& journal_;
  QVBoxLayout* body_;
  QHBoxLayout* foot_;
  QScrollArea* scroll_;
  // The key of the control that gets the focus as soon as it exists again; empty when none is
  // waited for.
  QString pendingFocus_;
  // The scroll position before the first of the rebuilds that share one queued step.
  int shownFrom_ = 0;
  bool settleQueued_ = false;
  std::set<JournalFilter> open_;
  // The filters whose first state, open or closed, has been decided.
  std::set<JournalFilter> seen_;
  std::set<JournalFilter> shownOpen_;
  std::map<api::JournalColumn, Facets> facets_;
};

}  // namespace

// ---------------------------------------------------------------- filter section header

namespace {

constexpr int kSectionHeaderHeight = 48;
constexpr int kChevron = 18;

}  // namespace

// Each rebuild of the sheet makes a new header, so the chevron's turn has to start here, from the
// state the former header showed. Going from closed to open it runs from 0 to 180 degrees; with
// equal states or a duration of zero the final angle is set at once.
FilterSectionHeader::FilterSectionHeader(const QString& label, const QString& summary, bool open, bool wasOpen,
                                         QWidget* parent)
    : ExpandableHeader(parent), label_(label), summary_(summary), open_(open), angle_(wasOpen ? 180 : 0) {
  setAccessibleName(summary.isEmpty() ? label : label + QStringLiteral(", ") + summary);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setFixedHeight(dp(kSectionHeaderHeight));
  turn_.setEasingCurve(QEasingCurve::InOutCubic);
  connect(&turn_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
    angle_ = value.toDouble();
    update();
  });
  const double target = open ? 180 : 0;
  if (const int duration = AppMotion::of(120); duration > 0 && angle_ != target) {
    turn_.setDuration(duration);
    turn_.setStartValue(angle_);
    turn_.setEndValue(target);
    turn_.start();
  } else {
    angle_ = target;
  }
}

// Counts the label, the gap and the chevron. The summary is left out, so a long one is cut short
// when painted and does not ask for a wider sheet.
QSize FilterSectionHeader::sizeHint() const {
  const QFont font = AppTypography::style(TextToken::bodyStrong, pal()).font;
  return {QFontMetrics(font).horizontalAdvance(label_) + dp(8 + kChevron), dp(kSectionHeaderHeight)};
}

QSize FilterSectionHeader::minimumSizeHint() const { return {dp(kChevron * 3), dp(kSectionHeaderHeight)}; }

void FilterSectionHeader::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const double icon = dpF(kChevron);
  const double gap = dpF(8);
  const QRectF row(0, 0, width(), height());
  // The chevron keeps its place at the end; the label comes first, the summary takes
  // what room is left.
  const TextStyle strong = AppTypography::style(TextToken::bodyStrong, pal());
  // In a row of 300 with a chevron of 18 and a gap of 8, the texts share 274. A label 100 wide
  // leaves the summary 274 - 100 - 8 = 166, and a label that fills the room leaves it nothing.
  const double textRoom = std::max(0.0, row.width() - icon - gap);
  painter.setFont(strong.font);
  painter.setPen(rgba(pal().text));
  const QFontMetricsF labelMetrics(strong.font);
  const QString label = labelMetrics.elidedText(label_, Qt::ElideRight, textRoom);
  const double labelWidth = labelMetrics.horizontalAdvance(label);
  painter.drawText(QRectF(0, 0, labelWidth + 1, row.height()), Qt::AlignLeft | Qt::AlignVCenter, label);
  if (!summary_.isEmpty()) {
    const TextStyle body = AppTypography::style(TextToken::body, pal());
    const double room = textRoom - labelWidth - gap;
    const QFontMetricsF metrics(body.font);
    const QString summary = metrics.elidedText(summary_, Qt::ElideRight, std::max(0.0, room));
    painter.setFont(body.font);
    painter.setPen(rgba(pal().primary));
    painter.drawText(QRectF(labelWidth + gap, 0, std::max(0.0, room), row.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     summary);
  }
  // The origin moves to the chevron's centre, so that the rotation turns it in place and not about
  // the header's corner.
  painter.translate(row.right() - icon / 2, row.center().y());
  painter.rotate(angle_);
  AppIcons::paint(painter, AppIcon::chevronDown, QRectF(-icon / 2, -icon / 2, icon, icon), icon,
                  rgba(pal().textSecondary));
}

void showJournalFilterSheet(QWidget* context, JournalController& journal) {
  auto* sheet = new FilterSheet(context, journal);
  sheet->setAttribute(Qt::WA_DeleteOnClose);
  sheet->present();
}

// ---------------------------------------------------------------- view

JournalView::JournalView(JournalController& journal, JournalColumnsController& columns,
                         std::optional<QString> routeFilter, QWidget* parent)
    : QWidget(parent), journal_(journal), columns_(columns) {
  setObjectName(QStringLiteral("journal.view"));
  auto* main = new QWidget;
  main_ = main;
  // The main part is watched as well as the view, because the editor at the side can narrow it
  // while the page keeps its width.
  main->installEventFilter(this);
  column_ = new QVBoxLayout(main);
  column_->setContentsMargins(dp(24), dp(20), dp(24), dp(16));
  column_->setSpacing(dp(12));
  content_ = new QStackedWidget(main);
  auto* spinnerBox = new QWidget;
  auto* spinnerRow = new QHBoxLayout(spinnerBox);
  spinnerRow->addWidget(new ProgressSpinner(28, spinnerBox), 0, Qt::AlignCenter);
  spinner_ = spinnerBox;
  table_ = new ProcedureTable(
      journal_, columns_,
      [this](JournalFilter filter, QWidget* header) -> QWidget* {
        auto* b = new JournalFilterButton(filter, journal_, header);
        auto* tableHeader = qobject_cast<JournalTableHeader*>(header);
        if (tableHeader) {
          // The header may already be hovered when its button is made, and the signal tells of
          // later changes alone.
          b->setHeaderHovered(tableHeader->hovered());
          connect(tableHeader, &JournalTableHeader::hoverChanged, b, &JournalFilterButton::setHeaderHovered);
        }
        return b;
      });
  table_->onResize = [this](JournalTableColumn column, double width) {
    // The change is handed over as a function that still lacks its reply, so that `changeColumns`
    // supplies the same error report for each of them.
    changeColumns([column, width](JournalColumnsController& c, Reply<void> done) { c.resize(column, width, std::move(done)); });
  };
  table_->onAutoWidth = [this](JournalTableColumn column) {
    changeColumns([column](JournalColumnsController& c, Reply<void> done) { c.useAutoWidth(column, std::move(done)); });
  };
  table_->onError = [this](const api::CallError& error) { report(error); };
  auto* tableBox = new BorderedBox;
  tableBox->setObjectName(QStringLiteral("journal.tableBox"));
  auto* tableLayout = new QVBoxLayout(tableBox);
  // The margin keeps the table from painting over the border, which the box draws beneath its
  // children.
  tableLayout->setContentsMargins(1, dp(3), 1, dp(3));
  tableLayout->addWidget(table_);
  list_ = new ProcedureList(journal_);
  // The order of the pages is relied on: 0 is the spinner, 1 the message, 2 the table's box and 3
  // the list. `refreshContent` replaces page 1 and reaches page 2 by its number.
  content_->addWidget(spinner_);
  content_->addWidget(new QWidget);
  content_->addWidget(tableBox);
  content_->addWidget(list_);
  sides_ = new SidePanelLayout(main, this);
  sides_->setWidths(kPanelWidth, kPanelBesideFrom, kCompactBelow);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(sides_);

  // Each key is bound with both Control and Meta, which Qt swaps on macOS. The shortcuts answer
  // only while the focus is in the view or one of its children, hence the focus it takes at the
  // end of this constructor.
  auto shortcut = [this](Qt::Key key, std::function<void()> action) {
    for (auto modifier : {Qt::ControlModifier, Qt::MetaModifier}) {
      auto* s = new QShortcut(QKeySequence(modifier | key), this);
      s->setContext(Qt::WidgetWithChildrenShortcut);
      connect(s, &QShortcut::activated, this, action);
    }
  };
  shortcut(Qt::Key_N, [this] { newEntry(); });
  shortcut(Qt::Key_D, [this] { duplicateLast(); });
  shortcut(Qt::Key_F, [this] {
    // The field is looked up at the key press, since each rebuilt toolbar brings a new one.
    if (search_) search_->setFocus(Qt::ShortcutFocusReason);
  });

  connect(&journal_, &JournalController::changed, this, [this] {
    refreshFilters();
    refreshContent();
    refreshEditor();
  });
  connect(&columns_, &JournalColumnsController::changed, this, [this] { refreshContent(); });
  // The width may still be a provisional one here; the first resize puts the mode right through
  // `followWidth`.
  mode_ = modeOf(std::max(1, width()) / dpF(1));
  rebuildToolbar();
  refreshContent();
  refreshEditor();
  built_ = true;
  // The page holds the focus for its shortcuts when it opens, but is no Tab stop: it would
  // show nothing.
  setFocusPolicy(Qt::ClickFocus);
  // Left to the event loop, so that the constructors are done before the controller's change and
  // the focus arrive.
  QTimer::singleShot(0, this, [this, routeFilter] {
    journal_.applyRouteFilter(routeFilter);
    setFocus(Qt::OtherFocusReason);
  });
}

// A width of 699 is compact, 700 is narrow, 899 still narrow and 900 wide.
JournalView::Mode JournalView::modeOf(double logicalWidth) {
  if (logicalWidth < kCompactBelow) return Mode::compact;
  return logicalWidth < kLabelledFrom ? Mode::narrow : Mode::wide;
}

bool JournalView::eventFilter(QObject* watched, QEvent* event) {
  if (watched == main_ && event->type() == QEvent::Resize) followWidth();
  // The wide toolbar's line has its own watch, because the search field's width depends on the
  // room in that line.
  if (watched == searchLine_ && event->type() == QEvent::Resize) fitSearch();
  return QWidget::eventFilter(watched, event);
}

void JournalView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  followWidth();
}

void JournalView::followWidth() {
  // Compact by the page's width; the toolbar's labels by the width the list keeps beside
  // the editor.
  Mode mode = modeOf(width() / dpF(1));
  // The bound of 700 keeps an open editor from making a wide page compact: on a page of 1150, a
  // list left with 610 counts as 700 and gives the narrow toolbar.
  if (mode != Mode::compact) mode = modeOf(std::max(kCompactBelow, main_->width() / dpF(1)));
  // A resize comes many times during a drag, and a rebuild replaces the search field along with
  // its focus, so it is done only when a bound is crossed.
  if (mode != mode_) {
    mode_ = mode;
    rebuildToolbar();
    refreshContent();
  }
}

// Makes a reply that shows a failure and hands a value on to `then`, which may be empty. It
// captures the view as a bare pointer, so it has to be passed together with the view as the call's
// context.
template <class T>
Reply<T> JournalView::reporting(std::function<void(T)> then) {
  return [this, then = std::move(then)](api::CallResult<T> result) {
    if (!result) return report(result.error());
    if (then) then(std::move(*result));
  };
}

// The same for replies without a value. Called with no argument it reports failures and does
// nothing on success. The view must be the context here too.
Reply<void> JournalView::reported(std::function<void()> then) {
  return [this, then = std::move(then)](api::CallResult<void> result) {
    if (!result) return report(result.error());
    if (then) then();
  };
}

// An error that arrives while the view is hidden is dropped, not kept for later.
void JournalView::report(const api::CallError& error) {
  if (isVisible()) AppSnackBar::show(this, errorMessage(error, messages()));
}

void JournalView::newEntry() {
  journal_.create(std::nullopt, this, [this](api::CallResult<void> r) {
    if (!r) report(r.error());
  });
}

void JournalView::duplicateLast() {
  journal_.duplicateLast(this, reporting<bool>([this](bool made) {
    if (!made) AppSnackBar::show(this, QStringLiteral("Aucune intervention à dupliquer."));
  }));
}

// The column actions take no context object, so the reply is tied to the view by `whileAlive`
// before it is handed over.
void JournalView::changeColumns(const std::function<void(JournalColumnsController&, Reply<void>)>& change) {
  change(columns_, whileAlive<void>(this, [this](api::CallResult<void> r) {
           if (!r) report(r.error());
         }));
}

// Returns the button alone. The menu is made at each click from the templates the controller holds
// at that moment, so a reload of the templates needs no refresh here.
QWidget* JournalView::templatesMenu(bool compact) {
  Pressable* trigger = nullptr;
  if (compact) {
    trigger = new AppIconButton(AppIcon::document, QStringLiteral("Modèles"));
  } else {
    trigger = button(QStringLiteral("Modèles"), AppButtonVariant::secondary);
  }
  trigger->setObjectName(QStringLiteral("journal.templates"));
  connect(trigger, &QAbstractButton::clicked, this, [this, trigger] {
    auto* menu = new AppMenu(trigger);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    if (journal_.templates().empty()) {
      menu->addMessage(
          QStringLiteral("Aucun modèle. Ouvrez une intervention, puis choisissez «\u00A0Enregistrer comme modèle\u00A0»."));
    }
    for (const auto& t : journal_.templates()) {
      auto* holder = new QWidget(menu);
      auto* row = new QHBoxLayout(holder);
      row->setContentsMargins(0, 0, dp(6), 0);
      auto* item = new MenuRow(MenuRow::Kind::item, QString::fromStdString(t.name), holder);
      auto* remove = new AppIconButton(AppIcon::remove, QStringLiteral("Supprimer le modèle"), holder);
      remove->setSide(28);
      row->addWidget(item, 1);
      row->addWidget(remove);
      // The handlers keep a copy of the id, because `t` refers into the controller's vector, which
      // can change while the menu is open.
      const std::string id = t.id;
      connect(item, &QAbstractButton::clicked, this, [this, menu, id] {
        // Closing only schedules the menu's deletion, so the row and this handler with its
        // captured id are still there for the next call.
        menu->close();
        journal_.createFromTemplate(id, this, reported());
      });
      connect(remove, &QAbstractButton::clicked, this, [this, menu, id] {
        menu->close();
        journal_.deleteTemplate(id, this, reported());
      });
      auto* action = new QWidgetAction(menu);
      action->setDefaultWidget(holder);
      menu->addAction(action);
    }
    popupBeside(menu, trigger);
  });
  return trigger;
}

namespace {

// A fade at the right edge of a row that does not fit its scroll area, so that a chip
// cut there reads as going on rather than as a clipped word.
class EdgeFade : public QWidget {
 public:
  explicit EdgeFade(QScrollArea* scroll) : QWidget(scroll), scroll_(scroll) {
    setObjectName(QStringLiteral("journal.quickFiltersFade"));
    // Clicks pass through to the chip beneath the fade.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Both sizes are watched: a narrower viewport or a wider row can each make the row overflow.
    scroll->viewport()->installEventFilter(this);
    scroll->widget()->installEventFilter(this);
    connect(scroll->horizontalScrollBar(), &QScrollBar::valueChanged, this, [this] { follow(); });
    follow();
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Resize) follow();
    return QWidget::eventFilter(watched, event);
  }
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    QLinearGradient ramp(0, 0, width(), 0);
    QColor canvas = rgba(pal().canvas);
    ramp.setColorAt(1, canvas);
    canvas.setAlpha(0);
    ramp.setColorAt(0, canvas);
    painter.fillRect(rect(), ramp);
  }

 private:
  void follow() {
    const QWidget* viewport = scroll_->viewport();
    const QScrollBar* bar = scroll_->horizontalScrollBar();
    const int side = dp(32);
    // `right()` is the last pixel inside, hence the 1: for a viewport 400 wide starting at 0 and a
    // fade 32 wide, 399 + 1 - 32 puts the fade at 368, flush with the edge.
    setGeometry(viewport->geometry().right() + 1 - side, viewport->geometry().top(), side, viewport->height());
    // Nothing is cut when the row fits, where the maximum is 0, or when it is scrolled to its end;
    // the fade is hidden in both cases.
    setVisible(bar->maximum() > 0 && bar->value() < bar->maximum());
    raise();
  }
  QScrollArea* scroll_;
};

}  // namespace

// Made anew at each refresh from the query and the counts of the last listing, as the chips are
// not updated in place.
QWidget* JournalView::quickFilters() {
  auto* holder = new QWidget;
  holder->setObjectName(QStringLiteral("journal.quickFilters"));
  auto* row = new QHBoxLayout(holder);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(dp(8));
  // Before the first listing there are no counts, and the chips then show their label alone and
  // not a zero.
  const auto& counts = journal_.listing() ? std::optional(journal_.listing()->counts) : std::nullopt;
  struct Chip {
    const char* label;
    api::QuickFilter filter;
    std::optional<std::uint32_t> count;
    AppIcon icon;
  };
  const Chip chips[] = {
      {"Toutes", api::QuickFilter::all, counts ? std::optional(counts->all) : std::nullopt, AppIcon::none},
      {"Suivi manquant", api::QuickFilter::missingFollowUp,
       counts ? std::optional(counts->missing_follow_up) : std::nullopt, AppIcon::warning},
      {"Facturation en attente", api::QuickFilter::pendingBilling,
       counts ? std::optional(counts->pending_billing) : std::nullopt, AppIcon::document},
      {"À encaisser", api::QuickFilter::pendingPayment, counts ? std::optional(counts->pending_payment) : std::nullopt,
       AppIcon::wallet},
  };
  for (const Chip& c : chips) {
    ChipContent content;
    content.label = QString::fromUtf8(c.label);
    content.selected = journal_.query().quick_filter == c.filter;
    if (c.count) content.count = *c.count;
    content.icon = c.icon;
    // The warning needs a known count of at least 1; an unknown count or 0 stays neutral.
    content.tone = c.filter == api::QuickFilter::missingFollowUp && c.count && *c.count >= 1 ? ChipTone::warning
                                                                                            : ChipTone::neutral;
    auto* chip = new AppChip(content, holder);
    chip->setObjectName(QStringLiteral("journal.quickFilter"));
    // The layout may not squeeze a chip below its natural width, so a row that is too long
    // overflows and scrolls.
    chip->setMinimumWidth(chip->sizeHint().width());
    const api::QuickFilter filter = c.filter;
    connect(chip, &QAbstractButton::clicked, this, [this, filter] { journal_.setFilter(filter); });
    row->addWidget(chip);
  }
  row->addStretch(1);
  auto* scroll = new QScrollArea;
  scroll->setWidget(holder);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setFixedHeight(holder->sizeHint().height());
  scroll->setMinimumWidth(0);
  // The row's own width is ignored by the toolbar's layout, which lets the page become narrower
  // than all the chips side by side.
  scroll->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  scroll->viewport()->setAutoFillBackground(false);
  holder->setAutoFillBackground(false);
  // Made after `setWidget`, because it watches the area's widget. The scroll area is its parent
  // and owns it.
  new EdgeFade(scroll);
  // Tab scrolls a chip into view; once the focus leaves the row, the row shows its start
  // again rather than stay cut ("outes 5").
  connect(qApp, &QApplication::focusChanged, scroll, [scroll, holder](QWidget* old, QWidget* now) {
    if (old != nullptr && holder->isAncestorOf(old) && (now == nullptr || !holder->isAncestorOf(now)))
      scroll->horizontalScrollBar()->setValue(0);
  });
  return scroll;
}

// Without an active filter the holder comes back empty and hidden, so the caller can place it
// without asking first.
QWidget* JournalView::activeFilters() {
  auto* holder = new QWidget;
  holder->setObjectName(QStringLiteral("journal.activeFilters"));
  if (!journal_.hasFilters()) {
    holder->hide();
    return holder;
  }
  auto* wrap = new WrapLayout(holder, dp(8), dp(8));
  for (JournalFilter filter : journal_.activeFilters()) {
    ChipContent content;
    content.label = messages().filterChip(journalFilterLabel(filter), activeValue(journal_, filter));
    content.selected = true;
    content.removable = true;
    content.removeTooltip = QStringLiteral("Retirer le filtre");
    auto* chip = new AppChip(content, holder);
    connect(chip, &AppChip::removeRequested, this, [this, filter] { journal_.clearFilter(filter); });
    connect(chip, &QAbstractButton::clicked, this, [this, filter, chip] {
      AppMenu* menu = makeJournalFilterMenu(filter, journal_, chip);
      popupBeside(menu, chip);
    });
    wrap->addWidget(chip);
  }
  auto* clear = button(QStringLiteral("Effacer les filtres"), AppButtonVariant::ghost);
  clear->setDense(true);
  clear->setObjectName(QStringLiteral("journal.clearFilters"));
  connect(clear, &QAbstractButton::clicked, this, [this] { journal_.clearFilters(); });
  wrap->addWidget(clear);
  return holder;
}

// Which parts exist depends on the mode: compact has `compactFilters_`, the two others have
// `inlineFilters_` and `inlineActive_`, and wide adds `searchLine_`. The pointers are therefore
// reset before the new toolbar is built, and the methods that use them test for null.
void JournalView::rebuildToolbar() {
  if (toolbar_) {
    column_->removeWidget(toolbar_);
    toolbar_->deleteLater();
  }
  if (compactFilters_) {
    column_->removeWidget(compactFilters_);
    compactFilters_->deleteLater();
    compactFilters_ = nullptr;
  }
  inlineFilters_ = nullptr;
  inlineActive_ = nullptr;
  searchLine_ = nullptr;
  search_ = new SearchField(QStringLiteral("Rechercher un patient, une pathologie, une cotation…"));
  search_->setObjectName(QStringLiteral("journal.search"));
  // Setting the text from code does not emit `textEdited`, so putting the typed text back starts
  // no new search.
  search_->setText(searchText_);
  connect(search_, &QLineEdit::textEdited, this, [this](const QString& text) {
    searchText_ = text;
    journal_.setSearch(text);
  });
  const QString duplicateTip = QStringLiteral("Dupliquer la dernière");
  auto* create = button(QStringLiteral("Nouvelle intervention"), AppButtonVariant::primary, commandShortcut(QStringLiteral("N")));
  create->setIcon(AppIcon::add);
  create->setObjectName(QStringLiteral("journal.new"));
  connect(create, &QAbstractButton::clicked, this, [this] { newEntry(); });
  std::vector<QWidget*> actions;
  auto* bottom = new QWidget;
  auto* lines = new QVBoxLayout(bottom);
  lines->setContentsMargins(0, 0, 0, 0);
  lines->setSpacing(dp(10));
  auto* columnsMenu = new JournalColumnsMenu(columns_, [this](auto change) { changeColumns(change); });
  if (mode_ == Mode::compact) {
    // The button has no parent yet, so nothing else would free it in this mode. The same holds for
    // the columns menu deleted below.
    delete create;
    auto* add = new AppIconButton(AppIcon::add, QStringLiteral("Nouvelle intervention"));
    add->setObjectName(QStringLiteral("journal.new"));
    connect(add, &QAbstractButton::clicked, this, [this] { newEntry(); });
    auto* duplicate = new AppIconButton(AppIcon::copy, duplicateTip);
    connect(duplicate, &QAbstractButton::clicked, this, [this] { duplicateLast(); });
    auto* sheet = new GlyphButton(JournalGlyph::filter, QStringLiteral("Filtrer et trier"), 32);
    sheet->setObjectName(QStringLiteral("journal.filterSheetButton"));
    sheet->setEmphasis(journal_.hasFilters());
    // `changed` does not rebuild the toolbar, so this button follows the filters by itself. As the
    // connection's context it ends the connection when it is deleted.
    connect(&journal_, &JournalController::changed, sheet, [this, sheet] { sheet->setEmphasis(journal_.hasFilters()); });
    connect(sheet, &QAbstractButton::clicked, this, [this] { showJournalFilterSheet(this, journal_); });
    actions = {templatesMenu(true), duplicate, sheet, add};
    delete columnsMenu;
    lines->addWidget(search_);
    compactFilters_ = new QWidget;
    auto* filters = new QVBoxLayout(compactFilters_);
    filters->setContentsMargins(0, 0, 0, 0);
    filters->setSpacing(dp(8));
  } else {
    auto* duplicate = mode_ == Mode::narrow
                          ? static_cast<Pressable*>(new AppIconButton(
                                AppIcon::copy, duplicateTip + QStringLiteral(" (") + commandShortcut(QStringLiteral("D")) + QStringLiteral(")")))
                          : static_cast<Pressable*>(button(duplicateTip, AppButtonVariant::secondary,
                                                           commandShortcut(QStringLiteral("D"))));
    duplicate->setObjectName(QStringLiteral("journal.duplicateLast"));
    connect(duplicate, &QAbstractButton::clicked, this, [this] { duplicateLast(); });
    actions = {templatesMenu(mode_ == Mode::narrow), duplicate, create};
    auto* row = new QHBoxLayout;
    row->setSpacing(dp(12));
    inlineFilters_ = new QWidget;
    auto* filterBox = new QVBoxLayout(inlineFilters_);
    filterBox->setContentsMargins(0, 0, 0, 0);
    if (mode_ == Mode::narrow) {
      lines->addWidget(search_);
      row->addWidget(inlineFilters_, 1);
      row->addWidget(columnsMenu);
      lines->addLayout(row);
    } else {
      // A starting width; `fitSearch` adapts it to the room the chips leave.
      search_->setFixedWidth(dp(400));
      searchLine_ = new QWidget;
      searchLine_->setLayout(row);
      row->setContentsMargins(0, 0, 0, 0);
      row->addWidget(search_);
      row->addWidget(inlineFilters_, 1);
      row->addWidget(columnsMenu);
      lines->addWidget(searchLine_);
      searchLine_->installEventFilter(this);
    }
    inlineActive_ = new QWidget;
    auto* activeBox = new QVBoxLayout(inlineActive_);
    activeBox->setContentsMargins(0, 0, 0, 0);
    lines->addWidget(inlineActive_);
  }
  toolbar_ = new PageHeader(QStringLiteral("Journal des interventions"), {}, actions, bottom, mode_ == Mode::compact);
  column_->insertWidget(0, toolbar_);
  if (compactFilters_) column_->insertWidget(1, compactFilters_);
  // The stack is added by the first call only. Later toolbars are inserted in front of it.
  if (column_->indexOf(content_) < 0) column_->addWidget(content_, 1);
  // Comes last, as it fills the holders made above and orders the Tab stops of the finished
  // toolbar.
  refreshFilters();
}

// Replaces the chips in the holders of the current mode. A focused quick filter is remembered by
// its position, before its row is cleared and hidden; the four chips come in a fixed order, so the
// same position is the same filter in the new row.
void JournalView::refreshFilters() {
  QWidget* quickHolder = mode_ == Mode::compact ? compactFilters_ : inlineFilters_;
  if (quickHolder) {
    // A quick filter chosen from the keyboard keeps the focus on its new chip.
    std::optional<int> focusedChip;
    if (QWidget* now = QApplication::focusWidget(); now != nullptr && quickHolder->isAncestorOf(now)) {
      const auto chips = quickHolder->findChildren<AppChip*>(QStringLiteral("journal.quickFilter"));
      if (const auto at = std::find(chips.begin(), chips.end(), now); at != chips.end())
        focusedChip = static_cast<int>(at - chips.begin());
    }
    clearLayout(quickHolder->layout());
    QWidget* row = quickFilters();
    quickHolder->layout()->addWidget(row);
    if (mode_ == Mode::compact) quickHolder->layout()->addWidget(activeFilters());
    if (focusedChip) {
      // Searched in the new row and not in the holder, where the former chips may still await
      // their deletion.
      const auto chips = row->findChildren<AppChip*>(QStringLiteral("journal.quickFilter"));
      if (*focusedChip < chips.size()) chips[*focusedChip]->setFocus(Qt::OtherFocusReason);
    }
  }
  if (inlineActive_) {
    clearLayout(inlineActive_->layout());
    inlineActive_->layout()->addWidget(activeFilters());
    // An empty but visible box would still take the spacing between two lines of the toolbar.
    inlineActive_->setVisible(journal_.hasFilters());
  }
  // Both steps need the new chips: the first measures them, the second puts them into the Tab
  // order.
  fitSearch();
  orderTabStops();
}

// Applies to the wide toolbar alone, the one mode where the search field shares a line with the
// chips.
void JournalView::fitSearch() {
  if (searchLine_ == nullptr || inlineFilters_ == nullptr || search_ == nullptr) return;
  const auto chips = inlineFilters_->findChildren<AppChip*>(QStringLiteral("journal.quickFilter"));
  int natural = 0;
  for (AppChip* chip : chips) {
    // The former row's chips wait for their deletion in a hidden row.
    if (!hiddenUnder(chip, inlineFilters_)) natural += chip->sizeHint().width() + (natural > 0 ? dp(8) : 0);
  }
  auto* row = static_cast<QHBoxLayout*>(searchLine_->layout());
  const int columnsMenu = dp(32);
  // With chips of 540, a menu of 32 and two gaps of 12, a line of 900 leaves 304 for the search. A
  // line of 1000 leaves 404, cut to 400; a line of 800 leaves 204, raised to 240, and the row of
  // chips then scrolls.
  const int room = searchLine_->width() - natural - columnsMenu - 2 * row->spacing();
  const int width = std::clamp(room, dp(240), dp(400));
  if (search_->width() != width || search_->minimumWidth() != width) search_->setFixedWidth(width);
}

// Qt's own order follows the making of the widgets, and the chips are made again long after the
// table. Without this chain Tab would reach them after the content. The chain ends at the list or
// the table's header, whichever the mode shows.
void JournalView::orderTabStops() {
  std::vector<QWidget*> stops;
  for (QWidget* holder : {toolbar_, compactFilters_}) {
    if (holder == nullptr) continue;
    for (QWidget* w : holder->findChildren<QWidget*>()) {
      // Widgets that take the focus by click alone are passed over, and so are the hidden chips of
      // a former row.
      if ((w->focusPolicy() & Qt::TabFocus) && !hiddenUnder(w, holder)) stops.push_back(w);
    }
  }
  stops.push_back(mode_ == Mode::compact ? static_cast<QWidget*>(list_) : &table_->journalHeader());
  for (std::size_t i = 1; i < stops.size(); ++i) setTabOrder(stops[i - 1], stops[i]);
}

// Chooses the page of the stack, the first case that fits winning: loading, an error without a
// listing, an empty result, then the entries. It also runs on changes that leave the page as it
// is.
void JournalView::refreshContent() {
  // The stack hands the focus to the page it shows: under an open menu (a column's values
  // chosen from the keyboard) the focus stays in the menu.
  QPointer<QWidget> popupFocus = QApplication::activePopupWidget() != nullptr ? QApplication::focusWidget() : nullptr;
  // The guard covers each of the returns below, as it runs after the page has changed.
  const auto keepPopupFocus = qScopeGuard([&popupFocus] {
    if (popupFocus && QApplication::focusWidget() != popupFocus) popupFocus->setFocus(Qt::PopupFocusReason);
  });
  const auto& listing = journal_.listing();
  QWidget* message = nullptr;
  if (journal_.loading()) {
    content_->setCurrentWidget(spinner_);
    return;
  }
  // An error takes the page only when no listing is held; otherwise the entries already loaded
  // stay in view.
  if (!listing && journal_.error()) {
    message = new EmptyState(AppIcon::warning, errorMessage(*journal_.error(), messages()));
  } else if (!listing || listing->procedures.empty()) {
    // An empty result is explained by what caused it. Column filters come first, with a button to
    // clear them. Next, a total above zero or a search text shows that entries may exist: 40
    // entries with none under the quick filter give the search message. Only what is left invites
    // the user to add a first entry.
    if (journal_.hasFilters()) {
      auto* clear = button(QStringLiteral("Effacer les filtres"), AppButtonVariant::secondary);
      connect(clear, &QAbstractButton::clicked, this, [this] { journal_.clearFilters(); });
      message = new EmptyState(AppIcon::search, QStringLiteral("Aucune intervention ne correspond à ces filtres."), {}, clear);
    } else if ((listing && listing->counts.all != 0) || !journal_.query().search.empty()) {
      message = new EmptyState(AppIcon::search, QStringLiteral("Aucune intervention ne correspond à votre recherche."));
    } else {
      auto* create = button(QStringLiteral("Nouvelle intervention"), AppButtonVariant::primary);
      create->setIcon(AppIcon::add);
      connect(create, &QAbstractButton::clicked, this, [this] { newEntry(); });
      message = new EmptyState(AppIcon::journal, QStringLiteral("Aucune intervention"),
                               QStringLiteral("Ajoutez votre première intervention pour démarrer votre journal."), create);
    }
  }
  if (message) {
    message->setObjectName(QStringLiteral("journal.empty"));
    // The new message goes in before the old one leaves. The insertion moves the old one to page 2
    // and its removal moves the rest back, so the table's box ends at page 2 again.
    QWidget* old = content_->widget(1);
    content_->insertWidget(1, message);
    content_->removeWidget(old);
    old->deleteLater();
    content_->setCurrentIndex(1);
    return;
  }
  content_->setCurrentWidget(mode_ == Mode::compact ? static_cast<QWidget*>(list_) : content_->widget(2));
}

// Runs at each change of the controller and returns early while the same editor is shown. The
// second test is needed because `shownEditor_` turns null when its editor is destroyed: with no
// new editor the pointers would then be equal although the old panel still has to go.
void JournalView::refreshEditor() {
  ProcedureEditorController* editor = journal_.editor();
  if (editor == shownEditor_.data() && (editor != nullptr) == (panel_ != nullptr)) return;
  shownEditor_ = editor;
  disposeEditorPanel(panel_);
  if (!editor) {
    sides_->setPanel(nullptr);
    panel_ = nullptr;
    return;
  }
  EditorPanelActions actions;
  actions.close = [this] {
    // The function inside runs only once the editor has closed. If its flush fails, the error is
    // shown and the editor stays.
    journal_.closeEditor(this, reported([this] { table_->setFocus(Qt::OtherFocusReason); }));
  };
  actions.duplicate = [this] { journal_.duplicateCurrent(this, reported()); };
  actions.saveAsTemplate = [this] {
    if (!journal_.editor()) return;
    askTemplateName(this, suggestedTemplateName(journal_.editor()->input(), journal_.editor()->catalogs()),
                    [self = QPointer<JournalView>(this)](std::optional<QString> name) {
                      // The dialog answers later, when the view may be gone, hence the guarded
                      // pointer. A cancelled dialog gives no name, and nothing is saved.
                      if (!self || !name) return;
                      self->journal_.saveCurrentAsTemplate(
                          name->toStdString(), self,
                          self->reporting<std::optional<api::ProcedureTemplate>>(
                              [self](std::optional<api::ProcedureTemplate> made) {
                                if (made && self->isVisible()) {
                                  AppSnackBar::show(self, messages().editorTemplateSaved(QString::fromStdString(made->name)));
                                }
                              }));
                    });
  };
  actions.remove = [this] {
    journal_.deleteCurrent(this, reporting<std::optional<std::string>>([this](std::optional<std::string> id) {
      // No id means that there was no saved entry to delete, so there is nothing to announce or to
      // undo.
      if (!id || !isVisible()) return;
      // The handler of the undo button keeps its own copy of the id, since the entry is no longer
      // open by then.
      AppSnackBar::show(this, QStringLiteral("Intervention supprimée"), QStringLiteral("Annuler"), [this, id = *id] {
        journal_.undoDelete(id, this, reported());
      });
    }));
  };
  panel_ = makeEditorPanel(*editor, std::move(actions), nullptr);
  sides_->setPanel(panel_);
}

// ---------------------------------------------------------------- page

JournalPage::JournalPage(std::optional<QString> routeFilter, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("procedures.journal"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  // Both controllers are looked up through `parent`, so the page has to be made under a widget
  // from which they can be reached. The view keeps references to them, so they must outlive it.
  view_ = new JournalView(read<JournalController>(parent), read<JournalColumnsController>(parent), std::move(routeFilter),
                          this);
  layout->addWidget(view_);
}

}  // namespace client::procedure_log
