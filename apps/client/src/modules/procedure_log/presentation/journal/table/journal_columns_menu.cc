/*
 * A button opens a panel that shows, hides, reorders and resets the journal's columns and drops
 * width overrides. A click, a drag or a key press ends in the `change` callback, which is handed
 * an operation to run on the JournalColumnsController. The controller's changed signal then queues
 * a rebuild of the whole panel from the new layout. Rows hold plain positions in that layout, so
 * they hold good only until the next rebuild. During a drag the list just moves its row widgets;
 * the layout is asked to change once, at the drop.
 */
#include "modules/procedure_log/presentation/journal/table/journal_columns_menu.h"

#include <QtGui/qevent.h>
#include <QtGui/qpainter.h>
#include <QtWidgets/qboxlayout.h>
#include <QtWidgets/qapplication.h>
#include <QtWidgets/qlabel.h>
#include <QtWidgets/qscrollarea.h>
#include <QtWidgets/qwidgetaction.h>

#include <algorithm>
#include <cmath>

#include "design_system/actions.h"
#include "design_system/display_zoom.h"
#include "design_system/overlays.h"
#include "design_system/plain_text.h"
#include "design_system/theme.h"
#include "design_system/widget_support.h"
#include "l10n/generated/app_localizations.h"
#include "modules/procedure_log/presentation/labels/procedure_log_labels.h"

namespace client::procedure_log {

namespace {

// A shown row's handle: a grip that drags the row to another place in the list.
class ColumnGrip : public QWidget {
 public:
  ColumnGrip(ShownColumnsList& list, int position, QWidget* parent)
      : QWidget(parent), list_(list), position_(position) {
    setObjectName(QStringLiteral("journal.columnGrip"));
    setFixedWidth(dp(24));
    setToolTip(QStringLiteral("Déplacer"));
    setAccessibleName(QStringLiteral("Déplacer"));
    setAccessibleDescription(QStringLiteral("Ctrl+Haut, Ctrl+Bas"));
    setCursor(Qt::OpenHandCursor);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    const double icon = dpF(16);
    paintJournalGlyph(painter, JournalGlyph::grip,
                      QRectF(width() / 2.0 - icon / 2, height() / 2.0 - icon / 2, icon, icon), rgba(pal().textMuted));
  }
  void mousePressEvent(QMouseEvent* event) override {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    setCursor(Qt::ClosedHandCursor);
    // The position is global because the grip moves along with its row during the drag, so a local
    // position would shift under a still pointer.
    list_.startDrag(position_, event->globalPosition().y());
    event->accept();
  }
  void mouseMoveEvent(QMouseEvent* event) override {
    // Harmless without a drag, for instance while another button is held: dragTo() returns at
    // once.
    list_.dragTo(event->globalPosition().y());
    event->accept();
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
    setCursor(Qt::OpenHandCursor);
    list_.drop();
    event->accept();
  }

 private:
  ShownColumnsList& list_;
  int position_;
};

// One shown column: its grip, its check row, and its width when overridden with the
// automatic-width button. Ctrl+Up and Ctrl+Down move it from the keyboard (Alt would close the menu).
class ShownRow : public QWidget {
 public:
  ShownRow(ShownColumnsList& list, int position, QWidget* parent) : QWidget(parent), list_(list), position_(position) {}

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    // Up gives -1, Down 1 and other keys 0. Keys reach this row when its focused child leaves them
    // unaccepted, as Qt then passes them to the parent widget.
    const int step = event->key() == Qt::Key_Up ? -1 : event->key() == Qt::Key_Down ? 1 : 0;
    if (step == 0 || !(event->modifiers() & Qt::ControlModifier)) return QWidget::keyPressEvent(event);
    list_.moveByKey(position_, position_ + step);
    event->accept();
  }

