// The kit's actions: the pressable base every clickable control of the kit stands
// on, and the three buttons built on it. Controlled: an action without a handler is
// disabled (setEnabled(false)); a press is reported by `clicked`.
#pragma once

#include <QtCore/qvariantanimation.h>
#include <QtGui/qcolor.h>
#include <QtWidgets/qabstractbutton.h>

#include <cstdint>

#include "design_system/icons.h"

namespace client {

class FocusRing;

// A self-drawn QAbstractButton (never a default button of a dialog): its hover and
// press looks animate over 120 ms (none under reduced motion); a click, Space,
// Enter or Return activates it; the hand cursor when it reacts, else the forbidden
// sign; the focus ring while focused; one accessibility node named by its label.
class Pressable : public QAbstractButton {
  Q_OBJECT

 public:
  explicit Pressable(QWidget* parent = nullptr);

  // A busy control keeps its looks but reacts to nothing.
  bool busy() const { return busy_; }
  void setBusy(bool busy);
  // Enabled, tappable and not busy.
  bool interactive() const { return isEnabled() && !busy_ && tappable_; }
  // Takes focus once, when first shown.
  void setAutofocus(bool autofocus) { autofocus_ = autofocus; }

  // The animated hover amount, 0 at rest to 1 under the pointer.
  double hoverAmount() const { return hover_; }

 protected:
  // The cursor of a control that does not react.
  virtual Qt::CursorShape idleCursor() const { return Qt::ForbiddenCursor; }
  // Whether the control may take the keyboard focus when it reacts.
  virtual bool focusable() const { return true; }
  // Applies cursor and focus policy after a change of state.
  void refreshInteraction();
  // A control shown as plain content when its owner gives it no action: it neither
  // reacts nor looks disabled.
  void setTappable(bool tappable);
  bool tappable() const { return tappable_; }

  bool event(QEvent* event) override;
  void changeEvent(QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;

 private:
  void animateHover(double target);

  QVariantAnimation hover_animation_;
  double hover_ = 0;
  bool busy_ = false;
  bool tappable_ = true;
  bool autofocus_ = false;
  bool shown_ = false;
  FocusRing* ring_ = nullptr;
};

enum class AppButtonVariant : std::uint8_t { primary, secondary, ghost, danger };

// The one button of every form, dialog and page.
class AppButton : public Pressable {
  Q_OBJECT

 public:
  explicit AppButton(const QString& label = {}, QWidget* parent = nullptr);

  QString label() const { return label_; }
  void setLabel(const QString& label);
  AppIcon icon() const { return icon_; }
  void setIcon(AppIcon icon);
  AppButtonVariant variant() const { return variant_; }
  void setVariant(AppButtonVariant variant);
  bool dense() const { return dense_; }
  void setDense(bool dense);
  // Takes the whole width available, its content centred.
  void setExpand(bool expand);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

  struct Look {
    QColor fill, border, foreground;
  };
  // The fill, border and foreground at a hover amount (0 rest, 1 under the pointer).
  Look look(double hover) const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void relayout();
  QString label_;
  AppIcon icon_ = AppIcon::none;
  AppButtonVariant variant_ = AppButtonVariant::primary;
  bool dense_ = false;
  bool expand_ = false;
  QVariantAnimation spinner_;
};

// A link-like text action.
class AppTextButton : public Pressable {
  Q_OBJECT

 public:
  explicit AppTextButton(const QString& label = {}, QWidget* parent = nullptr);
  QString label() const { return label_; }
  void setLabel(const QString& label);
  void setIcon(AppIcon icon);
  void setSmall(bool small);
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  // The colour; by state (primary, or textSecondary when disabled) unless one is set.
  QColor color() const;
  void setInk(const QColor& ink);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QFont labelFont() const;
  QString label_;
  AppIcon icon_ = AppIcon::none;
  bool small_ = false;
  QColor ink_;
};

// A square icon action; its tooltip is also its accessible name.
class AppIconButton : public Pressable {
  Q_OBJECT

 public:
  explicit AppIconButton(AppIcon icon = AppIcon::none, const QString& tooltip = {}, QWidget* parent = nullptr);
  void setIcon(AppIcon icon);
  void setTooltip(const QString& tooltip);
  // The side; 0 is the density's icon button (32).
  void setSide(double side);
  double side() const;
  // The icon's size: 0.56 of the side, at most 20.
  double iconSize() const;
  // The icon's colour; an invalid colour is none.
  void setColor(const QColor& color);
  void setFocusable(bool focusable);
  QColor iconColor(double hover) const;
  QSize sizeHint() const override;

 protected:
  Qt::CursorShape idleCursor() const override { return Qt::ArrowCursor; }
  bool focusable() const override { return focusable_; }
  void paintEvent(QPaintEvent* event) override;

 private:
  AppIcon icon_;
  double side_ = 0;
  QColor color_;
  bool focusable_ = true;
};

}  // namespace client
