/*
 * Draws the kit's status widgets by hand (badges, tags, notices, progress, verdicts, snack bars)
 * and builds the empty page from layouts. A setter that can change a widget's size calls
 * updateGeometry() as well as update(). Size hints and paint code add up the same paddings
 * separately, so both must be changed together or texts get cut. Painting reads pal() and the zoom
 * afresh, so a repaint picks up the current theme. A snack bar message goes from AppSnackBar to
 * the host found in the window, which shows one message at a time until its timer, its action or
 * the next message ends it.
 */
#include "design_system/feedback.h"

#include <QtGui/qaccessible.h>
#include <QtGui/qevent.h>
#include <QtGui/qpainter.h>
#include <QtGui/qpainterpath.h>
#include <QtWidgets/qaccessiblewidget.h>
#include <QtWidgets/qboxlayout.h>
#include <QtWidgets/qlabel.h>

#include <algorithm>
#include <cmath>

#include "design_system/actions.h"
#include "design_system/display_zoom.h"
#include "design_system/plain_text.h"
#include "design_system/theme.h"
#include "design_system/typography.h"
#include "design_system/motion.h"
#include "design_system/widget_support.h"

namespace client {
namespace {

// The token's font with its size replaced by a zoomed one. Qt accepts only pixel sizes above zero,
// hence the floor of 1. Sizes become whole pixels: 11.5 gives 12 at zoom 1.0 and 9 at 0.8.
QFont fontAt(TextToken token, double size) {
  QFont font = fontOf(token);
  font.setPixelSize(std::max(1, dp(size)));
  return font;
}

// The progress bar as assistive technologies see it: one node, its label and value.
class ProgressAccessible : public QAccessibleWidget {
 public:
  explicit ProgressAccessible(AppProgressBar* bar) : QAccessibleWidget(bar, QAccessible::ProgressBar) {}
  // Name and value are read from the bar at each query, so they need no copy here; other kinds of
  // text are left to Qt.
  QString text(QAccessible::Text kind) const override {
    const auto* bar = static_cast<const AppProgressBar*>(widget());
    if (kind == QAccessible::Name) return bar->label();
    if (kind == QAccessible::Value) return bar->valueText();
    return QAccessibleWidget::text(kind);
  }
};

// Qt passes the class name from the meta-object, namespace included, so renaming or moving
// AppProgressBar means changing this string too. A null result lets Qt try its other factories.
QAccessibleInterface* kitAccessible(const QString& className, QObject* object) {
  if (className == QLatin1StringView("client::AppProgressBar")) {
    return new ProgressAccessible(static_cast<AppProgressBar*>(object));
  }
  return nullptr;
}

}  // namespace

// The tone's numeric value indexes the array, so the names must stay in the order of the
// enumerators, and a new tone needs a name here or the read goes past the end. The same holds for
// the two functions below.
QString toString(BadgeTone tone) {
  static const char* const names[] = {"neutral", "info", "success", "warning", "danger"};
  return QStringLiteral("BadgeTone.") + QLatin1StringView(names[static_cast<int>(tone)]);
}
QString toString(ProgressTone tone) {
  static const char* const names[] = {"primary", "success", "warning"};
  return QStringLiteral("ProgressTone.") + QLatin1StringView(names[static_cast<int>(tone)]);
}
QString toString(NoticeTone tone) {
  static const char* const names[] = {"info", "success", "warning", "danger"};
  return QStringLiteral("NoticeTone.") + QLatin1StringView(names[static_cast<int>(tone)]);
}

QColor noticeColor(NoticeTone tone) {
  const AppPalette& p = pal();
  switch (tone) {
    case NoticeTone::info: return rgba(p.primary);
    case NoticeTone::success: return rgba(p.success);
    case NoticeTone::warning: return rgba(p.warning);
    case NoticeTone::danger: return rgba(p.danger);
  }
  // Reached only by a value outside the enumerators, which is then coloured as info.
  return rgba(p.primary);
}

// The verdict flag matters for danger alone: VerdictBanner sets it and gets another icon than
// InlineNotice, which leaves it at its default.
AppIcon noticeIcon(NoticeTone tone, bool verdict) {
  switch (tone) {
    case NoticeTone::info: return AppIcon::info;
    case NoticeTone::success: return AppIcon::success;
    case NoticeTone::warning: return AppIcon::warning;
    case NoticeTone::danger: return verdict ? AppIcon::dangerVerdict : AppIcon::danger;
  }
  return AppIcon::info;
}

// ---------------------------------------------------------------- AppBadge

AppBadge::AppBadge(const QString& label, BadgeTone tone, QWidget* parent) : QWidget(parent), tone_(tone) {
  setLabel(label);
  // Maximum lets a layout narrow the badge down to minimumSizeHint() but not stretch it past its
  // text.
  setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
  followTheme(this);
}
void AppBadge::setLabel(const QString& label) {
  label_ = label;
  setAccessibleName(label);
  updateGeometry();
  update();
}
// All tones share the same measures, so a repaint is enough; an icon, in contrast, widens the
// badge.
void AppBadge::setTone(BadgeTone tone) {
  tone_ = tone;
  update();
}
void AppBadge::setIcon(AppIcon icon) {
  icon_ = icon;
  updateGeometry();
  update();
}

AppBadge::Look AppBadge::look() const { return lookOf(tone_); }

// Neutral is an outline without fill, the others a soft fill without outline. The border's room is
// reserved in either case, so changing the tone does not move the text.
AppBadge::Look AppBadge::lookOf(BadgeTone tone) {
  const AppPalette& p = pal();
  const QColor clear(0, 0, 0, 0);
  switch (tone) {
    case BadgeTone::neutral: return {clear, rgba(p.borderStrong), rgba(p.textSecondary)};
    case BadgeTone::info: return {rgba(p.primarySoft), clear, rgba(p.primary)};
    case BadgeTone::success: return {rgba(p.successSoft), clear, rgba(p.success)};
    case BadgeTone::warning: return {rgba(p.warningSoft), clear, rgba(p.warning)};
    case BadgeTone::danger: return {rgba(p.dangerSoft), clear, rgba(p.danger)};
  }
  return {clear, clear, clear};
}

QSize AppBadge::sizeHint() const { return sizeFor(label_, icon_); }

// Works from its arguments alone and must mirror paint(). At zoom 1.0 a label 40 wide takes 40 + 2
// * 6 of padding + 2 of border = 54, and an icon adds 13 + 4 for a total of 71. Rounding up keeps
// a fraction of a pixel from eliding the label.
QSize AppBadge::sizeFor(const QString& label, AppIcon icon) {
  const QFontMetricsF metrics(fontAt(TextToken::label, 11.5));
  double width = metrics.horizontalAdvance(label) + 2 * dpF(6) + 2;
  if (icon != AppIcon::none) width += dpF(13 + 4);
  const double height = std::max(metrics.height(), icon != AppIcon::none ? dpF(13) : 0.0) + 2 * dpF(1) + 2;
  return {static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(height))};
}
// A long label may shrink to 24 and be elided, while a badge already narrower than that keeps its
// own width, so the minimum does not exceed the hint.
QSize AppBadge::minimumSizeHint() const { return {std::min(sizeHint().width(), dp(24)), sizeHint().height()}; }