 private:
  ShownColumnsList& list_;
  int position_;
};

// The name that finds a column's row again after the panel is built anew.
QString columnRowName(JournalTableColumn column) {
  return QStringLiteral("journal.column.") + QString::fromUtf8(journalColumnKey(column).data(),
                                                               static_cast<qsizetype>(journalColumnKey(column).size()));
}

// Builds the row for one shown column as a child of `list`. `position` must be both the column's
// index in the layout and the index the row gets in the list, since the grip and the keys hand it
// back to startDrag() and moveByKey().
QWidget* shownRow(JournalColumnsController& columns, const ColumnChange& change, ShownColumnsList& list, int position) {
  const JournalTableLayout& layout = columns.layout();
  const JournalTableColumn column = layout.columns()[static_cast<std::size_t>(position)];
  const ProcedureLogLabels labels = ProcedureLogLabels::of();
  auto* holder = new ShownRow(list, position, &list);
  auto* row = new QHBoxLayout(holder);
  row->setContentsMargins(dp(4), 0, dp(8), 0);
  row->setSpacing(dp(2));
  row->addWidget(new ColumnGrip(list, position, holder));
  auto* check = new MenuRow(MenuRow::Kind::check, labels.journalColumn(column), holder);
  check->setObjectName(columnRowName(column));
  check->setTicked(true);
  // The last shown column cannot be unticked, so the table keeps at least one column.
  const bool last = layout.columns().size() == 1;
  check->setEnabled(!last);
  if (last) check->setToolTip(QStringLiteral("Au moins une colonne doit rester affichée."));
  // The handler holds its own copies of `change` and `column`, as it runs long after this function
  // has returned.
  QObject::connect(check, &QAbstractButton::clicked, holder,
                   [change, column] { change([column](JournalColumnsController& c, Reply<void> done) { c.toggle(column, std::move(done)); }); });
  row->addWidget(check, 1);
  // The width and its button appear just for a column with an override. The value is rounded for
  // display, so 187.6 reads 188, while the layout keeps the exact width.
  if (const auto width = layout.widthOf(column)) {
    auto* value = new QLabel(AppLocalizations::fr().columnWidthValue(static_cast<std::uint64_t>(std::lround(*width))), holder);
    styleLabel(value, TextToken::dense, pal().textMuted);
    row->addWidget(value);
    auto* automatic = new AppIconButton(AppIcon::close, QStringLiteral("Largeur automatique"), holder);
    automatic->setObjectName(columnRowName(column) + QStringLiteral(".auto"));
    automatic->setSide(24);
    QObject::connect(automatic, &QAbstractButton::clicked, holder, [change, column] {
      change([column](JournalColumnsController& c, Reply<void> done) { c.useAutoWidth(column, std::move(done)); });
    });
    row->addWidget(automatic);
  }
  return holder;
}

// A section's title inside the panel's scrolling body, as the menu's own titles are drawn.
QLabel* sectionTitle(const QString& text, QWidget* parent) {
  auto* label = plainLabel(text, parent);
  label->setContentsMargins(dp(12), dp(12), dp(12), dp(12));
  styleLabel(label, TextToken::dense, pal().textSecondary);
  return label;
}

// The action takes ownership of the widget and the menu is the action's parent, so clearing the
// menu disposes of both.
void addWidget(AppMenu* menu, QWidget* widget) {
  auto* action = new QWidgetAction(menu);
  action->setDefaultWidget(widget);
  menu->addAction(action);
}

}  // namespace

// ---------------------------------------------------------------- shown columns

ShownColumnsList::ShownColumnsList(Move move, QWidget* parent) : QWidget(parent), move_(std::move(move)) {
  setObjectName(QStringLiteral("journal.shownColumns"));
}

int ShownColumnsList::rowHeight() const { return dp(Theme::instance().density().controlSmall); }

void ShownColumnsList::addRow(QWidget* row) {
  rows_.push_back(row);
  // Qt keeps a child hidden when it is added to a parent that is already visible, hence the
  // explicit show().
  row->show();
  updateGeometry();
  place();
}

// The rows are in no Qt layout, so the list has to report their total height itself; addRow()
// calls updateGeometry() because this changes with each row.
QSize ShownColumnsList::sizeHint() const { return {dp(300), rowHeight() * static_cast<int>(rows_.size())}; }
// Narrower than the panel when its scroll bar shows beside it.
QSize ShownColumnsList::minimumSizeHint() const { return {0, sizeHint().height()}; }

// A new width reaches the rows through place(), which sets their geometry by hand.
void ShownColumnsList::resizeEvent(QResizeEvent*) { place(); }

std::optional<int> ShownColumnsList::dropIndex() const {
  if (!drag_) return std::nullopt;
  const int last = static_cast<int>(rows_.size()) - 1;
  // The offset is rounded to whole rows. With rows 32 high, row 2 dragged down by 50 gives 50 / 32
  // = 1.56, rounded to 2, so it would drop at index 4, or at the last index if the list is
  // shorter.
  return std::clamp(drag_->from + static_cast<int>(std::lround(drag_->offset / rowHeight())), 0, last);
}

void ShownColumnsList::startDrag(int row, double globalY) {
  if (row < 0 || row >= static_cast<int>(rows_.size())) return;
  // The offset starts at 0 and is measured from the pointer's position at the press, so the row
  // does not jump when it is grabbed.
  drag_ = Drag{row, globalY, 0};
  QWidget* lifted = rows_[static_cast<std::size_t>(row)];
  lifted->setAutoFillBackground(true);
  QPalette colours = lifted->palette();
  colours.setColor(QPalette::Window, rgba(pal().hover));
  lifted->setPalette(colours);
  // Raised so that it is drawn over the rows it passes.
  lifted->raise();
}

