// Modules: a module's builder declares binds, sub-modules and routes. A module
// without a path binds into the root injector for the life of the process; a module
// with a path is a feature, whose binds go to an injector of its own that exists only
// while a route declared inside it is on screen.
#pragma once

#include <QtCore/qhash.h>
#include <QtCore/qobject.h>
#include <QtCore/qset.h>
#include <QtCore/qstring.h>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "router/injector.h"
#include "router/routes.h"

namespace client {

class ModuleContext;
using ModuleBuilder = std::function<void(ModuleContext& context)>;
// A bind waiting for its feature's injector.
using BindFunction = std::function<void(Injector& injector)>;

// A module: copies are the same module (mounting one twice counts once).
class FunctionalModule {
 public:
  FunctionalModule(ModuleBuilder builder, std::optional<QString> path = std::nullopt);

  const std::optional<QString>& path() const { return data_->path; }
  const ModuleBuilder& builder() const { return data_->builder; }
  const void* identity() const { return data_.get(); }

 private:
  struct Data {
    ModuleBuilder builder;
    std::optional<QString> path;
  };
  std::shared_ptr<const Data> data_;
};

FunctionalModule createModule(ModuleBuilder builder, std::optional<QString> path = std::nullopt);

// The root injector and the features: each feature's binds, and the route keys that
// currently hold it. Its injector is created when the first holder enters and
// disposed when the last one leaves.
class ModuleManager : public QObject {
 public:
  ModuleManager();
  ~ModuleManager() override;

  Injector& root() { return *root_; }
  const std::shared_ptr<Injector>& rootShared() const { return root_; }

  // The bind list replaces any earlier one; the holders stay.
  void registerFeature(const QString& path, std::vector<BindFunction> binds);
  void commitRoot() { root_->commit(); }
  void enter(const QString& routeKey, const QStringList& features);
  void leave(const QString& routeKey, const QStringList& features);

  // The route keys that hold the feature now.
  QSet<QString> holders(const QString& path) const;

 private:
  struct Feature {
    std::vector<BindFunction> binds;
    QSet<QString> holders;
  };
  void bindFeature(const QString& path, const Feature& feature);
  void disposeFeature(const QString& path);

  std::shared_ptr<Injector> root_;
  QHash<QString, Feature> features_;
};

struct ModularBootstrap {
  RouteCollection routes;
  std::shared_ptr<ModuleManager> manager;
};

// Route declaration options: the child routes (declared by a builder, which may also
// mount modules under the route), the guards in order, and the page scope.
// Every member has an initializer of its own: a designated initializer may leave any out.
struct RouteOptions {
  ModuleBuilder children{};
  std::vector<Guard> guards{};
  ScopeRegistration provide{};
};

class ModuleContext {
 public:
  template <class T>
  void addInstance(std::shared_ptr<T> value) {
    bind([value = std::move(value)](Injector& injector) { injector.addInstance<T>(value); });
  }
  template <class T, class Factory>
  void addSingleton(Factory factory) {
    bind([factory = std::move(factory)](Injector& injector) { injector.addSingleton<T>(factory); });
  }
  template <class T, class Factory>
  void addLazySingleton(Factory factory) {
    bind([factory = std::move(factory)](Injector& injector) { injector.addLazySingleton<T>(factory); });
  }

  // Mounts `module` here; a module already built is ignored.
  void module(const FunctionalModule& module);
  void route(const QString& path, PageBuilder builder, RouteOptions options = {});

 private:
  friend ModularBootstrap bootstrapModule(const FunctionalModule& root);
  ModuleContext() = default;
  void bind(BindFunction bind);

  std::vector<RoutePtr>* routes_ = nullptr;
  ModuleManager* manager_ = nullptr;
  std::shared_ptr<std::set<const void*>> built_;
  QStringList features_;
  QString basePath_;
  std::shared_ptr<std::vector<BindFunction>> featureBinds_;  // null outside a feature
};

// Builds the root module and its sub-modules, commits the root injector and makes it
// the one `inject` uses.
ModularBootstrap bootstrapModule(const FunctionalModule& root);

// The injector `inject` looks in: the last one bootstrapped, while it lives.
Injector* rootInjector();

template <class T>
T& inject() {
  Injector* root = rootInjector();
  if (!root) {
    throw RouterError("inject<" + typeName<T>().toStdString() +
                      ">(): no Modular app has been bootstrapped yet.");
  }
  return root->get<T>();
}

}  // namespace client
