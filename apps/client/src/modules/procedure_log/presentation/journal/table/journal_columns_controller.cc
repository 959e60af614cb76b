/*
 * Keeps the shown layout and the last stored one, and brings the second up to the first. The
 * public changes all go through apply(), which shows the new layout and starts flush() unless a
 * write is running. After a successful save flush() calls itself until the two layouts are equal,
 * then finish() answers the waiting replies.
 */
#include "modules/procedure_log/presentation/journal/table/journal_columns_controller.h"

#include <utility>

namespace client::procedure_log {

JournalColumnsController::JournalColumnsController(JournalLayoutRepository& repository, QObject* parent)
    : ChangeNotifier(parent), repository_(repository) {
  auto stored = repository_.load();
  layout_ = stored ? *stored : JournalTableLayout::standard();
  persisted_ = layout_;
}

void JournalColumnsController::resize(JournalTableColumn column, double width, Reply<void> done) {
  apply(layout_.withWidth(column, width), std::move(done));
}
void JournalColumnsController::useAutoWidth(JournalTableColumn column, Reply<void> done) {
  apply(layout_.withAutoWidth(column), std::move(done));
}
void JournalColumnsController::toggle(JournalTableColumn column, Reply<void> done) {
  apply(layout_.isShown(column) ? layout_.hiding(column) : layout_.showing(column), std::move(done));
}
void JournalColumnsController::reorder(int from, int to, Reply<void> done) {
  apply(layout_.reordered(from, to), std::move(done));
}
void JournalColumnsController::reset(Reply<void> done) { apply(JournalTableLayout::standard(), std::move(done)); }

void JournalColumnsController::apply(const JournalTableLayout& next, Reply<void> done) {
  if (next == layout_) {
    if (done) done(api::CallResult<void>{});
    return;
  }
  layout_ = next;
  notifyListeners();
  // A change made while a write runs joins it: the loop stores the latest layout next.
  if (done) waiting_.push_back(std::move(done));
  if (!writing_) flush();
}

void JournalColumnsController::flush() {
  if (layout_ == persisted_) return finish(api::CallResult<void>{});
  writing_ = true;
  // A copy, because layout_ may change during the write and persisted_ must become what was really
  // written.
  const JournalTableLayout storing = layout_;
  repository_.save(storing, this, [this, storing](api::CallResult<void> stored) {
    if (!stored) {
      // This also drops changes made while the write ran; their replies get the same failure.
      layout_ = persisted_;
      if (!disposed()) notifyListeners();
      return finish(stored);
    }
    persisted_ = storing;
    flush();
  });
}

void JournalColumnsController::finish(const api::CallResult<void>& outcome) {
  writing_ = false;
  // The list is emptied and writing_ cleared before the replies run, so a reply may call apply()
  // again without touching the list being walked.
  for (auto& done : std::exchange(waiting_, {})) done(outcome);
}

}  // namespace client::procedure_log
