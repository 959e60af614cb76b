/*
 * Arranges and frames page content. The layouts compute child geometry themselves, while the
 * cards, panels and headers nest Qt box layouts and paint their own backgrounds and rules. Widgets
 * passed in are reparented, so their new parent deletes them. Colours come from the current
 * palette: a theme change leads to a repaint, a restyle or, for the side panel, a new arrangement.
 * A disclosure's click goes through its header, which turns the chevron and tells assistive
 * technologies, and then shows or hides the child.
 */
#include "design_system/layout.h"

#include <QtGui/qaccessible.h>
#include <QtGui/qevent.h>
#include <QtGui/qpainter.h>
#include <QtWidgets/qaccessiblewidget.h>
#include <QtWidgets/qboxlayout.h>
#include <QtWidgets/qgraphicseffect.h>
#include <QtWidgets/qlabel.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "design_system/display_zoom.h"
#include "design_system/feedback.h"
#include "design_system/motion.h"
#include "design_system/plain_text.h"
#include "design_system/theme.h"
#include "design_system/typography.h"
#include "design_system/widget_support.h"

namespace client {
namespace {

// Presents a header as a button with an open or closed state. The state is read from the header at
// each query, so nothing here needs updating when it toggles.
class ExpandableHeaderAccessible : public QAccessibleWidget {
 public:
  explicit ExpandableHeaderAccessible(ExpandableHeader* header) : QAccessibleWidget(header, QAccessible::Button) {
    // Lets Qt report the header as the controller of the objects connected to its click.
    addControllingSignal(QStringLiteral("clicked(bool)"));
  }
  QAccessible::State state() const override {
    QAccessible::State state = QAccessibleWidget::state();
    state.expandable = true;
    state.expanded = static_cast<const ExpandableHeader*>(widget())->isOpen();
    state.collapsed = !state.expanded;
    return state;
  }
  QStringList actionNames() const override { return {QAccessibleActionInterface::pressAction()}; }
  void doAction(const QString& name) override {
    // Goes through click(), so a press from a screen reader runs the same handlers as one from the
    // mouse.
    if (name == QAccessibleActionInterface::pressAction()) static_cast<ExpandableHeader*>(widget())->click();
  }
};

QAccessibleInterface* layoutAccessible(const QString& className, QObject* object) {
  // Asked for each class of the object from its own up: every kind of header reaches this one.
  if (className == QLatin1StringView("client::ExpandableHeader")) {
    // The static cast holds because the class name has just been matched; Qt takes ownership of
    // the returned interface.
    return new ExpandableHeaderAccessible(static_cast<ExpandableHeader*>(object));
  }
  return nullptr;
}

}  // namespace

// ---------------------------------------------------------------- ShrinkingRow

ItemListLayout::~ItemListLayout() {
  // Deletes the layout items, not the widgets they wrap, which belong to their parent widget.
  for (QLayoutItem* item : items_) delete item;
}

void ItemListLayout::addItem(QLayoutItem* item) {
  items_.push_back(item);
  invalidate();
}
QLayoutItem* ItemListLayout::itemAt(int index) const {
  // Null past the end is part of the QLayout contract: Qt walks the items until it gets one.
  return index >= 0 && index < count() ? items_[static_cast<std::size_t>(index)] : nullptr;
}
// Hands the item over: the caller must delete it, since the destructor no longer sees it.
QLayoutItem* ItemListLayout::takeAt(int index) {
  if (index < 0 || index >= count()) return nullptr;
  QLayoutItem* item = items_[static_cast<std::size_t>(index)];
  items_.erase(items_.begin() + index);
  invalidate();
  return item;
}

ShrinkingRow::ShrinkingRow(QWidget* parent, int spacing) : ItemListLayout(parent) {
  setSpacing(spacing);
  setContentsMargins(0, 0, 0, 0);
}

// Goes from the narrowest width up, giving each its full width while it fits an equal share of
// what is left. Widths 50, 100 and 200 in a room of 240: the share is 80, so 50 fits and leaves
// 190; the next share is 95, 100 exceeds it, and 95 is the cap. 50 + 95 + 95 fills the 240
// exactly. An empty list gives no cap.
std::optional<double> ShrinkingRow::cap(std::span<const double> widths, double room) {
  std::vector<double> sorted(widths.begin(), widths.end());
  std::sort(sorted.begin(), sorted.end());
  for (std::size_t i = 0; i < sorted.size(); ++i) {
    const double share = room / static_cast<double>(sorted.size() - i);
    if (sorted[i] > share) return share;
    room -= sorted[i];
  }
  return std::nullopt;
}

int ShrinkingRow::gaps() const { return spacing() * std::max(count() - 1, 0); }

QSize ShrinkingRow::sizeHint() const {
  int width = gaps();
  int height = 0;
  for (QLayoutItem* item : items_) {
    width += item->sizeHint().width();
    height = std::max(height, item->sizeHint().height());
  }
  return {width, height};
}

// A minimum width of 0 lets the parent squeeze the row below its hint; otherwise the cap would
// never come into play.
QSize ShrinkingRow::minimumSize() const { return {0, sizeHint().height()}; }

void ShrinkingRow::setGeometry(const QRect& rect) {
  QLayout::setGeometry(rect);
  std::vector<double> widths;
  widths.reserve(items_.size());
  for (QLayoutItem* item : items_) widths.push_back(item->sizeHint().width());
  const double room = std::max(rect.width() - gaps(), 0);
  const std::optional<double> limit = cap(widths, room);
  int x = rect.x();
  for (std::size_t i = 0; i < items_.size(); ++i) {
    // Rounded down so that the capped children together never exceed the room: a cap of 95.5 gives
    // 95 each, and the odd pixel stays free at the end.
    const int width = limit && widths[i] > *limit ? static_cast<int>(std::floor(*limit)) : static_cast<int>(widths[i]);
    const int height = std::min(items_[i]->sizeHint().height(), rect.height());
    items_[i]->setGeometry(QRect(x, rect.y() + (rect.height() - height) / 2, width, height));
    x += width + spacing();
  }
}

// ---------------------------------------------------------------- SidePanelLayout

SidePanelLayout::Placement SidePanelLayout::place(double available, double panelWidth, double sideBySideWidth,
                                                  double fullWidthBelow) {
  // With the default widths of 440, 880 and 700: 1000 puts the panel beside at 440, 800 floats it
  // at 440, and 600 floats it over the full 600. The 0.9 keeps a strip of the main content in view
  // when the panel is wide: a panel of 700 in 750 gets 675.
  if (available >= sideBySideWidth) return {true, panelWidth};
  if (available < fullWidthBelow) return {false, available};
  return {false, std::min(panelWidth, 0.9 * available)};
}

SidePanelLayout::SidePanelLayout(QWidget* main, QWidget* parent) : QWidget(parent), main_(main) {
  main_->setParent(this);
  divider_ = new AppDivider(true, true, false, this);
  divider_->hide();
  panel_frame_ = new QWidget(this);
  // The frame paints its own background, so the main content does not show through while the panel
  // floats over it.
  panel_frame_->setAutoFillBackground(true);
  auto* frame = new QVBoxLayout(panel_frame_);
  frame->setContentsMargins(0, 0, 0, 0);
  panel_frame_->hide();
  connect(&Theme::instance(), &Theme::changed, this, [this] { arrange(); });
}

// The layout owns the panel it is given. Passing the current one again changes nothing, which also
// keeps it from being deleted.
void SidePanelLayout::setPanel(QWidget* panel) {
  if (panel_ == panel) return;
  // Deletion waits for the event loop, so a panel can be replaced from within one of its own
  // signal handlers.
  if (panel_ != nullptr) panel_->deleteLater();
  panel_ = panel;
  if (panel_ != nullptr) panel_frame_->layout()->addWidget(panel_);
  arrange();
}

void SidePanelLayout::setWidths(double panelWidth, double sideBySideWidth, double fullWidthBelow) {
  panel_width_ = panelWidth;
  side_by_side_ = sideBySideWidth;
  full_below_ = fullWidthBelow;
  arrange();
}

// Only the main content counts: a window may become too narrow for both, and the panel then
// floats.
QSize SidePanelLayout::sizeHint() const { return main_->sizeHint(); }
QSize SidePanelLayout::minimumSizeHint() const { return main_->minimumSizeHint(); }

void SidePanelLayout::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  arrange();
}

