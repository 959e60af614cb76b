/*
 * Turns typing, chapter choices and act selections into asynchronous repository requests, and
 * notifies listeners when loading starts and again when the answer lands. Every list or act
 * request captures the counter it has just incremented, and its callback gives up if that counter
 * has moved since. `acts` chooses between search results and chapter listing from the query text
 * alone, so emptying the query is what brings the chapter back. A new tariff date or a profile
 * change goes through `reload`, which repeats the current list request and the selected act's.
 */
#include "modules/procedure_log/presentation/ccam/explorer/ccam_explorer_controller.h"

#include <algorithm>
#include <utility>

#include "modules/procedure_log/presentation/billing/billing_profile_store.h"

namespace client::procedure_log {

// `date_` is read from the member `simulation_`, since the parameter has been moved from by then;
// this needs `simulation_` declared before `date_` in the class.
CcamExplorerController::CcamExplorerController(CatalogRepository& repository, BillingProfileStore& profile,
                                               TariffDate simulation, QObject* parent)
    : ChangeNotifier(parent),
      repository_(repository),
      profile_(profile),
      simulation_(std::move(simulation)),
      date_(simulation_.read()) {
  debounce_.setSingleShot(true);
  debounce_.setInterval(kSearchDelay);
  connect(&debounce_, &QTimer::timeout, this, &CcamExplorerController::runSearch);
  profileChanged_ = connect(&profile_, &Listenable::changed, this, &CcamExplorerController::reload);
  simulationChanged_ = connect(&simulation_.owner, &Listenable::changed, this, &CcamExplorerController::onSimulationChanged);
  loadInfo();
  openChapter(std::nullopt);
}

bool CcamExplorerController::searching() const { return !query_.trimmed().isEmpty(); }

// Returns a reference into the controller's own lists, which the next answer, search or chapter
// may replace: copy what must outlive such a change.
const std::vector<api::ReferenceAct>& CcamExplorerController::acts() const {
  static const std::vector<api::ReferenceAct> none;
  if (searching()) return results_;
  return listing_ ? listing_->acts : none;
}

// ---------------------------------------------------------------- lists

void CcamExplorerController::search(const QString& text) {
  query_ = text;
  debounce_.stop();
  // Outdates any answer still in flight, so results for the previous text cannot land while the
  // delay runs.
  ++listGeneration_;
  if (searching()) {
    loading_ = true;
    notifyListeners();
    debounce_.start();
    return;
  }
  // A search leaves `listing_` alone, so `acts` falls back to it without a new request.
  results_.clear();
  loading_ = false;
  error_.reset();
  notifyListeners();
}

void CcamExplorerController::runSearch() {
  const std::uint64_t generation = ++listGeneration_;
  repository_.searchReferenceActs(
      query_.trimmed().toStdString(), kSearchLimit, date_, this,
      [this, generation](api::CallResult<std::vector<api::ReferenceAct>> answer) {
        if (disposed() || generation != listGeneration_) return;
        if (answer) {
          results_ = std::move(*answer);
          error_.reset();
        } else {
          // The previous results stay in place next to the error; a failed chapter load keeps its
          // listing likewise.
          error_ = answer.error();
        }
        loading_ = false;
        notifyListeners();
      });
}

void CcamExplorerController::openChapter(std::optional<std::uint32_t> chapter) {
  debounce_.stop();
  query_.clear();
  results_.clear();
  const std::uint64_t generation = ++listGeneration_;
  loading_ = true;
  notifyListeners();
  repository_.chapter(
      chapter, date_, this,
      [this, chapter, generation](api::CallResult<std::optional<api::ReferenceChapterListing>> answer) {
        if (disposed() || generation != listGeneration_) return;
        if (answer) {
          // A chapter gone at this date: the root instead, without an error.
          if (!*answer && chapter) return openChapter(std::nullopt);
          // Without a chapter to fall back from, an empty answer is stored as it is, and `acts`
          // then gives an empty list.
          listing_ = std::move(*answer);
          error_.reset();
        } else {
          error_ = answer.error();
        }
        loading_ = false;
        notifyListeners();
      });
}

// ---------------------------------------------------------------- the selected act

void CcamExplorerController::select(const std::string& code, bool follow) {
  // Selecting A, then following B and C, leaves the history at A, B; `back` then shows B and
  // leaves A. Following the act already selected adds nothing.
  if (follow && selectedCode_ && *selectedCode_ != code) {
    history_.push_back(*selectedCode_);
  } else if (!follow) {
    history_.clear();
  }
  selectedCode_ = code;
  loadDetails();
}

void CcamExplorerController::back() {
  if (history_.empty()) return;
  selectedCode_ = history_.back();
  history_.pop_back();
  loadDetails();
}

void CcamExplorerController::loadDetails() {
  if (!selectedCode_) return;
  // `details_` keeps the former record until the answer arrives, so meanwhile it may describe
  // another act than `selectedCode_`. A failure clears it, unlike the lists.
  const std::uint64_t generation = ++detailsGeneration_;
  detailsLoading_ = true;
  notifyListeners();
  repository_.actDetails(
      *selectedCode_, date_, this,
      [this, generation](api::CallResult<std::optional<api::ReferenceActDetails>> answer) {
        if (disposed() || generation != detailsGeneration_) return;
        if (answer) {
          details_ = std::move(*answer);
          detailsError_.reset();
        } else {
          details_.reset();
          detailsError_ = answer.error();
        }
        detailsLoading_ = false;
        notifyListeners();
      });
}

// With three acts and no selection in the list, a positive delta picks index 0 and a negative one
// index 2. From index 2, a delta of 1 is clamped to 2 and selects the same act again, which
// reloads its record and empties the history.
std::optional<int> CcamExplorerController::moveSelection(int delta) {
  const std::vector<api::ReferenceAct>& shown = acts();
  if (shown.empty()) return std::nullopt;
  const int last = static_cast<int>(shown.size()) - 1;
  const auto at = std::find_if(shown.begin(), shown.end(),
                               [this](const api::ReferenceAct& act) { return act.code == selectedCode_; });
  int index = 0;
  if (at == shown.end()) {
    index = delta > 0 ? 0 : last;
  } else {
    index = std::clamp(static_cast<int>(at - shown.begin()) + delta, 0, last);
  }
  // Copied: selecting notifies, and a listener may not outlive the list it reads.
  const std::string code = shown[static_cast<std::size_t>(index)].code;
  select(code);
  return index;
}

// Looks in the current list first, then in the loaded record, so an act reached from the sheet has
// a label even when the list does not hold it.
std::optional<QString> CcamExplorerController::labelOf(const std::string& code) const {
  for (const api::ReferenceAct& act : acts())
    if (act.code == code) return QString::fromStdString(act.label);
  if (!details_) return std::nullopt;
  if (details_->code == code) return QString::fromStdString(details_->label);
  const auto among = [&code](const std::vector<api::ReferenceActSummary>& acts) -> std::optional<QString> {
    for (const api::ReferenceActSummary& act : acts)
      if (act.code == code) return QString::fromStdString(act.label);
    return std::nullopt;
  };
  if (auto label = among(details_->incompatible_acts)) return label;
  for (const api::ReferenceActivity& activity : details_->activities)
    if (auto label = among(activity.complements)) return label;
  return std::nullopt;
}

// ---------------------------------------------------------------- reloads

void CcamExplorerController::loadInfo() {
  repository_.referenceInfo(this, [this](api::CallResult<api::ReferenceInfo> answer) {
    if (disposed() || !answer) return;
    info_ = std::move(*answer);
    notifyListeners();
  });
}

void CcamExplorerController::onSimulationChanged() {
  const api::CalendarDate date = simulation_.read();
  // Changes of the simulation that leave its date alone cost no request.
  if (date == date_) return;
  date_ = date;
  reload();
}

void CcamExplorerController::reload() {
  if (disposed()) return;
  // The search branch is separate because `openChapter` would wipe the query. Otherwise the last
  // element of the path is the open chapter, and an empty path means the root.
  if (searching()) {
    search(query_);
  } else {
    std::optional<std::uint32_t> open;
    if (listing_ && !listing_->path.empty()) open = listing_->path.back().id;
    openChapter(open);
  }
  loadDetails();
}

void CcamExplorerController::dispose() {
  debounce_.stop();
  // Both sources are cut off before the base class is disposed, so neither can start another
  // reload.
  disconnect(profileChanged_);
  disconnect(simulationChanged_);
  ChangeNotifier::dispose();
}

}  // namespace client::procedure_log
