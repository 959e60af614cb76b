/*
 * Lets the user define a billing profile and a clinic fee, and shows both on cards. Each dialog
 * edits its own copy: a control's signal reaches a setter, which changes the copy and calls
 * refresh(), and refresh() derives the notices, the choices offered and the state of the confirm
 * button. The outcome leaves through the `done` callback, as a complete value or as nothing. The
 * edit functions connect a dialog to BillingProfileStore, which is asked to save; the cards take
 * nothing from the dialogs and redraw when the store emits `changed`.
 */
#include "modules/procedure_log/presentation/billing/billing_dialogs.h"

#include <QtCore/qpointer.h>
#include <QtGui/qevent.h>
#include <QtWidgets/qboxlayout.h>
#include <QtWidgets/qgridlayout.h>
#include <QtWidgets/qlabel.h>

#include <algorithm>
#include <utility>

#include "client_foundation/errors/error_messages.h"
#include "client_foundation/formatting/formats.h"
#include "design_system/actions.h"
#include "design_system/display_zoom.h"
#include "design_system/feedback.h"
#include "design_system/forms.h"
#include "design_system/icons.h"
#include "design_system/layout.h"
#include "design_system/plain_text.h"
#include "design_system/selection.h"
#include "design_system/widget_support.h"
#include "l10n/generated/app_localizations.h"
#include "modules/procedure_log/presentation/billing/billing_profile_store.h"
#include "modules/procedure_log/presentation/labels/procedure_log_labels.h"

