/*
 * Gives a widget a chosen accessibility role by way of dynamic properties. setAccessibleNode
 * registers a factory with Qt and stores the role and the leaf flag on the widget; when Qt asks
 * for an interface, the factory builds one from these properties. The role and the flag are read
 * once, at that moment, so they must be set before the interface is made, while the selected,
 * ticked and value properties are read afresh on each query.
 */
#include "design_system/accessible_node.h"

#include <QtGui/qaccessible.h>
#include <QtWidgets/qabstractbutton.h>
#include <QtWidgets/qaccessiblewidget.h>

namespace client {
namespace {

constexpr const char* roleProperty = "veldrinNodeRole";
constexpr const char* leafProperty = "veldrinNodeLeaf";

QAccessible::Role qtRole(NodeRole role) {
  switch (role) {
    case NodeRole::button: return QAccessible::Button;
    case NodeRole::checkBox: return QAccessible::CheckBox;
    case NodeRole::toggle: return QAccessible::CheckBox;
    case NodeRole::heading: return QAccessible::Heading;
    case NodeRole::group: return QAccessible::Grouping;
    case NodeRole::tabList: return QAccessible::PageTabList;
    case NodeRole::radio: return QAccessible::RadioButton;
  }
  // Reached only by a number outside the enum, which can happen as the role comes back from a
  // property as a plain int.
  return QAccessible::Client;
}

class NodeAccessible : public QAccessibleWidget {
 public:
  NodeAccessible(QWidget* widget, NodeRole role)
      : QAccessibleWidget(widget, qtRole(role)), leaf_(widget->property(leafProperty).toBool()) {}

  QAccessible::State state() const override {
    QAccessible::State state = QAccessibleWidget::state();
    const QVariant selected = widget()->property("selected");
    // A property never set gives an invalid variant, so the widget is not announced as selectable
    // at all; one set to false is announced as selectable but not selected.
    if (selected.isValid()) {
      state.selectable = true;
      state.selected = selected.toBool();
    }
    const QVariant checked = widget()->property("ticked");
    if (checked.isValid()) {
      state.checkable = true;
      state.checked = checked.toBool();
    }
    return state;
  }
  QString text(QAccessible::Text kind) const override {
    if (kind == QAccessible::Value) return widget()->property("nodeValue").toString();
    return QAccessibleWidget::text(kind);
  }
  // This, child() and indexOfChild() must agree on the leaf flag, or a screen reader would find
  // children that the count denies.
  int childCount() const override { return leaf_ ? 0 : QAccessibleWidget::childCount(); }
  QAccessibleInterface* child(int index) const override {
    return leaf_ ? nullptr : QAccessibleWidget::child(index);
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    return leaf_ ? -1 : QAccessibleWidget::indexOfChild(child);
  }
  QStringList actionNames() const override {
    if (qobject_cast<QAbstractButton*>(widget()) == nullptr) return QAccessibleWidget::actionNames();
    return {QAccessibleActionInterface::pressAction()};
  }
  void doAction(const QString& name) override {
    auto* button = qobject_cast<QAbstractButton*>(widget());
    if (button != nullptr && name == QAccessibleActionInterface::pressAction()) {
      // A press on a disabled button is used up here and does not go on to the base class.
      if (button->isEnabled()) button->click();
      return;
    }
    QAccessibleWidget::doAction(name);
  }

 private:
  bool leaf_;
};

QAccessibleInterface* nodeFactory(const QString&, QObject* object) {
  auto* widget = qobject_cast<QWidget*>(object);
  if (widget == nullptr) return nullptr;
  const QVariant role = widget->property(roleProperty);
  // Null lets Qt go on to its other factories, so widgets without the role property keep their
  // usual interface.
  if (!role.isValid()) return nullptr;
  return new NodeAccessible(widget, static_cast<NodeRole>(role.toInt()));
}

}  // namespace

void setAccessibleNode(QWidget* widget, NodeRole role, bool hideChildren) {
  // A function's static is initialised once, so the factory is installed on the first call only;
  // the comma expression merely yields a value to store.
  static const bool installed = (QAccessible::installFactory(nodeFactory), true);
  (void)installed;
  widget->setProperty(roleProperty, static_cast<int>(role));
  widget->setProperty(leafProperty, hideChildren);
}

}  // namespace client
