// A small type-indexed injector: each type is bound to an instance, a singleton
// (created when the injector is committed) or a lazy singleton (created at its first
// lookup), made by a factory that receives the injector and looks its own
// dependencies up by type. Injectors nest: a lookup also searches the sub-injectors,
// and a sub-injector added with upward resolution also resolves from its parent.
#pragma once

#include <QtCore/qobject.h>
#include <QtCore/qstring.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <type_traits>
#include <typeindex>
#include <unordered_map>
#include <vector>

namespace client {

// A programming error of the router or the injector: a lookup of an unbound type, a
// misuse of an injector, a page scope or a navigation; never a user's error.
class RouterError : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

// The readable name of a type ("client::JournalController").
QString typeName(std::type_index type);
template <class T>
QString typeName() {
  return typeName(typeid(T));
}

class Injector {
 public:
  // One object an injector holds: the bound type, the object as that type, and the
  // object as a QObject when it is one.
  struct Instance {
    std::type_index type = typeid(void);
    std::shared_ptr<void> object;
    QObject* qobject = nullptr;
  };

  explicit Injector(QString tag = {});
  ~Injector();
  Injector(const Injector&) = delete;
  Injector& operator=(const Injector&) = delete;

  const QString& tag() const { return tag_; }

  // Binds T to an existing object.
  template <class T>
  void addInstance(std::shared_ptr<T> value) {
    Instance instance = wrap<T>(std::move(value));
    bind(typeid(T), Kind::instance, nullptr, std::move(instance));
  }
  // Binds T to the object that `factory(injector)` makes, a std::unique_ptr of T or of
  // a type derived from it: at commit, or at the first lookup for a lazy singleton.
  template <class T, class Factory>
  void addSingleton(Factory factory) {
    bind(typeid(T), Kind::singleton, maker<T>(std::move(factory)), {});
  }
  template <class T, class Factory>
  void addLazySingleton(Factory factory) {
    bind(typeid(T), Kind::lazy, maker<T>(std::move(factory)), {});
  }

  // Seals the binds and creates the singletons, the uncommitted sub-injectors' with
  // them; committing a committed injector fails. Uncommit reopens it for binds.
  void commit();
  void uncommit() { committed_ = false; }
  bool committed() const { return committed_; }

  // Adds a sub-injector, searched by every lookup in this one; with `upward`, it also
  // resolves what it lacks from this injector. A tag already used by this injector or
  // one of its ancestors fails.
  void addInjector(std::shared_ptr<Injector> sub, bool upward);
  // Removes the sub-injector tagged `tag`, handing every instance it created to
  // `onInstance` in creation order, and answers it (its objects live as long as the
  // answer does); null when there is none.
  std::shared_ptr<Injector> removeInjector(const QString& tag,
                                           const std::function<void(const Instance&)>& onInstance);

  // The object bound to T, created when needed; an unbound T fails with RouterError.
  template <class T>
  T& get() {
    return *static_cast<T*>(resolve(typeid(T)).object.get());
  }
  template <class T>
  std::shared_ptr<T> share() {
    return std::static_pointer_cast<T>(resolve(typeid(T)).object);
  }
  template <class T>
  bool has() const {
    return isBound(typeid(T));
  }
  // The instance bound to `type`, created when needed.
  const Instance& resolve(std::type_index type);
  bool isBound(std::type_index type) const;

  template <class T>
  static Instance wrap(std::shared_ptr<T> value) {
    Instance instance;
    instance.type = typeid(T);
    if constexpr (std::is_base_of_v<QObject, T>) instance.qobject = value.get();
    instance.object = std::move(value);
    return instance;
  }

 private:
  enum class Kind { instance, singleton, lazy };
  struct Bind {
    Kind kind = Kind::instance;
    std::function<Instance(Injector&)> make;
    Instance value;
    bool made = false;
    bool making = false;
  };

  template <class T, class Factory>
  static std::function<Instance(Injector&)> maker(Factory factory) {
    return [factory = std::move(factory)](Injector& injector) {
      auto made = factory(injector);
      using Made = typename decltype(made)::element_type;
      static_assert(std::is_base_of_v<T, Made>, "the factory must make a T");
      Instance instance;
      instance.type = typeid(T);
      if constexpr (std::is_base_of_v<QObject, Made>) instance.qobject = made.get();
      instance.object = std::shared_ptr<T>(std::move(made));
      return instance;
    };
  }

  void bind(std::type_index type, Kind kind, std::function<Instance(Injector&)> make, Instance value);
  // The bind for `type` here or in a sub-injector, with the injector that holds it.
  std::pair<Injector*, Bind*> findDown(std::type_index type);
  const Instance& make(Bind& bind);
  bool hasAncestorTag(const QString& tag) const;

  QString tag_;
  bool committed_ = false;
  std::unordered_map<std::type_index, Bind> binds_;
  std::vector<std::type_index> order_;    // declaration order
  std::vector<std::type_index> created_;  // creation order
  std::vector<std::shared_ptr<Injector>> subs_;
  Injector* parent_ = nullptr;  // set for a sub-injector that resolves upward
};

}  // namespace client
