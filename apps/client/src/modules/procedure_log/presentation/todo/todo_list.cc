/*
 * Turns the core's attention rows into tiles of ready texts and badges, serves them through a flat
 * list model and paints them. The texts are formatted when the rows are set, so painting only has
 * to measure, elide and draw. The size hint and the painting share one layout function, which
 * keeps the badges inside the height reserved for them. Font heights and badge sizes are cached in
 * the delegate, so whoever changes the fonts or the zoom has to call forgetMeasures() before the
 * rows are laid out again.
 */
#include "modules/procedure_log/presentation/todo/todo_list.h"

#include <QtGui/qpainter.h>
#include <QtWidgets/qabstractitemview.h>

#include <algorithm>

#include "client_foundation/formatting/formats.h"
#include "design_system/display_zoom.h"
#include "design_system/widget_support.h"
#include "modules/procedure_log/presentation/labels/procedure_log_labels.h"
#include "modules/procedure_log/presentation/common/patient_name.h"
#include "modules/procedure_log/presentation/todo/todo_labels.h"

namespace client::procedure_log {

namespace {

BadgeTone toneOf(api::ComplianceSeverity severity) {
  switch (severity) {
    case api::ComplianceSeverity::danger: return BadgeTone::danger;
    case api::ComplianceSeverity::warning: return BadgeTone::warning;
    case api::ComplianceSeverity::info: break;
  }
  return BadgeTone::neutral;
}

// Unscaled lengths: each use passes through dpF, so they follow the display zoom.
constexpr double kPadX = 12;
constexpr double kPadY = 10;
constexpr double kBadgeGap = 4;

}  // namespace

TodoTileContent tileOf(const api::AttentionRow& row, bool ignoredCategory) {
  // Both helpers are built at the first call and shared by the later ones, as this runs for every
  // row of a listing.
  static const AppFormats formats = AppFormats::of();
  static const ProcedureLogLabels labels = ProcedureLogLabels::of();
  const api::ProcedureRecord& entry = row.procedure;
  TodoTileContent tile;
  tile.procedureId = entry.id.str();
  tile.title = patientName(QString::fromStdString(entry.input.patient_last_name),
                           QString::fromStdString(entry.input.patient_first_name));
  std::vector<QString> surgeries;
  for (const api::SurgeryLabel& s : entry.labels.surgeries) surgeries.push_back(labels.surgeryLabel(s));
  std::vector<QString> pathologies;
  for (const std::string& p : entry.labels.pathologies) pathologies.push_back(QString::fromStdString(p));
  tile.subtitle = joinedNonEmpty({shownDate(formats, entry.input.surgery_date),
                                  joinedNonEmpty(surgeries, QStringLiteral(", ")),
                                  joinedNonEmpty(pathologies, QStringLiteral(", "))},
                                 QStringLiteral(" · "));
  // One of the two lists feeds the badges; in the ignored category the severity is dropped and
  // each badge is neutral.
  const std::vector<api::AttentionItem>& items = ignoredCategory ? row.ignored_items : row.open_items;
  for (const api::AttentionItem& item : items)
    tile.badges.push_back({TodoLabels::todoItem(item), ignoredCategory ? BadgeTone::neutral : toneOf(item.severity)});
  if (tile.badges.empty()) tile.badges.push_back({QStringLiteral("À jour"), BadgeTone::success, AppIcon::check});
  // This looks at the open items whatever the category, so a payment item that was ignored shows
  // no amount. An entry owing 4500 cents with just a coding item open shows none either.
  const bool paymentDue = std::any_of(row.open_items.begin(), row.open_items.end(), [](const api::AttentionItem& i) {
    return i.kind == api::AttentionKind::payment;
  });
  if (paymentDue && entry.payment_summary.outstanding_cents > 0)
    tile.amount = formats.money(entry.payment_summary.outstanding_cents);
  return tile;
}

// ---------------------------------------------------------------- model

void TodoListModel::setRows(std::vector<TodoTileContent> rows, const std::optional<std::string>& highlighted) {
  // A full reset makes the view drop its current index, so the caller has to set it again
  // afterwards. The highlight changes inside the same reset, so the view does not see new rows
  // with the old highlight.
  beginResetModel();
  rows_ = std::move(rows);
  highlighted_ = highlighted;
  endResetModel();
}

int TodoListModel::rowCount(const QModelIndex& parent) const {
  // A valid parent is a row of this list, and rows have no children.
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant TodoListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const TodoTileContent& tile = rows_[static_cast<std::size_t>(index.row())];
  switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole: return tile.title;
    // The badges and the amount are painted, not widgets, so a screen reader learns of them
    // through this description.
    case Qt::AccessibleDescriptionRole: {
      QStringList words{tile.subtitle};
      for (const auto& badge : tile.badges) words.append(badge.label);
      if (!tile.amount.isEmpty()) words.append(tile.amount);
      return words.join(QStringLiteral(", "));
    }
    case HighlightedRole: return highlighted_ && *highlighted_ == tile.procedureId;
    default: return {};
  }
}

