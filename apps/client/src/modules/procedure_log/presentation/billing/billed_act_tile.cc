/*
 * Shows one billed act as a tile with its code, label, price, coding choices and notices, and
 * offers suggested acts as chips in a second widget. The tile's constructor lays out the fixed
 * parts, then buildChoices creates the controls the act calls for and refresh fills in the values.
 * User edits leave through callbacks and do not touch the stored content; the result comes back
 * through setContent. That method always refreshes changed content, but rebuilds the controls only
 * when what they offer has changed.
 */
#include "modules/procedure_log/presentation/billing/billed_act_tile.h"

#include <QtCore/qobject.h>
#include <QtWidgets/qboxlayout.h>
#include <QtWidgets/qapplication.h>
#include <QtWidgets/qlabel.h>

#include <algorithm>
#include <utility>

#include "client_foundation/formatting/formats.h"
#include "design_system/actions.h"
#include "design_system/data.h"
#include "design_system/feedback.h"
#include "design_system/forms.h"
#include "design_system/selection.h"
#include "design_system/widget_support.h"
#include "l10n/generated/app_localizations.h"
#include "modules/procedure_log/presentation/common/form_values.h"
#include "modules/procedure_log/presentation/labels/procedure_log_labels.h"

namespace client::procedure_log {

namespace {

// These labels are also the keys by which find, focusChoice and refresh reach a choice, so they
// must differ from one another.
const QString kSide = QStringLiteral("Côté");
const QString kModifiers = QStringLiteral("Modificateurs");
const QString kActivity = QStringLiteral("Activité");
const QString kPhase = QStringLiteral("Phase");
const QString kAssociation = QStringLiteral("Association");
// A fixed width, so that the label starts at the same place whatever the length of the code.
constexpr int kCodeWidth = 72;

const AppLocalizations& messages() { return AppLocalizations::fr(); }

QString activityLabel(std::uint8_t number) { return ProcedureLogLabels::of().activity(number); }

// No number becomes an invalid QVariant. A number is stored as int, the type that the options made
// by `numbered` carry.
QVariant valueOf(const std::optional<std::uint8_t>& v) { return v ? QVariant(int(*v)) : QVariant(); }

// The inverse of valueOf: an invalid QVariant, meaning nothing selected, becomes nullopt.
std::optional<std::uint8_t> numberOf(const QVariant& v) {
  if (!v.isValid()) return std::nullopt;
  return static_cast<std::uint8_t>(v.toInt());
}

// Activities are shown by their label and phases by their bare number; the option's value is the
// number in both cases.
std::vector<SegmentOption> numbered(const std::vector<api::NumberedChoice>& choices, bool activities) {
  std::vector<SegmentOption> options;
  for (const auto& c : choices) {
    options.push_back({int(c.number), activities ? activityLabel(c.number) : QString::number(c.number)});
  }
  return options;
}

}  // namespace

// `badge` and `footer` may be null. Otherwise the layouts make them children of the tile, which
// then destroys them with itself.
BilledActTile::BilledActTile(BilledActContent content, BilledActCallbacks callbacks, QWidget* badge,
                             QWidget* footer, QWidget* parent)
    : QWidget(parent), content_(std::move(content)), callbacks_(std::move(callbacks)) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(8);

  auto* top = new QHBoxLayout;
  top->setSpacing(8);
  // Created empty, like the label and the amount: refresh gives them their text at the end of the
  // constructor.
  code_ = new CodeText(QString());
  code_->setFixedWidth(kCodeWidth);
  // Decided once, here: without this callback the code is no link and has no handler, so the
  // lambda needs no check of its own.
  if (callbacks_.onCodeTap) {
    code_->setLink(true);
    connect(code_, &CodeText::clicked, this, [this] { callbacks_.onCodeTap(); });
  }
  top->addWidget(code_, 0, Qt::AlignTop);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(4);
  label_ = new QLabel;
  label_->setWordWrap(true);
  // Keeps a label with angle brackets or other markup characters from being read as rich text.
  label_->setTextFormat(Qt::PlainText);
  styleLabel(label_, TextToken::dense);
  // The whole label, on as many lines as it needs: an act's wording is what tells it from
  // its neighbours, and a cut line cannot be read.
  label_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
  // The labels' colours are set in their style: they follow a change of theme here.
  connect(&Theme::instance(), &Theme::changed, this, [this] {
    styleLabel(label_, TextToken::dense);
    // Goes through choices_ as it is when the theme changes, so that help labels rebuilt since
    // then are restyled too.
    for (const Choice& c : choices_)
      if (c.help != nullptr) styleLabel(c.help, TextToken::caption);
  });
  texts->addWidget(label_);
  if (badge != nullptr) texts->addWidget(badge, 0, Qt::AlignLeft);
  top->addLayout(texts, 1);
  amount_ = new AmountText();
  amount_->setStrong(true);
  top->addWidget(amount_, 0, Qt::AlignTop);
  info_ = new AppIconButton(AppIcon::info);
  info_->setFocusable(false);
  top->addWidget(info_, 0, Qt::AlignTop);
  auto* remove = new AppIconButton(AppIcon::close, QStringLiteral("Retirer l’acte"));
  remove->setFocusable(false);
  connect(remove, &AppIconButton::clicked, this, [this] {
    if (callbacks_.onRemove) callbacks_.onRemove();
  });
  top->addWidget(remove, 0, Qt::AlignTop);
  column->addLayout(top);

