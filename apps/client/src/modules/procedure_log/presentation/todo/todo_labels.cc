/*
 * Turns the kind of an attention item into the editor section that deals with it, the short label
 * of its badge and the full sentence of its notice. Each function is one switch on the kind
 * without a default, followed by a fallback return. The list's badges use the label; the open
 * entry's panel uses the sentence, or the label when it has no payment summary at hand.
 */
#include "modules/procedure_log/presentation/todo/todo_labels.h"

#include "client_foundation/formatting/formats.h"
#include "l10n/generated/app_localizations.h"
#include "modules/procedure_log/presentation/compliance/alert_rule_labels.h"
#include "modules/procedure_log/presentation/compliance/compliance_labels.h"

namespace client::procedure_log {

namespace {

// Shared by coding items and by rule items that carry no finding, so both read the same.
const QString kCodingItem = QStringLiteral("Codage à corriger");
const QString kCodingMessage = QStringLiteral("Le codage des actes enfreint une règle de la CCAM.");

}  // namespace

TodoSection sectionOf(api::AttentionKind kind) {
  switch (kind) {
    case api::AttentionKind::payment: return TodoSection::payment;
    case api::AttentionKind::followUp: return TodoSection::followUp;
    case api::AttentionKind::actsMissing:
    case api::AttentionKind::overFeeMissing:
    case api::AttentionKind::coding:
    case api::AttentionKind::rule: break;
  }
  // The four kinds settled in the billing card end here, as would a value outside the enumerators,
  // so callers get a usable section.
  return TodoSection::billing;
}

QString TodoLabels::todoItem(const api::AttentionItem& item) {
  switch (item.kind) {
    case api::AttentionKind::actsMissing: return QStringLiteral("Actes à saisir");
    case api::AttentionKind::overFeeMissing: return QStringLiteral("Dépassement à saisir");
    case api::AttentionKind::coding: return kCodingItem;
    case api::AttentionKind::rule: return item.finding ? AlertRuleLabels::alertRule(item.finding->rule) : kCodingItem;
    case api::AttentionKind::payment: return QStringLiteral("À encaisser");
    case api::AttentionKind::followUp: return QStringLiteral("Suivi à saisir");
  }
  return {};
}

QString TodoLabels::todoMessage(const api::AttentionItem& item, const api::PaymentSummary& summary,
                                const AppFormats& formats) {
  switch (item.kind) {
    case api::AttentionKind::actsMissing: return QStringLiteral("Aucun acte n’est facturé pour cette intervention.");
    case api::AttentionKind::overFeeMissing:
      return QStringLiteral("Le dépassement n’est pas renseigné. Saisissez 0 s’il n’y en a pas.");
    case api::AttentionKind::coding: return kCodingMessage;
    case api::AttentionKind::rule:
      return item.finding ? ComplianceLabels::complianceFinding(*item.finding, formats) : kCodingMessage;
    case api::AttentionKind::payment:
      // The amount is named from one cent up: 4500 outstanding puts the formatted amount in the
      // sentence, while 0 or a negative balance gives the sentence without one.
      if (summary.outstanding_cents >= 1)
        return AppLocalizations::fr().todoMessagePayment(formats.money(summary.outstanding_cents));
      return QStringLiteral("Le paiement de cette intervention n’est pas soldé.");
    case api::AttentionKind::followUp:
      return QStringLiteral("Le suivi n’est pas renseigné, plus de 60 jours après l’intervention.");
  }
  return {};
}

}  // namespace client::procedure_log
