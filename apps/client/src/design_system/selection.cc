/*
 * Builds the kit's choice controls (segments, letter chips, swatches, checkboxes, chips and a
 * selected-value row) and the two wrapping layouts beneath them. A click or key does not change a
 * control's value: the control emits a signal with the wanted value, and the owner calls setValue
 * or setSelected to show it. The three groups take the keyboard focus themselves, and their
 * children hand clicks up to them. The layouts and the selected-value row measure and place with
 * the same code, so the height they ask for is the height they fill.
 */
#include "design_system/selection.h"

#include <QtGui/qevent.h>
#include <QtGui/qpainter.h>
#include <QtWidgets/qlabel.h>
#include <QtWidgets/qtooltip.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "client_foundation/formatting/formats.h"
#include "design_system/accessible_node.h"
#include "design_system/display_zoom.h"
#include "design_system/focus_ring.h"
#include "design_system/keyboard.h"
#include "design_system/motion.h"
#include "design_system/plain_text.h"
#include "design_system/theme.h"
#include "design_system/typography.h"
#include "design_system/widget_support.h"

namespace client {
namespace {

// The hover colour at an amount: transparent at rest.
QColor hoverAt(double amount) {
  const QColor h = rgba(pal().hover);
  // Scales the hover colour's own alpha, so a translucent hover stays proportionally lighter:
  // alpha 200 at amount 0.5 gives 100. The clamp keeps the alpha valid for QColor whatever the
  // amount.
  return QColor(h.red(), h.green(), h.blue(), static_cast<int>(std::lround(h.alpha() * std::clamp(amount, 0.0, 1.0))));
}

bool isArrowForward(int key) { return key == Qt::Key_Right || key == Qt::Key_Down; }
bool isArrowBack(int key) { return key == Qt::Key_Left || key == Qt::Key_Up; }

// Grows sideways, as tall as its lines at that width.
void wrapsInWidth(QWidget* widget) {
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  policy.setHeightForWidth(true);
  widget->setSizePolicy(policy);
}

// Only the left and top margins move the box; the caller passes a width and height already reduced
// by the others.
QRect laidOut(const QRect& rect, int width, int height, const QMargins& margins) {
  return {rect.x() + margins.left(), rect.y() + margins.top(), width, height};
}

}  // namespace

// ---------------------------------------------------------------- WrapLayout

WrapLayout::WrapLayout(QWidget* parent, int spacing, int runSpacing)
    : ItemListLayout(parent), spacing_(spacing), run_spacing_(runSpacing) {
  // Replaces the margins a layout would otherwise take from the style.
  setContentsMargins(0, 0, 0, 0);
}

QSize WrapLayout::sizeHint() const {
  int width = 0;
  int height = 0;
  for (QLayoutItem* item : items_) {
    // The hint is the row on a single line. The gap is added before every item but the first:
    // three items of 24 with a gap of 4 give 24 + 28 + 28 = 80.
    width += item->sizeHint().width() + (width > 0 ? dp(spacing_) : 0);
    height = std::max(height, item->sizeHint().height());
  }
  return {width, height};
}

// One line's height: the height the lines need is the height for the width given
// (heightForWidth). The height at the narrowest width, every item on a line of its own,
// made the parents of a wide wrap taller than it and spread the difference over it.
QSize WrapLayout::minimumSize() const {
  int width = 0;
  int height = 0;
  for (QLayoutItem* item : items_) {
    // The widest single item, so that a parent may squeeze the wrap down to one column.
    width = std::max(width, item->minimumSize().width());
    height = std::max(height, item->minimumSize().height());
  }
  return {width, height};
}

// The zero height does no harm: arrange reads only the rectangle's corner, width and right edge.
int WrapLayout::heightForWidth(int width) const { return arrange(QRect(0, 0, width, 0), false); }

void WrapLayout::setGeometry(const QRect& rect) {
  // The base class records the rectangle for geometry(); the items are moved by arrange.
  QLayout::setGeometry(rect);
  arrange(rect, true);
}

// Runs the items from left to right, starts a new line when the next one would pass the right
// edge, and returns the height used. With `apply` false nothing moves, which lets heightForWidth
// ask the same question setGeometry answers.
int WrapLayout::arrange(const QRect& rect, bool apply) const {
  int x = rect.x();
  int y = rect.y();
  int line = 0;
  for (QLayoutItem* item : items_) {
    QSize size = item->sizeHint();
    // An item wider than the whole line (a group of many modifier chips) is narrowed to
    // it and takes the height it needs there, wrapping inside rather than running past.
    bool narrowed = false;
    // A zero width means there is no line to narrow to yet, so the items keep their hints. The
    // item's minimum width wins over the line's, so such an item can still stick out.
    if (rect.width() > 0 && size.width() > rect.width()) {
      size.setWidth(std::max(rect.width(), item->minimumSize().width()));
      if (item->hasHeightForWidth()) size.setHeight(item->heightForWidth(size.width()));
      narrowed = true;
    }
    // The first item of a line stays where it is even when too wide, or it would leave an empty
    // line above it. QRect::right() is the last pixel inside, hence the + 1: in a width of 100
    // from 0, right() is 99 and an item ending at 100 still fits.
    if (x > rect.x() && x + size.width() > rect.right() + 1) {
      x = rect.x();
      y += line + dp(run_spacing_);
      line = 0;
    }
    if (apply) {
      // The item would hold a fixed-height widget to its one-line height.
      if (narrowed && item->widget() != nullptr) {
        item->widget()->setGeometry(QRect(QPoint(x, y), size));
      } else {
        item->setGeometry(QRect(QPoint(x, y), size));
      }
    }
    x += size.width() + dp(spacing_);
    line = std::max(line, size.height());
  }
  // Adds the last line, which no break has counted yet; without items the result is 0.
  return y + line - rect.y();
}

// ---------------------------------------------------------------- SegmentFlow

std::vector<std::size_t> SegmentFlow::evenLines(std::span<const double> widths, double width) {
  // Answers how many segments go on each line, using as few lines as a greedy fill of the full
  // width but with the lines evened out. It looks for the narrowest limit that still gives that
  // number of lines.
  const double g = dpF(gap);
  // Fills greedily up to `limit` and counts per line. A line takes its first segment whatever its
  // width, so one wider than the limit stands alone instead of looping or vanishing.
  const auto fill = [&](double limit) {
    std::vector<std::size_t> counts;
    double s = 0;
    std::size_t k = 0;
    for (const double c : widths) {
      if (k > 0 && s + g + c > limit) {
        counts.push_back(k);
        s = 0;
        k = 0;
      }
      s += (k > 0 ? g : 0) + c;
      ++k;
    }
    if (k > 0) counts.push_back(k);
    return counts;
  };
  const std::vector<std::size_t> base = fill(width);
  // A line's width is the width of some run of neighbours, so only those widths need trying.
  // Without gaps, four segments of 40 in a width of 130 fill as 3 + 1. The candidates are 40, 80
  // and 120: 40 needs four lines, 80 gives 2 + 2, which is returned.
  std::vector<double> candidates;
  for (std::size_t a = 0; a < widths.size(); ++a) {
    double run = 0;
    for (std::size_t b = a; b < widths.size(); ++b) {
      run += widths[b] + (b > a ? g : 0);
      if (run <= width) candidates.push_back(run);
    }
  }
  std::sort(candidates.begin(), candidates.end());
  for (const double candidate : candidates) {
    std::vector<std::size_t> counts = fill(candidate);
    if (counts.size() == base.size()) return counts;
  }
  // No run fitted, as with an empty list or when every segment is wider than the row.
  return base;
}

// Picks a line and a width for each segment from its one-line width: a single line when they fit,
// otherwise the split from evenLines. Segments keep their order, and an empty list gives no lines.
std::vector<SegmentFlow::Line> SegmentFlow::lines(std::span<const double> maximal, double width, bool expand) {
  const std::size_t n = maximal.size();
  if (n == 0) return {};
  const double g = dpF(gap);
  const double gaps = g * static_cast<double>(n - 1);
  // sizeHint passes an infinite width to get the one-line layout. Shares of infinity would be
  // meaningless, so that case takes the natural widths even when expanding.
  const bool finite = std::isfinite(width);
  const auto oneLine = [&](auto widthOf) {
    Line line;
    for (std::size_t i = 0; i < n; ++i) line.push_back({i, widthOf(i)});
    return std::vector<Line>{line};
  };
  if (expand && finite) {
    // Even shares while every label fits its share; else each its own width and the rest
    // shared, while they fit on one line; else lines. A label wraps inside its segment only
    // when it is wider than the row.
    const double share = (width - gaps) / static_cast<double>(n);
    if (std::all_of(maximal.begin(), maximal.end(), [share](double m) { return m <= share; })) {
      return oneLine([share](std::size_t) { return share; });
    }
    double total = gaps;
    for (const double w : maximal) total += w;
    if (total <= width) {
      // Without gaps, labels of 80, 90 and 120 in 300 miss the even share of 100. They total 290,
      // so each gets 10 / 3 more: 83.3, 93.3 and 123.3.
      const double extra = (width - total) / static_cast<double>(n);
      return oneLine([&maximal, extra](std::size_t i) { return maximal[i] + extra; });
    }
  } else {
    double total = gaps;
    for (const double w : maximal) total += w;
    if (total <= width) return oneLine([&maximal](std::size_t i) { return maximal[i]; });
  }
  std::vector<double> c(n);
  // A label wider than the row is held to the row's width, which gives it a line of its own to
  // wrap in.
  for (std::size_t i = 0; i < n; ++i) c[i] = std::min(maximal[i], width);
  std::vector<Line> result;
  std::size_t next = 0;
  for (const std::size_t count : evenLines(c, width)) {
    double sum = 0;
    for (std::size_t i = next; i < next + count; ++i) sum += c[i];
    // What a line has left is shared among its own segments, so expanded lines all end at the
    // right edge, though segments on different lines may differ in width.
    const double extra = expand ? (width - (sum + g * static_cast<double>(count - 1))) / static_cast<double>(count) : 0;
    Line line;
    for (std::size_t i = next; i < next + count; ++i) line.push_back({i, c[i] + extra});
    result.push_back(std::move(line));
    // The counts add up to n, so this running start places each segment exactly once.
    next += count;
  }
  return result;
}

SegmentFlow::SegmentFlow(QWidget* parent, bool expand) : ItemListLayout(parent), expand_(expand) {
  setContentsMargins(0, 0, 0, 0);
}

void SegmentFlow::setExpand(bool expand) {
  if (expand_ == expand) return;
  expand_ = expand;
  // Marks the layout stale so that the parent asks for its size again; the hint differs between
  // the two modes.
  invalidate();
}

// The hint, the height for a width and the placement all get their lines here, so they break at
// the same segments.
std::vector<SegmentFlow::Line> SegmentFlow::linesFor(double width) const {
  std::vector<double> maximal;
  for (QLayoutItem* item : items_) maximal.push_back(item->sizeHint().width());
  return lines(maximal, width, expand_);
}

int SegmentFlow::heightOf(const std::vector<Line>& lines) const {
  double height = 0;
  for (const Line& line : lines) {
    int tallest = 0;
    for (const Placed& placed : line) {
      QLayoutItem* item = items_[placed.child];
      // Floored as setGeometry floors it, so that the label is measured at the width it will
      // really get; a rounded-up width could hide a line break.
      const int w = static_cast<int>(std::floor(placed.width));
      tallest = std::max(tallest, item->hasHeightForWidth() ? item->heightForWidth(w) : item->sizeHint().height());
    }
    height += tallest;
  }
  // Gaps stand between lines only, and the sum is rounded up so that a fraction of a pixel is not
  // cut from the last line.
  if (lines.size() >= 2) height += dpF(gap) * static_cast<double>(lines.size() - 1);
  return static_cast<int>(std::ceil(height));
}

QSize SegmentFlow::sizeHint() const {
  const std::size_t n = items_.size();
  if (n == 0) return {0, 0};
  double widest = 0;
  double total = 0;
  for (QLayoutItem* item : items_) {
    widest = std::max<double>(widest, item->sizeHint().width());
    total += item->sizeHint().width();
  }
  const double gaps = dpF(gap) * static_cast<double>(n - 1);
  // When expanding, the hint must let even shares hold the widest label: labels of 40, 60 and 80
  // ask for 3 × 80 = 240 plus gaps, not 180.
  const double width = (expand_ ? widest * static_cast<double>(n) : total) + gaps;
  return {static_cast<int>(std::ceil(width)), heightOf(linesFor(std::numeric_limits<double>::infinity()))};
}

// One line's height, as for WrapLayout: the lines the width given needs come from
// heightForWidth.
QSize SegmentFlow::minimumSize() const {
  int widest = 0;
  int tallest = 0;
  for (QLayoutItem* item : items_) {
    widest = std::max(widest, item->minimumSize().width());
    tallest = std::max(tallest, item->minimumSize().height());
  }
  return {widest, tallest};
}

int SegmentFlow::heightForWidth(int width) const { return heightOf(linesFor(width)); }

void SegmentFlow::setGeometry(const QRect& rect) {
  QLayout::setGeometry(rect);
  const std::vector<Line> laid = linesFor(rect.width());
  double y = rect.y();
  for (const Line& line : laid) {
    // The line is measured in full before it is placed, because its segments all take the height
    // of the tallest.
    int h = 0;
    for (const Placed& placed : line) {
      QLayoutItem* item = items_[placed.child];
      const int w = static_cast<int>(std::floor(placed.width));
      h = std::max(h, item->hasHeightForWidth() ? item->heightForWidth(w) : item->sizeHint().height());
    }
    double x = rect.x();
    for (const Placed& placed : line) {
      // Rounds the running position rather than adding rounded widths, so the error does not build
      // up along the row. Three shares of 33.33 without gaps start at 0, 33 and 67, each 33 wide.
      items_[placed.child]->setGeometry(QRect(static_cast<int>(std::round(x)), static_cast<int>(std::round(y)),
                                              static_cast<int>(std::floor(placed.width)), h));
      x += placed.width + dpF(gap);
    }
    y += h + dpF(gap);
  }
}

// ---------------------------------------------------------------- Segment

Segment::Segment(const QString& label, bool selected, QWidget* parent)
    : Pressable(parent), label_(label), selected_(selected) {
  setAccessibleNode(this, NodeRole::radio);
  setAccessibleName(label);
  setProperty("selected", selected);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  refreshInteraction();
}

// Measuring and painting both go through this font, so the weight of a selected label is counted
// in its width.
QFont Segment::labelFont() const { return weighted(TextToken::dense, selected_); }

QColor Segment::background(double hover) const {
  if (selected_) return rgba(pal().action);
  return hoverAt(hover);
}

QSize Segment::sizeHint() const {
  // A pixel to spare: the wrapping text layout measures a line a little wider than its
  // advance at some zooms, and "Depuis janvier" then broke onto a second line.
  const double text = QFontMetricsF(labelFont()).horizontalAdvance(label_);
  // The 20 is the 10 that paintEvent insets on each side; the two must change together.
  const int width = static_cast<int>(std::ceil(text + dpF(20))) + 1;
  return {width, heightForWidth(width)};
}

QSize Segment::minimumSizeHint() const {
  // The widest word: the label may wrap onto two lines.
  const QFontMetricsF metrics(labelFont());
  double widest = 0;
  for (const QString& word : label_.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
    widest = std::max(widest, metrics.horizontalAdvance(word));
  }
  const int width = static_cast<int>(std::ceil(widest + dpF(20)));
  return {width, heightForWidth(width)};
}

int Segment::heightForWidth(int width) const {
  const QFontMetricsF metrics(labelFont());
  // Keeps the wrapping rectangle at least one pixel wide when the segment is narrower than its
  // padding.
  const double room = std::max(1.0, width - dpF(20));
  const QRectF bounds = metrics.boundingRect(QRectF(0, 0, room, 1e6), Qt::TextWordWrap, label_);
  // Turns the measured height into a line count. The 0.01 absorbs rounding: 1.005 lines would
  // round up to 2, but 0.995 gives 1. The count stops at 2 because paintEvent shortens a longer
  // label to two lines.
  const int lines = std::clamp(static_cast<int>(std::ceil(bounds.height() / metrics.lineSpacing() - 0.01)), 1, 2);
  const int content = static_cast<int>(std::ceil(lines * metrics.lineSpacing() + dpF(8)));
  return std::max(dp(Theme::instance().density().control - 6), content);
}

void Segment::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // A pressed segment shows the full hover at once instead of following the animation.
  const double hover = isDown() ? 1 : hoverAmount();
  roundedBox(painter, rect(), background(hover), QColor(0, 0, 0, 0), 0, dpF(2));
  const QFont font = labelFont();
  painter.setFont(font);
  painter.setPen(rgba(selected_ ? pal().onAction : pal().text));
  const QRectF area = QRectF(rect()).adjusted(dpF(10), dpF(4), -dpF(10), -dpF(4));
  const QFontMetricsF metrics(font);
  QString text = label_;
  // The extra pixel lets a label of exactly two lines pass despite rounding. A longer one is
  // elided to the length of two lines, less an average character, since breaking at a word leaves
  // some of the first line unused.
  if (metrics.boundingRect(area, Qt::TextWordWrap, text).height() > 2 * metrics.lineSpacing() + 1) {
    text = metrics.elidedText(text, Qt::ElideRight, area.width() * 2 - metrics.averageCharWidth());
  }
  painter.drawText(area, Qt::AlignCenter | Qt::TextWordWrap, text);
}