  choicesBox_ = new QWidget;
  // buildChoices casts this box's layout back to WrapLayout without a check, so another kind of
  // layout must not be put here.
  new WrapLayout(choicesBox_, 16, 8);
  column->addWidget(choicesBox_);
  noticesBox_ = new QWidget;
  noticesLayout_ = new QVBoxLayout(noticesBox_);
  noticesLayout_->setContentsMargins(0, 0, 0, 0);
  noticesLayout_->setSpacing(6);
  column->addWidget(noticesBox_);
  if (footer != nullptr) column->addWidget(footer);

  // The choices come first, because refresh writes into the controls that exist by then.
  buildChoices();
  refresh();
}

// Equal content is ignored. A change of price or selection keeps the existing controls, and with
// them the keyboard focus.
void BilledActTile::setContent(const BilledActContent& content) {
  if (content == content_) return;
  // Stored before the test below, because choicesShape reads content_ and not the argument.
  content_ = content;
  if (choicesShape() != shape_) buildChoices();
  refresh();
}

// Sums up which choices are offered, leaving out what is selected. With a side callback,
// activities 1 and 4, a single phase and the association shown, it gives
// "Côté|Activité1,4|Association". Anything buildChoices uses to create a control has to appear
// here, or a change in it would leave the old control in place.
QString BilledActTile::choicesShape() const {
  QStringList parts;
  if (callbacks_.onSide) parts << kSide;
  const ActPricing* p = content_.pricing ? &*content_.pricing : nullptr;
  if (p != nullptr && !p->modifiers.empty()) {
    QStringList codes;
    // The label counts as well as the code, since the chips are built from both.
    for (const auto& m : p->modifiers) codes << QString::fromStdString(m.code + "=" + m.label);
    parts << kModifiers + codes.join(',');
  }
  const auto numbers = [&](const QString& label, const std::vector<api::NumberedChoice>& choices) {
    // The same test as in buildChoices: a list of none or one gives no control, so it adds nothing
    // to the shape.
    if (p == nullptr || choices.size() <= 1) return;
    QStringList shown;
    for (const auto& c : choices) shown << QString::number(c.number);
    parts << label + shown.join(',');
  };
  numbers(kActivity, p != nullptr ? p->activities : std::vector<api::NumberedChoice>{});
  numbers(kPhase, p != nullptr ? p->phases : std::vector<api::NumberedChoice>{});
  if (content_.showAssociation) parts << kAssociation;
  return parts.join('|');
}