void AppBadge::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  paint(painter, rect(), label_, tone_, icon_);
}

// Uses the box it is given and no field of the widget. In the 71 wide box of the sizeFor() example
// the text starts at 7 + 13 + 4 = 24 and ends at 71 - 7 = 64, which leaves exactly the 40 the
// label needs; a narrower box elides it.
void AppBadge::paint(QPainter& painter, const QRectF& box, const QString& label, BadgeTone tone, AppIcon icon) {
  const Look colours = lookOf(tone);
  roundedBox(painter, box, colours.fill, colours.border, 1, dpF(2));
  const QFont font = fontAt(TextToken::label, 11.5);
  double x = box.left() + dpF(6) + 1;
  const double right = box.right() - dpF(6) - 1;
  if (icon != AppIcon::none) {
    const double size = dpF(13);
    AppIcons::paint(painter, icon, QRectF(x, box.center().y() - size / 2, size, size), size, colours.ink);
    x += size + dpF(4);
  }
  painter.setFont(font);
  painter.setPen(colours.ink);
  painter.drawText(QRectF(x, box.top(), right - x, box.height()), Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetricsF(font).elidedText(label, Qt::ElideRight, right - x));
}

// ---------------------------------------------------------------- AppProgressBar

AppProgressBar::AppProgressBar(QWidget* parent) : QWidget(parent) {
  // The static initialiser runs once per process, with the first bar built, so later bars do not
  // install the factory again.
  static const bool installed = (QAccessible::installFactory(kitAccessible), true);
  (void)installed;
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  followTheme(this);
}
// The value is stored as given, even out of range or NaN; shownFraction() makes it fit for
// display.
void AppProgressBar::setValue(double value) {
  value_ = value;
  update();
}
// NaN is tested first because std::clamp would hand it back unchanged, and it would reach the fill
// width and the integer conversion in valueText(). Otherwise -0.2 shows as 0 and 1.7 as 1.
double AppProgressBar::shownFraction() const { return std::isnan(value_) ? 0.0 : std::clamp(value_, 0.0, 1.0); }
void AppProgressBar::setTone(ProgressTone tone) {
  tone_ = tone;
  update();
}
// The label is not painted, only read by ProgressAccessible, so no repaint is needed.
void AppProgressBar::setLabel(const QString& label) { label_ = label; }
// Built on the clamped fraction, so the spoken value agrees with the painted one: 0.125 becomes
// 12.5, then 13.
QString AppProgressBar::valueText() const {
  // std::round rounds halves away from zero.
  return QString::number(static_cast<long long>(std::round(shownFraction() * 100))) + QStringLiteral(" %");
}
QSize AppProgressBar::sizeHint() const { return {dp(120), dp(4)}; }
QSize AppProgressBar::minimumSizeHint() const { return {0, dp(4)}; }

