// The user-list screen's rows as a list model: a view over the controller's filtered
// items, reset as a whole when they change; a delegate paints each row.
#pragma once

#include <QtCore/qabstractitemmodel.h>

#include <vector>

#include "api/records.h"

namespace client::procedure_log {

class CatalogItemsModel : public QAbstractListModel {
  Q_OBJECT

 public:
  enum Role { ItemRole = Qt::UserRole + 1 };

  using QAbstractListModel::QAbstractListModel;
  // Pointers into the store, valid until its next notification (which resets this model).
  void setItems(std::vector<const api::CatalogItem*> items);
  const api::CatalogItem* item(int row) const;

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;

 private:
  std::vector<const api::CatalogItem*> items_;
};

}  // namespace client::procedure_log
