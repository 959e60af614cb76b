/*
 * Holds what the analytics dashboard shows and turns each change of it into a load. Changes of
 * period, comparison and filters end in reload, which numbers the request, notifies at once and
 * notifies again when the newest answer arrives. A preset takes one step more: its dates are
 * resolved first, and the load follows from that answer. A section change only notifies. After
 * dispose, late answers are still counted but change nothing shown.
 */
#include "modules/procedure_log/presentation/analytics/analytics_controller.h"

#include <algorithm>
#include <tuple>
#include <utility>

#include "modules/procedure_log/presentation/billing/billing_profile_store.h"

namespace client::procedure_log {

// Compares the dimension and all the value fields together, so no caller needs to know which field
// a given dimension uses.
bool sameSelection(const api::CrossFilter& a, const api::CrossFilter& b) {
  return std::tie(a.dimension, a.value_id, a.satisfaction, a.outcome, a.fee_bracket, a.sex, a.age_band, a.payment) ==
         std::tie(b.dimension, b.value_id, b.satisfaction, b.outcome, b.fee_bracket, b.sex, b.age_band, b.payment);
}

// Only thisMonth is set against the period before it; yearToDate, like the other presets, is set
// against the previous year.
api::Comparison AnalyticsController::comparisonOf(api::TimeframePreset preset) {
  return preset == api::TimeframePreset::thisMonth ? api::Comparison::previousPeriod : api::Comparison::previousYear;
}

AnalyticsController::AnalyticsController(ProcedureLogRepository& repository, BillingProfileStore& profile,
                                         QObject* parent)
    : ChangeNotifier(parent), repository_(repository), profile_(profile) {
  remote_ = repository_.remoteChanges();
  connect(remote_.get(), &RemoteChangeSubscription::changed, this, [this] { reload(); });
  // A new billing profile changes the priced figures.
  profileChanged_ = connect(&profile_, &Listenable::changed, this, [this] { reload(); });
  selectPreset(api::TimeframePreset::yearToDate);
}

void AnalyticsController::reload(std::function<void()> done) {
  const auto range = period_.range();
  if (!range) {
    if (done) done();
    return;
  }
  // Two quick calls take numbers 1 and 2; if answer 1 comes last, it finds loads_ at 2 and is
  // dropped.
  const std::uint64_t load = ++loads_;
  // Raised before the notification below: a listener asking awaitingReport() there must already
  // hear of this load, or the page would rebuild its body too early.
  ++pending_;
  // True only until a first report exists; later loads leave the shown statistics in place.
  loading_ = !report_;
  notifyListeners();  // the header shows the new period at once
  repository_.analytics(api::AnalyticsRequest{*range, comparison_, filters_}, this,
                        [this, load, done = std::move(done)](api::CallResult<api::AnalyticsReport> result) {
                          // Lowered for dropped answers too, otherwise awaitingReport() would stay
                          // true for good.
                          --pending_;
                          if (!disposed() && load == loads_) {
                            if (result) {
                              report_ = std::move(*result);
                              ++reportVersion_;
                              error_.reset();
                            } else {
                              error_ = result.error();
                            }
                            loading_ = false;
                            notifyListeners();
                          }
                          // Runs after a dropped or failed load as well, and after the listeners
                          // have seen the outcome.
                          if (done) done();
                        });
}

void AnalyticsController::selectPreset(api::TimeframePreset preset) {
  comparison_ = comparisonOf(preset);
  // The answer applies only while this controller lives and the preset is still the one
  // chosen: a slower answer must not put one preset's dates under another's chip, nor
  // replace picked dates.
  choosePreset(period_, preset, repository_, *this, [this](api::CallResult<api::DateRange> result) {
    if (result) return reload();
    // Without any period yet the dashboard has nothing to wait for: it says why, and a
    // chip tries again. With one, the failure changes nothing.
    if (period_.range()) return;
    // Clearing loading_ is what lets the page replace its spinner with this error.
    error_ = result.error();
    loading_ = false;
    notifyListeners();
  });
  // Shows the chosen chip and its comparison before the dates are known.
  notifyListeners();
}

void AnalyticsController::selectCustomPeriod(const api::DateRange& range) {
  period_.preset.reset();
  period_.apply(range);
  reload();
}

void AnalyticsController::setComparison(api::Comparison comparison) {
  comparison_ = comparison;
  reload();
}

void AnalyticsController::selectSection(AnalyticsSection section) {
  // A notification makes the page rebuild its content, so choosing the current tab again sends
  // none.
  if (section == section_) return;
  section_ = section;
  notifyListeners();
}

void AnalyticsController::toggleFilter(const api::CrossFilter& filter) {
  const auto found = std::find_if(filters_.begin(), filters_.end(),
                                  [&](const api::CrossFilter& f) { return f.dimension == filter.dimension; });
  if (found == filters_.end()) {
    filters_.push_back(filter);
  } else {
    // Compared before the erase, which invalidates found. With sex A and payment B active,
    // toggling sex C leaves payment B, sex C; toggling C again leaves payment B alone.
    const bool same = sameSelection(*found, filter);
    filters_.erase(found);
    if (!same) filters_.push_back(filter);
  }
  reload();
}

void AnalyticsController::removeFilter(const api::CrossFilter& filter) {
  std::erase_if(filters_, [&](const api::CrossFilter& f) { return sameSelection(f, filter); });
  reload();
}

void AnalyticsController::clearFilters() {
  filters_.clear();
  reload();
}

bool AnalyticsController::isFiltered(const api::CrossFilter& filter) const {
  return std::any_of(filters_.begin(), filters_.end(),
                     [&](const api::CrossFilter& f) { return sameSelection(f, filter); });
}

void AnalyticsController::dispose() {
  // Both sources of reloads are cut before the base class is disposed, so neither starts another
  // load afterwards.
  remote_.reset();
  disconnect(profileChanged_);
  ChangeNotifier::dispose();
}

}  // namespace client::procedure_log
