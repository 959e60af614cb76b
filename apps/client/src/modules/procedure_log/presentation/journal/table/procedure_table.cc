/*
 * Shows the journal as a table whose header sorts, filters and resizes columns. The header turns
 * mouse, keyboard and accessibility input into signals; the table passes sorting to the journal
 * controller and widths to its callbacks. In return, controller changes come back through
 * followJournal and followLayout, which refresh the model and the header. Widths are resolved in
 * layout units and multiplied by the zoom for the header, so the header's widths are pixels. A
 * width being dragged lives in the table's preview until the mouse is released, and is laid over
 * the stored layout meanwhile.
 */
#include "modules/procedure_log/presentation/journal/table/procedure_table.h"

#include <QtGui/qaccessible.h>
#include <QtGui/qevent.h>
#include <QtWidgets/qaccessiblewidget.h>
#include <QtGui/qpainter.h>
#include <QtWidgets/qscrollbar.h>

#include <cmath>

#include "design_system/display_zoom.h"
#include "design_system/focus_ring.h"
#include "design_system/theme.h"
#include "design_system/widget_support.h"
#include "l10n/generated/app_localizations.h"
#include "modules/procedure_log/presentation/journal/journal_controller.h"
#include "modules/procedure_log/presentation/journal/table/journal_cells.h"
#include "modules/procedure_log/presentation/journal/table/journal_columns_controller.h"
#include "modules/procedure_log/presentation/journal/table/journal_glyphs.h"
#include "modules/procedure_log/presentation/journal/table/journal_table_model.h"

namespace client::procedure_log {

namespace {

double padLeft() { return dpF(kJournalTablePaddingLeft); }

// Presents a column's resize handle to assistive tools as a slider. Its value, limits and step are
// in layout units, and both setting the value and the increase and decrease actions end in
// requestWidth, so they take the same path to the table.
class ResizeHandleAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
 public:
  explicit ResizeHandleAccessible(ColumnResizeHandle* handle) : QAccessibleWidget(handle, QAccessible::Slider) {}

  ColumnResizeHandle* handle() const { return static_cast<ColumnResizeHandle*>(widget()); }
  void* interface_cast(QAccessible::InterfaceType type) override {
    // The cast matters: with two base classes, the value interface sits at its own address inside
    // the object, and a plain `this` turned into void* would point at the wrong part.
    if (type == QAccessible::ValueInterface) return static_cast<QAccessibleValueInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
  }
  QString text(QAccessible::Text kind) const override {
    if (kind == QAccessible::Value) {
      return AppLocalizations::fr().columnWidthValue(static_cast<std::uint64_t>(handle()->width()));
    }
    return QAccessibleWidget::text(kind);
  }
  QVariant currentValue() const override { return handle()->width(); }
  void setCurrentValue(const QVariant& value) override { handle()->requestWidth(value.toDouble()); }
  QVariant maximumValue() const override { return JournalTableLayout::kMaxWidth; }
  QVariant minimumValue() const override { return JournalTableLayout::kMinWidth; }
  QVariant minimumStepSize() const override { return ColumnResizeHandle::kStep; }
  QStringList actionNames() const override {
    return {QAccessibleActionInterface::increaseAction(), QAccessibleActionInterface::decreaseAction()};
  }
  void doAction(const QString& name) override {
    if (name == QAccessibleActionInterface::increaseAction()) {
      handle()->requestWidth(handle()->width() + ColumnResizeHandle::kStep);
    } else if (name == QAccessibleActionInterface::decreaseAction()) {
      handle()->requestWidth(handle()->width() - ColumnResizeHandle::kStep);
    }
  }
  QStringList keyBindingsForAction(const QString&) const override { return {}; }
};

QAccessibleInterface* resizeHandleFactory(const QString&, QObject* object) {
  // Null for other objects tells Qt to go on looking for an interface elsewhere.
  if (auto* handle = qobject_cast<ColumnResizeHandle*>(object)) return new ResizeHandleAccessible(handle);
  return nullptr;
}

}  // namespace

// ---------------------------------------------------------------- resize handle

ColumnResizeHandle::ColumnResizeHandle(JournalTableHeader& header, int section)
    : QWidget(&header), header_(header), section_(section) {
  // A function-local static, so the factory is installed once however many handles are created.
  static const bool installed = (QAccessible::installFactory(resizeHandleFactory), true);
  (void)installed;
  setObjectName(QStringLiteral("journal.resizeHandle"));
  // Mouse events fall through to the header, which finds the handle under the pointer itself in
  // handleAt and runs the drag. The widget is there to give the column edge an accessible object,
  // and it takes no focus because the header is the Tab stop.
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setFocusPolicy(Qt::NoFocus);
  setAccessibleName(AppLocalizations::fr().columnResizeLabel(header.defAt(section).label));
}

