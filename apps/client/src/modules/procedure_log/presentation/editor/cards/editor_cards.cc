/*
 * Builds the cards of the procedure editor, five groups of form controls that edit one shared
 * entry held by the controller. Data runs in a loop: a control's signal writes its value through
 * `update()`, and the controller's `changed` signal makes each card copy the entry back into its
 * controls in `refresh()`. Cards hold no entry data of their own beyond copies kept to detect
 * changes, and they reach each other only through the controller. Each constructor builds its
 * controls, connects them and calls `start()` last. Every card also reports its focusable widgets
 * as tab stops, which `linkTabStops` joins into one keyboard order.
 */
#include "modules/procedure_log/presentation/editor/cards/editor_cards.h"

#include <QtCore/qobject.h>
#include <QtGui/qaccessible.h>
#include <QtWidgets/qboxlayout.h>
#include <QtWidgets/qlabel.h>

#include <algorithm>

#include "client_foundation/errors/error_messages.h"
#include "client_foundation/formatting/formats.h"
#include "design_system/actions.h"
#include "design_system/display_zoom.h"
#include "design_system/data.h"
#include "design_system/feedback.h"
#include "design_system/forms.h"
#include "design_system/layout.h"
#include "design_system/selection.h"
#include "design_system/widget_support.h"
#include "l10n/generated/app_localizations.h"
#include "modules/procedure_log/presentation/billing/billing_dialogs.h"
#include "modules/procedure_log/presentation/billing/billing_profile_store.h"
#include "modules/procedure_log/presentation/catalogs/acts_picker.h"
#include "modules/procedure_log/presentation/catalogs/catalog_store.h"
#include "modules/procedure_log/presentation/compliance/compliance_labels.h"
#include "modules/procedure_log/presentation/editor/cards/billed_acts_list.h"
#include "modules/procedure_log/presentation/editor/cards/catalog_field.h"
#include "modules/procedure_log/presentation/common/form_values.h"
#include "modules/procedure_log/presentation/labels/procedure_log_labels.h"

namespace client::procedure_log {

namespace {

using F = ProcedureField;

// The writes of a refresh: only a value that differs, never into the field being typed
// in, and without the control reporting it back as an edit.
void showValue(BoundTextField* field, const std::string& value) {
  // A value skipped here is not queued: the field takes it at the next refresh that finds it
  // without focus. Writing at once would replace the text under the user's cursor, since a refresh
  // can follow each keystroke.
  if (field->editor()->hasFocus()) return;
  const QString text = QString::fromStdString(value);
  if (field->text() == text) return;
  // The blocker lasts until the function returns, so it must stand before `setValue()`. Otherwise
  // the write could come back through the card's handler as a new `update()`.
  const QSignalBlocker quiet(field);
  field->setValue(text);
}

// Compares with the widget's own shown state relative to its parent, not with `isVisible()`, which
// is false for anything inside a hidden parent. With `isVisible()`, hiding a label inside a hidden
// box would be skipped as already done, and the label would appear as soon as the box was shown.
void setShown(QWidget* widget, bool shown) {
  if (widget->isVisibleTo(widget->parentWidget()) != shown) widget->setVisible(shown);
}

// Two fields side by side from 420 logical pixels, stacked below.
QWidget* sideBySide(QWidget* parent, QWidget* first, QWidget* second) {
  auto* host = new QWidget(parent);
  auto* row = new FieldRow(host);
  row->addWidget(first);
  row->addWidget(second);
  return host;
}

LabeledField* labeled(const QString& label, QWidget* control) { return new LabeledField(label, control); }

BoundTextField* textBox(QWidget* parent) {
  auto* field = new BoundTextField({}, 5, 3, parent);
  return field;
}

// Turns an array of enumerators into segments, in array order, with the enumerator's integer as
// the segment's value. `N` is deduced from the array, but callers must name `E`, because a lambda
// does not let the compiler deduce it through `std::function`. The label function runs only during
// this call, so it may capture the caller's locals by reference.
template <class E, std::size_t N>
std::vector<SegmentOption> optionsOf(const E (&values)[N], const std::function<QString(E)>& label) {
  std::vector<SegmentOption> options;
  for (E value : values) options.push_back({static_cast<int>(value), label(value)});
  return options;
}

// The switch has no default, so the compiler can warn when a severity is added without a tone. The
// return after it only serves a value outside the enumerators, which is shown as plain
// information.
NoticeTone toneOf(api::ComplianceSeverity severity) {
  switch (severity) {
    case api::ComplianceSeverity::info: return NoticeTone::info;
    case api::ComplianceSeverity::warning: return NoticeTone::warning;
    case api::ComplianceSeverity::danger: return NoticeTone::danger;
  }
  return NoticeTone::info;
}

// A text button that the keyboard passes over.
class UnfocusedTextButton : public AppTextButton {
 public:
  using AppTextButton::AppTextButton;