// ---------------------------------------------------------------- SegmentedChoice

SegmentedChoice::SegmentedChoice(const QString& semanticLabel, QWidget* parent) : QWidget(parent) {
  setAccessibleNode(this, NodeRole::group, false);
  setAccessibleName(semanticLabel);
  setFocusPolicy(Qt::StrongFocus);
  new FocusRing(this, 2);
  wrapsInWidth(this);
  flow_ = new SegmentFlow(this);
  flow_->setContentsMargins(dp(3), dp(3), dp(3), dp(3));
  // The margins are stored in pixels, so they are worked out again when the theme changes; the
  // colours are read while painting and need only the repaint.
  connect(&Theme::instance(), &Theme::changed, this, [this] {
    flow_->setContentsMargins(dp(3), dp(3), dp(3), dp(3));
    update();
  });
}

void SegmentedChoice::setOptions(const std::vector<SegmentOption>& options) {
  // The value is kept, so one set before its option existed becomes selected once the options
  // arrive.
  options_ = options;
  rebuild();
}

void SegmentedChoice::setValue(const QVariant& value) {
  // A page refreshes its choices with the values they hold: built again, they would leave
  // the row empty for an event, the page shorter and its scrolling moved.
  if (value == value_ && segments_.size() == options_.size()) return;
  value_ = value;
  rebuild();
}

