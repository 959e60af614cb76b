/*
 * Lays out the act list, the act sheet and the simulation panel for the available width, and
 * routes clicks and keys to the controllers behind them. Controller changes come back through
 * `refresh`, which updates the list, the sheet and the header from current state. Two flags,
 * `sheetOpen_` and `simulationOpen_`, record what the user has opened; `relayout` derives `wide_`
 * and `narrow_`, which decide whether those flags matter. The header and the panel are rebuilt
 * only when a key string summarising their inputs changes. `CcamPage` builds the view with its
 * controllers and sends the user to the procedures page after an entry.
 */
#include "modules/procedure_log/presentation/ccam/explorer/ccam_page.h"

#include <QtCore/qtimer.h>
#include <QtGui/qevent.h>
#include <QtGui/qshortcut.h>
#include <QtWidgets/qapplication.h>
#include <QtWidgets/qboxlayout.h>
#include <QtWidgets/qlabel.h>

#include <utility>

#include "client_foundation/errors/error_messages.h"
#include "client_foundation/formatting/formats.h"
#include "design_system/actions.h"
#include "design_system/display_zoom.h"
#include "design_system/feedback.h"
#include "design_system/forms.h"
#include "design_system/layout.h"
#include "design_system/plain_text.h"
#include "design_system/widget_support.h"
#include "l10n/generated/app_localizations.h"
#include "modules/procedure_log/presentation/billing/billing_profile_store.h"
#include "modules/procedure_log/presentation/ccam/explorer/act_list.h"
#include "modules/procedure_log/presentation/ccam/explorer/act_rows.h"
#include "modules/procedure_log/presentation/ccam/explorer/act_sheet.h"
#include "modules/procedure_log/presentation/ccam/explorer/ccam_explorer_controller.h"
#include "modules/procedure_log/presentation/ccam/favorites/favorite_chapters_controller.h"
#include "modules/procedure_log/presentation/ccam/simulator/simulation_controller.h"
#include "modules/procedure_log/presentation/ccam/simulator/simulation_panel.h"
#include "modules/procedure_log/presentation/labels/procedure_log_labels.h"
#include "router/module.h"
#include "router/navigation.h"
#include "router/scoped.h"

