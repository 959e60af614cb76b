/*
 * Shows the accounting report of a chosen period on one scrolling page: header with export button,
 * period and grouping filters, then content that depends on the controller's state. User input
 * goes to the controller, whose changed signal calls refresh(), which reads the state back and
 * redraws. Header, filters and content have a text key for what they were built from, and are
 * replaced only when that key differs. A resize goes through arrange() alone, so the content
 * widget stays in place. Exports start from the button's menu and report back through a callback
 * that may find the page gone.
 */
#include "modules/procedure_log/presentation/accounting/accounting_page.h"

#include <QtCore/qpointer.h>
#include <QtGui/qevent.h>
#include <QtWidgets/qboxlayout.h>
#include <QtWidgets/qlabel.h>
#include <QtWidgets/qscrollarea.h>

#include <utility>

#include "client_foundation/errors/error_messages.h"
#include "client_foundation/formatting/formats.h"
#include "design_system/actions.h"
#include "design_system/display_zoom.h"
#include "design_system/feedback.h"
#include "design_system/layout.h"
#include "design_system/overlays.h"
#include "design_system/selection.h"
#include "design_system/widget_support.h"
#include "l10n/generated/app_localizations.h"
#include "modules/procedure_log/presentation/accounting/accounting_ledgers.h"
#include "modules/procedure_log/presentation/billing/billing_dialogs.h"
#include "modules/procedure_log/presentation/period/period_picker.h"
#include "router/navigation.h"

