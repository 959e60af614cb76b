#include "app_scenario.h"

#include <QtCore/qabstractanimation.h>
#include <QtCore/qcoreapplication.h>
#include <QtCore/qdir.h>
#include <QtCore/qfile.h>
#include <QtCore/qdeadlinetimer.h>
#include <QtCore/qfileinfo.h>
#include <QtCore/qjsonarray.h>
#include <QtCore/qjsondocument.h>
#include <QtCore/qpointer.h>
#include <QtCore/qprocess.h>
#include <QtCore/qsocketnotifier.h>
#include <QtCore/qtemporarydir.h>
#include <QtGui/qpainter.h>
#include <QtGui/qpixmap.h>
#include <QtTest/qtest.h>
#include <QtWidgets/qabstractbutton.h>
#include <QtWidgets/qapplication.h>
#include <QtWidgets/qdialog.h>
#include <QtWidgets/qlabel.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>

#include "app/app_root.h"
#include "app/bootstrap.h"
#include "design_system/actions.h"
#include "design_system/feedback.h"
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

// The other App's answers: one line each on its standard output, this prefix then a JSON
// array of texts (whatever else the process prints there is not an answer).
constexpr QLatin1String kReply("@veldrin-other-app ");

void reply(const QStringList& texts) {
  const QByteArray line = QByteArray(kReply.data(), kReply.size()) +
                          QJsonDocument(QJsonArray::fromStringList(texts)).toJson(QJsonDocument::Compact) + '\n';
  // One write, so that nothing else printed lands inside the line.
  (void)!::write(STDOUT_FILENO, line.constData(), static_cast<size_t>(line.size()));
}

// A process started by OtherAppProcess: the App as the launcher starts it, which answers
// "shown" once its window shows, then the commands it reads on its standard input, one a
// line, in order: "step <name>", "shot <name>", "report", "quit". It ends at "quit" or
// when its input closes (the scenario is gone).
class OtherAppServer : public QObject {
 public:
  explicit OtherAppServer(AppHost& host) : host_(host), input_(STDIN_FILENO, QSocketNotifier::Read) {
    connect(&input_, &QSocketNotifier::activated, this, &OtherAppServer::read);
    connect(&host_, &AppHost::shown, this, [this](QWidget* window) {
      QCoreApplication::processEvents();
      window_ = window;
      reply({QStringLiteral("shown")});
      next();
    });
  }

 private:
  void read() {
    char bytes[4096];
    const ssize_t got = ::read(STDIN_FILENO, bytes, sizeof bytes);
    if (got <= 0) {
      input_.setEnabled(false);
      commands_.append(QStringLiteral("quit"));
    } else {
      pending_.append(bytes, static_cast<qsizetype>(got));
      for (qsizetype end; (end = pending_.indexOf('\n')) >= 0; pending_.remove(0, end + 1))
        commands_.append(QString::fromUtf8(pending_.left(end)));
    }
    next();
  }

  // One command at a time: a step waits inside, processing events, while more arrive.
  void next() {
    if (busy_ || !window_ || commands_.isEmpty()) return;
    busy_ = true;
    const QString command = commands_.takeFirst();
    const QString argument = command.section(QLatin1Char(' '), 1);
    if (command == QLatin1String("quit")) {
      reply({});
      QCoreApplication::exit(0);
      return;
    }
    if (command.startsWith(QLatin1String("step "))) {
      reply(runStep(argument));
    } else if (command.startsWith(QLatin1String("shot "))) {
      reply({picture(*window_, qEnvironmentVariable(kPictures) + argument)});
    } else if (command == QLatin1String("report")) {
      reply(QStringList{QString::fromUtf8(window_->metaObject()->className()), window_->objectName()} +
            visibleTexts(*window_));
    } else {
      reply({QStringLiteral("no command ") + command});
    }
    busy_ = false;
    QMetaObject::invokeMethod(this, &OtherAppServer::next, Qt::QueuedConnection);
  }

  QStringList runStep(const QString& name) {
    const auto step = otherAppSteps().find(name);
    if (step == otherAppSteps().end() || !host_.started()) return {QStringLiteral("no step ") + name};
    QStringList failures;
    const QString pictures = qEnvironmentVariable(kPictures);
    OtherAppContext context{
        window_, host_.started()->client,
        [this, pictures, &failures](const QString& shot) { failures << picture(*window_, pictures + shot); },
        [pictures, &failures](const QString& shot, QWidget& widget) { failures << picture(widget, pictures + shot); }};
    QStringList notes = step->second(context);
    // A picture that could not be taken fails the scenario through the notes.
    failures.removeAll(QString());
    return notes << failures;
  }

  AppHost& host_;
  QSocketNotifier input_;
  QByteArray pending_;
  QStringList commands_;
  QPointer<QWidget> window_;
  bool busy_ = false;
};

