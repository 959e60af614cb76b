/*
 * Turns a listing into a painted list: rows become tiles with a name, subtitle, badge and
 * remaining amount, and headings are set among them when the search was an amount. The model
 * shares the listing and builds a tile's texts only when they are painted or read, while the
 * delegate computes heights from the raw rows, so a long listing is laid out without being
 * formatted. Model rows count the headings; rowAt and rowOf convert to and from positions in the
 * listing. Height and painting follow the same layout steps, so a change to one needs the matching
 * change in the other.
 */
#include "modules/procedure_log/presentation/collection/collection_list.h"

#include <QtCore/qlocale.h>
#include <QtGui/qpainter.h>
#include <QtWidgets/qabstractitemview.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "client_foundation/formatting/formats.h"
#include "design_system/display_zoom.h"
#include "design_system/widget_support.h"
#include "l10n/generated/app_localizations.h"
#include "modules/procedure_log/presentation/common/highlight_list_view.h"
#include "modules/procedure_log/presentation/labels/procedure_log_labels.h"
#include "modules/procedure_log/presentation/common/patient_name.h"
#include "modules/procedure_log/presentation/payments/payment_status_badge.h"

namespace client::procedure_log {

namespace {

// Unscaled lengths: they go through dpF wherever they are used, in measuring as in painting.
constexpr double kPadX = 12;
constexpr double kPadY = 10;
constexpr double kHeadingAbove = 16;
constexpr double kHeadingBelow = 8;
constexpr double kColumnGap = 12;

// Which badge a tile shows; the delegate sizes tiles from this without their texts.
enum class BadgeSource : std::uint8_t { none, kind, balance, near };

BadgeSource badgeSource(const api::CollectionRow& row) {
  // The first rule that holds wins. An exact match with a kind shows that kind even if its amount
  // also equals the balance; one without a kind that differs from the balance falls through to the
  // near match, if there is one.
  if (row.exact_match && row.exact_match->kind) return BadgeSource::kind;
  if (row.exact_match && row.payment_summary.balance_cents == row.exact_match->amount_cents)
    return BadgeSource::balance;
  return row.near_match ? BadgeSource::near : BadgeSource::none;
}

// The subtitle joins the shown date, the pathologies and the surgeries: it is empty only
// when all of them are.
bool hasSubtitle(const api::CollectionRow& row) {
  // Must agree with the subtitle built in collectionTile: paintTile adds a caption line when that
  // text is not empty, and the height reserved for it comes from this answer.
  return calendarDay(row.surgery_date).has_value() ||
         std::any_of(row.pathologies.begin(), row.pathologies.end(),
                     [](const std::string& p) { return !p.empty(); }) ||
         std::any_of(row.surgeries.begin(), row.surgeries.end(),
                     [](const api::SurgeryLabel& s) { return !s.label.empty() || s.side.has_value(); });
}

}  // namespace

CollectionItem collectionTile(const api::CollectionRow& row) {
  // Built on the first call and reused for every later tile.
  static const AppFormats formats = AppFormats::of();
  static const ProcedureLogLabels labels = ProcedureLogLabels::of();
  CollectionItem item;
  item.procedureId = row.procedure_id;
  item.title = patientName(QString::fromStdString(row.patient_last_name),
                           QString::fromStdString(row.patient_first_name));
  std::vector<QString> pathologies;
  for (const std::string& p : row.pathologies) pathologies.push_back(QString::fromStdString(p));
  std::vector<QString> surgeries;
  for (const api::SurgeryLabel& s : row.surgeries) surgeries.push_back(labels.surgeryLabel(s));
  // Empty parts are left out along with their separator, so a row without pathologies reads as
  // date, then surgeries, with a single dot between them.
  item.subtitle =
      joinedNonEmpty({shownDate(formats, row.surgery_date), joinedNonEmpty(pathologies, QStringLiteral(", ")),
                      joinedNonEmpty(surgeries, QStringLiteral(", "))},
                     QStringLiteral(" · "));
  const api::PaymentSummary& summary = row.payment_summary;
  // Goes through badgeSource, as tileHeight does, so a badge is drawn exactly when room was
  // reserved for one.
  switch (badgeSource(row)) {
    case BadgeSource::kind:
      item.badge = CollectionItem::Badge{labels.paymentKind(*row.exact_match->kind), BadgeTone::success};
      break;
    case BadgeSource::balance: item.badge = CollectionItem::Badge{QStringLiteral("Solde"), BadgeTone::success}; break;
    case BadgeSource::near:
      item.badge = CollectionItem::Badge{labels.paymentSuggestion(*row.near_match, formats), BadgeTone::info};
      break;
    case BadgeSource::none: break;
  }
  // Without an expected amount no remaining sum can be stated. The flag also selects the smaller
  // caption font, in remainingWidth, tileHeight and paintTile alike.
  item.dueUnknown = !summary.expected_cents.has_value();
  item.remaining =
      item.dueUnknown
          ? QStringLiteral("Montant dû inconnu")
          : AppLocalizations::fr().collectionRowRemaining(formats.money(summary.outstanding_cents));
  item.status = summary.status;
  return item;
}

std::vector<CollectionHeading> collectionHeadings(const api::CollectionListing& listing) {
  std::vector<CollectionHeading> out;
  const std::optional<std::int64_t> amount = listing.searched_amount;
  // Headings exist only for an amount search; for a name the list holds tiles alone.
  if (!amount) return out;
  std::size_t exact = 0;
  std::size_t near = 0;
  for (const api::CollectionRow& row : listing.rows) {
    if (row.exact_match) ++exact;
    if (row.near_match) ++near;
  }
  const AppLocalizations& text = AppLocalizations::fr();
  const QString money = AppFormats::of().money(*amount);
  if (exact > 0) out.push_back({static_cast<int>(out.size()), text.collectionMatchesAmount(money)});
  if (near > 0) out.push_back({static_cast<int>(out.size()), text.collectionCloseToAmount(money)});
  const std::size_t matched = exact + near;
  // Skipped when no row matches or when all do, as there is nothing to set apart. The position
  // counts the headings already added and relies on matched rows coming first in the listing: 2
  // exact matches among 5 rows, none near, give 1 + 2 = 3.
  if (matched > 0 && matched < listing.rows.size())
    out.push_back({static_cast<int>(out.size() + matched), QStringLiteral("Autres interventions en attente")});
  return out;
}

std::vector<CollectionItem> collectionItems(const api::CollectionListing& listing) {
  const std::vector<CollectionHeading> headings = collectionHeadings(listing);
  std::vector<CollectionItem> out;
  out.reserve(listing.rows.size() + headings.size());
  auto next = headings.begin();
  for (const api::CollectionRow& row : listing.rows) {
    // Compares with the size of the output so far, because heading positions count tiles and
    // headings together. With headings at 0 and 3 over 5 rows, the tiles land at 1, 2, 4, 5 and 6.
    for (; next != headings.end() && next->position == static_cast<int>(out.size()); ++next) {
      CollectionItem heading;
      heading.heading = next->text;
      out.push_back(std::move(heading));
    }
    out.push_back(collectionTile(row));
  }
  return out;
}

std::optional<QString> collectionNoMatchNotice(const api::CollectionListing& listing) {
  if (!listing.searched_amount) return std::nullopt;
  // An empty listing has no match either, so an amount search that returns no rows gets the notice
  // too.
  const bool any = std::any_of(listing.rows.begin(), listing.rows.end(), [](const api::CollectionRow& row) {
    return row.exact_match.has_value() || row.near_match.has_value();
  });
  if (any) return std::nullopt;
  return AppLocalizations::fr().collectionNoMatchForAmount(AppFormats::of().money(*listing.searched_amount));
}

// ---------------------------------------------------------------- model

void CollectionListModel::setListing(std::shared_ptr<const api::CollectionListing> listing,
                                     const std::optional<std::string>& highlighted) {
  // Everything that rowCount and data read changes between the two reset calls, so views never see
  // new headings with old rows.
  beginResetModel();
  headings_ = listing ? collectionHeadings(*listing) : std::vector<CollectionHeading>();
  // Cleared before resizing, as resizing alone would keep tiles built for the previous listing.
  // The new slots are null until item() fills them.
  items_.clear();
  items_.resize(listing ? listing->rows.size() + headings_.size() : 0);
  listing_ = std::move(listing);
  highlighted_ = highlighted;
  endResetModel();
}

void CollectionListModel::setHighlighted(const std::optional<std::string>& highlighted) {
  // Looked up before the assignment, since the row losing the highlight must be repainted as well
  // as the one gaining it. An id that is not listed gives -1 and is skipped.
  const int before = rowOf(highlighted_);
  highlighted_ = highlighted;
  for (int row : {before, rowOf(highlighted_)})
    if (row >= 0) emit dataChanged(index(row, 0), index(row, 0), {kHighlightedRole});
}

int CollectionListModel::rowCount(const QModelIndex& parent) const {
  // A flat list: a valid parent is itself a row and has no children.
  return parent.isValid() ? 0 : static_cast<int>(items_.size());
}

const api::CollectionRow* CollectionListModel::rowAt(int row) const {
  if (row < 0 || row >= rowCount()) return nullptr;
  // Takes away one for each heading above. With headings at 0 and 3, row 4 becomes 4 - 2 = 2, the
  // third listing row, while row 3 is a heading and gives null.
  int tile = row;
  for (const CollectionHeading& heading : headings_) {
    if (heading.position == row) return nullptr;
    if (heading.position < row) --tile;
  }
  return &listing_->rows[static_cast<std::size_t>(tile)];
}

const CollectionItem& CollectionListModel::item(int row) const {
  // The row must be in range, as nothing is checked here. The item is built on first use and the
  // returned reference holds until the next setListing.
  std::unique_ptr<CollectionItem>& built = items_[static_cast<std::size_t>(row)];
  if (!built) {
    if (const api::CollectionRow* tile = rowAt(row)) {
      built = std::make_unique<CollectionItem>(collectionTile(*tile));
    } else {
      // A heading item carries only its text; a non-empty `heading` is how data and paint tell it
      // from a tile.
      built = std::make_unique<CollectionItem>();
      for (const CollectionHeading& heading : headings_)
        if (heading.position == row) built->heading = heading.text;
    }
  }
  return *built;
}

Qt::ItemFlags CollectionListModel::flags(const QModelIndex& index) const {
  if (!index.isValid() || index.row() >= rowCount()) return Qt::NoItemFlags;
  // Headings get no flags and so do not react as items. Tiles are enabled but not selectable,
  // because the highlight travels through its own role.
  return rowAt(index.row()) != nullptr ? Qt::ItemIsEnabled : Qt::NoItemFlags;
}

QVariant CollectionListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  // Answered from the listing row, before item() is reached, so asking for the highlight never
  // builds a tile. Headings give false.
  if (role == kHighlightedRole) {
    const api::CollectionRow* row = rowAt(index.row());
    return row != nullptr && highlighted_ && *highlighted_ == row->procedure_id;
  }
  // Other roles leave here, so a view asking for fonts or decorations does not cause texts to be
  // formatted.
  if (role != Qt::DisplayRole && role != Qt::AccessibleTextRole && role != Qt::AccessibleDescriptionRole) return {};
  const CollectionItem& it = item(index.row());
  switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole: return it.heading.isEmpty() ? it.title : it.heading;
    case Qt::AccessibleDescriptionRole: {
      // A heading's text is already its accessible name, so it has nothing to add as a
      // description.
      if (!it.heading.isEmpty()) return {};
      QStringList words{it.subtitle};
      if (it.badge) words.append(it.badge->label);
      words.append(it.remaining);
      words.append(PaymentStatusBadge::labelOf(it.status));
      return words.join(QStringLiteral(", "));
    }
    default: return {};
  }
}