void ShownColumnsList::dragTo(double globalY) {
  if (!drag_) return;
  const double h = rowHeight();
  const double top = drag_->from * h;
  // The lifted row stays inside the list.
  drag_->offset = std::clamp(globalY - drag_->startY, -top, (static_cast<double>(rows_.size()) - 1) * h - top);
  place();
}

void ShownColumnsList::drop() {
  if (!drag_) return;
  const int from = drag_->from;
  // Read before the drag is cleared, because dropIndex() has no value without one.
  const int to = *dropIndex();
  drag_.reset();
  QWidget* lifted = rows_[static_cast<std::size_t>(from)];
  lifted->setAutoFillBackground(false);
  // With the drag over, the rows go back to their old order; the new order shows when the move has
  // changed the layout and the panel is rebuilt.
  place();
  if (from != to) move_(from, to, false);
}

// A key move past either end does nothing, and one during a drag is ignored, since the drag holds
// a position that the move would make stale.
void ShownColumnsList::moveByKey(int from, int to) {
  if (drag_ || to < 0 || to >= static_cast<int>(rows_.size())) return;
  move_(from, to, true);
}

void ShownColumnsList::place() {
  const int h = rowHeight();
  // Empty without a drag; it is read below just when `drag_` is set.
  const auto target = dropIndex();
  for (int i = 0; i < static_cast<int>(rows_.size()); ++i) {
    int slot = i;
    double y = 0;
    if (drag_ && i == drag_->from) {
      y = i * h + drag_->offset;
    } else {
      // The others close the lifted row's gap and open one where it would drop.
      if (drag_ && i > drag_->from) --slot;
      // The target counts slots with the lifted row taken out. With five rows, row 1 lifted and
      // target 3, rows 2 and 3 move up to slots 1 and 2, row 4 goes to slot 3 and back to 4, and
      // slot 3 stays open.
      if (drag_ && slot >= *target) ++slot;
      y = slot * h;
    }
    rows_[static_cast<std::size_t>(i)]->setGeometry(0, static_cast<int>(std::lround(y)), width(), h);
  }
}

JournalColumnsMenu::JournalColumnsMenu(JournalColumnsController& columns, ColumnChange change, QWidget* parent)
    : GlyphButton(JournalGlyph::columns, QStringLiteral("Colonnes"), 32, parent), columns_(columns), change_(std::move(change)) {
  setObjectName(QStringLiteral("journal.columnsMenu"));
  connect(this, &QAbstractButton::clicked, this, [this] {
    // A click while the panel is open closes it instead of opening a second one.
    if (menu_ && menu_->isVisible()) {
      menu_->close();
      return;
    }
    menu_ = new AppMenu(this);
    // The panel is deleted when it closes, so each opening makes a new menu and fills it from the
    // current layout.
    menu_->setAttribute(Qt::WA_DeleteOnClose);
    menu_->setObjectName(QStringLiteral("journal.columnsPanel"));
    menu_->setFixedWidth(dp(300));
    rebuild();
    popupBeside(menu_, this, dp(4), true);
  });
  // Built anew once the event that changed the columns has returned: that event may be
  // a key or click on a row the rebuild replaces.
  connect(&columns_, &JournalColumnsController::changed, this, [this] {
    // Several changes before the queued call runs give a single rebuild.
    if (rebuildQueued_) return;
    rebuildQueued_ = true;
    QMetaObject::invokeMethod(this, [this] {
      // Cleared before the rebuild, so that a later change can queue another one. The panel may
      // have closed in the meantime, in which case there is nothing to rebuild.
      rebuildQueued_ = false;
      if (menu_ && menu_->isVisible()) rebuild();
    }, Qt::QueuedConnection);
  });
}

