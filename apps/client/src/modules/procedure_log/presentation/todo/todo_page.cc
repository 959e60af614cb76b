/*
 * Builds the to-do page: a column with the count, the category chips and the list, and the panel
 * of the open entry. The state lives in the controller: clicks and keys call it, it announces a
 * change, and the view's rebuild brings each part in line. The panel does not move between entries
 * itself but emits requests that the view passes on, with failures shown in a snack bar. A panel
 * belongs to one entry: it is refreshed in place while that entry stays open, so its cards
 * survive, and replaced when another opens.
 */
#include "modules/procedure_log/presentation/todo/todo_page.h"

#include <QtGui/qkeysequence.h>
#include <QtGui/qshortcut.h>
#include <QtWidgets/qboxlayout.h>
#include <QtWidgets/qlabel.h>
#include <QtWidgets/qscrollarea.h>
#include <QtWidgets/qscrollbar.h>
#include <QtWidgets/qstackedwidget.h>

#include <utility>

#include "client_foundation/errors/error_messages.h"
#include "client_foundation/formatting/formats.h"
#include "design_system/actions.h"
#include "design_system/display_zoom.h"
#include "design_system/feedback.h"
#include "design_system/keyboard.h"
#include "design_system/layout.h"
#include "design_system/plain_text.h"
#include "design_system/selection.h"
#include "design_system/widget_support.h"
#include "l10n/generated/app_localizations.h"
#include "modules/procedure_log/presentation/billing/billing_dialogs.h"
#include "modules/procedure_log/presentation/billing/billing_profile_store.h"
#include "modules/procedure_log/presentation/editor/cards/editor_cards.h"
#include "modules/procedure_log/presentation/editor/procedure_editor_panel.h"
#include "modules/procedure_log/presentation/editor/save_indicator.h"
#include "modules/procedure_log/presentation/labels/procedure_log_labels.h"
#include "modules/procedure_log/presentation/common/patient_name.h"
#include "modules/procedure_log/presentation/payments/payments_card.h"
#include "modules/procedure_log/presentation/todo/todo_list.h"
#include "router/module.h"
#include "router/scoped.h"