namespace client::procedure_log {

namespace {

const AppLocalizations& messages() { return AppLocalizations::fr(); }

const QString kFull = QStringLiteral("Une simulation compte 30 actes au plus.");
const QString kShow = QStringLiteral("Afficher");
const QString kFavoriteRemoved = QStringLiteral("Chapitre retiré des favoris");

QDate toQDate(const api::CalendarDate& date) {
  return {date.year, static_cast<int>(date.month), static_cast<int>(date.day)};
}

api::CalendarDate toApiDate(const QDate& date) {
  return {date.year(), static_cast<std::uint32_t>(date.month()), static_cast<std::uint32_t>(date.day())};
}

// On macOS Qt reports Command as Control and the Control key as Meta, so accepting both covers
// either key on each platform.
bool commandHeld(Qt::KeyboardModifiers modifiers) {
  return modifiers & (Qt::ControlModifier | Qt::MetaModifier);
}

// Qt gives the main key and the keypad key different codes.
bool isEnter(int key) { return key == Qt::Key_Return || key == Qt::Key_Enter; }

}  // namespace

CcamView::CcamView(CcamExplorerController& explorer, FavoriteChaptersController& favorites,
                   SimulationController& simulation, BillingProfileStore& profile, std::function<void()> afterEntry,
                   std::optional<QString> actCode, QWidget* parent)
    : QWidget(parent),
      explorer_(explorer),
      favorites_(favorites),
      simulation_(simulation),
      profile_(profile),
      afterEntry_(std::move(afterEntry)),
      actCode_(std::move(actCode)) {
  setObjectName(QStringLiteral("ccam.view"));
  // Focus for the page's keys, but no Tab stop of its own: it would show nothing.
  setFocusPolicy(Qt::ClickFocus);

  main_ = new QWidget;
  auto* column = new QVBoxLayout(main_);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  body_ = new QWidget;
  body_->installEventFilter(this);
  column->addWidget(body_, 1);

  const auto inSimulation = [this](const std::string& code) {
    return simulation_.contains(QString::fromStdString(code));
  };
  // The list and the sheet are children of `body_`, which has no layout: `arrangeBody` sets their
  // geometry by hand so that the sheet can cover the list.
  list_ = new ActList(explorer_, favorites_,
                      {[this](std::optional<std::uint32_t> chapter) { openChapter(chapter); },
                       [this](const std::string& code) { openAct(code); },
                       [this](const std::string& code) { toggleAct(code); },
                       [this](const api::ReferenceChapter& chapter) { toggleFavorite(chapter); }, inSimulation},
                      body_);
  list_->searchField()->installEventFilter(this);
  divider_ = new AppDivider(false, true, false, body_);
  // Acts opened from the sheet are followed, so the act left goes onto the history; the list's
  // callback above selects without following and starts a fresh one.
  sheet_ = new ActSheet(explorer_, profile_,
                        {[this](const std::string& code) { openAct(code, true); },
                         [this](std::optional<std::uint32_t> chapter) { openChapter(chapter); },
                         [this](const std::string& code) { toggleAct(code); }, inSimulation},
                        body_);

  sides_ = new SidePanelLayout(main_, this);
  sides_->setWidths(kPanelWidth, kWideFrom, kNarrowBelow);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(sides_);

  auto* find = new QShortcut(this);
  find->setKeys({QKeySequence(Qt::CTRL | Qt::Key_F), QKeySequence(Qt::META | Qt::Key_F)});
  // The shortcut fires only while the focus is on the view or inside it, which is why `showEvent`
  // takes the focus.
  find->setContext(Qt::WidgetWithChildrenShortcut);
  connect(find, &QShortcut::activated, this, [this] {
    list_->searchField()->setFocus(Qt::ShortcutFocusReason);
    list_->searchField()->selectAll();
  });
  auto* simulate = new QShortcut(this);
  simulate->setKeys({QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter),
                     QKeySequence(Qt::META | Qt::Key_Return), QKeySequence(Qt::META | Qt::Key_Enter)});
  simulate->setContext(Qt::WidgetWithChildrenShortcut);
  connect(simulate, &QShortcut::activated, this, &CcamView::toggleSelected);

  // The billing profile is not connected here: the explorer reloads when it changes, and that
  // reaches `refresh` through the explorer's own notification.
  for (Listenable* source : std::initializer_list<Listenable*>{&explorer_, &favorites_, &simulation_})
    connect(source, &Listenable::changed, this, &CcamView::refresh);
  // Comes last because it uses the list, the sheet and the side layout, and sets `wide_` and
  // `narrow_` before building the first header and panel.
  relayout();
}

// ---------------------------------------------------------------- layout

void CcamView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  relayout();
}

void CcamView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // A widget is shown again after each hide; without this flag the route's act would replace the
  // user's selection every time.
  if (opened_) return;
  opened_ = true;
  // The page takes the focus so that its shortcuts work at once; the act of the route
  // opens after the first frame.
  setFocus(Qt::OtherFocusReason);
  QTimer::singleShot(0, this, [this] {
    if (actCode_ && !actCode_->trimmed().isEmpty()) openAct(actCode_->trimmed().toStdString());
  });
}

void CcamView::keyPressEvent(QKeyEvent* event) {
  // Escape stops here even when there is nothing to close.
  if (event->key() == Qt::Key_Escape) {
    closeOverlay();
    return;
  }
  QWidget::keyPressEvent(event);
}

void CcamView::relayout() {
  const double width = logicalWidth(this->width());
  wide_ = width >= kWideFrom;
  // On a wide page the panel sits beside the main column, so its width is taken off before judging
  // whether the list and sheet still fit side by side.
  narrow_ = (wide_ ? width - kPanelWidth : width) < kNarrowBelow;
  sheet_->setCloseAction(narrow_ ? std::function<void()>([this] {
    // Closing keeps the selection, so Enter in the search field can show the same sheet again.
    sheetOpen_ = false;
    arrangeBody();
  })
                                 : std::function<void()>());
  // The header and the panel both read the flags set above, so they are refreshed after them.
  refreshHeader();
  refreshPanel();
  arrangeBody();
}

