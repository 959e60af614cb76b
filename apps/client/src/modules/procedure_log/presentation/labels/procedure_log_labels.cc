/*
 * Turns the core's enum values and small records into French display text, and gathers the wording
 * the export needs into one structure. Fixed wording sits in the switches here, while sentences
 * with a variable part come from the message table behind messages_, and dates, money and rates go
 * through the AppFormats the caller passes in. The composite methods, such as columnValue,
 * filterValue and billingProfile, pick the field that applies and hand it to the simple one-value
 * methods. exportLabels runs those same methods over fixed lists of enumerators, so a change to
 * one of them shows up on screen and in the export alike.
 */
#include "modules/procedure_log/presentation/labels/procedure_log_labels.h"

#include <QtCore/qstringlist.h>

#include <string>
#include <vector>

#include "client_foundation/formatting/formats.h"
#include "l10n/generated/app_localizations.h"
#include "modules/procedure_log/presentation/compliance/alert_rule_labels.h"

namespace client::procedure_log {

using namespace Qt::Literals::StringLiterals;

namespace {

// Masculine and feminine forms are kept apart because the text must agree with the noun it stands
// for: satisfaction takes the feminine, while sex, age band, outcome and fee bracket take the
// masculine.
const QString kNotRecorded = u"Non renseigné"_s;
const QString kNotRecordedFeminine = u"Non renseignée"_s;
// Used between the parts of a billing profile and between the kind and the amount of a payment
// suggestion. The spaces belong to the separator, so callers add none.
const QString kJoin = u" · "_s;

}  // namespace

// The check is left to from_ymd, whose optional result is passed on as it is. A triple such as
// 2025-02-31 therefore comes back empty and is not moved to a nearby day.
std::optional<calendar::CalendarDate> calendarDay(const api::CalendarDate& date) {
  return calendar::CalendarDate::from_ymd(date.year, date.month, date.day);
}

QString shownDate(const AppFormats& formats, const api::CalendarDate& date) {
  const auto day = calendarDay(date);
  // The optional has to be tested before it is dereferenced. Callers get an empty string for an
  // impossible day and can drop it, for instance through joinedNonEmpty.
  return day ? formats.date(*day) : QString();
}

QString joinedNonEmpty(const std::vector<QString>& parts, const QString& separator) {
  QString out;
  for (const QString& part : parts) {
    if (part.isEmpty()) continue;
    // Testing the output, not the position in the list, keeps a separator from appearing at the
    // front when the first parts are empty. With " · ", the parts "", "A", "", "B" give "A · B",
    // and a list of empty parts gives the empty text.
    if (!out.isEmpty()) out += separator;
    out += part;
  }
  return out;
}

// The constructor stores the address of the table, not a copy, so the table must outlive this
// object and its copies, including the copies held by the functions that mapping returns.
ProcedureLogLabels ProcedureLogLabels::of() { return ProcedureLogLabels(AppLocalizations::fr()); }

// A two-way choice: whatever is not male reads "Femme". Callers that may have no value go through
// optionalSex, which tests for absence first.
QString ProcedureLogLabels::sex(api::Sex value) const {
  return value == api::Sex::male ? u"Homme"_s : u"Femme"_s;
}

QString ProcedureLogLabels::optionalSex(std::optional<api::Sex> value) const {
  return value ? sex(*value) : kNotRecorded;
}

QString ProcedureLogLabels::laterality(api::Laterality value) const {
  // This switch, like the others here, has no default, so a compiler with switch warnings on can
  // point at an enumerator that has no label yet. The return after it handles a value that matches
  // no case and gives the empty text.
  switch (value) {
    case api::Laterality::left: return u"Gauche"_s;
    case api::Laterality::right: return u"Droit"_s;
    case api::Laterality::bilateral: return u"Bilatéral"_s;
  }
  return {};
}

QString ProcedureLogLabels::limbSide(api::LimbSide value) const {
  return value == api::LimbSide::left ? u"Gauche"_s : u"Droit"_s;
}

// The one-letter form is for tight places: surgeryLabel puts it after the name, and the export
// uses it for its limb sides where the screen can show the full word from limbSide.
QString ProcedureLogLabels::limbInitial(api::LimbSide value) const {
  return value == api::LimbSide::left ? u"G"_s : u"D"_s;
}

QString ProcedureLogLabels::followUp(api::FollowUpStatus value) const {
  switch (value) {
    case api::FollowUpStatus::completed: return u"Fait"_s;
    case api::FollowUpStatus::upcoming: return u"À venir"_s;
    case api::FollowUpStatus::overdue: return u"En retard"_s;
  }
  return {};
}

QString ProcedureLogLabels::paymentStatus(api::PaymentStatus value) const {
  switch (value) {
    case api::PaymentStatus::unpaid: return u"Non payé"_s;
    case api::PaymentStatus::partial: return u"Partiel"_s;
    case api::PaymentStatus::paid: return u"Payé"_s;
  }
  return {};
}

// This names what a payment is for; how much of it has been settled is the matter of
// paymentStatus. A suggestion without a kind never reaches this method, since paymentSuggestion
// words that case itself.
QString ProcedureLogLabels::paymentKind(api::PaymentKind value) const {
  switch (value) {
    case api::PaymentKind::ccam: return u"Tarif CCAM"_s;
    case api::PaymentKind::overFee: return u"Dépassement"_s;
    case api::PaymentKind::other: return u"Autre"_s;
  }
  return {};
}

QString ProcedureLogLabels::feeBracket(api::FeeBracket value) const {
  switch (value) {
    case api::FeeBracket::zero: return u"0\u00A0€"_s;
    case api::FeeBracket::under50: return u"Moins de 50\u00A0€"_s;
    case api::FeeBracket::from50To100: return u"50 à 100\u00A0€"_s;
    case api::FeeBracket::from100To200: return u"100 à 200\u00A0€"_s;
    case api::FeeBracket::from200: return u"200\u00A0€ et plus"_s;
    // Absence is an enumerator of its own here, not an empty optional as for sex or age band.
    // filterValue relies on this when it has no bracket to show.
    case api::FeeBracket::notRecorded: return kNotRecorded;
  }
  return {};
}

QString ProcedureLogLabels::postOpOutcome(api::PostOpOutcome value) const {
  return value == api::PostOpOutcome::uneventful ? u"OK"_s : u"Avec complications"_s;
}

QString ProcedureLogLabels::optionalOutcome(std::optional<api::PostOpOutcome> value) const {
  return value ? postOpOutcome(*value) : kNotRecorded;
}

QString ProcedureLogLabels::satisfaction(std::optional<api::Satisfaction> value) const {
  // The absent case must be handled before the switch, which dereferences the optional. The
  // feminine form is used here, unlike in ageBand and optionalOutcome.
  if (!value) return kNotRecordedFeminine;
  switch (*value) {
    case api::Satisfaction::veryDissatisfied: return u"Très insatisfait"_s;
    case api::Satisfaction::dissatisfied: return u"Insatisfait"_s;
    case api::Satisfaction::neutral: return u"Neutre"_s;
    case api::Satisfaction::satisfied: return u"Satisfait"_s;
    case api::Satisfaction::verySatisfied: return u"Très satisfait"_s;
  }
  return {};
}

// The bands are worded with both ends included, so 39 belongs to "18 à 39 ans" and 40 to the next
// one. The band itself is chosen before the value gets here; this method only names it.
QString ProcedureLogLabels::ageBand(std::optional<api::AgeBand> value) const {
  if (!value) return kNotRecorded;
  switch (*value) {
    case api::AgeBand::under18: return u"Moins de 18 ans"_s;
    case api::AgeBand::from18To39: return u"18 à 39 ans"_s;
    case api::AgeBand::from40To59: return u"40 à 59 ans"_s;
    case api::AgeBand::from60To74: return u"60 à 74 ans"_s;
    case api::AgeBand::from75: return u"75 ans et plus"_s;
  }
  return {};
}

QString ProcedureLogLabels::adverseEventSeverity(api::AdverseEventSeverity value) const {
  switch (value) {
    case api::AdverseEventSeverity::minor: return u"Mineur"_s;
    case api::AdverseEventSeverity::moderate: return u"Modéré"_s;
    case api::AdverseEventSeverity::major: return u"Majeur"_s;
    case api::AdverseEventSeverity::critical: return u"Critique"_s;
  }
  return {};
}

// The long explanation that goes with the short name from adverseEventSeverity. The two switches
// are separate, so a new severity needs a case in both, and exportLabels takes only the short
// names.
QString ProcedureLogLabels::adverseEventSeverityDescription(api::AdverseEventSeverity value) const {
  switch (value) {
    case api::AdverseEventSeverity::minor:
      return u"Gêne organisationnelle, léger retard, solution de contournement immédiate."_s;
    case api::AdverseEventSeverity::moderate:
      return u"Retard significatif, stress de l’équipe, temps opératoire rallongé."_s;
    case api::AdverseEventSeverity::major:
      return u"Annulation ou report de l’intervention, chirurgie dégradée, risque potentiel pour le patient."_s;
    case api::AdverseEventSeverity::critical:
      return u"Événement indésirable grave (EIG), préjudice irréversible ou vital, erreur de patient ou de côté."_s;
  }
  return {};
}

QString ProcedureLogLabels::beneficiary(api::Beneficiary value) const {
  switch (value) {
    case api::Beneficiary::standard: return u"Droit commun"_s;
    case api::Beneficiary::c2S: return u"C2S"_s;
    case api::Beneficiary::ame: return u"AME"_s;
  }
  return {};
}

QString ProcedureLogLabels::overFeeReason(api::OverFeeReason value) const {
  switch (value) {
    case api::OverFeeReason::patientRequirement: return u"Exigence particulière du patient (DE)"_s;
    case api::OverFeeReason::outsideCarePathway: return u"Hors parcours de soins (DA)"_s;
    case api::OverFeeReason::freeFees: return u"Honoraires libres"_s;
  }
  return {};
}

QString ProcedureLogLabels::billingStatus(api::BillingStatus value) const {
  return value == api::BillingStatus::complete ? u"Complète"_s : u"À compléter"_s;
}

QString ProcedureLogLabels::timeframe(std::optional<api::TimeframePreset> value) const {
  // No preset means that the period was set by hand, so the text names that choice instead of
  // saying that something is not recorded.
  if (!value) return u"Personnalisée…"_s;
  switch (*value) {
    case api::TimeframePreset::thisMonth: return u"Ce mois-ci"_s;
    case api::TimeframePreset::yearToDate: return u"Depuis le 1er janvier"_s;
    case api::TimeframePreset::last12Months: return u"12 derniers mois"_s;
    case api::TimeframePreset::lastYear: return u"Année précédente"_s;
  }
  return {};
}

QString ProcedureLogLabels::comparison(api::Comparison value) const {
  switch (value) {
    case api::Comparison::none: return u"Sans comparaison"_s;
    case api::Comparison::previousPeriod: return u"Période précédente"_s;
    case api::Comparison::previousYear: return u"Même période l’année précédente"_s;
  }
  return {};
}

// The names are plural because they title whole lists. The singular wording for the same ideas,
// such as "Pathologie" or "Tag", comes from dimension and journalColumn.
QString ProcedureLogLabels::catalogKind(api::CatalogKind value) const {
  switch (value) {
    case api::CatalogKind::pathology: return u"Pathologies"_s;
    case api::CatalogKind::surgeryType: return u"Types d’intervention"_s;
    case api::CatalogKind::laboratory: return u"Laboratoires"_s;
    case api::CatalogKind::codification: return u"Actes CCAM"_s;
    case api::CatalogKind::tag: return u"Tags"_s;
    case api::CatalogKind::adverseEventType: return u"Types d’événement indésirable"_s;
  }
  return {};
}

QString ProcedureLogLabels::tagColor(api::TagColor value) const {
  switch (value) {
    case api::TagColor::blue: return u"Bleu"_s;
    case api::TagColor::teal: return u"Turquoise"_s;
    case api::TagColor::green: return u"Vert"_s;
    case api::TagColor::amber: return u"Ambre"_s;
    case api::TagColor::orange: return u"Orange"_s;
    case api::TagColor::red: return u"Rouge"_s;
    case api::TagColor::pink: return u"Rose"_s;
    case api::TagColor::purple: return u"Violet"_s;
    case api::TagColor::gray: return u"Gris"_s;
  }
  return {};
}

// The percentages are part of the fixed text and are not computed from a rate. If a rate changes
// in the core, the wording here has to be changed by hand.
QString ProcedureLogLabels::association(api::AssociationCode value) const {
  switch (value) {
    case api::AssociationCode::principal: return u"Acte principal · 100 %"_s;
    case api::AssociationCode::half: return u"Deuxième acte · 50 %"_s;
    case api::AssociationCode::threeQuarters: return u"Dérogation · 75 %"_s;
    case api::AssociationCode::specific: return u"Dérogation · 100 %"_s;
    case api::AssociationCode::separateTime: return u"Temps distincts · 100 %"_s;
  }
  return {};
}

QString ProcedureLogLabels::specialty(api::Specialty value) const {
  switch (value) {
    case api::Specialty::surgeryObstetrics: return u"Chirurgie ou gynécologie-obstétrique"_s;
    case api::Specialty::anesthesia: return u"Anesthésie-réanimation"_s;
    case api::Specialty::pediatrics: return u"Pédiatrie"_s;
    case api::Specialty::generalPractice: return u"Médecine générale"_s;
    case api::Specialty::other: return u"Autre spécialité"_s;
  }
  return {};
}

QString ProcedureLogLabels::sector(api::ConventionSector value) const {
  switch (value) {
    case api::ConventionSector::one: return u"Secteur 1"_s;
    case api::ConventionSector::onePermanentOverfee: return u"Secteur 1 avec droit permanent à dépassement"_s;
    case api::ConventionSector::two: return u"Secteur 2"_s;
    case api::ConventionSector::notContracted: return u"Non conventionné"_s;
  }
  return {};
}

QString ProcedureLogLabels::practiceOption(api::PracticeOption value) const {
  switch (value) {
    case api::PracticeOption::none: return u"Aucune"_s;
    case api::PracticeOption::optam: return u"OPTAM"_s;
    case api::PracticeOption::optamAco: return u"OPTAM-ACO"_s;
  }
  return {};
}

QString ProcedureLogLabels::actKind(api::ActKind value) const {
  switch (value) {
    case api::ActKind::isolated: return u"Acte isolé"_s;
    case api::ActKind::procedure: return u"Procédure"_s;
    case api::ActKind::complementary: return u"Geste complémentaire ou supplément"_s;
  }
  return {};
}

QString ProcedureLogLabels::actSex(std::optional<api::Sex> value) const {
  // An absent sex means that the act has no such restriction, so nothing is shown. This differs
  // from optionalSex, where absence reads "Non renseigné".
  if (!value) return {};
  return *value == api::Sex::male ? u"Réservé aux patients"_s : u"Réservé aux patientes"_s;
}

QString ProcedureLogLabels::reimbursement(api::Reimbursement value) const {
  switch (value) {
    // The ordinary case is deliberately silent, so only acts with a restriction get a note. The
    // result is the same empty text as for an unmatched value, and callers cannot tell the two
    // apart.
    case api::Reimbursement::reimbursable: return {};
    case api::Reimbursement::notReimbursable: return u"Non remboursable"_s;
    case api::Reimbursement::conditional: return u"Remboursement sous conditions"_s;
  }
  return {};
}

QString ProcedureLogLabels::exportKindDescription(ExportKind value) const {
  switch (value) {
    case ExportKind::excel: return u"Classeur avec vos interventions, vos actes CCAM et vos statistiques."_s;
    case ExportKind::csv: return u"Journal des interventions en texte brut, lisible par tous les tableurs."_s;
    case ExportKind::pdf: return u"Rapport de statistiques prêt à imprimer ou à partager."_s;
  }
  return {};
}

// These are the short headings of the on-screen table. The export has its own longer list in
// exportLabels, for example "Date de l’intervention" for "Date", so a renamed column has to be
// changed in both places.
QString ProcedureLogLabels::journalColumn(JournalTableColumn column) const {
  using C = JournalTableColumn;
  switch (column) {
    case C::date: return u"Date"_s;
    case C::patient: return u"Patient"_s;
    case C::birthDate: return u"Naissance"_s;
    case C::age: return u"Âge"_s;
    case C::sex: return u"Sexe"_s;
    case C::tags: return u"Tags"_s;
    case C::pathology: return u"Pathologie"_s;
    case C::side: return u"Côté"_s;
    case C::surgery: return u"Intervention"_s;
    case C::laboratory: return u"Laboratoire"_s;
    case C::duration: return u"Durée"_s;
    case C::codification: return u"Cotation"_s;
    case C::ccamTotal: return u"Total CCAM"_s;
    case C::overFee: return u"Dépassement"_s;
    case C::total: return u"Total"_s;
    case C::payment: return u"Paiement"_s;
    case C::received: return u"Encaissé"_s;
    case C::outstanding: return u"À encaisser"_s;
    case C::followUp: return u"Suivi"_s;
    case C::adverseEvent: return u"Événement indésirable"_s;
  }
  return {};
}

// Names the criterion of a filter, while filterValue gives the value chosen for it. With the sex
// dimension set to male, the pair reads "Sexe" and "Homme".
QString ProcedureLogLabels::dimension(api::FilterDimension value) const {
  using D = api::FilterDimension;
  switch (value) {
    case D::surgeryType: return u"Intervention"_s;
    case D::pathology: return u"Pathologie"_s;
    case D::laboratory: return u"Laboratoire"_s;
    case D::tag: return u"Tag"_s;
    case D::act: return u"Acte"_s;
    case D::satisfaction: return u"Satisfaction"_s;
    case D::outcome: return u"Suites opératoires"_s;
    case D::feeBracket: return u"Dépassement"_s;
    case D::sex: return u"Sexe"_s;
    case D::ageBand: return u"Âge"_s;
    case D::payment: return u"Paiement"_s;
  }
  return {};
}

QString ProcedureLogLabels::billingIssue(const api::BillingIssue& issue, const AppFormats& formats) const {
  // The two texts are optional and are read up front, with an empty string when absent, so that
  // the cases below can use them without testing. Which of them matters depends on the kind:
  // modifierNotAllowed uses the first, incompatibleActs uses both.
  const QString first = QString::fromStdString(issue.first.value_or(std::string()));
  const QString second = QString::fromStdString(issue.second.value_or(std::string()));
  using K = api::BillingIssueKind;
  switch (issue.kind) {
    case K::profileMissing: return u"Définissez votre profil de facturation pour calculer le tarif."_s;
    // The date may be missing, or may not exist in the calendar. Both cases hand the message an
    // empty text.
    case K::outsideHistory: return messages_->issueOutsideHistory(issue.date ? shownDate(formats, *issue.date) : QString());
    case K::notInReference: return u"Code absent de la CCAM\u202F: non compté dans le tarif."_s;
    case K::notInForce: return u"Acte non en vigueur à la date de l’intervention."_s;
    case K::noTariff: return u"Aucun tarif dans votre grille."_s;
    case K::ageRestricted: return u"L’âge du patient ne correspond pas à cet acte."_s;
    case K::sexRestricted: return u"Le sexe du patient ne correspond pas à cet acte."_s;
    case K::activityUnavailable: return messages_->issueActivityUnavailable(first);
    case K::phaseUnavailable: return messages_->issuePhaseUnavailable(first);
    case K::modifierNotAllowed: return messages_->issueModifierNotAllowed(first);
    case K::modifierAgeRestricted: return messages_->issueModifierAgeRestricted(first);
    case K::modifierOncePerClaim: return messages_->issueModifierOnce(first);
    // The limit is the one numeric detail among these messages. When the core gives none, the
    // message is built with 0.
    case K::tooManyModifiers: return messages_->issueTooManyModifiers(issue.limit.value_or(0));
    case K::incompatibleModifiers: return messages_->issueIncompatibleModifiers(first, second);
    case K::incompatibleActs: return messages_->issueIncompatibleActs(first, second);
    case K::complementaryWithoutMain:
      return u"Geste complémentaire ou supplément\u202F: ajoutez l’acte auquel il se rapporte."_s;
    case K::excludedByAssociation: return u"Non facturé\u202F: au-delà de deux actes associés."_s;
    case K::duplicatePrincipal: return u"Un seul acte peut porter le code d’association 1."_s;
    case K::noAssociationRate: return u"Ce code d’association ne s’applique pas à votre grille."_s;
  }
  return {};
}

QString ProcedureLogLabels::surgeryLabel(const api::SurgeryLabel& label) const {
  const QString name = QString::fromStdString(label.label);
  if (!label.side) return name;
  // The order of the name and the side is left to the message table; only the letter is chosen
  // here, "G" for left and "D" for right.
  return messages_->surgeryTypeOnSide(name, limbInitial(*label.side));
}

QString ProcedureLogLabels::paymentSuggestion(const api::PaymentSuggestion& suggestion,
                                              const AppFormats& formats) const {
  // A suggestion without a kind covers the balance and is worded "Solde". The amount is in cents
  // and goes to the formatter undivided.
  const QString kind = suggestion.kind ? paymentKind(*suggestion.kind) : u"Solde"_s;
  return kind + kJoin + formats.money(suggestion.amount_cents);
}

QString ProcedureLogLabels::billingProfile(const api::BillingProfile& profile) const {
  QStringList parts{specialty(profile.specialty), sector(profile.sector)};
  // The option is added only when there is one, because practiceOption would otherwise put
  // "Aucune" at the end. Sector two with optam ends in "Secteur 2 · OPTAM"; with none it ends in
  // "Secteur 2".
  if (profile.option != api::PracticeOption::none) parts << practiceOption(profile.option);
  return parts.join(kJoin);
}

QString ProcedureLogLabels::columnValue(const api::ColumnFacet& facet) const {
  const api::ColumnValue& value = facet.value;
  // The first field that is set wins, so the order of these tests decides the text if more than
  // one is present. A facet with none of the four coded values falls back to its own label, then
  // to "Non renseigné".
  if (value.laterality) return laterality(*value.laterality);
  if (value.fee_bracket) return feeBracket(*value.fee_bracket);
  if (value.payment_status) return paymentStatus(*value.payment_status);
  if (value.follow_up_status) return followUp(*value.follow_up_status);
  return facet.label ? QString::fromStdString(*facet.label) : kNotRecorded;
}

QString ProcedureLogLabels::filterValue(const api::CrossFilter& filter) const {
  using D = api::FilterDimension;
  switch (filter.dimension) {
    // Coded dimensions are worded here from their typed field, and the label carried by the filter
    // is ignored for them. An absent satisfaction, outcome, sex or age band gets its "not
    // recorded" text from the method called.
    case D::satisfaction: return satisfaction(filter.satisfaction);
    case D::outcome: return optionalOutcome(filter.outcome);
    case D::feeBracket: return feeBracket(filter.fee_bracket.value_or(api::FeeBracket::notRecorded));
    case D::sex: return optionalSex(filter.sex);
    case D::ageBand: return ageBand(filter.age_band);
    // paymentStatus has no wording for absence, so a payment filter without a value reads "Non
    // payé".
    case D::payment: return paymentStatus(filter.payment.value_or(api::PaymentStatus::unpaid));
    case D::surgeryType:
    case D::pathology:
    case D::laboratory:
    case D::tag:
    // These dimensions have no fixed list of values to translate. They leave the switch and use
    // the label that came with the filter, or "Non renseigné" when there is none.
    case D::act: break;
  }
  return filter.value_label ? QString::fromStdString(*filter.value_label) : kNotRecorded;
}

QString ProcedureLogLabels::ageRange(std::optional<std::uint32_t> minimum, std::optional<std::uint32_t> maximum) const {
  // What is tested is whether a bound is present, not its value, so a minimum of 0 still counts as
  // a bound. Both bounds must be tested first, or a full range would be shown with its minimum
  // alone.
  if (minimum && maximum) return messages_->ccamAgeRange(*minimum, *maximum);
  if (minimum) return messages_->ccamAgeFrom(*minimum);
  if (maximum) return messages_->ccamAgeUntil(*maximum);
  return {};
}

QString ProcedureLogLabels::activity(std::uint8_t code) const {
  // An 8-bit code is promoted to an integer here, so 4 becomes the digit "4" and not a character.
  // Codes other than 4 and 5 are returned as this bare number.
  const QString number = QString::number(code);
  if (code == 4) return messages_->actActivityAnesthesia(number);
  if (code == 5) return messages_->actActivityCirculation(number);
  return number;
}

QString ProcedureLogLabels::modifierEffect(std::optional<std::uint32_t> coefficient, std::optional<std::int64_t> amount,
                                           const AppFormats& formats) const {
  QStringList parts;
  // The coefficient is in thousandths, so 1000 leaves the tariff unchanged and adds no text.
  if (coefficient && *coefficient != 1000) {
    // The cast to a signed 64-bit type must come before the subtraction. For 925 it gives -75; in
    // unsigned arithmetic the result would wrap to a huge positive number and show as an increase.
    const std::int64_t distance = static_cast<std::int64_t>(*coefficient) - 1000;
    parts << (distance > 0 ? QStringLiteral("+") : QStringLiteral("\u2212")) + formats.rate(distance > 0 ? distance : -distance);
  }
  if (amount && *amount != 0) parts << QStringLiteral("+") + formats.money(*amount);
  return parts.join(QLatin1Char(' '));
}

namespace {

// Each literal is read up to its terminating zero and converted to UTF-8, which is what
// toStdString produces. The order of the list is kept.
std::vector<std::string> texts(std::initializer_list<const char16_t*> values) {
  std::vector<std::string> out;
  out.reserve(values.size());
  for (const char16_t* value : values) out.push_back(QString::fromUtf16(value).toStdString());
  return out;
}

// The type and the length are deduced from the braced list at the call, so callers write only the
// enumerators. The texts come out in the order in which the enumerators are written.
template <class E, std::size_t N, class F>
std::vector<std::string> allOf(const E (&values)[N], F label) {
  std::vector<std::string> out;
  out.reserve(N);
  for (E value : values) out.push_back(label(value).toStdString());
  return out;
}

}  // namespace

// The first half fills the sheet names and headings, the second the wording of the cell values.
// The lists carry texts without keys, so a text is identified by its position alone: inserting,
// dropping or swapping an entry shifts the meaning of those after it and must be matched in the
// core.
api::ExportLabels ProcedureLogLabels::exportLabels() const {
  api::ExportLabels labels;
  labels.journal = {"Interventions",
                    texts({u"Date de l’intervention", u"Nom", u"Prénom", u"Date de naissance", u"Sexe", u"Tags",
                           u"Pathologie", u"Côté", u"Type d’intervention", u"Laboratoire", u"Durée opératoire",
                           u"Cotation CCAM", u"Libellés des actes", u"Tarif CCAM", u"Dépassement d’honoraires",
                           u"Couverture du patient", u"Urgence médicale", u"Motif du dépassement",
                           u"Devis remis au patient", u"Facturation", u"Suivi", u"Résultat post-opératoire",
                           u"Satisfaction du patient", u"Notes de suivi", u"Notes internes",
                           u"Événement indésirable", u"Type d’événement", u"Gravité",
                           u"Description de l’événement", u"Encaissé", u"Reste à encaisser", u"Paiement"})};
  labels.acts = {"Actes", texts({u"Date de l’intervention", u"Nom", u"Prénom", u"Code", u"Libellé", u"Activité",
                                 u"Phase", u"Modificateurs", u"Association", u"Côté", u"Tarif de base", u"Taux",
                                 u"Montant", u"Facturé"})};
  // This sheet needs two lists: the headings of its columns, then the names of the indicators that
  // fill the first of them. The accented sheet name goes through QString so that it is UTF-8
  // whatever character set the compiler uses for narrow literals.
  labels.summary = {
      {QString(u"Synthèse"_s).toStdString(),
       texts({u"Indicateur", u"Période sélectionnée", u"Période de comparaison", u"Variation"})},
      texts({u"Début de la période", u"Fin de la période", u"Interventions", u"Total des dépassements",
             u"Dépassement moyen", u"Taux de suivi post-opératoire", u"Temps au bloc", u"Durée moyenne",
             u"Tarif CCAM", u"Honoraires", u"Honoraires nets", u"Encaissé", u"Reste à encaisser", u"Âge moyen",
             u"Taux de complications"})};
  // Same shape as the summary: column headings first, then the names of the breakdowns.
  labels.breakdowns = {
      {QString(u"Répartitions"_s).toStdString(),
       texts({u"Répartition", u"Valeur", u"Interventions", u"Part des interventions"})},
      texts({u"Type d’intervention", u"Pathologie", u"Laboratoire", u"Tranche de dépassement",
             u"Résultat post-opératoire", u"Satisfaction du patient", u"Tags", u"Acte", u"Sexe", u"Âge",
             u"Paiement", u"Motif du dépassement", u"Couverture du patient", u"Points à vérifier"})};
  labels.durations = {QString(u"Durées"_s).toStdString(),
                      texts({u"Intervention", u"Durée moyenne", u"Interventions avec durée renseignée"})};
  // The three measures appear twice in the same order, first for the chosen period and then for
  // the comparison period, so a measure added to one group needs its counterpart in the other.
  labels.trend = {QString(u"Évolution"_s).toStdString(),
                  texts({u"Début", u"Fin", u"Interventions", u"Dépassements", u"Tarif CCAM",
                         u"Interventions (période de comparaison)", u"Dépassements (période de comparaison)",
                         u"Tarif CCAM (période de comparaison)"})};

  api::ExportValueLabels& v = labels.values;
  // The lambdas hold a plain pointer to this object. That is enough because allOf calls them
  // before it returns and only strings are kept.
  const auto self = this;
  v.sexes = allOf({api::Sex::male, api::Sex::female}, [self](api::Sex x) { return self->sex(x); });
  v.lateralities = allOf({api::Laterality::left, api::Laterality::right, api::Laterality::bilateral},
                         [self](api::Laterality x) { return self->laterality(x); });
  // The export gets the initials "G" and "D" here, not the full words of limbSide.
  v.limb_sides =
      allOf({api::LimbSide::left, api::LimbSide::right}, [self](api::LimbSide x) { return self->limbInitial(x); });
  v.outcomes = allOf({api::PostOpOutcome::uneventful, api::PostOpOutcome::complications},
                     [self](api::PostOpOutcome x) { return self->postOpOutcome(x); });
  // Each value is wrapped in an optional when passed on, so the absent case of satisfaction is
  // never reached. Its text is given separately in not_recorded_feminine.
  v.satisfactions = allOf({api::Satisfaction::veryDissatisfied, api::Satisfaction::dissatisfied,
                           api::Satisfaction::neutral, api::Satisfaction::satisfied, api::Satisfaction::verySatisfied},
                          [self](api::Satisfaction x) { return self->satisfaction(x); });
  v.not_recorded_feminine = kNotRecordedFeminine.toStdString();
  // The last entry is the "Non renseigné" bracket, because absence is an enumerator of this type.
  // The satisfactions and age_bands lists have no such entry.
  v.fee_brackets = allOf({api::FeeBracket::zero, api::FeeBracket::under50, api::FeeBracket::from50To100,
                          api::FeeBracket::from100To200, api::FeeBracket::from200, api::FeeBracket::notRecorded},
                         [self](api::FeeBracket x) { return self->feeBracket(x); });
  v.follow_ups =
      allOf({api::FollowUpStatus::completed, api::FollowUpStatus::upcoming, api::FollowUpStatus::overdue},
            [self](api::FollowUpStatus x) { return self->followUp(x); });
  v.billing_statuses = allOf({api::BillingStatus::complete, api::BillingStatus::pending},
                             [self](api::BillingStatus x) { return self->billingStatus(x); });
  v.payment_statuses = allOf({api::PaymentStatus::unpaid, api::PaymentStatus::partial, api::PaymentStatus::paid},
                             [self](api::PaymentStatus x) { return self->paymentStatus(x); });
  v.age_bands = allOf({api::AgeBand::under18, api::AgeBand::from18To39, api::AgeBand::from40To59,
                       api::AgeBand::from60To74, api::AgeBand::from75},
                      [self](api::AgeBand x) { return self->ageBand(x); });
  v.over_fee_reasons = allOf({api::OverFeeReason::patientRequirement, api::OverFeeReason::outsideCarePathway,
                              api::OverFeeReason::freeFees},
                             [self](api::OverFeeReason x) { return self->overFeeReason(x); });
  v.beneficiaries = allOf({api::Beneficiary::standard, api::Beneficiary::c2S, api::Beneficiary::ame},
                          [self](api::Beneficiary x) { return self->beneficiary(x); });
  // The wording of these rules comes from AlertRuleLabels, not from this class, so the lambda
  // captures nothing.
  v.fee_rules = allOf({api::ComplianceRule::overFeeOnC2S, api::ComplianceRule::overFeeInEmergency,
                       api::ComplianceRule::freeFeesInSector1, api::ComplianceRule::reasonMissingInSector1,
                       api::ComplianceRule::particularRequirement, api::ComplianceRule::outsideCarePathway,
                       api::ComplianceRule::writtenEstimate, api::ComplianceRule::overFeeAboveReference},
                      [](api::ComplianceRule x) { return AlertRuleLabels::alertRule(x); });
  v.severities = allOf({api::AdverseEventSeverity::minor, api::AdverseEventSeverity::moderate,
                        api::AdverseEventSeverity::major, api::AdverseEventSeverity::critical},
                       [self](api::AdverseEventSeverity x) { return self->adverseEventSeverity(x); });
  v.not_recorded = kNotRecorded.toStdString();
  v.yes = "Oui";
  v.no = "Non";
  labels.decimal_separator = ",";
  // Lowercasing turns the pattern into "dd/mm/yyyy". That is no longer a Qt date pattern, where
  // "mm" stands for minutes, so it must not be given to Qt's own date formatting.
  labels.date_format = QStringLiteral("dd/MM/yyyy").toLower().toStdString();
  return labels;
}

}  // namespace client::procedure_log
