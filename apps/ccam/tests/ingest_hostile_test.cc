// Releases of a few hundred kilobytes that once ended the import: each is refused with
// the import's error in a child process whose address space and CPU time are capped.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

#include "ingest/entry.h"
#include "ingest/source.h"
#include "support/hostile_releases.h"
#include "testing/bounded_memory.h"
#include "testing/result_matchers.h"
#include "zip/writer.h"

namespace ccam::ingest {
namespace {

using ccam::testing::Bytes;

constexpr std::size_t kMiB = std::size_t{1} << 20;
const domain::Date kSince = *domain::Date::from_ymd(2024, 1, 1);

bool refused_with(const Bytes& archive, const IngestError& expected) {
  const std::vector<Bytes> archives{archive};
  auto reference = from_archives(archives, kSince, kReleaseLimits);
  return !reference && reference.error() == expected;
}

// Ten central records naming one nested entry of zeros: each is dropped as soon as its
// first bytes show it is no archive, instead of all ten being held first.
TEST(IngestHostile, NestedArchivesAreCheckedAsTheyAreRead) {
  const Bytes bomb = ccam::testing::nested_zeros(10, 64 * kMiB);
  EXPECT_WITHIN_MEMORY_AND_TIME(256 * kMiB + 4 * bomb.size(), 1,
                                [&] { return refused_with(bomb, IngestError::not_zip()); });
}

// The bound holds for all nested archives together: two that each fit, but not both.
TEST(IngestHostile, NestedArchivesShareOneBound) {
  zip::Writer inner;
  ASSERT_THAT(inner.add("R_ACTE.dbf", std::string(600, 'a'), zip::Method::stored), IsOk());
  const Bytes nested = *inner.finish();
  zip::Writer outer;  // deflated: the outer archive stays smaller than one nested archive
  ASSERT_THAT(outer.add("a.zip", nested), IsOk());
  ASSERT_THAT(outer.add("b.zip", nested), IsOk());
  const std::vector<Bytes> archives{*outer.finish()};
  ASSERT_LT(archives[0].size(), nested.size());
  EXPECT_THAT(archive_source(archives, {nested.size() * 2, 10, 1 << 20, 1 << 24}),
              IsError(IngestError::duplicate_table("R_ACTE")));  // both read
  EXPECT_THAT(archive_source(archives, {nested.size() * 2 - 1, 10, 1 << 20, 1 << 24}),
              IsError(IngestError::too_large()));
}

// A table declaring more records than any release holds is refused before its records
// are read (40 million repeated phases once took gigabytes).
TEST(IngestHostile, TablesDeclaringTooManyRecordsAreTooLarge) {
  const Bytes declared = ccam::testing::repeated_phase_release(40'000'000, 3);
  EXPECT_WITHIN_MEMORY_AND_TIME(256 * kMiB + 4 * declared.size(), 1,
                                [&] { return refused_with(declared, IngestError::too_large()); });
}

}  // namespace
}  // namespace ccam::ingest
