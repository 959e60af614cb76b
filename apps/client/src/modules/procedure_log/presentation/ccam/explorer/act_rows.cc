/*
 * Shows headings, chapters and acts as rows that are painted, with no widget per row. The
 * ActRowEntry factories turn API records into display text, ActRowsModel holds the entries, and
 * ActRowDelegate finds the entry behind an index to measure it, paint it and answer mouse and
 * keys. Measuring and painting share textWidth, linesOf and the font heights kept by measure(), so
 * a change to one side alone makes text and row height disagree. The trailing button is only
 * painted, and buttonRect places it for painting, tooltips and clicks alike. Selection, stars and
 * simulation are asked of the State callbacks, not stored in the entries.
 */
#include "modules/procedure_log/presentation/ccam/explorer/act_rows.h"

#include <QtGui/qcursor.h>
#include <QtGui/qevent.h>
#include <QtGui/qpainter.h>
#include <QtGui/qtextlayout.h>
#include <QtWidgets/qtooltip.h>

#include <algorithm>
#include <cmath>

#include "client_foundation/formatting/formats.h"
#include "design_system/display_zoom.h"
#include "design_system/feedback.h"
#include "design_system/focus_ring.h"
#include "design_system/icons.h"
#include "design_system/plain_text.h"
#include "design_system/widget_support.h"
#include "l10n/generated/app_localizations.h"
#include "modules/procedure_log/presentation/ccam/favorites/favorite_toggle.h"
#include "modules/procedure_log/presentation/ccam/simulator/simulation_toggle.h"

namespace client::procedure_log {

namespace {

// Sizes before zoom: each goes through dp() or dpF() where it is used. kTitleLines is a plain
// count.
constexpr int kPadX = 12;
constexpr int kPadY = 10;
constexpr int kCompactPadX = 8;
constexpr int kCompactPadY = 7;
constexpr int kCodeWidth = 72;
constexpr int kGap = 12;
constexpr int kButton = 32;
constexpr int kChevron = 16;
constexpr int kTitleLines = 2;

const QString kComplement = QStringLiteral("Complément");


// The text broken into at most `maxLines` lines of `width`, the last one elided.
QStringList linesOf(const QString& text, const QFont& font, int width, int maxLines) {
  QStringList lines;
  // No room gives no lines; heightOf still reserves one line for the title.
  if (width <= 0) return lines;
  QTextLayout layout(text, font);
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  layout.beginLayout();
  const QFontMetrics metrics(font);
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    line.setLineWidth(width);
    // With maxLines 2, the first pass sees 0 + 1 and keeps the wrapped line; the second sees 1 + 1
    // and takes all the remaining text, elided to the width. simplified() turns line breaks into
    // spaces so that the rest fits on one line.
    if (lines.size() + 1 == maxLines) {
      lines << metrics.elidedText(text.mid(line.textStart()).simplified(), Qt::ElideRight, width);
      break;
    }
    lines << text.mid(line.textStart(), line.textLength()).trimmed();
  }
  layout.endLayout();
  return lines;
}

// Null for another kind of model or a row out of range, so callers test the result before using
// it.
const ActRowEntry* entryAt(const QModelIndex& index) {
  const auto* model = qobject_cast<const ActRowsModel*>(index.model());
  return model ? model->entry(index.row()) : nullptr;
}

}  // namespace

// ---------------------------------------------------------------- entries

ActRowEntry ActRowEntry::heading(const QString& text) {
  ActRowEntry e;
  e.kind = Kind::heading;
  e.title = text;
  return e;
}

ActRowEntry ActRowEntry::ofChapter(const api::ReferenceChapter& chapter) {
  ActRowEntry e;
  e.kind = Kind::chapter;
  e.title = QString::fromStdString(chapter.label);
  e.overline = QString::fromStdString(chapter.number) + QStringLiteral(" · ") +
               AppLocalizations::fr().ccamActCount(chapter.act_count);
  // A chapter entry must carry its record: the delegate and the view read it without a test, and
  // favoriteToggled sends it whole.
  e.chapter = chapter;
  return e;
}

ActRowEntry ActRowEntry::ofAct(const api::ReferenceAct& act) {
  ActRowEntry e;
  e.kind = Kind::act;
  e.title = QString::fromStdString(act.label);
  e.code = act.code;
  e.complement = act.kind == api::ActKind::complementary;
  // Without a price the field stays unset, and textWidth gives the room to the title.
  if (act.price) e.price = AppFormats::of().money(*act.price);
  return e;
}