void SegmentedChoice::setExpand(bool expand) { flow_->setExpand(expand); }

QSize SegmentedChoice::sizeHint() const {
  QSize hint = QWidget::sizeHint();
  // Once the row is narrower than its one-line hint, the hint takes the wrapped height, so that a
  // parent reading only sizeHint leaves room for the lines. Before the first layout the width may
  // be 0, and the one-line hint stands.
  if (width() > 0 && width() < hint.width()) hint.setHeight(std::max(hint.height(), heightForWidth(width())));
  return hint;
}

void SegmentedChoice::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Only when the lines change, so that laying out again settles.
  const int height = sizeHint().height();
  if (height != hintHeight_) {
    hintHeight_ = height;
    updateGeometry();
  }
}

int SegmentedChoice::selectedIndex() const {
  // An invalid value means no choice, so it is not compared with the options. Among options of
  // equal value the first one counts.
  if (!value_.isValid()) return -1;
  for (std::size_t i = 0; i < options_.size(); ++i) {
    if (options_[i].value == value_) return static_cast<int>(i);
  }
  return -1;
}

void SegmentedChoice::rebuild() {
  // Deleting a child widget also takes its item out of the layout, so only the list of pointers is
  // left to clear.
  for (Segment* segment : segments_) delete segment;
  segments_.clear();
  const int index = selectedIndex();
  for (std::size_t i = 0; i < options_.size(); ++i) {
    const bool selected = static_cast<int>(i) == index;
    auto* segment = new Segment(options_[i].label, selected, this);
    // `selected` and the value are copied when the segment is built and stay right because a new
    // value or list builds new segments. Clicking the chosen segment asks for an invalid value,
    // which clears the choice.
    connect(segment, &QAbstractButton::clicked, this, [this, selected, value = options_[i].value] {
      // The focus goes to the whole control, so the arrows and digits that follow a click reach
      // keyPressEvent here.
      setFocus(Qt::MouseFocusReason);
      emit changed(selected ? QVariant() : value);
    });
    flow_->addWidget(segment);
    // Shown now rather than an event later (as a layout shows what it is given), so that
    // the row keeps its height meanwhile.
    if (isVisible()) segment->show();
    segments_.push_back(segment);
  }
  setProperty("nodeValue", index >= 0 ? options_[static_cast<std::size_t>(index)].label : QString());
  updateGeometry();
  update();
}

