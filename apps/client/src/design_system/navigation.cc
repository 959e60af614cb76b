/*
 * Builds and paints the navigation controls of wide and compact windows. The rows, tab heads and
 * bottom destinations are buttons that draw themselves from the current palette, with the hover
 * amount blended in; the containers lay them out and turn a click into a value or an index. A
 * click does not move the selection: the owner hears of it and passes the new state through
 * setEntry, setTabs or setItems, and the last two build their children anew. The sheet reports
 * once, when its dialog finishes.
 */
#include "design_system/navigation.h"

#include <QtGui/qevent.h>
#include <QtGui/qpainter.h>
#include <QtWidgets/qboxlayout.h>
#include <QtWidgets/qscrollarea.h>
#include <QtWidgets/qscrollbar.h>

#include <algorithm>
#include <cmath>

#include "design_system/accessible_node.h"
#include "design_system/data.h"
#include "design_system/display_zoom.h"
#include "design_system/focus_ring.h"
#include "design_system/layout.h"
#include "design_system/overlays.h"
#include "design_system/theme.h"
#include "design_system/typography.h"
#include "design_system/widget_support.h"

namespace client {
namespace {

// t is held to 0..1 before mixing, so an amount of 1.2 counts as 1.
QColor fade(const QColor& a, const QColor& b, double t) {
  return rgba(mix(a.rgba(), b.rgba(), std::clamp(t, 0.0, 1.0)));
}

// The label, then " (count)" with the raw count when one is given.
QString spokenLabel(const QString& label, std::optional<std::int64_t> count) {
  return count ? QStringLiteral("%1 (%2)").arg(label).arg(*count) : label;
}

// Tests whether a count is given, not its value: a count of 0 still gets a badge. The badge lets
// the mouse through, so a click on it presses the control beneath. The parent owns it.
AppBadge* countBadge(QWidget* parent, std::optional<std::int64_t> count, BadgeTone tone) {
  if (!count) return nullptr;
  auto* badge = new AppBadge(countLabel(*count), tone, parent);
  badge->setAttribute(Qt::WA_TransparentForMouseEvents);
  return badge;
}

}  // namespace

// 99 gives "99", 100 gives "99+"; a negative count is written out as it is.
QString countLabel(std::int64_t count) { return count < 100 ? QString::number(count) : QStringLiteral("99+"); }

// ---------------------------------------------------------------- NavItem

NavItem::NavItem(const NavEntry& entry, Shape shape, QWidget* parent)
    : Pressable(parent), shape_(shape), badge_(nullptr) {
  setAccessibleNode(this, NodeRole::button);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  // badge_ must be null by now, because setEntry deletes the old badge before it makes another.
  setEntry(entry);
}

// Replaces the whole entry. entry_ is stored first because the size hint and the painting read it,
// and the badge is made anew since its text, its tone or its very presence may differ.
void NavItem::setEntry(const NavEntry& entry) {
  entry_ = entry;
  setProperty("selected", entry.selected);
  setAccessibleName(spokenLabel(entry.label, entry.count));
  delete badge_;
  badge_ = countBadge(this, entry.count, entry.tone);
  // A child added to a parent already on screen stays hidden until shown, and no layout does it
  // for this one.
  if (badge_ != nullptr) badge_->show();
  placeBadge();
  // The label, its weight and the badge all enter sizeHint, so the layout around the item has to
  // ask again.
  updateGeometry();
  update();
}

AppIcon NavItem::shownIcon() const {
  return entry_.selected && entry_.selectedIcon != AppIcon::none ? entry_.selectedIcon : entry_.icon;
}
QColor NavItem::iconColor() const { return rgba(entry_.selected ? pal().primary : pal().textSecondary); }
QColor NavItem::labelColor(double hover) const {
  if (entry_.selected) return rgba(pal().text);
  // The sheet's rows keep their colour under the pointer.
  if (shape_ == Shape::sheet) return rgba(pal().textSecondary);
  return fade(rgba(pal().textSecondary), rgba(pal().text), hover);
}
// Hover scales the alpha of the hover colour: an alpha of 20 at half hover gives 10. At zero the
// fill is fully transparent and paintEvent skips it. A selected item ignores hover.
QColor NavItem::background(double hover) const {
  if (entry_.selected) return rgba(pal().selection);
  const QColor h = rgba(pal().hover);
  return QColor(h.red(), h.green(), h.blue(), static_cast<int>(std::lround(h.alpha() * hover)));
}

QFont NavItem::labelFont() const {
  return weighted(TextToken::body, entry_.selected);
}

// Adds up the same parts that paintEvent lays out, before scaling: in the sidebar 2 * 10 + 18 + 10
// = 48 plus the label, in the sheet 2 * 20 + 18 + 14 = 72. A badge adds 8 and its own width.
// Change one method and the other must follow, or labels get cut short at their preferred width.
QSize NavItem::sizeHint() const {
  const bool sheet = shape_ == Shape::sheet;
  const double pad = sheet ? 20 : 10;
  double width = dpF(2 * pad + 18 + (sheet ? 14 : 10)) + QFontMetricsF(labelFont()).horizontalAdvance(entry_.label);
  if (badge_ != nullptr) width += dpF(8) + badge_->sizeHint().width();
  return {static_cast<int>(std::ceil(width)), dp(sheet ? 48 : Theme::instance().density().control)};
}
// Room for the icon between its two pads and nothing else: 10 + 18 + 10 = 38, or 20 + 18 + 20 = 58
// in the sheet.
QSize NavItem::minimumSizeHint() const { return {dp(shape_ == Shape::sheet ? 58 : 38), sizeHint().height()}; }

void NavItem::resizeEvent(QResizeEvent* event) {
  Pressable::resizeEvent(event);
  placeBadge();
}

// Sets the badge against the right pad, centred in height. Called on resize and also from
// setEntry, since a new count can change the badge's width while the item keeps its size. At scale
// 1, a sidebar item 212 wide with a badge 24 wide puts it at 212 - 10 - 24 = 178.
void NavItem::placeBadge() {
  if (badge_ == nullptr) return;
  const QSize hint = badge_->sizeHint();
  const int pad = dp(shape_ == Shape::sheet ? 20 : 10);
  badge_->setGeometry(width() - pad - hint.width(), (height() - hint.height()) / 2, hint.width(), hint.height());
}

void NavItem::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const bool sheet = shape_ == Shape::sheet;
  // A pressed item looks fully hovered at once, wherever the hover animation stands.
  const double hover = isDown() ? 1 : hoverAmount();
  const QColor fill = background(hover);
  if (fill.alpha() > 0) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    const double radius = sheet ? 0 : dpF(2);
    painter.drawRoundedRect(QRectF(rect()), radius, radius);
  }
  const double pad = dpF(sheet ? 20 : 10);
  const double icon = dpF(18);
  AppIcons::paint(painter, shownIcon(), QRectF(pad, (height() - icon) / 2, icon, icon), icon, iconColor());
  const double x = pad + icon + dpF(sheet ? 14 : 10);
  double right = width() - pad;
  // Reads the badge's actual position, so placeBadge has to run before painting for the label to
  // stop 8 short of it.
  if (badge_ != nullptr) right = badge_->x() - dpF(8);
  const QFont font = sheet ? weighted(TextToken::body, entry_.selected) : labelFont();
  painter.setFont(font);
  painter.setPen(labelColor(hover));
  // At the minimum sidebar width of 38 the label would start at 38 and end at 28; the room is then
  // 0, not -10.
  const double room = std::max(0.0, right - x);
  painter.drawText(QRectF(x, 0, room, height()), Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetricsF(font).elidedText(entry_.label, Qt::ElideRight, room));
}

