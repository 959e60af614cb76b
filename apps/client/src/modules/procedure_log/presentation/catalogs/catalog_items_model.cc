/*
 * Serves borrowed item pointers to a list view: setItems swaps the whole vector inside a model
 * reset, and data gives Qt the label and hands the raw pointer to the delegate under ItemRole.
 */
#include "modules/procedure_log/presentation/catalogs/catalog_items_model.h"

#include <utility>

namespace client::procedure_log {

void CatalogItemsModel::setItems(std::vector<const api::CatalogItem*> items) {
  beginResetModel();
  items_ = std::move(items);
  endResetModel();
}

const api::CatalogItem* CatalogItemsModel::item(int row) const {
  // An invalid index has row -1, so it too ends in null, which data turns into an empty variant.
  if (row < 0 || row >= static_cast<int>(items_.size())) return nullptr;
  return items_[static_cast<std::size_t>(row)];
}

int CatalogItemsModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(items_.size());
}

QVariant CatalogItemsModel::data(const QModelIndex& index, int role) const {
  const api::CatalogItem* it = item(index.row());
  if (it == nullptr) return {};
  switch (role) {
    case Qt::DisplayRole: return it->label.empty() ? QStringLiteral("—") : QString::fromStdString(it->label);
    case Qt::ToolTipRole: return QString();
    case ItemRole: return QVariant::fromValue(static_cast<const void*>(it));
    default: return {};
  }
}

}  // namespace client::procedure_log
