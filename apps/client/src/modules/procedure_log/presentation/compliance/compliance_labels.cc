#include "modules/procedure_log/presentation/compliance/compliance_labels.h"

#include <QtGui/qpainter.h>

#include <algorithm>

#include "client_foundation/formatting/formats.h"
#include "design_system/icons.h"
#include "design_system/widget_support.h"
#include "l10n/generated/app_localizations.h"

namespace client::procedure_log {

namespace {

constexpr double kFlagSide = 15;

QString severityWord(api::ComplianceSeverity severity) {
  switch (severity) {
    case api::ComplianceSeverity::info: return QStringLiteral("Rappel");
    case api::ComplianceSeverity::warning: return QStringLiteral("À vérifier");
    case api::ComplianceSeverity::danger: return QStringLiteral("Non autorisé");
  }
  return {};
}

QString advice(const api::ComplianceFinding& finding, const AppFormats& formats) {
  const AppLocalizations& m = AppLocalizations::fr();
  const std::int64_t value = finding.value.value_or(0);
  switch (finding.rule) {
    case api::ComplianceRule::overFeeOnC2S:
      return QStringLiteral(
          "Pas de dépassement d’honoraires pour un patient bénéficiaire de la C2S, sauf exigence particulière de sa "
          "part.");
    case api::ComplianceRule::overFeeInEmergency:
      return QStringLiteral("Pas de dépassement d’honoraires en urgence médicale\u202F: le tarif opposable s’applique.");
    case api::ComplianceRule::freeFeesInSector1:
      return QStringLiteral(
          "En secteur 1, les honoraires ne sont pas libres. Un dépassement n’est possible que pour une exigence "
          "particulière du patient ou hors parcours de soins.");
    case api::ComplianceRule::reasonMissingInSector1:
      return QStringLiteral(
          "En secteur 1, un dépassement n’est possible que pour une exigence particulière du patient ou hors parcours "
          "de soins. Indiquez le motif.");
    case api::ComplianceRule::particularRequirement:
      return QStringLiteral(
          "Notez le motif de l’exigence particulière dans le dossier du patient pour pouvoir le justifier en cas de "
          "contrôle.");
    case api::ComplianceRule::outsideCarePathway: return m.complianceOutsideCarePathway(formats.rate(value));
    case api::ComplianceRule::writtenEstimate:
      return finding.severity == api::ComplianceSeverity::info
                 ? QStringLiteral("Devis remis au patient. Conservez-en une trace dans le dossier.")
                 : m.complianceWrittenEstimateOwed(formats.money(value));
    case api::ComplianceRule::overFeeAboveReference:
      return m.complianceOverFeeAboveReference(formats.basisPoints(value));
  }
  return {};
}

}  // namespace

QString ComplianceLabels::complianceFinding(const api::ComplianceFinding& finding, const AppFormats& formats) {
  return severityWord(finding.severity) + QStringLiteral("\u202F: ") + advice(finding, formats);
}

std::vector<api::ComplianceFinding> ComplianceFindings::needingAttention(
    const std::vector<api::ComplianceFinding>& findings) {
  std::vector<api::ComplianceFinding> shown;
  std::copy_if(findings.begin(), findings.end(), std::back_inserter(shown),
               [](const api::ComplianceFinding& f) { return f.severity != api::ComplianceSeverity::info; });
  return shown;
}

ComplianceFlag::ComplianceFlag(const std::vector<api::ComplianceFinding>& findings, QWidget* parent)
    : QWidget(parent) {
  const std::vector<api::ComplianceFinding> shown = ComplianceFindings::needingAttention(findings);
  if (shown.empty()) {
    hide();
    return;
  }
  const AppFormats formats = AppFormats::of();
  QStringList lines;
  for (const api::ComplianceFinding& f : shown) {
    lines << ComplianceLabels::complianceFinding(f, formats);
    danger_ = danger_ || f.severity == api::ComplianceSeverity::danger;
  }
  setToolTip(lines.join('\n'));
  setAccessibleName(lines.join('\n'));
  followTheme(this);
}

QSize ComplianceFlag::sizeHint() const {
  const int side = static_cast<int>(kFlagSide);
  return {side, side};
}

void ComplianceFlag::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QColor color = rgba(danger_ ? pal().danger : pal().warning);
  painter.drawPixmap(0, 0, AppIcons::pixmap(danger_ ? AppIcon::danger : AppIcon::warning, kFlagSide, color,
                                            devicePixelRatioF()));
}

}  // namespace client::procedure_log
