// The "Colonnes" menu of the journal's toolbar: shows and hides columns, moves them by
// dragging their grip (or Ctrl+Up, Ctrl+Down),
// clears width overrides and returns to the standard layout. Every change goes through
// the page's column-change action, which reports a failed write.
#pragma once

#include <QtCore/qpointer.h>

#include <functional>
#include <optional>
#include <vector>

#include "modules/procedure_log/presentation/journal/table/journal_columns_controller.h"
#include "design_system/actions.h"
#include "design_system/forms.h"
#include "design_system/overlays.h"
#include "modules/procedure_log/presentation/journal/table/journal_glyphs.h"


namespace client::procedure_log {

using ColumnChange = std::function<void(std::function<void(JournalColumnsController&, Reply<void>)>)>;

// The shown columns' rows, reordered by dragging a row's grip: the lifted row follows the
// pointer inside the list, the others make room, and the drop moves the column to the
// row's final place.
class ShownColumnsList : public QWidget {
  Q_OBJECT

 public:
  using Move = std::function<void(int from, int to, bool byKey)>;
  ShownColumnsList(Move move, QWidget* parent = nullptr);
  void addRow(QWidget* row);
  QWidget* row(int position) const {
    return position >= 0 && position < static_cast<int>(rows_.size()) ? rows_[static_cast<std::size_t>(position)] : nullptr;
  }
  void startDrag(int row, double globalY);
  void dragTo(double globalY);
  void drop();
  void moveByKey(int from, int to);
  // Where the lifted row would land, while one is.
  std::optional<int> dropIndex() const;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  struct Drag {
    int from;
    double startY;
    double offset;
  };
  int rowHeight() const;
  void place();

  Move move_;
  std::vector<QWidget*> rows_;
  std::optional<Drag> drag_;
};

class JournalColumnsMenu : public GlyphButton {
  Q_OBJECT

 public:
  JournalColumnsMenu(JournalColumnsController& columns, ColumnChange change, QWidget* parent = nullptr);
  AppMenu* menu() const { return menu_; }
  // Builds the panel's rows again from the layout.
  void rebuild();
  // The most the columns' scrolling body takes in a window of `windowHeight` pixels.
  static int bodyHeightCap(int windowHeight);

 private:
  JournalColumnsController& columns_;
  ColumnChange change_;
  QPointer<AppMenu> menu_;
  bool rebuildQueued_ = false;
};

}  // namespace client::procedure_log