// ---------------------------------------------------------------- SidebarSectionLabel

SidebarSectionLabel::SidebarSectionLabel(const QString& label, QWidget* parent) : QWidget(parent), label_(label) {
  auto* box = new QVBoxLayout(this);
  box->setContentsMargins(dp(10), dp(20), dp(10), dp(6));
  box->addWidget(new CapsText(label, rgba(pal().textMuted), 0.88, this));
  setAccessibleNode(this, NodeRole::heading);
  setAccessibleName(label);
}

// ---------------------------------------------------------------- Sidebar

Sidebar::Sidebar(QWidget* brand, const std::vector<QWidget*>& items, const std::vector<QWidget*>& footer,
                 QWidget* parent)
    : QWidget(parent) {
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(dp(12), dp(16), dp(12), dp(16));
  column->setSpacing(0);
  auto* brandBox = new QVBoxLayout;
  brandBox->setContentsMargins(dp(10), dp(4), dp(10), dp(14));
  brand->setParent(this);
  brandBox->addWidget(brand);
  column->addLayout(brandBox);
  column->addWidget(new AppDivider(false, false, false, this));

  auto* scroll = new QScrollArea(this);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* list = new QWidget;
  list->setAutoFillBackground(false);
  scroll->viewport()->setAutoFillBackground(false);
  auto* listColumn = new QVBoxLayout(list);
  listColumn->setContentsMargins(0, 0, 0, 0);
  listColumn->setSpacing(dp(2));
  for (QWidget* item : items) listColumn->addWidget(item);
  // The stretch takes the spare height, which keeps the items together at the top.
  listColumn->addStretch(1);
  scroll->setWidget(list);
  // Only the scroll area has a stretch factor, so it absorbs changes in height while the brand and
  // the footer keep theirs.
  column->addWidget(scroll, 1);

  if (!footer.empty()) {
    footer_ = new QWidget(this);
    auto* footerColumn = new QVBoxLayout(footer_);
    footerColumn->setContentsMargins(0, dp(10), 0, 0);
    footerColumn->setSpacing(dp(2));
    for (QWidget* item : footer) footerColumn->addWidget(item);
    column->addWidget(footer_);
  }
  // update has several overloads; qOverload<> picks the one without arguments.
  connect(&Theme::instance(), &Theme::changed, this, qOverload<>(&QWidget::update));
}

