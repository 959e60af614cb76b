/*
 * Tests the device registry, the name cleaning and the replaced keys against real documents on the
 * fixture's store. The fixture opens the document "system", subscribes to its changes and drives
 * the registry with a fake clock, so a test decides which UTC day it is. Tests then check the
 * listed records, and in places the number of announcements and stored chunks, which shows whether
 * a call changed anything. Damaged entries are written straight into the document, past the
 * registry.
 */
#include "foundation/devices/device_registry.h"
#include "foundation/devices/key_renewals.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "foundation/clock/fake_clock.h"
#include "foundation/crdt/tests/document_fixture.h"
#include "foundation/crdt/values.h"

namespace foundation::devices {
namespace {

using ::crdt::kRoot;
using ::testing::ElementsAre;
using ::testing::Field;
using ::testing::IsEmpty;
using ::testing::Optional;

// Every byte has the same value, so the keys in the document sort as the fill values do:
// device(0x11) comes before device(0x22).
protocol::DeviceId device(std::uint8_t fill) {
  protocol::DeviceId::Bytes bytes;
  bytes.fill(fill);
  return protocol::DeviceId(bytes);
}

protocol::DeviceKey key_of(std::uint8_t fill) {
  protocol::DeviceKey::Bytes bytes;
  bytes.fill(fill);
  return protocol::DeviceKey(bytes);
}

// Dereferences the conversion unchecked, so it is only for times that from_unix_millis() accepts.
calendar::UtcDateTime at(std::int64_t millis) { return *calendar::UtcDateTime::from_unix_millis(millis); }

// 2026-03-14T23:00:00Z.
constexpr std::int64_t kEvening = 1'773'529'200'000;
// One hour in milliseconds; added to kEvening it lands exactly on midnight UTC, the start of the
// next day.
constexpr std::int64_t kHour = 3'600'000;

class DeviceRegistryTest : public crdt::testing::DocumentTest {
 protected:
  void SetUp() override {
    DocumentTest::SetUp();
    auto opened = crdt::Documents::open({"system"}, store_, crdt::testing::actor_of(1));
    ASSERT_THAT(opened, IsOk());
    documents_.emplace(std::move(opened).value());
    // Subscribed before the registry exists, so that announcements() sees its first change too.
    receiver_.emplace(documents_->subscribe());
    registry_.emplace(documents_->expect("system"), clock_);
  }
  void TearDown() override {
    // Released in the reverse order of SetUp(): the registry and the receiver both come from
    // documents_ and go before it.
    registry_.reset();
    receiver_.reset();
    documents_.reset();
    DocumentTest::TearDown();
  }

  // Empties the receiver as it counts, so the result covers only the changes since the last call.
  std::size_t announcements() {
    std::size_t count = 0;
    while (receiver_->try_recv()) ++count;
    return count;
  }

  // A failed listing is reported as a test failure and gives an empty list, so the caller can go
  // on without reading a missing value.
  std::vector<DeviceRecord> list() {
    auto listed = registry_->list();
    EXPECT_THAT(listed, IsOk());
    return listed ? *listed : std::vector<DeviceRecord>{};
  }