// Single place that positions the children; it runs after a resize, a change of panel or widths,
// and a theme change. Safe to repeat, as it sets everything from the current state.
void SidePanelLayout::arrange() {
  const QRect area = rect();
  if (panel_ == nullptr) {
    beside_ = false;
    divider_->hide();
    panel_frame_->hide();
    main_->setGeometry(area);
    return;
  }
  // Breakpoints are logical widths: at a zoom of 0.8 the window counts as wider.
  const Placement placement = place(logicalWidth(area.width()), panel_width_, side_by_side_, full_below_);
  beside_ = placement.beside;
  // The placement is logical while the geometry is in pixels, so the width is converted back, then
  // clamped in case rounding makes it wider than the area.
  const int panelWidth = std::min(area.width(), dp(placement.panelWidth));
  QPalette background = panel_frame_->palette();
  background.setColor(QPalette::Window, rgba(pal().canvas));
  panel_frame_->setPalette(background);
  if (beside_) {
    // Removing the effect also deletes it, so the floating branch has to create a new one when the
    // panel next leaves the side.
    panel_frame_->setGraphicsEffect(nullptr);
    // One pixel is kept for the divider: with 1000 pixels and a panel of 440, the main content
    // takes 559, the divider sits at 559 and the panel starts at 560.
    const int mainWidth = std::max(0, area.width() - panelWidth - 1);
    main_->setGeometry(0, 0, mainWidth, area.height());
    divider_->setGeometry(mainWidth, 0, 1, area.height());
    divider_->show();
    panel_frame_->setGeometry(mainWidth + 1, 0, panelWidth, area.height());
  } else {
    divider_->hide();
    main_->setGeometry(area);
    panel_frame_->setGeometry(area.width() - panelWidth, 0, panelWidth, area.height());
    const Shadow& shadow = pal().dialogShadow.items[0];
    // Reuses the effect from an earlier pass, so that dragging the window edge does not build a
    // new one at each resize.
    auto* effect = qobject_cast<QGraphicsDropShadowEffect*>(panel_frame_->graphicsEffect());
    if (effect == nullptr) {
      effect = new QGraphicsDropShadowEffect(panel_frame_);
      panel_frame_->setGraphicsEffect(effect);
    }
    effect->setColor(rgba(shadow.color));
    effect->setOffset(dpF(shadow.dx), dpF(shadow.dy));
    effect->setBlurRadius(dpF(shadow.blur));
  }
  panel_frame_->show();
  // The frame overlaps the main content when floating, so it has to be on top of its siblings.
  panel_frame_->raise();
}

