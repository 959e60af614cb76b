/*
 * Turns an inclusive last day into the exclusive end a period stores.
 */
#include "domain/period.h"

namespace ccam::domain {

Period Period::through(Date start, std::optional<Date> last) {
  if (!last) return {start, std::nullopt};
  return {start, last->next_day().value_or(*last)};
}

}  // namespace ccam::domain