void AppProgressBar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const AppPalette& p = pal();
  // A layout or owner may make the widget taller than the bar; the track stays 4 high and centred.
  const QRectF track(0, (height() - dpF(4)) / 2, width(), dpF(4));
  QPainterPath clip;
  clip.addRoundedRect(track, dpF(2), dpF(2));
  // Clipping to the rounded track lets both fills be plain rectangles: the corners come out round
  // at the ends of the track, while the front edge of a partial fill stays straight. At a width of
  // 200, a fraction of 0.25 fills 50.
  painter.setClipPath(clip);
  painter.fillRect(track, rgba(p.border));
  const Argb fill = tone_ == ProgressTone::success ? p.success : tone_ == ProgressTone::warning ? p.warning : p.primary;
  painter.fillRect(QRectF(track.left(), track.top(), track.width() * shownFraction(), track.height()), rgba(fill));
}

// ---------------------------------------------------------------- AppTag

AppTag::AppTag(const QString& label, const QColor& color, QWidget* parent) : QWidget(parent), color_(color) {
  setLabel(label);
  setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
  followTheme(this);
}
void AppTag::setLabel(const QString& label) {
  label_ = label;
  setAccessibleName(label);
  updateGeometry();
  update();
}
void AppTag::setColor(const QColor& color) {
  color_ = color;
  update();
}
// The flag is needed because a default QFont is itself usable and cannot mean "none set". The font
// is kept as given, without zooming, and is used for both measuring and painting.
void AppTag::setTextFont(const QFont& font) {
  font_ = font;
  custom_font_ = true;
  updateGeometry();
  update();
}
QFont AppTag::styleOf() { return fontAt(TextToken::label, 11.5); }
// An invalid colour means the palette's gray, looked up at each call so that it follows the theme.
QColor AppTag::hue() const { return color_.isValid() ? color_ : rgba(pal().tags.gray); }

QSize AppTag::sizeHint() const {
  const QFontMetricsF metrics(custom_font_ ? font_ : styleOf());
  return {static_cast<int>(std::ceil(metrics.horizontalAdvance(label_) + 2 * dpF(6))),
          static_cast<int>(std::ceil(metrics.height() + 2 * dpF(2)))};
}
QSize AppTag::minimumSizeHint() const { return {std::min(sizeHint().width(), dp(24)), sizeHint().height()}; }

void AppTag::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  QColor tint = hue();
  // The background is the text's own hue at 12 % opacity, so one colour defines the whole tag and
  // what lies behind shows through.
  tint.setAlphaF(0.12);
  roundedBox(painter, rect(), tint, QColor(0, 0, 0, 0), 0, dpF(2));
  const QFont font = custom_font_ ? font_ : styleOf();
  painter.setFont(font);
  painter.setPen(hue());
  const double inset = dpF(6);
  painter.drawText(QRectF(inset, 0, width() - 2 * inset, height()), Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetricsF(font).elidedText(label_, Qt::ElideRight, width() - 2 * inset));
}

