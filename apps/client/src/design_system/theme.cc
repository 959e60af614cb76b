/*
 * Keeps the light or dark mode, the zoom and the reduced motion setting for the whole process, and
 * signals changes to them. followDesktop() subscribes to the desktop portal and asks for the
 * current settings; answers and later changes both pass through applyPortalSetting(), which hands
 * them to the setSystem... methods. Whether the theme is dark is computed from the chosen mode and
 * the system's preference, not stored. The setters that can turn it emit aboutToTurn() while the
 * old state is still readable and changed() once the new one is in place.
 */
#include "design_system/theme.h"

#include <QtCore/qvariant.h>
#include <QtDBus/qdbusconnection.h>
#include <QtDBus/qdbusextratypes.h>
#include <QtDBus/qdbusmessage.h>
#include <QtDBus/qdbuspendingcall.h>

#include <cmath>

namespace client {
namespace {

constexpr auto kPortalService = "org.freedesktop.portal.Desktop";
constexpr auto kPortalPath = "/org/freedesktop/portal/desktop";
constexpr auto kSettingsInterface = "org.freedesktop.portal.Settings";

// Portal answers arrive as a variant, sometimes wrapped in a second one.
QVariant unwrap(QVariant value) {
  // A value that is not a QDBusVariant passes through untouched.
  while (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>()) {
    value = value.value<QDBusVariant>().variant();
  }
  return value;
}

// Takes both inputs as arguments so that a setter can work out the result of a change before
// storing it.
bool darkIn(ThemeMode mode, bool systemDark) {
  switch (mode) {
    case ThemeMode::light: return false;
    case ThemeMode::dark: return true;
    case ThemeMode::system: break;
  }
  return systemDark;
}

}  // namespace

// Receives the portal's SettingChanged signal (QtDBus connects signals by slot name).
class PortalListener : public QObject {
  Q_OBJECT

 public:
  explicit PortalListener(Theme* theme) : QObject(theme), theme_(theme) {}

 public slots:
  // SettingChanged(s namespace, s key, v value).
  void settingChanged(const QDBusMessage& message) {
    const QList<QVariant> args = message.arguments();
    // The count is checked before indexing, so a signal of another shape is ignored.
    if (args.size() == 3) theme_->applyPortalSetting(args[0].toString(), args[1].toString(), args[2]);
  }

 private:
  Theme* theme_;
};

Theme& Theme::instance() {
  static Theme* theme = new Theme();  // lives until exit; widgets may read it while quitting
  return *theme;
}

void Theme::setMode(ThemeMode mode) {
  if (mode == mode_) return;
  // Going from system to dark on a dark desktop changes the mode but not the look, so no signal is
  // sent.
  const bool turns = isDark() != darkIn(mode, system_dark_);
  if (turns) emit aboutToTurn();
  mode_ = mode;
  if (turns) emit changed();
}

void Theme::setZoom(double factor) {
  // NaN fails every comparison and would slip through the range checks, hence isfinite(). Values
  // outside 0.5 to 2.0 are ignored, not clamped.
  if (!std::isfinite(factor) || factor < 0.5 || factor > 2.0 || factor == zoom_) return;
  zoom_ = factor;
  emit changed();
}

bool Theme::isDark() const { return darkIn(mode_, system_dark_); }

void Theme::setSystemDark(bool dark) {
  if (dark == system_dark_) return;
  const bool turns = isDark() != darkIn(mode_, dark);
  if (turns) emit aboutToTurn();
  // Stored even under a fixed mode, so that a later switch to system finds the current preference.
  system_dark_ = dark;
  if (turns) emit changed();
}

void Theme::setSystemReducedMotion(bool reduced) {
  if (reduced == system_reduced_motion_) return;
  system_reduced_motion_ = reduced;
  emit changed();
}

void Theme::applyPortalSetting(const QString& name_space, const QString& key, const QVariant& raw) {
  const QVariant value = unwrap(raw);
  if (name_space == QLatin1String("org.freedesktop.appearance") && key == QLatin1String("color-scheme")) {
    // 0 no preference, 1 prefer dark, 2 prefer light.
    setSystemDark(value.toUInt() == 1);
  } else if (name_space == QLatin1String("org.freedesktop.appearance") &&
             key == QLatin1String("reduced-motion")) {
    // The two sources are kept apart and combined, so that one turning off does not cancel the
    // other.
    portal_reduced_motion_ = value.toUInt() == 1;
    setSystemReducedMotion(portal_reduced_motion_ || animations_disabled_);
  } else if (name_space == QLatin1String("org.gnome.desktop.interface") &&
             key == QLatin1String("enable-animations")) {
    animations_disabled_ = !value.toBool();
    setSystemReducedMotion(portal_reduced_motion_ || animations_disabled_);
  }
}

void Theme::followDesktop() {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return;
  // Subscribes before reading, so that a change made between the two steps is not missed.
  bus.connect(QLatin1String(kPortalService), QLatin1String(kPortalPath), QLatin1String(kSettingsInterface),
              QStringLiteral("SettingChanged"), new PortalListener(this), SLOT(settingChanged(QDBusMessage)));
  const std::pair<const char*, const char*> settings[] = {
      {"org.freedesktop.appearance", "color-scheme"},
      {"org.freedesktop.appearance", "reduced-motion"},
      {"org.gnome.desktop.interface", "enable-animations"},
  };
  for (const auto& [name_space, key] : settings) {
    QDBusMessage read =
        QDBusMessage::createMethodCall(QLatin1String(kPortalService), QLatin1String(kPortalPath),
                                       QLatin1String(kSettingsInterface), QStringLiteral("Read"));
    read << QLatin1String(name_space) << QLatin1String(key);
    // Asynchronous, so that a slow or missing portal never delays the window.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(read, 2000), this);
    // The lambda holds its own copies of the names, as it runs after the loop has ended.
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, ns = QString::fromLatin1(name_space),
             k = QString::fromLatin1(key)](QDBusPendingCallWatcher* w) {
              const QDBusMessage reply = w->reply();
              // An error or the two second timeout leaves the setting as it was.
              if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
                applyPortalSetting(ns, k, reply.arguments().constFirst());
              }
              // The watcher is still emitting finished() here, so it must not be deleted on the
              // spot.
              w->deleteLater();
            });
  }
}

}  // namespace client

#include "theme.moc"
