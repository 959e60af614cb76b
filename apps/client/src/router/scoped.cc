/*
 * Creates a page's objects, lends them to the widgets below and ends them with the page. The
 * constructor turns the registrations into binds of an injector and resolves them one by one; a
 * lookup climbs from a widget through its parents, asking each host on the way. The destructor has
 * to keep a set order: dispose, widgets, objects.
 */
#include "router/scoped.h"

#include <QtWidgets/qboxlayout.h>

#include <set>

namespace client {

ScopedHost::ScopedHost(const ScopeRegistration& registration, std::shared_ptr<Injector> parent,
                       QWidget* parentWidget)
    : QWidget(parentWidget) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  Scoped scoped;
  if (registration) registration(scoped);
  specs_ = scoped.specs();
  std::set<std::type_index> seen;
  for (const ScopedSpec& spec : specs_) {
    // Checked before anything is bound, so a duplicate fails with no object created.
    if (!seen.insert(spec.type).second) {
      throw RouterError("Scoped: type " + spec.typeName.toStdString() +
                        " registered more than once in the same route. Each page-scoped type must be unique.");
    }
  }
  injector_ = std::make_shared<Injector>();
  if (parent) injector_->addInjector(std::move(parent), /*upward=*/false);
  for (const ScopedSpec& spec : specs_) spec.bind(*injector_);
  injector_->commit();
  // Asking for each lazy bind in turn is what creates the objects. It also lines provided_ up with
  // specs_ index by index, which disposeScope() relies on.
  for (const ScopedSpec& spec : specs_) {
    void* object = injector_->resolve(spec.type).object.get();
    provided_.push_back(Provided{spec.type, object, spec.listenable(object)});
  }
}

ScopedHost::~ScopedHost() {
  disposeScope();
  // The page goes before the objects it may still refer to.
  const QList<QWidget*> content = findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
  // Left to the QWidget base, the children would be deleted after this class's members, and so
  // after the objects.
  qDeleteAll(content);
  provided_.clear();
  injector_.reset();
}

void ScopedHost::setContent(QWidget* child) {
  child->setParent(this);
  layout()->addWidget(child);
}

void ScopedHost::disposeScope() {
  if (disposed_) return;
  disposed_ = true;
  for (std::size_t i = 0; i < provided_.size(); ++i) specs_[i].dispose(provided_[i].object);
}

std::pair<void*, Listenable*> ScopedHost::find(std::type_index type) const {
  for (const Provided& provided : provided_) {
    if (provided.type == type) return {provided.object, provided.listenable};
  }
  return {nullptr, nullptr};
}

namespace detail {

std::pair<void*, Listenable*> findScoped(const QObject* context, std::type_index type) {
  for (const QObject* at = context; at; at = at->parent()) {
    if (const auto* host = qobject_cast<const ScopedHost*>(at)) {
      // A host without the type is passed over and the climb goes on outward.
      if (const auto found = host->find(type); found.first) return found;
    }
  }
  return {nullptr, nullptr};
}

void missingScoped(const char* operation, const QString& type) {
  const std::string name = type.toStdString();
  throw RouterError(std::string("context.") + operation + "<" + name + ">(): no scoped " + name + " provided.");
}

}  // namespace detail
}  // namespace client
