/*
 * Stores binds by type and turns them into objects. Binding fills a table, commit() seals it and
 * makes the plain singletons, and a lookup searches an injector with its sub-injectors, then its
 * parents, until it finds a bind, which the owning injector makes if needed. created_ records the
 * order of making, which the destructor and removeInjector() rely on.
 */
#include "router/injector.h"

#include <cxxabi.h>

#include <algorithm>
#include <cstdlib>

namespace client {

QString typeName(std::type_index type) {
  int status = 0;
  char* readable = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
  QString name = QString::fromUtf8(status == 0 && readable ? readable : type.name());
  std::free(readable);
  return name;
}

Injector::Injector(QString tag) : tag_(std::move(tag)) {}

Injector::~Injector() {
  // Sub-injectors first (their objects may use ours), then ours, newest first.
  subs_.clear();
  // Going backwards lets an object go before the ones its factory looked up. Values given to
  // addInstance() are not in created_ and go with binds_.
  for (auto type = created_.rbegin(); type != created_.rend(); ++type) binds_[*type].value = {};
}

void Injector::bind(std::type_index type, Kind kind, std::function<Instance(Injector&)> make,
                    Instance value) {
  if (committed_) {
    throw RouterError("Injector " + tag_.toStdString() + ": cannot bind " +
                      typeName(type).toStdString() + " after commit.");
  }
  if (binds_.count(type)) {
    throw RouterError("Injector " + tag_.toStdString() + ": " + typeName(type).toStdString() +
                      " is already bound.");
  }
  Bind& added = binds_[type];
  added.kind = kind;
  added.make = std::move(make);
  added.made = kind == Kind::instance;
  added.value = std::move(value);
  order_.push_back(type);
}

void Injector::commit() {
  if (committed_) throw RouterError("Injector " + tag_.toStdString() + " is already committed.");
  // Set before the factories below run, so that one of them cannot add binds while order_ is being
  // walked.
  committed_ = true;
  for (const auto& sub : subs_) {
    if (!sub->committed_) sub->commit();
  }
  for (const std::type_index& type : order_) {
    Bind& bind = binds_[type];
    // May be made already by an earlier factory: with A bound before B and A needing B, B is made
    // during A's turn and skipped at its own.
    if (bind.kind == Kind::singleton && !bind.made) make(bind);
  }
}

bool Injector::hasAncestorTag(const QString& tag) const {
  for (const Injector* at = this; at; at = at->parent_) {
    if (at->tag_ == tag) return true;
  }
  return false;
}

void Injector::addInjector(std::shared_ptr<Injector> sub, bool upward) {
  if (!sub->tag_.isEmpty() && hasAncestorTag(sub->tag_)) {
    throw RouterError("Injector " + sub->tag_.toStdString() + " is already among the ancestors.");
  }
  if (upward) sub->parent_ = this;
  subs_.push_back(std::move(sub));
}

std::shared_ptr<Injector> Injector::removeInjector(
    const QString& tag, const std::function<void(const Instance&)>& onInstance) {
  const auto found = std::find_if(subs_.begin(), subs_.end(),
                                  [&](const auto& sub) { return sub->tag_ == tag; });
  if (found == subs_.end()) return nullptr;
  std::shared_ptr<Injector> removed = std::move(*found);
  subs_.erase(found);
  removed->parent_ = nullptr;
  if (onInstance) {
    // Hands over only what the factories made, not the instances the injector was given.
    for (const std::type_index& type : removed->created_) onInstance(removed->binds_[type].value);
  }
  return removed;
}

std::pair<Injector*, Injector::Bind*> Injector::findDown(std::type_index type) {
  if (const auto found = binds_.find(type); found != binds_.end()) return {this, &found->second};
  for (const auto& sub : subs_) {
    if (const auto found = sub->findDown(type); found.second) return found;
  }
  return {nullptr, nullptr};
}

bool Injector::isBound(std::type_index type) const {
  for (Injector* at = const_cast<Injector*>(this); at; at = at->parent_) {
    if (at->findDown(type).second) return true;
  }
  return false;
}

const Injector::Instance& Injector::resolve(std::type_index type) {
  for (Injector* at = this; at; at = at->parent_) {
    // The owner makes the object, so the factory resolves its dependencies from the injector where
    // the type was bound, not from where the lookup began.
    if (const auto [owner, bind] = at->findDown(type); bind) return owner->make(*bind);
  }
  throw RouterError("Injector " + tag_.toStdString() + ": unregistered type " +
                    typeName(type).toStdString() + ".");
}

const Injector::Instance& Injector::make(Bind& bind) {
  if (bind.made) return bind.value;
  // A second entry while the factory runs means the object needs itself: A looks up B, whose
  // factory looks up A. The flag is reset on a throw, so a later lookup can try again.
  if (bind.making) throw RouterError("Injector " + tag_.toStdString() + ": dependency cycle.");
  bind.making = true;
  try {
    Instance made = bind.make(*this);
    bind.making = false;
    bind.value = std::move(made);
  } catch (...) {
    bind.making = false;
    throw;
  }
  bind.made = true;
  created_.push_back(bind.value.type);
  return bind.value;
}

}  // namespace client