double ColumnResizeHandle::width() const {
  const double width = header_.widthAt(section_) / dpF(1);
  return std::round(std::clamp(width, JournalTableLayout::kMinWidth, JournalTableLayout::kMaxWidth));
}

void ColumnResizeHandle::requestWidth(double width) {
  // The width goes out in layout units, unlike previewRequested, which carries pixels.
  emit header_.resizeRequested(header_.defAt(section_).column, width);
}

// ---------------------------------------------------------------- header

JournalTableHeader::JournalTableHeader(FilterButtonFactory filterButton, QWidget* parent)
    : QHeaderView(Qt::Horizontal, parent), factory_(std::move(filterButton)) {
  // Qt's own resizing and clicking are switched off because the mouse handlers below do both, with
  // live previews and a sort on release.
  setSectionResizeMode(QHeaderView::Fixed);
  setSectionsClickable(false);
  setHighlightSections(false);
  setMouseTracking(true);
  setMinimumSectionSize(1);
  setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  // A Tab stop: Left and Right choose a column, Space or Enter sorts by it.
  setFocusPolicy(Qt::TabFocus);
  setAccessibleName(QStringLiteral("Trier par"));
  // The filter buttons and handles are plain children, so they have to be placed again when a
  // section changes size.
  connect(this, &QHeaderView::sectionResized, this, [this] { placeButtons(); });
  followTheme(this);
}

QSize JournalTableHeader::sizeHint() const { return {QHeaderView::sizeHint().width(), dp(kHeight)}; }

void JournalTableHeader::setColumns(const std::vector<JournalColumnDef>& defs, const std::vector<double>& widths) {
  // Compares which columns are shown and in what order, leaving widths out. A drag calls
  // setColumns for each preview, and thanks to this test the filter buttons and handles survive
  // it; they are rebuilt only when the set or order changes.
  const bool sameColumns = defs.size() == defs_.size() &&
                           std::equal(defs.begin(), defs.end(), defs_.begin(),
                                      [](const JournalColumnDef& a, const JournalColumnDef& b) { return a.column == b.column; });
  defs_ = defs;
  widths_ = widths;
  if (!sameColumns) {
    for (auto& [filter, button] : buttons_) delete button;
    buttons_.clear();
    for (ColumnResizeHandle* handle : handles_) delete handle;
    handles_.clear();
    for (int i = 0; i < static_cast<int>(defs_.size()); ++i) {
      handles_.push_back(new ColumnResizeHandle(*this, i));
      handles_.back()->show();
    }
    if (factory_) {
      for (const JournalColumnDef& def : defs_) {
        if (!def.filter) continue;
        // The factory may return null, in which case the column simply has no button.
        if (QWidget* button = factory_(*def.filter, this)) {
          buttons_.emplace_back(*def.filter, button);
          // A button reached by Tab brings its column into view.
          button->installEventFilter(this);
          button->show();
        }
      }
    }
  }
  placeButtons();
  if (QAccessible::isActive()) {
    for (ColumnResizeHandle* handle : handles_) {
      // Assistive tools are told the new value of each handle, since resolving the layout can
      // change several columns at once.
      QAccessibleValueChangeEvent changed(handle, handle->width());
      QAccessible::updateAccessibility(&changed);
    }
  }
  viewport()->update();
}

void JournalTableHeader::setSort(api::SortField field, api::SortDirection direction) {
  if (field == sortField_ && direction == sortDirection_) return;
  sortField_ = field;
  sortDirection_ = direction;
  viewport()->update();
}

QRect JournalTableHeader::columnBox(int section) const {
  if (section < 0 || section >= static_cast<int>(widths_.size())) return {};
  // The first section is wider than its column by the table's left padding, so its box starts
  // after that padding. The box's width comes from widths_, not from the section, which also
  // leaves the last section's right padding out.
  const int left = sectionViewportPosition(section) + (section == 0 ? static_cast<int>(std::lround(padLeft())) : 0);
  return {left, 0, static_cast<int>(std::lround(widths_[static_cast<std::size_t>(section)])), height()};
}

