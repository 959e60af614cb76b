// The sync glue over the real core, in the scenario's own namespace: the engine's status
// reaches the monitor, and its beacon is advertised on the link, where another device sees
// it with the loopback's address.
#include <gtest/gtest.h>

#include <QtCore/qobject.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "api/calls.h"
#include "app_scenario.h"
#include "client_foundation/sync/lan_sync.h"
#include "client_foundation/sync/mdns_lan_discovery.h"
#include "client_foundation/sync/sync_monitor.h"

namespace client {
namespace {

class LanSyncScenario : public testing::AppScenario {};

TEST_F(LanSyncScenario, TheEnginesBeaconIsAdvertisedWhereAnotherDeviceSeesIt) {
  APP_SCENARIO();
  if (!enableMulticast()) GTEST_SKIP() << "multicast cannot be routed through this namespace's loopback";
  ::setenv("VELDRIN_MDNS_INTERFACE", "127.0.0.1", 1);
  ASSERT_NE(startApp(), nullptr);
  api::CoreClient& core = client();
  QObject owner;
  // Empty means the callback has not run yet. A call that failed fills it too, so the wait ends
  // and the second ASSERT tells failure from success.
  std::optional<api::CallResult<api::Enrollment>> enrolled;
  api::calls::create_vault(core, api::SecretText("246810"),
                           bind(&owner, [&](api::CallResult<api::Enrollment> r) { enrolled.emplace(std::move(r)); }));
  ASSERT_TRUE(waitFor([&] { return enrolled.has_value(); }, 20000));
  ASSERT_TRUE(*enrolled);

  CoreSyncRepository repository(core);
  // Sync starts switched off.
  std::optional<api::CallResult<api::SyncSettings>> switched;
  repository.updateSettings(std::nullopt, true, &owner,
                            [&](api::CallResult<api::SyncSettings> r) { switched.emplace(std::move(r)); });
  ASSERT_TRUE(waitFor([&] { return switched.has_value(); }, 10000));
  ASSERT_TRUE(*switched);
  SyncMonitor monitor(repository);
  MdnsLanDiscovery discovery;
  LanSync lan(repository, discovery);
  monitor.start();
  lan.start();
  // Status and beacon come over separate streams, so the wait needs both. On a timeout, a phase of
  // -1 means that no status is held.
  ASSERT_TRUE(waitFor([&] { return monitor.status() && lan.beacon(); }, 20000))
      << "phase " << (monitor.status() ? static_cast<int>(monitor.status()->phase) : -1) << ", beacon "
      << lan.beacon().has_value();
  const api::SyncBeacon beacon = *lan.beacon();
  EXPECT_EQ(beacon.service_type, "_veldrin._tcp");
  EXPECT_EQ(beacon.instance_name.size(), 16u);
  EXPECT_NE(beacon.port, 0);
  ASSERT_EQ(beacon.attributes.size(), 3u);

  // Another device on the link, with a beacon of its own.
  MdnsLanDiscovery other;
  // Two attributes can never equal the engine's three, so isOwn does not take the engine's service
  // for this device's own by its attributes, and it is reported instead of dropped.
  auto sightings = other.around(api::SyncBeacon{"_veldrin._tcp", "0011223344556677", 40404, {{"v", "1"}, {"n", "00"}}});
  std::vector<SightedService> seen;
  // Connected before listen, so that no early sighting is missed.
  QObject::connect(sightings.get(), &LanSightings::sighted, [&](const SightedService& s) { seen.push_back(s); });
  sightings->listen();
  ASSERT_TRUE(waitFor([&] { return !seen.empty(); }, 20000));
  // The beacon holds key and value structs while a sighting is built from pairs, so they are
  // converted before the comparison.
  std::vector<std::pair<std::string, std::string>> attributes;
  for (const auto& a : beacon.attributes) attributes.emplace_back(a.key, a.value);
  // Only the loopback address is expected, since the environment variable set at the top names it
  // as the interface.
  EXPECT_EQ(seen.front(), (SightedService{beacon.port, attributes, {"127.0.0.1"}}));
  EXPECT_FALSE(lan.unavailable());

  lan.stop();
  monitor.stop();
  // Both are cleared within stop itself, so no wait is needed.
  EXPECT_FALSE(lan.beacon());
  EXPECT_FALSE(monitor.status());
}

}  // namespace
}  // namespace client
