/*
 * Runs a D-Bus daemon and a gnome-keyring daemon as child processes, with the keyring's home, data
 * and runtime folders in a temporary directory, apart from the user's own. A successful start must
 * come before lookup, which uses the tool path and environment that start fills in. On destruction
 * the keyring is stopped before the bus it talks to.
 */
#include "private_keyring.h"

#include <gio/gio.h>

#include <QtCore/qstandardpaths.h>
#include <QtDBus/qdbusconnection.h>
#include <QtDBus/qdbusconnectioninterface.h>
#include <QtTest/qtest.h>

namespace client::testing {

bool PrivateKeyring::start(QString& why) {
  const QString bus = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
  const QString keyring = QStandardPaths::findExecutable(QStringLiteral("gnome-keyring-daemon"));
  secretTool_ = QStandardPaths::findExecutable(QStringLiteral("secret-tool"));
  if (bus.isEmpty() || keyring.isEmpty() || secretTool_.isEmpty()) {
    why = QStringLiteral(
        "dbus-daemon, gnome-keyring-daemon or secret-tool is missing (scripts/setup installs them)");
    return false;
  }
  // Without forking, the daemon stays this QProcess's own child, so the destructor's kill reaches
  // it. It prints its address on standard output, where it is read below.
  bus_.start(bus,
             {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
  if (!bus_.waitForStarted(5000) || !bus_.waitForReadyRead(5000)) {
    why = QStringLiteral("the private session bus did not start");
    return false;
  }
  address_ = QString::fromUtf8(bus_.readLine()).trimmed();

  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address_);
  env.insert(QStringLiteral("HOME"), home_.path());
  env.insert(QStringLiteral("XDG_DATA_HOME"), home_.filePath(QStringLiteral("data")));
  env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home_.path());
  env_ = env;
  keyring_.setProcessEnvironment(env);
  keyring_.start(keyring, {QStringLiteral("--foreground"), QStringLiteral("--components=secrets"),
                           QStringLiteral("--unlock")});
  if (!keyring_.waitForStarted(5000)) {
    why = QStringLiteral("gnome-keyring-daemon did not start");
    return false;
  }
  keyring_.write("keyring password");
  // The daemon reads the password up to end of input, so the channel must be closed.
  keyring_.closeWriteChannel();
  QDBusConnection watch = QDBusConnection::connectToBus(address_, QStringLiteral("keyring-watch"));
  // A started process does not yet own its bus name, so the name is polled for up to 10 s over a
  // separate connection.
  const bool up = QTest::qWaitFor(
      [&] {
        return watch.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.secrets")).value();
      },
      10000);
  QDBusConnection::disconnectFromBus(QStringLiteral("keyring-watch"));
  if (!up) why = QStringLiteral("gnome-keyring did not take the Secret Service name");
  return up;
}

std::optional<QString> PrivateKeyring::lookup(const QString& item) {
  QProcess tool;
  tool.setProcessEnvironment(env_);
  tool.start(secretTool_, {QStringLiteral("lookup"), QStringLiteral("item"), item});
  // A timeout, a failed start and an item not found all give the same empty answer.
  if (!tool.waitForFinished(10000) || tool.exitCode() != 0) return std::nullopt;
  return QString::fromUtf8(tool.readAllStandardOutput());
}

PrivateKeyring::~PrivateKeyring() {
  // The process's own bus connection must outlive the bus without ending the process.
  if (GDBusConnection* connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
    // GIO shares one session connection per process, so this setting also holds for its other
    // users; it must come before the bus is killed.
    g_dbus_connection_set_exit_on_close(connection, FALSE);
    g_object_unref(connection);
  }
  for (QProcess* process : {&keyring_, &bus_}) {
    if (process->state() == QProcess::NotRunning) continue;
    process->kill();
    process->waitForFinished(5000);
  }
}

}  // namespace client::testing
