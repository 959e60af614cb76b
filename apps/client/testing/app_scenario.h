// End-to-end scenarios: the real App, its window and its core, driven as a user would.
// Each scenario runs again in a child process of its own (an App's core lives until its
// process ends), which entered a user and network namespace before any thread started
// (its loopback up; multicast on demand), or says that it could not. The child has a
// fresh data folder (and $XDG_CONFIG_HOME inside its scratch folder), the offscreen platform and the unit tests' locale, the method
// channels the launcher fills, and the App bound to libtallis_core_testing.so by its
// absolute path. Steps find widgets by object name, act with QTest and wait with bounded
// waits; `shot` writes build/ui-pictures/e2e/<scenario>/<name>_{light,dark}.png of the settled window. A
// scenario may start further App processes in its namespace, on its folder or another.
// Normal build only; a scenario has 60 s.
#pragma once

#include <QtCore/qstring.h>
#include <QtCore/qstringlist.h>
#include <QtTest/qtest.h>
#include <QtWidgets/qapplication.h>
#include <QtWidgets/qwidget.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "api/client.h"
#include "client_foundation/platform/core_adapter.h"

namespace client {
class AppHost;
}

namespace client::testing {

class PrivateKeyring;

// What another App process showed: its window's class and object name, and the texts of
// its visible labels.
struct OtherApp {
  bool shown = false;
  QString windowClass;
  QString objectName;
  QStringList texts;
  // What its step reported (see OtherAppStep).
  QStringList notes;
};

// What a step of another App process gets: its window, its client, and pictures of its
// window in both themes under the scenario's folder of pictures.
struct OtherAppContext {
  QWidget* window = nullptr;
  api::CoreClient* client = nullptr;
  std::function<void(const QString& name)> shot;
  // The same of another top-level widget (a dialog).
  std::function<void(const QString& name, QWidget& widget)> shotOf;
};
// Work another App process does once its window shows, before it reports: for example
// mounting a page under its window and driving it. Answers notes for the report.
using OtherAppStep = std::function<QStringList(OtherAppContext& app)>;
// Registers a step by name, before the scenarios run (a static initialiser will do).
bool registerOtherAppStep(const QString& name, OtherAppStep step);

// Another App process that runs beside this one's App, in the scenario's namespace: it
// starts at once and is driven by steps registered by name, each answering its notes,
// while this process goes on processing events. Every wait is bounded; a process that
// does not answer in time is killed, as is one still running when this goes.
class OtherAppProcess {
 public:
  // Starts the App on `dataFolder`; `picturesPrefix` begins the paths of the pictures it
  // takes (AppScenario::startOtherApp gives the scenario's folder of pictures).
  OtherAppProcess(const QString& dataFolder, const QString& picturesPrefix);
  ~OtherAppProcess();
  OtherAppProcess(const OtherAppProcess&) = delete;
  OtherAppProcess& operator=(const OtherAppProcess&) = delete;

  // Waits until its window shows.
  bool waitShown(int waitMs = 20000);
  // Starts the step so named there without waiting for it; `answer` waits for its notes.
  // Steps run one after another, in the order asked.
  void start(const QString& step);
  std::optional<QStringList> answer(int waitMs = 20000);
  // Both at once.
  std::optional<QStringList> run(const QString& step, int waitMs = 20000);
  // Pictures its window as `shot` does: what failed, empty when nothing did.
  std::optional<QString> shot(const QString& name, int waitMs = 20000);
  // What its window shows.
  std::optional<OtherApp> report(int waitMs = 5000);
  // Asks it to quit and waits for its end; false (and killed) when it outlived the wait.
  bool quit(int waitMs = 10000);
  bool running() const;

 private:
  std::optional<QStringList> reply(int waitMs);
  void send(const QString& command, const QString& argument = {});
  void kill();