namespace client::procedure_log {

namespace {

const QString kProfileTitle = QStringLiteral("Profil de facturation");
const QString kProfileIntro =
    QStringLiteral("Détermine la grille tarifaire CCAM appliquée à vos actes. Partagé entre vos appareils.");
const QString kDefineProfile = QStringLiteral("Définir le profil");

// Returns the widget with its layout because the dialogs pass only the widget to their base class,
// then get the layout back from content()->layout(). The static_cast to QVBoxLayout there holds
// only while this builds a QVBoxLayout. The widget starts without a parent, so the caller has to
// place it in something that owns it.
std::pair<QWidget*, QVBoxLayout*> column(int spacing) {
  auto* content = new QWidget;
  auto* rows = new QVBoxLayout(content);
  rows->setContentsMargins(0, 0, 0, 0);
  rows->setSpacing(dp(spacing));
  return {content, rows};
}

QLabel* textLine(const QString& text, TextToken token, QWidget* parent, std::optional<Argb> color = std::nullopt) {
  QLabel* label = plainLabel(text, parent);
  label->setWordWrap(true);
  styleLabel(label, token, color);
  return label;
}

// The specialties for which OPTAM-ACO can be offered; allowedOptions() and the dialog's caption
// both ask here, so the choice and its explanation agree.
bool acoSpecialty(api::Specialty specialty) {
  return specialty == api::Specialty::surgeryObstetrics || specialty == api::Specialty::anesthesia;
}

// Enums travel through the selects and segments as plain ints, and the signal handlers cast them
// back with toInt(). Items and selected values must both be made here, so that they compare as the
// same type.
template <class E>
QVariant variantOf(E value) {
  return QVariant::fromValue(static_cast<int>(value));
}

// Expects a valid date: an invalid QDate would give year, month and day 0. schedule() calls it
// only after checking that each change has a date.
api::CalendarDate dayOf(const QDate& date) {
  return {date.year(), static_cast<std::uint32_t>(date.month()), static_cast<std::uint32_t>(date.day())};
}

// The answer to a save may come after the view is gone; the error is then dropped, having nowhere
// to show.
void reportFailure(const QPointer<QWidget>& context, const api::CallError& error) {
  if (context) AppSnackBar::show(context, errorMessage(error, AppLocalizations::fr()));
}

// An icon of the kit as a label, in one colour.
QLabel* iconLabel(QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setFixedSize(dp(20), dp(20));
  return label;
}

// The colour is fixed in the pixmap, so an icon has to be painted again when the theme changes.
// Drawing at the label's pixel ratio keeps it sharp on dense screens.
void paintIcon(QLabel* label, AppIcon icon, Argb color) {
  label->setPixmap(AppIcons::pixmap(icon, dp(20), rgba(color), label->devicePixelRatioF()));
}

}  // namespace

// An absent sector differs from notContracted, so it counts as contracted for OPTAM, while
// OPTAM-ACO waits for a known sector. For surgeryObstetrics: no sector gives {none, optam}, sector
// two gives {none, optam, optamAco}, notContracted gives {none}. `none` is in each result, which
// lets refresh() fall back to it.
std::vector<api::PracticeOption> allowedOptions(api::Specialty specialty, std::optional<api::ConventionSector> sector) {
  std::vector<api::PracticeOption> options{api::PracticeOption::none};
  const bool contracted = sector != api::ConventionSector::notContracted;
  if (contracted) options.push_back(api::PracticeOption::optam);
  if (contracted && sector && acoSpecialty(specialty)) options.push_back(api::PracticeOption::optamAco);
  return options;
}

// ---------------------------------------------------------------- profile dialog

BillingProfileDialog::BillingProfileDialog(QWidget* parent, const std::optional<api::BillingProfile>& initial)
    : AppDialog(parent, kProfileTitle, column(FieldRow::gap).first,
                new DialogActions(QStringLiteral("Annuler"), QStringLiteral("Enregistrer")),
                460),
      specialty_(initial ? initial->specialty : api::Specialty::surgeryObstetrics),
      option_(initial ? initial->option : api::PracticeOption::none) {
  // Without an initial profile the sector stays empty, unlike the specialty and the option, which
  // have defaults. The user must therefore pick one before the profile can be saved.
  if (initial) sector_ = initial->sector;
  const ProcedureLogLabels labels = ProcedureLogLabels::of();
  auto* rows = static_cast<QVBoxLayout*>(content()->layout());
  rows->addWidget(textLine(kProfileIntro, TextToken::body, content(), pal().textSecondary));

  specialty_select_ = new AppSelect;
  specialty_select_->setObjectName(QStringLiteral("billing.profile.specialty"));
  std::vector<std::pair<QVariant, QString>> specialties;
  for (api::Specialty s : {api::Specialty::surgeryObstetrics, api::Specialty::anesthesia, api::Specialty::pediatrics,
                           api::Specialty::generalPractice, api::Specialty::other})
    specialties.emplace_back(variantOf(s), labels.specialty(s));
  specialty_select_->setItems(specialties);
  rows->addWidget(new LabeledField(QStringLiteral("Spécialité"), specialty_select_));

  sector_select_ = new AppSelect;
  sector_select_->setObjectName(QStringLiteral("billing.profile.sector"));
  std::vector<std::pair<QVariant, QString>> sectors;
  for (api::ConventionSector s : {api::ConventionSector::one, api::ConventionSector::onePermanentOverfee,
                                  api::ConventionSector::two, api::ConventionSector::notContracted})
    sectors.emplace_back(variantOf(s), labels.sector(s));
  sector_select_->setItems(sectors);
  rows->addWidget(new LabeledField(QStringLiteral("Secteur conventionnel"), sector_select_));

  auto [optionBox, optionRows] = column(6);
  option_choice_ = new SegmentedChoice(QStringLiteral("Option de pratique tarifaire"), optionBox);
  option_choice_->setObjectName(QStringLiteral("billing.profile.option"));
  // As wide as its segments, not the row: the last one would seem to stretch. At the top:
  // centred in a box taller than it, the segments would sit lower under their label than
  // the selects do.
  optionRows->addWidget(option_choice_, 0, Qt::AlignLeft | Qt::AlignTop);
  caption_ = textLine(QString(), TextToken::caption, optionBox, pal().textSecondary);
  optionRows->addWidget(caption_);
  rows->addWidget(new LabeledField(QStringLiteral("Option de pratique tarifaire"), optionBox));

  // Connected once the controls exist; each handler goes through a setter, so a pick also updates
  // what the other controls offer.
  connect(specialty_select_, &AppSelect::picked, this,
          [this](const QVariant& v) { setSpecialty(static_cast<api::Specialty>(v.toInt())); });
  connect(sector_select_, &AppSelect::picked, this,
          [this](const QVariant& v) { setSector(static_cast<api::ConventionSector>(v.toInt())); });
  connect(option_choice_, &SegmentedChoice::changed, this, [this](const QVariant& v) {
    // An invalid variant means that no segment is selected; setOption() turns it into
    // PracticeOption::none.
    setOption(v.isValid() ? std::optional(static_cast<api::PracticeOption>(v.toInt())) : std::nullopt);
  });
  // The result is checked again here, so that accepting does not depend on the button's state
  // alone.
  connect(actions(), &DialogActions::confirmed, this, [this] {
    if (result()) accept();
  });
  refresh();
}

void BillingProfileDialog::setSpecialty(api::Specialty specialty) {
  specialty_ = specialty;
  refresh();
}

void BillingProfileDialog::setSector(api::ConventionSector sector) {
  sector_ = sector;
  refresh();
}

// No selection is stored as `none`, and refresh() then selects that segment, so the choice does
// not stay blank.
void BillingProfileDialog::setOption(std::optional<api::PracticeOption> option) {
  option_ = option.value_or(api::PracticeOption::none);
  refresh();
}

// Hides QDialog::result(), which returns the accept or reject code: on this type the name gives
// the edited profile. Only the sector can be missing, so it alone decides whether there is a
// profile.
std::optional<api::BillingProfile> BillingProfileDialog::result() const {
  if (!sector_) return std::nullopt;
  return api::BillingProfile{specialty_, *sector_, option_};
}

// Brings the controls in line with the three edited values. The option is corrected first, because
// the segments, the caption and result() all rely on its being allowed.
void BillingProfileDialog::refresh() {
  const auto allowed = allowedOptions(specialty_, sector_);
  // Example: with optamAco chosen, moving from surgeryObstetrics to pediatrics in sector two
  // leaves {none, optam}, so the option becomes none. Going back to surgeryObstetrics offers
  // optamAco again but does not select it.
  if (std::find(allowed.begin(), allowed.end(), option_) == allowed.end()) option_ = api::PracticeOption::none;
  const ProcedureLogLabels labels = ProcedureLogLabels::of();
  specialty_select_->setValue(variantOf(specialty_));
  // An invalid variant stands for "no sector chosen yet".
  sector_select_->setValue(sector_ ? variantOf(*sector_) : QVariant());
  std::vector<SegmentOption> segments;
  for (api::PracticeOption o : allowed) segments.push_back({variantOf(o), labels.practiceOption(o)});
  // The segments are replaced before the value is set, so that the value is one of those now
  // offered.
  option_choice_->setOptions(segments);
  option_choice_->setValue(variantOf(option_));
  QString caption;
  // The sector is tested first: outside the convention no option remains, whatever the specialty,
  // so the remark on OPTAM-ACO would explain too little.
  if (sector_ == api::ConventionSector::notContracted)
    caption = QStringLiteral("Aucune option n’est possible hors convention.");
  else if (!acoSpecialty(specialty_))
    caption = QStringLiteral(
        "L’OPTAM-ACO est réservé à la chirurgie, à la gynécologie-obstétrique et à l’anesthésie-réanimation.");
  caption_->setText(caption);
  caption_->setVisible(!caption.isEmpty());
  actions()->setConfirmEnabled(result().has_value());
}

// ---------------------------------------------------------------- clinic fee

RedevanceChangeRow::RedevanceChangeRow(std::optional<QDate> date, std::optional<std::int64_t> rate, QWidget* parent)
    : QWidget(parent) {
  grid_ = new QGridLayout(this);
  grid_->setContentsMargins(0, 0, 0, 0);
  grid_->setHorizontalSpacing(dp(12));
  grid_->setVerticalSpacing(dp(8));
  date_ = new DateInput(date, true);
  date_->setObjectName(QStringLiteral("billing.redevance.change.date"));
  date_->setHintText(QStringLiteral("JJ/MM/AAAA"));
  rate_ = new PercentInput(rate);
  rate_->setObjectName(QStringLiteral("billing.redevance.change.rate"));
  rate_->setSuffix(QStringLiteral("%"));
  date_field_ = new LabeledField(QStringLiteral("À partir du"), date_, true, {}, this);
  rate_field_ = new LabeledField(QStringLiteral("Nouveau taux"), rate_, true, {}, this);
  remove_ = new AppIconButton(AppIcon::remove, QStringLiteral("Supprimer ce changement"), this);
  remove_->setObjectName(QStringLiteral("billing.redevance.change.remove"));
  // Gives the row a layout before its first resize; resizeEvent() changes it if the real width is
  // too small.
  arrange(true);
}

// Moves the same three widgets between one line and two, so what was typed in them survives. Does
// nothing when the form is already right, since it is called on each resize.
void RedevanceChangeRow::arrange(bool oneLine) {
  // `arranged_` lets the first call through even when `one_line_` already holds the requested
  // value; the grid is still empty then.
  if (arranged_ && oneLine == one_line_) return;
  arranged_ = true;
  one_line_ = oneLine;
  // Each widget leaves its old cell before it gets a new one. On the first call none is in the
  // grid, and removing them has no effect.
  for (QWidget* w : {date_field_, rate_field_, static_cast<QWidget*>(remove_)}) grid_->removeWidget(w);
  // Stretches belong to the grid, not to its items, and would outlive the move: the 3 given to
  // column 1 on one line would otherwise widen the remove button's column on two lines.
  for (int c = 0; c < 3; ++c) grid_->setColumnStretch(c, 0);
  if (oneLine) {
    grid_->addWidget(date_field_, 0, 0);
    grid_->addWidget(rate_field_, 0, 1);
    grid_->addWidget(remove_, 0, 2, Qt::AlignBottom);
    // The date and the rate share the spare width 5 to 3; the button's column keeps stretch 0 and
    // takes only what it needs.
    grid_->setColumnStretch(0, 5);
    grid_->setColumnStretch(1, 3);
  } else {
    // The date spans both columns, above the rate and the button.
    grid_->addWidget(date_field_, 0, 0, 1, 2);
    grid_->addWidget(rate_field_, 1, 0);
    grid_->addWidget(remove_, 1, 1, Qt::AlignBottom);
    grid_->setColumnStretch(0, 1);
  }
}

void RedevanceChangeRow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Uses the row's own width, not the window's, so a narrow dialog on a wide screen also gets two
  // lines. The limit is inclusive: exactly dp(400) stays on one line.
  arrange(event->size().width() >= dp(400));
}