// ---------------------------------------------------------------- AppDivider

AppDivider::AppDivider(bool strong, bool vertical, bool doubled, QWidget* parent)
    : QWidget(parent), strong_(strong), vertical_(vertical && !doubled), doubled_(doubled) {
  setSizePolicy(vertical_ ? QSizePolicy::Fixed : QSizePolicy::Expanding,
                vertical_ ? QSizePolicy::Expanding : QSizePolicy::Fixed);
  connect(&Theme::instance(), &Theme::changed, this, qOverload<>(&QWidget::update));
}
QColor AppDivider::color() const { return rgba(strong_ ? pal().rule : pal().border); }
QSize AppDivider::sizeHint() const {
  if (vertical_) return {1, 1};
  // Five pixels: a line at 0, three empty, a line at 4. These are plain pixels, not scaled by the
  // zoom.
  return {1, doubled_ ? 5 : 1};
}
void AppDivider::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  if (vertical_) {
    painter.fillRect(QRect(0, 0, 1, height()), color());
    return;
  }
  painter.fillRect(QRect(0, 0, width(), 1), color());
  if (doubled_) painter.fillRect(QRect(0, 4, width(), 1), color());
}

// ---------------------------------------------------------------- Disclosure

ExpandableHeader::ExpandableHeader(QWidget* parent) : Pressable(parent) {
  // The factory is global to the application, so the static makes the first header install it and
  // the later ones skip it.
  static const bool installed = (QAccessible::installFactory(layoutAccessible), true);
  (void)installed;
}

