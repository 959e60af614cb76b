/*
 * Tests the catalog index for correct lookups, for wiping on assignment and for build time with
 * colliding ids. Small helpers make items whose ids differ in the last byte only, so tests can
 * name them by number. The wiping test scans released memory for a known text while one assignment
 * runs, and the last test builds a large index under memory and CPU limits.
 */
#include "modules/procedure_log/domain/catalog/catalog_index.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>

#include "testing/bounded_memory.h"
#include "testing/residue.h"

VELDRIN_RESIDUE_ALLOCATOR()

namespace procedure_log::domain::catalog {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

uuid::Uuid id(std::uint8_t n) {
  uuid::Uuid::Bytes bytes{};
  bytes[15] = n;
  return uuid::Uuid(bytes);
}

CatalogItem item(std::uint8_t n, CatalogKind kind, std::string label, std::optional<std::string> code = {}) {
  CatalogItem it;
  it.id = id(n);
  it.kind = kind;
  it.label = std::move(label);
  it.code = std::move(code);
  return it;
}

TEST(CatalogIndex, DisplayAndCodeOfEachKind) {
  auto archived = item(4, CatalogKind::laboratory, "Labo fermé");
  archived.archived = true;
  // Covers the display forms: code alone when the label is empty, label alone when there is no
  // code, and both joined. The archived item shows that the index does not filter.
  const std::vector<CatalogItem> items = {
      item(1, CatalogKind::codification, "", "ZZQX123"),
      item(2, CatalogKind::tag, "Urgence"),
      item(3, CatalogKind::pathology, "Hernie"),
      archived,
      item(5, CatalogKind::codification, "Ablation", "AAFA001"),
  };
  const CatalogIndex index(items);
  EXPECT_EQ(index.display(id(1)), "ZZQX123");
  EXPECT_EQ(index.code(id(1)), "ZZQX123");
  EXPECT_EQ(index.display(id(2)), "Urgence");
  EXPECT_EQ(index.display(id(3)), "Hernie");
  EXPECT_EQ(index.code(id(3)), "Hernie");
  EXPECT_EQ(index.display(id(4)), "Labo fermé");
  ASSERT_NE(index.get(id(4)), nullptr);
  EXPECT_TRUE(index.get(id(4))->archived);
  EXPECT_EQ(index.display(id(5)), "AAFA001 — Ablation");
  EXPECT_EQ(index.code(id(5)), "AAFA001");

  // No item has id 9, so each lookup has to report it as unknown instead of returning an empty
  // text.
  EXPECT_EQ(index.get(id(9)), nullptr);
  EXPECT_EQ(index.display(id(9)), std::nullopt);
  EXPECT_EQ(index.code(id(9)), std::nullopt);
  EXPECT_EQ(index.display_opt(std::nullopt), std::nullopt);
  EXPECT_EQ(index.display_opt(id(2)), "Urgence");
  EXPECT_EQ(index.display_opt(id(9)), std::nullopt);
}

TEST(CatalogIndex, DisplayAllSkipsUnknownAndKeepsRepeats) {
  const std::vector<CatalogItem> items = {item(1, CatalogKind::tag, "A"), item(2, CatalogKind::tag, "B")};
  const CatalogIndex index(items);
  // The unknown id sits between known ones, to show that it is skipped without a gap, and id 1
  // returns a second time.
  const std::vector<uuid::Uuid> ids = {id(1), id(9), id(2), id(1)};
  EXPECT_THAT(index.display_all(ids), ElementsAre("A", "B", "A"));
  const std::vector<uuid::Uuid> unknown = {id(7), id(8)};
  EXPECT_THAT(index.display_all(unknown), IsEmpty());
  EXPECT_THAT(index.display_all({}), IsEmpty());
}

TEST(CatalogIndex, LaterItemWithTheSameIdWins) {
  // One entry has to remain, with the display text rebuilt from the second item and not kept from
  // the first.
  const std::vector<CatalogItem> items = {item(1, CatalogKind::tag, "Avant"), item(1, CatalogKind::tag, "Après")};
  const CatalogIndex index(items);
  EXPECT_EQ(index.size(), 1u);
  EXPECT_EQ(index.display(id(1)), "Après");
}

TEST(CatalogIndex, HoldsManyTimeOrderedIds) {
  // Ids that share their leading bytes, as time-ordered ids of one session do.
  std::vector<CatalogItem> items;
  // The number is split over the last two bytes: 1999 becomes 7 and 207. With 2000 items the table
  // has 4096 slots, so lookups also have to get past occupied neighbours.
  for (int n = 0; n < 2000; ++n) {
    uuid::Uuid::Bytes bytes{};
    bytes[0] = 0x01;
    bytes[14] = static_cast<std::uint8_t>(n >> 8);
    bytes[15] = static_cast<std::uint8_t>(n);
    CatalogItem it;
    it.id = uuid::Uuid(bytes);
    it.label = std::to_string(n);
    items.push_back(std::move(it));
  }
  const CatalogIndex index(items);
  ASSERT_EQ(index.size(), items.size());
  // The label is the item's number, so a lookup that landed on the wrong entry would show.
  for (const auto& it : items) EXPECT_EQ(index.display(it.id), it.label);
}

TEST(CatalogIndex, AssignmentsZeroTheEntriesTheyReplace) {
  if (!testing_support::residue::kResidueScans)
    GTEST_SKIP() << "the sanitizer's runtime keeps the allocation functions: no scan of released memory";
  // Long enough to exceed the in-place buffer of common string implementations, so its copies sit
  // in allocated memory that is released later.
  const std::string secret = "Laboratoire Dupont-Résidu, 12 rue des Lilas";
  const std::vector<CatalogItem> old_items = {item(1, CatalogKind::laboratory, secret),
                                              item(2, CatalogKind::tag, "Genou")};
  const std::vector<CatalogItem> new_items = {item(3, CatalogKind::tag, "Épaule")};
  // Built before the scan, and free of the searched text.
  const CatalogIndex replacement(new_items);
  // One round for each assignment operator; the flag is printed on failure to tell them apart.
  for (const bool by_move : {false, true}) {
    // Made anew in each round, because the assignment removes the entries under test.
    CatalogIndex index(old_items);
    {
      // The inner block limits the scan to the assignment, so that releases made when the index is
      // destroyed do not count.
      testing_support::residue::Scan scan({std::span(reinterpret_cast<const std::uint8_t*>(secret.data()),
                                                     secret.size())});
      if (by_move) {
        // The temporary makes this a move assignment, while the other branch copies from the const
        // index.
        index = CatalogIndex(replacement);
      } else {
        index = replacement;
      }
      EXPECT_EQ(scan.found_count(), 0) << by_move;
    }
    // The new content must also be usable afterwards, and the old ids gone.
    EXPECT_EQ(index.size(), 1u);
    EXPECT_EQ(index.display(id(3)), "Épaule");
    EXPECT_EQ(index.get(id(1)), nullptr);
  }
}

TEST(CatalogIndex, ChosenIdsDoNotPileUp) {
  // 100,000 ids made to collide under a fixed hash: each id's halves give one and the same
  // value (high ^ low * 0x9E3779B97F4A7C15). The index still builds at once; the child's
  // CPU time is capped, so that a pile-up fails the test rather than hangs it.
  constexpr std::size_t kMiB = std::size_t{1} << 20;
  // The work runs in a child process and reports through the returned bool, so the checks inside
  // are plain comparisons and not test macros.
  EXPECT_WITHIN_MEMORY_AND_TIME(512 * kMiB, 1, [] {
    std::vector<CatalogItem> items(100'000);
    for (std::uint64_t n = 0; n < items.size(); ++n) {
      const std::uint64_t low = n;
      // Solves the formula above for the upper half: xor with the same product gives the constant
      // back for every n. For n = 0 the upper half is the constant itself.
      const std::uint64_t high = 0x0123456789ABCDEFull ^ (low * 0x9E3779B97F4A7C15ull);
      uuid::Uuid::Bytes bytes{};
      std::memcpy(bytes.data(), &high, 8);
      std::memcpy(bytes.data() + 8, &low, 8);
      items[n].id = uuid::Uuid(bytes);
      items[n].kind = CatalogKind::tag;
      items[n].label = "Étiquette";
    }
    const CatalogIndex index(items);
    // The size shows that no two ids were taken for one; the first and last items show that
    // lookups work across the whole list.
    return index.size() == items.size() && index.get(items.front().id) != nullptr &&
           index.display(items.back().id) == "Étiquette";
  });
}

}  // namespace
}  // namespace procedure_log::domain::catalog