int otherAppMain(int argc, char** argv) {
  prepareTestEnvironment();
  QApplication app(argc, argv);
  prepareApplication(app);
  launcher::registerLauncherChannels();
  AppHost host(testingCore());
  OtherAppServer server(host);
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

void AppScenario::press(QWidget* shown, const QString& label) {
  ASSERT_NE(shown, nullptr) << label.toStdString();
  for (auto* b : shown->findChildren<AppButton*>())
    if (b->label() == label) return QTest::mouseClick(b, Qt::LeftButton);
  FAIL() << "no button " << label.toStdString();
}

QString AppScenario::snack() const { return static_cast<AppRoot*>(window())->messenger()->message(); }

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
  QDeadlineTimer deadline(waitMs);
  const auto left = [&] { return static_cast<int>(std::max<qint64>(deadline.remainingTime(), 1)); };
  OtherAppProcess app(dataFolder, shotPrefix({}));
  if (!app.waitShown(left())) return seen;
  QStringList notes;
  if (!step.isEmpty()) {
    const std::optional<QStringList> answered = app.run(step, left());
    if (!answered) return seen;
    notes = *answered;
  }
  if (!shotName.isEmpty()) {
    const std::optional<QString> failure = app.shot(shotName, left());
    if (!failure) return seen;
    if (!failure->isEmpty()) notes << *failure;
  }
  if (std::optional<OtherApp> report = app.report(left())) {
    seen = std::move(*report);
    seen.notes = notes;
  }
  (void)app.quit(left());
  return seen;
}

std::unique_ptr<OtherAppProcess> AppScenario::startOtherApp(const QString& dataFolder) {
  return std::make_unique<OtherAppProcess>(dataFolder, shotPrefix({}));
}

struct OtherAppProcess::State {
  QProcess process;
  QByteArray output;
  std::deque<QStringList> replies;
  // Its first answer, "shown", came.
  bool shown = false;
};

OtherAppProcess::OtherAppProcess(const QString& dataFolder, const QString& picturesPrefix)
    : state_(std::make_unique<State>()) {
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.remove(QString::fromUtf8(kChild));
  environment.insert(QString::fromUtf8(kOtherApp), QStringLiteral("1"));
  // Another folder is another computer: what it keeps outside its data folder (the device
  // secret's fallback file) must not replace this one's.
  if (dataFolder != qEnvironmentVariable("TALLIS_DATA_DIR"))
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), dataFolder + QStringLiteral(".config"));
  environment.insert(QStringLiteral("TALLIS_DATA_DIR"), dataFolder);
  environment.insert(QString::fromUtf8(kPictures), picturesPrefix);
  state_->process.setProcessEnvironment(environment);
  state_->process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  state_->process.start(QStringLiteral("/proc/self/exe"), {});
}

OtherAppProcess::~OtherAppProcess() {
  if (running()) (void)quit(5000);
}

bool OtherAppProcess::running() const { return state_->process.state() != QProcess::NotRunning; }

void OtherAppProcess::kill() {
  if (!running()) return;
  state_->process.kill();
  state_->process.waitForFinished(5000);
}

void OtherAppProcess::send(const QString& command, const QString& argument) {
  const QString line = argument.isEmpty() ? command : command + QLatin1Char(' ') + argument;
  state_->process.write(line.toUtf8() + '\n');
}

// The next answer, in order; none when the process ended or overran the wait (it is then killed).
std::optional<QStringList> OtherAppProcess::reply(int waitMs) {
  State& state = *state_;
  const auto take = [&state] {
    state.output += state.process.readAllStandardOutput();
    for (qsizetype end; (end = state.output.indexOf('\n')) >= 0; state.output.remove(0, end + 1)) {
      const QByteArray line = state.output.left(end);
      if (!line.startsWith(QByteArray(kReply.data(), kReply.size()))) continue;
      QStringList texts;
      for (const QJsonValue& text : QJsonDocument::fromJson(line.mid(kReply.size())).array()) texts << text.toString();
      state.replies.push_back(texts);
    }
    return !state.replies.empty();
  };
  if (!QTest::qWaitFor([&] { return take() || !running(); }, waitMs) && !take()) {
    ADD_FAILURE() << "the other App did not answer within " << waitMs << " ms: killed";
    kill();
    return std::nullopt;
  }
  if (state.replies.empty()) return std::nullopt;
  QStringList answer = std::move(state.replies.front());
  state.replies.pop_front();
  return answer;
}

bool OtherAppProcess::waitShown(int waitMs) {
  if (state_->shown) return true;
  const std::optional<QStringList> shown = reply(waitMs);
  state_->shown = shown && *shown == QStringList{QStringLiteral("shown")};
  return state_->shown;
}

void OtherAppProcess::start(const QString& step) { send(QStringLiteral("step"), step); }

std::optional<QStringList> OtherAppProcess::answer(int waitMs) {
  if (!waitShown(waitMs)) return std::nullopt;
  return reply(waitMs);
}

std::optional<QStringList> OtherAppProcess::run(const QString& step, int waitMs) {
  start(step);
  return answer(waitMs);
}

std::optional<QString> OtherAppProcess::shot(const QString& name, int waitMs) {
  send(QStringLiteral("shot"), name);
  const std::optional<QStringList> failure = answer(waitMs);
  if (!failure) return std::nullopt;
  return failure->value(0);
}

std::optional<OtherApp> OtherAppProcess::report(int waitMs) {
  send(QStringLiteral("report"));
  std::optional<QStringList> lines = answer(waitMs);
  if (!lines || lines->size() < 2) return std::nullopt;
  OtherApp seen;
  seen.shown = true;
  seen.windowClass = lines->takeFirst();
  seen.objectName = lines->takeFirst();
  seen.texts = *lines;
  return seen;
}

bool OtherAppProcess::quit(int waitMs) {
  if (!running()) return true;
  send(QStringLiteral("quit"));
  state_->process.closeWriteChannel();
  if (QTest::qWaitFor([this] { return !running(); }, waitMs)) return true;
  kill();
  return false;
}

int appScenarioMain(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
  if (std::getenv(kOtherApp)) return otherAppMain(argc, argv);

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