void SegmentedChoice::keyPressEvent(QKeyEvent* event) {
  const int n = static_cast<int>(options_.size());
  // Without options there is nothing to move to: the key goes on to the parent.
  if (n == 0) {
    event->ignore();
    return;
  }
  const int s = selectedIndex();
  // The clamp stops at the ends without wrapping: with three options and the last one chosen,
  // forward asks for 3 and gets 2, so the same value is emitted again. A pick also ends the typing
  // state.
  const auto pick = [&](int i) {
    event->accept();
    typing_ = false;
    emit changed(options_[static_cast<std::size_t>(std::clamp(i, 0, n - 1))].value);
  };
  const int key = event->key();
  // After a letter, these keys belong to the text being typed and go on to the parent: in "b1" the
  // 1 must not choose the first segment. The arrows still pick, and a pick or a new focus ends
  // this state.
  if (typing_ && (key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter ||
                  key == Qt::Key_Backspace || key == Qt::Key_Delete || digitOf(*event))) {
    event->ignore();
    return;
  }
  // With nothing chosen s is -1, so forward picks 0, the first segment, while back counts from n
  // and picks the last: with three options, 3 - 1 = 2.
  if (isArrowForward(key)) return pick(s + 1);
  if (isArrowBack(key)) return pick((s < 0 ? n : s) - 1);
  if (key == Qt::Key_Delete || key == Qt::Key_Backspace) {
    event->accept();
    emit changed(QVariant());
    return;
  }
  // Space or Enter chooses the first segment when none is chosen and keeps a chosen one
  // (the arrows then move the choice).
  if (key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter) {
    if (s < 0) return pick(0);
    event->accept();
    return;
  }
  // Digits count from 1, so 2 picks index 1. A 0 or a digit beyond the last option falls through
  // to the parent.
  if (const auto digit = digitOf(*event); digit && *digit >= 1 && *digit <= n) return pick(*digit - 1);
  // The letter itself is passed on as well; only the fact that typing has begun is kept.
  if (!event->text().isEmpty() && event->text().at(0).isLetter()) typing_ = true;
  event->ignore();
}

void SegmentedChoice::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  roundedBox(painter, rect(), rgba(pal().surface), rgba(pal().borderStrong), 1, dpF(2));
}

void SegmentedChoice::focusInEvent(QFocusEvent* event) {
  QWidget::focusInEvent(event);
  // Typing begun before the focus came back must not hold back the digits and Space now.
  typing_ = false;
  update();
}
void SegmentedChoice::focusOutEvent(QFocusEvent* event) {
  QWidget::focusOutEvent(event);
  update();
}

// ---------------------------------------------------------------- ToggleChips

void GroupCell::setState(bool selected, bool cursor) {
  // The two flags are independent: in ToggleChips the cursor can stand on a chip that is not
  // selected.
  selected_ = selected;
  cursor_ = cursor;
  setProperty("selected", selected);
  update();
}

QSize GroupCell::sizeHint() const { return {dp(Theme::instance().density().chip), dp(Theme::instance().density().chip)}; }

LetterChip::LetterChip(const QString& code, QWidget* parent) : GroupCell(parent), code_(code) {
  setAccessibleNode(this, NodeRole::button);
  setAccessibleName(code);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  refreshInteraction();
}

void LetterChip::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const AppPalette& p = pal();
  // Not animated: the hover colour shows at once.
  const bool over = underMouse() || isDown();
  const QColor fill = selected() ? rgba(p.action) : over ? rgba(p.hover) : QColor(0, 0, 0, 0);
  roundedBox(painter, rect(), fill, rgba(selected() ? p.action : p.borderStrong), 1, dpF(2));
  // Painted after the box, so the focus colour covers the chip's own border, on a selected chip
  // too.
  if (isCursor()) roundedBox(painter, rect(), QColor(0, 0, 0, 0), rgba(p.focus), 1, dpF(2));
  QFont font = AppTypography::style(TextToken::code, p).font;
  font.setWeight(QFont::DemiBold);
  painter.setFont(font);
  painter.setPen(rgba(selected() ? p.onAction : p.text));
  painter.drawText(rect(), Qt::AlignCenter, code_);
}

ToggleChips::ToggleChips(const QString& semanticLabel, QWidget* parent) : QWidget(parent) {
  setAccessibleNode(this, NodeRole::group, false);
  setAccessibleName(semanticLabel);
  setFocusPolicy(Qt::StrongFocus);
  new FocusRing(this, 2);
  wrapsInWidth(this);
  auto* wrap = new WrapLayout(this, 4, 4);
  wrap->setContentsMargins(dp(2), dp(2), dp(2), dp(2));
}

