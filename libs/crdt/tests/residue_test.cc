// What a load inflates is a vault's plaintext: the buffers that held it are zeroed before
// they go back to the heap, where the allocator may keep them until the process ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "crdt/document.h"
#include "crdt/sync.h"
#include "testing/residue.h"

VELDRIN_RESIDUE_ALLOCATOR()

namespace {

constexpr std::string_view kSecret = "Dupont Marie-Hélène, née le 12/03/1961, opérée du genou gauche";

std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

TEST(LoadResidue, InflatedStatesAndPayloadsAreZeroedWhenTheyGo) {
  if (!testing_support::residue::kResidueScans)
    GTEST_SKIP() << "the sanitizer's runtime keeps the allocation functions: no scan of released memory";
  crdt::Document written;
  auto map = written.put_object(crdt::kRoot, "entry", crdt::ObjType::map);
  ASSERT_TRUE(map.has_value());
  ASSERT_TRUE(written.put(*map, "notes", std::string(kSecret)).has_value());
  ASSERT_TRUE(written.commit().has_value());
  const std::vector<std::uint8_t> save = written.save();
  // Changes enough for a sync message to deflate them in a container.
  crdt::SyncMessage sent;
  for (int i = 0; i < 16; ++i) sent.changes.emplace_back(kSecret.begin(), kSecret.end());
  const std::vector<std::uint8_t> encoded = sent.encode();
  ASSERT_EQ(std::search(encoded.begin(), encoded.end(), kSecret.begin(), kSecret.end()), encoded.end());

  // What is read lives past the scan: only what the reads let go is searched.
  std::optional<crdt::Document> loaded;
  std::optional<crdt::SyncMessage> received;
  {
    testing_support::residue::Scan scan({bytes_of(kSecret)});
    auto whole = crdt::Document::load(save);  // a small state, inflated whole on the heap
    ASSERT_TRUE(whole.has_value());
    loaded.emplace(std::move(*whole));
    auto decoded = crdt::SyncMessage::decode(encoded);  // the changes' container payload
    ASSERT_TRUE(decoded.has_value());
    received.emplace(std::move(*decoded));
    EXPECT_EQ(scan.found_count(), 0);
  }
  EXPECT_EQ(received->changes, sent.changes);
  const auto entry = loaded->get(crdt::kRoot, "entry");
  ASSERT_TRUE(entry.has_value() && entry->has_value());
  const auto notes = loaded->get(std::get<crdt::ObjectValue>((*entry)->value).id, "notes");
  ASSERT_TRUE(notes.has_value() && notes->has_value());
  EXPECT_EQ(*std::get<crdt::ScalarValue>((*notes)->value).as_str(), kSecret);
}

TEST(LoadResidue, MemoryRunningOutWhileInflatingEndsTheStreamAndZeroesWhatItInflated) {
  if (!testing_support::residue::kResidueScans)
    GTEST_SKIP() << "the sanitizer's runtime keeps the allocation functions: no scan of released memory";
  // Payloads that deflate far past inflate's usual ratio: the buffer they inflate into
  // starts small and grows several times, each growth an allocation that may fail.
  std::string notes;
  while (notes.size() < (256u << 10)) notes.append(kSecret);
  crdt::Document written;
  auto map = written.put_object(crdt::kRoot, "entry", crdt::ObjType::map);
  ASSERT_TRUE(map.has_value());
  ASSERT_TRUE(written.put(*map, "notes", notes).has_value());
  ASSERT_TRUE(written.commit().has_value());
  const std::vector<std::uint8_t> save = written.save();
  crdt::SyncMessage sent;
  for (int i = 0; i < 4000; ++i) sent.changes.emplace_back(kSecret.begin(), kSecret.end());
  const std::vector<std::uint8_t> encoded = sent.encode();

  struct Case {
    const char* name;
    std::function<bool()> read;  // true when it read all
  };
  std::optional<crdt::Document> loaded;
  std::optional<crdt::SyncMessage> received;
  const Case cases[] = {
      {"a save's state",
       [&] {
         auto read = crdt::Document::load(save);
         if (read) loaded.emplace(std::move(*read));
         return read.has_value();
       }},
      {"a sync message's changes",
       [&] {
         auto read = crdt::SyncMessage::decode(encoded);
         if (read) received.emplace(std::move(*read));
         return read.has_value();
       }},
  };
  for (const Case& c : cases) {
    // The first allocation fails, then the second, and so on until a read needs fewer.
    bool cut_short = true;
    for (long step = 0; cut_short; ++step) {
      SCOPED_TRACE(testing::Message() << c.name << ", allocation " << step);
      testing_support::residue::Scan scan({bytes_of(kSecret)});
      const long alive = testing_support::residue::alive.load();
      bool whole = false;
      {
        testing_support::residue::FailAt fail(step, 4096);
        try {
          whole = c.read();
        } catch (const std::bad_alloc&) {
        }
        cut_short = fail.failed();
      }
      const long left = testing_support::residue::alive.load();  // before a failure's report takes any
      EXPECT_EQ(whole, !cut_short);
      if (whole) continue;  // what was read lives on
      EXPECT_EQ(scan.found_count(), 0) << "inflated bytes went back to the heap unzeroed";
      EXPECT_EQ(left, alive) << "a block was never given back: an inflate stream not ended";
    }
  }
  EXPECT_EQ(received->changes, sent.changes);
  ASSERT_TRUE(loaded.has_value());
}

}  // namespace