// Starts from the saved schedule and the limit on changes that comes with it. The rows are built
// after the notices and the add button, as the final refresh() sets the visibility and state of
// all of them.
RedevanceDialog::RedevanceDialog(QWidget* parent, const api::RedevanceState& state)
    : AppDialog(parent, QStringLiteral("Redevance de la clinique"), column(16).first,
                new DialogActions(QStringLiteral("Annuler"), QStringLiteral("Enregistrer")), 480),
      base_(state.schedule.base_rate),
      max_changes_(state.max_changes) {
  auto* rows = static_cast<QVBoxLayout*>(content()->layout());
  rows->addWidget(textLine(QStringLiteral("Part du total CCAM que la clinique conserve sur chaque intervention. "
                                          "Les dépassements d’honoraires ne sont pas concernés."),
                           TextToken::body, content(), pal().textSecondary));
  base_input_ = new PercentInput(base_);
  base_input_->setObjectName(QStringLiteral("billing.redevance.base"));
  base_input_->setSuffix(QStringLiteral("%"));
  // The caption under the field (a regular field shows no note of its own).
  auto* baseField = new QWidget(content());
  auto* baseColumn = new QVBoxLayout(baseField);
  baseColumn->setContentsMargins(0, 0, 0, 0);
  baseColumn->setSpacing(dp(4));
  baseColumn->addWidget(new LabeledField(QStringLiteral("Taux de redevance"), base_input_));
  auto* caption = textLine(QStringLiteral("Appliqué à toutes les interventions tant qu’aucun changement ne le remplace."),
                           TextToken::caption, baseField, pal().textMuted);
  caption->setObjectName(QStringLiteral("billing.redevance.baseCaption"));
  baseColumn->addWidget(caption);
  rows->addWidget(baseField);
  connect(base_input_, &PercentInput::changed, this, [this](std::optional<std::int64_t> v) { setBase(v); });

  auto [changesBox, changesRows] = column(8);
  changesRows->addWidget(textLine(QStringLiteral("Changements de taux"), TextToken::label, changesBox));
  changesRows->addWidget(textLine(QStringLiteral("Un changement s’applique aux interventions dont la date est égale "
                                                 "ou postérieure à sa date d’effet."),
                                  TextToken::caption, changesBox, pal().textSecondary));
  rows_box_ = new QWidget(changesBox);
  auto* list = new QVBoxLayout(rows_box_);
  list->setContentsMargins(0, 0, 0, 0);
  list->setSpacing(dp(12));
  changesRows->addWidget(rows_box_);
  duplicate_notice_ =
      new InlineNotice(QStringLiteral("Deux changements ne peuvent pas avoir la même date d’effet."), NoticeTone::danger,
                       changesBox);
  limit_notice_ =
      new InlineNotice(AppLocalizations::fr().redevanceChangesLimit(max_changes_), NoticeTone::info, changesBox);
  changesRows->addWidget(duplicate_notice_);
  changesRows->addWidget(limit_notice_);
  add_ = new AppButton(QStringLiteral("Ajouter un changement de taux"), changesBox);
  add_->setObjectName(QStringLiteral("billing.redevance.add"));
  add_->setVariant(AppButtonVariant::secondary);
  add_->setIcon(AppIcon::add);
  changesRows->addWidget(add_, 0, Qt::AlignLeft);
  rows->addWidget(changesBox);
  connect(add_, &AppButton::clicked, this, [this] { addChange(); });

  // Saved changes are put in directly rather than through addChange(), which would create empty
  // ones and stop at the limit.
  for (const api::RedevanceChange& c : state.schedule.changes) {
    Change change{next_id_++, QDate(c.date.year, static_cast<int>(c.date.month), static_cast<int>(c.date.day)),
                  c.rate};
    changes_.push_back(change);
    insertRow(change);
  }
  // A last check that the schedule is complete before the dialog closes as accepted.
  connect(actions(), &DialogActions::confirmed, this, [this] {
    if (schedule()) accept();
  });
  refresh();
  orderTabStops();
}

