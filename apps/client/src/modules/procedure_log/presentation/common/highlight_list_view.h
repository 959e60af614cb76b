// A list whose highlighted row (the model's `kHighlightedRole`) is moved by the owner:
// Down and Up ask for a move, Enter asks to open the highlighted row, and the highlighted
// row scrolls to the middle of the list in 120 ms. Rows lay out again when the width
// changes, as their heights follow it.
#pragma once

#include <QtCore/qpropertyanimation.h>
#include <QtWidgets/qlistview.h>

namespace client::procedure_log {

inline constexpr int kHighlightedRole = Qt::UserRole + 2;

class HighlightListView : public QListView {
  Q_OBJECT

 public:
  explicit HighlightListView(QWidget* parent = nullptr);
  void showHighlight(int row);
  // The same after the frame, once the rows have their heights, for the row highlighted then.
  void showHighlightSoon();
  // The highlighted row, -1 when none.
  int highlightedRow() const;

 signals:
  void moveRequested(int step);
  void openRequested(int row);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  QPropertyAnimation scroll_;
};

}  // namespace client::procedure_log
