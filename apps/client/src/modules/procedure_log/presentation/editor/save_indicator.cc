/*
 * Shows the controller's save state as an icon and a caption, repainting only when the state or
 * the theme changes. Every path goes through `refresh`, which compares the controller's state with
 * `shown_`, the state last drawn. An empty `shown_` means that nothing valid is drawn: it forces a
 * redraw and silences the announcement.
 */
#include "modules/procedure_log/presentation/editor/save_indicator.h"

#include <QtGui/qaccessible.h>
#include <QtWidgets/qboxlayout.h>
#include <QtWidgets/qlabel.h>

#include "client_foundation/errors/error_messages.h"
#include "design_system/icons.h"
#include "design_system/widget_support.h"
#include "l10n/generated/app_localizations.h"

namespace client::procedure_log {

namespace {

struct Look {
  AppIcon icon;
  // A pointer to the palette member rather than a colour, so the value is read from the current
  // palette at each redraw.
  Argb AppPalette::*color;
};

Look lookOf(SaveState state) {
  switch (state) {
    case SaveState::idle: return {AppIcon::sync, &AppPalette::textMuted};
    case SaveState::saving: return {AppIcon::sync, &AppPalette::textMuted};
    case SaveState::saved: return {AppIcon::success, &AppPalette::success};
    case SaveState::failed: return {AppIcon::danger, &AppPalette::danger};
  }
  return {AppIcon::none, &AppPalette::textMuted};
}

}  // namespace

SaveIndicator::SaveIndicator(ProcedureEditorController& controller, QWidget* parent)
    : QWidget(parent), controller_(&controller), icon_(new QLabel), caption_(new QLabel) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(4);
  caption_->setTextFormat(Qt::PlainText);
  row->addWidget(icon_);
  row->addWidget(caption_);
  connect(&controller, &ProcedureEditorController::changed, this, &SaveIndicator::refresh);
  connect(&Theme::instance(), &Theme::changed, this, [this] {
    // Without the reset `refresh` would see the same state and keep the old theme's colours; it
    // also keeps a theme change from being announced.
    shown_.reset();
    refresh();
  });
  refresh();
}

QString SaveIndicator::textOf(SaveState state) {
  switch (state) {
    case SaveState::idle: return QStringLiteral("Enregistrement automatique");
    case SaveState::saving: return QStringLiteral("Enregistrement…");
    case SaveState::saved: return QStringLiteral("Enregistré");
    case SaveState::failed: return QStringLiteral("Échec de l’enregistrement");
  }
  return {};
}

QString SaveIndicator::text() const { return caption_->text(); }

void SaveIndicator::refresh() {
  if (!controller_) return;
  const SaveState state = controller_->saveState();
  const QString text = textOf(state);
  const auto& error = controller_->saveError();
  // Set before the early return, because the error can change while the state stays `failed`. A
  // failure without an error shows the caption's text.
  setToolTip(state == SaveState::failed && error ? errorMessage(*error, AppLocalizations::fr()) : text);
  if (shown_ == state) return;
  // Read before `shown_` is overwritten: the first drawing is not a change of state.
  const bool announce = shown_.has_value();
  shown_ = state;
  const Look look = lookOf(state);
  const QColor color = rgba(pal().*look.color);
  styleLabel(caption_, TextToken::caption, pal().*look.color);
  caption_->setText(text);
  const double side = 14;
  icon_->setPixmap(AppIcons::pixmap(look.icon, side, color, devicePixelRatioF()));
  // The name is set before the event is sent, so that a listener reading it back gets the new
  // text.
  setAccessibleName(text);
  if (announce) {
    QAccessibleEvent event(this, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&event);
    emit announced(text);
  }
}

}  // namespace client::procedure_log
