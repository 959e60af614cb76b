// The public release 81, rebuilt at test time in the official table layout from its CSV
// rendering and imported back: every price, label and chapter number must survive.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <tuple>

#include "ingest/entry.h"
#include "storage/snapshot.h"
#include "support/csv_reference.h"
#include "support/release.h"
#include "testing/result_matchers.h"
#include "testing/shared_data.h"
#include "testing/temp_folder.h"

namespace ccam::ingest {
namespace {

namespace d = ccam::domain;
using ::ccam::testing::stand_in;
using Bytes = std::vector<std::uint8_t>;

std::vector<std::tuple<std::uint8_t, std::uint8_t, std::uint16_t, std::int64_t>> flat_prices(const d::ActVersion& v) {
  std::vector<std::tuple<std::uint8_t, std::uint8_t, std::uint16_t, std::int64_t>> out;
  for (const auto& a : v.activities)
    for (const auto& p : a.phases)
      for (const auto& [grid, cents] : p.prices.entries()) out.emplace_back(a.code.value(), p.code.value(), grid.value, cents.value);
  // A phase listed twice for one activity is one phase of the official layout; its first
  // price for a grid stands.
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
    return std::make_tuple(std::get<0>(a), std::get<1>(a), std::get<2>(a)) <
           std::make_tuple(std::get<0>(b), std::get<1>(b), std::get<2>(b));
  });
  out.erase(std::unique(out.begin(), out.end(),
                        [](const auto& a, const auto& b) {
                          return std::get<0>(a) == std::get<0>(b) && std::get<1>(a) == std::get<1>(b) &&
                                 std::get<2>(a) == std::get<2>(b);
                        }),
            out.end());
  return out;
}

Bytes read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(IngestRelease, ThePublicRelease81SurvivesTheOfficialLayout) {
  REQUIRE_SHARED_DATA(csv, ::ccam::testing::kCsvReferencePath);
  auto expected = ::ccam::testing::csv_reference(csv);
  ASSERT_TRUE(expected.has_value()) << expected.error();
  const auto release = ::ccam::testing::release_of(*expected, "CCAM version 81\r\n8100\r\n");
  const auto files = release.files();
  const d::Date since = *d::Date::from_ymd(2025, 1, 1);
  const std::vector<Bytes> archives{::ccam::testing::release_zip(files, release.text)};
  auto imported = from_archives(archives, since, kReleaseLimits);
  ASSERT_THAT(imported, IsOk());

  EXPECT_EQ(imported->release().number, 81u);
  ASSERT_EQ(imported->acts().size(), expected->acts().size());
  const d::Date day = *d::Date::from_ymd(2025, 6, 1);
  std::size_t unpriced = 0;
  for (const auto& act : expected->acts()) {
    SCOPED_TRACE(act.code().str());
    const d::ActVersion* want = act.version_at(day);
    const d::ActVersion* got = imported->version_at(act.code(), day);
    ASSERT_NE(want, nullptr);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(flat_prices(*got), flat_prices(*want));
    unpriced += flat_prices(*want).empty();
    EXPECT_EQ(got->long_label.str(), stand_in(want->long_label.view()));
    EXPECT_EQ(got->chapter, want->chapter);
  }
  EXPECT_GT(unpriced, 0u);  // acts without a price stay without one
  for (const auto& [id, chapter] : expected->chapters().all()) {
    const d::Chapter* got = imported->chapters().get(id);
    ASSERT_NE(got, nullptr) << chapter.number;
    EXPECT_EQ(got->number, chapter.number);
    EXPECT_EQ(got->label.str(), stand_in(chapter.label.view()));
  }
  const auto snapshot = storage::encode(*imported);

  // The same files packed by another archiver with Deflate64 (when there is one) and run
  // through the release tool give the same snapshot.
  testing_support::TempFolder folder;
  ASSERT_FALSE(folder.path().empty());
  std::filesystem::path packed = folder.write("release.zip", archives[0]);
  if (std::filesystem::exists("/usr/bin/7zz")) {
    std::filesystem::create_directory(folder.path() / "CCAM");
    for (const auto& [name, bytes] : files) folder.write("CCAM/" + name + ".dbf", bytes);
    folder.write("CCAM/R_ACTE.txt", *release.text);
    const auto seven = testing_support::run_command(
        "cd " + testing_support::shell_quote(folder.path().string()) +
        " && /usr/bin/7zz a -tzip -mm=Deflate64 -mx=1 seven.zip CCAM >/dev/null 2>&1");
    ASSERT_EQ(seven.status, 0);
    packed = folder.path() / "seven.zip";
  }
  const auto tool = testing_support::run_command(
      testing_support::shell_quote(CCAM_MAKE_SNAPSHOT) + " --release 2025-01-01 " +
      testing_support::shell_quote((folder.path() / "tool.ccam").string()) + " " +
      testing_support::shell_quote(packed.string()));
  EXPECT_EQ(tool.status, 0);
  EXPECT_THAT(tool.out, ::testing::HasSubstr("CCAM release 81: " + std::to_string(expected->acts().size()) + " acts"));
  EXPECT_EQ(read_bytes(folder.path() / "tool.ccam"), snapshot);
  if (packed.filename() != "seven.zip") GTEST_SKIP() << "missing /usr/bin/7zz (Debian package 7zip)";
}

}  // namespace
}  // namespace ccam::ingest
