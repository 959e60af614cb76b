/*
 * Runs module builders to collect routes and binds, then creates and disposes feature injectors as
 * route keys come and go. bootstrapModule starts with one ModuleContext; nested modules and child
 * routes work on copies of it, redirected to their own route list, path or bind list. Binds
 * outside a feature run on the root injector at once, while a feature's binds are stored by
 * registerFeature. Later, enter runs the stored binds for a first holder, and leave disposes the
 * injector after the last.
 */
#include "router/module.h"

#include <QtCore/qcoreapplication.h>

#include "router/change_notifier.h"

namespace client {
namespace {

// Not owned: bootstrapModule points it at its manager's root, and that manager's destructor clears
// it unless a later bootstrap has replaced it.
Injector* g_root = nullptr;

// Holds a disposed feature's injector until the event loop comes back: the
// navigation that disposed it may be running inside one of its objects.
class ReleaseLater : public QObject {
 public:
  ReleaseLater(std::shared_ptr<Injector> injector, QObject* parent)
      : QObject(parent), injector_(std::move(injector)) {}

 private:
  std::shared_ptr<Injector> injector_;
};

}  // namespace

FunctionalModule::FunctionalModule(ModuleBuilder builder, std::optional<QString> path)
    : data_(std::make_shared<const Data>(Data{std::move(builder), std::move(path)})) {}

FunctionalModule createModule(ModuleBuilder builder, std::optional<QString> path) {
  return FunctionalModule(std::move(builder), std::move(path));
}

ModuleManager::ModuleManager() : root_(std::make_shared<Injector>(QStringLiteral("modular-root"))) {}

ModuleManager::~ModuleManager() {
  if (g_root == root_.get()) g_root = nullptr;
  // Released features go before the root they resolved from.
  const QObjectList released = children();
  // These are the ReleaseLater objects still waiting. Left to ~QObject, they would go after the
  // members, root_ included.
  qDeleteAll(released);
}

// An injector already running is not rebuilt: the new list takes effect the next time a first
// holder enters.
void ModuleManager::registerFeature(const QString& path, std::vector<BindFunction> binds) {
  features_[path].binds = std::move(binds);
}

QSet<QString> ModuleManager::holders(const QString& path) const {
  const auto found = features_.find(path);
  return found == features_.end() ? QSet<QString>{} : found->holders;
}

void ModuleManager::enter(const QString& routeKey, const QStringList& features) {
  for (const QString& path : features) {
    const auto found = features_.find(path);
    if (found == features_.end()) continue;
    if (found->holders.isEmpty()) bindFeature(path, *found);
    // The bind may have entered other features; look the entry up again.
    features_[path].holders.insert(routeKey);
  }
}

void ModuleManager::leave(const QString& routeKey, const QStringList& features) {
  for (const QString& path : features) {
    const auto found = features_.find(path);
    // A key that does not hold the feature is skipped, so leaving twice with one key cannot
    // dispose the feature a second time.
    if (found == features_.end() || !found->holders.remove(routeKey)) continue;
    if (found->holders.isEmpty()) disposeFeature(path);
  }
}

void ModuleManager::bindFeature(const QString& path, const Feature& feature) {
  // A feature without binds gets no injector, though its holders are still counted.
  if (feature.binds.empty()) return;
  auto injector = std::make_shared<Injector>(path);
  for (const BindFunction& bind : feature.binds) bind(*injector);
  root_->uncommit();
  root_->addInjector(std::move(injector), /*upward=*/true);
  root_->commit();
}

void ModuleManager::disposeFeature(const QString& path) {
  std::shared_ptr<Injector> removed = root_->removeInjector(path, [](const Injector::Instance& instance) {
    if (auto* notifier = qobject_cast<ChangeNotifier*>(instance.qobject)) notifier->dispose();
  });
  if (!removed) return;
  // Without an application object there is no event loop to wait for, and the injector is released
  // on return.
  if (QCoreApplication::instance()) {
    (new ReleaseLater(std::move(removed), this))->deleteLater();
  }
}

void ModuleContext::bind(BindFunction bind) {
  if (featureBinds_) {
    featureBinds_->push_back(std::move(bind));
  } else {
    bind(manager_->root());
  }
}

void ModuleContext::module(const FunctionalModule& module) {
  // Recorded before the builder runs and shared by the context copies, so modules that mount each
  // other do not recurse forever.
  if (!built_->insert(module.identity()).second) return;
  if (!module.path()) {
    ModuleContext owned = *this;
    // Even inside a feature, a module without a path binds into the root; its routes still join
    // the feature around it.
    owned.featureBinds_ = nullptr;
    module.builder()(owned);
    return;
  }
  const QString featurePath = joinedPath(basePath_, *module.path());
  std::vector<RoutePtr> collected;
  ModuleContext feature = *this;
  feature.routes_ = &collected;
  feature.features_.append(featurePath);
  feature.basePath_ = featurePath;
  feature.featureBinds_ = std::make_shared<std::vector<BindFunction>>();
  module.builder()(feature);
  manager_->registerFeature(featurePath, *feature.featureBinds_);
  for (const RoutePtr& route : collected) {
    auto moved = std::make_shared<ModularRoute>(*route);
    // Adds this module's own path, not the full one: the enclosing module prefixes its part in its
    // own loop. For b inside a, b is added first, then a.
    moved->path = joinedPath(*module.path(), route->path);
    routes_->push_back(std::move(moved));
  }
}

void ModuleContext::route(const QString& path, PageBuilder builder, RouteOptions options) {
  auto route = std::make_shared<ModularRoute>();
  route->path = path;
  route->builder = std::move(builder);
  route->provide = std::move(options.provide);
  route->guards = std::move(options.guards);
  route->features = features_;
  if (options.children) {
    ModuleContext children = *this;
    children.routes_ = &route->children;
    children.basePath_ = joinedPath(basePath_, path);
    options.children(children);
  }
  routes_->push_back(std::move(route));
}

ModularBootstrap bootstrapModule(const FunctionalModule& root) {
  auto manager = std::make_shared<ModuleManager>();
  std::vector<RoutePtr> routes;
  ModuleContext context;
  context.routes_ = &routes;
  context.manager_ = manager.get();
  context.built_ = std::make_shared<std::set<const void*>>();
  // The root counts as built, so a sub-module that mounts it again is ignored.
  context.built_->insert(root.identity());
  root.builder()(context);
  manager->commitRoot();
  g_root = &manager->root();
  return ModularBootstrap{RouteCollection(std::move(routes)), std::move(manager)};
}

Injector* rootInjector() { return g_root; }

}  // namespace client