QSize Sidebar::sizeHint() const { return {dp(236), QWidget::sizeHint().height()}; }

void Sidebar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), rgba(pal().surface));
  painter.fillRect(QRect(width() - 1, 0, 1, height()), rgba(pal().rule));
  // The footer is a plain widget, so the sidebar draws the line along its top. The footer is a
  // direct child, which makes its x and y valid in the sidebar's own coordinates.
  if (footer_ != nullptr) painter.fillRect(QRect(footer_->x(), footer_->y(), footer_->width(), 1), rgba(pal().border));
}

// ---------------------------------------------------------------- AppTabBar

TabHead::TabHead(const QString& label, bool selected, QWidget* parent)
    : Pressable(parent), label_(label), selected_(selected) {
  setProperty("selected", selected);
  setAccessibleNode(this, NodeRole::button);
  setAccessibleName(label);
  // Maximum lets a head shrink below its hint but not grow past it, so wide bars leave their spare
  // room to the stretch after the heads.
  setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
}

QFont TabHead::labelFont() const { return weighted(TextToken::body, selected_); }

QColor TabHead::labelColor(double hover) const {
  if (selected_) return rgba(pal().text);
  return fade(rgba(pal().textSecondary), rgba(pal().text), hover);
}

QSize TabHead::sizeHint() const {
  return {static_cast<int>(std::ceil(dpF(32) + QFontMetricsF(labelFont()).horizontalAdvance(label_))),
          dp(Theme::instance().density().control)};
}
// In a narrow bar the heads shrink first, their labels elided, down to 40 each; beyond that the
// row becomes wider than the view: ten heads need at least 400.
QSize TabHead::minimumSizeHint() const { return {dp(40), sizeHint().height()}; }

void TabHead::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QFont font = labelFont();
  painter.setFont(font);
  painter.setPen(labelColor(isDown() ? 1 : hoverAmount()));
  // The 16 on each side make up the 32 in sizeHint. The bottom 2 are left out for the selection
  // line, also on unselected heads, so labels share one height.
  const QRectF text = QRectF(rect()).adjusted(dpF(16), 0, -dpF(16), -dpF(2));
  painter.drawText(text, Qt::AlignCenter, QFontMetricsF(font).elidedText(label_, Qt::ElideRight, text.width()));
  if (selected_) painter.fillRect(QRectF(0, height() - dpF(2), width(), dpF(2)), rgba(pal().primary));
}

