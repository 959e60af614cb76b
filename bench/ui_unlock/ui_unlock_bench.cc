// Unlocking as the user does it, with the production PIN costs: the vault gate under the
// App's window over libtallis_core.so (found as the launcher finds it), the PIN typed on
// its keypad. While the core stretches the PIN the GUI thread must keep answering: a 2 ms
// timer ticks throughout, and the longest gap between two ticks (less the 2 ms) from the
// sixth digit to the unlocked outcome is that unlock's stall. Prints, over 7 unlocks,
//   veldrin-unlock ui_stall_max_ms=… worst_ms=… idle_stall_max_ms=… unlock_p50_ms=…
// the median of the unlocks' stalls, the worst one, the longest gap over a second with
// nothing under way (what the machine's load alone costs: on a busy machine the scheduler
// alone makes gaps of tens of ms), and the median time of an unlock.
#include <QtCore/qcoreapplication.h>
#include <QtCore/qelapsedtimer.h>
#include <QtCore/qeventloop.h>
#include <QtCore/qtimer.h>
#include <QtTest/qtest.h>
#include <QtWidgets/qapplication.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "../temp_folder.h"
#include "app/app_root.h"
#include "app/bootstrap.h"
#include "app/session/app_session.h"
#include "router/module.h"
#include "launcher/device_channel.h"
#include "modules/vault/tests/gate_driver.h"

namespace {

constexpr int kUnlocks = 7;
constexpr int kTickMs = 2;
const QString kPin = QStringLiteral("135790");

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Spins the event loop until `done`, never sleeping in between (QTest's waits sleep 10 ms a
// round, which would read as stalls).
template <class Done>
void runUntil(Done done) {
  while (!done()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "ui_unlock: %s\n", what);
  std::fflush(stderr);
  std::_Exit(1);
}

}  // namespace

int main(int argc, char** argv) {
  bench::TempFolder folder;
  const std::string root = folder.file().parent_path().string();
  setenv("TALLIS_DATA_DIR", (root + "/data").c_str(), 1);
  unsetenv("TALLIS_PROFILE");
  // The device secret goes to the fallback file in this folder, never to the user's keyring.
  setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
  setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + root + "/no-bus").c_str(), 1);
  if (!getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);

  QApplication app(argc, argv);
  launcher::registerLauncherChannels();
  client::prepareApplication(app);
  client::AppHost host;
  host.start();
  if (!QTest::qWaitFor([&] { return host.window() && host.window()->isVisible(); }, 30000) ||
      !qobject_cast<client::AppRoot*>(host.window()) || !host.started())
    fail("the App did not start");
  QWidget& window = *host.window();

  client::vault::testing::GateDriver gate(window);
  QElapsedTimer clock;
  clock.start();
  using client::vault::VaultStep;
  if (!gate.waitFor(VaultStep::welcome)) fail("no welcome step");
  gate.click(QStringLiteral("vault.create"));
  gate.waitFor(VaultStep::choosePin);
  gate.typePin(kPin);
  gate.waitFor(VaultStep::confirmPin);
  gate.typePin(kPin);
  if (!gate.waitFor(VaultStep::recoveryCode, 60000)) fail("the vault was not created");
  gate.click(QStringLiteral("vault.recovery.acknowledged"));
  gate.click(QStringLiteral("vault.continue"));
  if (!gate.waitUnlocked(60000)) fail("the vault did not open");
  client::AppSession& session = client::inject<client::AppSession>();
  // When the vault opens: the stretch is over (the shell is built just after).
  qint64 opened = 0;
  QObject::connect(&session, &client::AppSession::changed, [&] {
    if (session.isUnlocked() && opened == 0) opened = clock.nsecsElapsed();
  });

  std::vector<double> stalls;
  std::vector<double> unlocks;
  qint64 last = 0;
  qint64 worst = 0;
  QTimer ticker;
  ticker.setTimerType(Qt::PreciseTimer);
  ticker.setInterval(kTickMs);
  QObject::connect(&ticker, &QTimer::timeout, [&] {
    const qint64 now = clock.nsecsElapsed();
    // Only while the PIN is stretched: not the gap in which the shell is built.
    if (opened == 0) worst = std::max(worst, now - last);
    last = now;
  });
  // The same watch over a second with nothing under way.
  opened = 0;
  ticker.start();
  last = clock.nsecsElapsed();
  worst = 0;
  const qint64 idleEnd = last + 1'000'000'000;
  runUntil([&] { return clock.nsecsElapsed() > idleEnd; });
  ticker.stop();
  const double idleStall = std::max(0.0, static_cast<double>(worst) / 1e6 - kTickMs);
  for (int i = 0; i < kUnlocks; ++i) {
    if (!gate.lock()) fail("cannot lock");
    if (!gate.waitFor(VaultStep::unlock)) fail("no unlock step");
    gate.typePin(kPin.left(5));
    opened = 0;
    ticker.start();
    QCoreApplication::processEvents();
    last = clock.nsecsElapsed();
    worst = 0;
    const qint64 start = last;
    gate.typePin(kPin.right(1));
    runUntil([&] {
      return opened != 0 || (gate.page() && gate.controller().step() == VaultStep::unlock);
    });
    if (opened == 0) fail("not unlocked");
    worst = std::max(worst, opened - last);
    ticker.stop();
    stalls.push_back(std::max(0.0, static_cast<double>(worst) / 1e6 - kTickMs));
    unlocks.push_back(static_cast<double>(opened - start) / 1e6);
    if (!gate.waitUnlocked()) fail("the gate stayed");
  }
  std::printf("veldrin-unlock ui_stall_max_ms=%.1f worst_ms=%.1f idle_stall_max_ms=%.1f unlock_p50_ms=%.0f\n",
              median(stalls), *std::max_element(stalls.begin(), stalls.end()), idleStall, median(unlocks));
  std::fflush(stdout);
  // The core's threads run until the process ends.
  std::_Exit(0);
}