void JournalColumnsMenu::rebuild() {
  if (!menu_) return;
  // The control that had the focus is found again by its name among the new rows (a
  // toggled column's row, now under the other title; a moved one, in its new place).
  QString focused;
  // The name is taken before clear(), which removes the focused control together with the old
  // panel. It stays empty when the focus is outside the menu, as on first opening.
  if (QWidget* now = QApplication::focusWidget(); now != nullptr && menu_->isAncestorOf(now)) focused = now->objectName();
  menu_->clear();
  const ProcedureLogLabels labels = ProcedureLogLabels::of();
  const JournalTableLayout& layout = columns_.layout();
  // One panel, so that the keyboard moves among its rows and buttons.
  auto* panel = new MenuPanel(menu_);
  auto* parts = new QVBoxLayout(panel);
  parts->setContentsMargins(0, 0, 0, 0);
  parts->setSpacing(0);
  parts->addWidget(sectionTitle(QStringLiteral("Colonnes"), panel));
  // The shown and hidden columns scroll under the title, above "Rétablir par défaut", so that
  // the panel stays within a short window.
  auto* body = new QWidget;
  auto* sections = new QVBoxLayout(body);
  sections->setContentsMargins(0, 0, 0, 0);
  sections->setSpacing(0);
  sections->addWidget(sectionTitle(QStringLiteral("Affichées"), body));
  // A move is run once the event that asked for it has returned: it rebuilds these rows.
  auto* shown = new ShownColumnsList(
      [this](int from, int to, bool) {
        QMetaObject::invokeMethod(
            this,
            [this, from, to] {
              change_([from, to](JournalColumnsController& c, Reply<void> done) { c.reorder(from, to, std::move(done)); });
            },
            Qt::QueuedConnection);
      },
      body);
  for (int i = 0; i < static_cast<int>(layout.columns().size()); ++i) shown->addRow(shownRow(columns_, change_, *shown, i));
  sections->addWidget(shown);
  const auto hidden = layout.hidden();
  // The second title is left out when no column is hidden.
  if (!hidden.empty()) {
    sections->addWidget(sectionTitle(QStringLiteral("Masquées"), body));
    for (JournalTableColumn column : hidden) {
      auto* row = new MenuRow(MenuRow::Kind::check, labels.journalColumn(column), body);
      row->setObjectName(columnRowName(column));
      row->setTicked(false);
      connect(row, &QAbstractButton::clicked, this, [this, column] {
        change_([column](JournalColumnsController& c, Reply<void> done) { c.toggle(column, std::move(done)); });
      });
      sections->addWidget(row);
    }
  }
  auto* scroll = new QScrollArea;
  scroll->setObjectName(QStringLiteral("journal.columnsBody"));
  scroll->setFrameShape(QFrame::NoFrame);
  // No sideways scrolling is needed, as the shown rows take whatever width the list is given.
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setWidgetResizable(true);
  // The scroll area takes ownership of `body`, which was made without a parent.
  scroll->setWidget(body);
  scroll->viewport()->setAutoFillBackground(false);
  // This has to come after setWidget(), which turns the widget's background filling on.
  body->setAutoFillBackground(false);
  // A short list takes its own height and a long one scrolls. The cap comes from the window that
  // holds the button, not from the menu.
  scroll->setFixedHeight(std::min(body->sizeHint().height(), bodyHeightCap(window()->height())));
  // A row reached from the keyboard is scrolled into view.
  connect(qApp, &QApplication::focusChanged, scroll, [scroll, body](QWidget*, QWidget* now) {
    // `now` is null when the application loses the focus. The connection has `scroll` as its
    // context, so it ends when a rebuild deletes the scroll area and `body` with it.
    if (now != nullptr && body->isAncestorOf(now)) scroll->ensureWidgetVisible(now, 0, 0);
  });
  parts->addWidget(scroll);
  auto* rule = new QWidget(panel);
  auto* ruleBox = new QVBoxLayout(rule);
  ruleBox->setContentsMargins(0, dp(4), 0, dp(4));
  ruleBox->addWidget(new AppDivider(false, false, false, rule));
  parts->addWidget(rule);
  auto* reset = new AppTextButton(QStringLiteral("Rétablir par défaut"));
  reset->setObjectName(QStringLiteral("journal.columnsReset"));
  // There is nothing to reset when the layout is already the standard one.
  reset->setEnabled(!layout.isStandard());
  connect(reset, &QAbstractButton::clicked, this, [this] {
    change_([](JournalColumnsController& c, Reply<void> done) { c.reset(std::move(done)); });
  });
  parts->addWidget(insetAsMenuRow(reset));
  addWidget(menu_, panel);
  if (!focused.isEmpty()) {
    // The control may be gone, as the automatic-width button is after its own click, or disabled,
    // as the row of the last shown column is. The focus then goes to the panel's first stop, so
    // the keyboard user stays in the panel.
    if (auto* again = panel->findChild<QWidget*>(focused); again != nullptr && again->isEnabled()) {
      panel->focusStop(again);
    } else if (const auto stops = panel->stops(); !stops.empty()) {
      panel->focusStop(stops.front());
    }
  }
}

int JournalColumnsMenu::bodyHeightCap(int windowHeight) {
  // At a scale where dp(560) is 560, a window 600 high allows 420, and one 1000 high would allow
  // 700 but is held to 560.
  return std::min(static_cast<int>(windowHeight * 0.7), dp(560));
}

}  // namespace client::procedure_log