std::optional<int> JournalTableHeader::handleAt(int x) const {
  const int hit = dp(Theme::instance().density().touch ? 20 : kHandleWidth);
  for (int i = 0; i < static_cast<int>(widths_.size()); ++i) {
    const QRect box = columnBox(i);
    // The hit zone lies inside the column and ends at its right edge. With touch density at zoom
    // 1, a box from 0 with width 100 has right() 99, so x from 80 to 100 hits. When two zones
    // meet, the left column wins because the search starts there.
    if (x >= box.right() + 1 - hit && x <= box.right() + 1) return i;
  }
  return std::nullopt;
}

QWidget* JournalTableHeader::filterButtonOf(JournalFilter filter) const {
  for (const auto& [f, button] : buttons_) {
    if (f == filter) return button;
  }
  return nullptr;
}

// Collected in column order rather than in the order of creation, because applyWidths chains the
// Tab order from this list.
std::vector<QWidget*> JournalTableHeader::filterButtons() const {
  std::vector<QWidget*> found;
  for (int i = 0; i < static_cast<int>(defs_.size()); ++i) {
    if (const auto filter = defs_[static_cast<std::size_t>(i)].filter) {
      if (QWidget* button = filterButtonOf(*filter)) found.push_back(button);
    }
  }
  return found;
}

QRect JournalTableHeader::cursorBox() const {
  // The column's box above the header's bottom rule.
  return columnBox(cursor_).adjusted(0, 0, 0, -static_cast<int>(std::ceil(dpF(1.5))));
}

void JournalTableHeader::moveKeyCursor(int section) {
  // An index out of range, such as -1 when no column sorts, leaves the cursor where it was.
  if (section < 0 || section >= static_cast<int>(defs_.size())) return;
  cursor_ = section;
  // Where the ring goes, for those who look for it.
  setProperty("focusBox", cursorBox().translated(viewport()->pos()));
  setAccessibleDescription(defs_[static_cast<std::size_t>(section)].label);
  emit keyCursorMoved(section);
  viewport()->update();
}

bool JournalTableHeader::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::FocusIn) {
    for (int i = 0; i < static_cast<int>(defs_.size()); ++i) {
      const auto& filter = defs_[static_cast<std::size_t>(i)].filter;
      if (filter && filterButtonOf(*filter) == watched) emit keyCursorMoved(i);
    }
  }
  // The event is passed on, so the button still receives its focus.
  return QHeaderView::eventFilter(watched, event);
}

void JournalTableHeader::focusInEvent(QFocusEvent* event) {
  QHeaderView::focusInEvent(event);
  // The kept cursor may be stale: since the last focus the columns may have become fewer, or a
  // column without sorting may have taken that position.
  if (cursor_ < 0 || cursor_ >= static_cast<int>(defs_.size()) || !defs_[static_cast<std::size_t>(cursor_)].sort) {
    // The sorted column, else the first that sorts.
    int first = -1;
    for (int i = static_cast<int>(defs_.size()) - 1; i >= 0; --i) {
      const auto& sort = defs_[static_cast<std::size_t>(i)].sort;
      if (sort && (first < 0 || *sort == sortField_)) first = i;
      if (sort && *sort == sortField_) break;
    }
    moveKeyCursor(first);
  } else {
    // The chosen column into view again (the rows may have scrolled since).
    emit keyCursorMoved(cursor_);
  }
  viewport()->update();
}

void JournalTableHeader::focusOutEvent(QFocusEvent* event) {
  QHeaderView::focusOutEvent(event);
  viewport()->update();
}

void JournalTableHeader::keyPressEvent(QKeyEvent* event) {
  const int step = event->key() == Qt::Key_Right ? 1 : event->key() == Qt::Key_Left ? -1 : 0;
  if (step != 0) {
    // The next column that sorts that way; none past the ends.
    for (int i = cursor_ + step; i >= 0 && i < static_cast<int>(defs_.size()); i += step) {
      if (defs_[static_cast<std::size_t>(i)].sort) {
        moveKeyCursor(i);
        break;
      }
    }
    // Accepted even when no further column sorts, so Left and Right at the ends do not reach a
    // parent widget.
    event->accept();
    return;
  }
  if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    if (cursor_ >= 0 && cursor_ < static_cast<int>(defs_.size())) {
      if (const auto sort = defs_[static_cast<std::size_t>(cursor_)].sort) emit sortRequested(*sort);
    }
    event->accept();
    return;
  }
  // Other keys are left to the parent widgets.
  event->ignore();
}