namespace client::procedure_log {

namespace {

// Logical widths, before the display zoom. The view compares the first with its own logical width,
// and all three go to the side panel layout.
constexpr double kCompactBelow = 700;
constexpr double kPanelWidth = 540;
constexpr double kPanelBesideFrom = 1100;

NoticeTone noticeToneOf(api::ComplianceSeverity severity) {
  switch (severity) {
    case api::ComplianceSeverity::danger: return NoticeTone::danger;
    case api::ComplianceSeverity::warning: return NoticeTone::warning;
    case api::ComplianceSeverity::info: break;
  }
  return NoticeTone::info;
}

// A notice with an action at its end.
QWidget* noticeRow(InlineNotice* notice, AppTextButton* action, QWidget* parent) {
  auto* row = new QWidget(parent);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(dp(8));
  // The row takes over both widgets, so callers can create them without a parent.
  notice->setParent(row);
  layout->addWidget(notice, 1);
  // Items that cannot be ignored come without an action, and the notice then fills the row.
  if (action != nullptr) {
    action->setParent(row);
    layout->addWidget(action, 0, Qt::AlignVCenter);
  }
  return row;
}

const QString& emptyTitle(api::AttentionFilter filter) {
  // Statics, because the function returns references that must outlive the call.
  static const QString all = QStringLiteral("Tout est à jour");
  static const QString ignored = QStringLiteral("Aucun point ignoré");
  static const QString other = QStringLiteral("Rien à traiter dans cette catégorie");
  switch (filter) {
    case api::AttentionFilter::all: return all;
    case api::AttentionFilter::ignored: return ignored;
    default: return other;
  }
}

}  // namespace

// ---------------------------------------------------------------- panel

EditorCard* todoCard(TodoSection section, ProcedureEditorController& editor) {
  // The card is made without a parent; sectionView() gives it one and puts it under the section's
  // notices.
  switch (section) {
    case TodoSection::billing: return new BillingCard(editor);
    case TodoSection::payment: return new PaymentsCard(editor);
    case TodoSection::followUp: return new FollowUpCard(editor);
  }
  return nullptr;
}

TodoPanel::TodoPanel(TodoController& controller, const TodoCardMaker& cards, AppSession* session, QWidget* parent)
    : QWidget(parent), controller_(controller), cards_(cards), session_(session) {
  // An entry must be open when the panel is built: the editor is dereferenced without a check.
  ProcedureEditorController& editor = *controller.editor();
  // Kept as a copy, so that refresh() can tell when the controller has moved on to another entry
  // while this panel still exists.
  procedureId_ = editor.procedureId();
  setObjectName(QStringLiteral("todo.panel"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  // Two pages share this stack: the focused sections made here, and the full entry, which is built
  // when first asked for.
  stack_ = new QStackedWidget(this);
  outer->addWidget(stack_, 1);
  focused_ = new QWidget;
  stack_->addWidget(focused_);
  auto* column = new QVBoxLayout(focused_);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  // What the open entry holds reaches the core before the vault locks.
  if (session_ != nullptr)
    flushRegistration_ = session_->addFlush([editor = QPointer<ProcedureEditorController>(&editor)](auto done) {
      // The editor can be gone by the time the session flushes; answering at once keeps the
      // session from waiting for it.
      if (!editor) return done();
      // The session is answered whatever the outcome of the flush, so a failed save does not hold
      // it up.
      editor->flush([done](FlushOutcome) { done(); });
    });

  const api::ProcedureInput& input = editor.input();
  auto* subtitle = new QWidget;
  auto* subtitleRow = new QHBoxLayout(subtitle);
  subtitleRow->setContentsMargins(0, 0, 0, 0);
  subtitleRow->setSpacing(dp(8));
  QLabel* date = plainLabel(
      QStringLiteral("Intervention du ") + shownDate(AppFormats::of(), input.surgery_date), subtitle);
  styleLabel(date, TextToken::caption, pal().textMuted);
  subtitleRow->addWidget(date);
  subtitleRow->addWidget(new SaveIndicator(editor, subtitle));
  subtitleRow->addStretch(1);
  auto* header = new PanelHeader(patientName(QString::fromStdString(input.patient_last_name),
                                             QString::fromStdString(input.patient_first_name)),
                                 AppIcon::none, std::nullopt, subtitle, nullptr, focused_);
  header->setClosable(true, QStringLiteral("Fermer"));
  connect(header, &PanelHeader::closeRequested, this, &TodoPanel::closeRequested);
  column->addWidget(header);

  auto* scroll = new QScrollArea(focused_);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  sections_ = new QWidget;
  sections_->setObjectName(QStringLiteral("todo.sections"));
  sectionRows_ = new QVBoxLayout(sections_);
  sectionRows_->setContentsMargins(dp(16), dp(16), dp(16), dp(16));
  sectionRows_->setSpacing(dp(24));
  // The stretch stays last: refresh() inserts each section at its own index before it, which keeps
  // the sections at the top of the scroll area.
  sectionRows_->addStretch(1);
  scroll->setWidget(sections_);
  column->addWidget(scroll, 1);

  outer->addWidget(new AppDivider(false, false, false, this));
  auto* footer = new QHBoxLayout;
  footer->setContentsMargins(dp(16), dp(10), dp(16), dp(10));
  fullEntry_ = new AppTextButton(QStringLiteral("Fiche complète"), this);
  fullEntry_->setObjectName(QStringLiteral("todo.fullEntry"));
  connect(fullEntry_, &QAbstractButton::clicked, this, [this] { showFullEntry(!fullEntry()); });
  footer->addWidget(fullEntry_);
  footer->addStretch(1);
  // Created without a label; refresh(), at the end of the constructor, sets its text, variant and
  // tooltip.
  next_ = new AppButton(QString(), this);
  next_->setObjectName(QStringLiteral("todo.next"));
  connect(next_, &QAbstractButton::clicked, this, &TodoPanel::nextRequested);
  footer->addWidget(next_);
  outer->addLayout(footer);

  // Ctrl+Enter (or ⌘Enter) anywhere in the panel goes on; Escape closes the entry.
  for (const QKeySequence& keys : {QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter),
                                   QKeySequence(Qt::META | Qt::Key_Return), QKeySequence(Qt::META | Qt::Key_Enter)}) {
    // Return and the keypad's Enter are different keys in Qt, and on macOS Qt::CTRL stands for
    // Command and Qt::META for Control, hence four sequences for one action.
    auto* shortcut = new QShortcut(keys, this);
    shortcut->setContext(Qt::WidgetWithChildrenShortcut);
    connect(shortcut, &QShortcut::activated, this, &TodoPanel::nextRequested);
  }
  // Bound to the focused page and not to the whole panel, so it does not fire while the focus is
  // inside the full entry, which sends its own close request.
  auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), focused_);
  escape->setContext(Qt::WidgetWithChildrenShortcut);
  connect(escape, &QShortcut::activated, this, &TodoPanel::closeRequested);
  refresh();
}