// A summary sets neither price nor complement, so its row shows just the code and the title.
ActRowEntry ActRowEntry::ofSummary(const api::ReferenceActSummary& act) {
  ActRowEntry e;
  e.kind = Kind::act;
  e.title = QString::fromStdString(act.label);
  e.code = act.code;
  return e;
}

// ---------------------------------------------------------------- model

void ActRowsModel::setEntries(std::vector<ActRowEntry> entries) {
  // Compares what identifies a row: kind, code, title and chapter. The sizes come first because
  // this form of std::equal takes the second range to be at least as long as the first.
  const bool same = entries.size() == entries_.size() &&
                    std::equal(entries.begin(), entries.end(), entries_.begin(), [](const auto& a, const auto& b) {
                      return a.kind == b.kind && a.code == b.code && a.title == b.title &&
                             (a.chapter ? a.chapter->id : 0) == (b.chapter ? b.chapter->id : 0);
                    });
  if (same) {
    // The price, complement and overline are not compared, so the new entries are stored even
    // here. The rows are then announced as changed without a reset, which would lose the view's
    // current row.
    entries_ = std::move(entries);
    refreshAll();
    return;
  }
  beginResetModel();
  entries_ = std::move(entries);
  endResetModel();
}

const ActRowEntry* ActRowsModel::entry(int row) const {
  if (row < 0 || row >= static_cast<int>(entries_.size())) return nullptr;
  return &entries_[static_cast<std::size_t>(row)];
}

// The first act with this code, whatever else precedes it; headings and chapters are passed over
// by their kind.
std::optional<int> ActRowsModel::rowOfAct(const std::string& code) const {
  for (std::size_t i = 0; i < entries_.size(); ++i)
    if (entries_[i].kind == ActRowEntry::Kind::act && entries_[i].code == code) return static_cast<int>(i);
  return std::nullopt;
}

void ActRowsModel::refreshAll() {
  // An empty model has no first or last index to announce.
  if (!entries_.empty()) emit dataChanged(index(0), index(rowCount() - 1));
}

int ActRowsModel::rowCount(const QModelIndex& parent) const {
  // The list is flat: no row has children.
  return parent.isValid() ? 0 : static_cast<int>(entries_.size());
}

QVariant ActRowsModel::data(const QModelIndex& index, int role) const {
  const ActRowEntry* e = entry(index.row());
  if (e == nullptr) return {};
  // The delegate paints from the entry itself; this text serves whoever reads the model by role,
  // such as accessibility tools.
  if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) {
    if (e->kind == ActRowEntry::Kind::act) return QString::fromStdString(e->code) + QLatin1Char(' ') + e->title;
    if (e->kind == ActRowEntry::Kind::chapter) return e->overline + QLatin1Char(' ') + e->title;
    return e->title;
  }
  return {};
}

Qt::ItemFlags ActRowsModel::flags(const QModelIndex& index) const {
  const ActRowEntry* e = entry(index.row());
  // A heading is not enabled, so it cannot become the current row. The others are enabled but not
  // selectable, since their highlight comes from State.
  if (e == nullptr || e->kind == ActRowEntry::Kind::heading) return Qt::NoItemFlags;
  return Qt::ItemIsEnabled;
}

// ---------------------------------------------------------------- delegate

ActRowDelegate::ActRowDelegate(State state, bool compact, QObject* parent)
    : QStyledItemDelegate(parent), state_(std::move(state)), compact_(compact) {
  // The heights are kept because each size hint and paint needs them, and are taken again when the
  // theme changes.
  measure();
  connect(&Theme::instance(), &Theme::changed, this, &ActRowDelegate::measure);
}

void ActRowDelegate::measure() {
  body_ = QFontMetrics(fontOf(TextToken::body)).height();
  dense_ = QFontMetrics(fontOf(TextToken::dense)).height();
  overline_ = QFontMetrics(fontOf(TextToken::labelDense)).height();
  caption_ = QFontMetrics(fontOf(TextToken::caption)).height();
  badge_ = AppBadge::sizeFor(kComplement).height();
}

// QRect::right() is the last pixel inside, hence the + 1. Unzoomed and not compact, a row 400 wide
// and 52 high from (0, 0) puts an act's button at x = 400 - 12 - 32 = 356 and y = (52 - 32) / 2 =
// 10; a chapter's chevron and its gap move x to 336.
QRect ActRowDelegate::buttonRect(const QRect& row, bool chapter) const {
  const int padX = dp(compact_ ? kCompactPadX : kPadX);
  const int chevron = chapter ? dp(kChevron) + dp(4) : 0;
  return {row.right() + 1 - padX - chevron - dp(kButton), row.top() + (row.height() - dp(kButton)) / 2, dp(kButton),
          dp(kButton)};
}