int CollectionListModel::rowOf(const std::optional<std::string>& procedureId) const {
  if (!procedureId || !listing_) return -1;
  const auto& rows = listing_->rows;
  const auto at = std::find_if(rows.begin(), rows.end(),
                               [&](const api::CollectionRow& row) { return row.procedure_id == *procedureId; });
  if (at == rows.end()) return -1;
  int row = static_cast<int>(at - rows.begin());
  // The reverse of rowAt. Headings must be in ascending order, since each one passed shifts the
  // row compared with the next: with headings at 0 and 3, listing index 2 becomes 3, then 4.
  for (const CollectionHeading& heading : headings_)
    if (heading.position <= row) ++row;
  return row;
}

// ---------------------------------------------------------------- delegate

// Fonts and badge sizes are measured once per listing shown: thousands of rows share a
// handful of labels.
const CollectionTileDelegate::Measures& CollectionTileDelegate::measures() const {
  if (!measures_) {
    Measures m;
    m.title = QFontMetricsF(weighted(TextToken::body, true)).height();
    m.caption = QFontMetricsF(fontOf(TextToken::caption)).height();
    m.caps = QFontMetricsF(fontOf(TextToken::caps)).height();
    // One label stands for every status, because heights are computed without looking at the
    // texts; only the height is kept, and widths come from badgeSize.
    m.badge = AppBadge::sizeFor(QStringLiteral("Payé"), AppIcon::check).height();
    m.plainBadge = AppBadge::sizeFor(QStringLiteral("Solde"), AppIcon::none).height();  // whatever its label
    measures_ = m;
  }
  return *measures_;
}