// The simulation panel is left out: its presence depends only on the width and on
// `simulationOpen_`, and the code that changes either calls `refreshPanel`.
void CcamView::refresh() {
  list_->refresh();
  sheet_->refresh();
  refreshHeader();
  arrangeBody();
}

void CcamView::arrangeBody() {
  const QRect area = body_->rect();
  if (narrow_) {
    divider_->hide();
    list_->setGeometry(area);
    list_->show();
    // An open flag without a selected act does not hide the list, which would leave an empty sheet
    // in its place.
    const bool covering = sheetOpen_ && explorer_.selectedCode().has_value();
    sheet_->setVisible(covering);
    if (covering) {
      sheet_->setGeometry(area);
      sheet_->raise();
    }
    list_->setVisible(!covering);
    return;
  }
  // With a list width of 360 in an area of 1000, the divider takes x = 360 and the sheet starts at
  // 361 with 639 left. In an area narrower than the list, the list takes it all and the sheet's
  // width stops at 0.
  const int listWidth = std::min(area.width(), dp(kListWidth));
  list_->setGeometry(0, 0, listWidth, area.height());
  divider_->setGeometry(listWidth, 0, 1, area.height());
  sheet_->setGeometry(listWidth + 1, 0, std::max(0, area.width() - listWidth - 1), area.height());
  list_->show();
  divider_->show();
  sheet_->show();
}