// ---------------------------------------------------------------- IconTile

IconTile::IconTile(AppIcon icon, IconTileSize size, QWidget* parent) : QWidget(parent), icon_(icon), size_(size) {
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  followTheme(this);
}
void IconTile::setIcon(AppIcon icon) {
  icon_ = icon;
  update();
}
void IconTile::setTileSize(IconTileSize size) {
  size_ = size;
  updateGeometry();
  update();
}
int IconTile::boxSide(IconTileSize size) {
  // Box sides in logical pixels, paired with iconSide(): 56 holds an icon of 28, 48 one of 24 and
  // 28 one of 16. Callers apply the zoom themselves.
  return size == IconTileSize::large ? 56 : size == IconTileSize::medium ? 48 : 28;
}
int IconTile::iconSide(IconTileSize size) {
  return size == IconTileSize::large ? 28 : size == IconTileSize::medium ? 24 : 16;
}
QSize IconTile::sizeHint() const { return {dp(boxSide(size_)), dp(boxSide(size_))}; }

void IconTile::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  roundedBox(painter, rect(), rgba(pal().primarySoft), QColor(0, 0, 0, 0), 0, dpF(2));
  AppIcons::paint(painter, icon_, rect(), dpF(iconSide(size_)), rgba(pal().primary));
}

// ---------------------------------------------------------------- InlineNotice

InlineNotice::InlineNotice(const QString& message, NoticeTone tone, QWidget* parent) : QWidget(parent), tone_(tone) {
  setMessage(message);
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  // Without this flag layouts would not ask heightForWidth(), and a message that wraps to more
  // lines would lose its end.
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  followTheme(this);
}
void InlineNotice::setMessage(const QString& message) {
  message_ = message;
  setAccessibleName(message);
  updateGeometry();
  update();
}
void InlineNotice::setTone(NoticeTone tone) {
  tone_ = tone;
  update();
}
void InlineNotice::setIcon(AppIcon icon) {
  icon_ = icon;
  update();
}
void InlineNotice::setProminent(bool prominent) {
  // Prominence switches to another font, so the wrapped height has to be computed again.
  prominent_ = prominent;
  updateGeometry();
  update();
}
QFont InlineNotice::messageFont() const { return fontOf(prominent_ ? TextToken::body : TextToken::caption); }
QColor InlineNotice::messageColor() const {
  // Only a prominent danger notice colours its text; in the other cases the tone shows in the icon
  // alone.
  return prominent_ && tone_ == NoticeTone::danger ? rgba(pal().danger) : rgba(pal().textSecondary);
}

// Height of the text when wrapped to a width, shared by InlineNotice and VerdictBanner. The
// rectangle is about a million pixels tall so that its height does not limit the result, and at
// least 1 wide because a narrow widget can leave zero or less for the text.
static int wrappedHeight(const QFont& font, const QString& text, double width) {
  return QFontMetrics(font)
      .boundingRect(QRect(0, 0, std::max(1, static_cast<int>(width)), 1 << 20), Qt::TextWordWrap, text)
      .height();
}

// The icon (16) and the gap (8) leave 276 for the text at a width of 300 and zoom 1.0. A short
// text still gets the height of the icon, which sits 2 lower in a prominent notice, as in
// paintEvent().
int InlineNotice::heightForWidth(int width) const {
  const int icon = dp(16) + (prominent_ ? dp(2) : 0);
  return std::max(icon, wrappedHeight(messageFont(), message_, width - dpF(16 + 8)));
}
QSize InlineNotice::sizeHint() const {
  // The extra pixel makes up for the cut to whole pixels, so that a short message stays on one
  // line. Past 480 the width stops growing and the text wraps.
  const int width = std::min(dp(480), static_cast<int>(QFontMetrics(messageFont()).horizontalAdvance(message_) +
                                                       dpF(16 + 8) + 1));
  return {width, heightForWidth(width)};
}
QSize InlineNotice::minimumSizeHint() const { return {dp(80), heightForWidth(dp(80))}; }

void InlineNotice::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const double size = dpF(16);
  const double top = prominent_ ? dpF(2) : 0;
  // An icon that was set replaces the tone's own, but is still painted in the tone's colour.
  AppIcons::paint(painter, icon_ != AppIcon::none ? icon_ : noticeIcon(tone_), QRectF(0, top, size, size), size,
                  noticeColor(tone_));
  painter.setFont(messageFont());
  painter.setPen(messageColor());
  const double x = size + dpF(8);
  painter.drawText(QRectF(x, 0, width() - x, height()), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, message_);
}