TodoPanel::~TodoPanel() {
  // This runs before the base destructor deletes the child widgets, so the full panel still exists
  // when it is disposed.
  if (full_ != nullptr) full_->dispose();
}

// Having been built is not enough: the full panel stays in the stack while the focused sections
// are shown.
bool TodoPanel::fullEntry() const { return full_ != nullptr && stack_->currentWidget() == full_; }

void TodoPanel::showFullEntry(bool full) {
  // Built at the first request and reused afterwards. If the editor is already gone nothing is
  // built, and the stack falls back to the focused page below.
  if (full && full_ == nullptr && controller_.editor() != nullptr) {
    EditorPanelOptions options;
    options.actions = {EditorAction::delete_};
    options.session = session_;
    full_ = new ProcedureEditorPanel(*controller_.editor(), options);
    full_->setObjectName(QStringLiteral("todo.fullPanel"));
    // Whatever the action, it deletes the entry.
    connect(full_, &ProcedureEditorPanel::actionRequested, this, &TodoPanel::deleteRequested);
    connect(full_, &ProcedureEditorPanel::closeRequested, this, &TodoPanel::closeRequested);
    stack_->addWidget(full_);
  }
  stack_->setCurrentWidget(full && full_ != nullptr ? full_ : focused_);
  // The label names the page a click leads to. It is taken from the page really shown, not from
  // the argument, as the request may not have been met.
  fullEntry_->setLabel(fullEntry() ? QStringLiteral("Points à traiter") : QStringLiteral("Fiche complète"));
  if (!fullEntry()) relinkTabs();
}

void TodoPanel::relinkTabs() {
  // Joins the stops of all the cards into one chain, so that Tab runs from the last field of a
  // card to the first of the next.
  TabStops stops;
  for (const auto& [section, card] : cardOf_) {
    const TabStops own = card->tabStops();
    stops.insert(stops.end(), own.begin(), own.end());
  }
  linkTabStops(std::move(stops));
}

QWidget* TodoPanel::sectionView(TodoSection section) {
  auto* view = new QWidget(sections_);
  auto* rows = new QVBoxLayout(view);
  rows->setContentsMargins(0, 0, 0, 0);
  rows->setSpacing(dp(8));
  // The notices have a box of their own, so that refresh() can empty and refill it without
  // touching the card where the user may be typing.
  auto* notices = new QWidget(view);
  notices->setLayout(new QVBoxLayout);
  notices->layout()->setContentsMargins(0, 0, 0, 0);
  notices->layout()->setSpacing(dp(8));
  rows->addWidget(notices);
  // This entry also marks the section as built: refresh() looks here before it makes a view.
  noticesOf_[section] = notices;
  // Without a card maker, or when it returns null for the section, the notices stand alone.
  if (cards_ && controller_.editor() != nullptr)
    if (EditorCard* card = cards_(section, *controller_.editor())) {
      card->setParent(view);
      rows->addWidget(card);
      cardOf_[section] = card;
      // A card whose fields come or go changes its stops, and the chain across the cards has to be
      // linked again.
      connect(card, &EditorCard::tabStopsChanged, this, &TodoPanel::relinkTabs);
    }
  return view;
}

