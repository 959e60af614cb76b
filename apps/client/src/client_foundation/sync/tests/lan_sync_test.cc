// LanSync over the fake core and a fake LanDiscovery: which beacon is advertised, what is
// reported to the engine, and when local discovery counts as unavailable.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client_foundation/sync/lan_sync.h"
#include "fake_core.h"

namespace client {
namespace {

using api::Fn;
using client::testing::deliver;
using client::testing::FakeCore;

// Declared ahead because the two fakes refer to each other; the members that touch the list are
// defined below both classes.
class FakeDiscovery;

// Stands in the discovery's live list for exactly as long as it exists, which lets a test see
// whether LanSync has dropped a subscription.
class FakeSightings final : public LanSightings {
 public:
  FakeSightings(FakeDiscovery& discovery, api::SyncBeacon beacon);
  ~FakeSightings() override;
  void listen() override { listening = true; }

  FakeDiscovery& discovery;
  api::SyncBeacon beacon;
  bool listening = false;
};

class FakeDiscovery final : public LanDiscovery {
 public:
  std::unique_ptr<LanSightings> around(const api::SyncBeacon& beacon) override {
    return std::make_unique<FakeSightings>(*this, beacon);
  }
  // The one subscription listened to, if exactly one lives.
  FakeSightings* only() const {
    // Null also when two subscriptions are alive or listen was not called on the one there is, so
    // a non-null result shows that a replacement is complete.
    return live.size() == 1 && live.front()->listening ? live.front() : nullptr;
  }

  std::vector<FakeSightings*> live;
  std::vector<std::string> arounds;  // instance names, in order
};

FakeSightings::FakeSightings(FakeDiscovery& d, api::SyncBeacon b) : discovery(d), beacon(std::move(b)) {
  discovery.live.push_back(this);
  // Reads the member, since the parameter b has been moved from.
  discovery.arounds.push_back(beacon.instance_name);
}
FakeSightings::~FakeSightings() { std::erase(discovery.live, this); }

api::SyncBeacon engineBeacon(const std::string& name, std::uint16_t port) {
  return api::SyncBeacon{"_veldrin._tcp", name, port, {{"v", "1"}, {"n", name + "-nonce"}}};
}

// Members are destroyed in reverse order, so lan drops its subscription while the discovery whose
// list that subscription edits is still alive. Keep discovery above lan.
struct LanFixture {
  FakeCore core;
  CoreSyncRepository repository{core.client()};
  FakeDiscovery discovery;
  LanSync lan{repository, discovery};
  int notified = 0;
  std::optional<FakeCore::Pending<Fn::watch_sync_beacon>> beacons;

  LanFixture() {
    QObject::connect(&lan, &LanSync::unavailableChanged, [this] { ++notified; });
    lan.start();
    // Takes the stream call that start made; push feeds beacons through it.
    beacons = core.take<Fn::watch_sync_beacon>();
    beacons->answer();
  }
  // deliver runs after each push, so a test can check the effect on its next line.
  void push(std::optional<api::SyncBeacon> b) {
    beacons->push(b);
    deliver();
  }
};

TEST(LanSync, AdvertisesEachBeaconInPlaceOfTheLastAndWithdrawsOnNone) {
  LanFixture f;
  f.push(engineBeacon("a", 52100));
  ASSERT_NE(f.discovery.only(), nullptr);
  EXPECT_EQ(f.discovery.only()->beacon, engineBeacon("a", 52100));
  f.push(engineBeacon("b", 52101));
  ASSERT_NE(f.discovery.only(), nullptr) << "a new beacon replaces the old subscription";
  EXPECT_EQ(f.discovery.only()->beacon.instance_name, "b");
  f.push(std::nullopt);
  EXPECT_TRUE(f.discovery.live.empty());
  EXPECT_FALSE(f.lan.beacon());

  // Stopping leaves the beacon stream: a late beacon advertises nothing.
  f.push(engineBeacon("c", 52102));
  f.lan.stop();
  EXPECT_TRUE(f.discovery.live.empty());
  f.push(engineBeacon("d", 52103));
  EXPECT_TRUE(f.discovery.live.empty());
  // No "d" here shows that the late beacon did not open even a short-lived subscription, which the
  // empty live list alone would not.
  EXPECT_EQ(f.discovery.arounds, (std::vector<std::string>{"a", "b", "c"}));
}

TEST(LanSync, ReportsEverySightingToTheEngineAsReceived) {
  LanFixture f;
  f.push(engineBeacon("a", 52100));
  ASSERT_NE(f.discovery.only(), nullptr);
  emit f.discovery.only()->sighted(SightedService{5151, {{"v", "1"}, {"t", "ab"}, {"n", "cd"}}, {"10.0.0.2", "192.168.1.9"}});
  auto call = f.core.take<Fn::sync_device_sighted>();
  ASSERT_TRUE(call);
  EXPECT_EQ(call->args().port, 5151);
  EXPECT_EQ(call->args().attributes,
            (std::vector<api::BeaconAttribute>{{"v", "1"}, {"t", "ab"}, {"n", "cd"}}));
  EXPECT_EQ(call->args().addresses, (std::vector<std::string>{"10.0.0.2", "192.168.1.9"}));
  call->fail(api::CoreErrorCode::locked);  // ignored
  deliver();
  // The engine refusing a sighting says nothing about local discovery, so the flag stays down.
  EXPECT_FALSE(f.lan.unavailable());
}

TEST(LanSync, RefreshBrowsesAfreshAndAsksForASyncOnlyWithABeacon) {
  LanFixture f;
  f.lan.refresh();
  EXPECT_TRUE(f.discovery.arounds.empty());
  EXPECT_EQ(f.core.count(Fn::sync_now), 0u) << "no beacon: no sync request";

  f.push(engineBeacon("a", 52100));
  f.lan.refresh();
  ASSERT_NE(f.discovery.only(), nullptr);
  // The same beacon is subscribed to twice, and only() above shows that the first subscription is
  // gone.
  EXPECT_EQ(f.discovery.arounds, (std::vector<std::string>{"a", "a"}));
  auto syncNow = f.core.take<Fn::sync_now>();
  ASSERT_TRUE(syncNow);
  syncNow->fail(api::CoreErrorCode::locked);  // ignored
  deliver();
  // Still one: the failed request is not repeated.
  EXPECT_EQ(f.core.count(Fn::sync_now), 1u);
}

TEST(LanSync, AFailureMakesDiscoveryUnavailableUntilTheNextBeacon) {
  LanFixture f;
  f.push(engineBeacon("a", 52100));
  emit f.discovery.only()->failed(QStringLiteral("no interface"));
  EXPECT_TRUE(f.lan.unavailable());
  // The flag is already up, so this one sends no signal and notified stays at 1.
  emit f.discovery.only()->failed(QStringLiteral("again"));
  EXPECT_EQ(f.notified, 1) << "listeners hear of changes only";

  f.push(engineBeacon("b", 52101));
  EXPECT_FALSE(f.lan.unavailable());
  // One signal for the failure and one for its clearing.
  EXPECT_EQ(f.notified, 2);

  emit f.discovery.only()->failed(QStringLiteral("no interface"));
  f.lan.refresh();
  EXPECT_FALSE(f.lan.unavailable()) << "a refresh tries again";
  // only() now returns the subscription the refresh made.
  emit f.discovery.only()->failed(QStringLiteral("no interface"));
  f.lan.stop();
  EXPECT_FALSE(f.lan.unavailable()) << "the next unlock starts afresh";
  EXPECT_TRUE(f.discovery.live.empty());
}

}  // namespace
}  // namespace client
