/*
 * Keeps the current location and the widgets that show it in step. A navigation goes either to
 * ModularRouterDelegate::show, which replaces the root entry and signals RouterView, or to
 * RouterOutlet::navigate, which replaces the page of one nested level and reports its location to
 * the delegate. Both paths end in a RouteLevelView handed to a PageStack, which fades the new page
 * in and retires the old one. An entry's key names it both in the page stack and as a holder of
 * features in the ModuleManager, so an enter must be matched by a leave with the same key.
 */
#include "router/navigation.h"

#include <QtCore/qcoreevent.h>
#include <QtCore/qpropertyanimation.h>
#include <QtGui/qpainter.h>
#include <QtGui/qpixmap.h>
#include <QtWidgets/qboxlayout.h>
#include <QtWidgets/qgraphicseffect.h>
#include <QtWidgets/qlabel.h>

#include <algorithm>

#include "design_system/motion.h"
#include "design_system/theme.h"
#include "router/scoped.h"

namespace client {

// The pages of one navigator, keyed by entry, all filling it, the newest on top. A new
// page fades in over a picture of the page it replaces, so the replaced page itself
// can go at once: its objects are being disposed.
class PageStack : public QWidget {
 public:
  explicit PageStack(QWidget* parent) : QWidget(parent) {}

  // Null for an unknown key, and also for a page that was destroyed elsewhere, since the list
  // holds QPointers.
  QWidget* page(const QString& key) const {
    for (const auto& [pageKey, page] : pages_) {
      if (pageKey == key) return page;
    }
    return nullptr;
  }
  // Returns a copy, so a caller can retire pages while it walks the keys.
  QStringList keys() const {
    QStringList keys;
    for (const auto& [key, page] : pages_) keys.append(key);
    return keys;
  }

  void push(const QString& key, QWidget* page, int milliseconds) {
    const int duration = AppMotion::of(milliseconds);
    // Takes the picture that retire left, if there is one, and clears the member so that it serves
    // a single push. An outlet pushes before it retires, so there the picture is taken from the
    // top page instead.
    QPointer<QWidget> picture = std::exchange(picture_, nullptr);
    if (!picture && duration > 0) picture = pictureOf(top());
    // The effect is set before the page is shown, so the page never appears at full opacity before
    // its fade.
    if (picture && duration > 0) {
      fadeIn(page, duration, picture);
    } else {
      delete picture.data();
    }
    if (page->parentWidget() != this) page->setParent(this);
    page->setGeometry(rect());
    page->show();
    // The picture was created as a child of this stack too, so the page must be raised to lie over
    // it.
    page->raise();
    pages_.emplace_back(key, page);
  }

  // Takes the page off: its outlets leave their features and its scopes are disposed
  // now, the widgets are deleted later.
  void retire(const QString& key) {
    const auto found = std::find_if(pages_.begin(), pages_.end(), [&](const auto& entry) { return entry.first == key; });
    if (found == pages_.end()) return;
    QPointer<QWidget> page = found->second;
    // Worked out before the erase, which invalidates the iterator. In an outlet the successor is
    // already on top, so no second picture is taken.
    const bool wasTop = std::next(found) == pages_.end();
    pages_.erase(found);
    if (!page) return;
    // A page retired before its successor is pushed (a root navigation) leaves its
    // picture for the successor to fade in over.
    if (wasTop && !picture_ && !AppMotion::reduced()) picture_ = pictureOf(page);
    QList<QObject*> ends;
    // The search covers the whole subtree and lists a parent before what lies below it, which is
    // why reversing the list puts inner objects first.
    for (QObject* child : page->findChildren<QObject*>()) {
      if (qobject_cast<RouterOutlet*>(child) || qobject_cast<ScopedHost*>(child)) ends.append(child);
    }
    // The innermost end first, as a page's parts outlive what they hold.
    std::reverse(ends.begin(), ends.end());
    for (QObject* end : ends) {
      if (auto* outlet = qobject_cast<RouterOutlet*>(end)) {
        outlet->clearEntries();
      } else {
        static_cast<ScopedHost*>(end)->disposeScope();
      }
    }
    page->hide();
    page->deleteLater();
  }

