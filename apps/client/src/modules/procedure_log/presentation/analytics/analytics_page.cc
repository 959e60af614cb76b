/*
 * Builds the dashboard's widgets from the controller's state and sends the user's choices back to
 * it. A choice calls the controller, whose notification runs rebuild; that makes a new header,
 * filter bar and tab bar, and either moves the existing body over or builds another. Viewport
 * resizes go through relayout, which rebuilds only when the arrangement differs. The stale_ flag
 * forces a new body when width or theme changed, since the controller's state alone would not show
 * it. Widget pointers such as header_ and tabs_ therefore hold only until the next rebuild.
 */
#include "modules/procedure_log/presentation/analytics/analytics_page.h"

#include <QtGui/qevent.h>
#include <QtWidgets/qboxlayout.h>
#include <QtWidgets/qscrollarea.h>
#include <QtWidgets/qscrollbar.h>

#include "client_foundation/errors/error_messages.h"
#include "client_foundation/formatting/formats.h"
#include "design_system/actions.h"
#include "design_system/display_zoom.h"
#include "design_system/feedback.h"
#include "design_system/forms.h"
#include "design_system/layout.h"
#include "design_system/navigation.h"
#include "design_system/overlays.h"
#include "design_system/selection.h"
#include "design_system/theme.h"
#include "design_system/widget_support.h"
#include "l10n/generated/app_localizations.h"
#include "modules/procedure_log/presentation/analytics/sections/section_context.h"
#include "modules/procedure_log/presentation/labels/procedure_log_labels.h"
#include "modules/procedure_log/presentation/period/period_picker.h"

namespace client::procedure_log {

namespace {

// In the order of the comparison menu's items.
constexpr std::array<api::Comparison, 3> kComparisons{api::Comparison::none, api::Comparison::previousPeriod,
                                                      api::Comparison::previousYear};

QDate toDate(const api::CalendarDate& day) { return QDate(day.year, static_cast<int>(day.month), static_cast<int>(day.day)); }

// Empty both for a missing date and for one that calendarDateOf cannot convert, so callers test a
// single case.
std::optional<api::CalendarDate> dayOf(const std::optional<QDate>& date) {
  if (!date) return std::nullopt;
  const auto day = calendarDateOf(*date);
  if (!day) return std::nullopt;
  return api::CalendarDate{day->year(), day->month(), day->day()};
}

// A row whose children wrap onto further lines; callers add them through its layout(). The spacing
// is given before display scaling.
QWidget* wrapRow(int spacing) {
  auto* row = new QWidget;
  auto* flow = new WrapLayout(row, dp(spacing), dp(spacing));
  flow->setContentsMargins(0, 0, 0, 0);
  return row;
}

// A centred widget that takes the remaining height.
QWidget* centred(QWidget* child) {
  auto* box = new QWidget;
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, dp(24), 0, dp(24));
  column->addStretch(1);
  column->addWidget(child, 0, Qt::AlignHCenter);
  column->addStretch(1);
  return box;
}

}  // namespace

// The margin changes at 700 and the header's form at 900. A width of 699 gives margin 16 and 667
// available; 700 gives 24 and 652, still compact; 900 gives 852 and the wide header.
AnalyticsPage::Layout AnalyticsPage::layoutFor(int width) {
  const int margin = width >= 700 ? 24 : 16;
  return {margin, static_cast<double>(width - 2 * margin), width < 900};
}

AnalyticsPage::AnalyticsPage(AnalyticsController& controller, QWidget* parent)
    : QWidget(parent), controller_(controller), scroll_(new QScrollArea(this)) {
  setObjectName(QStringLiteral("procedures.analytics"));
  scroll_->setWidgetResizable(true);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Always shown, so the viewport's width does not depend on the content's height; otherwise a
  // taller tab could narrow the view and trigger another layout.
  scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(scroll_);
  // The viewport is watched rather than the page, because its width already excludes the scroll
  // bar.
  scroll_->viewport()->installEventFilter(this);
  connect(&controller_, &Listenable::changed, this, &AnalyticsPage::rebuild);
  connect(&Theme::instance(), &Theme::changed, this, [this] {
    // The state in built_ says nothing of the theme: without this flag the body would be kept in
    // its old colours.
    stale_ = true;
    rebuild();
  });
  // A first value for the build below; the viewport's next resize corrects it through relayout.
  layout_ = layoutFor(width());
  rebuild();
}

