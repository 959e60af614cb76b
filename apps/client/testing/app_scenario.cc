#include "app_scenario.h"

#include <QtCore/qabstractanimation.h>
#include <QtCore/qcoreapplication.h>
#include <QtCore/qdir.h>
#include <QtCore/qfile.h>
#include <QtCore/qfileinfo.h>
#include <QtCore/qprocess.h>
#include <QtCore/qtemporarydir.h>
#include <QtGui/qpainter.h>
#include <QtGui/qpixmap.h>
#include <QtTest/qtest.h>
#include <QtWidgets/qabstractbutton.h>
#include <QtWidgets/qapplication.h>
#include <QtWidgets/qdialog.h>
#include <QtWidgets/qlabel.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <cstdlib>

#include "app/app_root.h"
#include "app/bootstrap.h"
#include "design_system/theme.h"
#include "launcher/device_channel.h"
#include "private_keyring.h"
#include "router/navigation.h"
#include "testing/network_namespace.h"
#include "ui_test.h"

namespace client::testing {

namespace {

constexpr const char* kChild = "VELDRIN_SCENARIO_CHILD";
constexpr const char* kNamespaced = "VELDRIN_SCENARIO_NAMESPACED";
constexpr const char* kScenarioFolder = "VELDRIN_SCENARIO_FOLDER";
constexpr const char* kOtherApp = "VELDRIN_SCENARIO_OTHER_APP";
constexpr const char* kOtherShot = "VELDRIN_SCENARIO_OTHER_SHOT";
constexpr const char* kOtherStep = "VELDRIN_SCENARIO_OTHER_STEP";
constexpr const char* kPictures = "VELDRIN_SCENARIO_PICTURES";

std::map<QString, OtherAppStep>& otherAppSteps() {
  static std::map<QString, OtherAppStep> steps;
  return steps;
}
constexpr auto kScenarioTime = std::chrono::seconds(60);

BootstrapOptions testingCore() {
  BootstrapOptions options;
  options.bindCore = [] { return initialiseCoreBinding({{TALLIS_CORE_TESTING_PATH, false}}); };
  return options;
}

QString scenarioName() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  return info ? QString::fromUtf8(info->test_suite_name()) + QLatin1Char('.') + QString::fromUtf8(info->name())
              : QStringLiteral("scenario");
}

constexpr int kSettleMs = 3000;

// A transition runs in the window: a page fading in, a step cross-fading, any animation
// that ends. An endless one is a busy indicator, part of what the step shows.
// The window's open dialogs count: they are in its pictures (and fade with a theme).
bool moving(const QWidget& window) {
  QList<const QWidget*> shown{&window};
  for (const QWidget* top : QApplication::topLevelWidgets())
    if (top != &window && top->isVisible() && top->parentWidget() == &window && qobject_cast<const QDialog*>(top))
      shown.append(top);
  for (const QWidget* widget : shown)
    for (const QAbstractAnimation* animation : widget->findChildren<QAbstractAnimation*>())
      if (animation->state() == QAbstractAnimation::Running && animation->loopCount() >= 0) return true;
  return false;
}

// The path the window's router shows (nested location included), empty without a router.
QString routeShown(const QWidget& window) {
  auto* view = window.findChild<RouterView*>();
  if (!view) return {};
  const std::optional<RouteState> state = view->delegate().currentConfiguration();
  return state ? state->uri.path() : QString();
}

// Waits until the window has settled: no transition left and, when one is named, the
// route shown. Empty once settled, else what it still shows.
QString settle(QWidget& window, const QString& route) {
  // A change of theme or zoom restyles, then lays out again in further rounds of events;
  // what ends a transition is queued (the effect dropped, the old page's picture deleted).
  const auto flush = [] {
    for (int round = 0; round < 4; ++round) {
      QCoreApplication::sendPostedEvents();
      QCoreApplication::processEvents();
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
  };
  flush();
  const bool settled = QTest::qWaitFor(
      [&] { return !moving(window) && (route.isEmpty() || routeShown(window) == route); }, kSettleMs);
  flush();
  if (settled) return {};
  QString why = QStringLiteral("the window did not settle within %1 ms:").arg(kSettleMs);
  if (moving(window)) why += QStringLiteral(" a transition still runs;");
  if (!route.isEmpty()) why += QStringLiteral(" route %1 shown, %2 expected").arg(routeShown(window), route);
  return why;
}

// The window's picture in both themes as <prefix>_light.png and <prefix>_dark.png, each
// taken once the window has settled in that theme (showing `route`, when one is named);
// empty, else why one is missing.
// The window as the user sees it: its open dialogs, top-level windows of their own over
// it, painted on its picture where they stand.
QPixmap withDialogs(QWidget& window) {
  QPixmap image = window.grab();
  QPainter painter(&image);
  for (QWidget* top : QApplication::topLevelWidgets()) {
    if (top == &window || !top->isVisible() || top->parentWidget() != &window || !qobject_cast<QDialog*>(top)) continue;
    painter.drawPixmap(window.mapFromGlobal(top->mapToGlobal(QPoint(0, 0))), top->grab());
  }
  return image;
}

QString picture(QWidget& window, const QString& prefix, const QString& route = {}) {
  QDir().mkpath(QFileInfo(prefix).path());
  Theme& theme = Theme::instance();
  const ThemeMode before = theme.mode();
  QString failure;
  for (const bool dark : {false, true}) {
    theme.setMode(dark ? ThemeMode::dark : ThemeMode::light);
    QCoreApplication::processEvents();
    const QString file = prefix + (dark ? QStringLiteral("_dark.png") : QStringLiteral("_light.png"));
    if (const QString why = settle(window, route); !why.isEmpty()) {
      failure = file + QStringLiteral(": ") + why;
      break;
    }
    if (!withDialogs(window).save(file, "PNG")) {
      failure = QStringLiteral("cannot write ") + file;
      break;
    }
  }
  theme.setMode(before);
  QCoreApplication::processEvents();
  return failure;
}

QString shotPrefix(const QString& name) {
  return QStringLiteral(VELDRIN_TEST_OUTPUT_DIR) + QStringLiteral("/e2e/") + scenarioName() + QLatin1Char('/') + name;
}

// What a window shows, for a report: its visible labels' texts, one a line.
QStringList visibleTexts(const QWidget& window) {
  QStringList texts;
  for (const QLabel* label : window.findChildren<QLabel*>())
    if (label->isVisibleTo(&window) && !label->text().isEmpty()) texts << label->text();
  return texts;
}

// A process started by runOtherApp: the App as the launcher starts it; once its window
// shows, a report (class, object name, then texts) and the process ends.
int otherAppMain(int argc, char** argv, const QString& report) {
  prepareTestEnvironment();
  QApplication app(argc, argv);
  prepareApplication(app);
  launcher::registerLauncherChannels();
  AppHost host(testingCore());
  QObject::connect(&host, &AppHost::shown, &app, [&](QWidget* window) {
    QCoreApplication::processEvents();
    QStringList notes;
    QStringList failures;
    if (const QString name = qEnvironmentVariable(kOtherStep); !name.isEmpty()) {
      const auto step = otherAppSteps().find(name);
      if (step == otherAppSteps().end() || !host.started()) {
        notes << QStringLiteral("no step ") + name;
      } else {
        const QString pictures = qEnvironmentVariable(kPictures);
        OtherAppContext context{
            window, host.started()->client,
            [window, pictures, &failures](const QString& shot) { failures << picture(*window, pictures + shot); },
            [pictures, &failures](const QString& shot, QWidget& widget) { failures << picture(widget, pictures + shot); }};
        notes = step->second(context);
      }
    }
    if (const QString prefix = qEnvironmentVariable(kOtherShot); !prefix.isEmpty()) failures << picture(*window, prefix);
    // A picture that could not be taken fails the scenario through its notes.
    failures.removeAll(QString());
    notes << failures;
    QFile out(report);
    if (out.open(QIODevice::WriteOnly)) {
      QStringList lines{QString::fromUtf8(window->metaObject()->className()), window->objectName(),
                        QString::number(notes.size())};
      lines << notes << visibleTexts(*window);
      out.write(lines.join(QLatin1Char('\n')).toUtf8());
    }
    QCoreApplication::exit(0);
  });
  host.start();
  return QApplication::exec();
}

}  // namespace

struct AppScenario::State {
  std::unique_ptr<PrivateKeyring> keyring;
  std::unique_ptr<AppHost> host;
};

AppScenario::AppScenario() : state_(std::make_unique<State>()) {}
AppScenario::~AppScenario() = default;

bool AppScenario::inChild() {
  return testing_support::run_in_child(kChild, kScenarioTime) == testing_support::Side::child;
}

QString AppScenario::folder() const { return qEnvironmentVariable(kScenarioFolder) + QStringLiteral("/data"); }
QString AppScenario::otherFolder() const { return qEnvironmentVariable(kScenarioFolder) + QStringLiteral("/other"); }

bool AppScenario::namespaced() { return qEnvironmentVariable(kNamespaced) == QStringLiteral("1"); }

bool AppScenario::enableMulticast() { return namespaced() && testing_support::route_multicast_to_loopback(); }

PrivateKeyring* AppScenario::useKeyring() {
  if (state_->keyring) return state_->keyring.get();
  auto keyring = std::make_unique<PrivateKeyring>();
  QString why;
  if (!keyring->start(why)) {
    std::fprintf(stderr, "scenario: no keyring (%s); the device secret goes to the fallback file\n",
                 why.toLocal8Bit().constData());
    return nullptr;
  }
  qputenv("DBUS_SESSION_BUS_ADDRESS", keyring->address().toUtf8());
  state_->keyring = std::move(keyring);
  return state_->keyring.get();
}

QWidget* AppScenario::startApp() {
  state_->host = std::make_unique<AppHost>(testingCore());
  state_->host->start();
  waitFor([this] { return window() != nullptr && window()->isVisible(); }, 20000);
  if (QWidget* shown = window()) (void)QTest::qWaitForWindowExposed(shown);
  return window();
}

QWidget* AppScenario::window() const { return state_->host ? state_->host->window() : nullptr; }

api::CoreClient& AppScenario::client() {
  if (!state_->host || !state_->host->started()) {
    ADD_FAILURE() << "the App has not started";
    std::abort();
  }
  return *state_->host->started()->client;
}

bool AppScenario::waitFor(const std::function<bool()>& done, int waitMs) { return QTest::qWaitFor(done, waitMs); }

void AppScenario::clickShown(const QString& name) {
  QAbstractButton* button = nullptr;
  waitFor([&] {
    button = nullptr;
    for (auto* b : window()->findChildren<QAbstractButton*>(name))
      if (b->isVisible()) button = b;
    return button != nullptr;
  });
  ASSERT_NE(button, nullptr) << name.toStdString();
  QTest::qWait(300);
  QTest::mouseClick(button, Qt::LeftButton);
}

QString AppScenario::shot(const QString& name, const QString& route) {
  QWidget* shown = window();
  if (!shown) {
    ADD_FAILURE() << "no window to picture";
    return {};
  }
  if (const QString why = picture(*shown, shotPrefix(name), route); !why.isEmpty()) {
    ADD_FAILURE() << "the pictures of " << name.toStdString() << ": " << why.toStdString();
    return {};
  }
  return shotPrefix(name) + QStringLiteral("_light.png");
}

QString AppScenario::shotOf(const QString& name, QWidget& widget) {
  if (const QString why = picture(widget, shotPrefix(name)); !why.isEmpty()) {
    ADD_FAILURE() << "the pictures of " << name.toStdString() << ": " << why.toStdString();
    return {};
  }
  return shotPrefix(name) + QStringLiteral("_light.png");
}

bool registerOtherAppStep(const QString& name, OtherAppStep step) {
  otherAppSteps()[name] = std::move(step);
  return true;
}

OtherApp AppScenario::runOtherApp(const QString& dataFolder, const QString& shotName, int waitMs,
                                  const QString& step) {
  OtherApp seen;
  QTemporaryDir scratch;
  const QString report = scratch.filePath(QStringLiteral("report"));
  QProcess process;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.remove(QString::fromUtf8(kChild));
  environment.insert(QString::fromUtf8(kOtherApp), report);
  environment.insert(QStringLiteral("TALLIS_DATA_DIR"), dataFolder);
  if (!shotName.isEmpty()) environment.insert(QString::fromUtf8(kOtherShot), shotPrefix(shotName));
  if (!step.isEmpty()) environment.insert(QString::fromUtf8(kOtherStep), step);
  environment.insert(QString::fromUtf8(kPictures), shotPrefix({}));
  process.setProcessEnvironment(environment);
  process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  process.start(QStringLiteral("/proc/self/exe"), {});
  if (!process.waitForFinished(waitMs)) {
    process.kill();
    process.waitForFinished();
    return seen;
  }
  QFile in(report);
  if (!in.open(QIODevice::ReadOnly)) return seen;
  QStringList lines = QString::fromUtf8(in.readAll()).split(QLatin1Char('\n'));
  seen.shown = lines.size() >= 3;
  if (seen.shown) {
    seen.windowClass = lines.takeFirst();
    seen.objectName = lines.takeFirst();
    const int notes = std::min<int>(lines.takeFirst().toInt(), static_cast<int>(lines.size()));
    seen.notes = lines.mid(0, notes);
    seen.texts = lines.mid(notes);
  }
  return seen;
}

int appScenarioMain(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
  if (const char* report = std::getenv(kOtherApp)) return otherAppMain(argc, argv, QString::fromLocal8Bit(report));

  std::unique_ptr<QTemporaryDir> scratch;
  if (std::getenv(kChild)) {
    // Before anything starts a thread: a user namespace admits only a single-threaded process.
    const bool namespaced = testing_support::enter_network_namespace() && testing_support::set_up_loopback();
    setenv(kNamespaced, namespaced ? "1" : "0", 1);
    if (!namespaced)
      std::fprintf(stderr,
                   "scenario: no network namespace can be made here; the App runs on this machine's network "
                   "(it offers nothing on the network before a vault is unlocked)\n");
    scratch = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/veldrin-scenario-XXXXXX"));
    setenv(kScenarioFolder, scratch->path().toLocal8Bit().constData(), 1);
    setenv("TALLIS_DATA_DIR", (scratch->path() + QStringLiteral("/data")).toLocal8Bit().constData(), 1);
    // What the App keeps outside its data folder (the device secret's fallback file) stays
    // in the scenario's folder too.
    setenv("XDG_CONFIG_HOME", (scratch->path() + QStringLiteral("/config")).toLocal8Bit().constData(), 1);
    // No keyring of the user's: a scenario that wants one starts its own (useKeyring).
    setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + scratch->path() + QStringLiteral("/no-bus")).toLocal8Bit().constData(), 1);
    unsetenv("TALLIS_PROFILE");
  }
  prepareTestEnvironment();
  QApplication app(argc, argv);
  prepareApplication(app);
  launcher::registerLauncherChannels();
  const int status = RUN_ALL_TESTS();
  scratch.reset();
  // The core's threads run until the process ends: no destructor waits for them.
  std::fflush(nullptr);
  std::_Exit(status);
}

}  // namespace client::testing
