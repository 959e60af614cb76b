/*
 * Loads a full-scale reference from CSV, checks its size and one known act, then encodes it to a
 * snapshot and decodes it back.
 */
#include <gtest/gtest.h>

#include "storage/snapshot.h"
#include "support/builders.h"
#include "support/csv_reference.h"
#include "testing/result_matchers.h"
#include "testing/shared_data.h"

namespace ccam::testing {
namespace {

TEST(CsvReference, FullScaleReferenceRoundTripsThroughTheSnapshot) {
  REQUIRE_SHARED_DATA(path, kCsvReferencePath);
  auto reference = csv_reference(path);
  ASSERT_THAT(reference, IsOk());
  EXPECT_GT(reference->acts().size(), 8000u);
  EXPECT_GT(reference->chapters().size(), 1000u);
  EXPECT_EQ(reference->chapters().children(std::nullopt).size(), 19u);
  const auto* emg = reference->version_at(code("AHQP008"), day(2026, 1, 1));
  ASSERT_NE(emg, nullptr);
  // The path runs from the top-level chapter down, so front() is the outermost of the four.
  EXPECT_EQ(reference->chapter_path(*emg).size(), 4u);
  EXPECT_EQ(reference->chapter_path(*emg).front()->number, "01");
  EXPECT_TRUE(emg->activities[0].phases[0].prices.get(domain::GridCode{1}).has_value());

  const auto bytes = storage::encode(*reference);
  auto decoded = storage::decode(bytes);
  ASSERT_THAT(decoded, IsOk());
  EXPECT_EQ(*decoded, *reference);
  // Encoding the decoded copy must give the same bytes, which requires a stable order of whatever
  // is written.
  EXPECT_EQ(storage::encode(*decoded), bytes);
  const auto counts = decoded->chapter_act_counts(day(2026, 1, 1));
  EXPECT_GT(counts->size(), 100u);
}

}  // namespace
}  // namespace ccam::testing