// Puts the child widgets and the focus box back over their columns. It has to run after a change
// of widths, a section resize or a horizontal scroll, as columnBox depends on both the widths and
// the scroll offset.
void JournalTableHeader::placeButtons() {
  if (cursor_ >= 0 && cursor_ < static_cast<int>(defs_.size())) {
    setProperty("focusBox", cursorBox().translated(viewport()->pos()));
  }
  const int hit = dp(Theme::instance().density().touch ? 20 : kHandleWidth);
  for (ColumnResizeHandle* handle : handles_) {
    const QRect box = columnBox(handle->section());
    handle->setGeometry(box.right() + 1 - hit, 0, hit, height());
  }
  for (auto& [filter, button] : buttons_) {
    for (int i = 0; i < static_cast<int>(defs_.size()); ++i) {
      if (defs_[static_cast<std::size_t>(i)].filter != filter) continue;
      const QRect box = columnBox(i);
      const QSize size = button->sizeHint();
      // The button ends 10 zoomed units before the column's right edge, which leaves room for the
      // handle, and is centred vertically.
      button->setGeometry(box.right() + 1 - dp(10) - size.width(), (height() - size.height()) / 2, size.width(),
                          size.height());
    }
  }
}

void JournalTableHeader::paintSection(QPainter* painter, const QRect&, int logicalIndex) const {
  if (logicalIndex < 0 || logicalIndex >= static_cast<int>(defs_.size())) return;
  const JournalColumnDef& def = defs_[static_cast<std::size_t>(logicalIndex)];
  const AppPalette& p = pal();
  const QRect box = columnBox(logicalIndex);
  const bool sorted = def.sort && *def.sort == sortField_;
  // Room kept at the right: 38 units for a column with a filter (10 of margin, 24 for the button,
  // 4 of gap), otherwise 12, the same gap the row delegate leaves.
  const double rightPad = dpF(def.filter ? 10 + 24 + 4 : 12);
  QRectF content(box.left(), 0, box.width() - rightPad, height());
  painter->save();
  QFont font = fontOf(TextToken::caps);
  painter->setFont(font);
  const QColor ink = rgba(sorted ? p.primary : p.textSecondary);
  const QString text = QLocale(QLocale::French).toUpper(def.label);
  const QFontMetricsF metrics(font);
  const double arrow = sorted ? dpF(13 + 2) : 0;
  // The arrow's room is taken off before the text is measured, so a long label is elided and the
  // arrow stays visible. At zoom 1, a sorted column 150 wide with a filter has 112 of content and
  // at most 97 for text. The extra 1 keeps rounding from eliding a label that fits.
  const double textWidth = std::min(metrics.horizontalAdvance(text) + 1, std::max(0.0, content.width() - arrow));
  double x = def.endAligned ? content.right() - textWidth - arrow : content.left();
  painter->setPen(ink);
  painter->drawText(QRectF(x, 0, textWidth, height()), Qt::AlignLeft | Qt::AlignVCenter,
                    metrics.elidedText(text, Qt::ElideRight, textWidth));
  if (sorted) {
    const double size = dpF(13);
    paintJournalGlyph(*painter,
                      sortDirection_ == api::SortDirection::ascending ? JournalGlyph::arrowUp : JournalGlyph::arrowDown,
                      QRectF(x + textWidth + dpF(2), height() / 2.0 - size / 2, size, size), rgba(p.primary));
  }
  // The resize handle: a line along the column's right edge.
  const bool handleHot = hoveredHandle_ == logicalIndex || (drag_ && drag_->section == logicalIndex);
  const bool showLine = handleHot || hovered_ || Theme::instance().density().touch;
  if (showLine) {
    const double lineX = box.right() + 1 - dpF(Theme::instance().density().touch ? 9 : 5);
    painter->setPen(QPen(rgba(handleHot ? p.primary : p.border), dpF(1.5)));
    painter->drawLine(QPointF(lineX, dpF(9)), QPointF(lineX, height() - dpF(9)));
  }
  painter->restore();
}

void JournalTableHeader::paintEvent(QPaintEvent* event) {
  {
    // This painter's block ends before the base class paints, since a widget cannot have two
    // active painters at once. The fill also covers the area beyond the last section.
    QPainter painter(viewport());
    painter.fillRect(viewport()->rect(), rgba(pal().surface));
  }
  QHeaderView::paintEvent(event);
  QPainter painter(viewport());
  painter.setPen(QPen(rgba(pal().rule), dpF(1.5)));
  const double y = height() - dpF(0.75);
  painter.drawLine(QPointF(0, y), QPointF(width(), y));
  if (hasFocus() && cursor_ >= 0 && cursor_ < static_cast<int>(defs_.size())) {
    // The ring along the chosen column's box, inside the header.
    const double reach = focusRingReach();
    paintFocusRing(painter, QRectF(cursorBox()).adjusted(reach, reach, -reach, -reach), rgba(pal().focus));
  }
}