// Replaces all the controls with those that the current content and callbacks call for. The values
// are left to refresh, so a call to it must follow.
void BilledActTile::buildChoices() {
  shape_ = choicesShape();
  // A choice rebuilt while it holds the focus (its answer changed what the act offers)
  // hands the focus to its new self: the keys typed next must not go nowhere.
  const QString focused = focusedChoice();
  for (Choice& c : choices_) delete c.field;
  choices_.clear();
  // Null means that the choice is not offered, and refresh skips it. A pointer kept from the
  // previous build would be written to instead.
  side_ = activity_ = phase_ = association_ = nullptr;
  modifiers_ = nullptr;
  auto* layout = static_cast<WrapLayout*>(choicesBox_->layout());
  // Puts the control and its help text side by side in a labelled field, and records them in
  // choices_ under that label.
  const auto add = [&](const QString& label, QWidget* control) {
    auto* box = new QWidget;
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addWidget(control);
    auto* help = new QLabel;
    help->setTextFormat(Qt::PlainText);
    styleLabel(help, TextToken::caption);
    // Stays hidden until refresh has a text for it.
    help->hide();
    row->addWidget(help);
    auto* field = new LabeledField(label, box, true);
    layout->addWidget(field);
    choices_.push_back({label, field, help, control});
  };
  const ProcedureLogLabels labels = ProcedureLogLabels::of();
  if (callbacks_.onSide) {
    side_ = new SegmentedChoice(kSide);
    // The options carry the enum values as int, which enumOf turns back into a side when one is
    // picked.
    side_->setOptions({{int(api::LimbSide::left), labels.limbSide(api::LimbSide::left)},
                       {int(api::LimbSide::right), labels.limbSide(api::LimbSide::right)}});
    // The control exists only when onSide is set, so it is called without a check, unlike the
    // other callbacks.
    connect(side_, &SegmentedChoice::changed, this,
            [this](const QVariant& v) { callbacks_.onSide(enumOf<api::LimbSide>(v)); });
    add(kSide, side_);
  }
  const ActPricing* p = content_.pricing ? &*content_.pricing : nullptr;
  if (p != nullptr && !p->modifiers.empty()) {
    modifiers_ = new ToggleChips(kModifiers);
    std::vector<ToggleOption> options;
    for (const auto& m : p->modifiers) options.push_back({QString::fromStdString(m.code), QString::fromStdString(m.label)});
    modifiers_->setOptions(options);
    // Reports just the code that was clicked. Neither the coding nor its modifier string is edited
    // here.
    connect(modifiers_, &ToggleChips::toggled, this, [this](const QString& code) {
      if (callbacks_.onToggleModifier) callbacks_.onToggleModifier(code.toStdString());
    });
    add(kModifiers, modifiers_);
  }
  // An activity or phase choice, only when the act offers more than one.
  const auto numberChoice = [&](const QString& label, const std::vector<api::NumberedChoice>& choices,
                                bool activities,
                                std::function<void(std::optional<std::uint8_t>)> BilledActCallbacks::*report) {
    // Null tells refresh that there is no such control. As a result, a choice that does exist
    // implies that the content has a pricing.
    if (p == nullptr || choices.size() <= 1) return static_cast<SegmentedChoice*>(nullptr);
    auto* choice = new SegmentedChoice(label);
    choice->setOptions(numbered(choices, activities));
    // `report` is a pointer to member, looked up in callbacks_ when the choice changes, so one
    // lambda serves both onActivity and onPhase.
    connect(choice, &SegmentedChoice::changed, this, [this, report](const QVariant& v) {
      if (callbacks_.*report) (callbacks_.*report)(numberOf(v));
    });
    add(label, choice);
    return choice;
  };
  activity_ = numberChoice(kActivity, p != nullptr ? p->activities : std::vector<api::NumberedChoice>{}, true,
                           &BilledActCallbacks::onActivity);
  phase_ = numberChoice(kPhase, p != nullptr ? p->phases : std::vector<api::NumberedChoice>{}, false,
                        &BilledActCallbacks::onPhase);
  // Does not depend on the pricing: the association can be chosen for an act that has none yet.
  if (content_.showAssociation) {
    association_ = new SegmentedChoice(kAssociation);
    std::vector<SegmentOption> options;
    // The value is the enum's, counted from 0, and the text is one more: value 0 is shown as "1".
    for (int i = 0; i < api::kAssociationCodeCount; ++i) options.push_back({i, QString::number(i + 1)});
    association_->setOptions(options);
    connect(association_, &SegmentedChoice::changed, this, [this](const QVariant& v) {
      if (callbacks_.onAssociation) callbacks_.onAssociation(enumOf<api::AssociationCode>(v));
    });
    add(kAssociation, association_);
  }
  // An empty box is hidden, so that the column leaves no gap for it.
  choicesBox_->setVisible(!choices_.empty());
  // When the focused choice is no longer offered, focusChoice finds nothing and the focus is not
  // restored.
  if (!focused.isEmpty()) focusChoice(focused);
}