// Makes the row for a change; the caller adds the change itself to `changes_`. New rows go at the
// end of the layout, so both keep the same order.
void RedevanceDialog::insertRow(const Change& change) {
  auto* row = new RedevanceChangeRow(change.date, change.rate, rows_box_);
  rows_box_->layout()->addWidget(row);
  rows_[change.id] = row;
  // The handlers keep the id, not a position or a pointer: removing the first of three changes
  // shifts the positions of the others, but not their ids. Ids come from `next_id_`, which only
  // grows, so a late signal cannot reach another change.
  const int id = change.id;
  connect(row->dateInput(), &DateInput::changed, this, [this, id](std::optional<QDate> d) { setChangeDate(id, d); });
  connect(row->rateInput(), &PercentInput::changed, this,
          [this, id](std::optional<std::int64_t> r) { setChangeRate(id, r); });
  connect(row->removeButton(), &AppIconButton::clicked, this, [this, id] { removeChange(id); });
}

// Null when the id has no row, as after its removal.
RedevanceChangeRow* RedevanceDialog::row(int id) const {
  auto found = rows_.find(id);
  return found == rows_.end() ? nullptr : found->second;
}

void RedevanceDialog::setBase(std::optional<std::int64_t> base) {
  base_ = base;
  refresh();
}