 protected:
  bool focusable() const override { return false; }
};

}  // namespace

// Takes the list by value because it sorts it. The stop's enumerator decides the position, so
// cards may pass their stops in any order. The sort must be stable: several widgets can share one
// stop, as the side controls of the surgery rows do, and they have to keep the order in which
// their card listed them.
void linkTabStops(TabStops stops) {
  std::stable_sort(stops.begin(), stops.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  QWidget* previous = nullptr;
  for (const auto& [stop, widget] : stops) {
    // A null widget leaves `previous` as it was, so its neighbours are linked to each other: A,
    // null, C gives the single link A to C.
    if (widget == nullptr) continue;
    // Each call moves the second widget to just after the first, so the links must be made from
    // front to back: A to B, then B to C. Qt expects both widgets to be in the same window, so the
    // cards have to be placed in it before this runs.
    if (previous != nullptr) QWidget::setTabOrder(previous, widget);
    previous = widget;
  }
}

void showEditorError(QWidget* context, const api::CallError& error) {
  AppSnackBar::show(context, errorMessage(error, AppLocalizations::fr()));
}

// ---------------------------------------------------------------- EditorCard

EditorCard::EditorCard(ProcedureEditorController& controller, const QString& title, QWidget* parent,
                       QWidget* trailing)
    : QWidget(parent), controller_(&controller), body_(new QWidget), rows_(new QVBoxLayout(body_)) {
  // `rows_` is installed on `body_` in the initializer list, and members are initialized in their
  // declaration order, so the class must declare `body_` before `rows_`.
  rows_->setContentsMargins(0, 0, 0, 0);
  rows_->setSpacing(dp(14));
  auto* frame = new QVBoxLayout(this);
  frame->setContentsMargins(0, 0, 0, 0);
  frame->addWidget(new AppCard(body_, {title, {}, trailing}, CardDensity::regular, CardTone::neutral, this));
}

// Must be the last step of each card's constructor: `refresh()` writes into controls that the card
// has to have created by then. It cannot move into the constructor of `EditorCard`, which runs
// before the card's own part exists. The check of `controller_` in the handler matters because the
// cards' `refresh()` uses it without testing it again.
void EditorCard::start() {
  connect(controller_, &ProcedureEditorController::changed, this, [this] {
    if (controller_) refresh();
  });
  // Fills the controls from the entry as it already stands; without this they would stay blank
  // until the first change.
  refresh();
}

// ---------------------------------------------------------------- Patient

PatientCard::PatientCard(ProcedureEditorController& controller, bool autofocus, QWidget* parent)
    : EditorCard(controller, QStringLiteral("Patient"), parent) {
  setObjectName(QStringLiteral("editor.patient"));
  lastName_ = new BoundTextField;
  lastName_->setObjectName(QStringLiteral("editor.lastName"));
  lastName_->setCapitalization(Capitalization::characters);
  lastName_->setAutofocus(autofocus);
  firstName_ = new BoundTextField;
  firstName_->setObjectName(QStringLiteral("editor.firstName"));
  firstName_->setCapitalization(Capitalization::words);
  rows()->addWidget(sideBySide(body(), labeled(QStringLiteral("Nom"), lastName_),
                               labeled(QStringLiteral("Prénom"), firstName_)));
  birthDate_ = new DateInput(std::nullopt, false);
  birthDate_->setObjectName(QStringLiteral("editor.birthDate"));
  birthDate_->setHintText(QStringLiteral("JJ/MM/AAAA"));
  sex_ = segments(QStringLiteral("Sexe"),
                  {{static_cast<int>(api::Sex::male), QStringLiteral("Homme")},
                   {static_cast<int>(api::Sex::female), QStringLiteral("Femme")}},
                  nullptr);
  sex_->setObjectName(QStringLiteral("editor.sex"));
  rows()->addWidget(sideBySide(body(), labeled(QStringLiteral("Date de naissance"), birthDate_),
                               labeled(QStringLiteral("Sexe"), sex_)));
  tags_ = new CatalogField(controller, api::CatalogKind::tag, F::tags, true, Capitalization::sentences);
  tags_->setObjectName(QStringLiteral("editor.tags"));
  rows()->addWidget(labeled(QStringLiteral("Tags"), tags_));

  // The handlers of a card only write to the controller. They never touch other controls, which
  // follow through `refresh()` when the controller reports the change.
  connect(lastName_, &BoundTextField::textEdited, this, [this](const QString& text) {
    if (controller_) controller_->update(F::lastName, text.toStdString());
  });
  connect(firstName_, &BoundTextField::textEdited, this, [this](const QString& text) {
    if (controller_) controller_->update(F::firstName, text.toStdString());
  });
  // Submitting a name moves on to the next field, last name to first name to birth date.
  // `Qt::TabFocusReason` gives the target the same focus reason as arriving with the Tab key.
  connect(lastName_, &BoundTextField::submitted, this, [this] { firstName_->editor()->setFocus(Qt::TabFocusReason); });
  connect(firstName_, &BoundTextField::submitted, this, [this] { birthDate_->editor()->setFocus(Qt::TabFocusReason); });
  // An emptied date is written as an empty optional, so a birth date can be removed from the
  // entry. Both branches spell out the optional so that the conditional has a single type.
  connect(birthDate_, &DateInput::changed, this, [this](std::optional<QDate> date) {
    if (!controller_) return;
    controller_->update(F::birthDate, date ? std::optional(toDay(*date)) : std::optional<api::CalendarDate>());
  });
  connect(sex_, &SegmentedChoice::changed, this, [this](const QVariant& value) {
    if (controller_) controller_->update(F::sex, enumOf<api::Sex>(value));
  });
  start();
}

TabStops PatientCard::tabStops() const {
  return {{EditorTabStop::lastName, lastName_->editor()},
          {EditorTabStop::firstName, firstName_->editor()},
          {EditorTabStop::birthDate, birthDate_->editor()},
          {EditorTabStop::sex, sex_},
          {EditorTabStop::tags, tags_->focusTarget()}};
}

void PatientCard::refresh() {
  const api::ProcedureInput& input = controller_->input();
  showValue(lastName_, input.patient_last_name);
  showValue(firstName_, input.patient_first_name);
  showValue(birthDate_, toQDate(input.patient_birth_date));
  showValue(sex_, choiceOf(input.patient_sex));
  tags_->refresh();
}

// ---------------------------------------------------------------- Clinical

ClinicalCard::ClinicalCard(ProcedureEditorController& controller, QWidget* parent)
    : EditorCard(controller, QStringLiteral("Clinique et intervention"), parent) {
  setObjectName(QStringLiteral("editor.clinical"));
  surgeryDate_ = new DateInput(std::nullopt, true);
  surgeryDate_->setObjectName(QStringLiteral("editor.surgeryDate"));
  surgeryDate_->setHintText(QStringLiteral("JJ/MM/AAAA"));
  duration_ = new DurationInput;
  duration_->setObjectName(QStringLiteral("editor.duration"));
  rows()->addWidget(sideBySide(body(), labeled(QStringLiteral("Date de l’intervention"), surgeryDate_),
                               labeled(QStringLiteral("Durée opératoire"), duration_)));
  pathologies_ =
      new CatalogField(controller, api::CatalogKind::pathology, F::pathologies, true, Capitalization::sentences);
  pathologies_->setObjectName(QStringLiteral("editor.pathologies"));
  rows()->addWidget(labeled(QStringLiteral("Pathologie"), pathologies_));
  side_ = segments(QStringLiteral("Côté"),
                   {{static_cast<int>(api::Laterality::left), QStringLiteral("Gauche")},
                    {static_cast<int>(api::Laterality::right), QStringLiteral("Droit")},
                    {static_cast<int>(api::Laterality::bilateral), QStringLiteral("Bilatéral")}},
                   nullptr);
  side_->setObjectName(QStringLiteral("editor.side"));
  rows()->addWidget(labeled(QStringLiteral("Côté"), side_));
  surgeryTypes_ = new SurgeryTypesField(controller);
  surgeryTypes_->setObjectName(QStringLiteral("editor.surgeryTypes"));
  rows()->addWidget(labeled(QStringLiteral("Type d’intervention"), surgeryTypes_));
  laboratory_ =
      new CatalogField(controller, api::CatalogKind::laboratory, F::laboratory, false, Capitalization::words);
  laboratory_->setObjectName(QStringLiteral("editor.laboratory"));
  rows()->addWidget(labeled(QStringLiteral("Laboratoire"), laboratory_));
  notes_ = textBox(nullptr);
  notes_->setObjectName(QStringLiteral("editor.notes"));
  rows()->addWidget(labeled(QStringLiteral("Notes internes"), notes_));

  // Unlike the birth date, an emptied surgery date is not written: the entry keeps its last date,
  // and the controller never receives an empty one from here.
  connect(surgeryDate_, &DateInput::changed, this, [this](std::optional<QDate> date) {
    if (controller_ && date) controller_->update(F::surgeryDate, toDay(*date));
  });
  // The control counts in 64-bit minutes while the entry takes an optional 32-bit count, hence the
  // cast: 90 is written as an optional holding 90. No minutes gives an empty optional, which
  // clears the duration.
  connect(duration_, &DurationInput::changed, this, [this](std::optional<std::int64_t> minutes) {
    if (!controller_) return;
    controller_->update(F::duration, minutes ? std::optional(static_cast<std::uint32_t>(*minutes))
                                             : std::optional<std::uint32_t>());
  });
  connect(side_, &SegmentedChoice::changed, this, [this](const QVariant& value) {
    if (controller_) controller_->update(F::laterality, enumOf<api::Laterality>(value));
  });
  connect(notes_, &BoundTextField::textEdited, this, [this](const QString& text) {
    if (controller_) controller_->update(F::notes, text.toStdString());
  });
  // A rebuild changes the row controls that belong in the keyboard order, so the order linked
  // earlier no longer fits. The signal is passed on so that the owner of the cards can collect
  // `tabStops()` again and relink them.
  connect(surgeryTypes_, &SurgeryTypesField::rowsRebuilt, this, &EditorCard::tabStopsChanged);
  // The laboratory is the control that follows the rows on this card, so it is where Tab lands
  // when the rows are passed over. The field itself does not know its neighbours and leaves the
  // move to the card.
  connect(surgeryTypes_, &SurgeryTypesField::tabbedPastRows, this,
          [this] { laboratory_->focusTarget()->setFocus(Qt::TabFocusReason); });
  start();
}

TabStops ClinicalCard::tabStops() const {
  TabStops stops{{EditorTabStop::surgeryDate, surgeryDate_->editor()},
                 {EditorTabStop::duration, duration_->editor()},
                 {EditorTabStop::pathologies, pathologies_->focusTarget()},
                 {EditorTabStop::side, side_}};
  // The field and all its rows share one stop, and their number varies with the entry. With two
  // side controls the list gets three entries of the same stop, and the stable sort in
  // `linkTabStops` keeps the field first and the sides in row order.
  for (QWidget* target : surgeryTypes_->focusTargets()) stops.emplace_back(EditorTabStop::surgeryTypes, target);
  stops.emplace_back(EditorTabStop::laboratory, laboratory_->focusTarget());
  stops.emplace_back(EditorTabStop::notes, notes_->editor());
  return stops;
}

void ClinicalCard::refresh() {
  const api::ProcedureInput& input = controller_->input();
  showValue(surgeryDate_, toQDate(input.surgery_date));
  // The stored count is widened to the 64-bit type of the control, and an absent duration stays
  // absent instead of turning into 0 minutes.
  showValue(duration_, input.duration_minutes ? std::optional<std::int64_t>(*input.duration_minutes) : std::nullopt);
  pathologies_->refresh();
  showValue(side_, choiceOf(input.laterality));
  surgeryTypes_->refresh();
  laboratory_->refresh();
  showValue(notes_, input.notes);
}

// ---------------------------------------------------------------- Adverse event

AdverseEventCard::AdverseEventCard(ProcedureEditorController& controller, QWidget* parent)
    : EditorCard(controller, QStringLiteral("Événement indésirable"), parent) {
  setObjectName(QStringLiteral("editor.adverseEvent"));
  // The entry stores a yes or no, so the segments use 0 and 1. These numbers must match the test
  // against 1 in the handler below and the value that `refresh()` writes.
  answer_ = segments(QStringLiteral("Problème rencontré pendant l’intervention"),
                     {{0, QStringLiteral("Non")}, {1, QStringLiteral("Oui")}}, nullptr);
  answer_->setObjectName(QStringLiteral("editor.adverseEvent.answer"));
  rows()->addWidget(labeled(QStringLiteral("Problème rencontré pendant l’intervention"), answer_));
  // Everything that depends on a yes sits in this one widget, so `refresh()` shows or hides the
  // whole group with a single call.
  details_ = new QWidget(body());
  auto* column = new QVBoxLayout(details_);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(dp(14));
  type_ = new CatalogField(controller, api::CatalogKind::adverseEventType, F::adverseEventType, false,
                           Capitalization::sentences);
  type_->setObjectName(QStringLiteral("editor.adverseEventType"));
  column->addWidget(labeled(QStringLiteral("Type d’événement"), type_));
  const ProcedureLogLabels labels = ProcedureLogLabels::of();
  const api::AdverseEventSeverity severities[] = {api::AdverseEventSeverity::minor, api::AdverseEventSeverity::moderate,
                                                  api::AdverseEventSeverity::major,
                                                  api::AdverseEventSeverity::critical};
  severity_ = new SegmentedChoice(QStringLiteral("Gravité"));
  severity_->setOptions(optionsOf<api::AdverseEventSeverity>(
      severities, [&labels](api::AdverseEventSeverity s) { return labels.adverseEventSeverity(s); }));
  severity_->setObjectName(QStringLiteral("editor.adverseEventSeverity"));
  severity_->setExpand(true);
  auto* severityBox = new QWidget;
  auto* severityColumn = new QVBoxLayout(severityBox);
  severityColumn->setContentsMargins(0, 0, 0, 0);
  severityColumn->setSpacing(dp(6));
  severityColumn->addWidget(severity_);
  severityDescription_ = new QLabel(severityBox);
  severityDescription_->setTextFormat(Qt::PlainText);
  severityDescription_->setWordWrap(true);
  styleLabel(severityDescription_, TextToken::caption, pal().textMuted);
  severityDescription_->hide();
  severityColumn->addWidget(severityDescription_);
  column->addWidget(labeled(QStringLiteral("Gravité"), severityBox));
  description_ = textBox(nullptr);
  description_->setObjectName(QStringLiteral("editor.adverseEventDescription"));
  column->addWidget(labeled(QStringLiteral("Description de l’événement"), description_));
  rows()->addWidget(details_);

  connect(answer_, &SegmentedChoice::changed, this, [this](const QVariant& value) {
    // The selected answer tapped again keeps it.
    if (controller_ && value.isValid()) controller_->update(F::adverseEvent, value.toInt() == 1);
  });
  connect(severity_, &SegmentedChoice::changed, this, [this](const QVariant& value) {
    if (controller_) controller_->update(F::adverseEventSeverity, enumOf<api::AdverseEventSeverity>(value));
  });
  connect(description_, &BoundTextField::textEdited, this, [this](const QString& text) {
    if (controller_) controller_->update(F::adverseEventDescription, text.toStdString());
  });
  // The style is applied with the palette colour read at that moment, so it has to be applied
  // again when the theme changes. The label is the context object, which ends the connection when
  // the label is destroyed.
  connect(&Theme::instance(), &Theme::changed, severityDescription_,
          [this] { styleLabel(severityDescription_, TextToken::caption, pal().textMuted); });
  start();
}

// The detail controls are listed even while they are hidden. Qt passes over hidden widgets when
// Tab is pressed, so answering yes or no needs no relinking.
TabStops AdverseEventCard::tabStops() const {
  return {{EditorTabStop::adverseEvent, answer_},
          {EditorTabStop::adverseEventType, type_->focusTarget()},
          {EditorTabStop::adverseEventSeverity, severity_},
          {EditorTabStop::adverseEventDescription, description_->editor()}};
}

void AdverseEventCard::refresh() {
  const api::ProcedureInput& input = controller_->input();
  showValue(answer_, QVariant(input.adverse_event ? 1 : 0));
  // Answering no hides the details and keeps them.
  setShown(details_, input.adverse_event);
  type_->refresh();
  showValue(severity_, choiceOf(input.adverse_event_severity));
  // The explanation follows the severity of the entry, and no severity gives an empty text, which
  // hides the label.
  const QString description =
      input.adverse_event_severity
          ? ProcedureLogLabels::of().adverseEventSeverityDescription(*input.adverse_event_severity)
          : QString();
  // Refreshes also come from edits in other fields, so the text is compared first. Otherwise a
  // screen reader would be notified again each time although the severity had not changed.
  if (severityDescription_->text() != description) {
    severityDescription_->setText(description);
    severityDescription_->setAccessibleName(description);
    setShown(severityDescription_, !description.isEmpty());
    if (!description.isEmpty()) {
      // The label never takes the focus from the severity control, so a screen reader has to be
      // told that its text changed. The accessible name is set before the event, so that a reader
      // asking for it gets the new text. Clearing the severity sends no event, as the label is
      // then hidden.
      QAccessibleEvent event(severityDescription_, QAccessible::NameChanged);
      QAccessible::updateAccessibility(&event);
    }
  }
  showValue(description_, input.adverse_event_description);
}

// ---------------------------------------------------------------- Billing

BillingCard::BillingCard(ProcedureEditorController& controller, QWidget* parent)
    : EditorCard(controller, QStringLiteral("Administratif et facturation"), parent) {
  setObjectName(QStringLiteral("editor.billing"));
  // The callbacks below are handed to other objects and may run after the card is gone. They
  // capture this guarded pointer, which turns null when the card is destroyed, and test it before
  // any use.
  QPointer<BillingCard> self = this;
  // An error that arrives while the card is not visible is dropped, so no message appears over a
  // screen the user has since moved to.
  const auto onError = [self](const api::CallError& error) {
    if (self && self->isVisible()) showEditorError(self, error);
  };
  ActsPicker::Actions actions;
  actions.onAdd = [self](const std::string& id) {
    if (self && self->controller_) self->controller_->addAct(id);
  };
  // The test for an empty list is needed because `size() - 1` on zero would wrap to the largest
  // index. With three acts the call removes index 2. The reference to the acts is not used after
  // the removal, which may change the list.
  actions.onRemoveLast = [self] {
    if (!self || !self->controller_) return;
    const auto& acts = self->controller_->input().acts;
    if (!acts.empty()) self->controller_->removeActAt(acts.size() - 1);
  };
  actions.onError = onError;
  picker_ = new ActsPicker(controller.catalogs(), controller.input().surgery_date, actions);
  picker_->setObjectName(QStringLiteral("editor.codification"));
  rows()->addWidget(labeled(QStringLiteral("Cotation CCAM"), picker_));
  acts_ = new BilledActsList(controller, onError, body());
  rows()->addWidget(acts_);

  overFee_ = new MoneyInput;
  overFee_->setObjectName(QStringLiteral("editor.overFee"));
  rows()->addWidget(labeled(QStringLiteral("Dépassement d’honoraires"), overFee_));

  beneficiary_ = segments(QStringLiteral("Couverture du patient"),
                          {{static_cast<int>(api::Beneficiary::standard), QStringLiteral("Droit commun")},
                           {static_cast<int>(api::Beneficiary::c2S), QStringLiteral("C2S")},
                           {static_cast<int>(api::Beneficiary::ame), QStringLiteral("AME")}},
                          nullptr);
  beneficiary_->setObjectName(QStringLiteral("editor.beneficiary"));
  rows()->addWidget(labeled(QStringLiteral("Couverture du patient"), beneficiary_));
  emergency_ = new AppSwitchRow(QStringLiteral("Urgence médicale"), false,
                                QStringLiteral("Les actes réalisés en urgence se facturent au tarif opposable."));
  emergency_->setObjectName(QStringLiteral("editor.emergency"));
  rows()->addWidget(emergency_);
  // Holds the reason and the estimate switch together, so that both appear only with an over fee;
  // `refresh()` decides this from the amount.
  reasonField_ = new QWidget(body());
  auto* reasonColumn = new QVBoxLayout(reasonField_);
  reasonColumn->setContentsMargins(0, 0, 0, 0);
  reasonColumn->setSpacing(dp(14));
  reason_ = new AppSelect;
  reason_->setObjectName(QStringLiteral("editor.overFeeReason"));
  reason_->setHint(QStringLiteral("Choisir un motif"));
  const ProcedureLogLabels labels = ProcedureLogLabels::of();
  std::vector<std::pair<QVariant, QString>> reasons;
  // The order here is the order in the list. The item values are the enumerators' integers, the
  // form that the handler converts back with `enumOf`.
  for (const auto r : {api::OverFeeReason::patientRequirement, api::OverFeeReason::outsideCarePathway,
                       api::OverFeeReason::freeFees})
    reasons.emplace_back(static_cast<int>(r), labels.overFeeReason(r));
  reason_->setItems(reasons);
  reason_->setFixedWidth(dp(320));
  auto* reasonLabeled = new LabeledField(QStringLiteral("Motif du dépassement"), reason_);
  reasonColumn->addWidget(reasonLabeled);
  estimate_ = new AppSwitchRow(QStringLiteral("Devis remis au patient"), false,
                               QStringLiteral("Information écrite préalable sur le montant des honoraires."));
  estimate_->setObjectName(QStringLiteral("editor.estimateGiven"));
  reasonColumn->addWidget(estimate_);
  rows()->addWidget(reasonField_);
  // The notices need a widget of their own: `refreshNotices` hides the layout's parent widget when
  // there are none, and anything else placed in it would vanish too.
  auto* findings = new QWidget(body());
  findingsBox_ = new QVBoxLayout(findings);
  findingsBox_->setContentsMargins(0, 0, 0, 0);
  findingsBox_->setSpacing(dp(8));
  rows()->addWidget(findings);
  rows()->addWidget(buildSummary());

  connect(overFee_, &MoneyInput::changed, this, [this](std::optional<std::int64_t> cents) {
    if (controller_) controller_->update(F::overFee, cents);
  });
  connect(beneficiary_, &SegmentedChoice::changed, this, [this](const QVariant& value) {
    if (!controller_) return;
    // The coverage is not optional in the entry, so an empty choice is written as `standard`, not
    // as a missing value.
    controller_->update(F::beneficiary, enumOf<api::Beneficiary>(value).value_or(api::Beneficiary::standard));
  });
  // The switch row inherits this signal from `AppCheckbox`, which is why the connection names that
  // class.
  connect(emergency_, &AppCheckbox::changed, this, [this](bool value) {
    if (controller_) controller_->update(F::emergency, value);
  });
  connect(reason_, &AppSelect::picked, this, [this](const QVariant& value) {
    if (controller_) controller_->update(F::overFeeReason, enumOf<api::OverFeeReason>(value));
  });
  connect(estimate_, &AppCheckbox::changed, this, [this](bool value) {
    if (controller_) controller_->update(F::estimateGiven, value);
  });
  connect(acts_, &BilledActsList::tilesRebuilt, this, &EditorCard::tabStopsChanged);
  // The catalogs can change while the entry stays the same, and `changed` of the controller is not
  // relied on for that case. Only the list of acts is refreshed here, not the whole card.
  connect(&controller.catalogs(), &CatalogStore::changed, this, [this] {
    if (controller_) acts_->refresh();
  });
  start();
}

// Creates the lines that `refresh()` fills in, so it must run before `start()`. The rows appear in
// the order they are added: the profile prompt, the billing issues, the tariff with its grid, the
// over fee, and the total below a divider. Amounts start at zero, and the prompt and the grid stay
// hidden until a quote asks for them.
QWidget* BillingCard::buildSummary() {
  auto* summary = new InsetPanel(QMargins(dp(14), dp(10), dp(14), dp(10)));
  summary->setObjectName(QStringLiteral("editor.summary"));
  profilePrompt_ = new QWidget;
  auto* prompt = new QHBoxLayout(profilePrompt_);
  prompt->setContentsMargins(0, 0, 0, dp(8));
  prompt->setSpacing(dp(8));
  auto* icon = new QLabel(profilePrompt_);
  icon->setPixmap(AppIcons::pixmap(AppIcon::info, 16, rgba(pal().primary), devicePixelRatioF()));
  prompt->addWidget(icon, 0, Qt::AlignTop);
  auto* text = new QLabel(
      QStringLiteral("Indiquez votre spécialité et votre secteur conventionnel pour calculer le tarif des actes."),
      profilePrompt_);
  text->setWordWrap(true);
  text->setTextFormat(Qt::PlainText);
  styleLabel(text, TextToken::body);
  prompt->addWidget(text, 1);
  auto* button = new UnfocusedTextButton(QStringLiteral("Définir le profil"), profilePrompt_);
  // The prompt's button is not among the card's tab stops, and this policy also keeps a click from
  // taking the focus away from the field in use.
  button->setFocusPolicy(Qt::NoFocus);
  button->setObjectName(QStringLiteral("editor.defineProfile"));
  connect(button, &QAbstractButton::clicked, this, &BillingCard::defineProfile);
  profileButton_ = button;
  prompt->addWidget(button, 0, Qt::AlignVCenter);
  profilePrompt_->hide();
  summary->addRow(profilePrompt_);
  auto* issues = new QWidget;
  issuesBox_ = new QVBoxLayout(issues);
  issuesBox_->setContentsMargins(0, 0, 0, 0);
  issuesBox_->setSpacing(dp(8));
  summary->addRow(issues);
  const AppFormats formats = AppFormats::of();
  ccamTotal_ = new AmountLine(QStringLiteral("Tarif CCAM"), formats.money(0));
  ccamTotal_->setObjectName(QStringLiteral("editor.ccamTotal"));
  summary->addRow(ccamTotal_);
  grid_ = new QLabel;
  grid_->setTextFormat(Qt::PlainText);
  grid_->setObjectName(QStringLiteral("editor.grid"));
  styleLabel(grid_, TextToken::labelDense, pal().textMuted);
  grid_->hide();
  summary->addRow(grid_);
  overFeeLine_ = new AmountLine(QStringLiteral("Dépassement d’honoraires"), formats.money(0));
  summary->addRow(overFeeLine_);
  summary->addRow(new AppDivider(false, false, false));
  total_ = new AmountLine(QStringLiteral("Total"), formats.money(0), true);
  total_->setObjectName(QStringLiteral("editor.total"));
  summary->addRow(total_);
  // The pixmap and the label styles carry the colours of the moment they were made, so they are
  // made again for the new theme. `icon` and `text` are captured because no member holds them.
  // With `summary` as context the connection ends together with the panel.
  connect(&Theme::instance(), &Theme::changed, summary, [this, icon, text] {
    icon->setPixmap(AppIcons::pixmap(AppIcon::info, 16, rgba(pal().primary), devicePixelRatioF()));
    styleLabel(text, TextToken::body);
    styleLabel(grid_, TextToken::labelDense, pal().textMuted);
  });
  return summary;
}

// Works in two steps that both finish later: the dialog returns a profile, then the store saves
// it. No profile means nothing is saved. The card may be destroyed or hidden during either step,
// so `self` is tested again in each callback, before it is used. Only a failed save is handled
// here.
void BillingCard::defineProfile() {
  if (!controller_) return;
  BillingProfileStore& store = controller_->profileStore();
  QPointer<BillingCard> self = this;
  showBillingProfileDialog(this, store.profile(), [self, &store](std::optional<api::BillingProfile> profile) {
    if (!profile || !self || !self->isVisible()) return;
    store.save(*profile, self, [self](api::CallResult<api::BillingProfileState> saved) {
      if (self && !saved) showEditorError(self, saved.error());
    });
  });
}

TabStops BillingCard::tabStops() const {
  TabStops stops{{EditorTabStop::codification, picker_->field()}};
  // One stop covers the controls of all billed acts. They are asked for at each call because the
  // list replaces its tiles, which it reports through `tilesRebuilt`.
  for (QWidget* target : acts_->focusTargets()) stops.emplace_back(EditorTabStop::actCoding, target);
  stops.emplace_back(EditorTabStop::overFee, overFee_->editor());
  stops.emplace_back(EditorTabStop::beneficiary, beneficiary_);
  stops.emplace_back(EditorTabStop::emergency, emergency_);
  stops.emplace_back(EditorTabStop::overFeeReason, reason_);
  stops.emplace_back(EditorTabStop::estimateGiven, estimate_);
  return stops;
}

// Replaces all the notices of one box; callers compare the lists first and call it only when they
// differ. `tone` is a `NoticeTone` stored as an integer, so the pairs must be built from that enum
// for the cast back to hold.
void BillingCard::refreshNotices(QVBoxLayout* box, std::vector<InlineNotice*>& shown,
                                 const std::vector<std::pair<QString, int>>& wanted) {
  // Deleting at once, not later, takes the old notices out of the layout before the new ones are
  // added, so both sets never stand together. The pointers are dead after this loop, which is why
  // `shown` is cleared straight away.
  for (InlineNotice* notice : shown) delete notice;
  shown.clear();
  for (const auto& [text, tone] : wanted) {
    auto* notice = new InlineNotice(text, static_cast<NoticeTone>(tone));
    box->addWidget(notice);
    shown.push_back(notice);
  }
  // `parentWidget()` of a layout is the widget it is installed on. Hiding that holder when it is
  // empty also spares the spacing the surrounding layout would leave around it.
  setShown(box->parentWidget(), !shown.empty());
}

void BillingCard::refresh() {
  const api::ProcedureInput& input = controller_->input();
  const auto& quote = controller_->quote();
  const AppFormats formats = AppFormats::of();

  // One identifier per act, in the order of the entry and with repeats kept, so an act billed
  // twice is passed to the picker twice.
  std::vector<std::string> ids;
  ids.reserve(input.acts.size());
  for (const auto& act : input.acts) ids.push_back(act.codification_id.str());
  // The picker lays out its chips again on each of these: only when they change.
  if (ids != pickerSelected_) {
    // The copy is stored before the picker is written, so a refresh started from within that call
    // would find the lists equal and stop there.
    pickerSelected_ = ids;
    picker_->setSelected(ids);
  }
  // The ranked candidates get the same treatment: the copy kept here is what the next refresh
  // compares with.
  if (controller_->rankedActs() != pickerCandidates_) {
    pickerCandidates_ = controller_->rankedActs();
    picker_->setCandidates(pickerCandidates_);
  }
  // The surgery date is edited on `ClinicalCard`; the picker learns of a new one here, through the
  // shared entry.
  picker_->setDate(input.surgery_date);
  acts_->refresh();
  setShown(acts_, !input.acts.empty());

  showValue(overFee_, input.over_fee_cents);
  showValue(beneficiary_, QVariant(static_cast<int>(input.beneficiary)));
  showValue(emergency_, input.emergency);
  // An absent amount counts as 0, so neither a missing nor a zero over fee shows the reason, while
  // 1 cent does. Hiding the group clears nothing in the entry: a reason already chosen is there
  // again when an amount returns.
  setShown(reasonField_, input.over_fee_cents.value_or(0) > 0);
  const QVariant reason = choiceOf(input.over_fee_reason);
  // Follows the same rule as the other controls: write only a different value, and with the
  // signals blocked, so that showing the stored reason is not taken for a choice by the user.
  if (reason_->value() != reason) {
    const QSignalBlocker quiet(reason_);
    reason_->setValue(reason);
  }
  showValue(estimate_, input.estimate_given);

  std::vector<std::pair<QString, int>> findings;
  bool profileMissing = false;
  std::vector<std::pair<QString, int>> issues;
  // Without a quote both lists stay empty and `profileMissing` stays false, so the code below
  // removes notices left from an earlier quote and hides the prompt.
  if (quote) {
    for (const api::ComplianceFinding& finding : quote->findings)
      findings.emplace_back(ComplianceLabels::complianceFinding(finding, formats),
                            static_cast<int>(toneOf(finding.severity)));
    const ProcedureLogLabels labels = ProcedureLogLabels::of();
    for (const api::BillingIssue& issue : quote->issues) {
      // A missing profile is something the user can settle here, so it becomes the prompt with its
      // button. The `continue` keeps it from also appearing as a notice.
      if (issue.kind == api::BillingIssueKind::profileMissing) {
        profileMissing = true;
        continue;
      }
      // A broken rule is shown as danger and any other issue as a warning, whatever its kind.
      issues.emplace_back(labels.billingIssue(issue, formats),
                          static_cast<int>(issue.rule_broken ? NoticeTone::danger : NoticeTone::warning));
    }
  }
  // The pairs hold text and tone, so a finding whose wording stays the same but whose tone goes
  // from warning to danger still causes a rebuild. Equal lists leave the existing notices in
  // place.
  if (findings != findingsShown_) {
    findingsShown_ = findings;
    refreshNotices(findingsBox_, findings_, findings);
  }
  if (issues != issuesShown_) {
    issuesShown_ = issues;
    refreshNotices(issuesBox_, issues_, issues);
  }
  setShown(profilePrompt_, profileMissing);
  // Shows 0 both when there is no quote and when the quote has no tariff total.
  ccamTotal_->setAmount(formats.money(quote ? quote->ccam_total.value_or(0) : 0));
  const QString grid = quote && quote->grid
                           ? AppLocalizations::fr().billingGrid(QString::fromStdString(quote->grid->label))
                           : QString();
  if (grid_->text() != grid) grid_->setText(grid);
  setShown(grid_, !grid.isEmpty());
  // The over fee is read from the entry, not from the quote, so it shows even while no quote is
  // there. The total comes from the controller and is not added up from the lines above.
  overFeeLine_->setAmount(formats.money(input.over_fee_cents.value_or(0)));
  total_->setAmount(formats.money(controller_->totalCents()));
}

// ---------------------------------------------------------------- Follow-up

FollowUpCard::FollowUpCard(ProcedureEditorController& controller, QWidget* parent)
    : EditorCard(controller, QStringLiteral("Suivi"), parent) {
  setObjectName(QStringLiteral("editor.followUp"));
  const ProcedureLogLabels labels = ProcedureLogLabels::of();
  outcome_ = segments(QStringLiteral("Résultat post-opératoire"),
                      {{static_cast<int>(api::PostOpOutcome::uneventful), QStringLiteral("OK")},
                       {static_cast<int>(api::PostOpOutcome::complications), QStringLiteral("Avec complications")}},
                      nullptr);
  outcome_->setObjectName(QStringLiteral("editor.postOpOutcome"));
  rows()->addWidget(labeled(QStringLiteral("Résultat post-opératoire"), outcome_));
  notes_ = textBox(nullptr);
  notes_->setObjectName(QStringLiteral("editor.followUpNotes"));
  rows()->addWidget(labeled(QStringLiteral("Notes de suivi"), notes_));
  // The array order is the order of the segments, from least to most satisfied. The handler and
  // `refresh()` work with the enumerator, not the position, so reordering the array changes only
  // the display.
  const api::Satisfaction values[] = {api::Satisfaction::veryDissatisfied, api::Satisfaction::dissatisfied,
                                      api::Satisfaction::neutral, api::Satisfaction::satisfied,
                                      api::Satisfaction::verySatisfied};
  satisfaction_ = new SegmentedChoice(QStringLiteral("Satisfaction du patient"));
  satisfaction_->setOptions(
      optionsOf<api::Satisfaction>(values, [&labels](api::Satisfaction s) { return labels.satisfaction(s); }));
  satisfaction_->setObjectName(QStringLiteral("editor.satisfaction"));
  satisfaction_->setExpand(true);
  rows()->addWidget(labeled(QStringLiteral("Satisfaction du patient"), satisfaction_));

  connect(outcome_, &SegmentedChoice::changed, this, [this](const QVariant& value) {
    if (controller_) controller_->update(F::postOpOutcome, enumOf<api::PostOpOutcome>(value));
  });
  // These notes go to `followUpNotes`, a separate field from the `notes` that `ClinicalCard`
  // writes, although both cards call their control `notes_`.
  connect(notes_, &BoundTextField::textEdited, this, [this](const QString& text) {
    if (controller_) controller_->update(F::followUpNotes, text.toStdString());
  });
  connect(satisfaction_, &SegmentedChoice::changed, this, [this](const QVariant& value) {
    if (controller_) controller_->update(F::satisfaction, enumOf<api::Satisfaction>(value));
  });
  start();
}

// These enumerators must stay distinct from those of the other cards, because `linkTabStops` sorts
// by them alone; a shared one would mix the controls of two cards at the same place in the
// keyboard order.
TabStops FollowUpCard::tabStops() const {
  return {{EditorTabStop::postOpOutcome, outcome_},
          {EditorTabStop::followUpNotes, notes_->editor()},
          {EditorTabStop::satisfaction, satisfaction_}};
}

// Runs for a change to any field of the entry, including those on other cards, so each write
// relies on `showValue` to leave a control alone when its value already matches.
void FollowUpCard::refresh() {
  const api::ProcedureInput& input = controller_->input();
  showValue(outcome_, choiceOf(input.post_op_outcome));
  showValue(notes_, input.follow_up_notes);
  showValue(satisfaction_, choiceOf(input.satisfaction));
}

}  // namespace client::procedure_log
