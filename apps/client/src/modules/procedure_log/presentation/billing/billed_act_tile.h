// One billed act as the entry editor and the billing simulator show it: code, label,
// amount and problems, and the coding choices its priced line allows. The tile holds no
// state: it shows what it is given and reports each choice; its owner changes the act and
// prices it again. A new content updates the shown values in place, so that the choice
// under the keyboard keeps its focus; the choices are rebuilt only when the pricing
// offers other ones.
#pragma once

#include <QtCore/qpointer.h>
#include <QtCore/qstring.h>
#include <QtWidgets/qwidget.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "api/records.h"
#include "modules/procedure_log/presentation/billing/act_pricing.h"

class QLabel;
class QVBoxLayout;

namespace client {
class AmountText;
class AppIconButton;
class CodeText;
class InlineNotice;
class LabeledField;
class SegmentedChoice;
class ToggleChips;
}  // namespace client

namespace client::procedure_log {

// How the act is coded; an absent value lets the pricing choose.
struct ActCoding {
  std::optional<std::uint8_t> activity;
  std::optional<api::AssociationCode> association;
  std::string modifiers;
  std::optional<std::uint8_t> phase;
  std::optional<api::LimbSide> side;

  static ActCoding of(const api::BilledActInput& act) {
    return {act.activity, act.association, act.modifiers, act.phase, act.side};
  }
  friend bool operator==(const ActCoding&, const ActCoding&) = default;
};

struct BilledActContent {
  std::optional<QString> code;  // "…" when absent
  QString label;
  ActCoding coding;
  std::optional<ActPricing> pricing;
  bool showAssociation = false;
  std::optional<QString> officialLabel;
  std::vector<api::BillingIssue> extraIssues;

  friend bool operator==(const BilledActContent&, const BilledActContent&) = default;
};

struct BilledActCallbacks {
  std::function<void(const std::string& code)> onToggleModifier;
  std::function<void(std::optional<std::uint8_t>)> onActivity;
  std::function<void(std::optional<std::uint8_t>)> onPhase;
  std::function<void(std::optional<api::AssociationCode>)> onAssociation;
  std::function<void()> onRemove;
  // Without it the side is not offered.
  std::function<void(std::optional<api::LimbSide>)> onSide;
  // With it the code is a link.
  std::function<void()> onCodeTap;
};

// The coding choices of a tile whose act `owner` edits by its position (setActivity,
// setPhase, setAssociation, toggleModifier, and setSide only when `sides`); nothing runs
// once the owner is gone. The caller adds the removal and the code's link.
template <class Owner>
BilledActCallbacks codingCallbacks(QPointer<Owner> owner, std::size_t position, bool sides) {
  BilledActCallbacks callbacks;
  callbacks.onToggleModifier = [owner, position](const std::string& code) {
    if (owner) owner->toggleModifier(position, code);
  };
  callbacks.onActivity = [owner, position](std::optional<std::uint8_t> value) {
    if (owner) owner->setActivity(position, value);
  };
  callbacks.onPhase = [owner, position](std::optional<std::uint8_t> value) {
    if (owner) owner->setPhase(position, value);
  };
  callbacks.onAssociation = [owner, position](std::optional<api::AssociationCode> value) {
    if (owner) owner->setAssociation(position, value);
  };
  if (sides) {
    callbacks.onSide = [owner, position](std::optional<api::LimbSide> value) {
      if (owner) owner->setSide(position, value);
    };
  }
  return callbacks;
}

class BilledActTile : public QWidget {
  Q_OBJECT

 public:
  // `badge` goes under the label and `footer` at the bottom; the tile takes both.
  BilledActTile(BilledActContent content, BilledActCallbacks callbacks, QWidget* badge = nullptr,
                QWidget* footer = nullptr, QWidget* parent = nullptr);

  void setContent(const BilledActContent& content);
  const BilledActContent& content() const { return content_; }

  // The choice labelled `label` ("Côté", "Modificateurs", "Activité", "Phase",
  // "Association"), none when not shown; and its help text, empty when none.
  QWidget* choice(const QString& label) const;
  QString helpOf(const QString& label) const;
  // The label of the choice holding the keyboard focus, empty when none does; and focus
  // given to the choice so labelled, false when it is not shown.
  QString focusedChoice() const;
  bool focusChoice(const QString& label);
  // The notices shown, in order.
  std::vector<InlineNotice*> notices() const;
  // The amount shown, none when not priced; its tooltip.
  std::optional<QString> amountText() const;
  QString amountTooltip() const;
  QLabel* labelText() const { return label_; }

 private:
  struct Choice {
    QString label;
    LabeledField* field = nullptr;
    QLabel* help = nullptr;
    QWidget* control = nullptr;
  };
  // What the choices offer; they are rebuilt when it changes.
  QString choicesShape() const;
  void buildChoices();
  void refresh();
  const Choice* find(const QString& label) const;

  BilledActContent content_;
  BilledActCallbacks callbacks_;
  CodeText* code_ = nullptr;
  QLabel* label_ = nullptr;
  AppIconButton* info_ = nullptr;
  AmountText* amount_ = nullptr;
  QWidget* choicesBox_ = nullptr;
  QString shape_;
  std::vector<Choice> choices_;
  SegmentedChoice* side_ = nullptr;
  ToggleChips* modifiers_ = nullptr;
  SegmentedChoice* activity_ = nullptr;
  SegmentedChoice* phase_ = nullptr;
  SegmentedChoice* association_ = nullptr;
  QWidget* noticesBox_ = nullptr;
  QVBoxLayout* noticesLayout_ = nullptr;
  std::vector<InlineNotice*> notices_;
};

// The acts the pricing suggests adding, as chips: pressing one adds it, its delete action
// ("Non réalisé") dismisses it.
class SuggestionChips : public QWidget {
  Q_OBJECT

 public:
  SuggestionChips(const std::vector<api::ActSuggestion>& suggestions,
                  std::function<void(const api::ActSuggestion&)> onAdd,
                  std::function<void(const api::ActSuggestion&)> onDismiss, QWidget* parent = nullptr);
  const std::vector<api::ActSuggestion>& suggestions() const { return suggestions_; }

 private:
  std::vector<api::ActSuggestion> suggestions_;
};

}  // namespace client::procedure_log