// A linear search returning the first match. It gives -1 without an id as well as for an id that
// is not among the rows, so callers test for a negative value.
int TodoListModel::rowOf(const std::optional<std::string>& procedureId) const {
  if (!procedureId) return -1;
  for (std::size_t i = 0; i < rows_.size(); ++i)
    if (rows_[i].procedureId == *procedureId) return static_cast<int>(i);
  return -1;
}

// ---------------------------------------------------------------- delegate

struct TodoTileDelegate::Layout {
  double titleHeight = 0;
  double subtitleHeight = 0;
  std::vector<QRectF> badges;  // relative to the content's top left
  double height = 0;
};


// Fonts and badge sizes are measured once per listing shown (a theme or zoom change
// rebuilds the rows): thousands of rows share a handful of labels.
const TodoTileDelegate::Measures& TodoTileDelegate::measures() const {
  if (!measures_) {
    Measures m;
    m.title = QFontMetricsF(fontOf(TextToken::body)).height();
    m.caption = QFontMetricsF(fontOf(TextToken::caption)).height();
    measures_ = m;
  }
  return *measures_;
}

QSizeF TodoTileDelegate::badgeSize(const TodoTileContent::Badge& badge) const {
  // The tone is not part of the key because the size is computed from the label and the icon
  // alone.
  const auto key = std::make_pair(badge.label, badge.icon);
  auto at = badgeSizes_.find(key);
  if (at == badgeSizes_.end()) at = badgeSizes_.emplace(key, QSizeF(AppBadge::sizeFor(badge.label, badge.icon))).first;
  return at->second;
}

void TodoTileDelegate::forgetMeasures() {
  // Both caches depend on the current fonts and zoom, so they are emptied together; the next
  // measure fills them again.
  measures_.reset();
  badgeSizes_.clear();
}

TodoTileDelegate::Layout TodoTileDelegate::layout(const TodoTileContent& tile, int width) const {
  // Places the badges from left to right and wraps them. At a scale of 1 and a width of 300
  // without an amount, the room is 276: badges 120, 100 and 80 wide start at 0, 124 and, since 228
  // + 80 exceeds 276, at 0 on a second line.
  Layout out;
  const Measures& m = measures();
  const double inner = std::max(1.0, width - 2 * dpF(kPadX));
  // Measured in the same font and with the same gap of 12 as in paint(); if the two differed, the
  // badges could run under the amount.
  const double amountWidth =
      tile.amount.isEmpty() ? 0 : QFontMetricsF(weighted(TextToken::body, true)).horizontalAdvance(tile.amount) + dpF(12);
  out.titleHeight = m.title;
  out.subtitleHeight = tile.subtitle.isEmpty() ? 0 : m.caption;
  double y = out.titleHeight + (out.subtitleHeight > 0 ? dpF(2) + out.subtitleHeight : 0) + dpF(6);
  double x = 0;
  double lineHeight = 0;
  const double room = std::max(1.0, inner - amountWidth);
  for (const auto& badge : tile.badges) {
    const QSizeF size = badgeSize(badge);
    // The test on x keeps the first badge of a line from wrapping: one wider than the room stays
    // there, cut to the room below, instead of leaving an empty line above it.
    if (x > 0 && x + size.width() > room) {
      x = 0;
      y += lineHeight + dpF(kBadgeGap);
      lineHeight = 0;
    }
    out.badges.emplace_back(x, y, std::min(size.width(), room), size.height());
    x += size.width() + dpF(kBadgeGap);
    lineHeight = std::max(lineHeight, size.height());
  }
  // At a scale of 1, with a title of 20, a subtitle of 16 and one line of badges 22 high, y is 20
  // + 2 + 16 + 6 = 44 and the height 44 + 22 + 20 + 1 = 87.
  out.height = y + lineHeight + 2 * dpF(kPadY) + 1;  // and the divider
  return out;
}