namespace client::procedure_log {

namespace {

// Returns the French messages, the same language as the literals written directly in this page.
const AppLocalizations& pageMessages() { return AppLocalizations::fr(); }

const QString kTitle = QStringLiteral("Comptabilité");
const QString kPrivacy = QStringLiteral(
    "Le détail contient les noms des patients. Le fichier n’est pas chiffré\u202F: conservez-le en lieu sûr.");

// A compact warning and, when given, its actions right-aligned 8 px below.
QWidget* notice(const QString& text, const std::vector<QWidget*>& actions, int actionSpacing) {
  // The box and the action buttons start without a parent. Adding the row to the column hands the
  // buttons to the box, and the box is owned by whichever layout later takes it.
  auto* box = new QWidget;
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(dp(8));
  column->addWidget(new InlineNotice(text, NoticeTone::warning, box));
  if (!actions.empty()) {
    auto* row = new QHBoxLayout;
    row->setSpacing(dp(actionSpacing));
    row->addStretch(1);
    for (QWidget* action : actions) row->addWidget(action);
    column->addLayout(row);
  }
  return box;
}

AppTextButton* textButton(const QString& label, const QString& name) {
  auto* button = new AppTextButton(label);
  button->setObjectName(name);
  return button;
}

}  // namespace

// Builds the permanent parts: scroll area, column and export button. The final refresh() fills in
// the rest, so it must come after export_ and rows_ exist, because it uses both at once.
AccountingPage::AccountingPage(AccountingController& controller, QWidget* parent)
    : QWidget(parent), controller_(controller) {
  setObjectName(QStringLiteral("procedures.accounting"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  scroll_ = new QScrollArea(this);
  scroll_->setObjectName(QStringLiteral("accounting.scroll"));
  scroll_->setWidgetResizable(true);
  scroll_->setFrameShape(QFrame::NoFrame);
  // The column follows the viewport's width and cannot be scrolled sideways, so content wider than
  // the page would be cut off. The width thresholds below choose narrower forms instead.
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  column_ = new QWidget;
  rows_ = new QVBoxLayout(column_);
  rows_->setSpacing(dp(16));
  // This stretch stays last: header, filters and content are inserted before it at positions 0, 1
  // and 2, and it absorbs spare height so they keep to the top.
  rows_->addStretch(1);
  scroll_->setWidget(column_);
  outer->addWidget(scroll_);

  // Created once and moved from header to header. Its connection, and the enabled and busy states
  // set in refresh(), therefore survive a header rebuild.
  export_ = new AppButton(QStringLiteral("Exporter"));
  export_->setObjectName(QStringLiteral("accounting.export"));
  export_->setVariant(AppButtonVariant::secondary);
  export_->setIcon(AppIcon::document);
  connect(export_, &QAbstractButton::clicked, this, [this] { openExportMenu(); });

  connect(&controller_, &AccountingController::changed, this, &AccountingPage::refresh);
  refresh();
}

// Only the header and filters are reconsidered here. The recap and detail views handle their own
// resize events to switch between table and cards.
void AccountingPage::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  arrange();
}

// arrange() runs before rebuildContent() because the content goes in at position 2, which presumes
// the header and filters already hold positions 0 and 1.
void AccountingPage::refresh() {
  export_->setEnabled(controller_.canExport());
  export_->setBusy(controller_.exporting());
  arrange();
  rebuildContent();
}

void AccountingPage::arrange() {
  // rebuildFilters() works out the same margin to find the width left for the cards, so the 700
  // threshold and both margins must stay equal in the two places.
  const int margin = width() >= dp(700) ? dp(24) : dp(16);
  rows_->setContentsMargins(margin, dp(20), margin, dp(24));
  rebuildHeader();
  rebuildFilters();
}

// The subtitle comes from the loaded report, not from the selection, and stays empty without a
// report. The key adds the compact flag to it, so crossing 900 rebuilds the header even when the
// text is unchanged.
void AccountingPage::rebuildHeader() {
  const bool compact = width() < dp(900);
  QString subtitle;
  if (const auto& report = controller_.report())
    subtitle = AppFormats::of().range(report->range) + QStringLiteral("  ·  ") + pageMessages().accountingProcedures(report->totals.procedures);
  const QString key = subtitle + (compact ? QStringLiteral("|c") : QStringLiteral("|w"));
  if (header_ != nullptr && key == headerKey_) return;
  headerKey_ = key;
  if (header_ != nullptr) {
    export_->setParent(nullptr);  // the button outlives the header it sat in
    rows_->removeWidget(header_);
    delete header_;
  }
  header_ = new PageHeader(kTitle, subtitle, {export_}, nullptr, compact);
  header_->setObjectName(QStringLiteral("accounting.header"));
  rows_->insertWidget(0, header_);
  header_->show();
  // Detaching a widget with setParent(nullptr) also hides it, so the reused button has to be shown
  // again in its new header.
  export_->show();
}

// Chooses between cards side by side or stacked, and a normal or compact picker. With dp(1) at 1
// pixel, a width of 1000 leaves 952, so the cards sit side by side and the period gets (952 - 12)
// * 3 / 5 = 564, enough for the normal picker. A width of 500 leaves 468: stacked and compact.
void AccountingPage::rebuildFilters() {
  const int margin = width() >= dp(700) ? dp(24) : dp(16);
  const int available = width() - 2 * margin;
  const bool sideBySide = available >= dp(900);
  const int periodWidth = sideBySide ? (available - dp(12)) * 3 / 5 : available;
  const bool compactPicker = periodWidth < dp(480);
  const QString key = QStringLiteral("%1%2").arg(sideBySide).arg(compactPicker);
  // Same form as before: the controls are kept and only brought in line with the controller, so a
  // refresh or small resize does not replace a control in use.
  if (filters_ != nullptr && key == filtersKey_) {
    picker_->setSelection(controller_.selection());
    grouping_->setValue(static_cast<int>(controller_.grouping()));
    return;
  }
  filtersKey_ = key;
  if (filters_ != nullptr) {
    // Reparenting takes the old filters out of the layout at once, while deleteLater() lets a
    // handler still running inside one of them return first.
    filters_->hide();
    filters_->setParent(nullptr);
    filters_->deleteLater();
  }
  filters_ = new QWidget;
  filters_->setObjectName(QStringLiteral("accounting.filters"));
  QBoxLayout* layout = sideBySide ? static_cast<QBoxLayout*>(new QHBoxLayout(filters_))
                                  : static_cast<QBoxLayout*>(new QVBoxLayout(filters_));
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(dp(12));
  // The picker's callbacks hold a guarded pointer instead of the page's reference, so a call that
  // arrives after the controller is destroyed does nothing.
  QPointer<AccountingController> controller(&controller_);
  picker_ = new PeriodPicker(controller_.selection(),
                             {[controller](api::TimeframePreset preset) {
                                if (controller) controller->selectPreset(preset);
                              },
                              [controller](std::optional<QDate> date) {
                                if (controller) controller->setStart(date);
                              },
                              [controller](std::optional<QDate> date) {
                                if (controller) controller->setEnd(date);
                              }},
                             compactPicker);
  picker_->setObjectName(QStringLiteral("accounting.period"));
  auto* period = new AppCard(picker_, {QStringLiteral("Période"), {}, nullptr}, CardDensity::dense);
  grouping_ = new SegmentedChoice(QStringLiteral("Regrouper par"));
  grouping_->setObjectName(QStringLiteral("accounting.grouping"));
  grouping_->setOptions({{static_cast<int>(api::AccountingGrouping::week), QStringLiteral("Semaine")},
                         {static_cast<int>(api::AccountingGrouping::month), QStringLiteral("Mois")},
                         {static_cast<int>(api::AccountingGrouping::year), QStringLiteral("Année")}});
  grouping_->setValue(static_cast<int>(controller_.grouping()));
  connect(grouping_, &SegmentedChoice::changed, this, [this](const QVariant& value) {
    // An invalid value carries no grouping to apply, so the control is put back to the
    // controller's current one and the controller is left alone.
    if (!value.isValid()) return grouping_->setValue(static_cast<int>(controller_.grouping()));
    controller_.setGrouping(static_cast<api::AccountingGrouping>(value.toInt()));
  });
  auto* groupBody = new QWidget;
  auto* groupColumn = new QVBoxLayout(groupBody);
  groupColumn->setContentsMargins(0, 0, 0, 0);
  groupColumn->addWidget(grouping_, 0, Qt::AlignLeft);
  groupColumn->addStretch(1);
  auto* group = new AppCard(groupBody, {QStringLiteral("Regrouper par"), {}, nullptr}, CardDensity::dense);
  // The 3 to 2 stretch matches the 3 / 5 share used for periodWidth above. Changing one without
  // the other would make the compact choice rest on the wrong width.
  layout->addWidget(period, sideBySide ? 3 : 0);
  layout->addWidget(group, sideBySide ? 2 : 0);
  rows_->insertWidget(1, filters_);
  filters_->show();
}

// The states are tested in the same order for the key and for the widgets: invalid, loading, no
// report, report. Loading comes before the report, so a reload shows the spinner even if a report
// is still held.
void AccountingPage::rebuildContent() {
  const auto& report = controller_.report();
  QString key;
  // Nothing below the filters for an invalid period (the picker says why), or for an
  // incomplete one that nothing failed to load.
  const bool invalid = controller_.selection().invalid() ||
                       (!controller_.selection().range() && !controller_.loading() && !controller_.error());
  if (invalid) {
    key = QStringLiteral("none");
  } else if (controller_.loading()) {
    key = QStringLiteral("loading");
  } else if (!report) {
    // The message is part of the key, so a different error text replaces the one shown, while a
    // repeat of the same text keeps the widget.
    key = QStringLiteral("error:") + (controller_.error() ? errorMessage(*controller_.error(), pageMessages()) : QString());
  } else {
    // The detail view keeps a pointer to the controller's report, so replacing the report must
    // also change reportVersion(); otherwise the key would match and the old view would stay.
    key = QStringLiteral("report:%1:%2").arg(controller_.reportVersion()).arg(static_cast<int>(controller_.tab()));
  }
  if (content_ != nullptr && key == contentKey_) return;
  contentKey_ = key;
  if (content_ != nullptr) {
    // Later: the press that led here may come from inside the old content.
    rows_->removeWidget(content_);
    content_->hide();
    content_->setParent(nullptr);
    content_->deleteLater();
  }
  // Created even for an invalid period, where it stays empty: content_ is then set and the "none"
  // key stops further rebuilds.
  content_ = new QWidget;
  content_->setObjectName(QStringLiteral("accounting.content"));
  auto* column = new QVBoxLayout(content_);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(dp(16));
  if (invalid) {
    // The picker says what is wrong.
  } else if (controller_.loading()) {
    auto* spinner = new ProgressSpinner(32, content_);
    spinner->setObjectName(QStringLiteral("accounting.loading"));
    column->addSpacing(dp(48));
    column->addWidget(spinner, 0, Qt::AlignHCenter);
  } else if (!report) {
    auto* empty = new EmptyState(AppIcon::warning,
                                 controller_.error() ? errorMessage(*controller_.error(), pageMessages()) : genericErrorMessage(pageMessages()));
    empty->setObjectName(QStringLiteral("accounting.error"));
    column->addWidget(empty);
  } else if (report->groups.empty()) {
    auto* empty = new EmptyState(AppIcon::ledger, QStringLiteral("Aucune intervention sur cette période"),
                                 QStringLiteral("Modifiez la période ou ajoutez des interventions au journal."));
    empty->setObjectName(QStringLiteral("accounting.empty"));
    column->addWidget(empty);
  } else {
    const bool priced = !report->profile_missing;
    // These conditions mirror those in buildNotices(), so the card is requested only when it has
    // at least one notice. A new kind of notice needs its condition in both places.
    if (!priced || report->totals.pending > 0 || report->totals.unpriced > 0 || report->totals.to_collect > 0)
      column->addWidget(buildNotices(*report));
    QPointer<AccountingPage> self(this);
    column->addWidget(accountingStatement(*report, [self] {
      if (self) editRedevance(self, self->controller_.profileStore());
    }));
    if (report->receipts.payments > 0) column->addWidget(receiptsCard(report->receipts));
    column->addWidget(buildTabs(), 0, Qt::AlignLeft);
    if (controller_.tab() == AccountingTab::recap) {
      column->addWidget(new PeriodRecap(*report));
    } else {
      auto* entries = new AccountingEntries;
      // The entries read the report in place, whereas PeriodRecap has a report member of its own.
      entries->setReport(*report);
      column->addWidget(entries);
    }
  }
  rows_->insertWidget(2, content_);
  content_->show();
}

QWidget* AccountingPage::buildNotices(const api::AccountingReport& report) {
  auto* body = new QWidget;
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(dp(12));
  std::vector<QWidget*> notices;
  QPointer<AccountingPage> self(this);
  if (report.profile_missing) {
    auto* define = new AppButton(QStringLiteral("Définir le profil"));
    define->setObjectName(QStringLiteral("accounting.defineProfile"));
    define->setVariant(AppButtonVariant::secondary);
    define->setDense(true);
    connect(define, &QAbstractButton::clicked, this, [self] {
      if (self) editBillingProfile(self, self->controller_.profileStore());
    });
    notices.push_back(notice(QStringLiteral("Définissez votre profil de facturation pour calculer les montants CCAM, la "
                                            "redevance et le total net."),
                             {define}, 8));
  }
  if (report.totals.pending > 0) {
    auto* show = textButton(QStringLiteral("Afficher dans le journal"), QStringLiteral("accounting.showPending"));
    connect(show, &QAbstractButton::clicked, this,
            [this] { navigate(this, QStringLiteral("/procedures?filter=pending-billing")); });
    notices.push_back(notice(pageMessages().accountingPending(report.totals.pending), {show}, 8));
  }
  // Without a profile the first notice already explains the missing amounts. With a missing
  // profile and 3 unpriced procedures, only the profile notice appears, not a second one about the
  // 3.
  if (!report.profile_missing && report.totals.unpriced > 0)
    notices.push_back(notice(pageMessages().accountingUnpriced(report.totals.unpriced), {}, 8));
  if (report.totals.to_collect > 0) {
    auto* show = textButton(QStringLiteral("Afficher dans le journal"), QStringLiteral("accounting.showToCollect"));
    connect(show, &QAbstractButton::clicked, this,
            [this] { navigate(this, QStringLiteral("/procedures?filter=pending-payment")); });
    auto* collect = textButton(QStringLiteral("Saisir des paiements"), QStringLiteral("accounting.collect"));
    connect(collect, &QAbstractButton::clicked, this, [this] { navigate(this, QStringLiteral("/procedures/collection")); });
    notices.push_back(notice(
        pageMessages().accountingToCollect(report.totals.to_collect, AppFormats::of().exactMoney(report.totals.outstanding)),
        {show, collect}, 16));
  }
  for (std::size_t k = 0; k < notices.size(); ++k) {
    // Dividers go between notices only: three notices get two, a single one gets none.
    if (k > 0) column->addWidget(new AppDivider(false, false, false, body));
    column->addWidget(notices[k]);
  }
  auto* card = new AppCard(body, {}, CardDensity::dense);
  card->setObjectName(QStringLiteral("accounting.notices"));
  return card;
}

// The tabs are part of the content, and the tab is part of its key. A refresh after a tab change
// therefore replaces this very control, possibly while its signal is still being delivered.
QWidget* AccountingPage::buildTabs() {
  auto* tabs = new SegmentedChoice(QStringLiteral("Affichage"));
  tabs->setObjectName(QStringLiteral("accounting.tabs"));
  tabs->setOptions({{static_cast<int>(AccountingTab::recap), QStringLiteral("Récapitulatif")},
                    {static_cast<int>(AccountingTab::detail), QStringLiteral("Détail")}});
  tabs->setValue(static_cast<int>(controller_.tab()));
  connect(tabs, &SegmentedChoice::changed, this, [this, tabs](const QVariant& value) {
    if (!value.isValid()) return tabs->setValue(static_cast<int>(controller_.tab()));
    controller_.setTab(static_cast<AccountingTab>(value.toInt()));
  });
  return tabs;
}

// The menu deletes itself on closing, so the returned pointer must not be kept beyond that.
// Whether export is possible is read once at opening and applied to the items; a later change does
// not reach an open menu.
AppMenu* AccountingPage::openExportMenu() {
  auto* menu = new AppMenu(this);
  menu->setObjectName(QStringLiteral("accounting.exportMenu"));
  menu->setAttribute(Qt::WA_DeleteOnClose);
  const bool enabled = controller_.canExport();
  for (const AccountingExportKind kind : kAccountingExportKinds) {
    QAction* action =
        menu->addItem(AccountingLabels::menuText(kind), ExportKinds::icon(AccountingLabels::fileKindOf(kind)));
    action->setObjectName(AccountingLabels::accountingFileNameOf(kind));
    connect(action, &QAction::triggered, this, [this, kind] { exportAs(kind); });
    action->setEnabled(enabled);
  }
  menu->addRule();
  menu->addMessage(kPrivacy);
  menu->toggle(export_);
  return menu;
}

// The outcome has three endings: a true value announces the saved file, a false value ends
// silently, and an error shows its core message or, lacking one, a general failure text. The
// guarded pointer covers a page destroyed before the export finishes.
void AccountingPage::exportAs(AccountingExportKind kind) {
  QPointer<AccountingPage> self(this);
  controller_.exportReport(kind, window(), [self](AccountingController::Exported outcome) {
    if (!self) return;
    if (outcome) {
      if (*outcome) self->say(QStringLiteral("Export enregistré"));
      return;
    }
    self->say(outcome.error().core ? errorMessage(*outcome.error().core, pageMessages()) : QStringLiteral("L’export a échoué."));
  });
}

void AccountingPage::say(const QString& message) {
  // A result that arrives while the page is hidden, for example after moving to another screen, is
  // dropped and not shown later.
  if (isVisible()) AppSnackBar::show(this, message);
}

}  // namespace client::procedure_log