DisclosureHeader::DisclosureHeader(const QString& title, bool dense, QWidget* parent)
    : ExpandableHeader(parent), title_(title), dense_(dense) {
  setAccessibleName(title);
  QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  turn_.setEasingCurve(QEasingCurve::InOutCubic);
  connect(&turn_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
    angle_ = value.toDouble();
    update();
  });
}

void DisclosureHeader::setOpen(bool open) {
  // Leaving early avoids both a needless animation and an accessibility event for a state that did
  // not change.
  if (open_ == open) return;
  open_ = open;
  // Kept as a double like the start value: QVariantAnimation interpolates only between values of
  // the same type.
  const double target = open ? 90 : 0;
  turn_.stop();
  if (const int duration = AppMotion::of(120); duration > 0 && isVisible()) {
    turn_.setDuration(duration);
    // Starts from the angle on screen, so a click halfway through a turn reverses from there
    // without a jump.
    turn_.setStartValue(angle_);
    turn_.setEndValue(target);
    turn_.start();
  } else {
    angle_ = target;
    update();
  }
  QAccessible::State changed;
  // In this event the flags name the states that changed, not their new values; both are set
  // whichever way the header went. The new value is read from isOpen, hence the assignment to
  // open_ before this point.
  changed.expanded = true;
  changed.collapsed = true;
  QAccessibleStateChangeEvent event(this, changed);
  QAccessible::updateAccessibility(&event);
}

QFont DisclosureHeader::titleFont() const {
  QFont font = AppTypography::style(dense_ ? TextToken::caption : TextToken::body, pal()).font;
  font.setWeight(QFont::Medium);
  return font;
}

// Wraps the title in the width left by the 16 chevron and its 6 gap, the same split as in
// painting; the two must change together. The tall rectangle leaves the line count unlimited. At a
// zoom of 1, a dense header whose text is 14 high gives max(14, 16) + 2 * 4 = 24.
int DisclosureHeader::heightForWidth(int width) const {
  const int textWidth = std::max(1, width - dp(16 + 6));
  const int text = QFontMetrics(titleFont()).boundingRect(QRect(0, 0, textWidth, 1 << 20), Qt::TextWordWrap, title_).height();
  return std::max(text, dp(16)) + 2 * dp(dense_ ? 4 : 8);
}
QSize DisclosureHeader::sizeHint() const {
  // The extra pixel gives the title some slack, so that rounding does not wrap it at its own
  // preferred width.
  const int width = QFontMetrics(titleFont()).horizontalAdvance(title_) + dp(16 + 6) + 1;
  return {width, heightForWidth(width)};
}
QSize DisclosureHeader::minimumSizeHint() const { return {dp(60), heightForWidth(dp(60))}; }

void DisclosureHeader::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QColor ink = rgba(pal().primary);
  const double inset = dpF(dense_ ? 4 : 8);
  const double icon = dpF(16);
  const QFont font = titleFont();
  const double line = QFontMetricsF(font).height();
  // Centred on the first line rather than on the widget, so the chevron stays beside the start of
  // a wrapped title.
  const QPointF centre(icon / 2, inset + std::max(icon, line) / 2);
  painter.save();
  painter.translate(centre);
  painter.rotate(angle_);
  // The box is centred on the origin, which the translation has moved to the chevron's centre; the
  // rotation therefore turns it in place.
  AppIcons::paint(painter, AppIcon::chevronRight, QRectF(-icon / 2, -icon / 2, icon, icon), icon, ink);
  painter.restore();
  painter.setFont(font);
  painter.setPen(ink);
  const double x = icon + dpF(6);
  painter.drawText(QRectF(x, inset, width() - x, height() - 2 * inset), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap,
                   title_);
}