bool AnalyticsPage::eventFilter(QObject* watched, QEvent* event) {
  if (watched == scroll_->viewport() && event->type() == QEvent::Resize) relayout();
  return QWidget::eventFilter(watched, event);
}

void AnalyticsPage::relayout() {
  const int width = scroll_->viewport()->width();
  // Follows each resize, even one that rebuilds nothing, so that a short body still fills the
  // view.
  if (QWidget* content = scroll_->widget()) content->setMinimumHeight(scroll_->viewport()->height());
  const Layout next = layoutFor(width);
  // Only a change of columns or of the header's form rebuilds.
  const auto columns = [](const Layout& l) {
    return std::tuple(l.margin, l.compact, kpiColumns(l.available, 3), kpiColumns(l.available, 4),
                      kpiColumns(l.available, 6), chartColumns(l.available));
  };
  // Compared before layout_ is overwritten. Going from 1000 to 1010 keeps margin and header form,
  // so only a different column count would rebuild.
  const bool changed = columns(next) != columns(layout_);
  layout_ = next;
  if (!changed) return;
  stale_ = true;
  rebuild();
}

// Replaces the whole content of the scroll area while keeping the scroll position and, where
// possible, the body. Runs on each controller notification, so it must not itself change the
// controller.
void AnalyticsPage::rebuild() {
  const int kept = scroll_->verticalScrollBar()->value();
  auto* content = new QWidget;
  content->setObjectName(QStringLiteral("analytics.content"));
  content->setAutoFillBackground(true);
  QPalette colours = content->palette();
  colours.setColor(QPalette::Window, rgba(pal().canvas));
  content->setPalette(colours);
  auto* column = new QVBoxLayout(content);
  const int m = dp(layout_.margin);
  column->setContentsMargins(m, m, m, m);
  column->setSpacing(dp(16));
  column->addWidget(buildHeader());
  // Null without filters, so filterBar() never returns a bar of the content being replaced.
  filterBar_ = controller_.filters().empty() ? nullptr : buildFilterBar();
  if (filterBar_) column->addWidget(filterBar_);
  tabs_ = new AppTabBar(QStringLiteral("Sections du tableau de bord"));
  tabs_->setTabs({{QVariant(static_cast<int>(AnalyticsSection::activity)), QStringLiteral("Activité")},
                  {QVariant(static_cast<int>(AnalyticsSection::finance)), QStringLiteral("Finances")},
                  {QVariant(static_cast<int>(AnalyticsSection::quality)), QStringLiteral("Qualité")}},
                 QVariant(static_cast<int>(controller_.section())));
  // Connected after the tabs are set, so that setting them cannot call selectSection.
  connect(tabs_, &AppTabBar::changed, this, [this](const QVariant& value) {
    controller_.selectSection(static_cast<AnalyticsSection>(value.toInt()));
  });
  column->addWidget(tabs_);
  // The tab is built anew for each report; a selection that only waits for its report
  // keeps the tab shown, which the report then replaces.
  const Built now{controller_.reportVersion(), controller_.section(), controller_.loading(),
                  controller_.error().has_value(), controller_.filters()};
  // After a filter is toggled the filters differ but a load is pending, so the old body stays; the
  // answer then raises the version and the body is rebuilt. If that load fails, nothing is pending
  // any more and the differing filters alone cause the rebuild.
  const bool keep = body_ && !stale_ && built_ && built_->version == now.version && built_->section == now.section &&
                    built_->loading == now.loading && built_->error == now.error &&
                    (built_->filters == now.filters || controller_.awaitingReport());
  if (keep) {
    // Taken out of the old content, which would otherwise delete the body along with itself.
    body_->setParent(nullptr);
  } else {
    body_ = buildBody();
    // Updated only with a new body, so it keeps describing the one shown while a selection waits
    // for its report.
    built_ = now;
  }
  stale_ = false;
  column->addWidget(body_, 1);
  // A kept body was hidden by the change of parent and needs showing again.
  body_->show();
  content->setMinimumHeight(scroll_->viewport()->height());
  // The old content may be running the tap that led here.
  if (QWidget* old = scroll_->takeWidget()) old->deleteLater();
  scroll_->setWidget(content);
  // The bar limits the value to its range, so shorter content ends up scrolled to its end.
  scroll_->verticalScrollBar()->setValue(kept);
}

