// Page scopes: a page declares the objects (controllers) that live exactly as long as
// it does; `ScopedHost` creates them through an injector of its own that falls back
// to the root (and the features entered), and the widgets below look them up with
// `read` and `watch`, which walk the QObject parents up to the nearest provider.
#pragma once

#include <QtWidgets/qwidget.h>

#include <functional>
#include <memory>
#include <typeindex>
#include <type_traits>
#include <vector>

#include "router/change_notifier.h"
#include "router/injector.h"
#include "router/routes.h"

namespace client {

struct ScopedSpec {
  std::type_index type;
  QString typeName;
  // Binds the type in the page injector as a lazy singleton.
  std::function<void(Injector& injector)> bind;
  std::function<Listenable*(void* object)> listenable;
  std::function<void(void* object)> dispose;
};

class Scoped {
 public:
  // A change notifier of type T (derived from ChangeNotifier), made by
  // `create(injector)` as a std::unique_ptr; it is its own listenable and ends with
  // its `dispose`.
  template <class T, class Factory>
  void addChangeNotifier(Factory create) {
    static_assert(std::is_base_of_v<ChangeNotifier, T>, "a change notifier derives from ChangeNotifier");
    addListenable<T>(
        std::move(create), [](T& object) -> Listenable* { return &object; },
        [](T& object) { object.dispose(); });
  }
  // The general form: how an object tells its changes and how it ends.
  template <class T, class Factory, class ListenableOf, class Dispose>
  void addListenable(Factory create, ListenableOf listenableOf, Dispose dispose) {
    specs_.push_back(ScopedSpec{
        typeid(T), typeName<T>(),
        [create = std::move(create)](Injector& injector) { injector.addLazySingleton<T>(create); },
        [listenableOf = std::move(listenableOf)](void* object) -> Listenable* {
          return listenableOf(*static_cast<T*>(object));
        },
        [dispose = std::move(dispose)](void* object) { dispose(*static_cast<T*>(object)); }});
  }

  const std::vector<ScopedSpec>& specs() const { return specs_; }

 private:
  std::vector<ScopedSpec> specs_;
};

// Owns one page scope: creates its objects in registration order when constructed
// (an earlier one can be a constructor argument of a later one), provides them to
// the widgets inside, and disposes them in registration order when the page leaves.
class ScopedHost : public QWidget {
  Q_OBJECT

 public:
  ScopedHost(const ScopeRegistration& registration, std::shared_ptr<Injector> parent,
             QWidget* parentWidget = nullptr);
  ~ScopedHost() override;

  // Shows `child` filling the host.
  void setContent(QWidget* child);
  // Disposes every object once; they are deleted with the host.
  void disposeScope();
  Injector& injector() { return *injector_; }
  // The object of exactly `type` provided here and its listenable, or nulls.
  std::pair<void*, Listenable*> find(std::type_index type) const;

 private:
  struct Provided {
    std::type_index type;
    void* object;
    Listenable* listenable;
  };
  std::vector<ScopedSpec> specs_;
  std::vector<Provided> provided_;
  std::shared_ptr<Injector> injector_;
  bool disposed_ = false;
};

namespace detail {
// The nearest object of exactly `type` provided above `context` (itself included).
std::pair<void*, Listenable*> findScoped(const QObject* context, std::type_index type);
[[noreturn]] void missingScoped(const char* operation, const QString& type);
}  // namespace detail

// The nearest scoped T above `context`; fails with RouterError when none.
template <class T>
T& read(const QObject* context) {
  const auto [object, listenable] = detail::findScoped(context, typeid(T));
  if (!object) detail::missingScoped("read", typeName<T>());
  return *static_cast<T*>(object);
}

// The same, and `onChange` runs (while `context` lives) each time it notifies. Call it
// once per context: each call adds a connection.
template <class T, class OnChange>
T& watch(QObject* context, OnChange onChange) {
  const auto [object, listenable] = detail::findScoped(context, typeid(T));
  if (!object) detail::missingScoped("watch", typeName<T>());
  if (listenable) QObject::connect(listenable, &Listenable::changed, context, std::move(onChange));
  return *static_cast<T*>(object);
}

}  // namespace client
