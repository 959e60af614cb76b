// The kit's status displays: badges, progress bars, tags, icon tiles, notices,
// empty states, verdict banners, and the snack bars of a window.
#pragma once

#include <QtCore/qtimer.h>
#include <QtCore/qvariantanimation.h>
#include <QtGui/qcolor.h>
#include <QtGui/qfont.h>
#include <QtWidgets/qscrollarea.h>
#include <QtWidgets/qwidget.h>

#include <cstdint>
#include <functional>

#include "design_system/icons.h"

class QLabel;
class QPainter;

namespace client {

class AppButton;
class AppTextButton;

enum class BadgeTone : std::uint8_t { neutral, info, success, warning, danger };
enum class ProgressTone : std::uint8_t { primary, success, warning };
enum class NoticeTone : std::uint8_t { info, success, warning, danger };

// "BadgeTone.neutral" … for diagnostics.
QString toString(BadgeTone tone);
QString toString(ProgressTone tone);
QString toString(NoticeTone tone);

// The tone's colour and icon (the danger verdict icon in a banner).
QColor noticeColor(NoticeTone tone);
AppIcon noticeIcon(NoticeTone tone, bool verdict = false);

// A small toned label, also used for counts.
class AppBadge : public QWidget {
  Q_OBJECT

 public:
  explicit AppBadge(const QString& label = {}, BadgeTone tone = BadgeTone::neutral, QWidget* parent = nullptr);
  void setLabel(const QString& label);
  void setTone(BadgeTone tone);
  void setIcon(AppIcon icon);
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  // The fill, border and ink of the tone.
  struct Look {
    QColor fill, border, ink;
  };
  Look look() const;
  static Look lookOf(BadgeTone tone);
  // A badge's size and its painting, for a list's delegate that draws badges itself.
  static QSize sizeFor(const QString& label, AppIcon icon = AppIcon::none);
  static void paint(QPainter& painter, const QRectF& box, const QString& label, BadgeTone tone,
                    AppIcon icon = AppIcon::none);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString label_;
  BadgeTone tone_;
  AppIcon icon_ = AppIcon::none;
};

// A thin toned gauge; for assistive technologies one node whose value is the
// rounded percentage ("43 %").
// The pages' loading indicator: the busy arc of AppButton, turning while shown (still
// under reduced motion), in the primary colour.
class ProgressSpinner : public QWidget {
  Q_OBJECT

 public:
  // `size` in logical pixels.
  explicit ProgressSpinner(double size = 24, QWidget* parent = nullptr);
  QSize sizeHint() const override;
  bool spinning() const { return turn_.state() == QAbstractAnimation::Running; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  double size_;
  QVariantAnimation turn_;
};

class AppProgressBar : public QWidget {
  Q_OBJECT

 public:
  explicit AppProgressBar(QWidget* parent = nullptr);
  // A fraction; outside 0 … 1 it is clamped, not a number shows as 0.
  void setValue(double value);
  double shownFraction() const;
  void setTone(ProgressTone tone);
  void setLabel(const QString& label);
  QString label() const { return label_; }
  // The accessible value: the fraction times 100, rounded half away from zero, and " %".
  QString valueText() const;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  double value_ = 0;
  ProgressTone tone_ = ProgressTone::primary;
  QString label_;
};

// A tag's label tinted with its hue.
class AppTag : public QWidget {
  Q_OBJECT

 public:
  explicit AppTag(const QString& label = {}, const QColor& color = {}, QWidget* parent = nullptr);
  void setLabel(const QString& label);
  // The tag hue; invalid means the palette's gray.
  void setColor(const QColor& color);
  void setTextFont(const QFont& font);
  // "text.label" at 11.5.
  static QFont styleOf();
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor hue() const;
  QString label_;
  QColor color_;
  QFont font_;
  bool custom_font_ = false;
};

enum class IconTileSize : std::uint8_t { large, medium, small };

// An icon on a soft square.
class IconTile : public QWidget {
  Q_OBJECT

 public:
  explicit IconTile(AppIcon icon = AppIcon::none, IconTileSize size = IconTileSize::small, QWidget* parent = nullptr);
  void setIcon(AppIcon icon);
  void setTileSize(IconTileSize size);
  static int boxSide(IconTileSize size);
  static int iconSide(IconTileSize size);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  AppIcon icon_;
  IconTileSize size_;
};

// An icon and a sentence in one of four tones, one accessibility node.
class InlineNotice : public QWidget {
  Q_OBJECT

 public:
  explicit InlineNotice(const QString& message = {}, NoticeTone tone = NoticeTone::info, QWidget* parent = nullptr);
  void setMessage(const QString& message);
  QString message() const { return message_; }
  void setTone(NoticeTone tone);
  // none: the tone's icon.
  void setIcon(AppIcon icon);
  void setProminent(bool prominent);
  void setLiveRegion(bool live) { live_ = live; }
  QColor messageColor() const;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QFont messageFont() const;
  QString message_;
  NoticeTone tone_;
  AppIcon icon_ = AppIcon::none;
  bool prominent_ = false;
  bool live_ = false;
};

// The placeholder of an empty page or list, centred in a scroll view.
class EmptyState : public QScrollArea {
  Q_OBJECT

 public:
  // Takes `action` when given.
  EmptyState(AppIcon icon, const QString& title, const QString& body = {}, AppButton* action = nullptr,
             QWidget* parent = nullptr);
  QLabel* titleLabel() const { return title_; }
  QLabel* bodyLabel() const { return body_; }
  AppButton* action() const { return action_; }

 private:
  void restyle();
  QLabel* title_;
  QLabel* body_ = nullptr;
  AppButton* action_;
};

// A framed verdict with a title and a detail; always a live region.
class VerdictBanner : public QWidget {
  Q_OBJECT

 public:
  VerdictBanner(NoticeTone tone, const QString& title, const QString& detail = {}, QWidget* parent = nullptr);
  void setTone(NoticeTone tone);
  void setTitle(const QString& title);
  void setDetail(const QString& detail);
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  NoticeTone tone_;
  QString title_;
  QString detail_;
};

// The messenger of one window: shows one snack bar at a time, floating at the
// bottom of the window, 420 wide, for 5 seconds.
class SnackBarHost : public QWidget {
  Q_OBJECT

 public:
  // Installs itself over `window` (a top-level widget) and follows its size.
  explicit SnackBarHost(QWidget* window);
  // The messenger of the window that holds `context`; none when it has none.
  static SnackBarHost* of(QWidget* context);

  void showMessage(const QString& message, const QString& actionLabel, std::function<void()> onAction);
  // Hides the snack bar on screen.
  void dismiss();
  // The snack bar's text and action label; empty when none is shown.
  QString message() const;
  QString actionLabel() const;
  AppTextButton* actionButton() const { return action_; }
  QTimer& timer() { return timer_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void place();
  void restyle();
  QLabel* text_;
  AppTextButton* action_;
  QTimer timer_;
  std::function<void()> on_action_;
};

// Every transient message.
struct AppSnackBar {
  // Through the messenger of the window holding `context`; nothing when none.
  static void show(QWidget* context, const QString& message, const QString& actionLabel = {},
                   std::function<void()> onAction = {});
  // Through a messenger captured earlier; nothing when it is null.
  static void showOn(SnackBarHost* messenger, const QString& message, const QString& actionLabel = {},
                     std::function<void()> onAction = {});
};

}  // namespace client
