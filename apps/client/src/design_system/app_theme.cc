#include "design_system/app_theme.h"

#include <QtGui/qevent.h>
#include <QtGui/qpalette.h>
#include <QtWidgets/qapplication.h>
#include <QtWidgets/qproxystyle.h>
#include <QtWidgets/qscrollarea.h>
#include <QtWidgets/qstylefactory.h>
#include <QtWidgets/qwidget.h>

#include "design_system/display_zoom.h"
#include "design_system/theme.h"
#include "design_system/typography.h"

namespace client {
namespace {

// Fusion with the application's few departures from it.
class AppStyle : public QProxyStyle {
 public:
  AppStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* data) const override {
    switch (hint) {
      case SH_ToolTip_WakeUpDelay: return 400;
      case SH_LineEdit_PasswordCharacter: return 0x2022;  // "•"
      // The focus ring draws its own shape, inside the control where the outside is cut: a
      // mask of the frame's margin would hide that.
      case SH_FocusFrame_Mask: return 0;
      case SH_Widget_Animation_Duration:
        return Theme::instance().reducedMotion() ? 0 : QProxyStyle::styleHint(hint, option, widget, data);
      default: return QProxyStyle::styleHint(hint, option, widget, data);
    }
  }

  void polish(QWidget* widget) override {
    QProxyStyle::polish(widget);
    // A scroll area holding controls is no stop of its own: Tab goes to its controls,
    // which it scrolls into view, and a stop that shows nothing loses the user.
    if (auto* scroll = qobject_cast<QScrollArea*>(widget)) scroll->setFocusPolicy(Qt::NoFocus);
  }
  using QProxyStyle::polish;

  int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override {
    switch (metric) {
      // The focus ring's gap and its own width.
      case PM_FocusFrameHMargin:
      case PM_FocusFrameVMargin: return dp(4);
      case PM_SmallIconSize:
      case PM_ButtonIconSize: return dp(18);
      default: return QProxyStyle::pixelMetric(metric, option, widget);
    }
  }
};

// A control reached by Tab is scrolled into view in every scroll area that holds it: Qt
// does so only when the traversal starts inside the same scroll area, so a Tab from the
// sidebar into a long page left the focus out of sight.
class FocusInView : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // Widgets first: the event of a job posted from another thread to a plain object is not
    // this filter's to read.
    if (watched->isWidgetType() && event->type() == QEvent::FocusIn) {
      const auto reason = static_cast<QFocusEvent*>(event)->reason();
      if (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason) {
        auto* widget = static_cast<QWidget*>(watched);
        for (QWidget* up = widget->parentWidget(); up != nullptr; up = up->parentWidget()) {
          if (auto* scroll = qobject_cast<QScrollArea*>(up); scroll != nullptr && scroll->widget() != nullptr &&
                                                              scroll->widget()->isAncestorOf(widget))
            scroll->ensureWidgetVisible(widget);
        }
      }
    }
    return QObject::eventFilter(watched, event);
  }
};

QColor color(Argb argb) { return QColor::fromRgba(argb); }

// "rgba(r, g, b, a)" for the style sheet.
QString css(Argb argb) {
  return QStringLiteral("rgba(%1, %2, %3, %4)")
      .arg((argb >> 16) & 0xFF)
      .arg((argb >> 8) & 0xFF)
      .arg(argb & 0xFF)
      .arg(((argb >> 24) & 0xFF) / 255.0, 0, 'f', 3);
}

QString px(double logical) { return QString::number(dp(logical)) + QStringLiteral("px"); }

}  // namespace