void JournalTableHeader::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QHeaderView::mousePressEvent(event);
  const int x = static_cast<int>(event->position().x());
  // The handle is tested first, so a press near a column's edge starts a resize and does not sort.
  if (const auto section = handleAt(x)) {
    drag_ = Drag{*section, x, widths_[static_cast<std::size_t>(*section)]};
  } else {
    pressedSection_ = logicalIndexAt(x);
  }
  event->accept();
}

void JournalTableHeader::mouseMoveEvent(QMouseEvent* event) {
  const int x = static_cast<int>(event->position().x());
  if (drag_) {
    drag_->moved = true;
    const JournalColumnDef& def = defs_[static_cast<std::size_t>(drag_->section)];
    // Computed from the width at the press, not from the last preview, so errors do not add up:
    // pressed at x = 200 on a column of 120 pixels, a pointer at 230 asks for 150.
    emit previewRequested(def.column, drag_->startWidth + (x - drag_->startX));
    event->accept();
    return;
  }
  const auto handle = handleAt(x);
  if (handle != hoveredHandle_) {
    hoveredHandle_ = handle;
    viewport()->update();
  }
  setCursor(handle ? Qt::SplitHCursor
                   : (logicalIndexAt(x) >= 0 && defs_[static_cast<std::size_t>(logicalIndexAt(x))].sort
                          ? Qt::PointingHandCursor
                          : Qt::ArrowCursor));
  setToolTip(handle ? QStringLiteral("Redimensionner · Double-clic : largeur automatique") : QString());
  event->accept();
}

void JournalTableHeader::mouseReleaseEvent(QMouseEvent* event) {
  const int x = static_cast<int>(event->position().x());
  if (drag_) {
    const bool moved = drag_->moved;
    drag_.reset();
    // A press and release without a move commits nothing, so a plain click on the edge does not
    // turn the resolved width into a stored one.
    if (moved) emit commitRequested();
    viewport()->update();
  } else if (pressedSection_) {
    const int section = logicalIndexAt(x);
    // Sorts when the release is over the section that was pressed; sliding to another column
    // cancels the click.
    if (section == *pressedSection_ && section >= 0 && section < static_cast<int>(defs_.size())) {
      if (const auto sort = defs_[static_cast<std::size_t>(section)].sort) emit sortRequested(*sort);
    }
  }
  pressedSection_.reset();
  event->accept();
}

// Qt sends this event in place of the second press. On a handle it asks for the automatic width;
// elsewhere it is swallowed, and as no pressed section is recorded, the release that follows does
// not sort a second time.
void JournalTableHeader::mouseDoubleClickEvent(QMouseEvent* event) {
  if (const auto section = handleAt(static_cast<int>(event->position().x()))) {
    drag_.reset();
    emit autoWidthRequested(defs_[static_cast<std::size_t>(*section)].column);
  }
  event->accept();
}

void JournalTableHeader::enterEvent(QEnterEvent* event) {
  // While the pointer is over the header, paintSection shows the resize lines of the columns.
  hovered_ = true;
  emit hoverChanged(true);
  viewport()->update();
  QHeaderView::enterEvent(event);
}

void JournalTableHeader::leaveEvent(QEvent* event) {
  hovered_ = false;
  hoveredHandle_.reset();
  emit hoverChanged(false);
  viewport()->update();
  QHeaderView::leaveEvent(event);
}

// ---------------------------------------------------------------- rows

JournalRowDelegate::JournalRowDelegate(ProcedureTable& table) : QStyledItemDelegate(&table), table_(table) {}

QSize JournalRowDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
  // The height matches the vertical header's section size set by the table, and both follow the
  // theme's density.
  return {dp(100), dp(Theme::instance().density().row)};
}

void JournalRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const api::ProcedureRecord* record = table_.journalModel().recordAt(index.row());
  if (!record) return;
  const AppPalette& p = pal();
  const int row = index.row();
  Argb fill = p.surface;
  // Selection wins over hover, and hover over the stripe on odd rows.
  if (table_.isSelectedRow(row)) {
    fill = p.selection;
  } else if (table_.hoveredRow() == row) {
    fill = p.hover;
  } else if (row % 2 == 1) {
    fill = p.stripe();
  }
  painter->save();
  const QRect rect = option.rect;
  const QColor fillColour = rgba(fill);
  // A translucent fill gets the surface colour underneath, so it blends with that and not with
  // whatever was painted there before.
  if (fillColour.alpha() != 255) painter->fillRect(rect, rgba(p.surface));
  painter->fillRect(rect, fillColour);
  // The bottom border, one pixel: a filled rectangle costs far less than a stroked line.
  painter->fillRect(QRect(rect.left(), rect.bottom(), rect.width(), 1), rgba(p.border));
  const int last = table_.journalModel().columnCount() - 1;
  QRectF box(rect);
  box.setBottom(box.bottom() - 1);
  // The outer columns carry the table's padding inside their sections, as applyWidths adds it
  // there. Taking it off again here lines the content up with the header's columnBox.
  if (index.column() == 0) {
    // The warning bar is painted at the row's very edge, within the left padding, so it does not
    // shift the cell's content.
    if (record->follow_up_status == api::FollowUpStatus::overdue) {
      painter->fillRect(QRectF(rect.left(), rect.top(), dpF(3), rect.height()), rgba(p.warning));
    }
    box.setLeft(box.left() + dpF(kJournalTablePaddingLeft));
  }
  if (index.column() == last) box.setRight(box.right() - dpF(kJournalTablePaddingRight));
  box.setRight(box.right() - dpF(12));
  const auto column = static_cast<JournalTableColumn>(index.data(JournalTableModel::kColumnRole).toInt());
  JournalCells::paintCell(*painter, box, *record, column);
  painter->restore();
}

// ---------------------------------------------------------------- table

