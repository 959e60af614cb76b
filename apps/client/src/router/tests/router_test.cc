/*
 * Exercises the router from plain path strings up to a running application window. The early tests
 * check path joining, matching, guard rounds, injectors, feature lifetimes and page scopes on
 * their own; the Navigation fixture then drives a small application with a locked vault, a shell
 * with an outlet and two features. Lifetimes are read from g_log, where the Logged notifiers write
 * each creation, disposal and deletion, and g_built keeps the state each page was built with. Both
 * are globals, so a test that reads them clears them first, and deferred deletions show up only
 * after flush().
 */
#include <gtest/gtest.h>

#include <QtCore/qcoreapplication.h>
#include <QtCore/qcoreevent.h>
#include <QtTest/qtest.h>
#include <QtWidgets/qgraphicseffect.h>
#include <QtWidgets/qlabel.h>

#include <map>
#include <string>
#include <vector>

#include "design_system/theme.h"
#include "router/change_notifier.h"
#include "router/injector.h"
#include "router/module.h"
#include "router/navigation.h"
#include "router/routes.h"
#include "router/scoped.h"

namespace client {
namespace {

// Deletes what was deleted later, as the event loop would.
void flush() {
  QCoreApplication::sendPostedEvents();
  // Outside a running event loop the general call above can hold deferred deletes back; Qt sends
  // them when they are asked for by type.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Every creation and disposal, in order.
std::vector<std::string> g_log;

// Bound as a ready instance rather than made by a factory. In the application module below, the
// guards of the vault and of the shell read the flag.
class Session {
 public:
  bool unlocked = false;
};

// A notifier that logs its life under a name.
class Logged : public ChangeNotifier {
 public:
  explicit Logged(std::string name) : name_(std::move(name)) { g_log.push_back("create " + name_); }
  ~Logged() override { g_log.push_back("delete " + name_); }
  // Disposal and deletion get separate log lines, so a test can tell the end of an object's use
  // from the end of its memory. The base call still has to follow for the notifier to be disposed.
  void dispose() override {
    g_log.push_back("dispose " + name_);
    ChangeNotifier::dispose();
  }
  const std::string& name() const { return name_; }

 private:
  std::string name_;
};
// The number has no use but to make distinct types: injectors and scopes look objects up by exact
// type, so each alias can be bound beside the others.
template <int N>
class Notifier : public Logged {
 public:
  using Logged::Logged;
};
using Store = Notifier<0>;
using ShellController = Notifier<1>;
using PageController = Notifier<2>;

// Compares whole lines, so "create store" does not count "create inner store".
int count(const std::string& line) { return int(std::count(g_log.begin(), g_log.end(), line)); }

// The factory holds its own copy of the name and ignores the injector. It can run more than once,
// which the tests use when a feature is entered again and "create store" is logged a second time.
template <class T>
auto make(std::string name) {
  return [name](Injector&) { return std::make_unique<T>(name); };
}

// Catches RouterError and nothing else, so another exception still fails the test. When nothing is
// thrown the text is "no error", which no expected message contains.
std::string thrownBy(const std::function<void()>& action) {
  try {
    action();
  } catch (const RouterError& error) {
    return error.what();
  }
  return "no error";
}

// No match and an empty chain both give an empty list, so a test case with no levels stands for a
// location that matches nothing.
QStringList pathsOf(const std::optional<RouteChain>& chain) {
  QStringList paths;
  if (chain) {
    for (const RouteLevel& level : *chain) paths.append(level.route->path);
  }
  return paths;
}

TEST(RoutePaths, JoinedAndResolved) {
  const struct {
    const char* first;
    const char* second;
    const char* joined;
  } joins[] = {{"", "/procedures", "/procedures"}, {"/procedures", "/", "/procedures"}, {"/a/", "b", "/a/b"},
               {"", "", "/"},
               {"//a//", "/b//c/", "/a/b/c"}};
  for (const auto& join : joins) {
    EXPECT_EQ(joinedPath(join.first, join.second), QString::fromUtf8(join.joined)) << join.first << " + " << join.second;
  }

  const struct {
    const char* path;
    const char* base;
    const char* resolved;
  } resolutions[] = {
      {"todo", "/procedures", "/procedures/todo"},
      {"../settings", "/procedures/todo", "/procedures/settings"},
      {"?filter=x", "/procedures?page=2", "/procedures?filter=x"},
      {"", "/procedures?page=2", "/procedures"},
      {"/settings?tab=1", "/procedures/todo?x=1", "/settings?tab=1"},
      {"./ccam?act=AB", "/procedures/", "/procedures/ccam?act=AB"},
      {"../../..", "/a", "/"},
      {"todo", "", "/todo"},
  };
  for (const auto& resolution : resolutions) {
    EXPECT_EQ(resolveRoute(resolution.path, QUrl(resolution.base)).toString(), QString::fromUtf8(resolution.resolved))
        << resolution.path << " from " << resolution.base;
  }
  // The leading "//" opens a host part and the bracket in it is not closed, so the parse fails
  // even in tolerant mode.
  EXPECT_NE(thrownBy([] { parseLocation("//[bad"); }).find("Invalid route path"), std::string::npos);
}

// Routes shaped as the application's: a vault route, a shell with a redirecting
// child, a feature's pages and a parameter route.
ModularBootstrap shapedRoutes() {
  // Page builders are null throughout because matching does not call them. Routes declared
  // directly in the module get its "/procedures" prefix, while a child route keeps its own short
  // path such as "/:id".
  const FunctionalModule procedures = createModule(
      [](ModuleContext& m) {
        m.route("/", nullptr);
        m.route("/todo", nullptr);
        m.route("/items/:id", nullptr, {.children = [](ModuleContext& c) { c.route("/:id", nullptr); }});
      },
      QStringLiteral("/procedures"));
  return bootstrapModule(createModule([procedures](ModuleContext& m) {
    m.route("/vault", nullptr);
    m.route("/", nullptr, {.children = [procedures](ModuleContext& c) {
                             c.route("/", nullptr);
                             c.module(procedures);
                             c.route("/settings", nullptr, {.children = [](ModuleContext& s) { s.route("/advanced", nullptr); }});
                           }});
  }));
}

// For "/procedures/items/7/8" the shell takes no segment, "/procedures/items/:id" takes three and
// binds 7, and "/:id" takes the last and binds 8. Both levels use the name "id" without clashing,
// since each level has its own parameters. "/settings" ends at its own level, as "/advanced" needs
// one more segment than is left.
TEST(RouteMatching, ChainsOfLevels) {
  const ModularBootstrap app = shapedRoutes();
  const struct {
    const char* uri;
    QStringList levels;
    RouteParams params;  // of the last level
  } cases[] = {
      {"/procedures/todo", {"/", "/procedures/todo"}, {}},
      {"/", {"/", "/"}, {}},
      {"/vault", {"/vault"}, {}},
      {"/procedures?filter=genou", {"/", "/procedures"}, {}},
      {"/procedures/items/7", {"/", "/procedures/items/:id"}, {{"id", "7"}}},
      {"/procedures/items/7/8", {"/", "/procedures/items/:id", "/:id"}, {{"id", "8"}}},
      {"/procedures/items/a%2Fb", {"/", "/procedures/items/:id"}, {{"id", "a/b"}}},
      {"/settings", {"/", "/settings"}, {}},
      {"/settings/advanced", {"/", "/settings", "/advanced"}, {}},
      {"/Procedures", {}, {}},
      {"/procedures/todo/more", {}, {}},
      {"/nowhere", {}, {}},
  };
  for (const auto& test : cases) {
    const std::optional<RouteChain> chain = app.routes.match(QUrl(test.uri));
    EXPECT_EQ(pathsOf(chain), test.levels) << test.uri;
    if (chain) {
      EXPECT_EQ(chain->back().params, test.params) << test.uri;
    }
  }
}

// The counts follow from the limit of 8 rounds. From "/s4" the guards of "/s4" to "/s10" run, 7
// calls, and a further round finds no guard on "/s11". From "/s3" the 8 calls use up the rounds
// just as "/s11" is reached. From "/s0" they end with "/s7" naming "/s8", whose own guard is not
// run.
TEST(RouteGuards, RedirectRoundsStopAfterEight) {
  // "/sN" sends on to "/sN+1" up to "/s11"; "/a" and "/b" send to each other.
  std::map<QString, int> calls;
  const ModularBootstrap app = bootstrapModule(createModule([&calls](ModuleContext& m) {
    for (int n = 0; n < 12; ++n) {
      const QString path = QStringLiteral("/s%1").arg(n);
      std::vector<Guard> guards;
      // "/s11" gets no guard, which makes it the end of the chain.
      if (n < 11) {
        guards.push_back([&calls, path, n](const RouteState&) -> std::optional<QString> {
          ++calls[path];
          return QStringLiteral("/s%1").arg(n + 1);
        });
      }
      m.route(path, nullptr, {.guards = guards});
    }
    m.route("/a", nullptr, {.guards = {[&calls](const RouteState&) -> std::optional<QString> {
                              ++calls["/a"];
                              return "/b";
                            }}});
    m.route("/b", nullptr, {.guards = {[&calls](const RouteState&) -> std::optional<QString> {
                              ++calls["/b"];
                              // The query does not affect matching, so the loop goes on, but it
                              // shows which side ended it: the even rounds are those of "/b", and
                              // the 8th leaves "/a?from=b".
                              return "/a?from=b";
                            }}});
    m.route("/lost", nullptr, {.guards = {[](const RouteState&) { return std::optional<QString>("/nowhere"); }}});
    m.route("/outer", nullptr,
            {.children = [](ModuleContext& c) {
               c.route("/inner", nullptr, {.guards = {[](const RouteState&) { return std::optional<QString>("/s11"); }}});
             },
             .guards = {[](const RouteState&) { return std::nullopt; },
                        [](const RouteState& state) -> std::optional<QString> {
                          // Sends on to "/s10" and not straight to "/s11" so that the order can be
                          // seen: "/s10" adds one counted call. Had the inner guard run first, the
                          // result would also be "/s11", but with a count of 0.
                          if (state.uri.path() == "/outer/inner") return "/s10";
                          return std::nullopt;
                        }}});
    // The bracketed host is left open. The guard itself succeeds; the error comes when
    // applyGuards() parses its target.
    m.route("/bad", nullptr, {.guards = {[](const RouteState&) { return std::optional<QString>("http://[::1"); }}});
  }));
  const struct {
    const char* from;
    const char* to;
    int guardCalls;
  } cases[] = {
      {"/s4", "/s11", 7},           // 7 redirects, then a guard that lets it through
      {"/s3", "/s11", 8},           // the 8th redirect lands on the last stop
      {"/s0", "/s8", 8},            // the 8th target is used unchecked
      {"/a", "/a?from=b", 8},       // a loop ends after 8 rounds
      {"/lost", "/nowhere", 0},     // an unmatched target ends the rounds
      {"/outer/inner", "/s11", 1},  // the outer level's guards come first
  };
  for (const auto& test : cases) {
    // Each case counts from zero, because the guards captured this one map when the routes were
    // built.
    calls.clear();
    const RouteState guarded = applyGuards(app.routes, RouteState{QUrl(test.from), {}});
    EXPECT_EQ(guarded.uri.toString(), QString::fromUtf8(test.to)) << test.from;
    int total = 0;
    for (const auto& [path, n] : calls) total += n;
    EXPECT_EQ(total, test.guardCalls) << test.from;
  }
  EXPECT_NE(thrownBy([&] { applyGuards(app.routes, RouteState{QUrl("/bad"), {}}); }).find("Invalid route path"),
            std::string::npos);
}

// Follows one injector through its states: open for binds, committed, reopened, then linked to
// others. The steps build on each other, so their order matters.
TEST(Injector, BindsLookupsAndSubInjectors) {
  g_log.clear();
  auto root = std::make_shared<Injector>("root");
  root->addInstance<Session>(std::make_shared<Session>());
  root->addSingleton<ShellController>(make<ShellController>("singleton"));
  root->addLazySingleton<Store>([](Injector& i) {
    // The factory receives the injector and can look up what it depends on; here it finds the
    // instance bound above.
    EXPECT_FALSE(i.get<Session>().unlocked);
    return std::make_unique<Store>("lazy");
  });
  EXPECT_TRUE(g_log.empty());
  root->commit();
  // Committing creates the plain singleton at once, while the lazy one waits for its first lookup.
  EXPECT_EQ(g_log, std::vector<std::string>{"create singleton"});
  Store& store = root->get<Store>();
  // The second lookup must hand back the same object, and the single "create lazy" confirms that
  // the factory ran once.
  EXPECT_EQ(&store, &root->get<Store>());
  EXPECT_EQ(count("create lazy"), 1);

  EXPECT_NE(thrownBy([&] { root->get<PageController>(); }).find("unregistered type client::(anonymous namespace)::Notifier<2>"),
            std::string::npos);
  EXPECT_NE(thrownBy([&] { root->addInstance<int>(std::make_shared<int>(1)); }).find("after commit"), std::string::npos);
  EXPECT_NE(thrownBy([&] { root->commit(); }).find("already committed"), std::string::npos);
  // Reopens the injector for binds, which the checks above saw refused after commit. A type that
  // is already bound is still refused.
  root->uncommit();
  EXPECT_NE(thrownBy([&] { root->addInstance<Session>(std::make_shared<Session>()); }).find("already bound"),
            std::string::npos);

  // A feature resolves upward; the root finds the feature's binds; a page-like
  // injector that only searches the root finds both.
  auto feature = std::make_shared<Injector>("feature");
  feature->addInstance<int>(std::make_shared<int>(7));
  feature->addLazySingleton<PageController>([](Injector& i) {
    return std::make_unique<PageController>("page " + std::to_string(i.get<int>()) + i.get<Store>().name());
  });
  root->addInjector(feature, /*upward=*/true);
  root->commit();
  // The name shows where each part came from: 7 is the feature's own int, and "lazy" is the name
  // of the Store found upward in the root.
  EXPECT_EQ(root->get<PageController>().name(), "page 7lazy");
  Injector page;
  page.addInjector(root, /*upward=*/false);
  // The int is bound in the feature alone, so this lookup passes from the page through the root
  // and down into the feature.
  EXPECT_EQ(page.get<int>(), 7);
  EXPECT_TRUE(page.has<Store>());
  auto isolated = std::make_shared<Injector>("isolated");
  root->addInjector(isolated, /*upward=*/false);
  // Linked without the upward direction, the sub-injector does not see what the root binds.
  EXPECT_FALSE(isolated->has<Session>());
  // The new injector has the same name as the root above the feature, and that clash with an
  // ancestor is what gets refused.
  EXPECT_NE(thrownBy([&] { feature->addInjector(std::make_shared<Injector>("root"), true); }).find("ancestors"),
            std::string::npos);

  std::vector<std::string> handed;
  // The callback receives the instances the removed injector created, which gives the caller the
  // chance to dispose them. The cast to Logged holds because the one notifier made there is a
  // PageController.
  const auto removed = root->removeInjector("feature", [&](const Injector::Instance& instance) {
    handed.push_back(static_cast<Logged*>(qobject_cast<ChangeNotifier*>(instance.qobject))->name());
  });
  EXPECT_EQ(handed, std::vector<std::string>{"page 7lazy"});  // the bound int was not created here
  EXPECT_FALSE(root->has<int>());
  // Removing a name that is no longer linked gives null instead of failing, and the callback may
  // then be null.
  EXPECT_EQ(root->removeInjector("feature", nullptr), nullptr);
}

// A feature with one store, a path-less module mounted inside it, a feature mounted
// twice and a feature without binds.
struct Features {
  ModularBootstrap app;
  std::vector<QString> routes;
};
// Flattens the routes into text such as "/procedures [/procedures]", the path followed by the
// features that enclose it, so that a test can compare both at once.
Features features() {
  const FunctionalModule shared = createModule([](ModuleContext& m) {
    m.addInstance<Session>(std::make_shared<Session>());
    m.route("/shared", nullptr);
  });
  const FunctionalModule logbook = createModule(
      [shared](ModuleContext& m) {
        m.addLazySingleton<Store>(make<Store>("store"));
        m.module(shared);
        m.route("/", nullptr);
      },
      QStringLiteral("/procedures"));
  const FunctionalModule bare = createModule([](ModuleContext& m) { m.route("/", nullptr); }, QStringLiteral("/bare"));
  Features built{bootstrapModule(createModule([=](ModuleContext& m) {
                   // Mounted twice on purpose: the expected list in the test has its routes once.
                   m.module(logbook);
                   m.module(logbook);
                   m.module(bare);
                 })),
                 {}};
  for (const RoutePtr& route : built.app.routes.routes()) {
    built.routes.push_back(route->path + " [" + route->features.join(",") + "]");
  }
  return built;
}

TEST(Modules, FeaturesLiveWhileARouteHoldsThem) {
  g_log.clear();
  Features built = features();
  ModuleManager& manager = *built.app.manager;
  // "/shared" comes first because its module is mounted before logbook declares its own "/".
  // Having no path of its own, that module takes both the prefix and the feature of the one around
  // it.
  EXPECT_EQ(built.routes,
            (std::vector<QString>{"/procedures/shared [/procedures]", "/procedures [/procedures]", "/bare [/bare]"}));
  // The path-less module's bind is a root bind from the start.
  EXPECT_TRUE(manager.root().has<Session>());
  EXPECT_FALSE(manager.root().has<Store>());

  manager.enter("route-0", {"/procedures"});
  EXPECT_TRUE(g_log.empty());  // lazy: made at first lookup
  EXPECT_EQ(inject<Store>().name(), "store");
  // A second holder of the same feature, so the first one leaving must not end the store.
  manager.enter("outlet-1", {"/procedures"});
  manager.leave("route-0", {"/procedures"});
  EXPECT_EQ(count("dispose store"), 0);
  manager.leave("outlet-1", {"/procedures"});
  // Leaving again with a holder that is already gone has no effect: the store is still disposed
  // just once.
  manager.leave("outlet-1", {"/procedures"});
  EXPECT_EQ(count("dispose store"), 1);
  EXPECT_FALSE(manager.root().has<Store>());
  // The deletion is looked for after the flush, since it may be a deferred one.
  flush();
  EXPECT_EQ(count("delete store"), 1);

  // A path that names no feature is accepted along with the known ones. The store disposed before
  // does not come back; the next lookup creates a second one.
  manager.enter("route-2", {"/procedures", "/bare", "/unknown"});
  EXPECT_EQ(inject<Store>().name(), "store");
  EXPECT_EQ(count("create store"), 2);
  EXPECT_EQ(manager.holders("/bare"), QSet<QString>{"route-2"});
  // Ends one of the features this holder entered. The other stays held, so the count of disposed
  // stores remains 1.
  manager.leave("route-2", {"/bare"});
  EXPECT_TRUE(manager.holders("/bare").isEmpty());
  EXPECT_EQ(count("dispose store"), 1);
  // Ends what is still held, here the second store. The reference taken at the top of the test is
  // dangling from here on, and inject() has no application left to ask.
  built.app.manager.reset();
  EXPECT_EQ(count("delete store"), 2);
  EXPECT_NE(thrownBy([] { inject<Session>(); }).find("inject<client::(anonymous namespace)::Session>(): no Modular app "
                                                     "has been bootstrapped yet."),
            std::string::npos);
}

// Two nested scopes share one root injector and partly the same types, so each lookup shows which
// provider wins. The expected log lines fix creation in registration order, within each scope and
// from the outer to the inner one.
TEST(PageScopes, CreateInOrderAndProvideTheNearest) {
  g_log.clear();
  auto root = std::make_shared<Injector>("modular-root");
  root->addLazySingleton<Store>(make<Store>("store"));
  root->commit();
  ScopedHost outer(
      [](Scoped& s) {
        s.addChangeNotifier<ShellController>(make<ShellController>("outer shell"));
        s.addChangeNotifier<PageController>(make<PageController>("outer page"));
      },
      root);
  auto* inner = new ScopedHost(
      [](Scoped& s) {
        s.addChangeNotifier<ShellController>(make<ShellController>("inner shell"));
        s.addChangeNotifier<Store>(make<Store>("inner store"));
        s.addChangeNotifier<PageController>([](Injector& i) {
          // Both lookups find the page's own objects, made just before this one. The root binds a
          // Store too, but the nearer bind hides it.
          return std::make_unique<PageController>("page of " + i.get<ShellController>().name() + " and " +
                                                  i.get<Store>().name());
        });
      },
      root, &outer);
  auto* widget = new QWidget;
  inner->setContent(widget);
  EXPECT_EQ(g_log, (std::vector<std::string>{"create outer shell", "create outer page", "create inner shell",
                                             "create inner store", "create page of inner shell and inner store"}));
  EXPECT_EQ(read<ShellController>(widget).name(), "inner shell");
  // The lookup begins at the context itself, so a host finds the objects it provides.
  EXPECT_EQ(read<ShellController>(&outer).name(), "outer shell");
  EXPECT_EQ(count("create store"), 0);  // the root's own was never asked for

  int changes = 0;
  // The watcher is the context of the connection. Deleting it below must cut the connection while
  // the notifier lives on, which is why the count stays at 1.
  auto* watcher = new QObject(widget);
  PageController& watched = watch<PageController>(watcher, [&] { ++changes; });
  watched.notifyListeners();
  EXPECT_EQ(changes, 1);
  delete watcher;
  watched.notifyListeners();
  EXPECT_EQ(changes, 1);

  EXPECT_EQ(thrownBy([&] { read<int>(widget); }), "context.read<int>(): no scoped int provided.");
  EXPECT_EQ(thrownBy([&] { watch<int>(widget, [] {}); }), "context.watch<int>(): no scoped int provided.");
  // The host fails in its constructor, so the exception leaves no `twice` behind to destroy.
  EXPECT_EQ(thrownBy([&] {
              ScopedHost twice(
                  [](Scoped& s) {
                    s.addChangeNotifier<Store>(make<Store>("first"));
                    s.addChangeNotifier<Store>(make<Store>("second"));
                  },
                  root);
            }),
            "Scoped: type client::(anonymous namespace)::Notifier<0> registered more than once in the same route. "
            "Each page-scoped type must be unique.");

  g_log.clear();
  // Disposal runs in registration order but deletion in reverse, so the page object, built from
  // the other two, is deleted before them. All disposals come before the first deletion.
  delete inner;
  EXPECT_EQ(g_log, (std::vector<std::string>{"dispose inner shell", "dispose inner store",
                                             "dispose page of inner shell and inner store",
                                             "delete page of inner shell and inner store", "delete inner store",
                                             "delete inner shell"}));
}

// ---- Navigation over an application-shaped module

std::map<std::string, RouteState> g_built;  // the state each page was built with

// The object name is what the fixture's shown() searches for, and the recorded state lets a test
// check the parameters a page was built with. A page built again overwrites its earlier entry.
QWidget* page(const char* name, QWidget* parent, const RouteState& state) {
  g_built[name] = state;
  auto* label = new QLabel(QString::fromUtf8(name), parent);
  label->setObjectName(QString::fromUtf8(name));
  return label;
}
// Captures the bare pointer and not a copy of the text, so the name has to outlive the builder, as
// a string literal does.
PageBuilder pageNamed(const char* name) {
  return [name](QWidget* parent, const RouteState& state) { return page(name, parent, state); };
}

// A page with an outlet for the levels below it.
PageBuilder outletPage(const char* name) {
  // The outlet is a child of the page and goes with it, so nothing else has to keep the pointer.
  return [name](QWidget* parent, const RouteState& state) {
    g_built[name] = state;
    auto* page = new QWidget(parent);
    page->setObjectName(QString::fromUtf8(name));
    new RouterOutlet(page);
    return page;
  };
}

// The session guards the whole shell: locked, each page inside it leads to "/vault"; unlocked,
// "/vault" leads back to "/". The two guards test opposite values of the same flag, so they cannot
// send a navigation back and forth.
FunctionalModule applicationModule() {
  const FunctionalModule logbook = createModule(
      [](ModuleContext& m) {
        m.addLazySingleton<Store>(make<Store>("store"));
        m.route("/", pageNamed("journal"),
                {.provide = [](Scoped& s) { s.addChangeNotifier<PageController>(make<PageController>("journal")); }});
        m.route("/todo", pageNamed("todo"));
        m.route("/items/:id", outletPage("item"), {.children = [](ModuleContext& c) {
                                                    c.route("/:id", pageNamed("sub-item"));
                                                  }});
      },
      QStringLiteral("/procedures"));
  const FunctionalModule settings = createModule(
      [](ModuleContext& m) { m.route("/", pageNamed("settings")); }, QStringLiteral("/settings"));
  return createModule([=](ModuleContext& m) {
    m.addInstance<Session>(std::make_shared<Session>());
    m.route("/vault", pageNamed("vault"), {.guards = {[](const RouteState&) -> std::optional<QString> {
                                             if (inject<Session>().unlocked) return "/";
                                             return std::nullopt;
                                           }}});
    // Declared beside the shell and not inside it, so its own guard is reached even while the
    // session is locked.
    m.route("/broken", nullptr, {.guards = {[](const RouteState&) { return std::optional<QString>("http://[::1"); }}});
    m.route("/", outletPage("shell"),
            {.children =
                 [=](ModuleContext& c) {
                   // Matches when the shell has no segment left to hand down, and sends "/" on to
                   // the journal. The shell's guard, one level further out, is asked before this
                   // one.
                   c.route("/", nullptr, {.guards = {[](const RouteState&) { return std::optional<QString>("/procedures"); }}});
                   c.module(logbook);
                   c.module(settings);
                 },
             .guards = {[](const RouteState&) -> std::optional<QString> {
               if (!inject<Session>().unlocked) return "/vault";
               return std::nullopt;
             }},
             .provide = [](Scoped& s) { s.addChangeNotifier<ShellController>(make<ShellController>("shell")); }});
  });
}

class Navigation : public ::testing::Test {
 protected:
  // The logs are cleared before the application is built, since building it already navigates to
  // the initial path and creates pages.
  void SetUp() override {
    g_log.clear();
    g_built.clear();
    app_ = std::make_unique<ModularApp>(
        applicationModule(),
        [](QWidget* parent) { return new RouterView(ModularApp::routerConfigOf(parent), parent); },
        ScopeRegistration{}, QStringLiteral("/procedures"));
    app_->resize(400, 300);
    // A borrowed pointer, good for as long as the application lives; TearDown() ends that.
    delegate_ = ModularApp::routerConfigOf(app_->findChild<RouterView*>()).delegate.get();
  }
  void TearDown() override {
    app_.reset();
    flush();
  }

  // The page shown by that name (after the replaced ones are gone).
  QWidget* shown(const char* name) {
    // Replaced pages may still be waiting for deletion, and without the flush one of them could be
    // found by its name.
    flush();
    return app_->findChild<QWidget*>(QString::fromUtf8(name));
  }
  QString location() const { return delegate_->currentConfiguration()->uri.toString(); }

  std::unique_ptr<ModularApp> app_;
  ModularRouterDelegate* delegate_ = nullptr;
};

// The initial "/procedures" matches the shell first, whose guard answers "/vault"; that page's
// guard lets the locked session stay.
TEST_F(Navigation, TheGuardsKeepEveryPageBehindTheVault) {
  EXPECT_EQ(location(), "/vault");  // the initial route, sent on
  ASSERT_NE(shown("vault"), nullptr);
  EXPECT_EQ(count("create store"), 0);

  // Changing the flag does not move the application by itself. The guards read it at the next
  // navigation.
  inject<Session>().unlocked = true;
  navigate(shown("vault"), "/");  // shell, its "/" child redirects to the journal
  EXPECT_EQ(location(), "/procedures");
  QWidget* journal = shown("journal");
  ASSERT_NE(journal, nullptr);
  EXPECT_NE(shown("shell"), nullptr);
  EXPECT_EQ(shown("vault"), nullptr);
  EXPECT_EQ(read<PageController>(journal).name(), "journal");
  // The shell's scope is further out than the journal's, so the lookup climbs past the page's own
  // host, which has no ShellController.
  EXPECT_EQ(read<ShellController>(journal).name(), "shell");
  EXPECT_EQ(count("create store"), 0);
  EXPECT_EQ(inject<Store>().name(), "store");  // the top entry and the outlet's hold the feature

  // Unlocked, the vault sends on to the root, then to the journal; a root navigation
  // ends the old page's outlet too, so the logbook starts anew.
  delegate_->navigate("/vault");
  EXPECT_EQ(location(), "/procedures");
  EXPECT_EQ(count("dispose store"), 1);
  inject<Store>();
  EXPECT_EQ(count("create store"), 2);

  inject<Session>().unlocked = false;
  delegate_->navigate("/procedures/todo");
  EXPECT_EQ(location(), "/vault");
  // The second store goes with the second shell: being sent to the vault removes the shell and
  // with it the hold on the feature.
  EXPECT_EQ(count("dispose store"), 2);
  EXPECT_EQ(count("dispose shell"), 2);
  EXPECT_FALSE(app_->manager().root().has<Store>());
  EXPECT_EQ(shown("shell"), nullptr);
  // Needs no flush of its own, as shown() above has just made one.
  EXPECT_EQ(count("delete store"), 2);
}

// The counterpart of a root navigation: moves made from pages inside the shell are handled by its
// outlet, so the shell and the feature's store live on while the pages change.
TEST_F(Navigation, InsideTheShellTheModuleKeepsItsStores) {
  inject<Session>().unlocked = true;
  delegate_->navigate("/settings");  // the top entry does not hold the logbook
  int locationChanges = 0;
  // Registers a listener on the shell page itself, which would not be told anything further if the
  // shell were replaced.
  routeState(shown("shell"), [&] { ++locationChanges; });
  navigate(shown("settings"), "/procedures");
  QWidget* journal = shown("journal");
  ASSERT_NE(journal, nullptr);
  EXPECT_EQ(location(), "/procedures");
  EXPECT_EQ(locationChanges, 1);
  // Creates the store now, so that the counts below show it surviving the change of page.
  inject<Store>();

  navigate(journal, "todo");  // relative to "/procedures", handled by the shell's outlet
  EXPECT_EQ(location(), "/procedures/todo");
  EXPECT_EQ(routeState(shown("todo")).uri.path(), "/procedures/todo");
  EXPECT_EQ(locationChanges, 2);
  EXPECT_EQ(count("dispose journal"), 1);  // the page scope ends with its page
  EXPECT_EQ(shown("journal"), nullptr);
  EXPECT_EQ(count("delete journal"), 1);
  EXPECT_EQ(count("create shell"), 1);
  EXPECT_EQ(count("create store"), 1);
  EXPECT_EQ(count("dispose store"), 0);

  navigate(shown("todo"), "../items/7/8");
  EXPECT_EQ(g_built["sub-item"].params, (RouteParams{{"id", "8"}}));
  EXPECT_EQ(g_built["item"].params, (RouteParams{{"id", "7"}}));
  EXPECT_EQ(routeState(shown("sub-item")).params, (RouteParams{{"id", "8"}}));
  EXPECT_EQ(count("dispose store"), 0);

  // The platform reporting the nested location shown changes nothing.
  const std::string topKey = delegate_->stack().front().key.toStdString();
  delegate_->setNewRoutePath(RouteState{QUrl("/procedures/items/7/8"), {}});
  EXPECT_EQ(delegate_->stack().front().key.toStdString(), topKey);

  // At the root the same module starts anew.
  navigate(shown("shell"), "/procedures/todo");
  // The shell page lies outside its own outlet, so a navigation from it goes to the root and
  // replaces the top entry. The counts below follow from that: one store disposed, and a second
  // store and shell created.
  EXPECT_NE(delegate_->stack().front().key.toStdString(), topKey);
  EXPECT_EQ(count("dispose store"), 1);
  EXPECT_EQ(inject<Store>().name(), "store");
  EXPECT_EQ(count("create store"), 2);
  EXPECT_EQ(count("create shell"), 2);
}

TEST_F(Navigation, ShownPagesFadeInOverThePictureOfTheOldOne) {
  // The remaining tests leave the window hidden; this one waits until it is exposed before it
  // looks at fades.
  app_->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(app_.get()));
  inject<Session>().unlocked = true;
  const auto pictures = [&] {
    int n = 0;
    // A picture is recognised by its traits: exactly a QWidget and no subclass, without a name and
    // without children. The named test pages fall outside these terms.
    for (QWidget* child : app_->findChildren<QWidget*>()) n += QString(child->metaObject()->className()) == "QWidget" &&
                                                                child->objectName().isEmpty() && child->children().isEmpty();
    return n;
  };
  // Other widgets may fit the same description, so the checks compare with this starting count and
  // not with zero.
  const int before = pictures();
  // The page a navigator shows is the level around the route's page.
  const auto level = [](QWidget* page) {
    while (page && !qobject_cast<RouteLevelView*>(page)) page = page->parentWidget();
    return page;
  };
  navigate(shown("vault"), "/");  // a root navigation: the vault's picture stays under the shell
  QWidget* shell = level(shown("shell"));
  ASSERT_NE(shell, nullptr);
  EXPECT_NE(qobject_cast<QGraphicsOpacityEffect*>(shell->graphicsEffect()), nullptr);
  EXPECT_EQ(pictures(), before + 1);
  // Waits for both signs of the end, the effect taken off and the picture deleted, for at most 2
  // seconds.
  EXPECT_TRUE(QTest::qWaitFor([&] { return shell->graphicsEffect() == nullptr && pictures() == before; }, 2000));
  navigate(shown("journal"), "todo");  // inside the outlet, torn down while it fades
  QWidget* todo = level(shown("todo"));
  EXPECT_NE(todo->graphicsEffect(), nullptr);
  EXPECT_EQ(pictures(), before + 1);
  // A change of theme ends the fade at once: the picture under it shows the old theme.
  Theme& theme = Theme::instance();
  const ThemeMode mode = theme.mode();
  // Picks the opposite of the current theme, so that a change really takes place whichever one the
  // test starts with.
  theme.setMode(theme.isDark() ? ThemeMode::light : ThemeMode::dark);
  QCoreApplication::processEvents();
  // The picture may be deleted later, so its deferred delete has to be sent before the count is
  // taken.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(todo->graphicsEffect(), nullptr);
  EXPECT_EQ(pictures(), before);
  // The theme object is shared by the whole process, so the former mode is put back for the tests
  // that follow.
  theme.setMode(mode);
}

TEST_F(Navigation, FailuresAndUnknownLocations) {
  // Matches no route, so no guard is asked and the locked session does not lead to the vault.
  delegate_->navigate("/nowhere");
  QLabel* notFound = nullptr;
  flush();
  for (QLabel* label : app_->findChildren<QLabel*>()) {
    if (label->text() == "Route not found") notFound = label;
  }
  ASSERT_NE(notFound, nullptr);
  EXPECT_EQ(location(), "/nowhere");
  EXPECT_EQ(routeState(notFound).uri.toString(), "/nowhere");
  // The first 18 characters are exactly "Invalid route path"; the rest of the message depends on
  // the parser's own wording.
  EXPECT_EQ(thrownBy([&] { delegate_->navigate("/broken"); }).substr(0, 18), "Invalid route path");
  EXPECT_EQ(location(), "/nowhere");  // the failed navigation left the page in place
  EXPECT_NE(notFound, nullptr);

  // Has no parent, so a search up the tree finds neither a delegate nor an application. The first
  // two lookups fail with an error, while locationOf() reports nothing found by a value that tests
  // false.
  QWidget loose;
  EXPECT_EQ(thrownBy([&] { routeState(&loose); }), "context.routeState: no ModularRouterDelegate found in the tree.");
  EXPECT_EQ(thrownBy([&] { ModularApp::routerConfigOf(&loose); }),
            "ModularApp.routerConfigOf: no ModularApp ancestor found.");
  EXPECT_FALSE(locationOf(&loose));
}

}  // namespace
}  // namespace client
