// Navigation: the root delegate keeps the location shown at the top, `RouterView`
// shows its page, and each `RouterOutlet` inside a page shows the next level of the
// location in a navigator of its own. Every page shown holds the features of its
// route. Navigation replaces: each navigator holds one page, and a replaced page is
// deleted later, since the navigation often starts inside it.
#pragma once

#include <QtCore/qobject.h>
#include <QtCore/qpointer.h>
#include <QtWidgets/qwidget.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "router/module.h"
#include "router/routes.h"

namespace client {

class PageStack;

// How pages appear: they fade in over 150 ms (none under reduced motion).
struct CustomTransition {
  int milliseconds = 150;
};

class ModularRouterDelegate : public QObject {
  Q_OBJECT

 public:
  struct Entry {
    RouteState state;
    QString key;  // "route-" and a counter
    QStringList features;
  };

  ModularRouterDelegate(std::shared_ptr<const RouteCollection> routes, std::shared_ptr<ModuleManager> manager,
                        CustomTransition transition = {});
  ~ModularRouterDelegate() override;

  // The platform's location: ignored when it is the one shown (nested part included).
  void setNewRoutePath(const RouteState& state);
  // Leaves every entry, then shows the guarded location as the only one.
  void navigate(const QString& path);
  void navigate(const QUrl& uri);

  // The first entry's state, its uri replaced by the nested location when an outlet
  // reported one; nothing while nothing is shown.
  std::optional<RouteState> currentConfiguration() const;
  // The same with the parameters of every level matched, the inner winning.
  std::optional<RouteState> currentRouteState() const;
  void reportNestedLocation(const QUrl& uri);

  const std::vector<Entry>& stack() const { return stack_; }
  const std::shared_ptr<const RouteCollection>& routes() const { return routes_; }
  const std::shared_ptr<ModuleManager>& manager() const { return manager_; }
  const CustomTransition& transition() const { return transition_; }

 signals:
  void changed();
  // The entries were left and the stack emptied; the new one follows. Their pages go
  // now, so that what their outlets held is left before the new entry enters.
  void cleared();

 private:
  void show(RouteState state);

  std::shared_ptr<const RouteCollection> routes_;
  std::shared_ptr<ModuleManager> manager_;
  CustomTransition transition_;
  std::vector<Entry> stack_;
  int counter_ = 0;
  std::optional<QUrl> nested_;
};

struct RouterConfig {
  std::shared_ptr<ModularRouterDelegate> delegate;
  QUrl initialUri;
};

RouterConfig modularRouterConfig(RouteCollection routes, std::shared_ptr<ModuleManager> manager,
                                 const QString& initialRoute, CustomTransition transition = {});

// The top navigator: shows the delegate's page, starting at the initial location.
class RouterView : public QWidget {
  Q_OBJECT

 public:
  RouterView(const RouterConfig& config, QWidget* parent = nullptr);
  ~RouterView() override;

  ModularRouterDelegate& delegate() { return *delegate_; }

 private:
  void sync();

  std::shared_ptr<ModularRouterDelegate> delegate_;
  PageStack* pages_;
  bool syncing_ = false;
  bool dirty_ = false;
};

// One matched level shown: its route's page (inside its page scope) and what an
// outlet below needs to show the next level.
class RouteLevelView : public QWidget {
  Q_OBJECT

 public:
  RouteLevelView(RouteChain chain, std::size_t index, std::shared_ptr<Injector> injector, RouteParams inherited,
                 std::shared_ptr<const RouteCollection> routes, QUrl uri, CustomTransition transition,
                 QWidget* parent);

  const RouteChain& chain() const { return chain_; }
  std::size_t nextIndex() const { return index_ + 1; }
  const std::shared_ptr<Injector>& injector() const { return injector_; }
  const RouteParams& params() const { return params_; }
  const std::shared_ptr<const RouteCollection>& routes() const { return routes_; }
  const QUrl& uri() const { return uri_; }
  const CustomTransition& transition() const { return transition_; }

 private:
  RouteChain chain_;
  std::size_t index_;
  std::shared_ptr<Injector> injector_;
  RouteParams params_;
  std::shared_ptr<const RouteCollection> routes_;
  QUrl uri_;
  CustomTransition transition_;
};

// Placed by a page where its child pages appear: shows the level after the page's
// own, and navigates among the paths below that page keeping the features they share.
class RouterOutlet : public QWidget {
  Q_OBJECT

 public:
  explicit RouterOutlet(QWidget* parent = nullptr);
  ~RouterOutlet() override;

  // The nearest outlet above `context`, or null.
  static RouterOutlet* of(const QObject* context);

  // The path lies below the page that holds this outlet.
  bool handles(const QUrl& uri) const;
  bool handles(const QString& path) const { return handles(parseLocation(path)); }
  void navigate(const QUrl& uri);
  void navigate(const QString& path) { navigate(parseLocation(path)); }
  // The location shown, empty before the outlet is placed under a page.
  QUrl location() const;

  // Ends the entries: their features are left. The page goes when it is retired.
  void clearEntries();

 protected:
  bool event(QEvent* event) override;

 private:
  struct Entry {
    QUrl uri;
    QString key;  // "outlet-", this outlet's identity, "-" and a counter
    QStringList features;
  };
  void attach();
  Entry makeEntry(const QUrl& uri);
  QWidget* buildPage(const Entry& entry);

  QPointer<RouteLevelView> scope_;
  QPointer<ModularRouterDelegate> delegate_;
  std::shared_ptr<ModuleManager> manager_;
  PageStack* pages_;
  std::vector<Entry> entries_;
  int counter_ = 0;
};

// Navigates from `context`: a relative path is resolved against the location of the
// page around it; the nearest outlet takes the path when it handles it, else the root.
void navigate(const QObject* context, const QString& path);
// The location shown at the top (nested part and parameters included). With
// `onChange`, that runs (while `context` lives) at each change of location.
RouteState routeState(const QObject* context);
RouteState routeState(QObject* context, std::function<void()> onChange);
// The location of the page around `context`, or nothing outside any page.
std::optional<QUrl> locationOf(const QObject* context);

// The root of the routed application: bootstraps the module, keeps the router
// configuration, and shows `child` inside the application-wide page scope.
class ModularApp : public QWidget {
  Q_OBJECT

 public:
  using ChildBuilder = std::function<QWidget*(QWidget* parent)>;

  ModularApp(const FunctionalModule& module, const ChildBuilder& child, const ScopeRegistration& appScope = {},
             const QString& initialRoute = QStringLiteral("/"), CustomTransition transition = {},
             QWidget* parent = nullptr);
  ~ModularApp() override;

  static const RouterConfig& routerConfigOf(const QObject* context);
  const RouterConfig& routerConfig() const { return config_; }
  ModuleManager& manager() { return *bootstrap_.manager; }

 private:
  ModularBootstrap bootstrap_;
  RouterConfig config_;
};

}  // namespace client