// ---------------------------------------------------------------- EmptyState

EmptyState::EmptyState(AppIcon icon, const QString& title, const QString& body, AppButton* action, QWidget* parent)
    : QScrollArea(parent), action_(action) {
  setFrameShape(QFrame::NoFrame);
  setWidgetResizable(true);
  // The column wraps its texts to the width; only a short page scrolls, vertically.
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* page = new QWidget;
  page->setAutoFillBackground(false);
  auto* outer = new QVBoxLayout(page);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* column = new QWidget(page);
  column->setMaximumWidth(dp(360));
  auto* items = new QVBoxLayout(column);
  items->setContentsMargins(dp(24), dp(24), dp(24), dp(24));
  items->setSpacing(0);
  items->addWidget(new IconTile(icon, IconTileSize::large, column), 0, Qt::AlignHCenter);
  items->addSpacing(dp(16));
  title_ = plainLabel(title, column);
  title_->setAlignment(Qt::AlignHCenter);
  title_->setWordWrap(true);
  items->addWidget(title_);
  // Without a body there is neither label nor gap, and body_ stays null, which restyle() checks.
  if (!body.isEmpty()) {
    items->addSpacing(dp(6));
    body_ = plainLabel(body, column);
    body_->setAlignment(Qt::AlignHCenter);
    body_->setWordWrap(true);
    items->addWidget(body_);
  }
  if (action_ != nullptr) {
    items->addSpacing(dp(20));
    // The button becomes a child of the column and is destroyed with it, so the caller must not
    // delete it separately.
    action_->setParent(column);
    items->addWidget(action_, 0, Qt::AlignHCenter);
  }
  // Centred by stretches rather than by alignment: an aligned item gets the height its
  // texts wrap to at the whole width, which clipped a body that wraps to more lines in
  // the narrower column.
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  // The large stretch gives the column nearly all the width until its maximum stops it: at 1000
  // wide and zoom 1.0 it takes 360 and the two sides get 320 each.
  row->addWidget(column, 100);
  row->addStretch(1);
  outer->addStretch(1);
  outer->addLayout(row);
  outer->addStretch(1);
  setWidget(page);
  viewport()->setAutoFillBackground(false);
  restyle();
  // The connection is tied to this object, so it ends with the page although the theme lives on.
  connect(&Theme::instance(), &Theme::changed, this, [this] { restyle(); });
}

// Runs at construction and at each theme change, because labels keep the font and palette they
// were given. Each palette is copied and only WindowText, the role a label writes with, is
// replaced. Needs title_ to exist already.
void EmptyState::restyle() {
  const TextStyle title = AppTypography::style(TextToken::title, pal());
  title_->setFont(title.font);
  QPalette colours = title_->palette();
  colours.setColor(QPalette::WindowText, title.color);
  title_->setPalette(colours);
  if (body_ != nullptr) {
    body_->setFont(fontAt(TextToken::note, 14));
    QPalette muted = body_->palette();
    muted.setColor(QPalette::WindowText, rgba(pal().textSecondary));
    body_->setPalette(muted);
  }
}

// ---------------------------------------------------------------- ProgressSpinner

ProgressSpinner::ProgressSpinner(double size, QWidget* parent) : QWidget(parent), size_(size) {
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  setAccessibleName(QStringLiteral("Chargement"));
  turn_.setStartValue(0.0);
  turn_.setEndValue(360.0);
  turn_.setDuration(900);
  // -1 repeats until stop(). The end at 360 degrees looks the same as the start at 0, so the loop
  // has no visible jump. One turn takes 900 ms, so 225 ms is a quarter turn.
  turn_.setLoopCount(-1);
  connect(&turn_, &QVariantAnimation::valueChanged, this, [this] { update(); });
  followTheme(this);
}

QSize ProgressSpinner::sizeHint() const { return QSize(dp(size_), dp(size_)); }

void ProgressSpinner::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Turning begins with showing and stops with hiding, so a hidden spinner causes no repaints.
  // When AppMotion gives no duration the animation is not started and paintEvent() draws a still
  // arc at 0 degrees.
  if (AppMotion::of(900) > 0) turn_.start();
}