QPalette AppTheme::material(const AppPalette& p, const AppDensity&) {
  QPalette palette;
  const auto set = [&palette](QPalette::ColorRole role, Argb argb) { palette.setColor(role, color(argb)); };
  set(QPalette::Window, p.canvas);
  set(QPalette::WindowText, p.text);
  set(QPalette::Base, p.surface);
  set(QPalette::AlternateBase, p.stripe());
  set(QPalette::Text, p.text);
  set(QPalette::Button, p.surface);
  set(QPalette::ButtonText, p.text);
  set(QPalette::BrightText, p.onError());
  set(QPalette::Highlight, withAlpha(p.primary, 0.25));
  set(QPalette::HighlightedText, p.text);
  set(QPalette::PlaceholderText, p.textMuted);
  set(QPalette::ToolTipBase, withAlpha(p.text, 0.92));
  set(QPalette::ToolTipText, p.surface);
  set(QPalette::Link, p.primary);
  set(QPalette::LinkVisited, p.primary);
  set(QPalette::Light, p.surface);
  set(QPalette::Midlight, p.surfaceMuted);
  set(QPalette::Mid, p.border);
  set(QPalette::Dark, p.borderStrong);
  set(QPalette::Shadow, p.shadow);
  for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
    palette.setColor(QPalette::Disabled, role, color(p.textMuted));
  }
  palette.setColor(QPalette::Disabled, QPalette::Base, color(p.surfaceMuted));
  return palette;
}

