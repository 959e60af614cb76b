// FavoriteService: the favourite chapters with their labels from the coding reference in
// use, and the marking of one chapter, checked against the classification.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "calendar/date.h"
#include "foundation/clock/clock.h"
#include "modules/procedure_log/application/error/procedure_log_error.h"
#include "modules/procedure_log/domain/reference/act_reference.h"
#include "modules/procedure_log/domain/repository/repository.h"

namespace procedure_log::application::favorites {

class FavoriteService {
 public:
  FavoriteService(std::shared_ptr<domain::repository::FavoriteRepository> repository,
                  std::shared_ptr<const domain::reference::ActReference> reference,
                  std::shared_ptr<const foundation::clock::Clock> clock)
      : repository_(std::move(repository)), reference_(std::move(reference)), clock_(std::move(clock)) {}

  // The favourites that the classification holds on the date (today without one), in
  // publication order.
  [[nodiscard]] ProcedureLogResult<std::vector<domain::reference::ReferenceChapter>> chapters(
      const std::optional<calendar::CalendarDate>& date) const;
  // Marking needs a chapter of today's classification (`ChapterNotFound`); unmarking needs
  // none, so a favourite that left a newer classification can still go.
  [[nodiscard]] ProcedureLogResult<void> set_chapter(std::uint32_t chapter, bool favorite);

 private:
  std::shared_ptr<domain::repository::FavoriteRepository> repository_;
  std::shared_ptr<const domain::reference::ActReference> reference_;
  std::shared_ptr<const foundation::clock::Clock> clock_;
};

}  // namespace procedure_log::application::favorites
