// The entry's billed acts, one tile each in billing order, with the acts each line
// suggests under its tile. Tiles are rebuilt only when the acts or their order change;
// otherwise each tile takes its new content in place, so the choice under the keyboard
// keeps its focus while quotes come back.
#pragma once

#include <QtCore/qpointer.h>
#include <QtWidgets/qwidget.h>

#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "api/records.h"
#include "modules/procedure_log/presentation/billing/billed_act_tile.h"
#include "modules/procedure_log/presentation/editor/procedure_editor_controller.h"

class QVBoxLayout;

namespace client {
class InsetPanel;
}

namespace client::procedure_log {

class BilledActsList : public QWidget {
  Q_OBJECT

 public:
  using OnError = std::function<void(const api::CallError& error)>;
  BilledActsList(ProcedureEditorController& controller, OnError onError, QWidget* parent = nullptr);

  void refresh();
  // The tiles in billing order, with the entry position of each act.
  const std::vector<std::pair<std::size_t, BilledActTile*>>& tiles() const { return tiles_; }
  // The suggestions shown under the act at an entry position, none when none.
  SuggestionChips* suggestionsAt(std::size_t position) const;
  // The tiles' focusable choices, in order.
  std::vector<QWidget*> focusTargets() const;
  // What a tile shows for the act at a position.
  BilledActContent contentAt(std::size_t position) const;

 signals:
  void tilesRebuilt();

 private:
  struct Slot {
    std::size_t position = 0;
    BilledActTile* tile = nullptr;
    QWidget* chipsBox = nullptr;
    SuggestionChips* chips = nullptr;
    std::vector<api::ActSuggestion> suggestions;
  };
  // What decides the tiles: the item of each act in billing order, and whether sides show.
  struct Shape {
    std::vector<std::pair<std::size_t, std::string>> acts;
    bool sides = false;
    friend bool operator==(const Shape&, const Shape&) = default;
  };
  Shape shapeOf() const;
  void rebuild(const Shape& shape);
  BilledActCallbacks callbacksAt(std::size_t position, bool sides);
  void refreshSuggestions(Slot& slot);

  QPointer<ProcedureEditorController> controller_;
  OnError onError_;
  QVBoxLayout* column_;
  InsetPanel* panel_ = nullptr;
  Shape shape_;
  bool built_ = false;
  std::vector<Slot> slots_;
  std::vector<std::pair<std::size_t, BilledActTile*>> tiles_;
  std::vector<QWidget*> targets_;
};

}  // namespace client::procedure_log