  struct State;
  std::unique_ptr<State> state_;
};

// Waits (processing events, at most 20 s) for the answer of a core call made with `call`,
// which gets the callback; a fault when none came.
template <class T, class Call>
api::CallResult<T> await(Call call) {
  std::optional<api::CallResult<T>> answer;
  QObject owner;
  call(client::bind(&owner, [&](api::CallResult<T> result) { answer = std::move(result); }));
  (void)QTest::qWaitFor([&] { return answer.has_value(); }, 20000);
  if (!answer) return result::unexpected(api::CallError::fault("no answer"));
  return std::move(*answer);
}

class AppScenario : public ::testing::Test {
 protected:
  AppScenario();
  ~AppScenario() override;

  // In the parent: runs this scenario in its child, judges how the child ended, and
  // answers false (the test body returns). In the child: true.
  bool inChild();

  // This scenario's data folder, and a second one for other Apps.
  QString folder() const;
  QString otherFolder() const;
  // Whether the child runs in a namespace of its own.
  static bool namespaced();
  // Routes multicast through the namespace's loopback (for mDNS); false outside one.
  static bool enableMulticast();

  // Starts gnome-keyring on a private session bus for the Apps this scenario starts from
  // now on; where it cannot run, null, having said why (the Apps then keep the device
  // secret in the fallback file). Without it no App reaches any keyring.
  PrivateKeyring* useKeyring();

  // Starts the App in this process, as the launcher does, and waits for its window.
  QWidget* startApp();
  QWidget* window() const;
  // The App's own client, for seeding through the core (after a successful start).
  api::CoreClient& client();

  // The widget named so under the window (or anywhere in the application); null when
  // none appears within the wait.
  template <class T = QWidget>
  T* find(const QString& objectName, int waitMs = 5000) {
    T* found = nullptr;
    waitFor([&] { return (found = lookup<T>(objectName)) != nullptr; }, waitMs);
    return found;
  }
  // Presses the visible button so named under the window, once the page has faded in (a
  // press during the fade may land on the page going away); the test fails when none shows.
  void clickShown(const QString& name);
  // The visible dialog of type T under the window, waiting for one; null when none shows.
  template <class T>
  T* dialog() {
    T* found = nullptr;
    waitFor([&] {
      found = nullptr;
      for (auto* d : window()->findChildren<T*>())
        if (d->isVisible()) found = d;
      return found != nullptr;
    });
    return found;
  }
  // Presses the button labelled so in `shown` (a dialog); the test fails when it has none.
  void press(QWidget* shown, const QString& label);
  // What the window's snack bar says; empty when it shows none.
  QString snack() const;
  // Waits, processing events, until `done` holds; at most `waitMs`.
  static bool waitFor(const std::function<bool()>& done, int waitMs = 5000);
  // The window's picture in both themes, each once the window has settled: no page
  // transition or fade still running and, when one is named, `route` shown (a path such
  // as "/procedures"); a step fails after a bounded wait. The light one's path.
  QString shot(const QString& name, const QString& route = {});
  // The same of another widget: a test window, or a part of one.
  QString shotOf(const QString& name, QWidget& widget);

  // Starts another App process on `dataFolder` and reports what it showed once its
  // window appeared and its `step` (registered by name) ran (or `shown` false after the
  // wait); with a `shotName`, that process pictures its window as `shot` does.
  OtherApp runOtherApp(const QString& dataFolder, const QString& shotName = {}, int waitMs = 20000,
                       const QString& step = {});
  // Starts another App process on `dataFolder`, to drive beside this one's App.
  std::unique_ptr<OtherAppProcess> startOtherApp(const QString& dataFolder);

 private:
  template <class T>
  T* lookup(const QString& objectName) const {
    for (QWidget* top : QApplication::topLevelWidgets()) {
      if (top->objectName() == objectName)
        if (auto* t = qobject_cast<T*>(top)) return t;
      if (T* child = top->findChild<T*>(objectName)) return child;
    }
    return nullptr;
  }

  struct State;
  std::unique_ptr<State> state_;
};

// The first statement of a scenario.
#define APP_SCENARIO() \
  if (!inChild()) return

// The main of a scenario program: in a scenario's child it enters the namespace before
// anything starts a thread; a process started by `runOtherApp` runs the App and reports.
int appScenarioMain(int argc, char** argv);

}  // namespace client::testing