void ProgressSpinner::hideEvent(QHideEvent* event) {
  turn_.stop();
  QWidget::hideEvent(event);
}

void ProgressSpinner::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const double side = std::min(width(), height());
  const QRectF box((width() - side) / 2, (height() - side) / 2, side, side);
  const double degrees = turn_.state() == QAbstractAnimation::Running ? turn_.currentValue().toDouble() : 0.0;
  // The stroke is a twelfth of the side but at least 2: a side of 48 gives 4, a side of 12 gives 2
  // instead of 1.
  paintBusyArc(painter, box, rgba(pal().primary), std::max(2.0, side / 12), degrees);
}

// ---------------------------------------------------------------- VerdictBanner

VerdictBanner::VerdictBanner(NoticeTone tone, const QString& title, const QString& detail, QWidget* parent)
    : QWidget(parent), tone_(tone), title_(title), detail_(detail) {
  setAccessibleName(title);
  setAccessibleDescription(detail);
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  followTheme(this);
}
void VerdictBanner::setTone(NoticeTone tone) {
  tone_ = tone;
  update();
}
void VerdictBanner::setTitle(const QString& title) {
  title_ = title;
  setAccessibleName(title);
  updateGeometry();
  update();
}
void VerdictBanner::setDetail(const QString& detail) {
  detail_ = detail;
  setAccessibleDescription(detail);
  updateGeometry();
  update();
}

// Repeats the geometry of paintEvent(). At 420 wide and zoom 1.0 the text gets 420 - 2 * 14 - (20
// + 10) = 362. A title of 20 and a detail of 16 make 20 + 2 + 16 = 38, plus 2 * 12 of padding, 62.
// The icon's 20 is the least the content can take, and an empty detail takes its gap away too.
int VerdictBanner::heightForWidth(int width) const {
  const double text = width - 2 * dpF(14) - dpF(20 + 10);
  int column = wrappedHeight(fontOf(TextToken::bodyStrong), title_, text);
  if (!detail_.isEmpty()) column += dp(2) + wrappedHeight(fontOf(TextToken::caption), detail_, text);
  return std::max(dp(20), column) + 2 * dp(12);
}
QSize VerdictBanner::sizeHint() const { return {dp(420), heightForWidth(dp(420))}; }
QSize VerdictBanner::minimumSizeHint() const { return {dp(160), heightForWidth(dp(160))}; }

void VerdictBanner::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QColor tone = noticeColor(tone_);
  roundedBox(painter, rect(), rgba(pal().surface), tone, dpF(1.5), dpF(2));
  const double left = dpF(14);
  const double top = dpF(12);
  const double icon = dpF(20);
  AppIcons::paint(painter, noticeIcon(tone_, true), QRectF(left, top, icon, icon), icon, tone);
  const double x = left + icon + dpF(10);
  const double textWidth = width() - x - dpF(14);
  const QFont strong = fontOf(TextToken::bodyStrong);
  painter.setFont(strong);
  painter.setPen(rgba(pal().text));
  // Measured again at the painted width, since the detail starts right below however many lines
  // the title wraps to.
  const int titleHeight = wrappedHeight(strong, title_, textWidth);
  painter.drawText(QRectF(x, top, textWidth, titleHeight), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, title_);
  if (!detail_.isEmpty()) {
    const TextStyle caption = AppTypography::style(TextToken::caption, pal());
    painter.setFont(caption.font);
    painter.setPen(caption.color);
    // The height is only a generous limit; the top of the rectangle places the text.
    painter.drawText(QRectF(x, top + titleHeight + dpF(2), textWidth, height()),
                     Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, detail_);
  }
}

// ---------------------------------------------------------------- snack bars

SnackBarHost::SnackBarHost(QWidget* window) : QWidget(window) {
  setObjectName(QStringLiteral("snackBarHost"));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(dp(16), dp(10), dp(8), dp(10));
  row->setSpacing(dp(12));
  text_ = plainLabel(this);
  text_->setWordWrap(true);
  row->addWidget(text_, 1);
  action_ = new AppTextButton({}, this);
  row->addWidget(action_);
  connect(action_, &QAbstractButton::clicked, this, [this] {
    // The callback is copied because dismiss() empties on_action_. Dismissing comes first so that
    // a callback which shows a new message does not have it closed straight after.
    const auto callback = on_action_;
    dismiss();
    if (callback) callback();
  });
  timer_.setSingleShot(true);
  connect(&timer_, &QTimer::timeout, this, &SnackBarHost::dismiss);
  // The host is a plain child outside any layout of the window, so it watches the window's resizes
  // to keep its place.
  window->installEventFilter(this);
  connect(&Theme::instance(), &Theme::changed, this, [this] { restyle(); });
  restyle();
  hide();
}

