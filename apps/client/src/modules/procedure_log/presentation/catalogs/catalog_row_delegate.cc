/*
 * Measures and draws the list's rows from the item pointer that each index carries. rowOf turns an
 * item into display strings, heightOf adds up the cached line heights, and paint stacks the same
 * lines from the top, so a change to one layout must be made in the other. buttonRect serves both
 * paint and editorEvent, which keeps the clickable area on the drawn button. The cached heights
 * are filled by measure in the constructor and on each theme change.
 */
#include "modules/procedure_log/presentation/catalogs/catalog_row_delegate.h"

#include <QtGui/qcursor.h>
#include <QtGui/qevent.h>
#include <QtGui/qpainter.h>
#include <QtWidgets/qabstractitemview.h>

#include <algorithm>
#include <cmath>

#include "design_system/display_zoom.h"
#include "design_system/feedback.h"
#include "design_system/focus_ring.h"
#include "design_system/icons.h"
#include "design_system/widget_support.h"
#include "l10n/generated/app_localizations.h"
#include "modules/procedure_log/presentation/catalogs/catalog_items_model.h"
#include "modules/procedure_log/presentation/catalogs/catalogs_controller.h"

namespace client::procedure_log {

namespace {

// The row's measures, in logical pixels.
constexpr int kPadX = 12;
constexpr int kPadY = 10;
constexpr int kCodeWidth = 80;
constexpr int kGap = 12;
constexpr int kSwatch = 12;
constexpr int kButton = 32;

const QString kArchived = QStringLiteral("Archivé");
const QString kAbsent = QStringLiteral("Absent de la CCAM en vigueur");

// The model wraps the pointer as const void*, so it must be unwrapped as exactly that type. An
// invalid index gives an empty variant and therefore null, which sizeHint and paint check for.
const api::CatalogItem* itemAt(const QModelIndex& index) {
  return static_cast<const api::CatalogItem*>(index.data(CatalogItemsModel::ItemRole).value<const void*>());
}

int lineHeight(TextToken token) { return QFontMetrics(fontOf(token)).height(); }

}  // namespace

CatalogRowDelegate::CatalogRowDelegate(const CatalogsController& controller, QObject* parent)
    : QStyledItemDelegate(parent), controller_(controller) {
  // Without this first measure the heights would stay 0 until a theme change, and rows would be
  // laid out too low.
  measure();
  connect(&Theme::instance(), &Theme::changed, this, &CatalogRowDelegate::measure);
}

void CatalogRowDelegate::measure() {
  body_ = lineHeight(TextToken::body);
  caption_ = lineHeight(TextToken::caption);
  // The footer holds both the usage text and the badges, so it takes the taller of the two. The
  // badge height is rounded up: 19.2 becomes 20, not 19.
  footer_ = std::max(caption_, static_cast<int>(std::ceil(AppBadge::sizeFor(kAbsent, AppIcon::warning).height())));
}

CatalogRowDelegate::Row CatalogRowDelegate::rowOf(const api::CatalogItem& item) const {
  const AppLocalizations& fr = AppLocalizations::fr();
  Row row;
  row.code = QString::fromStdString(item.code.value_or(std::string()));
  row.title = item.label.empty() ? QStringLiteral("—") : QString::fromStdString(item.label);
  // An official label wins over linked acts. Linked acts give a detail line only if at least one
  // code can be resolved, so an item with unresolved ids keeps an empty detail.
  if (item.official_label) {
    row.detail = fr.actOfficialLabel(QString::fromStdString(*item.official_label));
  } else if (!item.act_ids.empty()) {
    const QStringList codes = controller_.linkedCodes(item);
    if (!codes.isEmpty()) row.detail = fr.surgeryTypeActsSummary(codes.join(QStringLiteral(", ")));
  }
  row.usage = fr.catalogUsage(item.usage_count);
  row.tag = item.kind == api::CatalogKind::tag;
  row.archived = item.archived;
  // An unknown in_force shows no badge; only a known false does.
  row.absent = item.in_force.has_value() && !*item.in_force;
  return row;
}

int CatalogRowDelegate::heightOf(const api::CatalogItem& item) const {
  // Must agree with the cases in which rowOf fills detail, or paint would draw a line the row has
  // no room for.
  const bool detail = item.official_label.has_value() || !controller_.linkedCodes(item).isEmpty();
  // If dp(n) is n, with body 20, caption 16 and footer 20, a row with detail has 20 + 2 + 16 + 4 +
  // 20 = 62 of text and is 2 * 10 + 62 = 82 high; without detail it is 64.
  const int texts = body_ + (detail ? dp(2) + caption_ : 0) + dp(4) + footer_;
  return 2 * dp(kPadY) + std::max(texts, dp(kButton));
}

QRect CatalogRowDelegate::buttonRect(const QRect& row) {
  // QRect::right() is the last pixel inside, hence the + 1. If dp(n) is n, a row from 0 with width
  // 400 puts the button at 400 - 12 - 32 = 356, leaving 12 free after it.
  return {row.right() + 1 - dp(kPadX) - dp(kButton), row.top() + dp(kPadY) - dp(6), dp(kButton), dp(kButton)};
}

QSize CatalogRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const api::CatalogItem* item = itemAt(index);
  return {option.rect.width(), item ? heightOf(*item) : 0};
}

void CatalogRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const api::CatalogItem* item = itemAt(index);
  if (item == nullptr) return;
  const Row row = rowOf(*item);
  const AppPalette& p = pal();
  const QRect box = option.rect;
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);

  // A rule under every row but the last.
  if (index.row() + 1 < index.model()->rowCount()) {
    // The half pixel centres the 1-wide pen on the row's last pixel line, so antialiasing does not
    // spread it over two.
    painter->setPen(QPen(rgba(p.border), 1));
    painter->drawLine(QPointF(box.left(), box.bottom() + 0.5), QPointF(box.right() + 1, box.bottom() + 0.5));
  }

  int x = box.left() + dp(kPadX);
  const int top = box.top() + dp(kPadY);
  if (!row.code.isEmpty()) {
    QFont code = fontOf(TextToken::code);
    code.setWeight(QFont::DemiBold);
    painter->setFont(code);
    painter->setPen(rgba(p.primary));
    const QRect cell(x, top, dp(kCodeWidth), body_);
    painter->drawText(cell, Qt::AlignLeft | Qt::AlignVCenter,
                      QFontMetrics(code).elidedText(row.code, Qt::ElideRight, cell.width()));
    // Title, detail and footer all start after the code column; a row without a code starts them
    // at the left padding instead.
    x += dp(kCodeWidth) + dp(kGap);
  }
  const QRect button = buttonRect(box);
  const int right = button.left() - dp(8);
  if (row.tag) {
    // Centred on the title line: a 12-high swatch in a 20-high line starts 4 below its top.
    const QRectF swatch(x, top + (body_ - dp(kSwatch)) / 2.0, dp(kSwatch), dp(kSwatch));
    painter->setPen(Qt::NoPen);
    painter->setBrush(rgba(p.tags.of(item->color)));
    painter->drawRoundedRect(swatch, dpF(3), dpF(3));
    x += dp(kSwatch) + dp(8);
  }

  int y = top;
  const QFont body = fontOf(TextToken::body);
  painter->setFont(body);
  painter->setPen(rgba(row.archived ? p.textMuted : p.text));
  painter->drawText(QRect(x, y, right - x, body_), Qt::AlignLeft | Qt::AlignVCenter,
                    QFontMetrics(body).elidedText(row.title, Qt::ElideRight, right - x));
  y += body_;
  // Only the title is indented past the swatch; the detail and the footer go back to the swatch's
  // left edge.
  if (row.tag) x -= dp(kSwatch) + dp(8);

  const QFont caption = fontOf(TextToken::caption);
  if (!row.detail.isEmpty()) {
    y += dp(2);
    painter->setFont(caption);
    painter->setPen(rgba(p.textMuted));
    painter->drawText(QRect(x, y, right - x, caption_), Qt::AlignLeft | Qt::AlignVCenter,
                      QFontMetrics(caption).elidedText(row.detail, Qt::ElideRight, right - x));
    y += caption_;
  }

  // The usage, then the badges, 6 apart.
  y += dp(4);
  const int footer = footer_;
  painter->setFont(caption);
  painter->setPen(rgba(p.textMuted));
  const int usageWidth = QFontMetrics(caption).horizontalAdvance(row.usage);
  painter->drawText(QRect(x, y, std::min(usageWidth, right - x), footer), Qt::AlignLeft | Qt::AlignVCenter, row.usage);
  // Uses the full usage width even when the text was given less, so badges find no room left and
  // are skipped.
  double bx = x + usageWidth + dp(6);
  auto badge = [&](const QString& label, BadgeTone tone, AppIcon icon) {
    const QSizeF size = AppBadge::sizeFor(label, icon);
    // A badge shrinks to the space left and is dropped at 24 or less. If dp(n) is n, right is 300
    // and bx is 260, a 90-wide badge is painted 40 wide; bx then becomes 306 and the next badge is
    // skipped.
    const double width = std::min(size.width(), right - bx);
    if (width <= dp(24)) return;
    AppBadge::paint(*painter, QRectF(bx, y + (footer - size.height()) / 2.0, width, size.height()), label, tone, icon);
    bx += width + dp(6);
  };
  // The archived badge comes first, so it gets the space first when both apply.
  if (row.archived) badge(kArchived, BadgeTone::neutral, AppIcon::none);
  if (row.absent) badge(kAbsent, BadgeTone::warning, AppIcon::warning);

  // "Plus d'actions": a round hover under the pointer.
  const auto* view = qobject_cast<const QAbstractItemView*>(option.widget);
  // State_MouseOver covers the whole row, so the pointer is also tested against the button, in
  // viewport coordinates like option.rect.
  const bool hovered = view && (option.state & QStyle::State_MouseOver) &&
                       button.contains(view->viewport()->mapFromGlobal(QCursor::pos()));
  if (hovered) {
    painter->setPen(Qt::NoPen);
    painter->setBrush(rgba(p.hover));
    painter->drawEllipse(QRectF(button));
  }
  const double icon = std::min(dpF(kButton) * 0.56, dpF(20));
  AppIcons::paint(*painter, AppIcon::more,
                  QRectF(button.center().x() + 0.5 - icon / 2, button.center().y() + 0.5 - icon / 2, icon, icon), icon,
                  rgba(p.textSecondary));
  if ((option.state & QStyle::State_HasFocus) && view && view->hasFocus()) {
    // The ring along the row's edge, its gap inside on the row's own fill.
    const double reach = focusRingReach();
    paintFocusRing(*painter, QRectF(box).adjusted(reach, reach, -reach, -reach), rgba(p.focus));
  }
  painter->restore();
}

bool CatalogRowDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                     const QModelIndex& index) {
  const auto* view = qobject_cast<const QAbstractItemView*>(option.widget);
  // Without a view there is no viewport to place the menu from, so the base class handles the
  // event.
  if (view == nullptr) return QStyledItemDelegate::editorEvent(event, model, option, index);
  const QRect button = buttonRect(option.rect);
  const QPoint under = view->viewport()->mapToGlobal(button.bottomLeft());
  switch (event->type()) {
    case QEvent::MouseButtonRelease: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      if (mouse->button() == Qt::LeftButton && button.contains(mouse->position().toPoint())) {
        emit menuRequested(index, under);
        // True tells the view that the event is consumed; the false below leaves other releases to
        // the view's own handling.
        return true;
      }
      return false;
    }
    case QEvent::KeyPress: {
      // Enter activates the row and the menu key asks for a context menu: the page handles both.
      if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Space) {
        emit menuRequested(index, under);
        return true;
      }
      return false;
    }
    default: return QStyledItemDelegate::editorEvent(event, model, option, index);
  }
}

}  // namespace client::procedure_log