void TodoPanel::refresh() {
  // The controller can already have closed this entry or opened another while the panel waits to
  // be removed; its rows and quote would then belong to something else.
  if (controller_.editor() == nullptr || controller_.editor()->procedureId() != procedureId_) return;
  // Sections are only ever added while the entry stays open.
  const std::vector<TodoSection> order = controller_.sections();
  // Compared after the loop, so that the tab order is linked again only when a card was added.
  const std::size_t before = cardOf_.size();
  for (std::size_t i = 0; i < order.size(); ++i) {
    if (!noticesOf_.contains(order[i])) {
      QWidget* view = sectionView(order[i]);
      view->setObjectName(QStringLiteral("todo.section.%1").arg(static_cast<int>(order[i])));
    }
    QWidget* view = noticesOf_[order[i]]->parentWidget();
    // Each view is taken out and put back at its rank. If the follow-up section stood alone and
    // billing now comes first, billing is inserted at 0 and the follow-up moves to 1. Taking out a
    // view that was just made and is not in the layout yet does nothing.
    sectionRows_->removeWidget(view);
    sectionRows_->insertWidget(static_cast<int>(i), view);
  }
  if (cardOf_.size() != before) relinkTabs();

  const api::AttentionRow* row = controller_.openRow();
  const std::optional<api::ProcedureQuote>& quote = controller_.editor()->quote();
  const AppFormats formats = AppFormats::of();
  for (const auto& [section, box] : noticesOf_) {
    // takeAt() hands over the layout item but not its widget, so each is released apart. The
    // widget is deleted later because this refresh can be running from a click on a button inside
    // it, and hidden now so that it does not show until then.
    while (QLayoutItem* item = box->layout()->takeAt(0)) {
      if (QWidget* w = item->widget()) {
        w->hide();
        w->deleteLater();
      }
      delete item;
    }
    int shown = 0;
    for (const api::AttentionItem& item : controller_.itemsOf(section)) {
      // The editor's quote comes first, then the summary that came with the list. With neither,
      // the short label is used, since it needs no amount.
      const QString message =
          quote ? TodoLabels::todoMessage(item, quote->payment_summary, formats)
                : row != nullptr ? TodoLabels::todoMessage(item, row->procedure.payment_summary, formats)
                                 : TodoLabels::todoItem(item);
      AppTextButton* ignore = nullptr;
      if (item.ignorable) {
        ignore = new AppTextButton(QStringLiteral("Ignorer"));
        ignore->setObjectName(QStringLiteral("todo.ignore"));
        // The item is captured by value: the loop runs over a temporary list that is gone long
        // before the click.
        connect(ignore, &QAbstractButton::clicked, this, [this, item] { emit ignoreRequested(item); });
      }
      box->layout()->addWidget(noticeRow(new InlineNotice(message, noticeToneOf(item.severity)), ignore, box));
      ++shown;
    }
    // The ignored items come from the row alone, so none are shown when the open entry has no row.
    if (row != nullptr)
      for (const api::AttentionItem& item : row->ignored_items) {
        // A row holds the ignored items of all its sections together, so each box picks out its
        // own.
        if (sectionOf(item.kind) != section) continue;
        auto* notice = new InlineNotice(QStringLiteral("Ignoré\u202F: ") + TodoLabels::todoItem(item), NoticeTone::info);
        notice->setIcon(AppIcon::eyeOff);
        auto* restore = new AppTextButton(QStringLiteral("Rétablir"));
        restore->setObjectName(QStringLiteral("todo.restore"));
        connect(restore, &QAbstractButton::clicked, this, [this, item] { emit restoreRequested(item); });
        box->layout()->addWidget(noticeRow(notice, restore, box));
        ++shown;
      }
    // A section stays once it has been shown; when its last item is settled, this notice takes the
    // place of the others.
    if (shown == 0) box->layout()->addWidget(new InlineNotice(QStringLiteral("À jour"), NoticeTone::success, box));
  }

  const bool hasNext = controller_.hasNext();
  next_->setLabel(hasNext ? QStringLiteral("Suivante") : QStringLiteral("Terminer"));
  // The button can be pressed with items left, but it stands out as the primary action only once
  // the entry is settled.
  next_->setVariant(controller_.isSettled() ? AppButtonVariant::primary : AppButtonVariant::secondary);
  next_->setToolTip(hasNext ? AppLocalizations::fr().todoNextTooltip(commandEnterShortcut()) : QString());
}

