// The journal as a table: a QTableView over the listing with one delegate painting the
// cells and the row colours; its header paints the column titles in capitals with the
// sort arrow, places the filter buttons and turns a drag on a column's right edge into a
// width preview, its release into a stored width and a double click into the automatic
// width. A reload keeps the scroll position, and the selection follows the entry's id.
#pragma once

#include <QtWidgets/qheaderview.h>
#include <QtWidgets/qstyleditemdelegate.h>
#include <QtWidgets/qtableview.h>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "modules/procedure_log/presentation/journal/table/journal_columns.h"

namespace client::procedure_log {

class JournalController;
class JournalColumnsController;
class JournalTableModel;
class ProcedureTable;

class JournalTableHeader;

// A column's resize handle as assistive technologies meet it: a slider over the column's
// width ("Largeur de la colonne …", "… px") that steps by 16. The header draws the handle
// and takes its pointer events; this widget only stands on it.
class ColumnResizeHandle : public QWidget {
  Q_OBJECT

 public:
  static constexpr double kStep = 16;

  ColumnResizeHandle(JournalTableHeader& header, int section);
  int section() const { return section_; }
  // The column's current width, clamped and rounded as a stored width.
  double width() const;
  // Asks for the width (clamped and rounded by the header's owner).
  void requestWidth(double width);

 private:
  JournalTableHeader& header_;
  int section_;
};

class JournalTableHeader : public QHeaderView {
  Q_OBJECT

 public:
  static constexpr double kHeight = 36;
  static constexpr double kHandleWidth = 10;

  // `filterButton` makes the button of a filterable column, as a child of the header.
  using FilterButtonFactory = std::function<QWidget*(JournalFilter filter, QWidget* parent)>;
  JournalTableHeader(FilterButtonFactory filterButton, QWidget* parent = nullptr);

  void setColumns(const std::vector<JournalColumnDef>& defs, const std::vector<double>& widths);
  void setSort(api::SortField field, api::SortDirection direction);
  bool hovered() const { return hovered_; }
  // The column's box in header coordinates, paddings left out.
  QRect columnBox(int section) const;
  // The section whose resize handle is under `x`, if any.
  std::optional<int> handleAt(int x) const;
  QWidget* filterButtonOf(JournalFilter filter) const;
  const std::vector<ColumnResizeHandle*>& resizeHandles() const { return handles_; }
  const JournalColumnDef& defAt(int section) const { return defs_[static_cast<std::size_t>(section)]; }
  double widthAt(int section) const { return widths_[static_cast<std::size_t>(section)]; }
  // Puts the filter buttons on their columns (after a resize or a horizontal scroll).
  void placeButtons();
  // The filter buttons, left to right.
  std::vector<QWidget*> filterButtons() const;
  // The column that the keyboard sorts by (Left, Right, then Space or Enter), while the
  // header has the focus; -1 before it first had it.
  int keyCursor() const { return cursor_; }
  QSize sizeHint() const override;

 signals:
  void sortRequested(api::SortField field);
  void previewRequested(JournalTableColumn column, double width);
  // A width asked through a resize handle's slider.
  void resizeRequested(JournalTableColumn column, double width);
  void commitRequested();
  void autoWidthRequested(JournalTableColumn column);
  void hoverChanged(bool hovered);
  // The keyboard's column moved, or its filter button took the focus: the owner scrolls
  // it into view.
  void keyCursorMoved(int section);

 protected:
  void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void moveKeyCursor(int section);
  QRect cursorBox() const;
  struct Drag {
    int section;
    int startX;
    double startWidth;
    bool moved = false;
  };

  FilterButtonFactory factory_;
  std::vector<JournalColumnDef> defs_;
  std::vector<double> widths_;
  std::vector<std::pair<JournalFilter, QWidget*>> buttons_;
  std::vector<ColumnResizeHandle*> handles_;
  api::SortField sortField_ = api::SortField::surgeryDate;
  api::SortDirection sortDirection_ = api::SortDirection::descending;
  bool hovered_ = false;
  std::optional<int> hoveredHandle_;
  std::optional<Drag> drag_;
  std::optional<int> pressedSection_;
  int cursor_ = -1;
};

class JournalRowDelegate : public QStyledItemDelegate {
  Q_OBJECT

 public:
  explicit JournalRowDelegate(ProcedureTable& table);
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

 private:
  ProcedureTable& table_;
};

class ProcedureTable : public QTableView {
  Q_OBJECT

 public:
  ProcedureTable(JournalController& journal, JournalColumnsController& columns,
                 JournalTableHeader::FilterButtonFactory filterButton, QWidget* parent = nullptr);

  JournalTableModel& journalModel() const { return *model_; }
  JournalTableHeader& journalHeader() const { return *header_; }
  int hoveredRow() const { return hoveredRow_; }
  bool isSelectedRow(int row) const;
  // The visible columns' resolved widths and the table's total width.
  const ResolvedWidths& resolved() const { return resolved_; }
  const std::optional<std::pair<JournalTableColumn, double>>& preview() const { return preview_; }

  // The resize handle's actions.
  void previewWidth(JournalTableColumn column, double width);
  void commit();
  void autoWidth(JournalTableColumn column);
  // Stores the width that the layout keeps for `width` (the handle's slider steps).
  void resizeColumn(JournalTableColumn column, double width);
  // What the page runs for a resize or an automatic width (through the columns controller).
  std::function<void(JournalTableColumn, double)> onResize;
  std::function<void(JournalTableColumn)> onAutoWidth;
  // A failed action's message.
  std::function<void(const api::CallError&)> onError;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void followJournal();
  void followLayout();
  void applyWidths();
  void keepVisible(int row);
  JournalTableLayout shownLayout();

  JournalController& journal_;
  JournalColumnsController& columns_;
  JournalTableModel* model_;
  JournalTableHeader* header_;
  std::optional<std::pair<JournalTableColumn, double>> preview_;
  ResolvedWidths resolved_;
  std::vector<JournalColumnDef> defs_;
  std::uint64_t revision_ = 0;
  int hoveredRow_ = -1;
  bool applyingWidths_ = false;
};

}  // namespace client::procedure_log