Disclosure::Disclosure(const QString& title, QWidget* child, bool initiallyOpen, bool dense, QWidget* parent)
    : QWidget(parent), child_(child) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  header_ = new DisclosureHeader(title, dense, this);
  column->addWidget(header_);
  child_->setParent(this);
  column->addWidget(child_);
  // The widget is not visible yet, so an initially open header goes straight to 90 degrees, and no
  // toggled signal is sent.
  header_->setOpen(initiallyOpen);
  child_->setVisible(initiallyOpen);
  // The header does not flip itself when clicked. This handler keeps the header and the child's
  // visibility in step, then reports the new state.
  connect(header_, &QAbstractButton::clicked, this, [this] {
    const bool open = !header_->isOpen();
    header_->setOpen(open);
    child_->setVisible(open);
    emit toggled(open);
  });
}

// ---------------------------------------------------------------- AppCard

QString toString(CardDensity density) {
  // Indexed by the enum's value, so the names must follow the order of CardDensity; a new density
  // needs its entry here.
  static const char* const names[] = {"regular", "dense", "vault"};
  return QStringLiteral("CardDensity.") + QLatin1StringView(names[static_cast<int>(density)]);
}
QString toString(CardTone tone) {
  return QStringLiteral("CardTone.") + (tone == CardTone::danger ? QStringLiteral("danger") : QStringLiteral("neutral"));
}

AppCard::AppCard(QWidget* body, const Header& header, CardDensity density, CardTone tone, QWidget* parent)
    : QWidget(parent), density_(density), tone_(tone) {
  auto* column = new QVBoxLayout(this);
  // Leaves a pixel on each side for the border, which the card paints itself.
  column->setContentsMargins(1, 1, 1, 1);
  column->setSpacing(0);
  const bool regularHeader = density != CardDensity::dense;
  if (!header.title.isEmpty() || header.trailing != nullptr) {
    header_ = new QWidget(this);
    auto* lines = new QVBoxLayout(header_);
    lines->setContentsMargins(regularHeader ? QMargins(dp(16), dp(14), dp(16), dp(12))
                                            : QMargins(dp(12), dp(10), dp(12), dp(10)));
    lines->setSpacing(dp(2));
    auto* row = new QHBoxLayout;
    row->setSpacing(dp(12));
    if (!header.title.isEmpty()) {
      title_ = plainLabel(header.title, header_);
      title_->setWordWrap(true);
      title_->setAccessibleDescription(QStringLiteral("heading"));
      row->addWidget(title_, 1);
    } else {
      // Without a title the stretch takes its place and keeps the trailing widget at the right.
      row->addStretch(1);
    }
    if (header.trailing != nullptr) {
      header.trailing->setParent(header_);
      row->addWidget(header.trailing, 0, Qt::AlignVCenter);
    }
    lines->addLayout(row);
    if (!header.subtitle.isEmpty()) {
      subtitle_ = plainLabel(header.subtitle, header_);
      subtitle_->setWordWrap(true);
      lines->addWidget(subtitle_);
    }
    column->addWidget(header_);
    auto* rule = new AppDivider(false, false, false, this);
    column->addWidget(rule);
  }
  auto* bodyBox = new QVBoxLayout;
  const int inset = dp(density == CardDensity::regular ? 16 : density == CardDensity::dense ? 12 : 28);
  bodyBox->setContentsMargins(inset, inset, inset, inset);
  body->setParent(this);
  bodyBox->addWidget(body);
  column->addLayout(bodyBox);
  // Runs once the labels exist, since they have no style until then.
  restyle();
  connect(&Theme::instance(), &Theme::changed, this, [this] { restyle(); });
}