  // The size hints follow the top page alone; pictures and pages being retired do not count.
  QSize sizeHint() const override {
    const QWidget* top = this->top();
    return top ? top->sizeHint() : QWidget::sizeHint();
  }
  QSize minimumSizeHint() const override {
    const QWidget* top = this->top();
    return top ? top->minimumSizeHint() : QWidget::minimumSizeHint();
  }

 protected:
  // No layout manages the pages, so they are resized by hand, together with pictures and retired
  // pages still awaiting deletion.
  void resizeEvent(QResizeEvent* event) override {
    QWidget::resizeEvent(event);
    for (QObject* child : children()) {
      if (child->isWidgetType()) static_cast<QWidget*>(child)->setGeometry(rect());
    }
  }

 private:
  class Picture : public QWidget {
   public:
    Picture(QPixmap pixmap, QWidget* parent) : QWidget(parent), pixmap_(std::move(pixmap)) {
      setAttribute(Qt::WA_TransparentForMouseEvents);
      // Painted in the old theme: under a page of the new one it would show through.
      connect(&Theme::instance(), &Theme::changed, this, [this] {
        hide();
        deleteLater();
      });
    }

   protected:
    // Drawn into the whole rectangle, so the picture stretches when the stack is resized during a
    // fade.
    void paintEvent(QPaintEvent*) override { QPainter(this).drawPixmap(rect(), pixmap_); }

   private:
    QPixmap pixmap_;
  };

  static void fadeIn(QWidget* page, int duration, QWidget* picture) {
    // The page owns the effect and the effect owns the animation, so removing the effect ends all
    // three parts of the fade together with the picture deleted beside it.
    auto* effect = new QGraphicsOpacityEffect(page);
    effect->setOpacity(0.0);
    page->setGraphicsEffect(effect);
    auto* animation = new QPropertyAnimation(effect, "opacity", effect);
    animation->setDuration(duration);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    // Queued: dropping the effect deletes the animation that is finishing. A change of
    // theme ends the fade at once, as the picture under it goes.
    const auto end = [page, picture = QPointer<QWidget>(picture)] {
      page->setGraphicsEffect(nullptr);
      delete picture.data();
    };
    // With the page as context, nothing runs on a page already destroyed. The picture is held by a
    // QPointer, as a change of theme may have deleted it first.
    QObject::connect(animation, &QPropertyAnimation::finished, page, end, Qt::QueuedConnection);
    QObject::connect(&Theme::instance(), &Theme::changed, effect, end, Qt::QueuedConnection);
    // A page destroyed in the middle of its fade never reaches the end handler, so its picture is
    // removed from here.
    QObject::connect(page, &QObject::destroyed, picture, [picture] { picture->deleteLater(); });
    animation->start();
  }

  QWidget* top() const { return pages_.empty() ? nullptr : pages_.back().second.data(); }

  // A picture of a page shown now, over it; null for a hidden one.
  QWidget* pictureOf(QWidget* page) {
    // A page also counts as hidden when an ancestor is, so a stack that is not on screen changes
    // pages without a fade.
    if (!page || !page->isVisible()) return nullptr;
    auto* picture = new Picture(page->grab(), this);
    picture->setGeometry(rect());
    picture->show();
    return picture;
  }

