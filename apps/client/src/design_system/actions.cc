/*
 * Implements a button base that handles input, focus and hover, and three self-painted buttons on
 * top of it. Mouse and key events act only while interactive() holds; a change of that state goes
 * through refreshInteraction(), which sets cursor and focus to match. Hover events drive an
 * animation that stores an amount from 0 to 1 and asks for a repaint, and the paint methods turn
 * that amount into colours or an underline. Fonts, colours and sizes are looked up at each paint
 * or size hint, so a theme change needs only a new layout and a repaint.
 */
#include "design_system/actions.h"

#include <QtGui/qevent.h>
#include <QtGui/qpainter.h>
#include <QtGui/qpainterpath.h>

#include <algorithm>

#include "design_system/display_zoom.h"
#include "design_system/focus_ring.h"
#include "design_system/motion.h"
#include "design_system/plain_text.h"
#include "design_system/theme.h"
#include "design_system/typography.h"
#include "design_system/widget_support.h"

namespace client {
namespace {

QColor blend(const QColor& a, const QColor& b, double t) {
  // The clamp keeps an amount outside the range at the nearer end: 1.2 counts as 1.
  return rgba(mix(a.rgba(), b.rgba(), std::clamp(t, 0.0, 1.0)));
}

void fillBox(QPainter& painter, const QRectF& box, const QColor& fill, const QColor& border, double borderWidth,
             double radius) {
  painter.setRenderHint(QPainter::Antialiasing);
  const double half = borderWidth / 2;
  // A pen is centred on its path, so the path moves in by half the border to keep the stroke
  // within the box. With a width of 1, a box from 0 to 100 gets a path from 0.5 to 99.5.
  const QRectF inner = box.adjusted(half, half, -half, -half);
  painter.setPen(border.alpha() == 0 ? QPen(Qt::NoPen) : QPen(border, borderWidth));
  painter.setBrush(fill.alpha() == 0 ? QBrush(Qt::NoBrush) : QBrush(fill));
  painter.drawRoundedRect(inner, radius, radius);
}

}  // namespace

// ---------------------------------------------------------------- Pressable

Pressable::Pressable(QWidget* parent) : QAbstractButton(parent) {
  // Without this attribute Qt does not send the hover events that event() waits for.
  setAttribute(Qt::WA_Hover);
  hover_animation_.setEasingCurve(QEasingCurve::OutCubic);
  connect(&hover_animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
    hover_ = value.toDouble();
    update();
  });
  ring_ = new FocusRing(this, 2);
  connect(&Theme::instance(), &Theme::changed, this, [this] {
    // A theme can change fonts and density as well as colours, so the size hints may differ too.
    updateGeometry();
    update();
  });
  refreshInteraction();
}

void Pressable::setBusy(bool busy) {
  if (busy_ == busy) return;
  busy_ = busy;
  // The release handler swallows the mouse release while the control is busy, so a button held
  // down at this moment would otherwise stay down. setDown(false) emits no click.
  if (busy_ && isDown()) setDown(false);
  refreshInteraction();
  // A busy control may want more room (a button's spinner goes beside its label).
  updateGeometry();
  update();
}

void Pressable::setTappable(bool tappable) {
  if (tappable_ == tappable) return;
  tappable_ = tappable;
  if (!tappable_ && isDown()) setDown(false);
  refreshInteraction();
  update();
}

void Pressable::refreshInteraction() {
  const bool reacts = interactive();
  setCursor(reacts ? Qt::PointingHandCursor : idleCursor());
  setFocusPolicy(reacts && focusable() ? Qt::StrongFocus : Qt::NoFocus);
  // A control that no longer reacts gives up the focus, as a changed focus policy alone does not
  // take it away.
  if (!reacts && hasFocus()) clearFocus();
}

// Starts from the current amount, not from an end, so a pointer leaving at 0.6 fades from 0.6 to 0
// without a jump. A duration of zero sets the target at once and runs no animation.
void Pressable::animateHover(double target) {
  hover_animation_.stop();
  const int duration = AppMotion::of(120);
  if (duration == 0) {
    hover_ = target;
    update();
    return;
  }
  hover_animation_.setDuration(duration);
  hover_animation_.setStartValue(hover_);
  hover_animation_.setEndValue(target);
  hover_animation_.start();
}

bool Pressable::event(QEvent* event) {
  switch (event->type()) {
    case QEvent::HoverEnter: animateHover(1); break;
    case QEvent::HoverLeave: animateHover(0); break;
    default: break;
  }
  return QAbstractButton::event(event);
}

void Pressable::changeEvent(QEvent* event) {
  if (event->type() == QEvent::EnabledChange) {
    refreshInteraction();
    // The look settles back to rest on disabling, without waiting for the pointer to leave.
    if (!isEnabled()) animateHover(0);
  }
  QAbstractButton::changeEvent(event);
}

