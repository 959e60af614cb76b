/*
 * Turns the fee-rule findings, the contract obligations and the OPTAM position into French
 * sentences, and draws the flag shown beside an entry. The text functions keep no state: they
 * switch on an enum, format the number through the AppFormats they are given and return the
 * finished string. A finding's line is put together from severityWord() and advice(). The flag
 * filters its findings once, in its constructor, and joins their lines for the tooltip and the
 * accessible name. It keeps a single boolean from them, which later decides the icon and colour
 * when it paints.
 */
#include "modules/procedure_log/presentation/compliance/compliance_labels.h"

#include <QtGui/qpainter.h>

#include <algorithm>

#include "client_foundation/formatting/formats.h"
#include "design_system/icons.h"
#include "design_system/widget_support.h"
#include "l10n/generated/app_localizations.h"

namespace client::procedure_log {

namespace {

// Shared by sizeHint() and by the icon drawn in paintEvent(), so the hinted size and the icon stay
// equal; change it here for both.
constexpr double kFlagSide = 15;

// The enum switches here have no default label, so a compiler that warns about unhandled
// enumerators can point out one added later. The return after the switch covers a number outside
// the enum and yields an empty string.
QString severityWord(api::ComplianceSeverity severity) {
  switch (severity) {
    case api::ComplianceSeverity::info: return QStringLiteral("Rappel");
    case api::ComplianceSeverity::warning: return QStringLiteral("À vérifier");
    case api::ComplianceSeverity::danger: return QStringLiteral("Non autorisé");
  }
  return {};
}

// The unit of the finding's value depends on its rule: an amount for the written estimate, a rate
// for fees outside the care pathway, basis points for the reference comparison. The other rules
// have fixed sentences and ignore it, so a new case must pick the formatter that matches its own
// unit.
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
    // The one rule whose sentence also depends on severity. At `info` the estimate has been handed
    // over and the amount is left out; at a higher severity it is still owed and the amount is
    // named.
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

// The colon follows a narrow no-break space, U+202F, as French typography asks, so a line break
// cannot part it from the severity word. If advice() does not know the rule, the line ends after
// the colon.
QString ComplianceLabels::complianceFinding(const api::ComplianceFinding& finding, const AppFormats& formats) {
  return severityWord(finding.severity) + QStringLiteral("\u202F: ") + advice(finding, formats);
}

// Covers the same ids as obligationBody(). A new id needs a case in both, otherwise the page shows
// a row with an empty title or an empty body.
QString ObligationLabels::obligationTitle(api::ComplianceObligationId id) {
  using Id = api::ComplianceObligationId;
  switch (id) {
    case Id::writtenEstimate: return QStringLiteral("Devis préalable");
    case Id::feeDisplay: return QStringLiteral("Affichage des honoraires");
    case Id::tactAndMeasure: return QStringLiteral("Tact et mesure");
    case Id::noOverFeeForC2S: return QStringLiteral("Patients bénéficiaires de la C2S");
    case Id::opposableInEmergency: return QStringLiteral("Urgence médicale");
    case Id::particularRequirementFile: return QStringLiteral("Exigence particulière du patient (DE)");
    case Id::sectorOneOverFeeCases: return QStringLiteral("Dépassements en secteur 1");
    case Id::outsideCarePathwayCap: return QStringLiteral("Hors parcours de soins (DA)");
    case Id::conventionCounterparts: return QStringLiteral("Contreparties conventionnelles");
    case Id::freeFeesWithMeasure: return QStringLiteral("Honoraires libres");
    case Id::excessivePracticeWatch: return QStringLiteral("Pratique tarifaire excessive");
    case Id::optamAccess: return QStringLiteral("Option de pratique tarifaire maîtrisée");
    case Id::optamEngagements: return QStringLiteral("Engagements de l’option");
    case Id::optamAmendments: return QStringLiteral("Avenants aux taux d’engagement");
    case Id::optamPrime: return QStringLiteral("Prime de l’option");
    case Id::optamAcoModifiers: return QStringLiteral("Modificateurs de l’OPTAM-ACO");
    case Id::optamModifierT: return QStringLiteral("Modificateur T");
    case Id::notContractedFees: return QStringLiteral("Honoraires libres hors convention");
    case Id::notContractedPrescriptions: return QStringLiteral("Prescriptions non remboursées");
    case Id::notContractedReturn: return QStringLiteral("Retour dans la convention");
  }
  return {};
}

QString ObligationLabels::obligationBody(const api::ComplianceObligation& obligation, const AppFormats& formats) {
  using Id = api::ComplianceObligationId;
  const AppLocalizations& m = AppLocalizations::fr();
  // An absent value still gives a complete sentence, but with a zero in it.
  const std::int64_t value = obligation.value.value_or(0);
  switch (obligation.id) {
    case Id::writtenEstimate: return m.obligationWrittenEstimateBody(formats.money(value));
    case Id::outsideCarePathwayCap: return m.obligationOutsideCarePathwayCapBody(formats.rate(value));
    case Id::excessivePracticeWatch: return m.obligationExcessivePracticeWatchBody(formats.basisPoints(value));
    case Id::feeDisplay: return QStringLiteral("Affichez dans la salle d’attente et au lieu d’encaissement votre situation conventionnelle, votre secteur, la pratique de dépassements, votre adhésion éventuelle à l’OPTAM, vos tarifs de consultation et ceux d’au moins cinq actes courants. Le secteur figure aussi sur votre plaque et sur les plateformes de rendez-vous.");
    case Id::tactAndMeasure: return QStringLiteral("Fixez vos honoraires selon la complexité de l’acte, le temps passé, le service rendu et la situation du patient. L’Assurance Maladie et l’Ordre peuvent en contrôler le montant.");
    case Id::noOverFeeForC2S: return QStringLiteral("Aucun dépassement d’honoraires, sauf exigence particulière du patient. En cas de manquement, vous risquez de perdre le droit à dépassement et la prise en charge de vos cotisations pendant 3 ans au plus.");
    case Id::opposableInEmergency: return QStringLiteral("Les actes réalisés en urgence médicale se facturent au tarif opposable.");
    case Id::particularRequirementFile: return QStringLiteral("Un dépassement n’est justifié que par une exigence du patient liée à l’horaire ou au lieu, sans motif médical. Notez le motif dans le dossier\u202F: il vous sera demandé en cas de contrôle.");
    case Id::sectorOneOverFeeCases: return QStringLiteral("Vos honoraires sont ceux de la convention. Un dépassement n’est possible que pour une exigence particulière du patient (DE) ou, pour un spécialiste, hors parcours de soins coordonné (DA).");
    case Id::conventionCounterparts: return QStringLiteral("Le secteur 1 et l’OPTAM ouvrent droit au forfait médecin traitant, aux aides à l’installation et à l’assistant médical, et aux majorations réservées aux tarifs maîtrisés. Le secteur 1 donne aussi droit à la prise en charge d’une partie de vos cotisations.");
    case Id::freeFeesWithMeasure: return QStringLiteral("Vous fixez librement vos honoraires, avec tact et mesure. Le patient est remboursé sur la base du tarif de la convention\u202F: le dépassement reste à sa charge ou à celle de sa complémentaire.");
    case Id::optamAccess: return QStringLiteral("Vous pouvez adhérer à l’OPTAM, ou à l’OPTAM-ACO en chirurgie, obstétrique et anesthésie\u202F: vos patients sont remboursés comme en secteur 1 et vous accédez aux forfaits, aux aides et à la prime ou aux modificateurs.");
    case Id::optamEngagements: return QStringLiteral("Chaque année, respectez deux engagements calculés sur votre pratique de 2022 et 2023\u202F: un taux de dépassement moyen à ne pas dépasser et un taux d’activité à tarif opposable à ne pas laisser descendre. Au-delà de 10 points d’écart, l’option est résiliée et les sommes versées sont récupérées.");
    case Id::optamAmendments: return QStringLiteral("À chaque revalorisation des tarifs, vous recevez un avenant avec vos taux recalculés. Signez-le pour garder l’option et partager le gain\u202F: 60 % si vous respectez strictement vos engagements, 40 % pour un écart de 1 à 5 points, rien au-delà.");
    case Id::optamPrime: return QStringLiteral("Une prime annuelle est versée selon vos honoraires à tarif opposable, le taux de charges de votre spécialité et le respect de vos engagements, en principe vers juillet de l’année suivante.");
    case Id::optamAcoModifiers: return QStringLiteral("À la place de la prime, vous appliquez le modificateur K aux actes de chirurgie et d’accouchement, ou le modificateur 3 aux actes d’anesthésie.");
    case Id::optamModifierT: return QStringLiteral("Éligible à l’OPTAM-ACO, vous avez choisi l’OPTAM\u202F: vous appliquez le modificateur T, et non les modificateurs K ou 3 réservés à l’OPTAM-ACO.");
    case Id::notContractedFees: return QStringLiteral("Vos honoraires sont libres. L’Assurance Maladie ne rembourse la consultation que sur le tarif d’autorité, soit quelques centimes.");
    case Id::notContractedPrescriptions: return QStringLiteral("Les prescriptions des médecins non conventionnés ne sont plus remboursées, sauf celles établies gratuitement pour vous-même et vos proches.");
    case Id::notContractedReturn: return QStringLiteral("Après un déconventionnement volontaire, vous pouvez revenir dans la convention dans un délai de 2 ans en conservant votre secteur.");
  }
  return {};
}

// The text is formatted first and then read back as a number, because rounding can move it over a
// whole point: a gap just below two points may be written as two and must then take the plural.
QString TrackingLabels::complianceGap(std::int64_t gap, const AppFormats& formats) {
  const QString shown = formats.pointsValue(gap);
  // The plural follows the whole points of the number as written, not of the exact gap.
  QString digits = shown;
  digits.remove(QChar(0x202F)).remove(QChar(0x00A0)).remove(QLatin1Char(' ')).replace(QLatin1Char(','), QLatin1Char('.'));
  digits.replace(QChar(0x2212), QLatin1Char('-'));
  const double number = digits.toDouble();
  // The sign is dropped before the cast, since converting a negative double to an unsigned type is
  // undefined. The cast then cuts the decimals: -1234.5 gives 1234, and 0.9 gives 0.
  const auto whole = static_cast<std::uint64_t>(number < 0 ? -number : number);
  return AppLocalizations::fr().compliancePoints(whole, shown);
}

// The level comes ready in `position.respect`; nothing here compares a gap with a threshold. The
// option changes the wording for `gap` and `beyond` alone, while `respected` and `termination`
// read the same for both options.
QString TrackingLabels::trackingRespect(const api::TrackingPosition& position, api::PracticeOption option,
                                        const AppFormats& formats) {
  const AppLocalizations& m = AppLocalizations::fr();
  const bool aco = option == api::PracticeOption::optamAco;
  // One gap is named for both engagements, the larger one. With an over-fee gap of 120 and an
  // opposable gap of -300, the sentence speaks of 120 basis points, that is 1.2 points.
  const QString gap = complianceGap(std::max(position.over_fee_gap_basis_points, position.opposable_gap_basis_points), formats);
  switch (position.respect) {
    case api::RespectLevel::respected:
      // A negative headroom is shown as a zero amount. The explicit template argument lets the
      // literal 0, an int, be compared with the 64-bit cents.
      return m.complianceRespectRespected(formats.money(std::max<std::int64_t>(0, position.over_fee_headroom_cents)));
    case api::RespectLevel::gap: return aco ? m.complianceRespectGapAco(gap) : m.complianceRespectGap(gap);
    case api::RespectLevel::beyond: return aco ? m.complianceRespectBeyondAco(gap) : m.complianceRespectBeyond(gap);
    case api::RespectLevel::termination: return m.complianceRespectTermination(gap);
  }
  return {};
}

// The result holds copies, so it stays valid after the span's source is gone. An empty input, or
// one made of reminders alone, gives an empty vector.
std::vector<api::ComplianceFinding> ComplianceFindings::needingAttention(
    std::span<const api::ComplianceFinding> findings) {
  std::vector<api::ComplianceFinding> shown;
  std::copy_if(findings.begin(), findings.end(), std::back_inserter(shown),
               [](const api::ComplianceFinding& f) { return f.severity != api::ComplianceSeverity::info; });
  return shown;
}

// The findings are read during construction and not kept, so the span need not outlive it. The
// flag does not follow later changes: new findings need a new flag.
ComplianceFlag::ComplianceFlag(std::span<const api::ComplianceFinding> findings, QWidget* parent)
    : QWidget(parent) {
  const std::vector<api::ComplianceFinding> shown = ComplianceFindings::needingAttention(findings);
  if (shown.empty()) {
    // An explicit hide() keeps the flag hidden when its parent is shown, and Qt layouts leave no
    // room for a hidden widget. A caller that later calls show() on it would bring up a warning
    // icon without text.
    hide();
    return;
  }
  const AppFormats formats = AppFormats::of();
  QStringList lines;
  for (const api::ComplianceFinding& f : shown) {
    lines << ComplianceLabels::complianceFinding(f, formats);
    // Once one finding is a danger the flag stays a danger, whatever the order. A warning, a
    // danger and another warning give three lines and the danger icon.
    danger_ = danger_ || f.severity == api::ComplianceSeverity::danger;
  }
  setToolTip(lines.join('\n'));
  // The icon is painted and carries no text of its own, so a screen reader depends on this name to
  // announce the findings.
  setAccessibleName(lines.join('\n'));
  followTheme(this);
}

QSize ComplianceFlag::sizeHint() const {
  const int side = static_cast<int>(kFlagSide);
  return {side, side};
}

// The colour is looked up at each paint instead of being stored, so a repaint picks up the palette
// in force at that moment.
void ComplianceFlag::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QColor color = rgba(danger_ ? pal().danger : pal().warning);
  // The pixel ratio is read from the widget at paint time, so the pixmap is requested for the
  // screen the flag is on, including a fractional scale.
  painter.drawPixmap(0, 0, AppIcons::pixmap(danger_ ? AppIcon::danger : AppIcon::warning, kFlagSide, color,
                                            devicePixelRatioF()));
}

}  // namespace client::procedure_log