QColor AppCard::borderColor() const {
  // The danger tone takes precedence over the density's own border.
  if (tone_ == CardTone::danger) return rgba(pal().danger);
  return rgba(density_ == CardDensity::vault ? pal().rule : pal().border);
}

void AppCard::restyle() {
  if (title_ != nullptr) {
    styleLabel(title_, TextToken::heading, tone_ == CardTone::danger ? std::optional(pal().danger) : std::nullopt);
  }
  if (subtitle_ != nullptr) styleLabel(subtitle_, TextToken::caption);
  update();
}

void AppCard::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(borderColor(), 1));
  painter.setBrush(rgba(pal().surface));
  // A pen one pixel wide is centred on its path; moving the path in by half a pixel puts the line
  // on whole pixels, inside the widget.
  painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), dpF(4), dpF(4));
}

// ---------------------------------------------------------------- InsetPanel

InsetPanel::InsetPanel(const QMargins& inset, bool divided, QWidget* parent) : QWidget(parent), divided_(divided) {
  rows_ = new QVBoxLayout(this);
  rows_->setContentsMargins(inset + QMargins(1, 1, 1, 1));
  rows_->setSpacing(0);
  connect(&Theme::instance(), &Theme::changed, this, qOverload<>(&QWidget::update));
}

void InsetPanel::addRow(QWidget* row) {
  // The divider goes before every row but the first, so three rows get two and none trails at the
  // end.
  if (divided_ && count_ > 0) rows_->addWidget(new AppDivider(false, false, false, this));
  row->setParent(this);
  rows_->addWidget(row);
  ++count_;
}

int InsetPanel::dividerCount() const { return static_cast<int>(findChildren<AppDivider*>().size()); }

void InsetPanel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(rgba(pal().border), 1));
  painter.setBrush(rgba(pal().surfaceMuted));
  painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), dpF(2), dpF(2));
}

// ---------------------------------------------------------------- PageHeader

namespace {
// A page title that ends in an ellipsis when the page is narrower than it (an open side panel
// leaves the header little room), the whole title then in its tooltip. Its text stays whole
// for readers and tests.
class PageTitle final : public QLabel {
 public:
  explicit PageTitle(const QString& text, QWidget* parent) : QLabel(parent) {
    // Set before the text, so that a title containing markup is shown literally.
    setTextFormat(Qt::PlainText);
    setText(text);
  }

 protected:
  void paintEvent(QPaintEvent* /*event*/) override {
    const QRect room = contentsRect();
    const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, room.width());
    const QString tip = shown == text() ? QString() : plainToolTip(text());
    // Compared first because setting a tooltip sends the widget an event, which need not happen at
    // every repaint.
    if (toolTip() != tip) setToolTip(tip);
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(room, static_cast<int>(alignment()), shown);
  }
};
}  // namespace


PageHeader::PageHeader(const QString& title, const QString& subtitle, const std::vector<QWidget*>& actions,
                       QWidget* bottom, bool compact, QWidget* parent)
    : QWidget(parent), compact_(compact) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  auto* row = new QHBoxLayout;
  row->setSpacing(dp(8));
  auto* texts = new QVBoxLayout;
  texts->setSpacing(dp(4));
  title_ = new PageTitle(title, this);
  title_->setAccessibleDescription(QStringLiteral("heading"));
  // Overrides the label's own minimum, the full width of its text, which would otherwise keep the
  // page from narrowing far enough for the ellipsis.
  title_->setMinimumWidth(dp(60));
  texts->addWidget(title_);
  if (!subtitle.isEmpty()) {
    subtitle_ = plainLabel(subtitle, this);
    subtitle_->setWordWrap(true);
    texts->addWidget(subtitle_);
  }
  row->addLayout(texts, 1);
  for (QWidget* action : actions) {
    action->setParent(this);
    row->addWidget(action, 0, Qt::AlignBottom);
  }
  column->addLayout(row);
  column->addSpacing(dp(14));
  column->addWidget(new AppDivider(true, false, true, this));
  if (bottom != nullptr) {
    column->addSpacing(dp(14));
    bottom->setParent(this);
    column->addWidget(bottom);
  }
  restyle();
  connect(&Theme::instance(), &Theme::changed, this, [this] { restyle(); });
}