void Pressable::showEvent(QShowEvent* event) {
  QAbstractButton::showEvent(event);
  if (!shown_) {
    // Marked on the first show even if focus is not taken, so a control that becomes interactive
    // later does not grab the focus when shown again.
    shown_ = true;
    if (autofocus_ && interactive()) setFocus(Qt::OtherFocusReason);
  }
}

void Pressable::mousePressEvent(QMouseEvent* event) {
  if (!interactive()) {
    // Accepting stops the event here; an ignored mouse event would go on to the parent, which
    // might act on a click meant for this control.
    event->accept();
    return;
  }
  QAbstractButton::mousePressEvent(event);
}

void Pressable::mouseReleaseEvent(QMouseEvent* event) {
  if (!interactive()) {
    event->accept();
    return;
  }
  QAbstractButton::mouseReleaseEvent(event);
}

// Activates on key press. Auto-repeat is consumed without a click, so holding the key down
// activates once. Other keys, and these keys when the control does not react, are ignored so that
// the parent can handle them.
void Pressable::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
      if (!interactive()) break;
      if (!event->isAutoRepeat()) click();
      event->accept();
      return;
    default: break;
  }
  event->ignore();
}

void Pressable::keyReleaseEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
      // The click already came with the press, so the release is only consumed, to keep it from
      // the parent.
      if (interactive()) {
        event->accept();
        return;
      }
      break;
    default: break;
  }
  event->ignore();
}

// ---------------------------------------------------------------- AppButton

AppButton::AppButton(const QString& label, QWidget* parent) : Pressable(parent) {
  setLabel(label);
  spinner_.setStartValue(0.0);
  spinner_.setEndValue(360.0);
  spinner_.setDuration(900);
  // A loop count of -1 runs until stopped: one full turn every 900 ms. paintEvent starts and stops
  // it.
  spinner_.setLoopCount(-1);
  connect(&spinner_, &QVariantAnimation::valueChanged, this, [this] { update(); });
  relayout();
}

void AppButton::setLabel(const QString& label) {
  label_ = label;
  setAccessibleName(label);
  updateGeometry();
  update();
}
void AppButton::setIcon(AppIcon icon) {
  icon_ = icon;
  updateGeometry();
  update();
}
void AppButton::setVariant(AppButtonVariant variant) {
  variant_ = variant;
  // Variants differ only in colour, so no new layout is needed.
  update();
}
void AppButton::setDense(bool dense) {
  dense_ = dense;
  relayout();
}
void AppButton::setExpand(bool expand) {
  expand_ = expand;
  relayout();
}

void AppButton::relayout() {
  // Maximum makes the size hint the upper limit, yet lets a tight layout shrink the button down to
  // minimumSizeHint(), where the label is elided.
  setSizePolicy(expand_ ? QSizePolicy::Expanding : QSizePolicy::Maximum, QSizePolicy::Fixed);
  updateGeometry();
  update();
}

AppButton::Look AppButton::look(double hover) const {
  const AppPalette& p = pal();
  const QColor transparent(0, 0, 0, 0);
  // Index 0 is the look at rest and index 1 the look under the pointer.
  QColor fill[2], border[2] = {transparent, transparent}, fg[2];
  switch (variant_) {
    case AppButtonVariant::primary:
      fill[0] = rgba(p.action), fill[1] = rgba(p.actionHover), fg[0] = rgba(p.onAction), fg[1] = rgba(p.onPrimary);
      break;
    case AppButtonVariant::secondary:
      fill[0] = transparent, fill[1] = rgba(p.hover), border[0] = rgba(p.borderStrong), border[1] = rgba(p.rule);
      fg[0] = fg[1] = rgba(p.text);
      break;
    case AppButtonVariant::ghost:
      fill[0] = transparent, fill[1] = rgba(p.hover), fg[0] = fg[1] = rgba(p.primary);
      break;
    case AppButtonVariant::danger:
      fill[0] = rgba(p.danger), fill[1] = rgba(p.dangerHover()), fg[0] = fg[1] = rgba(p.onPrimary);
      break;
  }
  // This comes before the return below so that a disabled button gets muted text while a busy one
  // keeps its variant's text colour on the muted fill.
  if (!isEnabled() && !busy()) fg[0] = fg[1] = rgba(p.textMuted);
  if (!interactive()) {
    return {rgba(p.surfaceMuted), transparent, fg[0]};
  }
  // A transparent end takes the other end's hue so the fade does not pass through black.
  auto fade = [hover](QColor a, QColor b) {
    if (a.alpha() == 0) a = QColor(b.red(), b.green(), b.blue(), 0);
    if (b.alpha() == 0) b = QColor(a.red(), a.green(), a.blue(), 0);
    return blend(a, b, hover);
  };
  // A secondary button at hover 0.5 thus shows the hover hue at half its alpha. Where both ends
  // are transparent, as with the primary border, the result stays transparent and fillBox draws no
  // outline.
  return {fade(fill[0], fill[1]), fade(border[0], border[1]), fade(fg[0], fg[1])};
}

