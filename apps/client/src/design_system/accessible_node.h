// One accessibility node for a composite control of the kit: its role, its name
// (the widget's accessible name), its selected or ticked state read from the
// widget's "selected" and "ticked" dynamic properties, its value from "nodeValue", and its tap action (a click of the
// button). Its inner widgets are not read a second time.
#pragma once

#include <cstdint>

class QWidget;

namespace client {

enum class NodeRole : std::uint8_t { button, checkBox, toggle, heading, group, tabList, radio };

void setAccessibleNode(QWidget* widget, NodeRole role, bool hideChildren = true);

}  // namespace client