QSizeF CollectionTileDelegate::badgeSize(const QString& label, AppIcon icon) const {
  // The icon is part of the key, since the same label takes a different width with one.
  const auto key = std::make_pair(label, icon);
  auto at = badgeSizes_.find(key);
  if (at == badgeSizes_.end()) at = badgeSizes_.emplace(key, QSizeF(AppBadge::sizeFor(label, icon))).first;
  return at->second;
}

void CollectionTileDelegate::forgetMeasures() {
  // Both caches hold sizes taken from the same fonts, so they are dropped together; the next use
  // measures again.
  measures_.reset();
  badgeSizes_.clear();
}

double CollectionTileDelegate::remainingWidth(const CollectionItem& item) const {
  // Must be the font paintTile uses for the same text, or the column would cut the amount or waste
  // space. The status badge sits below the text, hence the wider of the two and not their sum.
  const QFont font = item.dueUnknown ? fontOf(TextToken::caption) : weighted(TextToken::body, true);
  const double text = QFontMetricsF(font).horizontalAdvance(item.remaining);
  const double badge =
      badgeSize(PaymentStatusBadge::labelOf(item.status), PaymentStatusBadge::iconOf(item.status)).width();
  return std::max(text, badge);
}

// From the row's shape alone: the list measures every row when a listing arrives.
double CollectionTileDelegate::tileHeight(const api::CollectionRow& row) const {
  const Measures& m = measures();
  // With title 20, caption 14, plain badge 18, status badge 22 and no zoom, a full left side is 20
  // + 2 + 14 + 6 + 18 = 60 and the right side 20 + 4 + 22 = 46. The taller one counts: 60 + 20 of
  // padding + 1 = 81.
  double left = m.title + (hasSubtitle(row) ? dpF(2) + m.caption : 0);
  if (badgeSource(row) != BadgeSource::none) left += dpF(6) + m.plainBadge;
  const bool dueUnknown = !row.payment_summary.expected_cents.has_value();
  const double right = (dueUnknown ? m.caption : m.title) + dpF(4) + m.badge;
  return std::max(left, right) + 2 * dpF(kPadY) + 1;  // and the divider
}