// ---------------------------------------------------------------- view

TodoView::TodoView(TodoController& controller, BillingProfileStore& profile, AppSession* session, TodoCardMaker cards,
                   QWidget* parent)
    : QWidget(parent), controller_(controller), profile_(profile), session_(session), cards_(std::move(cards)) {
  setObjectName(QStringLiteral("todo.view"));
  auto* main = new QWidget;
  column_ = new QVBoxLayout(main);
  column_->setSpacing(dp(12));

  // Hidden until a listing arrives that reports no billing profile; rebuild() decides this each
  // time.
  profileNotice_ = new QWidget(main);
  profileNotice_->setObjectName(QStringLiteral("todo.profileNotice"));
  auto* define = new AppTextButton(QStringLiteral("Définir le profil"));
  connect(define, &QAbstractButton::clicked, this, [this] { editBillingProfile(this, profile_); });
  auto* noticeLayout = new QVBoxLayout(profileNotice_);
  noticeLayout->setContentsMargins(0, 0, 0, 0);
  noticeLayout->addWidget(noticeRow(
      new InlineNotice(
          QStringLiteral("Indiquez votre spécialité et votre secteur conventionnel pour calculer le tarif des actes."),
          NoticeTone::warning),
      define, profileNotice_));
  profileNotice_->hide();
  column_->addWidget(profileNotice_);

  chipScroll_ = new QScrollArea(main);
  chipScroll_->setFrameShape(QFrame::NoFrame);
  chipScroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  chipScroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  chipScroll_->setWidgetResizable(true);
  chipScroll_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  // Narrowed by the entry's panel as well as by the window: the room for its scroll bar follows.
  chipScroll_->installEventFilter(this);
  column_->addWidget(chipScroll_);

  content_ = new QStackedWidget(main);
  spinner_ = new ProgressSpinner(32);
  auto* spinnerBox = new QWidget;
  auto* spinnerLayout = new QVBoxLayout(spinnerBox);
  spinnerLayout->addWidget(spinner_, 0, Qt::AlignCenter);
  // The spinner's box has to stay the first page: showContent() selects it by index 0.
  content_->addWidget(spinnerBox);
  list_ = new HighlightListView;
  list_->setObjectName(QStringLiteral("todo.list"));
  model_ = new TodoListModel(list_);
  delegate_ = new TodoTileDelegate(list_);
  list_->setModel(model_);
  list_->setItemDelegate(delegate_);
  content_->addWidget(list_);
  column_->addWidget(content_, 1);

  connect(list_, &HighlightListView::moveRequested, this, [this](int step) { controller_.moveHighlight(step); });
  // Enter and a click both end in openRow(). The row number is turned into the entry's id at once,
  // since numbers change when the rows are replaced.
  connect(list_, &HighlightListView::openRequested, this, [this](int row) { openRow(model_->tile(row).procedureId); });
  connect(list_, &QAbstractItemView::clicked, this,
          [this](const QModelIndex& index) { openRow(model_->tile(index.row()).procedureId); });

  split_ = new SidePanelLayout(main, this);
  split_->setWidths(kPanelWidth, kPanelBesideFrom, kCompactBelow);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(split_);

  // The one link from the controller's state to the screen: whatever action changed it, the whole
  // view is brought in line from here.
  connect(&controller_, &Listenable::changed, this, &TodoView::rebuild);
  connect(&Theme::instance(), &Theme::changed, list_, [this] {
    // The sizes must be forgotten before the items are laid out again, or the new layout would
    // reuse those of the old fonts.
    delegate_->forgetMeasures();
    list_->doItemsLayout();
  });
  // The signal covers later changes; what the controller already holds is shown by this first
  // call.
  rebuild();
  list_->setFocus();
}

