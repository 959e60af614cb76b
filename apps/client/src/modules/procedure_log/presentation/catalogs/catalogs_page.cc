/*
 * Builds the screen once, then redraws it from the controller whenever that notifies. User input
 * goes the other way: the chips, the filter, the switch, the row menus and the dialogs call the
 * controller, and refresh() later reads the result back, so the page keeps no list data of its own
 * beyond what it last gave the model and the chips. The list has no scrolling of its own: it is
 * made as tall as its rows and the page around it scrolls. Dialogs and core calls end after the
 * method that started them, so their callbacks hold copies of the item and a guarded pointer to
 * the page.
 */
#include "modules/procedure_log/presentation/catalogs/catalogs_page.h"

#include <QtGui/qevent.h>
#include <QtWidgets/qboxlayout.h>
#include <QtWidgets/qlabel.h>
#include <QtWidgets/qlistview.h>
#include <QtWidgets/qscrollarea.h>

#include <utility>

#include "client_foundation/errors/error_messages.h"
#include "client_foundation/formatting/formats.h"
#include "design_system/actions.h"
#include "design_system/display_zoom.h"
#include "design_system/feedback.h"
#include "design_system/forms.h"
#include "design_system/icons.h"
#include "design_system/layout.h"
#include "design_system/overlays.h"
#include "design_system/plain_text.h"
#include "design_system/selection.h"
#include "design_system/widget_support.h"
#include "l10n/generated/app_localizations.h"
#include "modules/procedure_log/presentation/billing/billing_dialogs.h"
#include "modules/procedure_log/presentation/catalogs/catalog_item_dialog.h"
#include "modules/procedure_log/presentation/catalogs/catalog_items_model.h"
#include "modules/procedure_log/presentation/catalogs/catalog_row_delegate.h"
#include "modules/procedure_log/presentation/catalogs/catalog_store.h"
#include "modules/procedure_log/presentation/catalogs/catalogs_controller.h"
#include "modules/procedure_log/presentation/catalogs/merge_dialog.h"
#include "modules/procedure_log/presentation/catalogs/surgery_type_dialog.h"
#include "modules/procedure_log/presentation/labels/procedure_log_labels.h"
#include "router/navigation.h"

