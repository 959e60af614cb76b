/*
 * Keeps a column of act tiles in step with the entry held by the editor controller. refresh() is
 * the way in: it compares the shape of the entry with the one last built, then either rebuilds the
 * tiles or hands new content and suggestions to those in place. Actions on tiles and chips go the
 * other way, to the controller. The list does not connect to the controller, so its owner must
 * call refresh() after a change. tilesRebuilt tells the owner that the focus targets may be
 * different widgets.
 */
#include "modules/procedure_log/presentation/editor/cards/billed_acts_list.h"

#include <QtWidgets/qboxlayout.h>

#include <optional>
#include <utility>

#include "design_system/display_zoom.h"
#include "design_system/feedback.h"
#include "design_system/layout.h"
#include "design_system/widget_support.h"
#include "l10n/generated/app_localizations.h"
#include "modules/procedure_log/presentation/catalogs/catalog_store.h"

namespace client::procedure_log {

// The first refresh() runs here, before anyone can be connected to tilesRebuilt; an owner that
// needs the focus targets has to ask for them after construction.
BilledActsList::BilledActsList(ProcedureEditorController& controller, OnError onError, QWidget* parent)
    : QWidget(parent), controller_(&controller), onError_(std::move(onError)) {
  setObjectName(QStringLiteral("editor.acts"));
  column_ = new QVBoxLayout(this);
  column_->setContentsMargins(0, 0, 0, 0);
  refresh();
}

// Each pair holds the act's index in the entry, listed in billing order. If the act at index 2 is
// billed before the one at index 0, the shape reads (2, b), (0, a), and a change of that order
// alone is enough for a rebuild. The sides count too, because the tiles' callbacks are made for
// them.
BilledActsList::Shape BilledActsList::shapeOf() const {
  Shape shape;
  if (!controller_) return shape;
  const api::ProcedureInput& input = controller_->input();
  shape.sides = input.laterality == api::Laterality::bilateral;
  for (const auto& [position, act] : controller_->actsInBillingOrder())
    shape.acts.emplace_back(position, act.codification_id.str());
  return shape;
}

// The position is an index into the entry's acts, not a rank in billing order. A position past the
// end gives empty content, and an act whose id the catalog does not know keeps its coding but has
// no code or label. Pricing stays at its default while the controller has no quote line for the
// act.
BilledActContent BilledActsList::contentAt(std::size_t position) const {
  BilledActContent content;
  if (!controller_) return content;
  const api::ProcedureInput& input = controller_->input();
  if (position >= input.acts.size()) return content;
  const api::BilledActInput& act = input.acts[position];
  if (const api::CatalogItem* item = controller_->catalogs().byId(act.codification_id.str())) {
    if (item->code) content.code = QString::fromStdString(*item->code);
    content.label = QString::fromStdString(item->label);
    if (item->official_label)
      content.officialLabel = AppLocalizations::fr().actOfficialLabel(QString::fromStdString(*item->official_label));
  }
  content.coding = ActCoding::of(act);
  if (const api::QuoteLine* line = controller_->lineAt(position)) content.pricing = ActPricing::ofQuote(*line);
  // Association concerns acts billed together: it is hidden for one act and shown from two.
  content.showAssociation = input.acts.size() >= 2;
  return content;
}

// The closures keep the position by value. That holds because an act that is added, removed or
// moved changes the shape, and refresh() then makes new tiles with new callbacks.
BilledActCallbacks BilledActsList::callbacksAt(std::size_t p, bool sides) {
  BilledActCallbacks callbacks = codingCallbacks(controller_, p, sides);
  callbacks.onRemove = [c = controller_, p] {
    if (c) c->removeActAt(p);
  };
  return callbacks;
}

void BilledActsList::refresh() {
  if (!controller_) return;
  const Shape shape = shapeOf();
  // An entry without acts can have the same shape as the default one, so built_ is what makes the
  // first call build the panel.
  if (!built_ || shape != shape_) {
    rebuild(shape);
    return;
  }
  for (Slot& slot : slots_) {
    slot.tile->setContent(contentAt(slot.position));
    refreshSuggestions(slot);
  }
  // A tile lays out other choices when its pricing offers other ones.
  std::vector<QWidget*> targets = focusTargets();
  if (targets != targets_) {
    // Stored before the signal, so a receiver that calls refresh() again compares with the new
    // list and does not set off a second signal.
    targets_ = std::move(targets);
    emit tilesRebuilt();
  }
}

void BilledActsList::rebuild(const Shape& shape) {
  // The choice holding the focus gets it back in the new tile of the same act.
  std::optional<std::pair<std::size_t, QString>> focused;
  for (const Slot& slot : slots_)
    if (const QString label = slot.tile->focusedChoice(); !label.isEmpty()) focused.emplace(slot.position, label);
  // A tile's own button may be the one being pressed: the old tiles go once it has returned.
  if (panel_ != nullptr) {
    // Read the focus first, as above: hiding the panel takes it away from the tile. Losing its
    // parent also takes the panel out of column_.
    panel_->hide();
    panel_->setParent(nullptr);
    panel_->deleteLater();
  }
  shape_ = shape;
  built_ = true;
  slots_.clear();
  tiles_.clear();
  panel_ = new InsetPanel(QMargins(dp(12), dp(8), dp(12), dp(8)), true, this);
  for (const auto& [position, id] : shape.acts) {
    Slot slot;
    slot.position = position;
    auto* holder = new QWidget;
    auto* stack = new QVBoxLayout(holder);
    stack->setContentsMargins(0, dp(4), 0, dp(4));
    stack->setSpacing(dp(6));
    slot.tile = new BilledActTile(contentAt(position), callbacksAt(position, shape.sides), nullptr, nullptr, holder);
    slot.tile->setObjectName(QStringLiteral("editor.act"));
    stack->addWidget(slot.tile);
    // The box is there even without suggestions, so chips can come and go under a tile without the
    // tile being rebuilt.
    slot.chipsBox = new QWidget(holder);
    new QVBoxLayout(slot.chipsBox);
    slot.chipsBox->layout()->setContentsMargins(dp(72), 0, 0, 0);
    slot.chipsBox->hide();
    stack->addWidget(slot.chipsBox);
    panel_->addRow(holder);
    tiles_.emplace_back(position, slot.tile);
    slots_.push_back(slot);
  }
  for (Slot& slot : slots_) refreshSuggestions(slot);
  column_->addWidget(panel_);
  panel_->setVisible(!slots_.empty());
  if (focused) {
    // The match is on the entry position; when that position is gone, no tile is given the focus.
    for (Slot& slot : slots_)
      if (slot.position == focused->first) slot.tile->focusChoice(focused->second);
  }
  targets_ = focusTargets();
  emit tilesRebuilt();
}

// Uses controller_ unchecked: refresh(), from which the calls come, has tested it. Chips exist
// exactly when there are suggestions, so an unchanged list returns early and leaves the chips, and
// any focus in them, alone.
void BilledActsList::refreshSuggestions(Slot& slot) {
  std::vector<api::ActSuggestion> suggestions = controller_->suggestionsAt(slot.position);
  if (suggestions == slot.suggestions && (slot.chips != nullptr) == !suggestions.empty()) return;
  slot.suggestions = suggestions;
  if (slot.chips != nullptr) {
    // A click on one of these chips can lead back here, so they are deleted later and not while
    // their handler runs.
    slot.chips->hide();
    slot.chips->setParent(nullptr);
    slot.chips->deleteLater();
    slot.chips = nullptr;
  }
  if (!suggestions.empty()) {
    QPointer<ProcedureEditorController> c = controller_;
    QPointer<BilledActsList> self = this;
    slot.chips = new SuggestionChips(
        suggestions,
        [c, self](const api::ActSuggestion& s) {
          if (!c || !self) return;
          c->addSuggestion(s, self, [self](api::CallResult<api::CatalogItem> added) {
            if (self && !added && self->onError_) self->onError_(added.error());
          });
        },
        [c, self](const api::ActSuggestion& s) {
          if (!c || !self) return;
          // Copied because the suggestion may belong to the chips, which dismissing it can
          // replace, and the code is still needed for the message and for undoing.
          const std::string code = s.code;
          c->dismissSuggestion(code);
          AppSnackBar::show(self, AppLocalizations::fr().actSuggestionDismissed(QString::fromStdString(code)),
                            QStringLiteral("Annuler"), [c, code] {
                              // Undoing depends on the controller alone, so it still works after
                              // the chips or the list have gone.
                              if (c) c->restoreSuggestion(code);
                            });
        },
        slot.chipsBox);
    slot.chips->setObjectName(QStringLiteral("editor.suggestions"));
    slot.chipsBox->layout()->addWidget(slot.chips);
  }
  slot.chipsBox->setVisible(slot.chips != nullptr);
}

SuggestionChips* BilledActsList::suggestionsAt(std::size_t position) const {
  for (const Slot& slot : slots_)
    if (slot.position == position) return slot.chips;
  return nullptr;
}

// The test is on the Tab bit: StrongFocus contains it and counts, ClickFocus does not. Hidden or
// disabled widgets are not filtered out. The chips are missing because their box is a sibling of
// the tile, not a child.
std::vector<QWidget*> BilledActsList::focusTargets() const {
  std::vector<QWidget*> targets;
  for (const Slot& slot : slots_) {
    for (QWidget* w : slot.tile->findChildren<QWidget*>()) {
      if ((w->focusPolicy() & Qt::TabFocus) == Qt::TabFocus) targets.push_back(w);
    }
  }
  return targets;
}

}  // namespace client::procedure_log