AppTabBar::AppTabBar(const QString& accessibleLabel, QWidget* parent) : QWidget(parent) {
  setAccessibleNode(this, NodeRole::tabList, false);
  setAccessibleName(accessibleLabel);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  auto* box = new QVBoxLayout(this);
  box->setContentsMargins(0, 0, 0, 0);
  scroll_ = new QScrollArea(this);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->setWidgetResizable(true);
  scroll_->viewport()->setAutoFillBackground(false);
  row_ = new QWidget;
  row_layout_ = new QHBoxLayout(row_);
  row_layout_->setContentsMargins(0, 0, 0, 0);
  row_layout_->setSpacing(0);
  row_layout_->addStretch(1);
  scroll_->setWidget(row_);
  box->addWidget(scroll_);
}

// Builds the heads anew, so pointers taken earlier from heads() are no longer valid. An invalid
// `selected` marks no head, not even one whose own value is invalid; if several tabs share the
// selected value, each is marked.
void AppTabBar::setTabs(const std::vector<AppTab>& tabs, const QVariant& selected) {
  for (TabHead* head : heads_) delete head;
  heads_.clear();
  int index = 0;
  for (const AppTab& tab : tabs) {
    auto* head = new TabHead(tab.label, selected.isValid() && tab.value == selected, row_);
    connect(head, &QAbstractButton::clicked, this, [this, value = tab.value] { emit changed(value); });
    // Inserting by index keeps the heads before the constructor's stretch: two tabs take places 0
    // and 1 and the stretch moves to 2.
    row_layout_->insertWidget(index++, head);
    heads_.push_back(head);
  }
  updateGeometry();
}

QSize AppTabBar::sizeHint() const { return {row_->sizeHint().width(), dp(Theme::instance().density().control)}; }

void AppTabBar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(QRect(0, height() - 1, width(), 1), rgba(pal().border));
}

// ---------------------------------------------------------------- BottomNav

BottomDestination::BottomDestination(const BottomNavItem& item, bool selected, QWidget* parent)
    : Pressable(parent), item_(item), selected_(selected) {
  setProperty("selected", selected);
  setAccessibleNode(this, NodeRole::button);
  setAccessibleName(spokenLabel(item.label, item.count));
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  badge_ = countBadge(this, item.count, item.tone);
}

QSize BottomDestination::sizeHint() const { return {dp(64), dp(64)}; }

// Centres icon, gap and label as one block: at scale 1, 64 high with a label of 15, the block is
// 20 + 3 + 15 = 38 and the icon starts at 13. The label is measured at its full size, so the icon
// stays put even when paintEvent shrinks the text. The badge is placed from this box too.
QRectF BottomDestination::iconBox() const {
  const QFontMetricsF label(weighted(TextToken::labelDense, selected_));
  const double block = dpF(20 + 3) + label.height();
  const double top = (height() - block) / 2;
  return {(width() - dpF(20)) / 2, top, dpF(20), dpF(20)};
}

void BottomDestination::resizeEvent(QResizeEvent* event) {
  Pressable::resizeEvent(event);
  if (badge_ == nullptr) return;
  // Over the icon's top right, not clipped by it.
  const QRectF icon = iconBox();
  const QSize hint = badge_->sizeHint();
  // The badge starts 14 into the 20-wide icon and 6 above it: for an icon at (22, 13) that is (36,
  // 7).
  badge_->setGeometry(static_cast<int>(icon.left() + dpF(14)), static_cast<int>(icon.top() - dpF(6)), hint.width(),
                      hint.height());
  badge_->raise();
}

