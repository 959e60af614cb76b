// Whether the simulated acts can be billed together, as a verdict banner: impossible
// (with the number of CCAM rules broken), to review (with the number of points), or
// billable.
#pragma once

#include <QtCore/qstring.h>

#include <vector>

#include "api/records.h"
#include "design_system/feedback.h"

namespace client::procedure_log {

struct VerdictText {
  NoticeTone tone = NoticeTone::info;
  QString title;
  QString detail;

  friend bool operator==(const VerdictText&, const VerdictText&) = default;
};

// `issues`: every issue of the simulation (SimulationController::allIssues).
VerdictText verdictText(api::CodingVerdict verdict, const std::vector<api::BillingIssue>& issues);

class CodingVerdictBanner : public VerdictBanner {
  Q_OBJECT

 public:
  CodingVerdictBanner(api::CodingVerdict verdict, const std::vector<api::BillingIssue>& issues,
                      QWidget* parent = nullptr);
  void setVerdict(api::CodingVerdict verdict, const std::vector<api::BillingIssue>& issues);
  const VerdictText& text() const { return text_; }

 private:
  VerdictText text_;
};

}  // namespace client::procedure_log
