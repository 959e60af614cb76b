/*
 * Keeps a local list of chapters in step with a repository. Loads start at construction, when the
 * tariff date changes, on remote changes and after each write, and all of them go through load().
 * A user's change first alters the list through apply(), then goes to the repository, and is
 * undone if that fails. Both load() and apply() advance generation_, so only an answer to the
 * latest load, with no change since, may replace the list.
 */
#include "modules/procedure_log/presentation/ccam/favorites/favorite_chapters_controller.h"

#include <algorithm>
#include <utility>


namespace client::procedure_log {

// date_ is read through simulation_, not through the parameter already moved from; this relies on
// simulation_ being declared before date_.
FavoriteChaptersController::FavoriteChaptersController(FavoriteChapterRepository& repository,
                                                       TariffDate simulation, QObject* parent)
    : ChangeNotifier(parent), repository_(repository), simulation_(std::move(simulation)), date_(simulation_.read()) {
  simulationChanged_ =
      connect(&simulation_.owner, &Listenable::changed, this, &FavoriteChaptersController::onSimulationChanged);
  remoteChanges_ = repository_.remoteChanges();
  if (remoteChanges_) connect(remoteChanges_.get(), &RemoteChangeSubscription::changed, this, [this] { load(); });
  load();
}

bool FavoriteChaptersController::contains(std::uint32_t chapter) const {
  return std::any_of(chapters_.begin(), chapters_.end(),
                     [chapter](const api::ReferenceChapter& c) { return c.id == chapter; });
}

// `done` runs whatever the outcome, including a failed, outdated or disposed load, so it says that
// the load ended and not that the list is new.
void FavoriteChaptersController::load(std::function<void()> done) {
  if (disposed()) {
    if (done) done();
    return;
  }
  const std::uint64_t generation = ++generation_;
  repository_.favorites(date_, this,
                        [this, generation, done = std::move(done)](api::CallResult<std::vector<api::ReferenceChapter>> r) {
                          // A failure keeps the list as it was.
                          if (r && !disposed() && generation == generation_) {
                            chapters_ = std::move(*r);
                            notifyListeners();
                          }
                          if (done) done();
                        });
}

void FavoriteChaptersController::apply(const api::ReferenceChapter& chapter, bool favorite) {
  // Example: a load leaves as number 4 and the user then adds a chapter, which makes generation_
  // 5. The answer to 4 is dropped; otherwise it would wipe the new chapter from view.
  ++generation_;
  std::erase_if(chapters_, [&chapter](const api::ReferenceChapter& c) { return c.id == chapter.id; });
  if (favorite) chapters_.push_back(chapter);
  notifyListeners();
}

void FavoriteChaptersController::setFavorite(const api::ReferenceChapter& chapter, bool favorite, Done done) {
  if (favorite == contains(chapter.id)) {
    if (done) done(std::nullopt);
    return;
  }
  apply(chapter, favorite);
  repository_.setFavorite(chapter.id, favorite, this,
                          [this, chapter, favorite, done = std::move(done)](api::CallResult<void> r) {
                            if (!r) {
                              // Undoing a refused removal puts the chapter last, not where it
                              // stood, so the reload is also what restores the order.
                              if (!disposed()) {
                                apply(chapter, !favorite);
                                load();
                              }
                              if (done) done(r.error());
                              return;
                            }
                            // Success is reported only once the reload has ended, and even if that
                            // reload fails, since the write itself went through.
                            load([done] {
                              if (done) done(std::nullopt);
                            });
                          });
}

void FavoriteChaptersController::onSimulationChanged() {
  const api::CalendarDate date = simulation_.read();
  // The owner also signals changes that leave the date alone; those need no new query.
  if (date == date_) return;
  date_ = date;
  load();
}

void FavoriteChaptersController::dispose() {
  disconnect(simulationChanged_);
  remoteChanges_.reset();
  ChangeNotifier::dispose();
}

}  // namespace client::procedure_log
