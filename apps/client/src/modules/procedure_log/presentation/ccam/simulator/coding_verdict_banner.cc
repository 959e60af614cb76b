/*
 * Turns a verdict and its issues into a tone, a title and a detail, then shows them in the banner.
 * verdictText() does the wording without any widget, and setVerdict() compares its result with the
 * text on show before touching the banner.
 */
#include "modules/procedure_log/presentation/ccam/simulator/coding_verdict_banner.h"

#include <algorithm>

#include "l10n/generated/app_localizations.h"

namespace client::procedure_log {

VerdictText verdictText(api::CodingVerdict verdict, const std::vector<api::BillingIssue>& issues) {
  const AppLocalizations& messages = AppLocalizations::fr();
  switch (verdict) {
    case api::CodingVerdict::notBillable: {
      // Only issues that break a rule are counted here: five issues of which two break a rule give
      // 2. The review case counts all of them.
      const auto broken = std::count_if(issues.begin(), issues.end(),
                                        [](const api::BillingIssue& issue) { return issue.rule_broken; });
      return {NoticeTone::danger, QStringLiteral("Facturation impossible en l’état"),
              messages.verdictNotBillableHint(static_cast<std::uint64_t>(broken))};
    }
    case api::CodingVerdict::review:
      return {NoticeTone::warning, messages.verdictReview(issues.size()), {}};
    case api::CodingVerdict::billable:
      break;
  }
  return {NoticeTone::success, QStringLiteral("Ces actes peuvent être facturés ensemble"), {}};
}

CodingVerdictBanner::CodingVerdictBanner(api::CodingVerdict verdict, const std::vector<api::BillingIssue>& issues,
                                         QWidget* parent)
    : VerdictBanner(NoticeTone::info, {}, {}, parent) {
  setObjectName(QStringLiteral("simulation.verdict"));
  // The banner starts as an empty info notice, like text_. No verdict yields the info tone, so
  // this first call is sure to differ and fill it in.
  setVerdict(verdict, issues);
}

void CodingVerdictBanner::setVerdict(api::CodingVerdict verdict, const std::vector<api::BillingIssue>& issues) {
  VerdictText text = verdictText(verdict, issues);
  if (text == text_) return;
  text_ = std::move(text);
  setTone(text_.tone);
  setTitle(text_.title);
  setDetail(text_.detail);
}

}  // namespace client::procedure_log