int TodoTileDelegate::heightFor(const TodoTileContent& tile, int width) const {
  // Rounded up, because a height cut to the whole pixel below could clip the tile.
  return static_cast<int>(std::ceil(layout(tile, width).height));
}

QSize TodoTileDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const auto* model = qobject_cast<const TodoListModel*>(index.model());
  if (model == nullptr) return {};
  const auto* view = qobject_cast<const QAbstractItemView*>(option.widget);
  // The height depends on where the badges wrap, so it is worked out for the viewport's width; the
  // option's rectangle serves when no view is given.
  const int width = view != nullptr ? view->viewport()->width() : option.rect.width();
  return {width, heightFor(model->tile(index.row()), width)};
}

void TodoTileDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const auto* model = qobject_cast<const TodoListModel*>(index.model());
  if (model == nullptr) return;
  const TodoTileContent& tile = model->tile(index.row());
  const AppPalette& p = pal();
  const QRectF box = option.rect;
  const Layout shape = layout(tile, option.rect.width());
  painter->save();
  const bool highlighted = index.data(TodoListModel::HighlightedRole).toBool();
  const bool hovered = option.state.testFlag(QStyle::State_MouseOver);
  // The highlight wins over the hover when a row has both.
  if (highlighted || hovered) painter->fillRect(box, rgba(highlighted ? p.selection : p.hover));
  const double left = box.left() + dpF(kPadX);
  const double top = box.top() + dpF(kPadY);
  const double right = box.right() - dpF(kPadX);
  double amountWidth = 0;
  if (!tile.amount.isEmpty()) {
    const QFont font = weighted(TextToken::body, true);
    amountWidth = QFontMetricsF(font).horizontalAdvance(tile.amount) + dpF(12);
    painter->setFont(font);
    painter->setPen(rgba(p.text));
    // The amount is centred on the height of the whole row rather than on the title's line, which
    // is why the layout keeps its width free beside the badges too.
    painter->drawText(QRectF(right - amountWidth, box.top(), amountWidth, box.height() - 1),
                      Qt::AlignRight | Qt::AlignVCenter, tile.amount);
  }
  // The title and the subtitle are elided to what the amount leaves, and the width stays at least
  // 1 in a very narrow row.
  const double textWidth = std::max(1.0, right - left - amountWidth);
  const QFont titleFont = fontOf(TextToken::body);
  painter->setFont(titleFont);
  painter->setPen(rgba(p.text));
  painter->drawText(QRectF(left, top, textWidth, shape.titleHeight), Qt::AlignLeft | Qt::AlignVCenter,
                    QFontMetricsF(titleFont).elidedText(tile.title, Qt::ElideRight, textWidth));
  if (shape.subtitleHeight > 0) {
    const QFont font = fontOf(TextToken::caption);
    painter->setFont(font);
    painter->setPen(rgba(p.textMuted));
    painter->drawText(QRectF(left, top + shape.titleHeight + dpF(2), textWidth, shape.subtitleHeight),
                      Qt::AlignLeft | Qt::AlignVCenter,
                      QFontMetricsF(font).elidedText(tile.subtitle, Qt::ElideRight, textWidth));
  }
  // The layout gives one rectangle per badge in the same order, so one index serves both lists.
  // The rectangles are relative to the content and are moved to the row here.
  for (std::size_t i = 0; i < tile.badges.size(); ++i) {
    const auto& badge = tile.badges[i];
    AppBadge::paint(*painter, shape.badges[i].translated(left, top), badge.label, badge.tone, badge.icon);
  }
  painter->fillRect(QRectF(box.left(), box.bottom(), box.width(), 1), rgba(p.border));
  painter->restore();
}

}  // namespace client::procedure_log