QWidget* AnalyticsPage::buildHeader() {
  const ProcedureLogLabels labels = ProcedureLogLabels::of();
  const AppFormats formats = AppFormats::of();
  QString subtitle;
  if (const auto range = controller_.range()) {
    subtitle = formats.range(*range);
    const auto& report = controller_.report();
    // The compared dates are read from the report because the controller holds only the kind of
    // comparison; before a first report the subtitle shows the period alone.
    if (report && report->comparison_range)
      subtitle += QStringLiteral("  ·  ") + AppLocalizations::fr().comparedWith(formats.range(*report->comparison_range));
  }
  auto* chips = wrapRow(8);
  for (const api::TimeframePreset preset : PeriodPicker::kPresets) {
    // With picked dates the preset is empty and equals none of these, so only the custom chip
    // below is selected.
    auto* chip = new AppChip({.label = labels.timeframe(preset), .selected = controller_.preset() == preset});
    chip->setObjectName(QStringLiteral("analytics.preset.%1").arg(static_cast<int>(preset)));
    connect(chip, &QAbstractButton::clicked, this, [this, preset] { controller_.selectPreset(preset); });
    chips->layout()->addWidget(chip);
  }
  auto* custom = new AppChip(
      {.label = labels.timeframe(std::nullopt), .selected = !controller_.preset(), .icon = AppIcon::calendar});
  custom->setObjectName(QStringLiteral("analytics.customPeriod"));
  connect(custom, &QAbstractButton::clicked, this, &AnalyticsPage::pickCustomPeriod);
  chips->layout()->addWidget(custom);

  comparison_ = new AppButton(labels.comparison(controller_.comparison()));
  comparison_->setObjectName(QStringLiteral("analytics.comparison"));
  comparison_->setVariant(AppButtonVariant::secondary);
  comparison_->setIcon(AppIcon::chevronDown);
  auto* menu = new AppMenu(comparison_);
  for (const api::Comparison choice : kComparisons) {
    QAction* item = menu->addItem(labels.comparison(choice), AppIcon::none, false, choice == controller_.comparison());
    connect(item, &QAction::triggered, this, [this, choice] { controller_.setComparison(choice); });
  }
  // The button is captured by value, since comparison_ points to another one after the next
  // rebuild.
  connect(comparison_, &QAbstractButton::clicked, menu, [menu, button = comparison_] { menu->toggle(button); });

  auto* bottom = new QWidget;
  bottom->setObjectName(QStringLiteral("analytics.headerBottom"));
  auto* column = new QVBoxLayout(bottom);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(dp(8));
  column->addWidget(chips);
  std::vector<QWidget*> actions;
  // The compact header puts the button under the chips; the wide one hands it to PageHeader as an
  // action.
  if (layout_.compact) {
    column->addWidget(comparison_, 0, Qt::AlignLeft);
  } else {
    actions.push_back(comparison_);
  }
  header_ = new PageHeader(QStringLiteral("Analyses"), subtitle, actions, bottom, layout_.compact);
  return header_;
}

QWidget* AnalyticsPage::buildFilterBar() {
  const ProcedureLogLabels labels = ProcedureLogLabels::of();
  auto* bar = wrapRow(8);
  bar->setObjectName(QStringLiteral("analytics.filters"));
  for (const api::CrossFilter& filter : controller_.filters()) {
    // The narrow no-break space keeps the colon on the label's line, as French typography wants.
    auto* chip = new AppChip({.label = labels.dimension(filter.dimension) + QStringLiteral("\u202f: ") +
                                       labels.filterValue(filter),
                              .selected = true,
                              .icon = AppIcon::check,
                              .removable = true,
                              .removeTooltip = QStringLiteral("Retirer le filtre"),
                              .maxWidth = std::nullopt});
    // The filter is captured by copy: a reference into the controller's list would not survive the
    // removal it asks for.
    connect(chip, &QAbstractButton::clicked, this, [this, filter] { controller_.removeFilter(filter); });
    connect(chip, &AppChip::removeRequested, this, [this, filter] { controller_.removeFilter(filter); });
    bar->layout()->addWidget(chip);
  }
  auto* clear = new AppButton(QStringLiteral("Effacer les filtres"));
  clear->setObjectName(QStringLiteral("analytics.clearFilters"));
  clear->setVariant(AppButtonVariant::ghost);
  clear->setDense(true);
  connect(clear, &QAbstractButton::clicked, this, [this] { controller_.clearFilters(); });
  bar->layout()->addWidget(clear);
  return bar;
}

