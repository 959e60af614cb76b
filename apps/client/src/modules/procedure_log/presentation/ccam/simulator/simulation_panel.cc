/*
 * Builds the widgets of the billing simulator and keeps them in step with a SimulationController,
 * which holds the acts, the context and the last quote. Input travels from the widgets to the
 * controller's setters and add or remove calls; its changed signal then runs
 * SimulationPanel::refresh(), which reads the new state and passes the refresh down to the context
 * card and, when there are acts, to the act lines. Neither child connects to that signal, so both
 * depend on the panel's call. The profile part and the tiles are compared with a stored key or
 * shape first and rebuilt only on a difference. Answers that arrive later go through QPointers,
 * because the panel or the controller may be gone by then.
 */
#include "modules/procedure_log/presentation/ccam/simulator/simulation_panel.h"

#include <QtCore/qdatetime.h>
#include <QtWidgets/qboxlayout.h>
#include <QtWidgets/qlabel.h>
#include <QtWidgets/qscrollarea.h>

#include <utility>

#include "client_foundation/errors/error_messages.h"
#include "client_foundation/formatting/formats.h"
#include "design_system/actions.h"
#include "design_system/data.h"
#include "design_system/display_zoom.h"
#include "design_system/feedback.h"
#include "design_system/forms.h"
#include "design_system/layout.h"
#include "design_system/overlays.h"
#include "design_system/plain_text.h"
#include "design_system/selection.h"
#include "design_system/widget_support.h"
#include "l10n/generated/app_localizations.h"
#include "modules/procedure_log/presentation/billing/billing_dialogs.h"
#include "modules/procedure_log/presentation/billing/billing_profile_store.h"
#include "modules/procedure_log/presentation/catalogs/catalog_store.h"
#include "modules/procedure_log/presentation/ccam/simulator/coding_verdict_banner.h"
#include "modules/procedure_log/presentation/ccam/simulator/price_breakdown.h"
#include "modules/procedure_log/presentation/ccam/simulator/simulation_act_field.h"
#include "modules/procedure_log/presentation/ccam/simulator/simulation_controller.h"
#include "modules/procedure_log/presentation/ccam/simulator/surgery_type_name_dialog.h"
#include "modules/procedure_log/presentation/common/form_values.h"
#include "modules/procedure_log/presentation/labels/procedure_log_labels.h"

