// The journal on a narrow window: a list of cards painted by one delegate.
#pragma once

#include <QtWidgets/qlistview.h>
#include <QtWidgets/qstyleditemdelegate.h>

#include <cstdint>

namespace client::procedure_log {

class JournalController;
class JournalTableModel;

// Draws a whole card from the model's record at the index's row; a row without a record paints
// nothing.
class ProcedureCardDelegate : public QStyledItemDelegate {
  Q_OBJECT

 public:
  // Both are sizes before zoom, and together make the height of one row.
  static constexpr int kCardHeight = 112;
  static constexpr int kGap = 8;

  ProcedureCardDelegate(const JournalTableModel& model, QObject* parent);
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

 private:
  // Not owned. It must live as long as the delegate paints; the list is the parent of both.
  const JournalTableModel& model_;
};

class ProcedureList : public QListView {
  Q_OBJECT

 public:
  explicit ProcedureList(JournalController& journal, QWidget* parent = nullptr);
  JournalTableModel& journalModel() const { return *model_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void followJournal();
  JournalController& journal_;
  JournalTableModel* model_;
  // The listing revision the model now holds, or 0 while the list is hidden and its model empty.
  std::uint64_t revision_ = 0;
};

}  // namespace client::procedure_log