// The same 400-wide row leaves an act 348 - 96 = 252 for its title, and a price 50 wide cuts that
// to 190. A chapter gets 336 - 8 - 12 = 316. A row too narrow gives 0, not a negative width.
int ActRowDelegate::textWidth(const ActRowEntry& entry, int width) const {
  const int padX = dp(compact_ ? kCompactPadX : kPadX);
  int right = width - padX - dp(kButton) - dp(8);
  int left = padX;
  if (entry.kind == ActRowEntry::Kind::chapter) right -= dp(kChevron) + dp(4);
  if (entry.kind == ActRowEntry::Kind::act) {
    left += dp(kCodeWidth) + dp(kGap);
    if (entry.price) right -= QFontMetrics(fontOf(TextToken::numeric)).horizontalAdvance(*entry.price) + dp(kGap);
  }
  return std::max(0, right - left);
}

// The taller of the text and the button decides, so a one-line title still leaves room for the
// button. Padding is added on both sides.
int ActRowDelegate::heightOf(const ActRowEntry& entry, int width) const {
  const int padY = dp(compact_ ? kCompactPadY : kPadY);
  switch (entry.kind) {
    case ActRowEntry::Kind::heading: return dp(14) + caption_ + dp(6);
    case ActRowEntry::Kind::chapter: {
      const int lines = static_cast<int>(
          linesOf(entry.title, fontOf(TextToken::body), textWidth(entry, width), kTitleLines).size());
      return 2 * padY + std::max(overline_ + std::max(1, lines) * body_, dp(kButton));
    }
    case ActRowEntry::Kind::act: {
      const int lines = static_cast<int>(
          linesOf(entry.title, fontOf(TextToken::dense), textWidth(entry, width), kTitleLines).size());
      const int texts = std::max(1, lines) * dense_ + (entry.complement ? dp(4) + badge_ : 0);
      return 2 * padY + std::max(texts, dp(kButton));
    }
  }
  return 0;
}

QSize ActRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const ActRowEntry* entry = entryAt(index);
  if (entry == nullptr) return {};
  const auto* view = qobject_cast<const QAbstractItemView*>(option.widget);
  // The height depends on where the title wraps, so the viewport's width is used; the option's
  // rectangle serves only when there is no view.
  const int width = view ? view->viewport()->width() : option.rect.width();
  return {width, heightOf(*entry, width)};
}

void ActRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const ActRowEntry* entry = entryAt(index);
  if (entry == nullptr) return;
  const AppPalette& p = pal();
  const QRect box = option.rect;
  const int padX = dp(compact_ ? kCompactPadX : kPadX);
  const int padY = dp(compact_ ? kCompactPadY : kPadY);
  // Each way out below this point needs its own restore().
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);

  if (entry->kind == ActRowEntry::Kind::heading) {
    const QFont caption = weighted(TextToken::caption, true);
    painter->setFont(caption);
    painter->setPen(rgba(p.textSecondary));
    // Placed from the bottom edge, above the dp(6) that heightOf adds there, so the larger space
    // falls over the heading.
    painter->drawText(QRect(box.left() + padX, box.bottom() + 1 - dp(6) - caption_, box.width() - 2 * padX, caption_),
                      Qt::AlignLeft | Qt::AlignVCenter, entry->title);
    painter->restore();
    return;
  }

  const auto* view = qobject_cast<const QAbstractItemView*>(option.widget);
  const QPoint pointer = view ? view->viewport()->mapFromGlobal(QCursor::pos()) : QPoint(-1, -1);
  // The style's hover flag is checked against the real pointer position, which also decides
  // further down whether the button gets its own square.
  const bool hovered = (option.state & QStyle::State_MouseOver) && box.contains(pointer);
  const bool selected = entry->kind == ActRowEntry::Kind::act && state_.selected && state_.selected(entry->code);
  if (selected || hovered) {
    painter->setPen(Qt::NoPen);
    painter->setBrush(rgba(selected ? p.selection : p.hover));
    painter->drawRoundedRect(QRectF(box), compact_ ? dpF(2) : 0, compact_ ? dpF(2) : 0);
  }
  // A rule under every row followed by another row of the same list.
  const auto* model = index.model();
  if (!compact_ && index.row() + 1 < model->rowCount()) {
    // The cast holds: entryAt found an entry only because this is an ActRowsModel.
    const ActRowEntry* next = qobject_cast<const ActRowsModel*>(model)->entry(index.row() + 1);
    if (next && next->kind != ActRowEntry::Kind::heading) {
      painter->setPen(QPen(rgba(p.border), 1));
      painter->drawLine(QPointF(box.left(), box.bottom() + 0.5), QPointF(box.right() + 1, box.bottom() + 0.5));
    }
  }

  const QRect button = buttonRect(box, entry->kind == ActRowEntry::Kind::chapter);
  int x = box.left() + padX;
  int y = box.top() + padY;
  // The same width rule, fonts and line limit as in heightOf, so the title wraps into the number
  // of lines the row was sized for.
  const int width = textWidth(*entry, box.width());
  bool on = false;
  AppIcon icon = AppIcon::none;
  QColor ink;
  if (entry->kind == ActRowEntry::Kind::chapter) {
    painter->setFont(fontOf(TextToken::labelDense));
    painter->setPen(AppTypography::style(TextToken::labelDense, p).color);
    painter->drawText(QRect(x, y, width, overline_), Qt::AlignLeft | Qt::AlignVCenter,
                      QFontMetrics(painter->font()).elidedText(entry->overline, Qt::ElideRight, width));
    y += overline_;
    painter->setFont(fontOf(TextToken::body));
    painter->setPen(rgba(p.text));
    for (const QString& line : linesOf(entry->title, painter->font(), width, kTitleLines)) {
      painter->drawText(QRect(x, y, width, body_), Qt::AlignLeft | Qt::AlignVCenter, line);
      y += body_;
    }
    on = state_.favorite && state_.favorite(entry->chapter->id);
    const double chevron = dpF(kChevron);
    AppIcons::paint(*painter, AppIcon::chevronRight,
                    QRectF(box.right() + 1 - padX - chevron, box.center().y() + 0.5 - chevron / 2, chevron, chevron),
                    chevron, rgba(p.textMuted));
  } else {
    QFont code = fontOf(TextToken::code);
    code.setWeight(QFont::DemiBold);
    painter->setFont(code);
    painter->setPen(rgba(p.primary));
    painter->drawText(QRect(x, y, dp(kCodeWidth), dense_), Qt::AlignLeft | Qt::AlignVCenter,
                      QString::fromStdString(entry->code));
    x += dp(kCodeWidth) + dp(kGap);
    painter->setFont(fontOf(TextToken::dense));
    painter->setPen(rgba(p.text));
    for (const QString& line : linesOf(entry->title, painter->font(), width, kTitleLines)) {
      painter->drawText(QRect(x, y, width, dense_), Qt::AlignLeft | Qt::AlignVCenter, line);
      y += dense_;
    }
    if (entry->complement) {
      const QSize size = AppBadge::sizeFor(kComplement);
      // The badge is narrowed to the title's width, so it does not run under the price or the
      // button.
      AppBadge::paint(*painter, QRectF(x, y + dp(4), std::min(size.width(), width), size.height()), kComplement,
                      BadgeTone::neutral);
    }
    if (entry->price) {
      painter->setFont(fontOf(TextToken::numeric));
      painter->setPen(rgba(p.text));
      // The price ends dp(8) before the button, the gap textWidth also sets aside, and is aligned
      // to the right so that prices line up from row to row.
      const int right = button.left() - dp(8);
      painter->drawText(QRect(right - dp(120), box.top(), dp(120), box.height()), Qt::AlignRight | Qt::AlignVCenter,
                        *entry->price);
    }
    on = state_.inSimulation && state_.inSimulation(entry->code);
    icon = SimulationToggle::iconOf(on);
    ink = SimulationToggle::colorOf(on);
  }

  // The trailing button, with a hover square under the pointer.
  if (hovered && button.contains(pointer)) {
    painter->setPen(Qt::NoPen);
    painter->setBrush(rgba(p.hover));
    painter->drawRoundedRect(QRectF(button), dpF(2), dpF(2));
  }
  // Unzoomed this is 32 * 0.56 = 17.92, below the cap of 20.
  const double side = std::min(dpF(kButton) * 0.56, dpF(20));
  const QRectF iconBox(button.center().x() + 0.5 - side / 2, button.center().y() + 0.5 - side / 2, side, side);
  if (entry->kind == ActRowEntry::Kind::chapter) {
    FavoriteToggle::paintStar(*painter, iconBox, side, on);
  } else {
    AppIcons::paint(*painter, icon, iconBox, side, ink);
  }
  if ((option.state & QStyle::State_HasFocus) && view && view->hasFocus()) {
    // The ring along the row's edge, its gap inside on the row's own fill.
    const double reach = focusRingReach();
    paintFocusRing(*painter, QRectF(box).adjusted(reach, reach, -reach, -reach), rgba(p.focus));
  }
  painter->restore();
}

