/*
 * Builds the data page: a header with tabs above the export, backup and erase sections, of which
 * one shows at a time. ExportPage wraps ExportView and gives it its navigation; ExportView chooses
 * the compact or wide arrangement from its width and switches between sections. In ExportTab,
 * input goes to the controller, whose change signal runs refresh, and refresh writes the
 * controller's state back into the widgets, so the choices live in the controller alone. The
 * backup and erase controllers may be null, in which case their sections and tabs are not built.
 */
#include "modules/procedure_log/presentation/export/export_page.h"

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
#include "design_system/navigation.h"
#include "design_system/plain_text.h"
#include "design_system/selection.h"
#include "design_system/widget_support.h"
#include "l10n/generated/app_localizations.h"
#include "modules/procedure_log/presentation/export/backup_section.h"
#include "modules/procedure_log/presentation/export/erase_section.h"
#include "modules/procedure_log/presentation/export/export_controller.h"
#include "modules/procedure_log/presentation/export/page_parts.h"
#include "modules/procedure_log/presentation/labels/procedure_log_labels.h"
#include "modules/procedure_log/presentation/common/page_header_slot.h"
#include "modules/procedure_log/presentation/period/period_picker.h"
#include "router/navigation.h"

namespace client::procedure_log {

namespace {

using data_page::column;
using data_page::fr;

const QString kTitle = QStringLiteral("Mes données");

// refresh runs on every change of the controller, so a label whose text is already right is left
// untouched.
void setExportText(QLabel* label, const QString& text) {
  if (label->text() != text) label->setText(text);
}

// What the summary line reads: a failed load's message, nothing while loading, else the counts.
QString summaryText(const ExportController& controller) {
  // An error is tested first, because a failed load also leaves the preview empty and would
  // otherwise read as loading.
  if (const auto& error = controller.previewError()) return errorMessage(*error, fr());
  const auto& preview = controller.preview();
  if (!preview) return {};
  if (preview->procedures == 0) return QStringLiteral("Aucune intervention sur cette période");
  QString text = fr().exportPreviewProcedures(preview->procedures);
  // Acts are counted in the line only when the file will hold them: a spreadsheet with that
  // content ticked, never a CSV or PDF.
  if (controller.includesActs()) text += QStringLiteral(" · ") + fr().exportPreviewActs(preview->acts);
  return text;
}

}  // namespace

// ---------------------------------------------------------------- export tab

ExportTab::ExportTab(ExportController& controller, bool compact, QWidget* parent)
    : QWidget(parent), controller_(controller), compact_(compact) {
  setObjectName(QStringLiteral("export.tab"));
  auto* rows = new QVBoxLayout(this);
  rows->setContentsMargins(0, 0, 0, 0);
  rows->setSpacing(dp(16));

  // Période.
  QWidget* period = column(0, this);
  // The column's layout is kept because placePicker swaps the picker inside it later. The cast
  // relies on column giving its widget a QVBoxLayout.
  period_body_ = static_cast<QVBoxLayout*>(period->layout());
  placePicker();
  rows->addWidget(new AppCard(period, {QStringLiteral("Période"), {}, nullptr}));

  // Format.
  QWidget* format = column(12, this);
  format_ = new SegmentedChoice(QStringLiteral("Format"), format);
  format_->setObjectName(QStringLiteral("export.format"));
  std::vector<SegmentOption> kinds;
  // Each option carries the enum's integer value, which the handler below casts back to an
  // ExportKind.
  for (ExportKind kind : kExportKinds) kinds.push_back({static_cast<int>(kind), ExportKinds::label(kind)});
  format_->setOptions(kinds);
  connect(format_, &SegmentedChoice::changed, this, [this](const QVariant& value) {
    // A second tap on the selected format keeps it.
    if (value.isValid()) controller_.setKind(static_cast<ExportKind>(value.toInt()));
    // An empty value never reaches the controller, so no change signal follows; this call is what
    // puts the selection back on the control.
    refresh();
  });
  format_->setExpand(true);
  format->layout()->addWidget(format_);
  auto* described = new QHBoxLayout;
  described->setSpacing(dp(12));
  format_icon_ = new IconTile(AppIcon::document, IconTileSize::small, format);
  described->addWidget(format_icon_, 0, Qt::AlignTop);
  format_text_ = themedLabel({}, TextToken::caption, true, format);
  format_text_->setObjectName(QStringLiteral("export.formatDescription"));
  format_text_->setWordWrap(true);
  described->addWidget(format_text_, 1, Qt::AlignVCenter);
  static_cast<QVBoxLayout*>(format->layout())->addLayout(described);
  rows->addWidget(new AppCard(format, {QStringLiteral("Format"), {}, nullptr}));

  // Contenu (spreadsheet only).
  QWidget* sections = column(8, this);
  for (ExportSection section : kExportSections) {
    auto* tile = new AppCheckboxTile(exportSectionLabel(section), true, exportSectionDescription(section), sections);
    // The handler flips the section and ignores the tile's new value, so tile and controller must
    // agree beforehand. Both start ticked, and refresh realigns them after each change.
    connect(tile, &AppCheckbox::changed, this, [this, section](bool) { controller_.toggleSection(section); });
    sections->layout()->addWidget(tile);
    // Tiles are stored in the order of kExportSections; refresh pairs the two by index.
    section_tiles_.push_back(tile);
  }
  sections_problem_ =
      new InlineNotice(QStringLiteral("Choisissez au moins un contenu à exporter."), NoticeTone::danger, sections);
  sections_problem_->setObjectName(QStringLiteral("export.sectionsMissing"));
  sections->layout()->addWidget(sections_problem_);
  sections_card_ = new AppCard(sections, {QStringLiteral("Contenu"), {}, nullptr});
  sections_card_->setObjectName(QStringLiteral("export.sections"));
  rows->addWidget(sections_card_);

  // Comparaison (with statistics).
  QWidget* comparison = column(0, this);
  comparison_ = new SegmentedChoice(QStringLiteral("Comparaison"), comparison);
  comparison_->setObjectName(QStringLiteral("export.comparison"));
  const ProcedureLogLabels labels = ProcedureLogLabels::of();
  std::vector<SegmentOption> comparisons;
  for (api::Comparison c : {api::Comparison::none, api::Comparison::previousPeriod, api::Comparison::previousYear})
    comparisons.push_back({static_cast<int>(c), labels.comparison(c)});
  comparison_->setOptions(comparisons);
  // Works like the format choice: an empty value is not passed on, and refresh restores the
  // current comparison.
  connect(comparison_, &SegmentedChoice::changed, this, [this](const QVariant& value) {
    if (value.isValid()) controller_.setComparison(static_cast<api::Comparison>(value.toInt()));
    refresh();
  });
  comparison_->setExpand(true);
  comparison->layout()->addWidget(comparison_);
  comparison_card_ = new AppCard(comparison, {QStringLiteral("Comparaison"), {}, nullptr});
  comparison_card_->setObjectName(QStringLiteral("export.comparisonCard"));
  rows->addWidget(comparison_card_);

  // The footer.
  patient_notice_ = new InlineNotice(
      QStringLiteral("Ce fichier contient des données de patients et n’est pas chiffré. Conservez-le en lieu sûr."),
      NoticeTone::warning, this);
  patient_notice_->setObjectName(QStringLiteral("export.patientData"));
  rows->addWidget(patient_notice_);
  footer_ = new QBoxLayout(QBoxLayout::LeftToRight);
  footer_->setSpacing(dp(12));
  summary_ = themedLabel({}, TextToken::bodyStrong, false, this);
  summary_->setObjectName(QStringLiteral("export.summary"));
  summary_->setWordWrap(true);
  footer_->addWidget(summary_, 1);
  export_ = new AppButton(QStringLiteral("Exporter"), this);
  export_->setObjectName(QStringLiteral("export.run"));
  export_->setIcon(AppIcon::document);
  connect(export_, &QAbstractButton::clicked, this, &ExportTab::exportNow);
  footer_->addWidget(export_);
  rows->addLayout(footer_);

  connect(&controller_, &ExportController::changed, this, &ExportTab::refresh);
  // compact_ already has this value, so the picker placed above is kept and only the footer is
  // arranged. The refresh after it fills the widgets for the first time, since no change signal
  // has come yet.
  setCompact(compact);
  refresh();
}

// The picker takes its compact form at construction, so a change of form means a new one. It
// starts from the controller's selection, so the chosen period is not lost, and deleteLater keeps
// the old picker alive until control is back in the event loop.
void ExportTab::placePicker() {
  if (picker_ != nullptr) {
    period_body_->removeWidget(picker_);
    picker_->deleteLater();
  }
  picker_ = new PeriodPicker(controller_.selection(),
                             {[this](api::TimeframePreset preset) { controller_.selectPreset(preset); },
                              [this](std::optional<QDate> date) { controller_.setStart(date); },
                              [this](std::optional<QDate> date) { controller_.setEnd(date); }},
                             compact_, period_body_->parentWidget());
  picker_->setObjectName(QStringLiteral("export.period"));
  period_body_->addWidget(picker_);
}

void ExportTab::setCompact(bool compact) {
  if (compact != compact_) {
    compact_ = compact;
    placePicker();
  }
  // Compact stacks the summary above a button that fills the width; wide puts them side by side.
  footer_->setDirection(compact ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
  export_->setExpand(compact);
  // Beside a summary that may wrap over several lines the button is centred vertically; when
  // stacked, the alignment is cleared.
  footer_->setAlignment(export_, compact ? Qt::Alignment() : Qt::AlignVCenter);
}

// Rewrites every widget from the controller without tracking what changed, so it can be called at
// any time once the constructor has built them all.
void ExportTab::refresh() {
  const ExportKind kind = controller_.kind();
  picker_->setSelection(controller_.selection());
  format_->setValue(static_cast<int>(kind));
  format_icon_->setIcon(ExportKinds::icon(kind));
  setExportText(format_text_, ProcedureLogLabels::of().exportKindDescription(kind));
  // Visibility follows the kind. A CSV hides contents and comparison and shows the patient notice;
  // a PDF shows only the comparison; a spreadsheet shows its contents, with the other two
  // depending on what is ticked.
  sections_card_->setVisible(kind == ExportKind::excel);
  for (std::size_t i = 0; i < section_tiles_.size(); ++i)
    section_tiles_[i]->setValue(controller_.hasSection(kExportSections[i]));
  sections_problem_->setVisible(controller_.sectionsMissing());
  comparison_card_->setVisible(controller_.includesStatistics());
  comparison_->setValue(static_cast<int>(controller_.comparison()));
  patient_notice_->setVisible(controller_.containsPatientData());
  setExportText(summary_, summaryText(controller_));
  export_->setBusy(controller_.exporting());
  // canExport is false during an export, so the second test keeps the busy button enabled. A click
  // at that moment is turned away by exportFile, which answers false and shows no message.
  export_->setEnabled(controller_.canExport() || controller_.exporting());
}

// The snack bar host is looked up now and held by a guarded pointer, and the callback does not
// capture the tab, which may be gone by the time the file is saved.
void ExportTab::exportNow() {
  QPointer<SnackBarHost> messenger = SnackBarHost::of(this);
  controller_.exportFile(AppFormats::of(), window(), [messenger](ExportOutcome outcome) {
    if (outcome) {
      // False means that nothing was saved, for instance after a cancelled dialog, and is passed
      // over silently.
      if (*outcome) AppSnackBar::showOn(messenger, QStringLiteral("Export enregistré"));
      return;
    }
    // Only an error reported by the core itself has a message of its own; other call errors,
    // report failures and file errors share the general sentence.
    const auto* call = std::get_if<api::CallError>(&outcome.error());
    AppSnackBar::showOn(messenger, call != nullptr && call->kind == api::CallError::Kind::core
                                       ? errorMessage(call->core, fr())
                                       : QStringLiteral("L’export a échoué."));
  });
}

// ---------------------------------------------------------------- the view

ExportView::ExportView(ExportController& exports, BackupController* backup, EraseController* erase, bool desktop,
                       std::function<void()> openComputer, QWidget* parent)
    : QWidget(parent),
      exports_(exports),
      backup_(backup),
      erase_(erase),
      desktop_(desktop),
      tab_(desktop ? DataTab::export_ : DataTab::backup) {
  setObjectName(QStringLiteral("export.view"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new QScrollArea(this);
  scroll->setObjectName(QStringLiteral("export.scroll"));
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  // The bar's room is always kept, so the page does not shift when it comes and goes.
  scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  outer->addWidget(scroll);

  // Created without a parent: the scroll area takes ownership in setWidget below.
  page_ = new QWidget;
  auto* centre = new QHBoxLayout(page_);
  auto* content = new QWidget(page_);
  setMaximumLogicalWidth(content, 720);
  rows_ = new CappedColumnLayout(content);
  rows_->setContentsMargins(0, 0, 0, 0);
  rows_->setSpacing(dp(16));

  // The mobile edition's note, on the backup tab.
  if (!desktop_) {
    elsewhere_ = new QWidget(content);
    elsewhere_->setObjectName(QStringLiteral("export.elsewhere"));
    auto* line = new QHBoxLayout(elsewhere_);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(dp(8));
    line->addWidget(new InlineNotice(QStringLiteral("Les exports Excel, CSV et PDF sont disponibles sur ordinateur."),
                                     NoticeTone::info, elsewhere_),
                    1);
    auto* more = new AppTextButton(QStringLiteral("En savoir plus"), elsewhere_);
    more->setObjectName(QStringLiteral("export.learnMore"));
    // The callback is moved into the connection, so openComputer must not be used after this
    // point. An empty one makes the button do nothing.
    connect(more, &QAbstractButton::clicked, this, [open = std::move(openComputer)] {
      if (open) open();
    });
    line->addWidget(more, 0, Qt::AlignVCenter);
    rows_->addWidget(elsewhere_);
  }

  // The sections are built in their wide form; the call to arrange further down gives them the
  // form that fits the actual width.
  if (desktop_) {
    export_tab_ = new ExportTab(exports_, false, content);
    export_page_ = export_tab_;
    rows_->addWidget(export_page_);
  }
  if (backup_ != nullptr) {
    // After an import: the counts of the export tab and the erase inventory.
    backup_section_ = new BackupSection(
        *backup_, false,
        [this] {
          exports_.refreshPreview();
          // Backup can be present without erase, so the pointer is checked when the import ends.
          if (erase_ != nullptr) erase_->load();
        },
        content);
    backup_page_ = backup_section_;
    rows_->addWidget(backup_page_);
  }
  if (erase_ != nullptr) {
    // The callback lets an erasure reload the export tab's counts, which would otherwise still
    // include erased entries.
    erase_section_ = new EraseSection(*erase_, false, [this] { exports_.refreshPreview(); }, content);
    erase_page_ = erase_section_;
    rows_->addWidget(erase_page_);
  }
  // Takes up the spare height, so a short section stays at the top of the page.
  rows_->addStretch(1);

  // Once the content reaches its maximum width, the empty stretches on both sides share the
  // remaining room and keep it centred.
  centre->addStretch(0);
  centre->addWidget(content, 1);
  centre->addStretch(0);
  scroll->setWidget(page_);
  // Must come after the sections exist, since it passes the form on to them, and before selectTab,
  // which fills the tab bar that arrange creates.
  arrange(logicalWidth(width()) < kWideFrom);
  selectTab(tab_);
}

// Runs for each step of a resize; arrange returns at once unless the width has crossed kWideFrom.
void ExportView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  arrange(logicalWidth(width()) < kWideFrom);
}

// arranged_ forces the first pass through even when compact_ already equals the requested form,
// because the header does not exist before it.
void ExportView::arrange(bool compact) {
  if (arranged_ && compact == compact_) return;
  arranged_ = true;
  compact_ = compact;
  page_->layout()->setContentsMargins(pageColumnMargins(compact));
  if (header_ != nullptr) {
    rows_->removeWidget(header_);
    // Hidden at once, because deleteLater leaves the old header alive for a while, and outside the
    // layout it could still be painted over the new one.
    header_->hide();
    header_->deleteLater();
  }
  tabs_ = new AppTabBar(kTitle);
  tabs_->setObjectName(QStringLiteral("export.tabs"));
  connect(tabs_, &AppTabBar::changed, this, [this](const QVariant& value) {
    if (value.isValid()) selectTab(static_cast<DataTab>(value.toInt()));
  });
  header_ = new PageHeader(kTitle,
                           desktop_ ? QStringLiteral("Exportez, sauvegardez ou effacez les données de votre journal.")
                                    : QStringLiteral("Sauvegardez ou effacez les données de votre journal."),
                           {}, tabs_, compact);
  header_->setObjectName(QStringLiteral("export.header"));
  rows_->insertWidget(0, header_);
  // The new tab bar is empty until this call, which also marks the current tab, so the user's
  // place survives the rebuild.
  showTabs();
  if (export_tab_ != nullptr) export_tab_->setCompact(compact);
  if (backup_section_ != nullptr) backup_section_->setCompact(compact);
  if (erase_section_ != nullptr) erase_section_->setCompact(compact);
}

// Lists only the tabs whose section exists. The mobile edition with both controllers gets
// "Sauvegarde" and "Suppression" and no export tab.
void ExportView::showTabs() {
  std::vector<AppTab> tabs;
  if (desktop_) tabs.push_back({static_cast<int>(DataTab::export_), QStringLiteral("Export")});
  if (backup_page_ != nullptr) tabs.push_back({static_cast<int>(DataTab::backup), QStringLiteral("Sauvegarde")});
  if (erase_page_ != nullptr) tabs.push_back({static_cast<int>(DataTab::erase), QStringLiteral("Suppression")});
  tabs_->setTabs(tabs, static_cast<int>(tab_));
}

// Pages that were not built are null and skipped. The mobile note is a separate row above the
// backup section, so it has to be shown and hidden with it.
void ExportView::selectTab(DataTab tab) {
  tab_ = tab;
  if (export_page_ != nullptr) export_page_->setVisible(tab == DataTab::export_);
  if (backup_page_ != nullptr) backup_page_->setVisible(tab == DataTab::backup);
  if (erase_page_ != nullptr) erase_page_->setVisible(tab == DataTab::erase);
  if (elsewhere_ != nullptr) elsewhere_->setVisible(tab == DataTab::backup);
  showTabs();
}

ExportPage::ExportPage(ExportController& exports, BackupController* backup, EraseController* erase, bool desktop,
                       QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("procedures.export"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  // The callback is used only in the mobile edition, by the note's button. That button is a
  // descendant of this page, so the captured pointer stays valid as long as it can be clicked.
  view_ = new ExportView(exports, backup, erase, desktop,
                         [this] { navigate(this, QStringLiteral("/procedures/computer")); }, this);
  layout->addWidget(view_);
}

}  // namespace client::procedure_log