TodoController::Done TodoView::guarded(std::function<void()> then) {
  // Answers can arrive after the view has gone, hence the weak pointer. It is checked before
  // anything else, which is also why the follow-up steps may capture the view directly. On failure
  // the message is shown and the follow-up is skipped.
  return [self = QPointer<TodoView>(this), then = std::move(then)](std::optional<api::CallError> error) {
    if (!self) return;
    if (error) return AppSnackBar::show(self, errorMessage(*error, AppLocalizations::fr()));
    if (then) then();
  };
}

void TodoView::openRow(const std::string& procedureId) {
  // Opening the entry that is already open keeps its panel, so without this the full entry would
  // stay in front.
  if (panel_) panel_->showFullEntry(false);
  controller_.open(procedureId, guarded());
}

void TodoView::deleteEntry() {
  // There are three endings: a failure shows its message and leaves the focus alone, a deletion
  // offers to undo it, and no id means nothing was open. The last two return the focus to the
  // list.
  controller_.deleteOpen([self = QPointer<TodoView>(this)](api::CallResult<std::optional<std::string>> deleted) {
    if (!self) return;
    if (!deleted) return AppSnackBar::show(self, errorMessage(deleted.error(), AppLocalizations::fr()));
    if (*deleted) {
      AppSnackBar::show(self, QStringLiteral("Intervention supprimée"), QStringLiteral("Annuler"),
                        [self, id = **deleted] {
                          if (self) self->controller_.undoDelete(id, self->guarded());
                        });
    }
    self->list_->setFocus();
  });
}

void TodoView::nextEntry() {
  if (panel_) panel_->showFullEntry(false);
  controller_.next(guarded([this] {
    // No editor after a successful move means that no entry was left to open, so the keyboard goes
    // back to the list.
    if (controller_.editor() == nullptr) list_->setFocus();
  }));
}

void TodoView::closeEntry() {
  // The focus moves only once the entry has closed. If its edits could not be saved, the panel
  // stays and keeps the focus.
  controller_.close(guarded([this] { list_->setFocus(); }));
}

void TodoView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Rebuilt only when the width crosses the limit: going from 720 to 690 rebuilds, going on to 650
  // does not. The current side is kept in compact_, which rebuild() updates.
  if ((logicalWidth(width()) < kCompactBelow) != compact_) rebuild();
  fitChips();
}

bool TodoView::eventFilter(QObject* watched, QEvent* event) {
  if (watched == chipScroll_ && event->type() == QEvent::Resize) fitChips();
  // The event is watched, not consumed, so the scroll area still handles its own resize.
  return QWidget::eventFilter(watched, event);
}

void TodoView::rebuild() {
  // Set before the parts are rebuilt, because the margins and the header depend on it.
  compact_ = logicalWidth(width()) < kCompactBelow;
  const int margin = dp(compact_ ? 16 : 24);
  column_->setContentsMargins(margin, margin, margin, margin);
  rebuildHeader();
  const auto& listing = controller_.listing();
  // Without a listing it is not known whether a profile exists, so the notice stays hidden.
  profileNotice_->setVisible(listing && !listing->has_billing_profile);
  rebuildChips();
  showContent();
  showPanel();
}

void TodoView::rebuildHeader() {
  const auto& listing = controller_.listing();
  const QString subtitle = listing ? AppLocalizations::fr().todoCount(listing->counts.all) : QString();
  header_.show(column_, subtitle, compact_);
}

