/*
 * Builds the two edit dialogs of the fee tracking page and carries their outcome to the
 * controller. In both, each edit updates the dialog's own state and then decides whether the
 * confirm button is enabled, so nothing reaches the controller before the user confirms. The show
 * functions open a dialog and hand its value, or nothing on cancel, to a callback. The edit
 * functions sit on top: they start from what the controller has loaded, save the outcome and show
 * a failure over the page.
 */
#include "modules/procedure_log/presentation/compliance/compliance_dialogs.h"

#include <QtCore/qpointer.h>
#include <QtWidgets/qboxlayout.h>
#include <QtWidgets/qlabel.h>
#include <QtWidgets/qlineedit.h>

#include <algorithm>
#include <utility>

#include "client_foundation/errors/error_messages.h"
#include "design_system/actions.h"
#include "design_system/display_zoom.h"
#include "design_system/feedback.h"
#include "design_system/forms.h"
#include "design_system/plain_text.h"
#include "l10n/generated/app_localizations.h"
#include "modules/procedure_log/presentation/compliance/compliance_controller.h"

namespace client::procedure_log {

namespace {

const QString kDelayText = QStringLiteral(
    "Passé ce délai, une intervention qui n’est pas entièrement payée apparaît dans «\u00A0À traiter\u00A0».");

// A column of `spacing` with no margins, and its layout.
std::pair<QWidget*, QVBoxLayout*> dialogColumn(int spacing) {
  // Created without a parent, since the dialogs build it while calling their base constructor and
  // pass it on as their content.
  auto* box = new QWidget;
  auto* layout = new QVBoxLayout(box);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(dp(spacing));
  return {box, layout};
}

QLabel* wrapped(const QString& text, TextToken token, bool muted, QWidget* parent) {
  QLabel* label = themedLabel(text, token, muted, parent);
  label->setWordWrap(true);
  return label;
}

api::CalendarDate dayOfDate(const QDate& date) {
  return {date.year(), static_cast<std::uint32_t>(date.month()), static_cast<std::uint32_t>(date.day())};
}

// A failure shown over the page while it is shown.
void sayFailure(const QPointer<QWidget>& view, const api::CallError& error) {
  // The pointer is null once the page is destroyed, which can happen before the answer of a save
  // arrives.
  if (view && view->isVisible()) AppSnackBar::show(view, errorMessage(error, AppLocalizations::fr()));
}

}  // namespace

// ---------------------------------------------------------------- engagement

EngagementDialog::EngagementDialog(QWidget* parent, const api::EngagementState& state)
    : AppDialog(parent, QStringLiteral("Taux d’engagement"), dialogColumn(16).first,
                new DialogActions(QStringLiteral("Annuler"), QStringLiteral("Enregistrer")), 520),
      limit_(state.max_steps) {
  setObjectName(QStringLiteral("compliance.engagementDialog"));
  // The cast relies on the content being the box made by `dialogColumn` above, whose layout is a
  // QVBoxLayout.
  auto* rows = static_cast<QVBoxLayout*>(content()->layout());
  rows->addWidget(wrapped(QStringLiteral("Reportez les taux de votre contrat OPTAM ou OPTAM-ACO, puis ceux de chaque "
                                         "avenant signé après une revalorisation des tarifs."),
                          TextToken::caption, true, content()));
  // The rows have a box of their own, so one added later still lands above the notices and the add
  // button.
  rowsBox_ = new QWidget(content());
  auto* list = new QVBoxLayout(rowsBox_);
  list->setContentsMargins(0, 0, 0, 0);
  list->setSpacing(dp(12));
  rows->addWidget(rowsBox_);
  duplicate_ = new InlineNotice(QStringLiteral("Deux lignes ne peuvent pas avoir la même date."), NoticeTone::danger,
                                content());
  limitNotice_ = new InlineNotice(AppLocalizations::fr().complianceEngagementLimit(limit_), NoticeTone::info, content());
  rows->addWidget(duplicate_);
  rows->addWidget(limitNotice_);
  add_ = new AppButton(QStringLiteral("Ajouter un avenant"), content());
  add_->setObjectName(QStringLiteral("compliance.engagement.add"));
  add_->setVariant(AppButtonVariant::ghost);
  add_->setIcon(AppIcon::add);
  add_->setDense(true);
  rows->addWidget(add_, 0, Qt::AlignLeft);
  connect(add_, &QAbstractButton::clicked, this, [this] { add(); });

  // Each stored step gets an id of its own, which keeps naming the same row when a removal shifts
  // the positions in `steps_`. The rates stay in basis points, where 3550 stands for 35.50 %.
  for (const api::EngagementStep& s : state.steps) {
    Step step{nextId_++,
              QDate(s.start_date.year, static_cast<int>(s.start_date.month), static_cast<int>(s.start_date.day)),
              s.over_fee_rate_basis_points, s.opposable_rate_basis_points};
    steps_.push_back(step);
    insertRow(step);
  }
  // With nothing stored the dialog opens on one empty row, and confirming stays disabled until its
  // three values are filled in.
  if (steps_.empty()) {
    steps_.push_back({nextId_++, std::nullopt, std::nullopt, std::nullopt});
    insertRow(steps_.back());
  }
  // The steps are tested again here, so a confirmation with incomplete or duplicate rows leaves
  // the dialog open.
  connect(actions(), &DialogActions::confirmed, this, [this] {
    if (result()) accept();
  });
  refresh();
}

// Builds the controls of one step and ties their changes to it. The step must already be in
// `steps_`, as the setters look it up there by id.
void EngagementDialog::insertRow(const Step& step) {
  StepRow row;
  row.box = new QWidget(rowsBox_);
  row.box->setObjectName(QStringLiteral("compliance.engagement.row"));
  auto* column = new QVBoxLayout(row.box);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(dp(8));
  row.date = new DateInput(step.date, true);
  row.date->setObjectName(QStringLiteral("compliance.engagement.date"));
  row.date->setHintText(QStringLiteral("JJ/MM/AAAA"));
  row.date->setInvalidText(QStringLiteral("Date non valide."));
  column->addWidget(new LabeledField(QStringLiteral("À partir du"), row.date, true));
  auto* line = new QHBoxLayout;
  line->setSpacing(dp(12));
  const auto percent = [](std::optional<std::int64_t> value, const QString& name) {
    auto* input = new PercentInput(value);
    input->setObjectName(name);
    input->setSuffix(QStringLiteral("%"));
    input->setInvalidText(QStringLiteral("Saisissez un taux entre 0 et 100 %, avec deux décimales au plus."));
    return input;
  };
  row.overFee = percent(step.overFee, QStringLiteral("compliance.engagement.overFee"));
  row.opposable = percent(step.opposable, QStringLiteral("compliance.engagement.opposable"));
  line->addWidget(new LabeledField(QStringLiteral("Dépassement maximal"), row.overFee, true), 1);
  line->addWidget(new LabeledField(QStringLiteral("Tarif opposable minimal"), row.opposable, true), 1);
  row.remove = new AppIconButton(AppIcon::remove, QStringLiteral("Retirer cette ligne"));
  row.remove->setObjectName(QStringLiteral("compliance.engagement.remove"));
  line->addWidget(row.remove, 0, Qt::AlignBottom);
  column->addLayout(line);
  rowsBox_->layout()->addWidget(row.box);
  // The handlers capture the id and not the step, because `steps_` may move its elements when it
  // grows or loses one.
  const int id = step.id;
  connect(row.date, &DateInput::changed, this, [this, id](std::optional<QDate> d) { setDate(id, d); });
  connect(row.overFee, &PercentInput::changed, this, [this, id](std::optional<std::int64_t> r) { setOverFee(id, r); });
  connect(row.opposable, &PercentInput::changed, this,
          [this, id](std::optional<std::int64_t> r) { setOpposable(id, r); });
  connect(row.remove, &QAbstractButton::clicked, this, [this, id] { remove(id); });
  rows_[id] = row;
}

const EngagementDialog::StepRow* EngagementDialog::row(int id) const {
  const auto found = rows_.find(id);
  return found == rows_.end() ? nullptr : &found->second;
}

void EngagementDialog::add() {
  // Tested here as well as on the button, so the list cannot pass the limit whatever calls this.
  if (atLimit()) return;
  steps_.push_back({nextId_++, std::nullopt, std::nullopt, std::nullopt});
  insertRow(steps_.back());
  refresh();
}

// Drops the step and its controls together, so that `steps_` and `rows_` keep the same ids. An
// unknown id changes nothing.
void EngagementDialog::remove(int id) {
  const auto found = std::find_if(steps_.begin(), steps_.end(), [id](const Step& s) { return s.id == id; });
  if (found == steps_.end()) return;
  steps_.erase(found);
  if (auto row = rows_.find(id); row != rows_.end()) {
    row->second.box->hide();
    // The click being handled comes from a button inside this box, so the box must outlive the
    // handler; it is hidden now and deleted by the event loop.
    row->second.box->deleteLater();
    rows_.erase(row);
  }
  refresh();
}

// An absent date is stored as such, which makes `result` empty and so disables confirming. The two
// rate setters below work the same way.
void EngagementDialog::setDate(int id, std::optional<QDate> date) {
  for (Step& s : steps_)
    if (s.id == id) s.date = date;
  refresh();
}

void EngagementDialog::setOverFee(int id, std::optional<std::int64_t> rate) {
  for (Step& s : steps_)
    if (s.id == id) s.overFee = rate;
  refresh();
}

void EngagementDialog::setOpposable(int id, std::optional<std::int64_t> rate) {
  for (Step& s : steps_)
    if (s.id == id) s.opposable = rate;
  refresh();
}

bool EngagementDialog::hasDuplicateDate() const {
  // Compares each pair of rows once. Rows without a date never count as duplicates, so two new
  // empty rows raise no notice; dates of 1 January, none and 1 January match on the first and
  // third.
  for (std::size_t i = 0; i < steps_.size(); ++i)
    for (std::size_t j = i + 1; j < steps_.size(); ++j)
      if (steps_[i].date && steps_[i].date == steps_[j].date) return true;
  return false;
}

// Gives the steps in date order, or nothing while a value is missing or a date is repeated. With
// no rows left it gives an empty list, not nothing, so an engagement without steps can be
// confirmed. This hides QDialog's own `result`, which returns the dialog code.
std::optional<std::vector<api::EngagementStep>> EngagementDialog::result() const {
  if (hasDuplicateDate()) return std::nullopt;
  // A copy is sorted, so the rows on screen keep the order in which they were added.
  std::vector<Step> sorted = steps_;
  // This must come before the sort, whose comparison dereferences the dates.
  for (const Step& s : sorted)
    if (!s.date || !s.overFee || !s.opposable) return std::nullopt;
  std::stable_sort(sorted.begin(), sorted.end(), [](const Step& a, const Step& b) { return *a.date < *b.date; });
  std::vector<api::EngagementStep> out;
  out.reserve(sorted.size());
  for (const Step& s : sorted)
    out.push_back({dayOfDate(*s.date), static_cast<std::uint16_t>(*s.overFee), static_cast<std::uint16_t>(*s.opposable)});
  return out;
}

// Brings the notices and both buttons in line with `steps_`; every change of the steps has to end
// here, or confirming would follow an outdated state.
void EngagementDialog::refresh() {
  duplicate_->setVisible(hasDuplicateDate());
  limitNotice_->setVisible(atLimit());
  add_->setEnabled(!atLimit());
  actions()->setConfirmEnabled(result().has_value());
}

// ---------------------------------------------------------------- payment delay

PaymentDelayDialog::PaymentDelayDialog(QWidget* parent, const api::PaymentDelayState& state)
    : AppDialog(parent, QStringLiteral("Délai d’encaissement"), dialogColumn(12).first,
                new DialogActions(QStringLiteral("Annuler"), QStringLiteral("Enregistrer")), 400),
      max_(state.max_days),
      days_(state.days) {
  setObjectName(QStringLiteral("compliance.delayDialog"));
  auto* rows = static_cast<QVBoxLayout*>(content()->layout());
  rows->addWidget(wrapped(kDelayText, TextToken::body, false, content()));
  field_ = new ValueField;
  field_->setObjectName(QStringLiteral("compliance.delay.days"));
  // The first filter takes ASCII digits only, as isDigit alone also accepts the digits of other
  // scripts. The second refuses a fourth character by giving back the text before it.
  field_->setInputFilters(
      {allowedCharacters([](QChar c) { return c.isDigit() && c.unicode() < 128; }),
       [](const QString& before, const QString& proposed) { return proposed.size() > 3 ? before : proposed; }});
  field_->lineEdit()->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  field_->lineEdit()->setInputMethodHints(Qt::ImhDigitsOnly);
  field_->setAutofocus(true);
  field_->setValue(QString::number(state.days));
  auto [box, column] = dialogColumn(6);
  column->addWidget(new LabeledField(QStringLiteral("Délai après l’intervention"), field_, false));
  column->addWidget(wrapped(QStringLiteral("Saisissez 0 pour suivre chaque paiement dès le jour de l’intervention."),
                            TextToken::caption, true, box));
  rows->addWidget(box);
  connect(field_, &BoundTextField::textEdited, this, &PaymentDelayDialog::edited);
  // Enter in the field follows the same rule as the confirm button: without a valid delay the
  // dialog stays open.
  connect(field_, &BoundTextField::submitted, this, [this] {
    if (days_) accept();
  });
  connect(actions(), &DialogActions::confirmed, this, [this] {
    if (days_) accept();
  });
  // Run once by hand, so the suffix, the error and the confirm button match the initial value
  // before any typing.
  edited(field_->text());
}

// Turns the text into a delay or into nothing. With a maximum of 90, "45" gives 45, "0" gives 0
// and "120" gives nothing with an error; an empty field also gives nothing but shows no error, as
// the user may still be typing.
void PaymentDelayDialog::edited(const QString& text) {
  bool ok = false;
  const uint value = text.toUInt(&ok);
  // The limit is checked on the wider integer, before the value is narrowed to 16 bits.
  days_ = ok && !text.isEmpty() && value <= max_ ? std::optional<std::uint16_t>(static_cast<std::uint16_t>(value))
                                                 : std::nullopt;
  // Without a valid delay the maximum stands in, so the unit still has a number to agree with.
  field_->setSuffix(AppLocalizations::fr().compliancePaymentDelayUnit(days_.value_or(max_)));
  field_->setErrorText(!text.isEmpty() && !days_ ? AppLocalizations::fr().compliancePaymentDelayInvalid(max_)
                                                 : QString());
  actions()->setConfirmEnabled(days_.has_value());
}

// ---------------------------------------------------------------- entry points

EngagementDialog* showEngagementDialog(QWidget* context, const api::EngagementState& state,
                                       std::function<void(std::optional<std::vector<api::EngagementStep>>)> done) {
  auto* dialog = new EngagementDialog(context, state);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  // The deletion on close is deferred to the event loop, so the dialog can still be read here. Any
  // code other than Accepted gives nothing, which the caller can tell apart from an empty list.
  QObject::connect(dialog, &QDialog::finished, dialog, [dialog, done = std::move(done)](int code) {
    if (done) done(code == QDialog::Accepted ? dialog->result() : std::nullopt);
  });
  dialog->present();
  return dialog;
}

PaymentDelayDialog* showPaymentDelayDialog(QWidget* context, const api::PaymentDelayState& state,
                                           std::function<void(std::optional<std::uint16_t>)> done) {
  auto* dialog = new PaymentDelayDialog(context, state);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  QObject::connect(dialog, &QDialog::finished, dialog, [dialog, done = std::move(done)](int code) {
    // A delay of 0 is a real value and differs from the nothing given on cancel.
    if (done) done(code == QDialog::Accepted ? dialog->days() : std::nullopt);
  });
  dialog->present();
  return dialog;
}

void editEngagement(QWidget* context, ComplianceController& controller) {
  // Until a load has brought the engagement there is nothing to edit, and no dialog opens.
  if (!controller.engagement()) return;
  // The callbacks run later, when the controller or the page may be gone; these pointers then read
  // as null.
  QPointer<ComplianceController> held(&controller);
  QPointer<QWidget> view(context);
  showEngagementDialog(context, *controller.engagement(),
                       [held, view](std::optional<std::vector<api::EngagementStep>> steps) {
                         if (!steps || !held || !view || !view->isVisible()) return;
                         // Only a failure needs handling here: on success the controller notifies
                         // its listeners itself.
                         held->saveEngagement(*steps, [view](api::CallResult<api::EngagementState> r) {
                           if (!r) sayFailure(view, r.error());
                         });
                       });
}

void editPaymentDelay(QWidget* context, ComplianceController& controller) {
  if (!controller.paymentDelay()) return;
  QPointer<ComplianceController> held(&controller);
  QPointer<QWidget> view(context);
  // Copied now, because a reload may replace the controller's delay while the dialog is open.
  const std::uint16_t current = controller.paymentDelay()->days;
  showPaymentDelayDialog(context, *controller.paymentDelay(), [held, view, current](std::optional<std::uint16_t> days) {
    // A delay confirmed unchanged is not saved again; an outcome that arrives once the page is
    // hidden is dropped.
    if (!days || *days == current || !held || !view || !view->isVisible()) return;
    held->savePaymentDelay(*days, [view](api::CallResult<api::PaymentDelayState> r) {
      if (!r) sayFailure(view, r.error());
    });
  });
}

}  // namespace client::procedure_log