QWidget* AnalyticsPage::buildBody() {
  // Cleared first, so the spinner and the empty state below leave no dashboard behind.
  dashboard_ = nullptr;
  if (controller_.loading()) return centred(new ProgressSpinner(32));
  const auto& report = controller_.report();
  // An error takes the body's place only when there is no report to show.
  if (!report) {
    const QString text = controller_.error() ? errorMessage(*controller_.error(), AppLocalizations::fr())
                                             : noDataText();
    auto* empty = new EmptyState(AppIcon::chart, text);
    empty->setObjectName(QStringLiteral("analytics.empty"));
    return empty;
  }
  const SectionContext context(controller_, *report, layout_.available);
  switch (controller_.section()) {
    case AnalyticsSection::activity: dashboard_ = activitySection(context); break;
    case AnalyticsSection::finance: dashboard_ = financeSection(context); break;
    case AnalyticsSection::quality: dashboard_ = qualitySection(context); break;
  }
  // Relies on the switch covering every section: a new AnalyticsSection value needs its own case,
  // or dashboard_ is still null here.
  dashboard_->setObjectName(QStringLiteral("analytics.dashboard"));
  return dashboard_;
}

// Opens with the current period's days, including those a preset resolved to, or with empty fields
// when there is none. Nothing reaches the controller until the dialog is confirmed.
void AnalyticsPage::pickCustomPeriod() {
  const auto range = controller_.range();
  auto* start = new DateInput(range ? std::optional<QDate>(toDate(range->start)) : std::nullopt, true);
  auto* end = new DateInput(range ? std::optional<QDate>(toDate(range->end)) : std::nullopt, true);
  start->setObjectName(QStringLiteral("analytics.customStart"));
  end->setObjectName(QStringLiteral("analytics.customEnd"));
  auto* error = new InlineNotice(QStringLiteral("La date de fin doit suivre la date de début."), NoticeTone::danger);
  auto* content = new QWidget;
  auto* rows = new QVBoxLayout(content);
  rows->setContentsMargins(0, 0, 0, 0);
  rows->setSpacing(dp(12));
  rows->addWidget(new LabeledField(QStringLiteral("Du"), start));
  rows->addWidget(new LabeledField(QStringLiteral("Au"), end));
  rows->addWidget(error);
  auto* actions = new DialogActions(QStringLiteral("Annuler"), QStringLiteral("Appliquer"));
  auto* dialog = new AppDialog(this, QStringLiteral("Période personnalisée"), content, actions, 400);
  dialog->setObjectName(QStringLiteral("analytics.customDialog"));
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  // The days are those the fields show, typed or picked: a field reports a new day without
  // holding it (its owner does), and a text still being typed is no day at all. Confirmed
  // only with both days and the end not before the start.
  const auto shown = [](DateInput* field) { return dayOf(DateInput::parse(field->text())); };
  const auto picked = [start, end, shown]() -> std::optional<api::DateRange> {
    const auto from = shown(start);
    const auto to = shown(end);
    // The same day twice is accepted as a one-day period; from 10 March to 9 March is not.
    if (!from || !to || precedes(*to, *from)) return std::nullopt;
    return api::DateRange{*from, *to};
  };
  const auto check = [start, end, error, actions, picked, shown] {
    actions->setConfirmEnabled(picked().has_value());
    // Shown only when both days can be read and still form no range, meaning the end comes first;
    // a half-typed date just disables the confirm button.
    error->setVisible(shown(start) && shown(end) && !picked());
  };
  for (DateInput* field : {start, end}) {
    // Connected before check: slots run in the order of connection, so the field already holds the
    // new day when check reads its text.
    connect(field, &DateInput::changed, field, &DateInput::setValue);
    connect(field, &DateInput::changed, dialog, check);
    connect(field, &BoundTextField::textEdited, dialog, check);
  }
  // Sets the opening state: with no period yet, both fields are empty, the notice is hidden and
  // confirming is disabled.
  check();
  connect(actions, &DialogActions::confirmed, dialog, [this, dialog, picked] {
    // Read again at confirmation and copied before the dialog closes, so the selection no longer
    // depends on its fields.
    const auto chosen = picked();
    if (!chosen) return;
    dialog->accept();
    controller_.selectCustomPeriod(*chosen);
  });
  dialog->present();
}

}  // namespace client::procedure_log
