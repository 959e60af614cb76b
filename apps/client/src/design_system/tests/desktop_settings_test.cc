// "system" mode and reduced motion follow the desktop through the settings portal:
// a fake portal on a private session bus answers Read and sends SettingChanged.
#include <gtest/gtest.h>

#include <QtCore/qprocess.h>
#include <QtCore/qstandardpaths.h>
#include <QtCore/qtestsupport_core.h>
#include <QtDBus/qdbusconnection.h>
#include <QtDBus/qdbusextratypes.h>
#include <QtDBus/qdbusmessage.h>

#include <map>

#include "design_system/theme.h"

namespace client {
namespace {

class FakePortal : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")

 public:
  std::map<QString, QVariant> values;

 public slots:
  // The portal wraps the value in a second variant, as the real one does.
  QDBusVariant Read(const QString& name_space, const QString& key) {
    const auto it = values.find(name_space + QLatin1Char('/') + key);
    const QVariant value = it == values.end() ? QVariant(0u) : it->second;
    return QDBusVariant(QVariant::fromValue(QDBusVariant(value)));
  }
};

TEST(DesktopSettings, SystemModeAndReducedMotionFollowThePortal) {
  const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
  if (daemon.isEmpty()) GTEST_SKIP() << "dbus-daemon is not installed (scripts/setup installs it)";
  QProcess bus;
  bus.start(daemon,
            {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
  ASSERT_TRUE(bus.waitForStarted(5000));
  ASSERT_TRUE(bus.waitForReadyRead(5000));
  const QString address = QString::fromUtf8(bus.readLine()).trimmed();
  ASSERT_FALSE(address.isEmpty());

  FakePortal portal;
  portal.values[QStringLiteral("org.freedesktop.appearance/color-scheme")] = 1u;  // prefer dark
  portal.values[QStringLiteral("org.freedesktop.appearance/reduced-motion")] = 0u;
  portal.values[QStringLiteral("org.gnome.desktop.interface/enable-animations")] = false;
  {
    QDBusConnection fake = QDBusConnection::connectToBus(address, QStringLiteral("fake-portal"));
    ASSERT_TRUE(fake.isConnected());
    ASSERT_TRUE(fake.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), &portal,
                                    QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(fake.registerService(QStringLiteral("org.freedesktop.portal.Desktop")));

    // The application's session bus is this private one.
    qputenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8());
    Theme& theme = Theme::instance();
    theme.setMode(ThemeMode::system);
    ASSERT_FALSE(theme.isDark());
    theme.followDesktop();
    EXPECT_TRUE(QTest::qWaitFor([&] { return theme.isDark(); }, 5000));
    // Animations off in GNOME's settings are enough, whatever the other key says.
    EXPECT_TRUE(QTest::qWaitFor([&] { return theme.reducedMotion(); }, 5000));

    // A change on the desktop reaches the theme as it happens.
    const auto send = [&fake](const char* name_space, const char* key, const QVariant& value) {
      QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/portal/desktop"),
                                                       QStringLiteral("org.freedesktop.portal.Settings"),
                                                       QStringLiteral("SettingChanged"));
      signal << QString::fromLatin1(name_space) << QString::fromLatin1(key)
             << QVariant::fromValue(QDBusVariant(value));
      ASSERT_TRUE(fake.send(signal));
    };
    send("org.freedesktop.appearance", "color-scheme", 2u);  // prefer light
    EXPECT_TRUE(QTest::qWaitFor([&] { return !theme.isDark(); }, 5000));
    send("org.gnome.desktop.interface", "enable-animations", true);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !theme.reducedMotion(); }, 5000));
    send("org.freedesktop.appearance", "reduced-motion", 1u);
    EXPECT_TRUE(QTest::qWaitFor([&] { return theme.reducedMotion(); }, 5000));
    theme.setMode(ThemeMode::light);
  }
  QDBusConnection::disconnectFromBus(QStringLiteral("fake-portal"));
  bus.kill();
  bus.waitForFinished(5000);
}

}  // namespace
}  // namespace client

#include "desktop_settings_test.moc"