// The focus may be on a part inside the control, so its ancestors count too. Gives an empty string
// when the focus is elsewhere.
QString BilledActTile::focusedChoice() const {
  const QWidget* focus = QApplication::focusWidget();
  for (const Choice& c : choices_)
    if (focus != nullptr && (c.control == focus || c.control->isAncestorOf(focus))) return c.label;
  return {};
}

// Returns false, and leaves the focus where it is, when this choice is not on show.
bool BilledActTile::focusChoice(const QString& label) {
  const Choice* c = find(label);
  if (c == nullptr) return false;
  c->control->setFocus(Qt::OtherFocusReason);
  return true;
}

// Writes content_ into the existing widgets. It creates no choice, but makes the notices anew each
// time.
void BilledActTile::refresh() {
  const ProcedureLogLabels labels = ProcedureLogLabels::of();
  const AppFormats formats = AppFormats::of();
  const ActPricing* p = content_.pricing ? &*content_.pricing : nullptr;
  const ActCoding& coding = content_.coding;

  // An ellipsis holds the place of a code that is not known.
  code_->setCode(content_.code.value_or(QStringLiteral("…")));
  label_->setText(content_.label);
  info_->setVisible(content_.officialLabel.has_value());
  info_->setTooltip(content_.officialLabel.value_or(QString()));
  const bool priced = p != nullptr && p->priced;
  // Without a price the amount is hidden, so that a default of 0 is not read as a fee.
  amount_->setVisible(priced);
  if (priced) {
    amount_->setText(formats.money(p->amountCents));
    QStringList tip;
    if (p->baseCents) tip << messages().actBaseTariff(formats.money(*p->baseCents));
    // A known association is named in place of the rate. Otherwise the rate is given when it is
    // not the full 1000 thousandths: 500 / 10.0 is shown as "50 %".
    if (p->association) {
      tip << labels.association(*p->association);
    } else if (p->rate != 1000) {
      tip << messages().actAppliedRate(QString::number(p->rate / 10.0, 'f', 0) + QStringLiteral(" %"));
    }
    amount_->setToolTip(tip.join('\n'));
  }

  const auto help = [this](const QString& label, const QString& text) {
    if (const Choice* c = find(label)) {
      c->help->setText(text);
      c->help->setVisible(!text.isEmpty());
    }
  };
  if (side_ != nullptr) {
    // With the signals blocked, setting the value cannot come back through onSide as if the user
    // had picked it. The controls below do the same.
    const QSignalBlocker block(side_);
    side_->setValue(choiceOf(coding.side));
    // The help names the side found by the pricing, and only while the coding has none of its own.
    help(kSide, !coding.side && p != nullptr && p->side ? messages().actSideAutomatic(labels.limbSide(*p->side))
                                                        : QString());
  }
  if (modifiers_ != nullptr) {
    const QSignalBlocker block(modifiers_);
    QStringList on;
    // The codes are one character long and stored without separators: "AB" selects A and B.
    for (const QChar c : QString::fromStdString(coding.modifiers)) on << QString(c);
    modifiers_->setSelected(on);
  }
  if (activity_ != nullptr) {
    const QSignalBlocker block(activity_);
    // The coded activity wins over the one from the pricing. `p` needs no check, as this control
    // is built only with a pricing, and losing it changes the shape and removes the control. The
    // phase below works alike.
    activity_->setValue(valueOf(coding.activity ? coding.activity : p->activity));
  }
  if (phase_ != nullptr) {
    const QSignalBlocker block(phase_);
    phase_->setValue(valueOf(coding.phase ? coding.phase : p->phase));
  }
  if (association_ != nullptr) {
    const QSignalBlocker block(association_);
    // Unlike the activity and the phase, an association that is not coded leaves the control
    // without a value. The help then says that it is automatic, with its number when the pricing
    // has one: enum value 0 reads as 1.
    association_->setValue(choiceOf(coding.association));
    QString text;
    if (!coding.association) {
      text = p != nullptr && p->association
                 ? messages().actAssociationAutomatic(QString::number(static_cast<int>(*p->association) + 1))
                 : QStringLiteral("Automatique");
    }
    help(kAssociation, text);
  }

  // Deleting a widget also takes it out of its layout, so the new notices start from an empty
  // column.
  for (InlineNotice* n : notices_) delete n;
  notices_.clear();
  // A copy, so that the extra issues can be added without changing content_, which setContent
  // compares with the next content.
  std::vector<api::BillingIssue> issues = p != nullptr ? p->issues : std::vector<api::BillingIssue>{};
  issues.insert(issues.end(), content_.extraIssues.begin(), content_.extraIssues.end());
  const bool notInReference = std::any_of(issues.begin(), issues.end(), [](const api::BillingIssue& i) {
    return i.kind == api::BillingIssueKind::notInReference;
  });
  // Added only when no issue says the same, or the act would carry two notices for one fact.
  if (p != nullptr && !p->inForce && !notInReference) {
    notices_.push_back(new InlineNotice(QStringLiteral("Absent de la CCAM en vigueur"), NoticeTone::warning));
  }
  for (const api::BillingIssue& issue : issues) {
    // A broken rule is shown as a danger, any other issue as a warning.
    notices_.push_back(new InlineNotice(labels.billingIssue(issue, formats),
                                        issue.rule_broken ? NoticeTone::danger : NoticeTone::warning));
  }
  for (InlineNotice* n : notices_) noticesLayout_->addWidget(n);
  noticesBox_->setVisible(!notices_.empty());
}

