/*
 * Checks the texts made from compliance findings and the choice of findings that deserve a flag.
 * The first test runs a table of findings through ComplianceLabels and compares whole sentences,
 * severity prefix included. The second follows a list through ComplianceFindings::needingAttention
 * and into a ComplianceFlag, which hides itself when nothing is left to show.
 */
#include <gtest/gtest.h>

#include <vector>

#include "client_foundation/formatting/formats.h"
#include "modules/procedure_log/presentation/compliance/compliance_labels.h"

namespace client::procedure_log {
namespace {

using Rule = api::ComplianceRule;
using Severity = api::ComplianceSeverity;

TEST(ComplianceLabels, FindingLines) {
  struct Case {
    api::ComplianceFinding finding;
    QString expected;
  };
  // The unit of the value depends on the rule: 7000 is read as cents and gives 70 €, while 15050
  // is read as hundredths of a percent and gives 150,5 %.
  const Case cases[] = {
      {{Rule::writtenEstimate, Severity::info, std::nullopt},
       QStringLiteral("Rappel\u202F: Devis remis au patient. Conservez-en une trace dans le dossier.")},
      {{Rule::writtenEstimate, Severity::warning, 7000},
       QStringLiteral("À vérifier\u202F: À partir de 70\u00A0€ de dépassement, le patient doit recevoir une information "
                      "écrite avant l’acte. Cochez «\u00A0Devis remis au patient\u00A0» une fois fait.")},
      // Without value, the rate reads zero.
      {{Rule::outsideCarePathway, Severity::warning, std::nullopt},
       QStringLiteral("À vérifier\u202F: Hors parcours de soins, le dépassement est plafonné à 0\u00A0% du tarif. "
                      "Informez le patient du motif et du montant.")},
      {{Rule::overFeeInEmergency, Severity::danger, std::nullopt},
       QStringLiteral("Non autorisé\u202F: Pas de dépassement d’honoraires en urgence médicale\u202F: le tarif "
                      "opposable s’applique.")},
      {{Rule::overFeeAboveReference, Severity::warning, 15050},
       QStringLiteral("À vérifier\u202F: Ce dépassement représente environ 150,5\u00A0% du tarif. À ce niveau, "
                      "l’Assurance Maladie peut examiner la pratique tarifaire\u202F: le montant doit rester fixé avec "
                      "tact et mesure.")},
  };
  const AppFormats formats = AppFormats::of();
  for (const Case& c : cases) {
    EXPECT_EQ(ComplianceLabels::complianceFinding(c.finding, formats).toStdString(), c.expected.toStdString());
  }
}

TEST(ComplianceLabels, OnlyWarningsAndBrokenRulesNeedAttention) {
  const std::vector<api::ComplianceFinding> reminders{{Rule::writtenEstimate, Severity::info, std::nullopt}};
  EXPECT_TRUE(ComplianceFindings::needingAttention(reminders).empty());
  QWidget row;  // a flag is shown with its row unless it hides itself
  EXPECT_TRUE((new ComplianceFlag(reminders, &row))->isHidden());

  // The reminder stands between the two others, so the filter has to drop it from the middle and
  // keep the order of the rest.
  const std::vector<api::ComplianceFinding> mixed{{Rule::particularRequirement, Severity::warning, std::nullopt},
                                                  reminders[0],
                                                  {Rule::overFeeOnC2S, Severity::danger, std::nullopt}};
  const auto shown = ComplianceFindings::needingAttention(mixed);
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[1].rule, Rule::overFeeOnC2S);
  const auto* flag = new ComplianceFlag(mixed, &row);
  EXPECT_FALSE(flag->isHidden());
  EXPECT_TRUE(flag->danger());
  // One line break means two lines, one for each finding that needs attention; the reminder adds
  // none.
  EXPECT_EQ(flag->toolTip().count('\n'), 1);
  // The span holds the warning alone, without the broken rule, so the flag is no longer in its
  // danger state.
  EXPECT_FALSE(ComplianceFlag(std::span(mixed).first(1)).danger());
}

}  // namespace
}  // namespace client::procedure_log
