// The logbook's labels: one table per group of texts (special spaces written as escapes),
// the composite labels' choices, the patient's name and the export's fixed list lengths.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "client_foundation/formatting/formats.h"
#include "modules/procedure_log/presentation/compliance/alert_rule_labels.h"
#include "modules/procedure_log/presentation/export/export_kind.h"
#include "modules/procedure_log/presentation/labels/procedure_log_labels.h"
#include "modules/procedure_log/presentation/common/patient_name.h"
#include "modules/procedure_log/presentation/payments/payment_status_badge.h"

namespace client::procedure_log {
namespace {

// Built before main starts, so ProcedureLogLabels::of() has to work without an application object.
// It is const and shared by the tests below.
const ProcedureLogLabels L = ProcedureLogLabels::of();

// Both members are strings, so a swapped pair still compiles and passes or fails just the same,
// but the failure message then names the wrong side as the expected one. The label calls go first.
struct LabelCase {
  QString got;
  QString want;
};

void expectAll(const std::vector<LabelCase>& cases) {
  // Uses EXPECT so that one run reports all the wrong labels in a table. The index counts from 0:
  // in the first table "case 7" is the over-fee payment kind, "Dépassement".
  for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(cases[i].got, cases[i].want) << "case " << i;
}

TEST(ProcedureLogLabels, EntryAttributes) {
  // The texts for a missing value are not one shared string: satisfaction takes the feminine "Non
  // renseignée", the others the masculine. A missing timeframe is not an absence at all but the
  // custom period. The space before the euro sign must be the no-break one; an ordinary space
  // looks alike and fails.
  expectAll({
      {L.sex(api::Sex::female), u"Femme"_qs},
      {L.optionalSex(std::nullopt), u"Non renseigné"_qs},
      {L.laterality(api::Laterality::bilateral), u"Bilatéral"_qs},
      {L.limbSide(api::LimbSide::right), u"Droit"_qs},
      {L.limbInitial(api::LimbSide::left), u"G"_qs},
      {L.followUp(api::FollowUpStatus::upcoming), u"À venir"_qs},
      {L.paymentStatus(api::PaymentStatus::unpaid), u"Non payé"_qs},
      {L.paymentKind(api::PaymentKind::overFee), u"Dépassement"_qs},
      {L.feeBracket(api::FeeBracket::zero), u"0\u00A0€"_qs},
      {L.feeBracket(api::FeeBracket::from50To100), u"50 à 100\u00A0€"_qs},
      {L.feeBracket(api::FeeBracket::from200), u"200\u00A0€ et plus"_qs},
      {L.feeBracket(api::FeeBracket::notRecorded), u"Non renseigné"_qs},
      {L.optionalOutcome(api::PostOpOutcome::uneventful), u"OK"_qs},
      {L.satisfaction(api::Satisfaction::verySatisfied), u"Très satisfait"_qs},
      {L.satisfaction(std::nullopt), u"Non renseignée"_qs},
      {L.ageBand(api::AgeBand::from75), u"75 ans et plus"_qs},
      {L.ageBand(std::nullopt), u"Non renseigné"_qs},
      {L.adverseEventSeverity(api::AdverseEventSeverity::critical), u"Critique"_qs},
      {L.beneficiary(api::Beneficiary::c2S), u"C2S"_qs},
      {L.overFeeReason(api::OverFeeReason::outsideCarePathway), u"Hors parcours de soins (DA)"_qs},
      {L.billingStatus(api::BillingStatus::pending), u"À compléter"_qs},
      {L.timeframe(std::nullopt), u"Personnalisée…"_qs},
      {L.timeframe(api::TimeframePreset::yearToDate), u"Depuis le 1er janvier"_qs},
      {L.comparison(api::Comparison::previousYear), u"Même période l’année précédente"_qs},
  });
}

TEST(PaymentStatusBadge, LabelToneAndIconByState) {
  struct Row {
    api::PaymentStatus status;
    QString label;
    BadgeTone tone;
    AppIcon icon;
  };
  // Only the paid state carries an icon, while each of the three has a tone of its own.
  for (const Row& row : {Row{api::PaymentStatus::unpaid, u"Non payé"_qs, BadgeTone::neutral, AppIcon::none},
                         Row{api::PaymentStatus::partial, u"Partiel"_qs, BadgeTone::warning, AppIcon::none},
                         Row{api::PaymentStatus::paid, u"Payé"_qs, BadgeTone::success, AppIcon::check}}) {
    // Starts as paid and is then changed, so the unpaid and partial rows show that setStatus
    // refreshes the accessible name and that it is not merely set at construction.
    PaymentStatusBadge badge(api::PaymentStatus::paid);
    badge.setStatus(row.status);
    EXPECT_EQ(badge.accessibleName(), row.label);
    // Tone and icon come from static functions of the status, so these two checks do not depend on
    // the badge built above.
    EXPECT_EQ(PaymentStatusBadge::toneOf(row.status), row.tone);
    EXPECT_EQ(PaymentStatusBadge::iconOf(row.status), row.icon);
  }
}

TEST(ProcedureLogLabels, CodingAndBilling) {
  // Two calls answer with an empty string because there is nothing to point out: an act without a
  // sex restriction and one reimbursed without conditions. QString's comparison treats null and
  // empty as equal, so either passes. "Excelxlsx" is the label and the extension joined as they
  // are, which shows that the extension comes without its dot.
  expectAll({
      {L.catalogKind(api::CatalogKind::surgeryType), u"Types d’intervention"_qs},
      {L.catalogKind(api::CatalogKind::adverseEventType), u"Types d’événement indésirable"_qs},
      {L.tagColor(api::TagColor::teal), u"Turquoise"_qs},
      {L.tagColor(api::TagColor::purple), u"Violet"_qs},
      {L.association(api::AssociationCode::threeQuarters), u"Dérogation · 75 %"_qs},
      {L.specialty(api::Specialty::generalPractice), u"Médecine générale"_qs},
      {L.sector(api::ConventionSector::onePermanentOverfee), u"Secteur 1 avec droit permanent à dépassement"_qs},
      {L.practiceOption(api::PracticeOption::optamAco), u"OPTAM-ACO"_qs},
      {L.actKind(api::ActKind::complementary), u"Geste complémentaire ou supplément"_qs},
      {L.actSex(api::Sex::female), u"Réservé aux patientes"_qs},
      {L.actSex(std::nullopt), QString()},
      {L.reimbursement(api::Reimbursement::reimbursable), QString()},
      {L.reimbursement(api::Reimbursement::conditional), u"Remboursement sous conditions"_qs},
      {L.exportKindDescription(ExportKind::csv),
       u"Journal des interventions en texte brut, lisible par tous les tableurs."_qs},
      {L.journalColumn(JournalTableColumn::outstanding), u"À encaisser"_qs},
      {L.journalColumn(JournalTableColumn::adverseEvent), u"Événement indésirable"_qs},
      {L.dimension(api::FilterDimension::outcome), u"Suites opératoires"_qs},
      {L.adverseEventSeverityDescription(api::AdverseEventSeverity::moderate),
       u"Retard significatif, stress de l’équipe, temps opératoire rallongé."_qs},
      {AlertRuleLabels::alertRule(api::ComplianceRule::writtenEstimate), u"Devis non remis"_qs},
      {ExportKinds::label(ExportKind::excel) + ExportKinds::extension(ExportKind::excel), u"Excelxlsx"_qs},
      {ExportKinds::mimeType(ExportKind::pdf), u"application/pdf"_qs},
  });
}

TEST(ProcedureLogLabels, BillingIssues) {
  const AppFormats formats = AppFormats::of();
  // Builds an issue from its kind and up to two texts, leaving the other fields at their defaults.
  // That makes it easy to ask for a message whose parts are missing.
  auto issue = [&](api::BillingIssueKind kind, std::optional<std::string> first = {},
                   std::optional<std::string> second = {}) {
    api::BillingIssue i;
    i.kind = kind;
    i.first = std::move(first);
    i.second = std::move(second);
    return L.billingIssue(i, formats);
  };
  // Filled by position, with the date last, so a field added or moved in BillingIssue breaks this
  // line or changes its meaning. The helper cannot set the date, hence the separate value.
  api::BillingIssue dated{api::BillingIssueKind::outsideHistory, false, {}, {}, {}, api::CalendarDate{2024, 3, 1}};
  // A missing part never blocks a message: a missing date or phase leaves an empty place, hence
  // the two spaces in a row in "au  ne" and "phase  n’existe", and a missing count reads 0. With
  // two acts, `first` is named before `second`. The date 2024, 3, 1 comes out day first as
  // 01/03/2024.
  expectAll({
      {L.billingIssue(dated, formats), u"Les tarifs antérieurs au 01/03/2024 ne sont pas disponibles."_qs},
      {issue(api::BillingIssueKind::outsideHistory), u"Les tarifs antérieurs au  ne sont pas disponibles."_qs},
      {issue(api::BillingIssueKind::notInReference), u"Code absent de la CCAM\u202F: non compté dans le tarif."_qs},
      {issue(api::BillingIssueKind::excludedByAssociation), u"Non facturé\u202F: au-delà de deux actes associés."_qs},
      {issue(api::BillingIssueKind::modifierNotAllowed, "J"), u"Le modificateur J n’est pas autorisé pour cet acte."_qs},
      {issue(api::BillingIssueKind::phaseUnavailable), u"La phase  n’existe pas pour cet acte."_qs},
      {issue(api::BillingIssueKind::tooManyModifiers), u"0 modificateurs tarifants au maximum."_qs},
      {issue(api::BillingIssueKind::incompatibleActs, "AAFA001", "BACA008"),
       u"AAFA001 et BACA008 ne peuvent pas être facturés ensemble."_qs},
      {issue(api::BillingIssueKind::complementaryWithoutMain),
       u"Geste complémentaire ou supplément\u202F: ajoutez l’acte auquel il se rapporte."_qs},
  });
}

TEST(ProcedureLogLabels, CompositeLabelsTakeTheFirstPresentPart) {
  const AppFormats formats = AppFormats::of();
  // Has two values set at once. The expected "Gauche" shows that laterality is looked at before
  // the payment status.
  api::ColumnFacet both;
  both.value.laterality = api::Laterality::left;
  both.value.payment_status = api::PaymentStatus::paid;
  // Carries a label and no value, so the label itself is what must be shown.
  api::ColumnFacet labelled;
  labelled.label = "Arthrose";
  // Makes a filter that has a dimension but no chosen value, which is how the fallback text of
  // each dimension is reached.
  auto cross = [](api::FilterDimension dimension) {
    api::CrossFilter filter;
    filter.dimension = dimension;
    return filter;
  };
  // Without a value, a payment filter reads "Non payé" where the fee bracket reads "Non
  // renseigné": an entry without a payment status counts as unpaid in this label.
  api::CrossFilter payment = cross(api::FilterDimension::payment);
  api::CrossFilter bracket = cross(api::FilterDimension::feeBracket);
  api::CrossFilter tag = cross(api::FilterDimension::tag);
  tag.value_label = "Urgent";
  // Amounts are in cents, and the decimals are dropped when they are zero: 12050 gives 120,50 and
  // 5000 gives 50. A suggestion without a kind is the balance. A practice option of none drops
  // both the third part and its separator. Age ranges cover both bounds, each bound alone and
  // neither, which gives an empty text.
  expectAll({
      {L.surgeryLabel({"Arthroscopie", api::LimbSide::left}), u"Arthroscopie (G)"_qs},
      {L.surgeryLabel({"Arthroscopie", std::nullopt}), u"Arthroscopie"_qs},
      {L.paymentSuggestion({std::nullopt, 12050}, formats), u"Solde · 120,50\u00A0€"_qs},
      {L.paymentSuggestion({api::PaymentKind::ccam, 5000}, formats), u"Tarif CCAM · 50\u00A0€"_qs},
      {L.billingProfile({api::Specialty::anesthesia, api::ConventionSector::two, api::PracticeOption::none}),
       u"Anesthésie-réanimation · Secteur 2"_qs},
      {L.billingProfile({api::Specialty::anesthesia, api::ConventionSector::two, api::PracticeOption::optam}),
       u"Anesthésie-réanimation · Secteur 2 · OPTAM"_qs},
      {L.columnValue(both), u"Gauche"_qs},
      {L.columnValue(labelled), u"Arthrose"_qs},
      {L.columnValue(api::ColumnFacet{}), u"Non renseigné"_qs},
      {L.filterValue(payment), u"Non payé"_qs},
      {L.filterValue(bracket), u"Non renseigné"_qs},
      {L.filterValue(tag), u"Urgent"_qs},
      {L.filterValue(cross(api::FilterDimension::satisfaction)), u"Non renseignée"_qs},
      {L.ageRange(2, 16), u"De 2 à 16 ans"_qs},
      {L.ageRange(18, std::nullopt), u"À partir de 18 ans"_qs},
      {L.ageRange(std::nullopt, 3), u"Jusqu’à 3 ans"_qs},
      {L.ageRange(std::nullopt, std::nullopt), QString()},
  });
}

TEST(PatientName, UpperCasesTheLastNameAndSkipsBlankParts) {
  // Blank means empty or only white space, and a blank part also drops the space between the
  // names. Parts that are kept are not trimmed: " Roy" and "Léa " give " ROY Léa ", outer spaces
  // included. Upper-casing reaches accented letters, as in "LEFÈVRE". Only when both parts are
  // blank does the fallback text appear.
  expectAll({
      {patientName(u"lefèvre"_qs, u"Anne"_qs), u"LEFÈVRE Anne"_qs},
      {patientName(u"  "_qs, u"Anne"_qs), u"Anne"_qs},
      {patientName(u"Durand"_qs, u" "_qs), u"DURAND"_qs},
      {patientName(u" Roy"_qs, u"Léa "_qs), u" ROY Léa "_qs},
      {patientName(QString(), u"\t"_qs), u"Patient sans nom"_qs},
  });
}

TEST(ProcedureLogLabels, ExportLabelsHaveTheLengthsTheCoreChecks) {
  // The core matches these lists by length and refuses an export whose journal is one header
  // short, so adding or removing a text here calls for the same change on the core's side. The
  // first and last journal headers are checked too, since a count alone would not notice a list
  // that has shifted.
  const api::ExportLabels labels = L.exportLabels();
  EXPECT_EQ(labels.journal.title, "Interventions");
  EXPECT_EQ(labels.journal.columns.size(), 32u);
  EXPECT_EQ(labels.journal.columns.front(), "Date de l’intervention");
  EXPECT_EQ(labels.journal.columns.back(), "Paiement");
  EXPECT_EQ(labels.acts.columns.size(), 14u);
  EXPECT_EQ(labels.summary.table.columns.size(), 4u);
  EXPECT_EQ(labels.summary.rows.size(), 15u);
  EXPECT_EQ(labels.breakdowns.table.columns.size(), 4u);
  EXPECT_EQ(labels.breakdowns.dimensions.size(), 14u);
  EXPECT_EQ(labels.durations.columns.size(), 3u);
  EXPECT_EQ(labels.trend.columns.size(), 8u);
  const api::ExportValueLabels& v = labels.values;
  // The sizes are gathered in one list so that a single comparison covers all fourteen. The order
  // must be the same as in the expected list below.
  const std::vector<std::size_t> lengths{v.sexes.size(),          v.lateralities.size(),     v.limb_sides.size(),
                                         v.outcomes.size(),       v.satisfactions.size(),    v.fee_brackets.size(),
                                         v.follow_ups.size(),     v.billing_statuses.size(), v.payment_statuses.size(),
                                         v.age_bands.size(),      v.over_fee_reasons.size(), v.beneficiaries.size(),
                                         v.fee_rules.size(),      v.severities.size()};
  // Read by position against the list above: the fifth number is the 5 satisfactions, the sixth
  // the 6 fee brackets, the last the 4 severities.
  EXPECT_EQ(lengths, (std::vector<std::size_t>{2, 3, 2, 2, 5, 6, 3, 2, 3, 5, 3, 3, 8, 4}));
  // Left before right. A swap would keep the length at 2 and pass the check above, yet mislabel
  // each side in the export.
  EXPECT_EQ(v.limb_sides, (std::vector<std::string>{"G", "D"}));
  EXPECT_EQ(v.fee_brackets.front(), "0\u00A0€");
  EXPECT_EQ(v.fee_rules.back(), "Dépassement élevé par rapport au tarif");
  EXPECT_EQ(v.not_recorded_feminine, "Non renseignée");
  // Joined so that one comparison checks both words and catches a swap.
  EXPECT_EQ(v.yes + v.no, "OuiNon");
  EXPECT_EQ(labels.decimal_separator, ",");
  // A spreadsheet pattern, in which a lower-case "mm" between day and year is the month; Qt's own
  // date patterns write the month as "MM".
  EXPECT_EQ(labels.date_format, "dd/mm/yyyy");
}

}  // namespace
}  // namespace client::procedure_log
