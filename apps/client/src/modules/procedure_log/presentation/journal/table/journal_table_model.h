// The journal's rows as a table model: one row per record of the listing, one column per
// visible column of the layout. The records stay with the controller; the model is reset
// whenever the controller applies a new listing.
#pragma once

#include <QtCore/qabstractitemmodel.h>

#include <optional>
#include <string>
#include <vector>

#include "api/records.h"
#include "modules/procedure_log/domain/journal_table_layout.h"

namespace client::procedure_log {

class JournalTableModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  static constexpr int kColumnRole = Qt::UserRole + 1;

  explicit JournalTableModel(QObject* parent = nullptr);

  // `records` must outlive the next `setRecords`.
  void setRecords(const std::vector<api::ProcedureRecord>* records);
  void setColumns(const std::vector<JournalTableColumn>& columns);
  const std::vector<JournalTableColumn>& columns() const { return columns_; }
  const api::ProcedureRecord* recordAt(int row) const;
  std::optional<int> rowOf(const std::string& id) const;

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

 private:
  const std::vector<api::ProcedureRecord>* records_ = nullptr;
  std::vector<JournalTableColumn> columns_;
};

}  // namespace client::procedure_log