namespace client::procedure_log {

namespace {

const AppLocalizations& fr() { return AppLocalizations::fr(); }

const QString kEdit = QStringLiteral("Modifier la valeur");
const QString kNew = QStringLiteral("Nouvelle valeur");
const QString kNewAct = QStringLiteral("Nouvel acte");

// refresh() runs at each notification of the controller, so a label is touched only when its text
// really differs.
void setTextIfChanged(QLabel* label, const QString& text) {
  if (label->text() != text) label->setText(text);
}

}  // namespace

// buildContent() must come before the connections and the first refresh(), since refresh() uses
// the cards, the model and the list without checking that they exist. The controller is held by
// reference and must outlive the page.
CatalogsPage::CatalogsPage(CatalogsController& controller, QWidget* parent) : QWidget(parent), controller_(controller) {
  setObjectName(QStringLiteral("procedures.catalogs"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new QScrollArea(this);
  scroll->setObjectName(QStringLiteral("catalogs.scroll"));
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidget(buildContent());
  outer->addWidget(scroll);
  connect(&controller_, &CatalogsController::changed, this, &CatalogsPage::refresh);
  // A theme change does not come through the controller. The reference icon is a pixmap with its
  // colour already painted in, and the list's fixed height was summed from the delegate's earlier
  // row heights, so both are worked out again here.
  connect(&Theme::instance(), &Theme::changed, this, [this] {
    refreshReference();
    sizeList();
  });
  refresh();
}

// Creates the whole content without a parent; the scroll area takes ownership of it in the
// constructor. Visibility, counts and most texts are left to refresh(), so the widgets are not in
// a meaningful state until it has run.
QWidget* CatalogsPage::buildContent() {
  auto* page = new QWidget;
  auto* centre = new QHBoxLayout(page);
  centre->setContentsMargins(dp(24), dp(20), dp(24), dp(24));
  auto* column = new QWidget(page);
  setMaximumLogicalWidth(column, 860);
  auto* rows = new CappedColumnLayout(column);
  rows->setContentsMargins(0, 0, 0, 0);
  rows->setSpacing(dp(16));
  centre->addWidget(column, 1, Qt::AlignTop | Qt::AlignHCenter);

  // The header and the chips of the six lists.
  chip_box_ = new QWidget;
  chip_box_->setObjectName(QStringLiteral("catalogs.kinds"));
  // Left empty here: refreshChips() finds this layout again through chip_box_->layout() and adds
  // the chips to it.
  new WrapLayout(chip_box_, dp(8), dp(8));
  rows->addWidget(new PageHeader(QStringLiteral("Référentiels"),
                                 QStringLiteral("Les listes de valeurs proposées dans le journal. Une valeur modifiée ici "
                                                "est mise à jour dans toutes les interventions."),
                                 {}, chip_box_, false, column));

  // The acts list only: the billing profile, then the reference in force.
  billing_card_ = new BillingProfileSummaryCard(
      controller_.billing(), [this] { navigate(this, QStringLiteral("/procedures/compliance")); }, column);
  billing_card_->setObjectName(QStringLiteral("catalogs.billing"));
  rows->addWidget(billing_card_);
  reference_card_ = buildReferenceCard();
  rows->addWidget(reference_card_);

  // The selected list.
  auto* body = new QWidget;
  auto* lines = new QVBoxLayout(body);
  lines->setContentsMargins(0, 0, 0, 0);
  lines->setSpacing(dp(12));
  auto* tools = new QHBoxLayout;
  tools->setSpacing(dp(16));
  filter_ = new SearchField(QStringLiteral("Filtrer la liste…"), AppIcon::search, body);
  filter_->setObjectName(QStringLiteral("catalogs.filter"));
  // The field just hands its text over; the rows change when refresh() asks the controller for its
  // items again.
  connect(filter_, &QLineEdit::textChanged, this, [this](const QString& text) { controller_.setFilter(text); });
  tools->addWidget(filter_, 1);
  archived_box_ = new AppCheckbox(QStringLiteral("Afficher les valeurs archivées"), false, AppCheckbox::Kind::checkbox,
                                  {}, body);
  archived_box_->setObjectName(QStringLiteral("catalogs.showArchived"));
  connect(archived_box_, &AppCheckbox::changed, this, [this](bool value) { controller_.setShowArchived(value); });
  tools->addWidget(archived_box_, 0, Qt::AlignVCenter);
  lines->addLayout(tools);

  model_ = new CatalogItemsModel(this);
  delegate_ = new CatalogRowDelegate(controller_, this);
  list_ = new QListView(body);
  list_->setObjectName(QStringLiteral("catalogs.list"));
  list_->setModel(model_);
  list_->setItemDelegate(delegate_);
  list_->setFrameShape(QFrame::NoFrame);
  // Both scroll bars are off because sizeList() gives the view the full height of its rows. A list
  // that scrolled inside the scrolling page would catch the wheel and hide rows.
  list_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  list_->setSelectionMode(QAbstractItemView::NoSelection);
  list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // Without tracking, Qt reports pointer moves only while a button is held, and eventFilter()
  // would not see a plain hover.
  list_->setMouseTracking(true);
  list_->setContextMenuPolicy(Qt::CustomContextMenu);
  list_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  list_->viewport()->setAutoFillBackground(false);
  // A transparent base, with the viewport's own fill off, lets the card's background show behind
  // the rows.
  QPalette clear = list_->palette();
  clear.setColor(QPalette::Base, Qt::transparent);
  list_->setPalette(clear);
  // The filter goes on the viewport, not on the list: in a Qt scroll area the viewport is the
  // widget that receives the mouse events.
  list_->viewport()->installEventFilter(this);
  connect(delegate_, &CatalogRowDelegate::menuRequested, this,
          [this](const QModelIndex& index, const QPoint& at) { openMenu(index.row(), at); });
  // Activation, by keyboard for instance, carries no pointer position, so the menu opens under the
  // row's own button, as if that had been pressed.
  connect(list_, &QListView::activated, this, [this](const QModelIndex& index) {
    openMenu(index.row(), list_->viewport()->mapToGlobal(CatalogRowDelegate::buttonRect(list_->visualRect(index)).bottomLeft()));
  });
  // The position may lie on no row, as when the request comes from the keyboard; the current row
  // is then used. With no current row either, no menu opens.
  connect(list_, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
    QModelIndex index = list_->indexAt(pos);
    if (!index.isValid()) index = list_->currentIndex();
    if (index.isValid()) openMenu(index.row(), list_->viewport()->mapToGlobal(pos));
  });
  lines->addWidget(list_);
  empty_ = themedLabel({}, TextToken::note, true, body);
  empty_->setObjectName(QStringLiteral("catalogs.empty"));
  empty_->setAlignment(Qt::AlignCenter);
  empty_->setWordWrap(true);
  empty_->setContentsMargins(0, dp(16), 0, dp(16));
  lines->addWidget(empty_);
  archived_caption_ = themedLabel(
      QStringLiteral("Les valeurs archivées ne sont plus proposées, mais restent dans les interventions existantes."),
      TextToken::caption, true, body);
  archived_caption_->setObjectName(QStringLiteral("catalogs.archivedCaption"));
  archived_caption_->setWordWrap(true);
  lines->addWidget(archived_caption_);

  add_ = new AppButton(QStringLiteral("Ajouter"));
  add_->setObjectName(QStringLiteral("catalogs.add"));
  add_->setIcon(AppIcon::add);
  add_->setDense(true);
  connect(add_, &QAbstractButton::clicked, this, &CatalogsPage::add);
  // The title given here is just the first one; refresh() replaces it when another list is
  // selected.
  list_card_ = new AppCard(body, {ProcedureLogLabels::of().catalogKind(controller_.kind()), {}, add_},
                           CardDensity::regular, CardTone::neutral, column);
  list_card_->setObjectName(QStringLiteral("catalogs.card"));
  rows->addWidget(list_card_);
  rows->addStretch(1);
  return page;
}

// Lays out an empty card that refreshReference() fills. The texts and icon share reference_body_
// so that they can be hidden as one while no reference is known; the button sits outside it
// because it has its own condition. The card has no parent until buildContent() adds it to the
// column.
QWidget* CatalogsPage::buildReferenceCard() {
  auto* body = new QWidget;
  auto* lines = new QVBoxLayout(body);
  lines->setContentsMargins(0, 0, 0, 0);
  lines->setSpacing(dp(12));
  reference_body_ = new QWidget(body);
  auto* row = new QHBoxLayout(reference_body_);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(dp(12));
  reference_icon_ = new QLabel(reference_body_);
  reference_icon_->setFixedSize(dp(20), dp(20));
  row->addWidget(reference_icon_, 0, Qt::AlignTop);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(dp(2));
  reference_title_ = themedLabel({}, TextToken::bodyStrong, false, reference_body_);
  reference_title_->setObjectName(QStringLiteral("catalogs.reference.title"));
  reference_title_->setWordWrap(true);
  reference_detail_ = themedLabel({}, TextToken::caption, true, reference_body_);
  reference_detail_->setObjectName(QStringLiteral("catalogs.reference.detail"));
  reference_detail_->setWordWrap(true);
  texts->addWidget(reference_title_);
  texts->addWidget(reference_detail_);
  row->addLayout(texts, 1);
  lines->addWidget(reference_body_);
  reset_ = new AppButton(QStringLiteral("Revenir à la version fournie"), body);
  reset_->setObjectName(QStringLiteral("catalogs.reference.reset"));
  reset_->setVariant(AppButtonVariant::secondary);
  reset_->setDense(true);
  // When the return has started, refresh() shows the button busy at once, as refreshReference()
  // copies the controller's busy state to it. When it is refused nothing is redrawn.
  connect(reset_, &QAbstractButton::clicked, this, [this] {
    // A return rewrites every entry: a second press meanwhile is refused.
    if (controller_.resetReference(reporting())) refresh();
  });
  lines->addWidget(reset_, 0, Qt::AlignRight);
  auto* card = new AppCard(body,
                           {QStringLiteral("Classification CCAM"),
                            QStringLiteral("La CCAM évolue plusieurs fois par an. Mettez l’app à jour pour obtenir la "
                                           "dernière version."),
                            nullptr});
  card->setObjectName(QStringLiteral("catalogs.reference"));
  return card;
}

// Brings every part of the page in line with the controller. It can be run at any time and as
// often as needed, since it reads the state afresh and does not depend on what changed.
void CatalogsPage::refresh() {
  const api::CatalogKind kind = controller_.kind();
  refreshChips();
  setTextIfChanged(list_card_->titleLabel(), ProcedureLogLabels::of().catalogKind(kind));
  const bool acts = kind == api::CatalogKind::codification;
  billing_card_->setVisible(acts);
  reference_card_->setVisible(acts);
  if (acts) refreshReference();

  // The switch is offered only for a list that has archived values; its tick is set from the
  // controller, which holds the real state.
  const bool hasArchived = controller_.hasArchived(kind);
  archived_box_->setVisible(hasArchived);
  archived_box_->setValue(controller_.showArchived());
  archived_caption_->setVisible(controller_.showArchived());

  // The order matters: the model takes the new rows first, then sizeList() adds up their heights,
  // then the row count decides between the list and the note. The items are pointers, not copies,
  // so the model has to be given a fresh set when the store's content changes.
  model_->setItems(controller_.items());
  sizeList();
  const bool none = model_->rowCount() == 0;
  list_->setVisible(!none);
  empty_->setVisible(none);
  // An empty list has two causes and two texts: without a filter there is nothing to show yet,
  // with one nothing matched.
  if (none)
    setTextIfChanged(empty_, controller_.filter().isEmpty()
                                 ? QStringLiteral("Aucune valeur pour l’instant. Les valeurs ajoutées depuis le journal "
                                                  "apparaissent ici.")
                                 : QStringLiteral("Aucun résultat"));
}

// Rebuilds the chips from scratch, but only when the selected list or one of the active counts has
// changed.
void CatalogsPage::refreshChips() {
  std::vector<std::size_t> counts;
  for (api::CatalogKind kind : kCatalogKinds) counts.push_back(controller_.activeCount(kind));
  // chips_kind_ starts empty and so equals no kind, which makes the first call build the chips.
  // After that, a notification that leaves the selection and the counts alone, say counts of 4, 0,
  // 7 again, ends here and keeps the existing widgets.
  if (chips_kind_ == controller_.kind() && counts == chip_counts_) return;
  chips_kind_ = controller_.kind();
  chip_counts_ = counts;
  for (AppChip* chip : chips_) delete chip;
  chips_.clear();
  const ProcedureLogLabels labels = ProcedureLogLabels::of();
  // One index serves both arrays, because counts was filled in the order of kCatalogKinds. It also
  // names the chip: the first is "catalogs.kind:0".
  for (std::size_t k = 0; k < kCatalogKinds.size(); ++k) {
    const api::CatalogKind kind = kCatalogKinds[k];
    ChipContent content;
    content.label = labels.catalogKind(kind);
    content.count = static_cast<std::int64_t>(counts[k]);
    content.selected = kind == controller_.kind();
    auto* chip = new AppChip(content, chip_box_);
    chip->setObjectName(QStringLiteral("catalogs.kind:%1").arg(k));
    connect(chip, &QAbstractButton::clicked, this, [this, kind] { selectKind(kind); });
    chip_box_->layout()->addWidget(chip);
    chips_.push_back(chip);
  }
}

// The field's signals are blocked because clear() would otherwise send an empty filter to the
// controller while the old list is still selected, and redraw that list for nothing. The
// controller clears its own filter in selectKind().
void CatalogsPage::selectKind(api::CatalogKind kind) {
  {
    // The field and the filter are cleared together.
    const QSignalBlocker quiet(filter_);
    filter_->clear();
  }
  controller_.selectKind(kind);
}

// Until the reference is known, the body and the button stay hidden and the rest is skipped. The
// button shows only for a reference that is not the built-in one, as there is otherwise nothing to
// return to.
void CatalogsPage::refreshReference() {
  const std::optional<api::ReferenceInfo>& info = controller_.reference();
  reference_body_->setVisible(info.has_value());
  reset_->setVisible(info && !info->built_in);
  reset_->setBusy(controller_.busy());
  if (!info) return;
  // Drawn at the label's pixel ratio so that it stays sharp on dense screens, and in the current
  // primary colour, hence the call on a theme change.
  reference_icon_->setPixmap(
      AppIcons::pixmap(AppIcon::code, dpF(20), rgba(pal().primary), reference_icon_->devicePixelRatioF()));
  const AppFormats formats = AppFormats::of();
  // Release and effective date are both optional. With both, the title joins them with " · "; with
  // one, it is that one alone; with neither, it falls back to the reference's label.
  QStringList title;
  if (info->release) title << fr().referenceVersion(QString::number(*info->release));
  if (info->effective_date) title << fr().referenceEffective(shownDate(formats, *info->effective_date));
  setTextIfChanged(reference_title_,
                   title.isEmpty() ? QString::fromStdString(info->label) : title.join(QStringLiteral(" · ")));
  QStringList detail;
  detail << fr().referenceActCount(info->act_count);
  detail << (info->built_in ? QStringLiteral("Version fournie avec l’app") : QStringLiteral("Version importée"));
  if (info->history_start) detail << fr().referenceHistory(shownDate(formats, *info->history_start));
  setTextIfChanged(reference_detail_, detail.join(QStringLiteral(" · ")));
}

// The fixed height is the sum of the delegate's row heights: rows of 48, 48 and 64 give 160, and
// no rows give 0. Call it after any change to the model or to the row heights, or the last rows
// are cut off or a gap remains. The explicit layout places the rows again even when the model
// itself did not change.
void CatalogsPage::sizeList() {
  int height = 0;
  for (int row = 0; row < model_->rowCount(); ++row) height += delegate_->heightOf(*model_->item(row));
  list_->setFixedHeight(height);
  list_->doItemsLayout();
}

// Leave counts as well as a move: without it the last hovered row would keep its highlighted look.
// The event is passed on, not consumed, so the view still handles it.
bool CatalogsPage::eventFilter(QObject* watched, QEvent* event) {
  // The rows' "Plus d'actions" buttons follow the pointer.
  if (watched == list_->viewport() && (event->type() == QEvent::MouseMove || event->type() == QEvent::Leave))
    list_->viewport()->update();
  return QWidget::eventFilter(watched, event);
}

// The guarded pointer is needed because the core may answer after the page is gone; the error is
// then dropped. Success says nothing, as the reloaded list shows it.
std::function<void(std::optional<api::CallError>)> CatalogsPage::reporting() {
  return [self = QPointer<CatalogsPage>(this)](std::optional<api::CallError> error) {
    if (error && self) self->say(errorMessage(*error, fr()));
  };
}

void CatalogsPage::say(const QString& message) {
  if (isVisible()) AppSnackBar::show(this, message);
}

// Returns null, and opens nothing, when the model has no such row. The menu deletes itself on
// closing, so the returned pointer must not be kept beyond that. What is offered and enabled is
// decided once, from the item as it was when the menu opened.
AppMenu* CatalogsPage::openMenu(int row, const QPoint& globalPos) {
  const api::CatalogItem* shown = model_->item(row);
  if (shown == nullptr) return nullptr;
  // A copy: the store may reload while the menu or a dialog is open.
  const api::CatalogItem item = *shown;
  auto* menu = new AppMenu(this);
  menu->setObjectName(QStringLiteral("catalogs.menu"));
  menu->setAttribute(Qt::WA_DeleteOnClose);
  connect(menu->addItem(QStringLiteral("Modifier"), AppIcon::edit), &QAction::triggered, this,
          [this, item] { edit(item); });
  // Offered only for an item with an official label. The item's present code is passed back
  // unchanged, because the controller sends what differs from the item and here that should be the
  // label alone.
  if (item.official_label) {
    connect(menu->addItem(QStringLiteral("Utiliser le libellé officiel"), AppIcon::check), &QAction::triggered, this,
            [this, item] {
              const std::optional<QString> code =
                  item.code ? std::optional(QString::fromStdString(*item.code)) : std::nullopt;
              controller_.edit(item, QString::fromStdString(*item.official_label), code, std::nullopt, std::nullopt,
                               reporting());
            });
  }
  QAction* mergeAction = menu->addItem(QStringLiteral("Fusionner avec…"), AppIcon::sync);
  connect(mergeAction, &QAction::triggered, this, [this, item] { merge(item); });
  // A merge is refused while another long rewrite runs, so the entry is greyed out beforehand.
  mergeAction->setEnabled(!controller_.busy());
  // The captured flag is the state to reach, not the present one: an archived item reads
  // "Restaurer" and sends false, an active one reads "Archiver" and sends true.
  connect(menu->addItem(item.archived ? QStringLiteral("Restaurer") : QStringLiteral("Archiver"), AppIcon::inbox),
          &QAction::triggered, this,
          [this, id = item.id, archived = !item.archived] { controller_.setArchived(id, archived, reporting()); });
  menu->addRule();
  QAction* remove = menu->addItem(QStringLiteral("Supprimer"), AppIcon::remove, true);
  connect(remove, &QAction::triggered, this, [this, id = item.id] { controller_.remove(id, reporting()); });
  // A value still used by entries cannot be deleted from here; archiving or merging remains
  // possible.
  remove->setEnabled(item.usage_count == 0);
  popupAt(menu, globalPos, this);
  return menu;
}

// A surgery type has its own dialog because it carries linked acts; the other lists share one,
// which asks for a code on the acts list. The callbacks keep a copy of the item, so the controller
// compares the draft with what the user saw when opening the dialog. An empty draft changes
// nothing.
void CatalogsPage::edit(const api::CatalogItem& item) {
  QPointer<CatalogsPage> self(this);
  if (item.kind == api::CatalogKind::surgeryType) {
    showSurgeryTypeDialog(this, controller_.store(), kEdit, item, {}, [self, item](std::optional<SurgeryTypeDraft> d) {
      if (self && d) self->controller_.edit(item, d->label, std::nullopt, d->actIds, std::nullopt, self->reporting());
    });
    return;
  }
  const bool acts = item.kind == api::CatalogKind::codification;
  std::optional<api::TagColor> color;
  // A tag without a colour opens as gray; for the other lists the colour stays empty.
  if (item.kind == api::CatalogKind::tag) color = item.color.value_or(api::TagColor::gray);
  showCatalogItemDialog(this, QString::fromStdString(item.label), kEdit, acts,
                        acts ? QString::fromStdString(item.code.value_or(std::string())) : QString(), color,
                        [self, item](std::optional<CatalogDraft> d) {
                          if (self && d)
                            self->controller_.edit(item, d->label, d->code, std::nullopt, d->color, self->reporting());
                        });
}

// Two lifetimes are guarded separately, since the page and the dialog can each be gone when the
// core answers. The callback runs when the user confirms a target, not when the dialog closes.
void CatalogsPage::merge(const api::CatalogItem& item) {
  QPointer<CatalogsPage> self(this);
  merging_ = showMergeDialog(this, item, controller_.mergeTargets(item),
                             [self, item](MergeDialog* dialog, const api::CatalogItem& target) {
                               if (!self) return;
                               QPointer<MergeDialog> open(dialog);
                               // The merge rewrites every entry: the dialog stays, busy, until it ends.
                               const bool started = self->controller_.merge(
                                   item.id, target.id, [self, open](api::CallResult<std::uint32_t> count) {
                                     // The dialog closes on failure as on success; the outcome, a
                                     // count of updated entries or the error, is shown by the
                                     // page.
                                     if (open) open->accept();
                                     if (!self) return;
                                     self->say(count ? fr().catalogMergeDone(*count) : errorMessage(count.error(), fr()));
                                   });
                               // A refused merge leaves the dialog usable, so the user can confirm
                               // again later.
                               if (started && open) open->setBusy(true);
                             });
}

// Follows the same split as edit(): linked acts for a surgery type, the shared dialog for the
// rest. For a tag the dialog has to wait until the core has proposed a colour.
void CatalogsPage::add() {
  const QString label = filter_->text().trimmed();
  QPointer<CatalogsPage> self(this);
  const api::CatalogKind kind = controller_.kind();
  if (kind == api::CatalogKind::surgeryType) {
    showSurgeryTypeDialog(this, controller_.store(), kNew, std::nullopt, label,
                          [self](std::optional<SurgeryTypeDraft> d) {
                            if (self && d) self->controller_.add(d->label, std::nullopt, d->actIds, std::nullopt, self->reporting());
                          });
    return;
  }
  // Called at once for most lists but from a reply for tags, which is why it checks the page again
  // before using it as the dialog's parent.
  auto open = [self, kind, label](std::optional<api::TagColor> color) {
    if (!self) return;
    const bool acts = kind == api::CatalogKind::codification;
    showCatalogItemDialog(self, label, acts ? kNewAct : kNew, acts, {}, color, [self](std::optional<CatalogDraft> d) {
      if (self && d) self->controller_.add(d->label, d->code, {}, d->color, self->reporting());
    });
  };
  if (kind != api::CatalogKind::tag) return open(std::nullopt);
  // A failed request for the colour does not block the addition: the dialog opens with gray and no
  // message is shown.
  controller_.nextTagColor([open](api::CallResult<api::TagColor> color) {
    open(color ? *color : api::TagColor::gray);
  });
}

}  // namespace client::procedure_log