void BottomDestination::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  if (selected_) {
    const double bar = width() * 0.44;
    painter.fillRect(QRectF((width() - bar) / 2, 0, bar, dpF(2)), rgba(pal().rule));
  }
  const QRectF icon = iconBox();
  const AppIcon shown = selected_ && item_.selectedIcon != AppIcon::none ? item_.selectedIcon : item_.icon;
  AppIcons::paint(painter, shown, icon, icon.width(), rgba(selected_ ? pal().primary : pal().textSecondary));
  // The label shrinks to fit the width, 4 in from each side.
  QFont font = weighted(TextToken::labelDense, selected_);
  const double room = width() - dpF(8);
  const double natural = QFontMetricsF(font).horizontalAdvance(item_.label);
  // A label 80 wide in a room of 56 is scaled by 0.7, so 10 pixels become 7. A font holds its size
  // either in pixels or in points, and pixelSize() is -1 for the latter, hence the two branches.
  // The floor of 1 keeps the size valid in very narrow bars.
  if (natural > room && room > 0) {
    const double scale = room / natural;
    if (font.pixelSize() > 0) {
      font.setPixelSize(std::max(1, static_cast<int>(font.pixelSize() * scale)));
    } else {
      font.setPointSizeF(std::max(1.0, font.pointSizeF() * scale));
    }
  }
  painter.setFont(font);
  painter.setPen(rgba(selected_ ? pal().text : pal().textSecondary));
  painter.drawText(QRectF(dpF(4), icon.bottom() + dpF(3), room, QFontMetricsF(font).height() + 2),
                   Qt::AlignHCenter | Qt::AlignTop, item_.label);
}

BottomNav::BottomNav(QWidget* parent) : QWidget(parent) {
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  row_ = new QHBoxLayout(this);
  // The pixel at the top is kept free for the line that paintEvent draws; sizeHint adds it to the
  // height.
  row_->setContentsMargins(0, 1, 0, 0);
  row_->setSpacing(0);
}

// Replaces all destinations, so pointers from an earlier destinations() call are no longer valid.
// An empty `selected` equals no index, which leaves every destination unmarked.
void BottomNav::setItems(const std::vector<BottomNavItem>& items, std::optional<int> selected) {
  for (BottomDestination* destination : destinations_) delete destination;
  destinations_.clear();
  for (int i = 0; i < static_cast<int>(items.size()); ++i) {
    auto* destination = new BottomDestination(items[static_cast<std::size_t>(i)], selected == i, this);
    // The parameter hides the signal of the same name, so the signal is reached through this.
    connect(destination, &QAbstractButton::clicked, this, [this, i] { emit this->selected(i); });
    row_->addWidget(destination, 1);
    destinations_.push_back(destination);
  }
}

// An empty bar still asks for the width of one destination; three at scale 1 ask for 192 by 65.
QSize BottomNav::sizeHint() const { return {dp(64) * std::max<int>(1, static_cast<int>(destinations_.size())), dp(64) + 1}; }

void BottomNav::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), rgba(pal().surface));
  painter.fillRect(QRect(0, 0, width(), 1), rgba(pal().rule));
}

// ---------------------------------------------------------------- showNavSheet

QWidget* showNavSheet(QWidget* parent, const std::vector<NavSheetEntry>& entries,
                      std::function<void(std::optional<QVariant>)> done) {
  auto* sheet = new ScrimDialog(parent, ScrimDialog::Placement::bottom);
  sheet->setPanelWidth([](int window) { return window; });
  auto* column = new QVBoxLayout(sheet->panel());
  column->setContentsMargins(0, dp(8), 0, dp(16));
  column->setSpacing(0);
  // Shared by the click handlers, which write it, and the finished handler, which reads it. It
  // stays empty if no row is clicked, and that is how a dismissal is told apart.
  auto chosen = std::make_shared<std::optional<QVariant>>();
  for (const NavSheetEntry& entry : entries) {
    auto* row = new NavItem(entry, NavItem::Shape::sheet, sheet->panel());
    // The value is stored before accept(), because closing emits finished right away and its
    // handler reads it. The row itself keeps only the NavEntry part of the entry, so the handler
    // carries the value.
    QObject::connect(row, &QAbstractButton::clicked, sheet, [sheet, chosen, value = entry.value] {
      *chosen = value;
      sheet->accept();
    });
    column->addWidget(row);
  }
  // Listens to finished, not accepted, so that `done` also hears of a dismissal.
  QObject::connect(sheet, &QDialog::finished, sheet, [chosen, done = std::move(done)](int) {
    if (done) done(*chosen);
  });
  sheet->present();
  // The dialog deletes itself on close, so a caller that keeps the pointer must not use it after
  // that.
  return sheet;
}

}  // namespace client