  std::shared_ptr<clock::FakeClock> clock_ = std::make_shared<clock::FakeClock>(at(kEvening));
  std::optional<crdt::Documents> documents_;
  std::optional<crdt::ChangeReceiver> receiver_;
  std::optional<DeviceRegistry> registry_;
};

TEST_F(DeviceRegistryTest, RegisterCreatesTheEntryAndRefreshesOncePerUtcDay) {
  ASSERT_THAT(registry_->register_device(device(0xAB), key_of(0x01), "  Mac\tmini ", "macos"), IsOk());
  EXPECT_EQ(announcements(), 1u);
  EXPECT_EQ(chunk_count("system"), 1u);
  EXPECT_THAT(list(), ElementsAre(DeviceRecord{device(0xAB), "Mac mini", "macos", key_of(0x01), at(kEvening),
                                               at(kEvening)}));

  // Later the same UTC day: nothing changes, nothing is written or announced.
  clock_->advance_millis(kHour / 2);
  // The clock stands at 23:30. The new name "Other" is ignored because one is stored, and key and
  // platform are the same as before.
  ASSERT_THAT(registry_->register_device(device(0xAB), key_of(0x01), "Other", "macos"), IsOk());
  EXPECT_EQ(announcements(), 0u);
  EXPECT_EQ(chunk_count("system"), 1u);

  // Past midnight UTC: last-seen moves, the name and registration time stay; key and
  // platform are rewritten.
  clock_->advance_millis(kHour);
  // Now 00:30 on the next day, an hour and a half after the first registration, hence the 3 *
  // kHour / 2 expected below.
  ASSERT_THAT(registry_->register_device(device(0xAB), key_of(0x02), "Other", "linux"), IsOk());
  EXPECT_EQ(announcements(), 1u);
  EXPECT_THAT(list(), ElementsAre(DeviceRecord{device(0xAB), "Mac mini", "linux", key_of(0x02), at(kEvening),
                                               at(kEvening + 3 * kHour / 2)}));
}

TEST_F(DeviceRegistryTest, RenameSurvivesRegistration) {
  ASSERT_THAT(registry_->rename(device(1), "Nobody"), IsOk());  // unknown: nothing
  EXPECT_EQ(announcements(), 0u);
  ASSERT_THAT(registry_->register_device(device(1), key_of(1), "Bureau", "macos"), IsOk());
  ASSERT_THAT(registry_->rename(device(1), "Bloc\nopératoire"), IsOk());
  // Two days on, the registration has a last-seen time to write, so the name is shown to survive a
  // real change and not just a call that does nothing.
  clock_->advance_millis(48 * kHour);
  ASSERT_THAT(registry_->register_device(device(1), key_of(1), "Bureau", "macos"), IsOk());
  EXPECT_THAT(list(), ElementsAre(Field(&DeviceRecord::name, "Bloc opératoire")));
}

TEST_F(DeviceRegistryTest, RemovedDeviceStaysHidden) {
  ASSERT_THAT(registry_->register_device(device(1), key_of(1), "Un", "macos"), IsOk());
  ASSERT_THAT(registry_->register_device(device(2), key_of(2), "Deux", "macos"), IsOk());
  ASSERT_THAT(registry_->remove(device(1)), IsOk());
  ASSERT_THAT(registry_->remove(device(3)), IsOk());  // no entry: only the marker
  clock_->advance_millis(kHour);
  // This removal comes at midnight, an hour after the first, yet the marker is expected to read
  // kEvening still.
  ASSERT_THAT(registry_->remove(device(1)), IsOk());  // the first removal time stays
  // Creates the entry anew beside its marker; the list must go on hiding it.
  ASSERT_THAT(registry_->register_device(device(1), key_of(1), "Un", "macos"), IsOk());

  EXPECT_THAT(list(), ElementsAre(Field(&DeviceRecord::id, device(2))));
  EXPECT_THAT(registry_->removed(), ElementsAre(device(1), device(3)));
  documents_->expect("system").read([](const ::crdt::Document& doc) {
    EXPECT_THAT(crdt::get_timestamp(doc, kRoot, "removed." + device(1).to_hex()).value(), Optional(kEvening));
    EXPECT_THAT(crdt::get_map(doc, kRoot, device(3).to_hex()).value(), std::nullopt);
    return 0;
  });
}

TEST_F(DeviceRegistryTest, ListOrdersByRegistrationThenKeyAndSkipsNonCanonicalKeys) {
  ASSERT_THAT(registry_->register_device(device(0x22), key_of(1), "B", "macos"), IsOk());
  ASSERT_THAT(registry_->register_device(device(0x11), key_of(1), "A", "macos"), IsOk());
  // Set back an hour, so that the device registered last has the earliest time and the order of
  // the calls cannot pass for the order expected.
  clock_->set(at(kEvening - kHour));
  ASSERT_THAT(registry_->register_device(device(0x33), key_of(1), "Earlier", "macos"), IsOk());
  // A damaged entry without times, a bad key, and keys that are not device identifiers.
  ASSERT_THAT(documents_->expect("system").change([](::crdt::Document& doc) -> crdt::DocumentResult<void> {
    RESULT_TRY(const ::crdt::ObjId entry, doc.put_object(kRoot, device(0x44).to_hex(), ::crdt::ObjType::map));
    // A number where text belongs: the name is expected to read as empty, and the key "abc" below
    // as none.
    RESULT_TRY_VOID(doc.put(entry, "name", ::crdt::ScalarValue(std::int64_t{5})));
    RESULT_TRY_VOID(doc.put(entry, "key", ::crdt::ScalarValue("abc")));
    RESULT_TRY_VOID(doc.put_object(kRoot, "settings", ::crdt::ObjType::map));
    RESULT_TRY_VOID(doc.put(kRoot, "removed.nothex", ::crdt::ScalarValue(::crdt::Timestamp{1})));
    // A proper identifier whose value is not a map, which the list must skip without failing.
    RESULT_TRY_VOID(doc.put(kRoot, device(0x55).to_hex(), ::crdt::ScalarValue("not a map")));
    // Upper-case digits name no device: remove() could never hide such an entry.
    RESULT_TRY_VOID(doc.put_object(kRoot, std::string(32, 'A'), ::crdt::ObjType::map));
    RESULT_TRY_VOID(doc.put(kRoot, "removed." + std::string(32, 'B'), ::crdt::ScalarValue(::crdt::Timestamp{1})));
    return {};
  }),
              IsOk());

  const auto listed = list();
  std::vector<protocol::DeviceId> ids;
  for (const auto& record : listed) ids.push_back(record.id);
  // 0x44 has no time and comes first, then 0x33 at 22:00. 0x11 and 0x22 share 23:00 and follow
  // their keys, although 0x22 was registered first.
  EXPECT_THAT(ids, ElementsAre(device(0x44), device(0x33), device(0x11), device(0x22)));
  EXPECT_EQ(listed[0], (DeviceRecord{device(0x44), "", "", std::nullopt, std::nullopt, std::nullopt}));
  EXPECT_THAT(registry_->removed(), IsEmpty());
}

TEST(SanitizeNameTest, Cases) {
  const std::string sixty_accents = [] {
    std::string s;
    for (int i = 0; i < 60; ++i) s += "é";
    return s;
  }();
  struct Case {
    std::string input;
    std::string expected;
  };
  // The literals with escapes are split because a hexadecimal escape takes in every hexadecimal
  // digit after it: "\x01b" would be the single character 0x1B, not 0x01 and 'b'.
  const Case cases[] = {
      {" \t  \t", ""},
      {"Bloc\nB", "Bloc B"},
      {std::string(70, 'x'), std::string(60, 'x')},
      {sixty_accents + "é", sixty_accents},
      {sixty_accents, sixty_accents},
      {"a\x01"
       "b\x7f"
       "c\xc2\x80"
       "d",
       "abcd"},  // C0, DEL and C1 controls
      {"ok\xff"
       "!",
       "ok!"},  // an ill-formed byte
      {"  Mac  de   Marie  ", "Mac de Marie"},
  };
  for (const Case& c : cases) EXPECT_EQ(sanitize_name(c.input), c.expected) << c.input;
}

// The keys a vault replaced sit beside the devices, which a reader of the list never sees:
// the last replaced come first, as many as a pairing link carries; one recorded again
// keeps a single entry.
TEST_F(DeviceRegistryTest, ReplacedKeysComeLastFirstAndLeaveTheDevicesAlone) {
  ASSERT_THAT(registry_->register_device(device(1), key_of(1), "Bureau", "linux"), IsOk());
  const auto proof_key = [](std::uint8_t fill) {
    crypto::SecretKey::Bytes bytes;
    bytes.fill(fill);
    return crypto::SecretKey(bytes);
  };
  const auto system = documents_->expect("system");
  // Records ten keys, two over the limit, at one-hour steps, so that key 10 is the newest and key
  // 1 the oldest.
  for (std::uint8_t n = 1; n <= kMaxReplacedKeys + 2; ++n) {
    std::array<std::uint8_t, 32> check;
    check.fill(n);
    ASSERT_THAT(record_replaced_key(system, check, proof_key(n), kEvening + n * kHour), IsOk());
  }
  std::array<std::uint8_t, 32> first;
  first.fill(1);
  // Recorded again with a later time, key 1 moves from the last place to the first.
  ASSERT_THAT(record_replaced_key(system, first, proof_key(1), kEvening + 20 * kHour), IsOk());

  auto keys = replaced_proof_keys(system);
  ASSERT_THAT(keys, IsOk());
  ASSERT_EQ(keys->size(), kMaxReplacedKeys);
  EXPECT_EQ(keys->front(), proof_key(1));
  // Behind key 1 the order runs down from 10: index 1 expects 8 + 3 - 1 = 10 and index 7 expects
  // 4, so keys 2 and 3 are the ones cut.
  for (std::size_t i = 1; i < keys->size(); ++i)
    EXPECT_EQ((*keys)[i], proof_key(static_cast<std::uint8_t>(kMaxReplacedKeys + 3 - i))) << i;
  EXPECT_THAT(list(), ElementsAre(Field(&DeviceRecord::name, "Bureau")));
  EXPECT_THAT(registry_->removed(), IsEmpty());
}

}  // namespace
}  // namespace foundation::devices