void ToggleChips::setOptions(const std::vector<ToggleOption>& options) {
  // Only the chips are replaced: the selected codes and the cursor are kept and applied to the new
  // list by refresh.
  for (LetterChip* chip : chips_) delete chip;
  chips_.clear();
  options_ = options;
  for (std::size_t i = 0; i < options_.size(); ++i) {
    auto* chip = new LetterChip(options_[i].code, this);
    chip->setToolTip(plainToolTip(options_[i].label));
    // The index stays right because options_ and the chips are only replaced together, here.
    connect(chip, &QAbstractButton::clicked, this, [this, i] {
      setFocus(Qt::MouseFocusReason);
      // The cursor moves at once, so the arrows go on from the clicked chip; whether the chip is
      // selected waits for the owner's setSelected.
      cursor_ = static_cast<int>(i);
      refresh();
      emit toggled(options_[i].code);
    });
    layout()->addWidget(chip);
    chips_.push_back(chip);
  }
  refresh();
}

void ToggleChips::setSelected(const QStringList& codes) {
  // A code that matches no option selects no chip but still appears in the "nodeValue" property.
  selected_ = codes;
  refresh();
}

void ToggleChips::refresh() {
  // The cursor may point past a shortened list until it is used.
  const int shown = options_.empty() ? -1 : std::clamp(cursor_, 0, static_cast<int>(options_.size()) - 1);
  for (std::size_t i = 0; i < chips_.size(); ++i) {
    chips_[i]->setState(selected_.contains(options_[i].code), hasFocus() && static_cast<int>(i) == shown);
  }
  setProperty("nodeValue", selected_.join(QLatin1Char(' ')));
}

void ToggleChips::keyPressEvent(QKeyEvent* event) {
  const int n = static_cast<int>(options_.size());
  if (n == 0) {
    event->ignore();
    return;
  }
  const int key = event->key();
  if (isArrowForward(key) || isArrowBack(key)) {
    // Arrows move only the cursor here and emit nothing, unlike SegmentedChoice, where they change
    // the choice.
    cursor_ = std::clamp(cursor_ + (isArrowForward(key) ? 1 : -1), 0, n - 1);
    refresh();
    event->accept();
    return;
  }
  if (key == Qt::Key_Space || key == Qt::Key_Enter || key == Qt::Key_Return) {
    event->accept();
    // Clamped as in refresh, so the code emitted belongs to the chip that shows the cursor.
    emit toggled(options_[static_cast<std::size_t>(std::clamp(cursor_, 0, n - 1))].code);
    return;
  }
  // The text of one key press is compared with the whole code, ignoring case, so "a" toggles the
  // option "A". The first match wins, and the cursor follows it.
  const QString typed = event->text().toUpper();
  if (!typed.isEmpty()) {
    for (int i = 0; i < n; ++i) {
      if (options_[static_cast<std::size_t>(i)].code.toUpper() != typed) continue;
      cursor_ = i;
      refresh();
      event->accept();
      emit toggled(options_[static_cast<std::size_t>(i)].code);
      return;
    }
  }
  event->ignore();
}

// The group has nothing of its own to draw; the chips paint themselves.
void ToggleChips::paintEvent(QPaintEvent*) {}

void ToggleChips::focusInEvent(QFocusEvent* event) {
  QWidget::focusInEvent(event);
  // The cursor shows only while the group has the focus, so gaining or losing it means setting the
  // chips' states again.
  refresh();
}
void ToggleChips::focusOutEvent(QFocusEvent* event) {
  QWidget::focusOutEvent(event);
  refresh();
}

// ---------------------------------------------------------------- SwatchPicker

Swatch::Swatch(const SwatchOption& option, QWidget* parent) : GroupCell(parent), color_(option.color) {
  setAccessibleNode(this, NodeRole::button);
  setAccessibleName(option.label);
  setToolTip(plainToolTip(option.label));
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  refreshInteraction();
}

void Swatch::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  roundedBox(painter, rect(), color_, QColor(0, 0, 0, 0), 0, dpF(2));
  if (isCursor()) roundedBox(painter, rect(), QColor(0, 0, 0, 0), rgba(pal().focus), dpF(2), dpF(2));
  if (selected()) AppIcons::paint(painter, AppIcon::check, rect(), dpF(16), rgba(pal().surface));
}

SwatchPicker::SwatchPicker(const QString& semanticLabel, QWidget* parent) : QWidget(parent) {
  setAccessibleNode(this, NodeRole::group, false);
  setAccessibleName(semanticLabel);
  setFocusPolicy(Qt::StrongFocus);
  wrapsInWidth(this);
  new WrapLayout(this, 6, 6);
}

void SwatchPicker::setOptions(const std::vector<SwatchOption>& options) {
  for (Swatch* swatch : swatches_) delete swatch;
  swatches_.clear();
  options_ = options;
  for (const SwatchOption& option : options_) {
    auto* swatch = new Swatch(option, this);
    // Clicking the chosen swatch emits its value again; unlike a segment, it does not clear the
    // choice.
    connect(swatch, &QAbstractButton::clicked, this, [this, value = option.value] {
      setFocus(Qt::MouseFocusReason);
      emit changed(value);
    });
    layout()->addWidget(swatch);
    swatches_.push_back(swatch);
  }
  refresh();
}

void SwatchPicker::setValue(const QVariant& value) {
  value_ = value;
  refresh();
}

int SwatchPicker::selectedIndex() const {
  for (std::size_t i = 0; i < options_.size(); ++i) {
    // An invalid value matches nothing, not even an option that holds an invalid value.
    if (value_.isValid() && options_[i].value == value_) return static_cast<int>(i);
  }
  return -1;
}

void SwatchPicker::refresh() {
  const int index = selectedIndex();
  for (std::size_t i = 0; i < swatches_.size(); ++i) {
    const bool selected = static_cast<int>(i) == index;
    // There is no cursor apart from the choice: the selected swatch carries the focus mark.
    swatches_[i]->setState(selected, selected && hasFocus());
  }
}

void SwatchPicker::keyPressEvent(QKeyEvent* event) {
  const int n = static_cast<int>(options_.size());
  if (n == 0) {
    event->ignore();
    return;
  }
  const int s = selectedIndex();
  const auto pick = [&](int i) {
    event->accept();
    emit changed(options_[static_cast<std::size_t>(std::clamp(i, 0, n - 1))].value);
  };
  if (isArrowForward(event->key())) return pick(s + 1);
  // With nothing chosen s is -1, so back asks for -2 and the clamp gives the first swatch, the
  // same one forward reaches.
  if (isArrowBack(event->key())) return pick(s - 1);
  if (const auto digit = digitOf(*event); digit && *digit >= 1 && *digit <= n) return pick(*digit - 1);
  event->ignore();
}

