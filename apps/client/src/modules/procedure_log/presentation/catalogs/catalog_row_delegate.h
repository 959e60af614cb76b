// Paints the user-list screen's rows, one view for the whole list: the code column, a
// tag's colour, the label, the official label or the linked acts, the usage with its
// badges, and the "Plus d'actions" button at the end, whose press (or Space on the current
// row) asks for the row's menu.
#pragma once

#include <QtWidgets/qstyleditemdelegate.h>

#include <functional>

#include "api/records.h"

namespace client::procedure_log {

class CatalogsController;

class CatalogRowDelegate : public QStyledItemDelegate {
  Q_OBJECT

 public:
  explicit CatalogRowDelegate(const CatalogsController& controller, QObject* parent = nullptr);

  // The row's parts as shown.
  struct Row {
    QString code;
    QString title;
    QString detail;
    QString usage;
    bool tag = false;
    bool archived = false;
    bool absent = false;
  };
  Row rowOf(const api::CatalogItem& item) const;
  // Whether the row shows a line under its title; rows are as high as their lines.
  int heightOf(const api::CatalogItem& item) const;
  // The "Plus d'actions" button in a row's rectangle.
  static QRect buttonRect(const QRect& row);

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

 signals:
  // The row's menu, to open at `globalPos`.
  void menuRequested(const QModelIndex& index, const QPoint& globalPos);

 protected:
  bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

 private:
  // The lines' heights, measured again at each change of theme or zoom.
  void measure();

  const CatalogsController& controller_;
  int body_ = 0;
  int caption_ = 0;
  int footer_ = 0;
};

}  // namespace client::procedure_log
