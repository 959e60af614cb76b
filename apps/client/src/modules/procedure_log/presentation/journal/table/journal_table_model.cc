/*
 * Adapts a borrowed list of records and an ordered list of columns to Qt's table interface. A cell
 * is found by using the row as an index into the records and the column as an index into the
 * visible columns; its text and tooltip then come from JournalCells. Both setters announce a model
 * reset, so attached views drop what they knew of the old rows and columns.
 */
#include "modules/procedure_log/presentation/journal/table/journal_table_model.h"

#include "modules/procedure_log/presentation/journal/table/journal_cells.h"
#include "modules/procedure_log/presentation/journal/table/journal_columns.h"

namespace client::procedure_log {

JournalTableModel::JournalTableModel(QObject* parent) : QAbstractTableModel(parent) {}

void JournalTableModel::setRecords(const std::vector<api::ProcedureRecord>* records) {
  // Resets even for the same pointer, since the vector behind it may hold other records by now.
  beginResetModel();
  records_ = records;
  endResetModel();
}

void JournalTableModel::setColumns(const std::vector<JournalTableColumn>& columns) {
  // An equal list returns early, so a change of width alone does not reset the view.
  if (columns == columns_) return;
  beginResetModel();
  columns_ = columns;
  endResetModel();
}

const api::ProcedureRecord* JournalTableModel::recordAt(int row) const {
  if (!records_ || row < 0 || row >= static_cast<int>(records_->size())) return nullptr;
  return &(*records_)[static_cast<std::size_t>(row)];
}

std::optional<int> JournalTableModel::rowOf(const std::string& id) const {
  if (!records_) return std::nullopt;
  for (std::size_t i = 0; i < records_->size(); ++i) {
    if ((*records_)[i].id.view() == id) return static_cast<int>(i);
  }
  return std::nullopt;
}

int JournalTableModel::rowCount(const QModelIndex& parent) const {
  // A flat table: a valid parent is a cell, and cells have no children.
  return parent.isValid() || !records_ ? 0 : static_cast<int>(records_->size());
}

int JournalTableModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(columns_.size());
}

QVariant JournalTableModel::data(const QModelIndex& index, int role) const {
  const api::ProcedureRecord* record = recordAt(index.row());
  // An invalid index has row -1, for which recordAt gives null, so it ends here too.
  if (!record || index.column() < 0 || index.column() >= columnCount()) return {};
  const JournalTableColumn column = columns_[static_cast<std::size_t>(index.column())];
  switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole: return JournalCells::text(*record, column).text;
    case Qt::ToolTipRole: {
      const QString tip = JournalCells::tooltip(*record, column);
      return tip.isEmpty() ? QVariant() : QVariant(tip);
    }
    // Tells the row delegate which column to paint, whatever its current position.
    case kColumnRole: return static_cast<int>(column);
    default: return {};
  }
}

QVariant JournalTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || section < 0 || section >= columnCount()) return {};
  if (role == Qt::DisplayRole) return journalColumnDef(columns_[static_cast<std::size_t>(section)]).label;
  return {};
}

}  // namespace client::procedure_log