  // Oldest first, so the back is the top page.
  std::vector<std::pair<QString, QPointer<QWidget>>> pages_;
  // Set by retire and waiting for the next push; null otherwise.
  QPointer<QWidget> picture_;
};

namespace {

// The last level is enough, because ModuleContext::route stores on a route the full list of
// features around it, outermost first. A location that matches nothing has no features.
QStringList featuresOf(const RouteCollection& routes, const QUrl& uri) {
  const std::optional<RouteChain> chain = routes.match(uri);
  return chain ? chain->back().route->features : QStringList{};
}

template <class T>
T* nearest(const QObject* context) {
  // Starts at the context itself, so an object of the wanted type finds itself.
  for (const QObject* at = context; at; at = at->parent()) {
    if (auto* found = qobject_cast<const T*>(at)) return const_cast<T*>(found);
  }
  return nullptr;
}

ModularRouterDelegate& delegateOf(const QObject* context, const char* operation) {
  auto* view = nearest<RouterView>(context);
  if (!view) {
    throw RouterError(std::string("context.") + operation + ": no ModularRouterDelegate found in the tree.");
  }
  return view->delegate();
}

void fill(QWidget* parent, QWidget* child) {
  auto* layout = new QVBoxLayout(parent);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(child);
}

}  // namespace

// ---- ModularRouterDelegate

ModularRouterDelegate::ModularRouterDelegate(std::shared_ptr<const RouteCollection> routes,
                                             std::shared_ptr<ModuleManager> manager, CustomTransition transition)
    : routes_(std::move(routes)), manager_(std::move(manager)), transition_(transition) {}

// The manager is shared and may outlive the delegate, so the holders have to be taken out here.
ModularRouterDelegate::~ModularRouterDelegate() {
  for (const Entry& entry : stack_) manager_->leave(entry.key, entry.features);
}

void ModularRouterDelegate::setNewRoutePath(const RouteState& state) {
  const std::optional<RouteState> current = currentConfiguration();
  // Compares the location as requested, before any guard has run, with the one shown after guards.
  if (current && current->uri == state.uri) return;
  show(state);
}

void ModularRouterDelegate::navigate(const QString& path) { navigate(parseLocation(path)); }

void ModularRouterDelegate::navigate(const QUrl& uri) { show(RouteState{uri, {}}); }

void ModularRouterDelegate::show(RouteState state) {
  // Guards first: one that fails (a malformed redirect) leaves the page shown in place.
  RouteState guarded = applyGuards(*routes_, RouteState{state.uri, {}});
  // Otherwise currentConfiguration would lay the old outlet's location over the new entry.
  nested_.reset();
  // The old entries leave before the new one enters: a feature they share starts anew.
  const std::vector<Entry> old = std::exchange(stack_, {});
  for (const Entry& entry : old) manager_->leave(entry.key, entry.features);
  // Runs RouterView::sync while the stack is empty, so the old page is retired and its outlets
  // leave their features as well.
  emit cleared();
  // The counter gives a fresh key even for the same location: "route-0" is followed by "route-1",
  // so RouterView builds a new page instead of keeping the old.
  Entry entry{std::move(guarded), QStringLiteral("route-%1").arg(counter_++), {}};
  entry.features = featuresOf(*routes_, entry.state.uri);
  stack_.push_back(entry);
  // Comes before the changed signal, so the feature injectors exist when RouterView builds the
  // page that resolves from them.
  manager_->enter(entry.key, entry.features);
  emit changed();
}

std::optional<RouteState> ModularRouterDelegate::currentConfiguration() const {
  if (stack_.empty()) return std::nullopt;
  RouteState state = stack_.front().state;
  if (nested_) state.uri = *nested_;
  return state;
}

std::optional<RouteState> ModularRouterDelegate::currentRouteState() const {
  std::optional<RouteState> state = currentConfiguration();
  if (!state) return state;
  if (const std::optional<RouteChain> chain = routes_->match(state->uri)) {
    RouteParams params;
    for (const RouteLevel& level : *chain) params.insert(level.params);
    state->params = params;
  }
  return state;
}

void ModularRouterDelegate::reportNestedLocation(const QUrl& uri) {
  if (nested_ && *nested_ == uri) return;
  nested_ = uri;
  // RouterView::sync runs on this too, but the root entry keeps its key and so its page stays; the
  // signal matters to listeners such as those of routeState.
  emit changed();
}

RouterConfig modularRouterConfig(RouteCollection routes, std::shared_ptr<ModuleManager> manager,
                                 const QString& initialRoute, CustomTransition transition) {
  return RouterConfig{
      std::make_shared<ModularRouterDelegate>(std::make_shared<const RouteCollection>(std::move(routes)),
                                              std::move(manager), transition),
      parseLocation(initialRoute)};
}

// ---- RouterView

RouterView::RouterView(const RouterConfig& config, QWidget* parent)
    : QWidget(parent), delegate_(config.delegate), pages_(new PageStack(this)) {
  fill(this, pages_);
  connect(delegate_.get(), &ModularRouterDelegate::changed, this, &RouterView::sync);
  connect(delegate_.get(), &ModularRouterDelegate::cleared, this, &RouterView::sync);
  if (delegate_->stack().empty()) {
    // The signals are connected by now, so this call builds the first page through sync. A
    // delegate that already has an entry emits nothing, hence the direct call below.
    delegate_->setNewRoutePath(RouteState{config.initialUri, {}});
  } else {
    sync();
  }
}

// Left to ~QWidget, the pages would go only after the delegate_ member had been released.
RouterView::~RouterView() {
  // The pages go while the delegate they may refer to lives.
  delete pages_;
}

void RouterView::sync() {
  // Building or retiring a page can navigate and so call back into here. The inner call just
  // leaves a mark, and the outer loop goes round again with the new stack.
  if (syncing_) {
    dirty_ = true;
    return;
  }
  syncing_ = true;
  do {
    dirty_ = false;
    // A copy, because a navigation during the loop replaces the delegate's own list.
    const std::vector<ModularRouterDelegate::Entry> stack = delegate_->stack();
    for (const auto& entry : stack) {
      if (pages_->page(entry.key)) continue;
      QWidget* page;
      if (std::optional<RouteChain> chain = delegate_->routes()->match(entry.state.uri)) {
        page = new RouteLevelView(std::move(*chain), 0, delegate_->manager()->rootShared(), {}, delegate_->routes(),
                                  entry.state.uri, delegate_->transition(), pages_);
      } else {
        auto* notFound = new QLabel(QStringLiteral("Route not found"), pages_);
        notFound->setTextFormat(Qt::PlainText);
        notFound->setAlignment(Qt::AlignCenter);
        page = notFound;
      }
      pages_->push(entry.key, page, delegate_->transition().milliseconds);
      // Say the page of route-0 navigates while it is built: it is still pushed, then the next
      // round builds route-1 from a fresh copy of the stack and retires route-0.
      if (dirty_) break;  // the page navigated while it was built
    }
    // In a do-while loop this jumps to the condition, which holds, so nothing is retired on the
    // strength of an outdated copy.
    if (dirty_) continue;
    for (const QString& key : pages_->keys()) {
      const bool kept = std::any_of(stack.begin(), stack.end(), [&](const auto& entry) { return entry.key == key; });
      if (!kept) pages_->retire(key);
    }
  } while (dirty_);
  syncing_ = false;
}

// ---- RouteLevelView

RouteLevelView::RouteLevelView(RouteChain chain, std::size_t index, std::shared_ptr<Injector> injector,
                               RouteParams inherited, std::shared_ptr<const RouteCollection> routes, QUrl uri,
                               CustomTransition transition, QWidget* parent)
    : QWidget(parent),
      chain_(std::move(chain)),
      index_(index),
      injector_(std::move(injector)),
      params_(std::move(inherited)),
      routes_(std::move(routes)),
      uri_(std::move(uri)),
      transition_(transition) {
  const RouteLevel& level = chain_.at(index_);
  // Adds this level's parameters to those of the levels above; an outlet in the page passes the
  // sum on to the next level.
  params_.insert(level.params);
  const RouteState state{uri_, params_};
  QWidget* holder = this;
  ScopedHost* host = nullptr;
  // The scope host becomes the parent given to the builder, so the page is built inside its scope.
  if (level.route->provide) holder = host = new ScopedHost(level.route->provide, injector_, this);
  // This view already has its parent, so code in the builder can find the router and location by
  // walking up from the holder. A missing builder, or one that returns null, gives an empty page.
  QWidget* page = level.route->builder ? level.route->builder(holder, state) : nullptr;
  if (!page) page = new QWidget(holder);
  if (host) {
    host->setContent(page);
    fill(this, host);
  } else {
    fill(this, page);
  }
}

// ---- RouterOutlet

RouterOutlet::RouterOutlet(QWidget* parent) : QWidget(parent), pages_(new PageStack(this)) {
  fill(this, pages_);
  // Succeeds at once when the parent already lies inside a page. An outlet built without such a
  // parent tries again on ParentChange.
  attach();
}

RouterOutlet::~RouterOutlet() {
  clearEntries();
  delete pages_;
}

RouterOutlet* RouterOutlet::of(const QObject* context) { return nearest<RouterOutlet>(context); }

bool RouterOutlet::event(QEvent* event) {
  if (event->type() == QEvent::ParentChange) attach();
  return QWidget::event(event);
}

void RouterOutlet::attach() {
  // Attaches once: while that page lives, a later change of parent does not move the outlet to
  // another.
  if (scope_) return;
  scope_ = nearest<RouteLevelView>(parent());
  if (!scope_) return;
  // Outside a RouterView both members stay null; the outlet then shows pages but holds no features
  // and reports no location.
  if (auto* view = nearest<RouterView>(scope_)) {
    delegate_ = &view->delegate();
    manager_ = view->delegate().manager();
  }
  // Starts with the location of the page around it, so a deep link fills level after level as each
  // page places its outlet.
  Entry entry = makeEntry(scope_->uri());
  // Entered before the page is built, since the page may resolve objects from these features.
  if (manager_) manager_->enter(entry.key, entry.features);
  entries_.push_back(entry);
  pages_->push(entry.key, buildPage(entry), scope_->transition().milliseconds);
}

RouterOutlet::Entry RouterOutlet::makeEntry(const QUrl& uri) {
  // The address in hexadecimal keeps outlets apart among a feature's holders, and the counter
  // keeps apart the successive entries of one outlet.
  const QString key = QStringLiteral("outlet-%1-%2").arg(quintptr(this), 0, 16).arg(counter_++);
  return Entry{uri, key, featuresOf(*scope_->routes(), uri)};
}

QWidget* RouterOutlet::buildPage(const Entry& entry) {
  std::optional<RouteChain> chain = scope_->routes()->match(entry.uri);
  // The location may end at the page that holds this outlet. With nextIndex 1, a chain of one
  // level gives an empty page and a chain of two shows its second level.
  if (!chain || chain->size() <= scope_->nextIndex()) return new QWidget(pages_);
  return new RouteLevelView(std::move(*chain), scope_->nextIndex(), scope_->injector(), scope_->params(),
                            scope_->routes(), entry.uri, scope_->transition(), pages_);
}

bool RouterOutlet::handles(const QUrl& uri) const {
  if (!scope_) return false;
  const std::optional<RouteChain> chain = scope_->routes()->match(uri);
  const std::size_t index = scope_->nextIndex();
  if (!chain || chain->size() <= index) return false;
  // The levels above must be the very same routes. For an outlet in the page of A, a chain of A
  // and C is handled, but D and C is not, nor is A alone, which fails the size check above.
  for (std::size_t i = 0; i < index; ++i) {
    if ((*chain)[i].route != scope_->chain()[i].route) return false;
  }
  return true;
}

void RouterOutlet::navigate(const QUrl& uri) {
  if (!scope_) throw RouterError("RouterOutlet.navigate: the outlet is not inside a routed page.");
  Entry entry = makeEntry(uri);
  // The new entry enters before the old ones leave: the features they share live on.
  if (manager_) manager_->enter(entry.key, entry.features);
  const std::vector<Entry> old = std::exchange(entries_, {entry});
  // Pushed while the old page is still on top, so that page can supply the picture for the fade.
  pages_->push(entry.key, buildPage(entry), scope_->transition().milliseconds);
  for (const Entry& gone : old) {
    if (manager_) manager_->leave(gone.key, gone.features);
    pages_->retire(gone.key);
  }
  // Reported last, so listeners run when the old page is already retired and its features are
  // left.
  if (delegate_) delegate_->reportNestedLocation(entries_.front().uri);
}

QUrl RouterOutlet::location() const { return entries_.empty() ? QUrl() : entries_.front().uri; }

void RouterOutlet::clearEntries() {
  // Emptied first, so a second call finds nothing to leave: retire calls this, and the destructor
  // calls it again later.
  const std::vector<Entry> old = std::exchange(entries_, {});
  if (!manager_) return;
  for (const Entry& entry : old) manager_->leave(entry.key, entry.features);
}

// ---- Navigation from a widget

void navigate(const QObject* context, const QString& path) {
  // Outside any page, a relative path is resolved against "/".
  const QUrl target = resolveRoute(path, locationOf(context).value_or(QUrl(QStringLiteral("/"))));
  // The search goes up through parents, so a widget beside an outlet, in the page that holds it,
  // does not find that outlet.
  if (RouterOutlet* outlet = RouterOutlet::of(context); outlet && outlet->handles(target)) {
    outlet->navigate(target);
    return;
  }
  delegateOf(context, "navigate").navigate(target);
}

RouteState routeState(const QObject* context) {
  return delegateOf(context, "routeState").currentRouteState().value_or(RouteState{});
}

RouteState routeState(QObject* context, std::function<void()> onChange) {
  ModularRouterDelegate& delegate = delegateOf(context, "routeState");
  // The callback is not run for the present state, which the return value gives instead.
  QObject::connect(&delegate, &ModularRouterDelegate::changed, context, std::move(onChange));
  return delegate.currentRouteState().value_or(RouteState{});
}

std::optional<QUrl> locationOf(const QObject* context) {
  // This is the location the page was built for. If it was built for /a/x and its outlet then
  // moves to /a/y, a widget in the outer page still gets /a/x.
  if (const auto* scope = nearest<RouteLevelView>(context)) return scope->uri();
  return std::nullopt;
}

// ---- ModularApp

ModularApp::ModularApp(const FunctionalModule& module, const ChildBuilder& child, const ScopeRegistration& appScope,
                       const QString& initialRoute, CustomTransition transition, QWidget* parent)
    : QWidget(parent),
      bootstrap_(bootstrapModule(module)),
      config_(modularRouterConfig(bootstrap_.routes, bootstrap_.manager, initialRoute, transition)) {
  // The host is a child of this widget before the child builder runs, so that builder can already
  // call routerConfigOf on its parent.
  auto* host = new ScopedHost(appScope, bootstrap_.manager->rootShared(), this);
  fill(this, host);
  if (QWidget* content = child ? child(host) : nullptr) host->setContent(content);
}

ModularApp::~ModularApp() {
  // The widgets go first: their outlets and scopes leave the features that the
  // delegate and the manager hold.
  const QList<QWidget*> content = findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
  // Without this they would be deleted by ~QWidget, after config_ and bootstrap_ had been
  // destroyed.
  qDeleteAll(content);
}

const RouterConfig& ModularApp::routerConfigOf(const QObject* context) {
  const auto* app = nearest<ModularApp>(context);
  if (!app) throw RouterError("ModularApp.routerConfigOf: no ModularApp ancestor found.");
  return app->config_;
}

}  // namespace client