bool ActRowDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                               const QModelIndex& index) {
  const ActRowEntry* entry = entryAt(index);
  if (entry == nullptr || entry->kind == ActRowEntry::Kind::heading || event->type() != QEvent::ToolTip)
    return QStyledItemDelegate::helpEvent(event, view, option, index);
  QString tip;
  // Over the button the tip depends on whether the chapter or act is already marked; elsewhere it
  // is the full title, which the row may have cut short.
  if (buttonRect(option.rect, entry->kind == ActRowEntry::Kind::chapter).contains(event->pos())) {
    tip = entry->kind == ActRowEntry::Kind::chapter
              ? FavoriteToggle::tooltipOf(state_.favorite && state_.favorite(entry->chapter->id))
              : SimulationToggle::tooltipOf(state_.inSimulation && state_.inSimulation(entry->code));
  } else {
    tip = entry->title;
  }
  QToolTip::showText(event->globalPos(), plainToolTip(tip), view->viewport(), option.rect);
  return true;
}

bool ActRowDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                 const QModelIndex& index) {
  const ActRowEntry* entry = entryAt(index);
  if (entry == nullptr || entry->kind == ActRowEntry::Kind::heading)
    return QStyledItemDelegate::editorEvent(event, model, option, index);
  const auto activate = [this, entry](bool onButton) {
    // Copied: the handlers may replace the rows.
    const ActRowEntry e = *entry;
    if (e.kind == ActRowEntry::Kind::chapter) {
      if (onButton) {
        emit favoriteToggled(*e.chapter);
      } else {
        emit chapterOpened(e.chapter->id);
      }
    } else if (onButton) {
      emit actToggled(e.code);
    } else {
      emit actOpened(e.code);
    }
  };
  switch (event->type()) {
    case QEvent::MouseButtonRelease: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      // Another button, or a release outside the row, does nothing.
      if (mouse->button() != Qt::LeftButton || !option.rect.contains(mouse->position().toPoint())) return false;
      activate(buttonRect(option.rect, entry->kind == ActRowEntry::Kind::chapter).contains(mouse->position().toPoint()));
      return true;
    }
    case QEvent::MouseMove:
      // The button's hover square follows the pointer.
      if (auto* view = qobject_cast<QAbstractItemView*>(const_cast<QWidget*>(option.widget)))
        view->viewport()->update(option.rect);
      // False leaves the move to the view's own handling.
      return false;
    case QEvent::KeyPress: {
      const int key = static_cast<QKeyEvent*>(event)->key();
      // Enter opens the row, as a click on its text does; Space does what a click on the trailing
      // button does.
      if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        activate(false);
        return true;
      }
      if (key == Qt::Key_Space) {
        activate(true);
        return true;
      }
      return false;
    }
    default: return QStyledItemDelegate::editorEvent(event, model, option, index);
  }
}

// ---------------------------------------------------------------- view

ActRowsView::ActRowsView(ActRowDelegate::State state, bool compact, QWidget* parent) : QListView(parent) {
  // The delegate is a child of the view because setItemDelegate does not take ownership.
  delegate_ = new ActRowDelegate(std::move(state), compact, this);
  setModel(&model_);
  setItemDelegate(delegate_);
  setFrameShape(QFrame::NoFrame);
  setSelectionMode(QAbstractItemView::NoSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  // A new width can change how titles wrap, so the rows are laid out again on resize; for the same
  // reason their heights cannot be taken as uniform.
  setResizeMode(QListView::Adjust);
  setUniformItemSizes(false);
  // Without tracking, moves reach the view only while a mouse button is down, and the delegate's
  // hover square would not follow the pointer.
  setMouseTracking(true);
  // The keyboard moves through the rows from the search field.
  setFocusPolicy(Qt::NoFocus);
  viewport()->setAutoFillBackground(false);
  setAutoFillBackground(false);
}

void ActRowsView::centreOn(const std::string& code) {
  // A code that is not in the list leaves the scroll position alone.
  if (const auto row = model_.rowOfAct(code)) scrollTo(model_.index(*row), QAbstractItemView::PositionAtCenter);
}

void ActRowsView::activate(int row) {
  const ActRowEntry* entry = model_.entry(row);
  if (entry == nullptr) return;
  // Copied because a handler may call setEntries, which replaces the entry the pointer refers to.
  // A heading sends no signal.
  const ActRowEntry e = *entry;
  if (e.kind == ActRowEntry::Kind::chapter) emit delegate_->chapterOpened(e.chapter->id);
  if (e.kind == ActRowEntry::Kind::act) emit delegate_->actOpened(e.code);
}

}  // namespace client::procedure_log
