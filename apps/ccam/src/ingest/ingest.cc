/*
 * Turns a day into 1 January of the previous year, so 2024-06-15 gives 2023-01-01.
 */
#include "ingest/ingest.h"

namespace ccam::ingest {

domain::Date default_since(const domain::Date& today) {
  return domain::Date::from_ymd(today.year() - 1, 1, 1).value_or(today);
}

}  // namespace ccam::ingest