// The new change has neither date nor rate, so schedule() is empty and saving stays disabled until
// both are filled in or the row is removed.
void RedevanceDialog::addChange() {
  // The button is disabled at the limit too; this also covers a direct call.
  if (changes_.size() >= max_changes_) return;
  Change change{next_id_++, std::nullopt, std::nullopt};
  changes_.push_back(change);
  insertRow(change);
  refresh();
  orderTabStops();
}

// Has to run after insertRow(), since setTabOrder() needs both widgets in the same window.
// Removing a row needs no new pass: the remaining ones keep their relative order.
void RedevanceDialog::orderTabStops() {
  // Tab goes as the rows show: a row comes before "Ajouter un changement de taux", not
  // after the dialog's buttons where a widget made later would go.
  std::vector<QWidget*> stops{base_input_->lineEdit()};
  for (const Change& c : changes_) {
    if (RedevanceChangeRow* r = row(c.id))
      stops.insert(stops.end(), {r->dateInput()->lineEdit(), r->rateInput()->lineEdit(), r->removeButton()});
  }
  stops.push_back(add_);
  // Links each stop to the one before it. With two changes there are 1 + 2 × 3 + 1 = 8 stops,
  // hence 7 links.
  for (std::size_t i = 1; i < stops.size(); ++i) setTabOrder(stops[i - 1], stops[i]);
}

// Drops the change, then its row; an unknown id is ignored. The closing refresh() may enable the
// add button again, and may clear the duplicate notice.
void RedevanceDialog::removeChange(int id) {
  auto found = std::find_if(changes_.begin(), changes_.end(), [id](const Change& c) { return c.id == id; });
  if (found == changes_.end()) return;
  changes_.erase(found);
  if (RedevanceChangeRow* r = row(id)) {
    // Forgotten at once, so that row() cannot return a widget that is waiting to be deleted.
    rows_.erase(id);
    // Hidden now so that the layout closes the gap, deleted later because this runs inside the
    // click signal of the row's own button: deleting it here would destroy the sender during its
    // signal.
    r->hide();
    r->deleteLater();
  }
  refresh();
}

void RedevanceDialog::setChangeDate(int id, std::optional<QDate> date) {
  // Once chosen, a date stays until another valid one replaces it.
  if (!date) return;
  for (Change& c : changes_)
    if (c.id == id) c.date = date;
  refresh();
}