// Looks only among the direct children of the context's top-level window. A dialog is its own
// window, so it needs its own host; without one the result is null and showOn() drops the message.
SnackBarHost* SnackBarHost::of(QWidget* context) {
  if (context == nullptr) return nullptr;
  return context->window()->findChild<SnackBarHost*>(QString(), Qt::FindDirectChildrenOnly);
}

void SnackBarHost::restyle() {
  const AppPalette& p = pal();
  text_->setFont(fontOf(TextToken::body));
  QPalette colours = text_->palette();
  // Text takes the surface colour and paintEvent() fills with the text colour: the strip is the
  // theme inverted.
  colours.setColor(QPalette::WindowText, rgba(p.surface));
  text_->setPalette(colours);
  // The action reads on the dark strip: primarySoft in the light theme, onPrimary in the dark one.
  action_->setInk(rgba(p.brightness == Brightness::light ? p.primarySoft : p.onPrimary));
  update();
}

void SnackBarHost::showMessage(const QString& message, const QString& actionLabel, std::function<void()> onAction) {
  // A new message replaces the current one at once; there is no queue, and the old action is
  // dropped without being called.
  dismiss();
  text_->setText(message);
  setAccessibleName(message);
  action_->setLabel(actionLabel);
  action_->setVisible(!actionLabel.isEmpty());
  // An action without a label would have no button to start it, so it is not kept.
  on_action_ = actionLabel.isEmpty() ? std::function<void()>() : std::move(onAction);
  // Comes after the text and the button's visibility are set, as both decide the height, and
  // before show() so that the strip does not appear at its old place.
  place();
  show();
  raise();
  timer_.start(5000);
}

// Shared end for the timeout, the action and replacement. Calling it while nothing is shown does
// no harm.
void SnackBarHost::dismiss() {
  timer_.stop();
  on_action_ = {};
  text_->clear();
  action_->setLabel({});
  hide();
}

// isVisible() is false while the window itself is hidden, so a text that is set counts as well.
QString SnackBarHost::message() const { return isVisible() || !text_->text().isEmpty() ? text_->text() : QString(); }
// isVisibleTo() asks about the button relative to the host, whether or not the host is on screen.
QString SnackBarHost::actionLabel() const { return action_->isVisibleTo(this) ? action_->label() : QString(); }

// Centred at the bottom with a margin of 16. In a window of 1000 by 700 at zoom 1.0, a one-line
// message gets 420 by 48 at x 290, y 636; a window 300 wide narrows it to 268, and longer text
// makes it grow upwards.
void SnackBarHost::place() {
  QWidget* window = parentWidget();
  if (window == nullptr) return;
  const int width = std::min(dp(420), window->width() - 2 * dp(16));
  const int height = std::max(dp(48), layout()->heightForWidth(width));
  setGeometry((window->width() - width) / 2, window->height() - height - dp(16), width, height);
}

bool SnackBarHost::eventFilter(QObject* watched, QEvent* event) {
  // A hidden host can skip this, since showMessage() places it anyway. The event is then passed
  // on, so the window still handles its own resize.
  if (watched == parentWidget() && event->type() == QEvent::Resize && isVisible()) place();
  return QWidget::eventFilter(watched, event);
}

void SnackBarHost::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  roundedBox(painter, rect(), rgba(pal().text), QColor(0, 0, 0, 0), 0, dpF(2));
}

void AppSnackBar::show(QWidget* context, const QString& message, const QString& actionLabel,
                       std::function<void()> onAction) {
  showOn(SnackBarHost::of(context), message, actionLabel, std::move(onAction));
}

void AppSnackBar::showOn(SnackBarHost* messenger, const QString& message, const QString& actionLabel,
                         std::function<void()> onAction) {
  // A missing host is accepted: nothing is shown and the action is discarded, so callers must not
  // count on the message being seen.
  if (messenger == nullptr) return;
  messenger->showMessage(message, actionLabel, std::move(onAction));
}

}  // namespace client
