/*
 * Makes labels, tooltips and action texts show an owner's string literally, by turning off or
 * escaping whatever Qt would interpret.
 */
#include "design_system/plain_text.h"

#include <QtGui/qtextdocument.h>
#include <QtWidgets/qlabel.h>

#include "design_system/widget_support.h"

namespace client {

QLabel* plainLabel(const QString& text, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setTextFormat(Qt::PlainText);
  label->setText(text);
  return label;
}

QLabel* plainLabel(QWidget* parent) { return plainLabel(QString(), parent); }

QLabel* themedLabel(const QString& text, TextToken token, bool muted, QWidget* parent) {
  QLabel* label = plainLabel(text, parent);
  const auto restyle = [label, token, muted] {
    if (muted) {
      styleLabel(label, token, pal().textMuted);
    } else {
      styleLabel(label, token);
    }
  };
  restyle();
  // The label is the connection's context, so the lambda holding its pointer is dropped with it.
  QObject::connect(&Theme::instance(), &Theme::changed, label, restyle);
  return label;
}

QString plainToolTip(const QString& text) {
  if (!Qt::mightBeRichText(text)) return text;
  // The paragraph tag makes Qt read this as rich text, so the escapes turn back into the
  // characters.
  return QStringLiteral("<p style=\"white-space:pre-wrap\">") + text.toHtmlEscaped() + QStringLiteral("</p>");
}

QString actionText(const QString& text) {
  QString doubled = text;
  return doubled.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

}  // namespace client