bool CcamView::eventFilter(QObject* watched, QEvent* event) {
  // The filter is installed on `body_` before the list and the sheet are created, so events can
  // arrive while they are still null.
  if (list_ == nullptr || sheet_ == nullptr) return QWidget::eventFilter(watched, event);
  if (watched == body_ && event->type() == QEvent::Resize) arrangeBody();
  if (watched == list_->searchField() && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Down || key->key() == Qt::Key_Up) {
      // Tests whether an index came back, not its value, so row 0 counts as a move. The key is
      // consumed even when the list is empty.
      if (explorer_.moveSelection(key->key() == Qt::Key_Down ? 1 : -1)) {
        // After the list has taken the new selection.
        QTimer::singleShot(0, this, [this] {
          if (explorer_.selectedCode()) list_->rowsView()->centreOn(*explorer_.selectedCode());
        });
      }
      return true;
    }
    // Must precede the plain Enter test below, which would also match this key and open the sheet
    // instead of toggling the act.
    if (isEnter(key->key()) && commandHeld(key->modifiers())) {
      toggleSelected();
      return true;
    }
    // Side by side, this only records the sheet as open; it then covers the list if the body
    // becomes narrow.
    if (isEnter(key->key()) && explorer_.selectedCode()) {
      sheetOpen_ = true;
      arrangeBody();
      return true;
    }
    if (key->key() == Qt::Key_Escape) {
      closeOverlay();
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

// ---------------------------------------------------------------- header and panel

void CcamView::refreshHeader() {
  const AppFormats formats = AppFormats::of();
  QStringList parts;
  if (const auto& info = explorer_.info()) {
    if (info->release) parts << messages().referenceVersion(QString::number(*info->release));
    if (info->effective_date) parts << messages().referenceEffective(shownDate(formats, *info->effective_date));
  }
  const QString subtitle = parts.join(QStringLiteral(" · "));
  const std::size_t count = simulation_.acts().size();
  // The key holds what the header's structure depends on. A wide page with 3 acts ends in "|0",
  // because the count appears only on the button shown when the page is not wide; a narrow page
  // that is not wide ends in "|01|3". The date is left out so that changing it does not rebuild
  // the field being edited.
  const QString key = subtitle + QLatin1Char('|') + QString::number(wide_) + QString::number(narrow_) +
                      QLatin1Char('|') + QString::number(wide_ ? 0 : count);
  const QDate shown = toQDate(simulation_.date());
  if (header_ != nullptr && key == headerKey_) {
    // The date follows the simulation, unless the user is typing one.
    if (date_->value() != shown && !date_->isAncestorOf(QApplication::focusWidget())) date_->setValue(shown);
    return;
  }
  headerKey_ = key;

  date_ = new DateInput(shown);
  date_->setObjectName(QStringLiteral("ccam.tariffDate"));
  date_->setFixedWidth(dp(160));
  connect(date_, &DateInput::changed, this, [this](std::optional<QDate> date) {
    // An empty or invalid entry leaves the simulation's date unchanged. A valid one reaches the
    // explorer through the simulation, which then queries again at that date.
    if (date && date->isValid()) simulation_.setDate(toApiDate(*date));
  });
  auto* dateRow = new QWidget;
  auto* row = new QHBoxLayout(dateRow);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(dp(8));
  row->addWidget(themedLabel(QStringLiteral("Tarifs au"), TextToken::label, true, dateRow));
  row->addWidget(date_);
  std::vector<QWidget*> actions;
  // The date field goes among the actions when there is room; on a narrow body it is passed to the
  // header separately.
  if (!narrow_) actions.push_back(dateRow);
  if (!wide_) {
    QString label = QStringLiteral("Simulation");
    if (count > 0) label += QStringLiteral(" · ") + QString::number(count);
    auto* open = new AppButton(label);
    open->setObjectName(QStringLiteral("ccam.openSimulation"));
    open->setVariant(AppButtonVariant::secondary);
    open->setIcon(AppIcon::code);
    connect(open, &QAbstractButton::clicked, this, &CcamView::openSimulation);
    actions.push_back(open);
  }
  auto* header = new PageHeader(QStringLiteral("CCAM"), subtitle, actions, narrow_ ? dateRow : nullptr, narrow_);
  header->setObjectName(QStringLiteral("ccam.header"));
  // The list and the sheet run edge to edge below; the title keeps the pages' margins.
  const int side = dp(narrow_ ? 16 : 24);
  header->setContentsMargins(side, dp(narrow_ ? 16 : 20), side, dp(12));
  auto* column = static_cast<QVBoxLayout*>(main_->layout());
  // The old header leaves the layout and the screen at once, but its deletion waits for the event
  // loop, so a signal still being emitted by one of its widgets does not return into freed memory.
  if (header_ != nullptr) {
    column->removeWidget(header_);
    header_->hide();
    header_->deleteLater();
  }
  header_ = header;
  // Index 0 keeps the header above `body_`, which was added to the column first.
  column->insertWidget(0, header_);
}

// The panel has three states: absent, beside the page, or over it. Resizing within one state
// returns early and keeps the existing panel; crossing the wide limit creates a new one or removes
// it, depending on `simulationOpen_`.
void CcamView::refreshPanel() {
  const bool present = wide_ || simulationOpen_;
  const QString key = !present ? QString() : wide_ ? QStringLiteral("beside") : QStringLiteral("over");
  if (key == panelKey_) return;
  panelKey_ = key;
  if (!present) {
    sides_->setPanel(nullptr);
    return;
  }
  auto* panel = new SimulationPanel(
      simulation_, {[this](const QString& code) { openActFromSimulation(code); }, [this] { createProcedure(); }});
  panel->setObjectName(QStringLiteral("ccam.simulation"));
  // Only the panel laid over the page can be closed; beside the page it is permanent.
  if (!wide_) {
    panel->setClosable(true);
    connect(panel, &SimulationPanel::closeRequested, this, [this] {
      simulationOpen_ = false;
      refreshPanel();
    });
  }
  sides_->setPanel(panel);
}

// ---------------------------------------------------------------- actions

void CcamView::openAct(const std::string& code, bool follow) {
  // Codes are put in upper case before selection, so a route holding "abcd001" selects "ABCD001"
  // and compares equal to the codes in the list.
  explorer_.select(QString::fromStdString(code).toUpper().toStdString(), follow);
  sheetOpen_ = true;
  // Setting `sheetOpen_` notifies nobody, so the body has to be arranged here for the sheet to
  // appear.
  arrangeBody();
}

void CcamView::openChapter(std::optional<std::uint32_t> chapter) {
  // The controller empties its own query but has no access to the field, so the typed text is
  // cleared here.
  list_->searchField()->clear();
  explorer_.openChapter(chapter);
  sheetOpen_ = false;
  arrangeBody();
}

void CcamView::toggleAct(const std::string& code) {
  const QString text = QString::fromStdString(code);
  if (simulation_.contains(text)) {
    simulation_.remove(text);
    return;
  }
  // The label comes from what the explorer currently holds and may be missing; the act is still
  // offered to the simulation.
  const bool added = simulation_.add(text, explorer_.labelOf(code));
  if (!added) {
    // A refusal for any reason other than a full simulation shows no message.
    if (simulation_.isFull()) showMessage(kFull);
    return;
  }
  // On a wide page the panel is already in view, so the confirmation and its shortcut to the panel
  // are needed only below that width.
  if (!wide_) showMessage(messages().simulationAdded(text), kShow, [this] { openSimulation(); });
}

void CcamView::toggleSelected() {
  if (explorer_.selectedCode()) toggleAct(*explorer_.selectedCode());
}

void CcamView::toggleFavorite(const api::ReferenceChapter& chapter) {
  setFavorite(chapter, !favorites_.contains(chapter.id));
}

void CcamView::setFavorite(const api::ReferenceChapter& chapter, bool favorite) {
  // The answer and the snack bar's action may both come after the view is gone; the guarded
  // pointer turns them into no-ops then.
  QPointer<CcamView> self(this);
  favorites_.setFavorite(chapter, favorite, [self](std::optional<api::CallError> error) {
    if (self && error) self->showMessage(errorMessage(*error, messages()));
  });
  // The removal is announced without waiting for the answer, so an error message may follow it.
  // Cancelling calls this method again with true, which skips this branch and offers no further
  // undo.
  if (!favorite) showMessage(kFavoriteRemoved, messages().cancel(), [self, chapter] {
    if (self) self->setFavorite(chapter, true);
  });
}

void CcamView::openSimulation() {
  // The message that led here would otherwise stay on screen with the panel it offers to show
  // already open.
  if (SnackBarHost* messenger = SnackBarHost::of(this)) messenger->dismiss();
  simulationOpen_ = true;
  refreshPanel();
}

void CcamView::openActFromSimulation(const QString& code) {
  // Selects without following, so the sheet's history starts afresh.
  openAct(code.toStdString());
  if (!wide_) {
    // Over the page, the panel would hide the act just opened.
    simulationOpen_ = false;
    refreshPanel();
  }
}

void CcamView::createProcedure() {
  createProcedureFromSimulation(simulation_, this, afterEntry_);
}

// Closes one layer per call, the panel before the sheet: with both open on a narrow page that is
// not wide, the first Escape removes the panel and the second returns to the list.
void CcamView::closeOverlay() {
  if (simulationOpen_ && !wide_) {
    simulationOpen_ = false;
    refreshPanel();
    return;
  }
  if (sheetOpen_ && narrow_) {
    sheetOpen_ = false;
    arrangeBody();
  }
}

void CcamView::showMessage(const QString& text, const QString& actionLabel, std::function<void()> action) {
  AppSnackBar::show(this, text, actionLabel, std::move(action));
}

// ---------------------------------------------------------------- page

CcamPage::CcamPage(std::optional<QString> actCode, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("procedures.ccam"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  // The explorer and the favorites are looked up from `parent`, so they belong to the surrounding
  // scope; the simulation and the profile are injected without a widget.
  view_ = new CcamView(read<CcamExplorerController>(parent), read<FavoriteChaptersController>(parent),
                       inject<SimulationController>(), inject<BillingProfileStore>(),
                       [this] { navigate(this, QStringLiteral("/procedures")); }, std::move(actCode), this);
  layout->addWidget(view_);
}

}  // namespace client::procedure_log
