/*
 * Turns a fee rule into its fixed French title through a single switch.
 */
#include "modules/procedure_log/presentation/compliance/alert_rule_labels.h"

namespace client::procedure_log {

QString AlertRuleLabels::alertRule(api::ComplianceRule rule) {
  using R = api::ComplianceRule;
  // There is no default branch, so a compiler that warns about unhandled enum values can point at
  // a rule added without a title; a value outside the cases gets the empty string below.
  switch (rule) {
    case R::overFeeOnC2S: return QStringLiteral("Dépassement chez un patient C2S");
    case R::overFeeInEmergency: return QStringLiteral("Dépassement en urgence");
    case R::freeFeesInSector1: return QStringLiteral("Honoraires libres en secteur 1");
    case R::reasonMissingInSector1: return QStringLiteral("Motif du dépassement manquant");
    case R::particularRequirement: return QStringLiteral("Exigence particulière du patient");
    case R::outsideCarePathway: return QStringLiteral("Hors parcours de soins");
    case R::writtenEstimate: return QStringLiteral("Devis non remis");
    case R::overFeeAboveReference: return QStringLiteral("Dépassement élevé par rapport au tarif");
  }
  return {};
}

}  // namespace client::procedure_log
