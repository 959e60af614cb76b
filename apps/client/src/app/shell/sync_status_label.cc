/*
 * Turns a sync status into a colour and lines of text, then paints the first line beside a dot.
 * syncStatusText does the wording without any widget; the label keeps its result in text_, from
 * which the painting, the size hints, the tooltip and the accessible name are all derived. A new
 * status and a theme change both pass through refresh(), so these stay in step.
 */
#include "app/shell/sync_status_label.h"

#include <QtCore/qdatetime.h>
#include <QtGui/qfontmetrics.h>
#include <QtGui/qpainter.h>

#include "client_foundation/formatting/formats.h"
#include "design_system/display_zoom.h"
#include "design_system/plain_text.h"
#include "design_system/widget_support.h"
#include "l10n/generated/app_localizations.h"

namespace client {

namespace {
// Unscaled sizes: each use passes them through dp() or dpF().
constexpr double kDot = 8;
constexpr double kGap = 6;
}  // namespace

SyncStatusText syncStatusText(const std::optional<api::SyncStatus>& status, const AppPalette& palette) {
  const api::SyncPhase phase = status ? status->phase : api::SyncPhase::disabled;
  // Only the connected and searching phases read this flag; the other phases keep one colour and
  // one line whatever it says.
  const bool pending = status && status->pending_changes;
  SyncStatusText text;
  QString line;
  switch (phase) {
    case api::SyncPhase::connected:
      text.color = pending ? palette.primary : palette.success;
      line = pending ? QStringLiteral("Synchronisation…") : QStringLiteral("Synchronisé");
      break;
    case api::SyncPhase::searching:
      text.color = pending ? palette.warning : palette.textMuted;
      line = pending ? QStringLiteral("En attente d’un autre appareil") : QStringLiteral("Recherche de vos appareils…");
      break;
    case api::SyncPhase::incompatible:
      text.color = palette.danger;
      line = QStringLiteral("Mise à jour requise");
      break;
    case api::SyncPhase::removed:
      text.color = palette.warning;
      line = QStringLiteral("Appareil retiré");
      break;
    case api::SyncPhase::disabled:
      text.color = palette.textMuted;
      line = QStringLiteral("Synchronisation désactivée");
      break;
  }
  text.lines.append(line);
  const AppLocalizations& messages = AppLocalizations::fr();
  // Dereferencing status relies on the fallback above: without a status the phase is disabled,
  // never connected.
  if (phase == api::SyncPhase::connected) text.lines.append(messages.syncPeers(status->linked_peers));
  // Independent of the phase, so a disabled sync that once ran still shows when it last did. The
  // value is in milliseconds since the epoch.
  if (status && status->last_synced_at) {
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(*status->last_synced_at).toLocalTime();
    text.lines.append(messages.syncLastSynced(AppFormats::of().dateTime(at)));
  }
  return text;
}

SyncStatusLabel::SyncStatusLabel(QWidget* parent) : QWidget(parent) {
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  refresh();
  // text_ holds a colour already resolved from the palette, so repainting alone would keep the old
  // one. The size hints measure the caption font, hence the request for a new layout.
  connect(&Theme::instance(), &Theme::changed, this, [this] {
    refresh();
    updateGeometry();
  });
}

void SyncStatusLabel::setStatus(const std::optional<api::SyncStatus>& status) {
  status_ = status;
  refresh();
}

void SyncStatusLabel::refresh() {
  text_ = syncStatusText(status_, pal());
  setToolTip(plainToolTip(text_.tooltip()));
  setAccessibleName(text_.accessibleLabel());
  update();
}

QString SyncStatusLabel::shownText() const { return text_.lines.value(0); }

QSize SyncStatusLabel::sizeHint() const {
  const QFontMetrics metrics(fontOf(TextToken::caption));
  return {dp(kDot + kGap) + metrics.horizontalAdvance(shownText()), std::max(metrics.height(), dp(kDot))};
}

QSize SyncStatusLabel::minimumSizeHint() const {
  // Leaves room for the dot and about four average characters, so a narrow sidebar can shrink the
  // label below its full text; paintEvent elides what does not fit.
  return {dp(kDot + kGap) + QFontMetrics(fontOf(TextToken::caption)).averageCharWidth() * 4, sizeHint().height()};
}

void SyncStatusLabel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const double dot = dpF(kDot);
  painter.setPen(Qt::NoPen);
  painter.setBrush(rgba(text_.color));
  // Centres the dot vertically: in a height of 20 with a dot of 8, its top is at 6.
  painter.drawEllipse(QRectF(0, (height() - dot) / 2, dot, dot));
  const TextStyle style = AppTypography::style(TextToken::caption, pal());
  painter.setFont(style.font);
  painter.setPen(style.color);
  const QRectF area(dot + dpF(kGap), 0, width() - dot - dpF(kGap), height());
  // Measured with the font the painter uses, so the cut matches what is drawn; the tooltip still
  // has the full line.
  const QString shown = QFontMetrics(style.font).elidedText(shownText(), Qt::ElideRight, static_cast<int>(area.width()));
  painter.drawText(area, Qt::AlignVCenter | Qt::AlignLeft, shown);
}

}  // namespace client
