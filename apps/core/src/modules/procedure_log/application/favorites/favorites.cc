/*
 * Joins the stored favourite chapter numbers to the classification of a given day, and checks a
 * chapter against today's classification before marking it. A repository error returns at once,
 * before any later step.
 */
#include "modules/procedure_log/application/favorites/favorites.h"

namespace procedure_log::application::favorites {

ProcedureLogResult<std::vector<domain::reference::ReferenceChapter>> FavoriteService::chapters(
    const std::optional<calendar::CalendarDate>& date) const {
  RESULT_TRY(const std::vector<std::uint32_t> numbers, repository_->chapters());
  // Without favourites neither the clock nor the classification is asked.
  if (numbers.empty()) return std::vector<domain::reference::ReferenceChapter>{};
  return reference_->chapters(numbers, date.value_or(clock_->today()));
}

ProcedureLogResult<void> FavoriteService::set_chapter(std::uint32_t chapter, bool favorite) {
  if (favorite && !reference_->chapter(chapter, clock_->today(), std::nullopt)) {
    return result::unexpected(ProcedureLogError::of(ProcedureLogError::Kind::ChapterNotFound));
  }
  RESULT_TRY_VOID(repository_->set_chapter(chapter, favorite));
  return {};
}

}  // namespace procedure_log::application::favorites