void PageHeader::restyle() {
  styleLabel(title_, compact_ ? TextToken::displayCompact : TextToken::display);
  if (subtitle_ != nullptr) {
    styleLabel(subtitle_, TextToken::caption);
    // At most two lines.
    subtitle_->setMaximumHeight(2 * AppTypography::style(TextToken::caption, pal()).lineHeightPixels());
  }
}

// ---------------------------------------------------------------- PanelHeader

void PanelHeader::setTitle(const QString& title) {
  if (title_->text() != title) title_->setText(title);
}
QString PanelHeader::title() const { return title_->text(); }

PanelHeader::PanelHeader(const QString& title, AppIcon icon, std::optional<int> count, QWidget* subtitle,
                         QWidget* menu, QWidget* parent)
    : QWidget(parent), icon_(icon) {
  auto* row = new QHBoxLayout(this);
  // The icon is painted, not laid out, so the margin makes room for it: 20 before, 20 for the icon
  // and 8 after, putting the text at 48 at a zoom of 1. The extra pixel below is for the rule.
  row->setContentsMargins(dp(20) + (icon != AppIcon::none ? dp(20 + 8) : 0), dp(18), dp(12), dp(14) + 1);
  row->setSpacing(dp(8));
  auto* texts = new QVBoxLayout;
  texts->setSpacing(dp(4));
  auto* titleRow = new QHBoxLayout;
  titleRow->setSpacing(dp(8));
  title_ = plainLabel(title, this);
  title_->setAccessibleDescription(QStringLiteral("heading"));
  title_->setMinimumWidth(dp(40));
  titleRow->addWidget(title_, 0);
  // Tests whether a count was given, not its value: a count of 0 still gets a badge.
  if (count) {
    badge_ = new AppBadge(QString::number(*count), BadgeTone::info, this);
    titleRow->addWidget(badge_, 0, Qt::AlignVCenter);
  }
  titleRow->addStretch(1);
  texts->addLayout(titleRow);
  if (subtitle != nullptr) {
    subtitle->setParent(this);
    if (auto* label = qobject_cast<QLabel*>(subtitle)) styleLabel(label, TextToken::caption);
    texts->addWidget(subtitle);
  }
  row->addLayout(texts, 1);
  if (menu != nullptr) {
    menu->setParent(this);
    row->addWidget(menu, 0, Qt::AlignTop);
  }
  close_ = new AppIconButton(AppIcon::close, QStringLiteral("Fermer"), this);
  // Hidden until the owner calls setClosable, so a header whose owner does not handle closing
  // shows no button.
  close_->hide();
  connect(close_, &QAbstractButton::clicked, this, &PanelHeader::closeRequested);
  row->addWidget(close_, 0, Qt::AlignTop);
  restyle();
  connect(&Theme::instance(), &Theme::changed, this, [this] { restyle(); });
}

void PanelHeader::setClosable(bool closable, const QString& tooltip) {
  close_->setTooltip(tooltip);
  close_->setVisible(closable);
}

void PanelHeader::restyle() {
  styleLabel(title_, TextToken::title);
  update();
}

void PanelHeader::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), rgba(pal().surface));
  painter.fillRect(QRect(0, height() - 1, width(), 1), rgba(pal().rule));
  if (icon_ != AppIcon::none) {
    const double size = dpF(20);
    AppIcons::paint(painter, icon_, QRectF(dpF(20), dpF(18 + 3), size, size), size, rgba(pal().primary));
  }
}

}  // namespace client