// Unlike a date, an emptied rate is stored as absent, which makes schedule() empty and disables
// saving until a rate is typed.
void RedevanceDialog::setChangeRate(int id, std::optional<std::int64_t> rate) {
  for (Change& c : changes_)
    if (c.id == id) c.rate = rate;
  refresh();
}

// Compares each pair once. Two changes without a date are not duplicates: they are merely
// incomplete, which schedule() checks separately, so the notice does not appear for blank rows.
bool RedevanceDialog::duplicateDates() const {
  for (std::size_t i = 0; i < changes_.size(); ++i)
    for (std::size_t j = i + 1; j < changes_.size(); ++j)
      if (changes_[i].date && changes_[i].date == changes_[j].date) return true;
  return false;
}

// The schedule to save, or nothing while a rate or a date is missing or two dates are equal. It
// decides both whether the confirm button is enabled and what `done` receives. A base rate of 0 is
// accepted, as the test is for presence, not value.
std::optional<api::RedevanceSchedule> RedevanceDialog::schedule() const {
  if (!base_ || duplicateDates()) return std::nullopt;
  // Sorts a copy, so the rows on screen stay where the user put them. Entered as 1 March 2025 then
  // 1 January 2024, the changes are returned with January 2024 first.
  std::vector<Change> sorted = changes_;
  // Must come before the sort, whose comparison dereferences the dates.
  for (const Change& c : sorted)
    if (!c.date || !c.rate) return std::nullopt;
  std::stable_sort(sorted.begin(), sorted.end(), [](const Change& a, const Change& b) { return *a.date < *b.date; });
  api::RedevanceSchedule out;
  out.base_rate = static_cast<std::uint16_t>(*base_);
  for (const Change& c : sorted) out.changes.push_back({dayOf(*c.date), static_cast<std::uint16_t>(*c.rate)});
  return out;
}

// Run after each edit; it changes only notices and buttons, not the inputs, so it does not disturb
// typing.
void RedevanceDialog::refresh() {
  duplicate_notice_->setVisible(duplicateDates());
  const bool full = changes_.size() >= max_changes_;
  limit_notice_->setVisible(full);
  add_->setEnabled(!full);
  actions()->setConfirmEnabled(schedule().has_value());
}

// ---------------------------------------------------------------- entry points

BillingProfileDialog* showBillingProfileDialog(QWidget* context, const std::optional<api::BillingProfile>& initial,
                                               std::function<void(std::optional<api::BillingProfile>)> done) {
  auto* dialog = new BillingProfileDialog(context, initial);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  // `done` is called once the dialog finishes, with nothing if it was cancelled. The dialog can
  // still be read here, as delete-on-close defers the deletion to the event loop. The pointer
  // returned below is valid only until then.
  QObject::connect(dialog, &QDialog::finished, dialog, [dialog, done = std::move(done)](int code) {
    if (done) done(code == QDialog::Accepted ? dialog->result() : std::nullopt);
  });
  dialog->present();
  return dialog;
}

RedevanceDialog* showRedevanceDialog(QWidget* context, const api::RedevanceState& state,
                                     std::function<void(std::optional<api::RedevanceSchedule>)> done) {
  auto* dialog = new RedevanceDialog(context, state);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  // Same contract as the profile dialog: the schedule is read from the dialog before its deferred
  // deletion, and a cancel gives nothing.
  QObject::connect(dialog, &QDialog::finished, dialog, [dialog, done = std::move(done)](int code) {
    if (done) done(code == QDialog::Accepted ? dialog->schedule() : std::nullopt);
  });
  dialog->present();
  return dialog;
}

// The dialog and the save both end later, when the view or the store may be gone, so the callbacks
// hold guarded pointers and check them before use. Only a failure is handled here.
void editBillingProfile(QWidget* context, BillingProfileStore& store) {
  QPointer<BillingProfileStore> held(&store);
  QPointer<QWidget> view(context);
  showBillingProfileDialog(context, store.profile(), [held, view](std::optional<api::BillingProfile> profile) {
    if (!profile || !view || !held) return;
    held->save(*profile, view, [view](api::CallResult<api::BillingProfileState> r) {
      if (!r) reportFailure(view, r.error());
    });
  });
}