ProcedureTable::ProcedureTable(JournalController& journal, JournalColumnsController& columns,
                               JournalTableHeader::FilterButtonFactory filterButton, QWidget* parent)
    : QTableView(parent), journal_(journal), columns_(columns) {
  setObjectName(QStringLiteral("journal.table"));
  model_ = new JournalTableModel(this);
  header_ = new JournalTableHeader(std::move(filterButton), this);
  setHorizontalHeader(header_);
  setModel(model_);
  setItemDelegate(new JournalRowDelegate(*this));
  verticalHeader()->hide();
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  verticalHeader()->setDefaultSectionSize(dp(Theme::instance().density().row));
  setShowGrid(false);
  setFrameShape(QFrame::NoFrame);
  setSelectionMode(QAbstractItemView::NoSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  setWordWrap(false);
  setTabKeyNavigation(false);
  setFocusPolicy(Qt::StrongFocus);
  // The keys move the selected row, which shows as such; the ring says they reach the table.
  new FocusRing(this, 2);
  setMouseTracking(true);
  viewport()->setCursor(Qt::PointingHandCursor);
  QPalette colours = palette();
  colours.setColor(QPalette::Base, rgba(pal().surface));
  setPalette(colours);

  connect(header_, &JournalTableHeader::sortRequested, this, [this](api::SortField field) { journal_.sortBy(field); });
  connect(header_, &JournalTableHeader::previewRequested, this, &ProcedureTable::previewWidth);
  connect(header_, &JournalTableHeader::commitRequested, this, &ProcedureTable::commit);
  connect(header_, &JournalTableHeader::autoWidthRequested, this, &ProcedureTable::autoWidth);
  connect(header_, &JournalTableHeader::resizeRequested, this, &ProcedureTable::resizeColumn);
  // At a viewport width of 500, a column whose box ends at right() = 559 scrolls the table by 560
  // - 500 = 60 pixels; one starting at -40 scrolls it back by 40.
  connect(header_, &JournalTableHeader::keyCursorMoved, this, [this](int section) {
    // The keyboard's column scrolled into view.
    const QRect box = header_->columnBox(section);
    QScrollBar* bar = horizontalScrollBar();
    if (box.left() < 0) {
      bar->setValue(bar->value() + box.left());
    } else if (box.right() >= viewport()->width()) {
      bar->setValue(bar->value() + box.right() + 1 - viewport()->width());
    }
  });
  // The header's child widgets do not move with its sections when the table scrolls, so they are
  // placed again.
  connect(horizontalScrollBar(), &QScrollBar::valueChanged, header_, [this] { header_->placeButtons(); });
  connect(&journal_, &JournalController::changed, this, &ProcedureTable::followJournal);
  connect(&columns_, &JournalColumnsController::changed, this, &ProcedureTable::followLayout);
  // Row height, colours and pixel widths were computed from the old theme, so they are set anew
  // here.
  connect(&Theme::instance(), &Theme::changed, this, [this] {
    verticalHeader()->setDefaultSectionSize(dp(Theme::instance().density().row));
    QPalette themed = palette();
    themed.setColor(QPalette::Base, rgba(pal().surface));
    setPalette(themed);
    applyWidths();
    viewport()->update();
  });
  // The layout goes first: followJournal may call applyWidths, which needs the column definitions
  // set here.
  followLayout();
  followJournal();
}

// Compared by id, not by position, so the highlight stays with its record when a new listing moves
// it to another row.
bool ProcedureTable::isSelectedRow(int row) const {
  const auto& selected = journal_.selectedId();
  const api::ProcedureRecord* record = model_->recordAt(row);
  return selected && record && record->id.view() == *selected;
}

void ProcedureTable::followJournal() {
  // A change with the same revision, for instance one that touches the sort or the selection
  // alone, skips the model reset and just refreshes the arrow and repaints.
  if (journal_.listingRevision() != revision_) {
    revision_ = journal_.listingRevision();
    // The rows change under the same scroll position.
    const int top = verticalScrollBar()->value();
    const int left = horizontalScrollBar()->value();
    model_->setRecords(&journal_.rows());
    applyWidths();
    // A scroll bar clamps the value to its range, so a shorter listing shows its end instead of
    // failing.
    verticalScrollBar()->setValue(top);
    horizontalScrollBar()->setValue(left);
  }
  header_->setSort(journal_.query().sort_field, journal_.query().sort_direction);
  viewport()->update();
}

JournalTableLayout ProcedureTable::shownLayout() {
  const JournalTableLayout& layout = columns_.layout();
  // A preview for a column that has been hidden meanwhile is dropped here, which is why this
  // method is not const.
  if (preview_ && !layout.isShown(preview_->first)) preview_.reset();
  return preview_ ? layout.withWidth(preview_->first, preview_->second) : layout;
}

void ProcedureTable::followLayout() {
  defs_ = visibleColumnDefs(shownLayout());
  // The model gets its columns before the widths are applied, since resizeSection needs the
  // sections to exist.
  model_->setColumns(columns_.layout().columns());
  applyWidths();
}

void ProcedureTable::applyWidths() {
  // Resizing sections can show or hide a scroll bar, which changes the viewport and leads back
  // here through resizeEvent; the flag stops that recursion.
  if (applyingWidths_) return;
  applyingWidths_ = true;
  const double zoom = dpF(1);
  // Layout units: a viewport of 1200 pixels at zoom 1.5 offers 800.
  const double available = viewport()->width() / zoom;
  resolved_ = resolveColumnWidths(defs_, shownLayout(), available);
  std::vector<double> widths;
  for (double w : resolved_.widths) widths.push_back(w * zoom);
  // The header needs the new widths before the sections are resized below, because sectionResized
  // triggers placeButtons, which reads them. The call may also replace the filter buttons, so the
  // Tab order is chained again afterwards.
  header_->setColumns(defs_, widths);
  // Tab goes as the eye does: the header's sorting, its filter buttons left to right,
  // then the rows.
  QWidget* previous = header_;
  for (QWidget* button : header_->filterButtons()) {
    setTabOrder(previous, button);
    previous = button;
  }
  setTabOrder(previous, this);
  const int last = static_cast<int>(widths.size()) - 1;
  for (int i = 0; i <= last; ++i) {
    double size = widths[static_cast<std::size_t>(i)];
    // Padding belongs to the outer sections; a lone column is both first and last and gets both.
    if (i == 0) size += dpF(kJournalTablePaddingLeft);
    if (i == last) size += dpF(kJournalTablePaddingRight);
    header_->resizeSection(i, static_cast<int>(std::lround(size)));
  }
  applyingWidths_ = false;
}

void ProcedureTable::previewWidth(JournalTableColumn column, double width) {
  // Pixels come in and layout units are stored: 180 at zoom 1.5 becomes 120. Nothing is reported
  // to onResize until commit.
  preview_ = std::make_pair(column, width / dpF(1));
  defs_ = visibleColumnDefs(shownLayout());
  applyWidths();
}

void ProcedureTable::commit() {
  if (!preview_) return;
  const auto [column, width] = *preview_;
  // Cleared before the callback, so a layout change it triggers is shown without the preview on
  // top. If the stored layout stays as it was, applyWidths below puts the old width back.
  preview_.reset();
  // The width is read back from a changed copy of the layout, so the callback receives the value
  // as the layout keeps it.
  const auto kept = columns_.layout().withWidth(column, width).widthOf(column);
  if (onResize && kept) onResize(column, *kept);
  applyWidths();
}

// Takes layout units from an accessible handle and stores them directly, without a preview.
void ProcedureTable::resizeColumn(JournalTableColumn column, double width) {
  const auto kept = columns_.layout().withWidth(column, width).widthOf(column);
  if (onResize && kept) onResize(column, *kept);
}

void ProcedureTable::autoWidth(JournalTableColumn column) {
  preview_.reset();
  if (onAutoWidth) onAutoWidth(column);
  applyWidths();
}

void ProcedureTable::paintEvent(QPaintEvent* event) {
  {
    QPainter painter(viewport());
    // Fills the area below the last row and beside the last column too, where the delegate does
    // not paint.
    painter.fillRect(event->rect(), rgba(pal().surface));
  }
  QTableView::paintEvent(event);
}

void ProcedureTable::resizeEvent(QResizeEvent* event) {
  QTableView::resizeEvent(event);
  applyWidths();
}

void ProcedureTable::keepVisible(int row) {
  const int rowHeight = verticalHeader()->defaultSectionSize();
  // A plain product works because the rows share one height and scrolling is per pixel. Row 12 at
  // height 40 spans 480 to 520; with a viewport of 400 at value 0, the bar moves to 120.
  const int offset = row * rowHeight;
  QScrollBar* bar = verticalScrollBar();
  if (offset < bar->value()) {
    bar->setValue(offset);
  } else if (offset + rowHeight > bar->value() + viewport()->height()) {
    bar->setValue(offset + rowHeight - viewport()->height());
  }
}

void ProcedureTable::keyPressEvent(QKeyEvent* event) {
  const int n = static_cast<int>(journal_.rows().size());
  std::optional<int> step;
  switch (event->key()) {
    case Qt::Key_Down: step = 1; break;
    case Qt::Key_Up: step = -1; break;
    case Qt::Key_PageDown: step = 10; break;
    case Qt::Key_PageUp: step = -10; break;
    // A step of n rows is long enough to reach past either end from wherever the selection stands.
    case Qt::Key_Home: step = -n; break;
    case Qt::Key_End: step = n; break;
    case Qt::Key_Return:
    case Qt::Key_Enter: {
      const auto& selected = journal_.selectedId();
      if (!selected) return event->ignore();
      journal_.open(*selected, this, [this](api::CallResult<void> opened) {
        if (!opened && onError) onError(opened.error());
      });
      return event->accept();
    }
    default: return event->ignore();
  }
  // Without a resulting row, the scroll position stays as it is.
  if (const auto row = journal_.moveSelection(*step)) keepVisible(*row);
  event->accept();
}

void ProcedureTable::focusInEvent(QFocusEvent* event) {
  QTableView::focusInEvent(event);
  // Reached by Tab after the header's last filter buttons, the rows show from their start
  // again: the date and the patient, not the columns those buttons scrolled to.
  if (event->reason() == Qt::TabFocusReason) horizontalScrollBar()->setValue(0);
}

void ProcedureTable::mousePressEvent(QMouseEvent* event) {
  const QModelIndex index = indexAt(event->position().toPoint());
  const api::ProcedureRecord* record = model_->recordAt(index.row());
  // A press below the last row gives row -1 and so no record; that and the other buttons keep Qt's
  // behaviour.
  if (event->button() != Qt::LeftButton || !record) return QTableView::mousePressEvent(event);
  setFocus(Qt::MouseFocusReason);
  // The id is copied before select: the record points into the journal's rows, which may be
  // replaced while the journal reacts.
  const std::string id = record->id.str();
  journal_.select(id);
  journal_.open(id, this, [this](api::CallResult<void> opened) {
    if (!opened && onError) onError(opened.error());
  });
  event->accept();
}

// Swallowed, since the first press has already selected and opened the record.
void ProcedureTable::mouseDoubleClickEvent(QMouseEvent* event) { event->accept(); }

void ProcedureTable::mouseMoveEvent(QMouseEvent* event) {
  const int row = indexAt(event->position().toPoint()).row();
  // Repaints on a change of row, not on each move; over the empty area the row is -1, which
  // matches no record.
  if (row != hoveredRow_) {
    hoveredRow_ = row;
    viewport()->update();
  }
  QTableView::mouseMoveEvent(event);
}

void ProcedureTable::leaveEvent(QEvent* event) {
  hoveredRow_ = -1;
  viewport()->update();
  QTableView::leaveEvent(event);
}

}  // namespace client::procedure_log