static QFont buttonFont(bool dense) {
  return AppTypography::style(dense ? TextToken::denseStrong : TextToken::bodyStrong, Theme::instance().palette()).font;
}

// The lead, inset and 2-pixel allowance must match those in paintEvent, or the label is elided at
// its own preferred width. At a scale of 1, a 60-wide label with an icon in a regular button needs
// 60 + 18 + 6 + 28 + 2 = 114. The spinner replaces the icon, so only one of them counts.
QSize AppButton::sizeHint() const {
  const QFontMetricsF metrics(buttonFont(dense_));
  double content = metrics.horizontalAdvance(label_);
  if (busy()) {
    content += dpF(14 + 8);
  } else if (icon_ != AppIcon::none) {
    content += dpF((dense_ ? 16 : 18) + 6);
  }
  const double inset = dpF(dense_ ? 10 : 14);
  return {static_cast<int>(std::ceil(content + 2 * inset + dpF(2))), dp(dense_ ? Theme::instance().density().controlSmall
                                                                               : Theme::instance().density().control)};
}

QSize AppButton::minimumSizeHint() const {
  const QSize hint = sizeHint();
  // Caps the minimum at 40 when dense and 56 otherwise, before scaling; a button with a shorter
  // hint keeps that hint.
  return {std::min(hint.width(), dp(dense_ ? 20 : 28) + dp(dense_ ? 20 : 28)), hint.height()};
}

void AppButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // A pressed button takes the full hover look at once, even if the fade has not finished.
  const Look now = look(isDown() ? 1 : hoverAmount());
  const QRectF box = rect();
  fillBox(painter, box, now.fill, now.border, 1, dpF(2));

  const QFont font = buttonFont(dense_);
  const QFontMetricsF metrics(font);
  const double inset = dpF(dense_ ? 10 : 14);
  const double available = box.width() - 2 * inset - dpF(2);
  double lead = 0;
  double leadSize = 0;
  if (busy()) {
    leadSize = dpF(14);
    lead = leadSize + dpF(8);
  } else if (icon_ != AppIcon::none) {
    leadSize = dpF(dense_ ? 16 : 18);
    lead = leadSize + dpF(6);
  }
  // The floor of zero covers a box narrower than its insets and lead.
  const QString text = metrics.elidedText(label_, Qt::ElideRight, std::max(0.0, available - lead));
  const double width = lead + metrics.horizontalAdvance(text);
  // Lead and text are centred as one block. In a box 200 wide, a lead of 24 and a text of 60 make
  // 84, so the block starts at 58 and the text at 82.
  double x = box.center().x() - width / 2;
  const double cy = box.center().y();
  if (busy()) {
    // The update() in setBusy brings the paint that starts the spinner here, or stops it below.
    // Under reduced motion it is not started and the arc is drawn at a fixed angle.
    if (spinner_.state() != QAbstractAnimation::Running && AppMotion::of(900) > 0) {
      const_cast<QVariantAnimation&>(spinner_).start();
    }
    paintBusyArc(painter, QRectF(x, cy - leadSize / 2, leadSize, leadSize), now.foreground, dpF(2),
                 spinner_.currentValue().toDouble());
  } else if (icon_ != AppIcon::none) {
    AppIcons::paint(painter, icon_, QRectF(x, cy - leadSize / 2, leadSize, leadSize), leadSize, now.foreground);
  }
  if (!busy() && spinner_.state() == QAbstractAnimation::Running) const_cast<QVariantAnimation&>(spinner_).stop();
  painter.setFont(font);
  painter.setPen(now.foreground);
  // One extra pixel of width leaves room for rounding at the end of the text.
  painter.drawText(QRectF(x + lead, box.top(), width - lead + 1, box.height()), Qt::AlignLeft | Qt::AlignVCenter,
                   text);
}

// ---------------------------------------------------------------- AppTextButton

AppTextButton::AppTextButton(const QString& label, QWidget* parent) : Pressable(parent) {
  setLabel(label);
  setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
}

void AppTextButton::setLabel(const QString& label) {
  label_ = label;
  setAccessibleName(label);
  updateGeometry();
  update();
}
void AppTextButton::setIcon(AppIcon icon) {
  icon_ = icon;
  updateGeometry();
  update();
}
void AppTextButton::setSmall(bool small) {
  small_ = small;
  updateGeometry();
  update();
}