QSize CollectionTileDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const auto* model = qobject_cast<const CollectionListModel*>(index.model());
  // Works on this model directly: behind any other, such as a proxy, the cast fails, the size is
  // empty and paint draws nothing.
  if (model == nullptr) return {};
  const auto* view = qobject_cast<const QAbstractItemView*>(option.widget);
  // The viewport's width is preferred to the option's rectangle, which serves only when no view is
  // given.
  const int width = view != nullptr ? view->viewport()->width() : option.rect.width();
  const api::CollectionRow* row = model->rowAt(index.row());
  const double height =
      row != nullptr ? tileHeight(*row) : dpF(kHeadingAbove) + measures().caps + dpF(kHeadingBelow);
  // Rounded up, so that a fractional height does not clip the last line.
  return {width, static_cast<int>(std::ceil(height))};
}

void CollectionTileDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                   const QModelIndex& index) const {
  const auto* model = qobject_cast<const CollectionListModel*>(index.model());
  if (model == nullptr) return;
  // The tile's texts are built here, the first time its row is painted, unless an accessibility or
  // display query came earlier.
  const CollectionItem& item = model->item(index.row());
  // The helpers change font and pen freely; the restore keeps that from reaching the next row.
  painter->save();
  if (!item.heading.isEmpty())
    paintHeading(*painter, option.rect, item.heading);
  else
    paintTile(*painter, option, item, index.data(kHighlightedRole).toBool());
  painter->restore();
}