void SwatchPicker::focusInEvent(QFocusEvent* event) {
  QWidget::focusInEvent(event);
  refresh();
}
void SwatchPicker::focusOutEvent(QFocusEvent* event) {
  QWidget::focusOutEvent(event);
  refresh();
}

// ---------------------------------------------------------------- CheckboxIndicator

CheckboxIndicator::Look CheckboxIndicator::look(bool ticked, bool enabled) {
  const AppPalette& p = pal();
  // Being disabled is tested before being ticked, so a disabled box looks muted in both states and
  // only the check mark tells them apart.
  if (!enabled) return {rgba(p.surfaceMuted), rgba(p.borderStrong), rgba(p.textMuted)};
  if (ticked) return {rgba(p.action), rgba(p.action), rgba(p.onAction)};
  return {rgba(p.surface), rgba(p.rule), rgba(p.onAction)};
}

void CheckboxIndicator::paint(QPainter& painter, QPointF origin, bool ticked, bool enabled, bool focused) {
  const QRectF area(origin, QSizeF(dpF(16), dpF(16)));
  const Look now = look(ticked, enabled);
  // The caller's pen, brush and font come back after the drawing, so the indicator can be painted
  // in the middle of other work.
  painter.save();
  roundedBox(painter, area, now.fill, now.border, dpF(1.5), dpF(1));
  if (ticked) AppIcons::paint(painter, AppIcon::check, area, dpF(12), now.check);
  if (focused) paintFocusRing(painter, area, rgba(pal().focus), dpF(2), dpF(2));
  painter.restore();
}

// ---------------------------------------------------------------- AppCheckbox

AppCheckbox::AppCheckbox(const QString& label, bool value, Kind kind, const QString& description, QWidget* parent)
    : Pressable(parent), kind_(kind), value_(value) {
  setAccessibleNode(this, kind == Kind::switchRow ? NodeRole::toggle : NodeRole::checkBox);
  setAccessibleName(label);
  if (!description.isEmpty()) setAccessibleDescription(description);
  setProperty("ticked", value);
  label_ = plainLabel(label, this);
  label_->setWordWrap(true);
  // The labels let the mouse through, so a click on the text reaches the button beneath.
  label_->setAttribute(Qt::WA_TransparentForMouseEvents);
  // A plain checkbox gives its description only to accessibility; tiles and switch rows show it as
  // a second label. description_ tells the other methods which case applies.
  if (kind != Kind::checkbox && !description.isEmpty()) {
    description_ = plainLabel(description, this);
    description_->setWordWrap(true);
    description_->setAttribute(Qt::WA_TransparentForMouseEvents);
  }
  setSizePolicy(kind == Kind::checkbox ? QSizePolicy::Maximum : QSizePolicy::Expanding, QSizePolicy::Preferred);
  // The thumb's place runs from 0 (off) to 1 (on). It starts at its end position, so a new switch
  // does not slide.
  thumb_ = value ? 1 : 0;
  slide_.setEasingCurve(QEasingCurve::InOutCubic);
  connect(&slide_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    thumb_ = v.toDouble();
    update();
  });
  // A click only asks for the opposite value. The box changes when the owner calls setValue, so a
  // change the owner declines leaves it as it was.
  connect(this, &QAbstractButton::clicked, this, [this] { emit changed(!value_); });
  connect(&Theme::instance(), &Theme::changed, this, &AppCheckbox::restyle);
  restyle();
}

void AppCheckbox::setDescription(const QString& description) {
  // Works only where a description label was made at construction; otherwise the call changes
  // nothing.
  if (description_ == nullptr || description_->text() == description) return;
  description_->setText(description);
  setAccessibleDescription(description);
  updateGeometry();
}

void AppCheckbox::setValue(bool value) {
  if (value_ == value) return;
  value_ = value;
  setProperty("ticked", value);
  const double target = value ? 1 : 0;
  const int duration = AppMotion::of(120);
  // Stopped before anything else, so that a slide still running cannot overwrite the thumb's new
  // place.
  slide_.stop();
  if (kind_ == Kind::switchRow && duration > 0) {
    slide_.setDuration(duration);
    // Starts from where the thumb is, so turning back midway does not jump: switched off at 0.6,
    // it slides from 0.6 to 0.
    slide_.setStartValue(thumb_);
    slide_.setEndValue(target);
    slide_.start();
  } else {
    thumb_ = target;
  }
  update();
}

void AppCheckbox::restyle() {
  const bool enabled = isEnabled();
  const TextToken token = kind_ == Kind::tile ? TextToken::bodyStrong : TextToken::body;
  // Only tiles and switch rows mute their label when disabled; a plain checkbox passes no colour
  // of its own.
  styleLabel(label_, token, kind_ != Kind::checkbox && !enabled ? std::optional(pal().textMuted) : std::nullopt);
  if (description_ != nullptr) styleLabel(description_, TextToken::caption);
  updateGeometry();
  update();
}

QColor AppCheckbox::labelColor() const { return label_->palette().color(QPalette::WindowText); }

void AppCheckbox::changeEvent(QEvent* event) {
  Pressable::changeEvent(event);
  // The label's colour is set once rather than read while painting, so a change of the enabled
  // state has to set it again.
  if (event->type() == QEvent::EnabledChange) restyle();
}

QMargins AppCheckbox::insets() const {
  switch (kind_) {
    case Kind::checkbox: return {};
    case Kind::tile: return {dp(12), dp(10), dp(12), dp(10)};
    case Kind::switchRow: return {0, dp(10), 0, dp(10)};
  }
  return {};
}

// The indicator and its gap (before the text), or the gap and the switch (after it).
int AppCheckbox::indicatorWidth() const { return kind_ == Kind::switchRow ? dp(16 + 34) : dp(16 + 10); }

int AppCheckbox::heightForWidth(int width) const {
  const QMargins m = insets();
  // At normal size a tile 200 wide leaves 200 - 12 - 12 - 26 = 150 for the text. resizeEvent
  // repeats this sum, and both must agree or the label is cut.
  const int text = std::max(1, width - m.left() - m.right() - indicatorWidth());
  int height = label_->heightForWidth(text);
  if (description_ != nullptr) height += dp(2) + description_->heightForWidth(text);
  // The box is painted 2 below the top inset, hence 16 + 2; the switch's track is 20 high. A short
  // label does not make the row lower than that.
  const int indicator = kind_ == Kind::switchRow ? dp(20) : dp(16 + 2);
  return std::max(height, indicator) + m.top() + m.bottom();
}