namespace client::procedure_log {

namespace {

// The 30 is only text: the refusal itself comes from the controller's add() and isFull(), so a
// change of the limit there has to be repeated in this message.
const QString kFull = QStringLiteral("Une simulation compte 30 actes au plus.");

void showError(QWidget* context, const api::CallError& error) {
  AppSnackBar::show(context, errorMessage(error, AppLocalizations::fr()));
}

QLabel* caption(const QString& text, QWidget* parent) {
  QLabel* label = themedLabel(text, TextToken::caption, true, parent);
  label->setWordWrap(true);
  return label;
}

// A control with its caption under it.
QWidget* withCaption(QWidget* control, const QString& text) {
  // The host starts without a parent and gets one from the field it is handed to. Left alignment
  // keeps the control at its preferred width, while the caption below takes the full width and can
  // wrap.
  auto* host = new QWidget;
  auto* column = new QVBoxLayout(host);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(dp(4));
  control->setParent(host);
  column->addWidget(control, 0, Qt::AlignLeft);
  column->addWidget(caption(text, host));
  return host;
}

// Takes the widget out of its layout once the event that made it go has returned (its
// own button may be the one being pressed).
void retire(QWidget* widget) {
  // Null is accepted so that callers can pass a part that was not built yet. Detaching happens at
  // once and only the deletion waits for the event loop, so a replacement can go into the same
  // layout straight away. The caller must reset its own pointers to the widget and its children,
  // since they dangle once the deletion runs.
  if (widget == nullptr) return;
  widget->hide();
  widget->setParent(nullptr);
  widget->deleteLater();
}

}  // namespace

// ---------------------------------------------------------------- context card

SimulationContextCard::SimulationContextCard(SimulationController& controller, QWidget* parent)
    : QWidget(parent), controller_(&controller) {
  setObjectName(QStringLiteral("simulation.context"));
  auto* body = new QWidget;
  auto* rows = new QVBoxLayout(body);
  rows->setContentsMargins(0, 0, 0, 0);
  rows->setSpacing(dp(14));

  auto* profile = new QWidget;
  // This layout lives as long as the card, while the widget inside it is replaced by
  // rebuildProfile(). That keeps the field's label and place fixed when the profile changes.
  profile_box_ = new QVBoxLayout(profile);
  profile_box_->setContentsMargins(0, 0, 0, 0);
  rows->addWidget(new LabeledField(QStringLiteral("Profil de facturation"), profile));

  birth_date_ = new DateInput(std::nullopt, false);
  birth_date_->setObjectName(QStringLiteral("simulation.birthDate"));
  birth_date_->setHintText(QStringLiteral("JJ/MM/AAAA"));
  rows->addWidget(new LabeledField(QStringLiteral("Date de naissance du patient"),
                                   withCaption(birth_date_, QStringLiteral("Facultative, pour vérifier les limites d’âge."))));

  // The segments carry the enum's integer value; enumOf() turns the chosen value back into the
  // enum in the connection below, and choiceOf() does the reverse in refresh().
  sex_ = segments(QStringLiteral("Sexe du patient"),
                    {{static_cast<int>(api::Sex::male), QStringLiteral("Homme")},
                     {static_cast<int>(api::Sex::female), QStringLiteral("Femme")}});
  sex_->setObjectName(QStringLiteral("simulation.sex"));
  rows->addWidget(new LabeledField(
      QStringLiteral("Sexe du patient"),
      withCaption(sex_, QStringLiteral("Facultatif, pour vérifier les actes réservés aux hommes ou aux femmes."))));

  laterality_ = segments(QStringLiteral("Côté"), {{static_cast<int>(api::Laterality::left), QStringLiteral("Gauche")},
                                                    {static_cast<int>(api::Laterality::right), QStringLiteral("Droit")},
                                                    {static_cast<int>(api::Laterality::bilateral),
                                                     QStringLiteral("Bilatéral")}});
  laterality_->setObjectName(QStringLiteral("simulation.laterality"));
  rows->addWidget(new LabeledField(QStringLiteral("Côté"), laterality_));

  auto* frame = new QVBoxLayout(this);
  frame->setContentsMargins(0, 0, 0, 0);
  frame->addWidget(new AppCard(body, {}, CardDensity::dense, CardTone::neutral, this));

  // An invalid text keeps the previous day; an empty field clears it.
  connect(birth_date_, &DateInput::changed, this, [this](std::optional<QDate> date) {
    if (controller_) controller_->setBirthDate(date ? std::optional(toDay(*date)) : std::nullopt);
  });
  connect(sex_, &SegmentedChoice::changed, this, [this](const QVariant& value) {
    if (controller_) controller_->setSex(enumOf<api::Sex>(value));
  });
  connect(laterality_, &SegmentedChoice::changed, this, [this](const QVariant& value) {
    if (controller_) controller_->setLaterality(enumOf<api::Laterality>(value));
  });
  connect(&Theme::instance(), &Theme::changed, this, [this] {
    // With a profile set, the computed key always has text, so clearing the stored one makes
    // refresh() find a difference and rebuild the labels and buttons under the new theme.
    profile_key_.clear();
    refresh();
  });
  refresh();
}

// Copies the controller's values into the inputs, then rebuilds the profile part only if its key
// changed. The panel calls this on each controller change, so an unchanged profile keeps its
// buttons and their focus.
void SimulationContextCard::refresh() {
  if (!controller_) return;
  showValue(birth_date_, toQDate(controller_->birthDate()));
  showValue(sex_, choiceOf(controller_->sex()));
  showValue(laterality_, choiceOf(controller_->laterality()));
  const QString key = profileKey();
  // Without a profile the key is empty, exactly like the initial profile_key_. The null test on
  // profile_ is what makes the very first call build the notice instead of returning here.
  if (key == profile_key_ && profile_ != nullptr) return;
  // Stored before the rebuild because rebuildProfile() takes its texts from profile_key_.
  profile_key_ = key;
  rebuildProfile();
}

// Joins three parts with line breaks: the profile's text, the caption with grid and date, and an
// override marker. rebuildProfile() splits the key and shows the first two; the third is never
// shown and only makes the key differ when an override starts or ends. For a profile P with no
// known grid and no override, the key is P, a line break, the date caption, a line break and
// nothing more, so it is not empty. An empty key therefore means that no profile is set. The
// controller must still exist.
QString SimulationContextCard::profileKey() const {
  const auto profile = controller_->profile();
  if (!profile) return {};
  QStringList parts{ProcedureLogLabels::of().billingProfile(*profile)};
  // The grid of the last quote, else the stored profile's while it is the one in use.
  std::optional<api::TariffGrid> grid;
  // The stored grid belongs to the stored profile, so it is not used while an override is active.
  // With an override and no quoted grid yet, the caption shows the date alone.
  if (controller_->quote() && controller_->quote()->grid) {
    grid = controller_->quote()->grid;
  } else if (!controller_->profileOverride() && controller_->profiles().state()) {
    grid = controller_->profiles().state()->grid;
  }
  QStringList line;
  if (grid) line << AppLocalizations::fr().billingGrid(QString::fromStdString(grid->label));
  line << QStringLiteral("Tarifs au ") + shownDate(AppFormats::of(), controller_->date());
  parts << line.join(QStringLiteral(" · "));
  parts << (controller_->profileOverride() ? QStringLiteral("override") : QString());
  return parts.join(QLatin1Char('\n'));
}

// Replaces the whole profile part from profile_key_. The labels and buttons are children of the
// retired widget, so their pointers are cleared first and only those built for the current state
// are set again; the accessors thus return null for what is not shown.
void SimulationContextCard::rebuildProfile() {
  retire(profile_);
  summary_ = caption_ = nullptr;
  notice_ = nullptr;
  define_ = nullptr;
  change_ = revert_ = save_ = nullptr;
  override_badge_ = nullptr;
  profile_ = new QWidget;
  auto* column = new QVBoxLayout(profile_);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(dp(6));
  // No profile: the one action offered defines the practitioner's own profile, hence
  // editProfile(true). The other branch passes false and overrides it for this simulation.
  if (profile_key_.isEmpty()) {
    notice_ = new InlineNotice(
        QStringLiteral("Indiquez votre spécialité et votre secteur conventionnel pour calculer le tarif des actes."),
        NoticeTone::warning, profile_);
    column->addWidget(notice_);
    define_ = new AppButton(QStringLiteral("Définir le profil"), profile_);
    define_->setObjectName(QStringLiteral("simulation.defineProfile"));
    define_->setDense(true);
    connect(define_, &QAbstractButton::clicked, this, [this] { editProfile(true); });
    column->addWidget(define_, 0, Qt::AlignLeft);
  } else {
    const QStringList parts = profile_key_.split(QLatin1Char('\n'));
    auto* line = new QHBoxLayout;
    line->setSpacing(dp(8));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(dp(2));
    summary_ = themedLabel(parts.value(0), TextToken::bodyStrong, false, profile_);
    summary_->setObjectName(QStringLiteral("simulation.profile"));
    summary_->setWordWrap(true);
    texts->addWidget(summary_);
    caption_ = caption(parts.value(1), profile_);
    caption_->setObjectName(QStringLiteral("simulation.profileCaption"));
    texts->addWidget(caption_);
    line->addLayout(texts, 1);
    change_ = new AppTextButton(QStringLiteral("Changer"), profile_);
    change_->setObjectName(QStringLiteral("simulation.changeProfile"));
    connect(change_, &QAbstractButton::clicked, this, [this] { editProfile(false); });
    line->addWidget(change_, 0, Qt::AlignTop);
    column->addLayout(line);
    if (controller_->profileOverride()) {
      override_badge_ = new AppBadge(QStringLiteral("Pour cette simulation uniquement"), BadgeTone::info, profile_);
      column->addWidget(override_badge_, 0, Qt::AlignLeft);
      auto* buttons = new QHBoxLayout;
      buttons->setSpacing(dp(16));
      revert_ = new AppTextButton(QStringLiteral("Revenir à mon profil"), profile_);
      revert_->setObjectName(QStringLiteral("simulation.revertProfile"));
      connect(revert_, &QAbstractButton::clicked, this, [this] {
        // Passing nullopt removes the override, as opposed to the button below, which asks the
        // controller to save it.
        if (controller_) controller_->overrideProfile(std::nullopt);
      });
      save_ = new AppTextButton(QStringLiteral("Enregistrer comme mon profil"), profile_);
      save_->setObjectName(QStringLiteral("simulation.saveProfile"));
      connect(save_, &QAbstractButton::clicked, this, [this] {
        if (!controller_) return;
        controller_->saveProfileOverride(this, [this](std::optional<api::CallError> error) {
          if (error) showError(this, *error);
        });
      });
      buttons->addWidget(revert_);
      buttons->addWidget(save_);
      buttons->addStretch(1);
      column->addLayout(buttons);
    }
  }
  profile_box_->addWidget(profile_);
  // The widget has no parent until addWidget() gives it one, so showing it earlier would open it
  // as a separate window.
  profile_->show();
}

// With own set, the dialog starts blank and its answer is saved to the profile store. Otherwise it
// starts from the profile in use and its answer becomes an override, leaving the stored profile
// untouched.
void SimulationContextCard::editProfile(bool own) {
  if (!controller_) return;
  const auto initial = own ? std::nullopt : controller_->profile();
  QPointer<SimulationContextCard> self = this;
  showBillingProfileDialog(this, initial, [self, own](std::optional<api::BillingProfile> profile) {
    // A dialog closed without a profile changes nothing. The card and the controller are checked
    // again because either may have been destroyed while the dialog was open.
    if (!profile || !self || !self->controller_) return;
    if (!own) return self->controller_->overrideProfile(*profile);
    // The practitioner's own profile, not an override.
    self->controller_->profiles().save(*profile, self, [self](api::CallResult<api::BillingProfileState> saved) {
      if (!saved && self) showError(self, saved.error());
    });
  });
}

// ---------------------------------------------------------------- lines

SimulationLines::SimulationLines(SimulationController& controller, std::function<void(const QString&)> onOpenAct,
                                 QWidget* parent)
    : QWidget(parent), controller_(&controller), on_open_act_(std::move(onOpenAct)) {
  setObjectName(QStringLiteral("simulation.lines"));
  column_ = new QVBoxLayout(this);
  column_->setContentsMargins(0, 0, 0, 0);
  refresh();
}

// Takes the acts in billing order but keeps each one's position, which is its index in the
// controller's acts(). Two acts A and B billed in reverse give (1, B), (0, A). Changing a modifier
// leaves the shape equal, while adding, removing or reordering an act changes it. The sides flag
// belongs here because the tiles' callbacks receive it at construction and are not replaced by a
// plain refresh.
SimulationLines::Shape SimulationLines::shapeOf() const {
  Shape shape;
  if (!controller_) return shape;
  shape.sides = controller_->laterality() == api::Laterality::bilateral;
  for (const auto& [position, act] : controller_->actsInBillingOrder()) shape.acts.emplace_back(position, act.code);
  return shape;
}

// Gathers what a tile shows from the input at that position and from the last quote. A missing
// controller or a position past the end gives a blank content. An act without a known label gets
// an empty one, and one without a quoted line gets no pricing.
BilledActContent SimulationLines::contentAt(std::size_t position) const {
  BilledActContent content;
  if (!controller_ || position >= controller_->acts().size()) return content;
  const api::SimulatedActInput& act = controller_->acts()[position];
  const QString code = QString::fromStdString(act.code);
  content.code = code;
  content.label = controller_->labelOf(code).value_or(QString());
  content.coding = {act.activity, act.association, act.modifiers, act.phase, act.side};
  if (const api::SimulationLine* line = controller_->lineAt(position)) content.pricing = ActPricing::ofSimulation(*line);
  // An association concerns several acts together, so a single act hides the field and the second
  // one makes it appear on both tiles.
  content.showAssociation = controller_->acts().size() >= 2;
  // Issues are looked up by code, not by position, so two acts with the same code show the same
  // ones.
  content.extraIssues = controller_->issuesInvolving(code);
  return content;
}

// The position is captured by value and is right only for the shape the tile was built for.
// Removing act 0 moves act 1 to position 0, which changes the shape and makes refresh() build
// tiles with new callbacks. Without an open handler onCodeTap is left unset.
BilledActCallbacks SimulationLines::callbacksAt(std::size_t p, const QString& code, bool sides) {
  BilledActCallbacks callbacks = codingCallbacks(controller_, p, sides);
  callbacks.onRemove = [c = controller_, p] {
    if (c) c->removeAt(p);
  };
  if (on_open_act_) callbacks.onCodeTap = [open = on_open_act_, code] { open(code); };
  return callbacks;
}

void SimulationLines::refresh() {
  if (!controller_) return;
  const Shape shape = shapeOf();
  // The shape of an empty simulation equals the default shape_, so built_ is needed to tell "built
  // and empty" from "never built". When the shapes match, the tiles stay and receive new content.
  if (!built_ || shape != shape_) return rebuild(shape);
  for (Slot& slot : slots_) {
    slot.tile->setContent(contentAt(slot.position));
    refreshSlot(slot);
  }
}

// Discards the old panel with its tiles and builds one tile per act of the shape. The slots hold
// pointers into the old panel, so they are emptied before new ones are added. The new shape is
// stored for the next comparison.
void SimulationLines::rebuild(const Shape& shape) {
  retire(panel_);
  shape_ = shape;
  built_ = true;
  slots_.clear();
  tiles_.clear();
  panel_ = new InsetPanel(QMargins(dp(12), dp(8), dp(12), dp(8)), true, this);
  for (const auto& [position, code] : shape.acts) {
    Slot slot;
    slot.position = position;
    // The badge and the footer are made once per tile and handed to it; refreshSlot() later shows,
    // hides or fills them without touching the tile.
    slot.badge = new AppBadge(QStringLiteral("Complément"), BadgeTone::neutral);
    slot.footer = new QWidget;
    auto* footer = new QVBoxLayout(slot.footer);
    footer->setContentsMargins(0, dp(4), 0, 0);
    footer->setSpacing(dp(6));
    slot.tile = new BilledActTile(contentAt(position), callbacksAt(position, QString::fromStdString(code), shape.sides),
                                  slot.badge, slot.footer);
    slot.tile->setObjectName(QStringLiteral("simulation.act"));
    auto* holder = new QWidget;
    auto* stack = new QVBoxLayout(holder);
    stack->setContentsMargins(0, dp(4), 0, dp(8));
    stack->addWidget(slot.tile);
    panel_->addRow(holder);
    tiles_.emplace_back(position, slot.tile);
    slots_.push_back(slot);
  }
  // Works on the stored slots, not on the local one in the loop above: push_back() copied it, so
  // breakdown and chip pointers set on the local slot afterwards would be lost.
  for (Slot& slot : slots_) refreshSlot(slot);
  column_->addWidget(panel_);
  panel_->setVisible(!slots_.empty());
}

// Brings the badge, the breakdown and the suggestions under one tile in line with the last quote,
// changing only what differs. The controller must exist, which refresh() has checked; lineAt() may
// return null when the quote has no line for this act.
void SimulationLines::refreshSlot(Slot& slot) {
  const api::SimulationLine* line = controller_->lineAt(slot.position);
  slot.badge->setVisible(line != nullptr && line->kind == api::ActKind::complementary);
  // The breakdown only for a priced line; it keeps its open state across quotes.
  if (line != nullptr && line->priced) {
    if (slot.breakdown == nullptr) {
      slot.breakdown = new PriceBreakdown(*line, slot.footer);
      // Inserted at the top because the suggestion chips may already be in the footer when a price
      // arrives, and they belong below it. The cast holds since rebuild() gives each footer a
      // QVBoxLayout.
      static_cast<QVBoxLayout*>(slot.footer->layout())->insertWidget(0, slot.breakdown);
      slot.breakdown->setVisible(!slot.breakdown->steps().empty());
    } else {
      slot.breakdown->setLine(*line);
    }
  } else if (slot.breakdown != nullptr) {
    retire(slot.breakdown);
    slot.breakdown = nullptr;
  }
  std::vector<api::ActSuggestion> suggestions = controller_->suggestionsAt(slot.position);
  // Chips are rebuilt when the list changed, or when their presence does not match it. An empty
  // list with no chips, or the same list as before, passes through untouched, so a new quote does
  // not replace a chip the user is on.
  if (suggestions != slot.suggestions || (slot.chips != nullptr) != !suggestions.empty()) {
    slot.suggestions = suggestions;
    retire(slot.chips);
    slot.chips = nullptr;
    if (!suggestions.empty()) {
      QPointer<SimulationController> c = controller_;
      QPointer<SimulationLines> self = this;
      slot.chips = new SuggestionChips(
          suggestions,
          [c](const api::ActSuggestion& s) {
            if (c) c->add(QString::fromStdString(s.code), QString::fromStdString(s.label));
          },
          [c, self](const api::ActSuggestion& s) {
            if (!c || !self) return;
            // The code is copied out before the dismissal because the undo action needs it later,
            // when the suggestion and its chips may be gone.
            const QString code = QString::fromStdString(s.code);
            c->dismissSuggestion(code);
            AppSnackBar::show(self, AppLocalizations::fr().simulationSuggestionDismissed(code),
                              QStringLiteral("Annuler"), [c, code] {
                                if (c) c->restoreSuggestion(code);
                              });
          },
          slot.footer);
      slot.chips->setObjectName(QStringLiteral("simulation.suggestions"));
      slot.footer->layout()->addWidget(slot.chips);
      slot.chips->show();
    }
  }
  // With neither part present the footer is hidden, so its top margin leaves no gap under the
  // tile.
  slot.footer->setVisible(slot.breakdown != nullptr || slot.chips != nullptr);
}

// Searches by act position, not by index in slots_, since the slots follow billing order. With
// positions 2, 0, 1, asking for 0 returns the second slot. The pointer is good until the next
// rebuild().
const SimulationLines::Slot* SimulationLines::slotAt(std::size_t position) const {
  for (const Slot& slot : slots_)
    if (slot.position == position) return &slot;
  return nullptr;
}

PriceBreakdown* SimulationLines::breakdownAt(std::size_t position) const {
  const Slot* slot = slotAt(position);
  return slot ? slot->breakdown : nullptr;
}

SuggestionChips* SimulationLines::suggestionsAt(std::size_t position) const {
  const Slot* slot = slotAt(position);
  return slot ? slot->chips : nullptr;
}

AppBadge* SimulationLines::badgeAt(std::size_t position) const {
  const Slot* slot = slotAt(position);
  // isVisibleTo() tells whether the badge would show along with its tile, so the answer is right
  // even while the panel itself is hidden.
  return slot && slot->badge->isVisibleTo(slot->tile) ? slot->badge : nullptr;
}

// ---------------------------------------------------------------- panel

SimulationPanel::SimulationPanel(SimulationController& controller, SimulationPanelActions actions, QWidget* parent)
    : QWidget(parent), controller_(&controller), actions_(std::move(actions)) {
  setObjectName(QStringLiteral("simulation.panel"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  menu_button_ = new AppIconButton(AppIcon::more, QStringLiteral("Autres actions"));
  menu_button_->setObjectName(QStringLiteral("simulation.more"));
  menu_ = new AppMenu(this);
  // The order matters: the connections below use indices 0, 1 and 2, and menuItems() exposes the
  // same order.
  menu_items_.push_back(menu_->addItem(QStringLiteral("Créer une intervention")));
  menu_items_.push_back(menu_->addItem(QStringLiteral("Créer un type d’intervention")));
  menu_->addRule();
  menu_items_.push_back(menu_->addItem(QStringLiteral("Tout retirer"), AppIcon::remove, true));
  connect(menu_button_, &QAbstractButton::clicked, this, [this] { menu_->toggle(menu_button_); });
  connect(menu_items_[0], &QAction::triggered, this, [this] {
    if (actions_.onCreateProcedure) actions_.onCreateProcedure();
  });
  connect(menu_items_[1], &QAction::triggered, this, &SimulationPanel::createSurgeryType);
  connect(menu_items_[2], &QAction::triggered, this, &SimulationPanel::clearAll);
  header_ = new PanelHeader(QStringLiteral("Simulation"), AppIcon::none, 0, nullptr, menu_button_, this);
  connect(header_, &PanelHeader::closeRequested, this, &SimulationPanel::closeRequested);
  column->addWidget(header_);

  auto* scroll = new QScrollArea(this);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* content = new QWidget;
  auto* items = new QVBoxLayout(content);
  items->setContentsMargins(dp(16), dp(16), dp(16), dp(24));
  items->setSpacing(dp(16));
  context_ = new SimulationContextCard(controller, content);
  items->addWidget(context_);

  // The act field keeps these callbacks, so they hold a QPointer and fall back to a default date
  // or a count of 0 once the controller is gone.
  QPointer<SimulationController> c = controller_;
  SimulationActField::Actions field;
  field.search = [c](const QString& query, std::uint32_t limit, const api::CalendarDate& date, QObject* context,
                     Reply<std::vector<api::ReferenceAct>> done) {
    if (c) c->catalogs().searchReference(query, date, limit, context, std::move(done));
  };
  field.date = [c] { return c ? c->date() : api::CalendarDate{}; };
  field.countOf = [c](const QString& code) { return c ? c->countOf(code) : 0; };
  // Goes through the panel's add() and not straight to the controller, so that a full simulation
  // is reported to the user.
  field.onAdd = [this](const QString& code, const QString& label) { add(code, label); };
  act_field_ = new SimulationActField(std::move(field), content);
  items->addWidget(act_field_);

  empty_ = new EmptyState(AppIcon::code, QStringLiteral("Simulez une facturation"),
                          QStringLiteral("Ajoutez des actes pour vérifier qu’ils peuvent être facturés ensemble et "
                                         "calculer leur tarif."),
                          nullptr, content);
  empty_->setObjectName(QStringLiteral("simulation.empty"));
  empty_->setMinimumHeight(dp(280));
  items->addWidget(empty_);

  results_ = new QWidget(content);
  results_->setObjectName(QStringLiteral("simulation.results"));
  auto* result = new QVBoxLayout(results_);
  result->setContentsMargins(0, 0, 0, 0);
  result->setSpacing(dp(12));
  error_ = new InlineNotice({}, NoticeTone::danger, results_);
  error_->setObjectName(QStringLiteral("simulation.error"));
  result->addWidget(error_);
  // The verdict given here is a placeholder; refresh() keeps the banner hidden until a quote has a
  // total and then sets the real one.
  verdict_ = new CodingVerdictBanner(api::CodingVerdict::billable, {}, results_);
  result->addWidget(verdict_);
  // The handler must come from actions_, because the constructor's parameter has already been
  // moved from.
  lines_ = new SimulationLines(controller, actions_.onOpenAct, results_);
  result->addWidget(lines_);
  auto* summaryHost = new QWidget(results_);
  // The summary is replaced on refresh, and a host of its own keeps its place between the lines
  // and the buttons.
  summary_box_ = new QVBoxLayout(summaryHost);
  summary_box_->setContentsMargins(0, 0, 0, 0);
  result->addWidget(summaryHost);
  auto* buttons = new QWidget(results_);
  auto* wrap = new WrapLayout(buttons, dp(8), dp(8));
  create_procedure_ = new AppButton(QStringLiteral("Créer une intervention"), buttons);
  create_procedure_->setObjectName(QStringLiteral("simulation.createProcedure"));
  connect(create_procedure_, &QAbstractButton::clicked, this, [this] {
    if (actions_.onCreateProcedure) actions_.onCreateProcedure();
  });
  create_surgery_type_ = new AppButton(QStringLiteral("Créer un type d’intervention"), buttons);
  create_surgery_type_->setObjectName(QStringLiteral("simulation.createSurgeryType"));
  create_surgery_type_->setVariant(AppButtonVariant::secondary);
  connect(create_surgery_type_, &QAbstractButton::clicked, this, &SimulationPanel::createSurgeryType);
  wrap->addWidget(create_procedure_);
  wrap->addWidget(create_surgery_type_);
  result->addWidget(buttons);
  items->addWidget(results_);
  items->addStretch(1);
  scroll->setWidget(content);
  column->addWidget(scroll, 1);

  connect(&controller, &SimulationController::changed, this, &SimulationPanel::refresh);
  // Comes last because refresh() uses the header, the menu and the widgets created above.
  refresh();
}

void SimulationPanel::setClosable(bool closable) { header_->setClosable(closable); }

// The cast is unchecked and relies on PanelHeader using an AppBadge for its count.
AppBadge* SimulationPanel::countBadge() const { return static_cast<AppBadge*>(header_->countBadge()); }

// Updates the header and the context card in every case, then shows either the empty state or the
// results. For an empty simulation it stops early: the old lines and summary stay in place, hidden
// with their parent, until the next refresh with acts brings them up to date.
void SimulationPanel::refresh() {
  if (!controller_) return;
  const bool empty = controller_->isEmpty();
  AppBadge* badge = countBadge();
  badge->setLabel(QString::number(controller_->acts().size()));
  badge->setVisible(!empty);
  menu_button_->setEnabled(!empty);
  for (QAction* item : menu_items_) item->setEnabled(!empty);
  context_->refresh();
  empty_->setVisible(empty);
  results_->setVisible(!empty);
  if (empty) return;
  const auto& error = controller_->error();
  if (error) error_->setMessage(errorMessage(*error, AppLocalizations::fr()));
  error_->setVisible(error.has_value());
  const auto& quote = controller_->quote();
  // Tests that a total is present, not its amount, so a quote with a total of 0 still shows its
  // verdict. Without a total the banner is hidden and keeps its previous text unseen.
  const bool totalled = quote && quote->total;
  if (totalled) verdict_->setVerdict(quote->verdict, controller_->allIssues());
  verdict_->setVisible(totalled);
  lines_->refresh();
  rebuildSummary();
}

// Builds the summary afresh at each call, and leaves none when the quote or its total is missing.
// summary_ is then null, which the accessor passes on. Issues come first, above the total and the
// grid.
void SimulationPanel::rebuildSummary() {
  retire(summary_);
  summary_ = nullptr;
  const auto& quote = controller_->quote();
  if (!quote || !quote->total) return;
  const AppFormats formats = AppFormats::of();
  const ProcedureLogLabels labels = ProcedureLogLabels::of();
  auto* panel = new InsetPanel(QMargins(dp(12), dp(10), dp(12), dp(10)));
  panel->setObjectName(QStringLiteral("simulation.summary"));
  for (const api::BillingIssue& issue : controller_->generalIssues()) {
    auto* notice = new InlineNotice(labels.billingIssue(issue, formats),
                                    issue.rule_broken ? NoticeTone::danger : NoticeTone::warning);
    panel->addRow(notice);
  }
  panel->addRow(new AmountLine(QStringLiteral("Total"), formats.money(quote->total.value_or(0)), true));
  if (quote->grid) {
    QLabel* grid = themedLabel(AppLocalizations::fr().billingGrid(QString::fromStdString(quote->grid->label)),
                               TextToken::labelDense, true, nullptr);
    panel->addRow(grid);
  }
  summary_ = panel;
  summary_box_->addWidget(panel);
  panel->show();
}

// The message appears only when the controller refuses the act and is full; an act refused for
// another reason gets no message from here.
void SimulationPanel::add(const QString& code, const QString& label) {
  if (!controller_) return;
  if (!controller_->add(code, label) && controller_->isFull()) AppSnackBar::show(this, kFull);
}

void SimulationPanel::clearAll() {
  if (!controller_) return;
  QPointer<SimulationController> c = controller_;
  // clear() hands back the removed acts, and the undo action keeps them. It refers to the
  // controller rather than the panel, so undoing depends only on the controller still existing.
  std::vector<api::SimulatedActInput> removed = controller_->clear();
  AppSnackBar::show(this, QStringLiteral("Actes retirés de la simulation"), QStringLiteral("Annuler"),
                    [c, removed = std::move(removed)] {
                      if (c) c->restore(removed);
                    });
}

// Asks for a name, showing the codes in billing order, then has the controller create the type.
// The codes are a snapshot for the dialog: the creation call receives only the name.
void SimulationPanel::createSurgeryType() {
  if (!controller_) return;
  QStringList codes;
  for (const auto& [position, act] : controller_->actsInBillingOrder()) codes << QString::fromStdString(act.code);
  QPointer<SimulationPanel> self = this;
  showSurgeryTypeNameDialog(this, codes, [self](std::optional<QString> label) {
    // No name means nothing is created. The panel and the controller are checked again here, and
    // the panel once more in the answer, since each step may end after it has closed.
    if (!label || !self || !self->controller_) return;
    self->controller_->createSurgeryType(*label, self, [self](api::CallResult<api::CatalogItem> type) {
      if (!self) return;
      if (!type) return showError(self, type.error());
      AppSnackBar::show(self,
                        AppLocalizations::fr().simulationSurgeryTypeSaved(QString::fromStdString(type->label)));
    });
  });
}

void createProcedureFromSimulation(SimulationController& controller, QWidget* context, std::function<void()> opened) {
  QPointer<QWidget> shown = context;
  controller.prepareProcedure(context, [shown, opened = std::move(opened)](std::optional<api::CallError> error) {
    // The QPointer tells whether the widget still exists, not whether it is visible. If it is
    // gone, or if the preparation failed, `opened` is not run.
    if (!shown) return;
    if (error) return showError(shown, *error);
    // A widget may have no message host, hence the null test; any message on view is dismissed
    // before `opened` runs.
    if (SnackBarHost* messenger = SnackBarHost::of(shown)) messenger->dismiss();
    if (opened) opened();
  });
}

}  // namespace client::procedure_log