void TodoView::rebuildChips() {
  const auto& listing = controller_.listing();
  const api::AttentionCounts counts = listing ? listing->counts : api::AttentionCounts{};
  struct Chip {
    api::AttentionFilter filter;
    QString label;
    std::uint32_t count;
    AppIcon icon;
  };
  std::vector<Chip> chips{
      {api::AttentionFilter::all, QStringLiteral("Tout"), counts.all, AppIcon::none},
      {api::AttentionFilter::billing, QStringLiteral("Facturation"), counts.billing, AppIcon::code},
      {api::AttentionFilter::rules, QStringLiteral("Règles tarifaires"), counts.rules, AppIcon::scale},
      {api::AttentionFilter::payment, QStringLiteral("Encaissement"), counts.payment, AppIcon::wallet},
      {api::AttentionFilter::followUp, QStringLiteral("Suivi"), counts.follow_up, AppIcon::calendar},
  };
  // The chip also stays while its own category is selected; otherwise restoring the last ignored
  // item would remove the selected chip.
  if (counts.ignored > 0 || controller_.filter() == api::AttentionFilter::ignored)
    chips.push_back({api::AttentionFilter::ignored, QStringLiteral("Ignorés"), counts.ignored, AppIcon::eyeOff});
  // Made again only when what they show changed, so that a chip keeps its focus.
  QString key = QString::number(static_cast<int>(controller_.filter()));
  // The key is the filter's value followed by the counts: a filter of value 1 with counts 5, 2, 1,
  // 2 and 0 gives 1,5,2,1,2,0. Labels and icons are fixed for each chip, so they need no place in
  // it, and the extra count of the ignored chip makes the key longer.
  for (const Chip& chip : chips) key += QLatin1Char(',') + QString::number(chip.count);
  if (chips_ != nullptr && chips_->property("key").toString() == key) return;

  auto* row = new QWidget;
  row->setObjectName(QStringLiteral("todo.chips"));
  row->setProperty("key", key);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, dp(4));
  layout->setSpacing(dp(8));
  for (const Chip& chip : chips) {
    ChipContent content;
    content.label = chip.label;
    content.count = chip.count;
    content.icon = chip.icon;
    content.selected = controller_.filter() == chip.filter;
    auto* widget = new AppChip(content, row);
    widget->setObjectName(QStringLiteral("todo.chip.%1").arg(static_cast<int>(chip.filter)));
    widget->setMinimumWidth(widget->sizeHint().width());  // the row scrolls rather than squeezing a chip
    connect(widget, &QAbstractButton::clicked, this,
            [this, filter = chip.filter] { controller_.setFilter(filter, guarded()); });
    layout->addWidget(widget);
    // Put off to the next turn of the event loop, when the new row has been placed in the scroll
    // area. With the chip as its context, the call is dropped if the chip is deleted first.
    if (content.selected)
      QTimer::singleShot(0, widget, [scroll = chipScroll_, widget] { scroll->ensureWidgetVisible(widget, 0, 0); });
  }
  layout->addStretch(1);
  chipScroll_->setWidget(row);  // the old row goes
  chips_ = row;
  fitChips();
}

// The chips' height, and the scroll bar's under them when they do not fit.
void TodoView::fitChips() {
  // A resize can come before the first row of chips has been made.
  if (chips_ == nullptr) return;
  // With chips that need 640 in an area 600 wide, a row 36 high and a bar 12 high, the area
  // becomes 48 high; at 640 or wider it is 36.
  const bool overflows = chips_->minimumSizeHint().width() > chipScroll_->width();
  const int bar = overflows ? chipScroll_->horizontalScrollBar()->sizeHint().height() : 0;
  chipScroll_->setFixedHeight(chips_->sizeHint().height() + bar);
}