QSize AppCheckbox::sizeHint() const {
  const QMargins m = insets();
  // The labels wrap, so their own hints are narrower than one line.
  int text = label_->fontMetrics().horizontalAdvance(label_->text());
  if (description_ != nullptr) {
    text = std::max(text, description_->fontMetrics().horizontalAdvance(description_->text()));
  }
  // A label longer than 480 does not widen the hint further; it wraps, and the height is measured
  // at the capped width.
  const int width = m.left() + m.right() + indicatorWidth() + std::min(text, dp(480));
  return {width, heightForWidth(width)};
}

QSize AppCheckbox::minimumSizeHint() const {
  const QMargins m = insets();
  const int width = m.left() + m.right() + indicatorWidth() + dp(60);
  return {width, heightForWidth(width)};
}

void AppCheckbox::resizeEvent(QResizeEvent* event) {
  Pressable::resizeEvent(event);
  const QMargins m = insets();
  const int text = std::max(1, width() - m.left() - m.right() - indicatorWidth());
  // A switch row's text starts at the left inset because its track stands at the right; the other
  // kinds leave room for the box first.
  const int x = m.left() + (kind_ == Kind::switchRow ? 0 : indicatorWidth());
  const int labelHeight = label_->heightForWidth(text);
  label_->setGeometry(laidOut(rect(), text, labelHeight, QMargins(x, m.top(), 0, 0)));
  if (description_ != nullptr) {
    description_->setGeometry(x, m.top() + labelHeight + dp(2), text, description_->heightForWidth(text));
  }
}

void AppCheckbox::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QMargins m = insets();
  const bool enabled = isEnabled();
  if (kind_ == Kind::tile) roundedBox(painter, rect(), hoverAt(enabled ? hoverAmount() : 0), QColor(0, 0, 0, 0), 0, dpF(2));
  if (kind_ != Kind::switchRow) {
    CheckboxIndicator::paint(painter, QPointF(m.left(), m.top() + dpF(2)), value_, enabled, false);
    return;
  }
  // The switch: a 34 × 20 track; its thumb at the right when on, disabled or not.
  const bool active = value_ && enabled;
  const QRectF track(width() - m.right() - dpF(34), (height() - dpF(20)) / 2, dpF(34), dpF(20));
  roundedBox(painter, track, rgba(active ? pal().action : pal().surfaceMuted), rgba(active ? pal().action : pal().borderStrong),
      1, dpF(2));
  // At normal size the thumb travels 34 - 6 - 14 = 14, so its left edge runs from 3 to 17 inside
  // the track and stands at 10 halfway.
  const double travel = track.width() - 2 * dpF(3) - dpF(14);
  const QRectF thumb(track.left() + dpF(3) + travel * thumb_, track.center().y() - dpF(7), dpF(14), dpF(14));
  roundedBox(painter, thumb, rgba(active ? pal().onAction : pal().textMuted), QColor(0, 0, 0, 0), 0, dpF(1));
}

// ---------------------------------------------------------------- AppChip

AppChip::AppChip(const ChipContent& content, QWidget* parent) : Pressable(parent), content_(content) {
  setAccessibleNode(this, NodeRole::button);
  setAccessibleName(content.count ? QStringLiteral("%1 (%2)").arg(content.label).arg(*content.count) : content.label);
  setProperty("selected", content.selected);
  setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
  // Only a removable chip gets the button; tailWidth and resizeEvent test the pointer to tell the
  // two apart.
  if (content.removable) {
    remove_ = new AppIconButton(AppIcon::close, content.removeTooltip, this);
    remove_->setSide(22);
    remove_->setFocusable(false);
    remove_->setColor(look().label);
    // The clear icon takes the label's colour of the theme in force.
    connect(&Theme::instance(), &Theme::changed, remove_, [this] { remove_->setColor(look().label); });
    connect(remove_, &QAbstractButton::clicked, this, &AppChip::removeRequested);
  }
  refreshInteraction();
}

AppChip::Look AppChip::look() const {
  const AppPalette& p = pal();
  const QColor label = rgba(content_.selected ? p.onAction : p.text);
  // The warning accent colours the icon and the count but not the label, and gives way when the
  // chip is selected.
  const std::optional<QColor> accent =
      content_.tone == ChipTone::warning && !content_.selected ? std::optional(rgba(p.warning)) : std::nullopt;
  QColor count = rgba(p.textSecondary);
  if (content_.selected) {
    count = rgba(withAlpha(p.onAction, 0.75));
  } else if (accent) {
    count = *accent;
  }
  return {label, accent.value_or(label), count};
}

QFont AppChip::labelFont() const { return weighted(TextToken::dense, content_.selected); }

// The room the icon and swatch take with the gaps after them. paintEvent advances by the same
// amounts, so a change here must be made there too.
double AppChip::leadWidth() const {
  double lead = 0;
  if (content_.icon != AppIcon::none) lead += dpF(14 + 6);
  if (content_.swatch.isValid()) lead += dpF(10 + 6);
  return lead;
}

static QFont countFont() {
  QFont font = AppTypography::style(TextToken::code, pal()).font;
  font.setPixelSize(std::max(1, dp(11.5)));
  return font;
}

double AppChip::tailWidth() const {
  double tail = 0;
  if (content_.count) tail += dpF(6) + QFontMetricsF(countFont()).horizontalAdvance(AppFormats::of().count(*content_.count));
  // Counts the 14 of the icon's place, not the 22 of the button around it; the rest of the button
  // reaches into the padding and the gap.
  if (remove_ != nullptr) tail += dpF(4 + 14);
  return tail;
}

QSize AppChip::sizeHint() const {
  const double width = dpF(20) + leadWidth() + QFontMetricsF(labelFont()).horizontalAdvance(content_.label) + tailWidth();
  const int whole = static_cast<int>(std::ceil(width));
  // With a maximum width the chip stops there, and paintEvent shortens the label to the room left.
  return {content_.maxWidth ? std::min(whole, dp(*content_.maxWidth)) : whole, dp(Theme::instance().density().chip)};
}

QSize AppChip::minimumSizeHint() const {
  // The icon, swatch, count and remove button keep their full room; only the label gives way, down
  // to 12.
  return {static_cast<int>(std::ceil(dpF(20) + leadWidth() + tailWidth() + dpF(12))), sizeHint().height()};
}

void AppChip::resizeEvent(QResizeEvent* event) {
  Pressable::resizeEvent(event);
  if (remove_ == nullptr) return;
  const int side = dp(22);
  // Centres the 22 button on the 14 place that ends 10 before the right edge. At normal size a
  // chip 100 wide puts it at 100 - 10 - 14 - 4 = 72, covering 72 to 94 around 76 to 90.
  remove_->setGeometry(width() - dp(10) - dp(14) - (side - dp(14)) / 2, (height() - side) / 2, side, side);
}

