// The to-do list's rows as a model and a delegate that paints each row (the patient, the
// date and labels, the badges of its items and the amount still due) over a list view
// that moves the highlight with the arrow keys and opens with Enter.
#pragma once

#include <QtCore/qabstractitemmodel.h>
#include <QtWidgets/qstyleditemdelegate.h>

#include <map>
#include <memory>
#include <utility>
#include <optional>
#include <string>
#include <vector>

#include "api/records.h"
#include "design_system/feedback.h"
#include "modules/procedure_log/presentation/common/highlight_list_view.h"

namespace client::procedure_log {

// What one row shows, worked out once per listing.
struct TodoTileContent {
  std::string procedureId;
  QString title;
  QString subtitle;
  struct Badge {
    QString label;
    BadgeTone tone = BadgeTone::neutral;
    AppIcon icon = AppIcon::none;
  };
  std::vector<Badge> badges;
  QString amount;  // empty: none shown
};

// The tile of a row: in the ignored category one neutral badge per ignored item, else one
// per open item by severity, "À jour" without any; the amount due beside a payment item.
TodoTileContent tileOf(const api::AttentionRow& row, bool ignoredCategory);

class TodoListModel : public QAbstractListModel {
  Q_OBJECT

 public:
  enum Role { ContentRole = Qt::UserRole + 1, HighlightedRole = kHighlightedRole };
  using QAbstractListModel::QAbstractListModel;

  void setRows(std::vector<TodoTileContent> rows, const std::optional<std::string>& highlighted);
  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  const TodoTileContent& tile(int row) const { return rows_[static_cast<std::size_t>(row)]; }
  // The row of an entry, -1 when none.
  int rowOf(const std::optional<std::string>& procedureId) const;

 private:
  std::vector<TodoTileContent> rows_;
  std::optional<std::string> highlighted_;
};

class TodoTileDelegate : public QStyledItemDelegate {
  Q_OBJECT

 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  // The height of a tile laid out `width` wide.
  int heightFor(const TodoTileContent& tile, int width) const;
  // Measures again from the next row on (new fonts).
  void forgetMeasures();

 private:
  struct Layout;
  struct Measures {
    double title = 0;
    double caption = 0;
  };
  Layout layout(const TodoTileContent& tile, int width) const;
  const Measures& measures() const;
  QSizeF badgeSize(const TodoTileContent::Badge& badge) const;
  mutable std::optional<Measures> measures_;
  mutable std::map<std::pair<QString, AppIcon>, QSizeF> badgeSizes_;
};

}  // namespace client::procedure_log