void CollectionTileDelegate::paintHeading(QPainter& painter, const QRectF& box, const QString& text) const {
  const QFont font = fontOf(TextToken::caps);
  // Upper-cased before eliding, because capitals are wider and the cut must be measured on the
  // text actually drawn.
  const QString shown = QLocale(QLocale::French).toUpper(text);
  painter.setFont(font);
  painter.setPen(AppTypography::style(TextToken::caps, pal()).color);
  // Starts below the space above and is one caps line high, as in sizeHint; the space below is
  // simply left blank.
  const QRectF line(box.left() + dpF(kPadX), box.top() + dpF(kHeadingAbove), box.width() - 2 * dpF(kPadX),
                    measures().caps);
  painter.drawText(line, Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetricsF(font).elidedText(shown, Qt::ElideRight, line.width()));
}

void CollectionTileDelegate::paintTile(QPainter& painter, const QStyleOptionViewItem& option,
                                       const CollectionItem& item, bool highlighted) const {
  const AppPalette& p = pal();
  const Measures& m = measures();
  const QRectF box = option.rect;
  const bool hovered = option.state.testFlag(QStyle::State_MouseOver);
  // The highlight colour wins over the hover colour when a row has both.
  if (highlighted || hovered) painter.fillRect(box, rgba(highlighted ? p.selection : p.hover));
  const double left = box.left() + dpF(kPadX);
  const double top = box.top() + dpF(kPadY);
  const double right = box.right() - dpF(kPadX);

  // What remains and the payment state, right-aligned.
  const double column = remainingWidth(item);
  const double remainingHeight = item.dueUnknown ? m.caption : m.title;
  const QFont remainingFont = item.dueUnknown ? fontOf(TextToken::caption) : weighted(TextToken::body, true);
  painter.setFont(remainingFont);
  painter.setPen(rgba(item.dueUnknown ? p.textMuted : p.text));
  painter.drawText(QRectF(right - column, top, column, remainingHeight), Qt::AlignRight | Qt::AlignVCenter,
                   item.remaining);
  const QString status = PaymentStatusBadge::labelOf(item.status);
  const AppIcon statusIcon = PaymentStatusBadge::iconOf(item.status);
  const QSizeF statusSize = badgeSize(status, statusIcon);
  AppBadge::paint(painter,
                  QRectF(QPointF(right - statusSize.width(), top + remainingHeight + dpF(4)), statusSize),
                  status, PaymentStatusBadge::toneOf(item.status), statusIcon);

  // At least 1, so a very narrow list never yields a zero or negative width. With 400 between the
  // paddings, a column of 90 and a gap of 12, the texts get 298.
  const double textWidth = std::max(1.0, right - left - column - dpF(kColumnGap));
  const QFont titleFont = weighted(TextToken::body, true);
  painter.setFont(titleFont);
  painter.setPen(rgba(p.text));
  painter.drawText(QRectF(left, top, textWidth, m.title), Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetricsF(titleFont).elidedText(item.title, Qt::ElideRight, textWidth));
  // Tracks the bottom of what was drawn, so without a subtitle the badge moves up directly under
  // the title.
  double y = top + m.title;
  if (!item.subtitle.isEmpty()) {
    const QFont font = fontOf(TextToken::caption);
    painter.setFont(font);
    painter.setPen(rgba(p.textMuted));
    painter.drawText(QRectF(left, y + dpF(2), textWidth, m.caption), Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetricsF(font).elidedText(item.subtitle, Qt::ElideRight, textWidth));
    y += dpF(2) + m.caption;
  }
  if (item.badge) {
    const QSizeF size = badgeSize(item.badge->label, AppIcon::none);
    // A badge wider than the text area is narrowed to it and so stays out of the right-hand
    // column.
    AppBadge::paint(painter, QRectF(left, y + dpF(6), std::min(size.width(), textWidth), size.height()),
                    item.badge->label, item.badge->tone);
  }
  painter.fillRect(QRectF(box.left(), box.bottom(), box.width(), 1), rgba(p.border));
}

}  // namespace client::procedure_log