void AppChip::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const AppPalette& p = pal();
  const double hover = isDown() ? 1 : hoverAmount();
  const QColor fill = content_.selected ? rgba(p.action) : hoverAt(hover);
  roundedBox(painter, rect(), fill, rgba(content_.selected ? p.action : p.borderStrong), 1, dpF(2));
  const Look now = look();
  double x = dpF(10);
  const double cy = height() / 2.0;
  if (content_.icon != AppIcon::none) {
    AppIcons::paint(painter, content_.icon, QRectF(x, cy - dpF(7), dpF(14), dpF(14)), dpF(14), now.icon);
    x += dpF(14 + 6);
  }
  if (content_.swatch.isValid()) {
    const QRectF swatch(x, cy - dpF(5), dpF(10), dpF(10));
    roundedBox(painter, swatch, content_.swatch, content_.selected ? now.label : QColor(0, 0, 0, 0), 1, dpF(1));
    x += dpF(10 + 6);
  }
  // What is left for the label once the tail is set aside; the lower bound keeps a very narrow
  // chip from asking for a negative width.
  const double room = std::max(0.0, width() - dpF(10) - x - tailWidth());
  const QFont font = labelFont();
  painter.setFont(font);
  painter.setPen(now.label);
  const QString label = QFontMetricsF(font).elidedText(content_.label, Qt::ElideRight, room);
  painter.drawText(QRectF(x, 0, room, height()), Qt::AlignLeft | Qt::AlignVCenter, label);
  // Advances by the shortened text, so the count follows the visible label instead of standing at
  // the right edge.
  x += QFontMetricsF(font).horizontalAdvance(label);
  if (content_.count) {
    x += dpF(6);
    painter.setFont(countFont());
    painter.setPen(now.count);
    painter.drawText(QRectF(x, 0, width() - x, height()), Qt::AlignLeft | Qt::AlignVCenter,
                     AppFormats::of().count(*content_.count));
  }
}

// ---------------------------------------------------------------- SelectedValueRow

SelectedValueRow::SelectedValueRow(const QString& label, const QString& clearTooltip, SegmentedChoice* choice,
                                   QWidget* parent)
    : QWidget(parent), choice_(choice) {
  label_ = plainLabel(label, this);
  label_->setWordWrap(true);
  clear_ = new AppIconButton(AppIcon::close, clearTooltip, this);
  clear_->setFocusable(false);
  connect(clear_, &QAbstractButton::clicked, this, &SelectedValueRow::cleared);
  // The row becomes the parent of the choice, which may be null, and so deletes it with itself.
  if (choice_ != nullptr) choice_->setParent(this);
  auto restyle = [this] {
    QFont font = AppTypography::style(TextToken::dense, pal()).font;
    font.setWeight(QFont::Normal);
    label_->setFont(font);
    QPalette colours = label_->palette();
    colours.setColor(QPalette::WindowText, rgba(pal().text));
    label_->setPalette(colours);
    // Limits the label to two lines of the font just set; arrange reads this limit back as
    // maximumHeight().
    label_->setMaximumHeight(2 * label_->fontMetrics().lineSpacing());
    updateGeometry();
  };
  restyle();
  connect(&Theme::instance(), &Theme::changed, this, restyle);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

int SelectedValueRow::heightForWidth(int width) const {
  // The cast is needed because arrange moves widgets when applying. With `apply` false it changes
  // nothing.
  return const_cast<SelectedValueRow*>(this)->arrange(width, false);
}

QSize SelectedValueRow::sizeHint() const {
  const int width = dp(480);
  return {width, heightForWidth(width)};
}

void SelectedValueRow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  arrange(width(), true);
}

int SelectedValueRow::arrange(int width, bool apply) {
  // The 1 added to the padding is the border that paintEvent draws.
  const int padX = dp(12) + 1;
  const int padY = dp(6) + 1;
  const int content = width - 2 * padX;
  const QSize clear = clear_->sizeHint();
  // Below 380 of logical width the choice moves to its own line under the label.
  const bool stacked = choice_ != nullptr && logicalWidth(content) < 380;
  const int labelHeight = [&] {
    // Without stacking, a content of 400 with a clear button of 24 and a choice of 150 leaves the
    // label 400 - 24 - 4 - 158 = 214.
    const int room = std::max(1, content - clear.width() - dp(4) -
                                     (choice_ != nullptr && !stacked ? choice_->sizeHint().width() + dp(8) : 0));
    return std::min(label_->heightForWidth(room), label_->maximumHeight());
  }();
  const int row = std::max(labelHeight, clear.height());
  if (stacked) {
    const int choiceHeight = choice_->heightForWidth(content);
    if (apply) {
      // Recorded only when applying, so measuring another width does not change what stacked_ says
      // of the layout on screen.
      stacked_ = true;
      const int labelWidth = content - clear.width() - dp(4);
      label_->setGeometry(padX, padY + (row - labelHeight) / 2, labelWidth, labelHeight);
      clear_->setGeometry(padX + content - clear.width(), padY + (row - clear.height()) / 2, clear.width(),
                          clear.height());
      choice_->setGeometry(padX, padY + row + dp(4), content, choiceHeight);
    }
    return padY * 2 + row + dp(4) + choiceHeight;
  }
  // `right` is where the next piece must end, working leftwards: first the choice, then the label.
  int right = padX + content - clear.width() - dp(4);
  int choiceWidth = 0;
  int choiceHeight = 0;
  if (choice_ != nullptr) {
    // The choice is held to the room left of the clear button, and its height is asked at that
    // width because it may wrap.
    choiceWidth = std::min(choice_->sizeHint().width(), std::max(0, right - padX));
    choiceHeight = choice_->heightForWidth(choiceWidth);
  }
  const int height = std::max(row, choiceHeight);
  if (apply) {
    stacked_ = false;
    clear_->setGeometry(padX + content - clear.width(), padY + (height - clear.height()) / 2, clear.width(),
                        clear.height());
    if (choice_ != nullptr) {
      choice_->setGeometry(right - choiceWidth, padY + (height - choiceHeight) / 2, choiceWidth, choiceHeight);
      right -= choiceWidth + dp(8);
    }
    // The label gets whatever the choice left, possibly nothing, and is centred on the taller of
    // the two.
    label_->setGeometry(padX, padY + (height - labelHeight) / 2, std::max(0, right - padX), labelHeight);
  }
  return padY * 2 + height;
}

void SelectedValueRow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  roundedBox(painter, rect(), rgba(pal().surfaceMuted), rgba(pal().border), 1, dpF(2));
}

}  // namespace client