QString AppTheme::styleSheet(const AppPalette& p, const AppDensity& d) {
  // Text fields: the outline follows the state, first match wins: disabled, error
  // (2 px when focused), focused (2 px), hovered, rest. A 2-pixel outline takes one
  // pixel of padding so that the text does not move.
  const QString pad_y = QStringLiteral("0px");
  QString sheet;
  sheet += QStringLiteral(
               "QLineEdit { background: %1; color: %2; border: 1px solid %3; border-radius: %4;"
               " padding: %5 %6; min-height: %7; selection-background-color: %8; selection-color: %2; }\n")
               .arg(css(p.surface), css(p.text), css(p.borderStrong), px(2), pad_y, px(11), px(d.control - 2),
                    css(withAlpha(p.primary, 0.25)));
  sheet += QStringLiteral("QLineEdit:hover { border: 1px solid %1; }\n").arg(css(p.textSecondary));
  sheet += QStringLiteral("QLineEdit:focus { border: 2px solid %1; padding: %2 %3; }\n")
               .arg(css(p.focus), pad_y, QString::number(dp(11) - 1) + QStringLiteral("px"));
  sheet += QStringLiteral("QLineEdit[error=\"true\"] { border: 1px solid %1; }\n").arg(css(p.danger));
  sheet += QStringLiteral("QLineEdit[error=\"true\"]:focus { border: 2px solid %1; padding: %2 %3; }\n")
               .arg(css(p.danger), pad_y, QString::number(dp(11) - 1) + QStringLiteral("px"));
  sheet +=
      QStringLiteral(
          "QLineEdit:disabled, QLineEdit[error=\"true\"]:disabled { border: 1px solid %1; background: %2;"
          " color: %3; padding: %4 %5; }\n")
          .arg(css(p.border), css(p.surfaceMuted), css(p.textMuted), pad_y, px(11));

  // The multi-line box and the drop-down share the text field's outline, so they do
  // not fall back to Fusion's faint frame (in the dark theme above all).
  sheet += QStringLiteral(
               "QPlainTextEdit, QComboBox { background: %1; color: %2; border: 1px solid %3; border-radius: %4;"
               " selection-background-color: %5; selection-color: %2; }\n"
               "QPlainTextEdit { padding: %6 %7; }\n"
               "QComboBox { padding: 0px %8 0px %9; min-height: %10; }\n"
               "QComboBox::drop-down { border: none; width: %11; }\n"
               "QComboBox::down-arrow { image: none; }\n"
               "QComboBox QAbstractItemView { background: %1; color: %2; border: 1px solid %3;"
               " selection-background-color: %12; selection-color: %2; outline: none; }\n")
               .arg(css(p.surface), css(p.text), css(p.borderStrong), px(2), css(withAlpha(p.primary, 0.25)),
                    px(6), px(10), px(28), px(11), px(d.control - 2), px(24), css(p.hover));
  sheet += QStringLiteral("QPlainTextEdit:hover, QComboBox:hover { border: 1px solid %1; }\n").arg(css(p.textSecondary));
  sheet += QStringLiteral("QPlainTextEdit:focus, QComboBox:focus { border: 2px solid %1; }\n").arg(css(p.focus));
  sheet += QStringLiteral("QPlainTextEdit[error=\"true\"], QComboBox[error=\"true\"] { border: 1px solid %1; }\n")
               .arg(css(p.danger));
  sheet += QStringLiteral(
               "QPlainTextEdit:disabled, QComboBox:disabled { border: 1px solid %1; background: %2; color: %3; }\n")
               .arg(css(p.border), css(p.surfaceMuted), css(p.textMuted));

  // Menus: surface, 1 px borderStrong outline, radius 2, items 34 high.
  sheet +=
      QStringLiteral(
          "QMenu { background: %1; color: %2; border: 1px solid %3; border-radius: %4; padding: %5 0px; }\n"
          "QMenu::item { padding: 0px %6; min-height: %7; background: transparent; }\n"
          "QMenu::item:selected { background: %8; }\n"
          "QMenu::item:disabled { color: %9; }\n")
          .arg(css(p.surface), css(p.text), css(p.borderStrong), px(2), px(4), px(12), px(34), css(p.hover),
               css(p.textMuted));
  sheet += QStringLiteral("QMenu::separator { height: 1px; background: %1; margin: %2 0px; }\n")
               .arg(css(p.border), px(4));

  // Tooltips: text at 92 % behind surface-coloured caption text.
  sheet += QStringLiteral(
               "QToolTip { background: %1; color: %2; border: none; border-radius: %3; padding: %4 %5; }\n")
               .arg(css(withAlpha(p.text, 0.92)), css(p.surface), px(2), px(5), px(8));

  // Scrollbars: 8 thick, thumb borderStrong, radius 2, no arrows.
  sheet += QStringLiteral(
               "QScrollBar:vertical { width: %1; background: transparent; margin: 0px; }\n"
               "QScrollBar:horizontal { height: %1; background: transparent; margin: 0px; }\n"
               "QScrollBar::handle { background: %2; border-radius: %3; }\n"
               "QScrollBar::handle:vertical { min-height: %4; }\n"
               "QScrollBar::handle:horizontal { min-width: %4; }\n"
               "QScrollBar::add-line, QScrollBar::sub-line { width: 0px; height: 0px; }\n"
               "QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }\n")
               .arg(px(8), css(p.borderStrong), px(2), px(24));
  // Progress: primary on a primarySoft track, at least 2 high.
  sheet +=
      QStringLiteral(
          "QProgressBar { background: %1; border: none; border-radius: 0px; min-height: %2; max-height: %3;"
          " color: transparent; }\n"
          "QProgressBar::chunk { background: %4; }\n")
          .arg(css(p.primarySoft), px(2), px(4), css(p.primary));
  return sheet;
}

void AppTheme::install(QApplication& app) {
  QApplication::setStyle(new AppStyle());  // the application takes ownership
  app.installEventFilter(new FocusInView(&app));
  const auto apply = [&app] {
    const Theme& theme = Theme::instance();
    QApplication::setPalette(material(theme.palette(), theme.density()));
    QApplication::setFont(AppTypography::baseFont());
    app.setStyleSheet(styleSheet(theme.palette(), theme.density()));
  };
  apply();
  QObject::connect(&Theme::instance(), &Theme::changed, &app, apply);
}

void AppTheme::setError(QWidget* field, bool error) {
  if (field->property("error").toBool() == error) return;
  field->setProperty("error", error);
  // Dynamic properties are read when a widget is polished.
  field->style()->unpolish(field);
  field->style()->polish(field);
  field->update();
}

}  // namespace client