void TodoView::showContent() {
  // Loading comes before everything else, so neither an earlier error nor an empty list shows
  // through while an answer is awaited.
  if (controller_.loading()) {
    content_->setCurrentIndex(0);
    return;
  }
  const auto& listing = controller_.listing();
  const std::vector<const api::AttentionRow*> rows = controller_.rows();
  if (!listing || rows.empty()) {
    // The former message is replaced rather than updated, because its icon and text depend on the
    // filter and the error. It stays in the stack while the list is shown and is removed here the
    // next time.
    if (empty_ != nullptr) {
      content_->removeWidget(empty_);
      empty_->deleteLater();
    }
    if (!listing) {
      // Without a listing there may be no recorded error either; the generic message covers that
      // case.
      const QString message = controller_.error() ? errorMessage(*controller_.error(), AppLocalizations::fr())
                                                  : AppLocalizations::fr().errorGeneric();
      empty_ = new EmptyState(AppIcon::warning, message);
    } else if (controller_.filter() == api::AttentionFilter::all) {
      empty_ = new EmptyState(AppIcon::check, emptyTitle(controller_.filter()),
                              QStringLiteral("Aucune intervention ne demande votre attention."));
    } else {
      empty_ = new EmptyState(AppIcon::inbox, emptyTitle(controller_.filter()));
    }
    empty_->setObjectName(QStringLiteral("todo.empty"));
    content_->addWidget(empty_);
    content_->setCurrentWidget(empty_);
    return;
  }
  const bool ignoredCategory = controller_.filter() == api::AttentionFilter::ignored;
  std::vector<TodoTileContent> tiles;
  tiles.reserve(rows.size());
  for (const api::AttentionRow* row : rows) tiles.push_back(tileOf(*row, ignoredCategory));
  // Done before the rows are replaced, so that the new ones are not sized with measures from an
  // earlier font or zoom.
  delegate_->forgetMeasures();
  model_->setRows(std::move(tiles), controller_.highlightedId());
  // The highlighted row is the view's current one, for assistive technologies too.
  const int highlighted = model_->rowOf(controller_.highlightedId());
  // Replacing the rows cleared the current index, so it is set at each rebuild. An entry that is
  // highlighted but not among the rows gives -1 and leaves the list without one.
  if (highlighted >= 0) list_->setCurrentIndex(model_->index(highlighted, 0));
  content_->setCurrentWidget(list_);
  // The list is asked to bring the highlight into view when it has moved to another entry, not at
  // each rebuild.
  if (controller_.highlightedId() != shownHighlight_) {
    shownHighlight_ = controller_.highlightedId();
    list_->showHighlightSoon();
  }
}

void TodoView::showPanel() {
  ProcedureEditorController* editor = controller_.editor();
  if (editor == nullptr) {
    if (panel_) {
      panel_->hide();  // it goes later
      split_->setPanel(nullptr);
    }
    // Forgotten at once, though the widget may live a little longer, so that the next entry opened
    // gets a panel of its own.
    panel_ = nullptr;
    return;
  }
  // The same entry keeps its panel: a new one would lose the focus, the scroll position and the
  // full entry if it is shown.
  if (panel_ && panel_->procedureId() == editor->procedureId()) return panel_->refresh();
  auto* panel = new TodoPanel(controller_, cards_, session_);
  // The panel's requests are handled by the view, which knows where the focus goes next and shows
  // the failures.
  connect(panel, &TodoPanel::nextRequested, this, &TodoView::nextEntry);
  connect(panel, &TodoPanel::closeRequested, this, &TodoView::closeEntry);
  connect(panel, &TodoPanel::deleteRequested, this, &TodoView::deleteEntry);
  connect(panel, &TodoPanel::ignoreRequested, this,
          [this](const api::AttentionItem& item) { controller_.ignore(item, guarded()); });
  connect(panel, &TodoPanel::restoreRequested, this,
          [this](const api::AttentionItem& item) { controller_.restore(item, guarded()); });
  if (panel_) panel_->hide();
  split_->setPanel(panel);
  panel_ = panel;
}

// ---------------------------------------------------------------- page

TodoPage::TodoPage(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("procedures.todo"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  // The controller is looked up from the parent, and the view keeps a reference to it, so the
  // controller has to outlive the page. The cards are passed in as a function, which leaves the
  // view independent of the concrete editor cards.
  view_ = new TodoView(read<TodoController>(parent), inject<BillingProfileStore>(), &inject<AppSession>(), todoCard,
                       this);
  layout->addWidget(view_);
}

}  // namespace client::procedure_log