void editRedevance(QWidget* context, BillingProfileStore& store) {
  // Without a loaded fee there is no schedule or limit to start from, and the dereference below
  // would be invalid.
  if (!store.redevance()) return;
  QPointer<BillingProfileStore> held(&store);
  QPointer<QWidget> view(context);
  showRedevanceDialog(context, *store.redevance(), [held, view](std::optional<api::RedevanceSchedule> schedule) {
    if (!schedule || !view || !held) return;
    held->saveRedevance(*schedule, view, [view](api::CallResult<api::RedevanceState> r) {
      if (!r) reportFailure(view, r.error());
    });
  });
}

// ---------------------------------------------------------------- cards

BillingSummaryLines::BillingSummaryLines(BillingProfileStore& store, QWidget* parent)
    : QWidget(parent), store_(store) {
  auto* rows = new QVBoxLayout(this);
  rows->setContentsMargins(0, 0, 0, 0);
  rows->setSpacing(dp(12));
  // Builds one line, with an icon on the left and two stacked texts, and hands the labels back
  // through its reference parameters. The icon must remain item 0 of the row and the texts item 1,
  // as the code below looks them up by index.
  auto line = [this, rows](QLabel*& icon, QLabel*& first, QLabel*& second, TextToken firstToken) {
    auto* box = new QWidget(this);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(dp(12));
    icon = iconLabel(box);
    row->addWidget(icon, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(dp(2));
    first = textLine(QString(), firstToken, box);
    second = textLine(QString(), TextToken::caption, box, pal().textSecondary);
    texts->addWidget(first);
    texts->addWidget(second);
    row->addLayout(texts, 1);
    rows->addWidget(box);
    return box;
  };
  QLabel* profileIcon = nullptr;
  QLabel* redevanceIcon = nullptr;
  line(profileIcon, profile_text_, grid_text_, TextToken::bodyStrong);
  rows->addWidget(new AppDivider);
  QLabel* redevanceTitle = nullptr;
  QLabel* redevanceFirst = nullptr;
  QWidget* redevanceBox = line(redevanceIcon, redevanceTitle, redevanceFirst, TextToken::bodyStrong);
  redevanceTitle->setText(QStringLiteral("Redevance"));
  redevance_text_ = redevanceFirst;
  changes_text_ = textLine(QString(), TextToken::caption, redevanceBox, pal().textSecondary);
  // Adds a third text under the fee's two: itemAt(1) is the text column that `line` added after
  // the icon.
  static_cast<QVBoxLayout*>(static_cast<QHBoxLayout*>(redevanceBox->layout())->itemAt(1)->layout())
      ->addWidget(changes_text_);
  profile_icon_ = profileIcon;
  // The lines' colours follow the theme.
  const auto restyle = [this, redevanceTitle, redevanceIcon] {
    styleLabel(redevanceTitle, TextToken::bodyStrong);
    styleLabel(grid_text_, TextToken::caption, pal().textSecondary);
    styleLabel(redevance_text_, TextToken::body, pal().textSecondary);
    styleLabel(changes_text_, TextToken::caption, pal().textSecondary);
    paintIcon(redevanceIcon, AppIcon::document, pal().primary);
    refresh();
  };
  restyle();
  connect(&Theme::instance(), &Theme::changed, this, restyle);
  profile_text_->setObjectName(QStringLiteral("billing.summary.profile"));
  redevance_text_->setObjectName(QStringLiteral("billing.summary.redevance"));
  changes_text_->setObjectName(QStringLiteral("billing.summary.changes"));
  connect(&store_, &BillingProfileStore::changed, this, &BillingSummaryLines::refresh);
  refresh();
}

// Reads everything from the store again, so it can run at any time, including before the store has
// loaded anything.
void BillingSummaryLines::refresh() {
  const auto profile = store_.profile();
  paintIcon(static_cast<QLabel*>(profile_icon_), profile ? AppIcon::check : AppIcon::warning,
            profile ? pal().primary : pal().warning);
  if (profile) {
    profile_text_->setText(ProcedureLogLabels::of().billingProfile(*profile));
    styleLabel(profile_text_, TextToken::bodyStrong);
  } else {
    profile_text_->setText(
        QStringLiteral("Indiquez votre spécialité et votre secteur conventionnel pour calculer le tarif des actes."));
    styleLabel(profile_text_, TextToken::body, pal().textSecondary);
  }
  const auto& state = store_.state();
  // The grid is named only when there is a profile, a state and a grid in it; otherwise its line
  // is hidden and takes no room.
  const bool grid = profile && state && state->grid;
  grid_text_->setText(grid ? u"Grille tarifaire\u202F: "_qs + QString::fromStdString(state->grid->label) : QString());
  grid_text_->setVisible(grid);

  const auto& redevance = store_.redevance();
  // Stays empty while the fee is not loaded, which hides the line: "not known yet" must not read
  // as "no fee".
  QString rate;
  std::size_t changes = 0;
  if (redevance) {
    changes = redevance->schedule.changes.size();
    // "Aucune redevance" needs both a zero rate and no changes. With a current rate of 0 and one
    // change, the rate is shown as 0 and the change is counted below it.
    rate = redevance->current_rate == 0 && changes == 0
               ? QStringLiteral("Aucune redevance")
               : AppLocalizations::fr().billingRedevanceCurrent(AppFormats::of().basisPoints(redevance->current_rate));
  }
  redevance_text_->setText(rate);
  redevance_text_->setVisible(!rate.isEmpty());
  changes_text_->setText(changes ? AppLocalizations::fr().billingRedevanceChanges(changes) : QString());
  changes_text_->setVisible(changes > 0);
}

namespace {

AppCard* summaryCard(QWidget* body, QWidget* parent) {
  auto* card = new AppCard(body, AppCardHeader{kProfileTitle, kProfileIntro, nullptr});
  card->setParent(parent);
  return card;
}

QVBoxLayout* filledColumn(QWidget* owner) {
  auto* outer = new QVBoxLayout(owner);
  outer->setContentsMargins(0, 0, 0, 0);
  return outer;
}

// The button stands out as primary while no profile exists, and becomes a secondary edit button
// once there is one.
void styleProfileButton(AppButton* button, bool defined, const QString& definedLabel) {
  button->setLabel(defined ? definedLabel : kDefineProfile);
  button->setVariant(defined ? AppButtonVariant::secondary : AppButtonVariant::primary);
}

}  // namespace

BillingProfileCard::BillingProfileCard(BillingProfileStore& store, QWidget* parent) : QWidget(parent), store_(store) {
  auto [body, rows] = column(12);
  lines_ = new BillingSummaryLines(store, body);
  profile_button_ = new AppButton(kDefineProfile, body);
  profile_button_->setObjectName(QStringLiteral("billing.card.profile"));
  redevance_button_ = new AppButton(QStringLiteral("Modifier la redevance"), body);
  redevance_button_->setObjectName(QStringLiteral("billing.card.redevance"));
  redevance_button_->setVariant(AppButtonVariant::secondary);
  // The profile's button sits under its line, the clinic fee's under the whole.
  static_cast<QVBoxLayout*>(lines_->layout())->insertWidget(1, profile_button_, 0, Qt::AlignLeft);
  rows->addWidget(lines_);
  rows->addWidget(redevance_button_, 0, Qt::AlignLeft);
  filledColumn(this)->addWidget(summaryCard(body, this));
  connect(profile_button_, &AppButton::clicked, this, [this] { editBillingProfile(this, store_); });
  connect(redevance_button_, &AppButton::clicked, this, [this] { editRedevance(this, store_); });
  connect(&store_, &BillingProfileStore::changed, this, &BillingProfileCard::refresh);
  refresh();
}

void BillingProfileCard::refresh() {
  styleProfileButton(profile_button_, store_.profile().has_value(), QStringLiteral("Modifier le profil"));
  // editRedevance() does nothing without a loaded fee, so the button is enabled only when there is
  // one.
  redevance_button_->setEnabled(store_.redevance().has_value());
}

// Shows the same summary with a single button whose effect the caller supplies; an empty `action`
// makes the click do nothing.
BillingProfileSummaryCard::BillingProfileSummaryCard(BillingProfileStore& store, std::function<void()> action,
                                                     QWidget* parent)
    : QWidget(parent), store_(store) {
  auto [body, rows] = column(12);
  lines_ = new BillingSummaryLines(store, body);
  button_ = new AppButton(kDefineProfile, body);
  button_->setObjectName(QStringLiteral("billing.summary.action"));
  rows->addWidget(lines_);
  rows->addWidget(button_, 0, Qt::AlignRight);
  filledColumn(this)->addWidget(summaryCard(body, this));
  connect(button_, &AppButton::clicked, this, [action = std::move(action)] {
    if (action) action();
  });
  connect(&store_, &BillingProfileStore::changed, this, &BillingProfileSummaryCard::refresh);
  refresh();
}

void BillingProfileSummaryCard::refresh() {
  styleProfileButton(button_, store_.profile().has_value(), QStringLiteral("Modifier"));
}

}  // namespace client::procedure_log
