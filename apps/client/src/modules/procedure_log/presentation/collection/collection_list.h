// The entries awaiting payment as one model and a delegate that paints its items: the
// headings that frame the matched rows ("Correspond à …", "Proche de …", "Autres
// interventions en attente") and one tile per entry (patient, date and labels, the
// matched amount's badge, what remains and the payment state). No widget per row.
#pragma once

#include <QtCore/qabstractitemmodel.h>
#include <QtWidgets/qstyleditemdelegate.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "api/records.h"
#include "design_system/feedback.h"

namespace client::procedure_log {

// One item of the list, worked out once per listing.
struct CollectionItem {
  QString heading;  // a heading when not empty, else a tile
  std::string procedureId;
  QString title;
  QString subtitle;
  struct Badge {
    QString label;
    BadgeTone tone = BadgeTone::neutral;
  };
  std::optional<Badge> badge;
  QString remaining;  // "Reste …", or "Montant dû inconnu" when `dueUnknown`
  bool dueUnknown = false;
  api::PaymentStatus status = api::PaymentStatus::unpaid;
};

// The tile of one row.
CollectionItem collectionTile(const api::CollectionRow& row);
// A heading and the list row it stands at, among the tiles.
struct CollectionHeading {
  int position = 0;
  QString text;
};
// Where the typed amount puts headings among the listing's tiles, in order.
std::vector<CollectionHeading> collectionHeadings(const api::CollectionListing& listing);
// The listing's tiles in order, with its headings where the typed amount puts them.
std::vector<CollectionItem> collectionItems(const api::CollectionListing& listing);
// The warning shown above the rows when an amount was typed and no row is near it.
std::optional<QString> collectionNoMatchNotice(const api::CollectionListing& listing);

// The listing's headings and tiles. A tile's texts are worked out when it is first shown
// or asked for, not when the listing arrives: thousands of rows wait behind a screenful.
class CollectionListModel : public QAbstractListModel {
  Q_OBJECT

 public:
  using QAbstractListModel::QAbstractListModel;

  void setListing(std::shared_ptr<const api::CollectionListing> listing,
                  const std::optional<std::string>& highlighted);
  // Only the highlight changed: the rows stay, two of them repaint.
  void setHighlighted(const std::optional<std::string>& highlighted);
  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  const CollectionItem& item(int row) const;
  // The listing's row behind a tile, none for a heading.
  const api::CollectionRow* rowAt(int row) const;
  // The row of an entry's tile, -1 when none.
  int rowOf(const std::optional<std::string>& procedureId) const;

 private:
  std::shared_ptr<const api::CollectionListing> listing_;
  std::vector<CollectionHeading> headings_;
  mutable std::vector<std::unique_ptr<CollectionItem>> items_;
  std::optional<std::string> highlighted_;
};

class CollectionTileDelegate : public QStyledItemDelegate {
  Q_OBJECT

 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  // Measures again from the next row on (new fonts).
  void forgetMeasures();

 private:
  struct Measures {
    double title = 0;
    double caption = 0;
    double caps = 0;
    double badge = 0;  // with an icon
    double plainBadge = 0;
  };
  const Measures& measures() const;
  double tileHeight(const api::CollectionRow& row) const;
  QSizeF badgeSize(const QString& label, AppIcon icon) const;
  double remainingWidth(const CollectionItem& item) const;
  void paintHeading(QPainter& painter, const QRectF& box, const QString& text) const;
  void paintTile(QPainter& painter, const QStyleOptionViewItem& option, const CollectionItem& item,
                 bool highlighted) const;
  mutable std::optional<Measures> measures_;
  mutable std::map<std::pair<QString, AppIcon>, QSizeF> badgeSizes_;
};

}  // namespace client::procedure_log
