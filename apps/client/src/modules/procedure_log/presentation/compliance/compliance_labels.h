// The fee-rule findings of an entry: one French line each, the ones that need the
// practitioner's attention (all but reminders), and the small flag that the journal and
// the to-do list show beside an entry.
#pragma once

#include <QtCore/qstring.h>
#include <QtWidgets/qwidget.h>

#include <cstdint>
#include <span>
#include <vector>

#include "api/records.h"

namespace client {
class AppFormats;
}  // namespace client

namespace client::procedure_log {

struct ComplianceLabels {
  // "<severity word> : <advice>"; a finding without value reads its number as zero.
  static QString complianceFinding(const api::ComplianceFinding& finding, const AppFormats& formats);
};

// The contract obligations: a title and a body each, the body with the obligation's value
// (zero when absent) as an amount, a rate or a percentage by obligation.
struct ObligationLabels {
  static QString obligationTitle(api::ComplianceObligationId id);
  static QString obligationBody(const api::ComplianceObligation& obligation, const AppFormats& formats);
};

// Where the practitioner stands against their OPTAM engagement.
struct TrackingLabels {
  // The points of a gap in basis points, "point" or "points" by the number as shown:
  // 150 reads "1,5 point", 199 "2 points".
  static QString complianceGap(std::int64_t gap, const AppFormats& formats);
  // The sentence of a position; without premium for OPTAM-ACO.
  static QString trackingRespect(const api::TrackingPosition& position, api::PracticeOption option,
                                 const AppFormats& formats);
};

struct ComplianceFindings {
  // The findings above `info`, in their order.
  static std::vector<api::ComplianceFinding> needingAttention(std::span<const api::ComplianceFinding> findings);
};

// Nothing when no finding needs attention; otherwise the warning icon, or the alert icon
// in the danger colour when a rule is broken, with the findings' lines as its tooltip
// and accessible name.
class ComplianceFlag : public QWidget {
  Q_OBJECT

 public:
  explicit ComplianceFlag(std::span<const api::ComplianceFinding> findings, QWidget* parent = nullptr);
  bool danger() const { return danger_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  bool danger_ = false;
};

}  // namespace client::procedure_log