// The pointer leads into choices_, so it holds only until the next buildChoices.
const BilledActTile::Choice* BilledActTile::find(const QString& label) const {
  for (const Choice& c : choices_) {
    if (c.label == label) return &c;
  }
  return nullptr;
}

// Gives the whole labelled field, not just its control, or null when the choice is not offered.
QWidget* BilledActTile::choice(const QString& label) const {
  const Choice* c = find(label);
  return c != nullptr ? c->field : nullptr;
}

// Visibility is asked relative to the tile, so the answer is right even while the tile itself is
// not on screen. A hidden help gives an empty string.
QString BilledActTile::helpOf(const QString& label) const {
  const Choice* c = find(label);
  return c != nullptr && c->help->isVisibleTo(const_cast<BilledActTile*>(this)) ? c->help->text() : QString();
}

// The list is a copy but the notices belong to the tile: the next refresh deletes them.
std::vector<InlineNotice*> BilledActTile::notices() const { return notices_; }

// Checks the content first, because refresh leaves the last text in the hidden amount when a price
// goes away.
std::optional<QString> BilledActTile::amountText() const {
  if (!content_.pricing || !content_.pricing->priced) return std::nullopt;
  return amount_->shownText();
}

QString BilledActTile::amountTooltip() const { return amount_->toolTip(); }

// Builds one chip for each suggestion, once. A click or a removal only calls back: the chip stays
// until the owner of this widget replaces it.
SuggestionChips::SuggestionChips(const std::vector<api::ActSuggestion>& suggestions,
                                 std::function<void(const api::ActSuggestion&)> onAdd,
                                 std::function<void(const api::ActSuggestion&)> onDismiss, QWidget* parent)
    : QWidget(parent), suggestions_(suggestions) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(6);
  const QString title = QStringLiteral("Avez-vous aussi réalisé\u202F?");
  auto* heading = new QLabel(title);
  styleLabel(heading, TextToken::labelDense);
  // Tied to the heading, so the connection ends when the heading is destroyed.
  connect(&Theme::instance(), &Theme::changed, heading, [heading] { styleLabel(heading, TextToken::labelDense); });
  column->addWidget(heading);
  auto* chips = new QWidget;
  auto* wrap = new WrapLayout(chips, 6, 6);
  setAccessibleName(title);
  for (const api::ActSuggestion& s : suggestions_) {
    ChipContent content;
    content.label = QString::fromStdString(s.code) + QStringLiteral(" — ") + QString::fromStdString(s.label);
    content.icon = AppIcon::add;
    content.focusable = false;
    content.removable = true;
    content.removeTooltip = QStringLiteral("Non réalisé");
    auto* chip = new AppChip(content);
    chip->setToolTip(QString::fromStdString(s.label) +
                     QStringLiteral("\nAjoutez cet acte uniquement s’il figure dans le compte rendu opératoire."));
    // The callback and the suggestion are captured by copy, since the constructor's arguments are
    // gone by the time a chip is clicked.
    connect(chip, &AppChip::clicked, this, [onAdd, s] {
      if (onAdd) onAdd(s);
    });
    connect(chip, &AppChip::removeRequested, this, [onDismiss, s] {
      if (onDismiss) onDismiss(s);
    });
    wrap->addWidget(chip);
  }
  column->addWidget(chips);
}

}  // namespace client::procedure_log