QColor AppTextButton::color() const {
  // A colour set by the owner applies only while enabled, so a disabled action still looks
  // disabled.
  if (ink_.isValid() && isEnabled()) return ink_;
  return rgba(isEnabled() ? pal().primary : pal().textSecondary);
}
void AppTextButton::setInk(const QColor& ink) {
  ink_ = ink;
  update();
}

QFont AppTextButton::labelFont() const {
  QFont font = AppTypography::style(small_ ? TextToken::caption : TextToken::body, pal()).font;
  font.setWeight(QFont::Medium);
  return font;
}

QSize AppTextButton::sizeHint() const {
  const QFont font = labelFont();
  const QFontMetricsF metrics(font);
  double width = metrics.horizontalAdvance(label_);
  if (icon_ != AppIcon::none) width += dpF((small_ ? 14 : 16) + 4);
  int height = static_cast<int>(std::ceil(metrics.height())) + dp(4);
  // With touch density the height is raised to at least 40 before scaling, for a finger to hit;
  // the width is left as it is.
  if (Theme::instance().density().touch) height = std::max(height, dp(40));
  return {static_cast<int>(std::ceil(width)), height};
}

QSize AppTextButton::minimumSizeHint() const { return {std::min(sizeHint().width(), dp(24)), sizeHint().height()}; }

void AppTextButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QColor ink = color();
  QFont font = labelFont();
  // An underline cannot fade, so it switches on halfway through the hover animation.
  font.setUnderline(interactive() && hoverAmount() > 0.5);
  const QFontMetricsF metrics(font);
  double x = 0;
  if (icon_ != AppIcon::none) {
    const double size = dpF(small_ ? 14 : 16);
    AppIcons::paint(painter, icon_, QRectF(0, height() / 2.0 - size / 2, size, size), size, ink);
    x = size + dpF(4);
  }
  painter.setFont(font);
  painter.setPen(ink);
  painter.drawText(QRectF(x, 0, width() - x, height()), Qt::AlignLeft | Qt::AlignVCenter,
                   metrics.elidedText(label_, Qt::ElideRight, width() - x));
}

// ---------------------------------------------------------------- AppIconButton

AppIconButton::AppIconButton(AppIcon icon, const QString& tooltip, QWidget* parent) : Pressable(parent), icon_(icon) {
  setTooltip(tooltip);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  // The base constructor also calls this, but virtual calls there reach only Pressable's own
  // idleCursor() and focusable(); this second pass uses the ones of this class.
  refreshInteraction();
}

void AppIconButton::setIcon(AppIcon icon) {
  icon_ = icon;
  update();
}
void AppIconButton::setTooltip(const QString& tooltip) {
  // The tooltip goes through plainToolTip, while the accessible name takes the text as given.
  setToolTip(plainToolTip(tooltip));
  setAccessibleName(tooltip);
}
void AppIconButton::setSide(double side) {
  side_ = side;
  updateGeometry();
  update();
}
// Unscaled: sizeHint() applies the display scale. Zero or a negative side falls back to the
// density's value.
double AppIconButton::side() const { return side_ > 0 ? side_ : Theme::instance().density().iconButton; }
// A side of 32 gives 17.92; the limit of 20 takes over from a side of about 36.
double AppIconButton::iconSize() const { return std::min(0.56 * side(), 20.0); }
void AppIconButton::setColor(const QColor& color) {
  color_ = color;
  update();
}
void AppIconButton::setFocusable(bool focusable) {
  focusable_ = focusable;
  refreshInteraction();
}

QColor AppIconButton::iconColor(double hover) const {
  const AppPalette& p = pal();
  if (!isEnabled()) return rgba(p.textMuted);
  const QColor rest = color_.isValid() ? color_ : rgba(p.textSecondary);
  // With a colour set, both ends are equal, so hovering changes only the background and not the
  // icon.
  const QColor hot = color_.isValid() ? color_ : rgba(p.text);
  return blend(rest, hot, hover);
}

QSize AppIconButton::sizeHint() const { return {dp(side()), dp(side())}; }

void AppIconButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const AppPalette& p = pal();
  const double hover = interactive() ? hoverAmount() : 0;
  QColor fill = isDown() ? rgba(p.selection) : rgba(p.hover);
  // Scales the palette colour's own alpha, so at rest it is 0 and fillBox paints no background. A
  // press shows the selection colour in full, whatever the hover amount.
  fill.setAlphaF(fill.alphaF() * (isDown() ? 1 : hover));
  fillBox(painter, rect(), fill, QColor(0, 0, 0, 0), 0, dpF(2));
  const double size = dpF(iconSize());
  AppIcons::paint(painter, icon_, rect(), size, iconColor(hover));
}

}  // namespace client
