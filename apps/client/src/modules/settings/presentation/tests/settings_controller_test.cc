// The settings controller over the fake core: its loads, the devices kept current by
// remote changes and by the number of linked peers (only the latest list applied), the
// sync switch saved or refused, and nothing heard after the page has gone.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "api/function_types.h"
#include "modules/settings/presentation/settings_controller.h"
#include "settings_rig.h"

namespace client {
namespace {

using api::Fn;
using client::testing::deliver;
using client::testing::FakeCore;

// `name` is derived from the id, so "a" becomes "Appareil a"; a test can tell devices apart by id
// alone. Fields not set here keep the record's defaults.
api::LinkedDevice device(const char* id, bool current, bool online) {
  api::LinkedDevice d;
  d.id = id;
  d.name = std::string("Appareil ") + id;
  d.platform = "linux";
  d.current = current;
  d.online = online;
  return d;
}

// Keeps the order of the list, so comparing the result checks the order of the devices as well as
// which ones are there.
std::vector<std::string> idsOf(const std::vector<api::LinkedDevice>& devices) {
  std::vector<std::string> ids;
  for (const auto& d : devices) ids.push_back(d.id);
  return ids;
}

// Each test gets its own rig and counter. Requests stay pending in the fake core until a test
// takes and answers them, which lets a test choose the order of the answers.
class SettingsControllerTest : public ::testing::Test {
 protected:
  // The controller, its first load answered with `settings` and `devices`.
  std::unique_ptr<SettingsController> loaded(std::vector<api::LinkedDevice> devices,
                                             api::SyncSettings settings = {std::nullopt, true}) {
    // The order matters: the devices are requested only once the settings have been answered and
    // delivered, so taking `linked_devices` before the first `deliver()` would find no request.
    // The listener is connected before either answer, so `notified_` also counts the notifications
    // of the load itself.
    auto controller = rig_.controller();
    QObject::connect(controller.get(), &Listenable::changed, [this] { ++notified_; });
    rig_.core.take<Fn::sync_settings>()->answer(settings);
    deliver();
    rig_.core.take<Fn::linked_devices>()->answer(devices);
    deliver();
    return controller;
  }

  testing::SettingsRig rig_;
  // Counts every `changed` signal of controllers made by `loaded()`; tests compare it with an
  // earlier reading, not with a fixed number.
  int notified_ = 0;
};

TEST_F(SettingsControllerTest, LoadsTheSettingsThenTheDevicesAndAFailureSkipsTheRest) {
  auto controller = rig_.controller();
  EXPECT_TRUE(controller->loading());
  EXPECT_TRUE(controller->devices().empty());
  EXPECT_EQ(controller->currentDevice(), nullptr);
  // True for an empty list: no other device exists that could be disconnected.
  EXPECT_TRUE(controller->everyOtherDeviceIsConnected());
  EXPECT_EQ(controller->pinLength(), 6);
  rig_.core.take<Fn::sync_settings>()->fail(api::CoreErrorCode::locked);
  deliver();
  EXPECT_FALSE(controller->loading());
  EXPECT_FALSE(controller->syncSettings());
  // The devices request follows a successful settings load only, so after the failure none is
  // pending and the next `take` can only get the second controller's.
  EXPECT_FALSE(rig_.core.waiting(Fn::linked_devices));

  controller = loaded({device("b", false, false), device("a", true, false)});
  ASSERT_TRUE(controller->syncSettings());
  EXPECT_TRUE(controller->syncSettings()->enabled);
  // The current device comes second here and stays second: the controller keeps the core's order,
  // and `currentDevice()` finds "a" by its flag, not its position.
  EXPECT_EQ(idsOf(controller->devices()), (std::vector<std::string>{"b", "a"}));
  ASSERT_NE(controller->currentDevice(), nullptr);
  EXPECT_EQ(controller->currentDevice()->id, "a");
  // "b" is neither current nor online, which is enough to make this false.
  EXPECT_FALSE(controller->everyOtherDeviceIsConnected());
  EXPECT_FALSE(controller->loading());
  // Biometric unlock: unsupported on this platform, and not enabled.
  EXPECT_EQ(controller->biometricUnlock(), BiometricUnlock{});
}

TEST_F(SettingsControllerTest, RemoteChangesOfTheRegistryAndPeerCountsReloadTheDevices) {
  auto streams = rig_.startMonitor();
  auto controller = loaded({device("a", true, false)});
  // Counts requests ever made, answered or not, less the one from `loaded()`. With three requests
  // in total it gives 2.
  const auto reloads = [&] { return rig_.core.count(Fn::linked_devices) - 1; };
  for (const char* key : {"system", "procedure_log.entries", "*"}) streams.remote->push(std::string(key));
  deliver();
  EXPECT_EQ(reloads(), 2u);  // "system" and "*"
  while (rig_.core.waiting(Fn::linked_devices)) rig_.core.take<Fn::linked_devices>()->answer(std::vector<api::LinkedDevice>{});

  api::SyncStatus status{api::SyncPhase::connected, 1, false, std::nullopt};
  streams.status->push(status);
  deliver();
  EXPECT_EQ(reloads(), 3u);  // none known, then one peer
  // Both the phase and the pending flag change while `linked_peers` stays 1, which shows that only
  // the count triggers a reload.
  status.pending_changes = true;
  status.phase = api::SyncPhase::searching;
  streams.status->push(status);
  deliver();
  EXPECT_EQ(reloads(), 3u);  // the same count: no reload
  status.linked_peers = 0;
  streams.status->push(status);
  deliver();
  EXPECT_EQ(reloads(), 4u);
}

TEST_F(SettingsControllerTest, OnlyTheLatestDeviceListIsAppliedAndNothingAfterThePageHasGone) {
  auto streams = rig_.startMonitor();
  auto controller = loaded({device("a", true, true), device("b", false, true)});
  // Two reloads overlap; the older answers last and is dropped.
  streams.remote->push(std::string("system"));
  streams.remote->push(std::string("system"));
  deliver();
  // Requests are taken oldest first, so the first `take` is the reload from the first push.
  auto older = rig_.core.take<Fn::linked_devices>();
  auto newer = rig_.core.take<Fn::linked_devices>();
  newer->answer(std::vector<api::LinkedDevice>{device("a", true, true)});
  deliver();
  // Applied by mistake, this answer would bring "b" back and the check below would see two ids.
  older->answer(std::vector<api::LinkedDevice>{device("a", true, true), device("b", false, true)});
  deliver();
  EXPECT_EQ(idsOf(controller->devices()), std::vector<std::string>{"a"});

  // A failed reload keeps the list.
  streams.remote->push(std::string("*"));
  deliver();
  rig_.core.take<Fn::linked_devices>()->fail(api::CoreErrorCode::storage);
  deliver();
  EXPECT_EQ(idsOf(controller->devices()), std::vector<std::string>{"a"});

  // Disposed: a late answer notifies nobody, and remote changes reach it no more.
  streams.remote->push(std::string("system"));
  deliver();
  controller->dispose();
  // Read after `dispose()`, so only notifications caused by the late answer or the later push
  // could make the counts differ.
  const int before = notified_;
  rig_.core.take<Fn::linked_devices>()->answer(std::vector<api::LinkedDevice>{});
  streams.remote->push(std::string("system"));
  deliver();
  EXPECT_EQ(notified_, before);
  EXPECT_FALSE(rig_.core.waiting(Fn::linked_devices));
}

TEST_F(SettingsControllerTest, SavingSyncSendsTheRelayAsTypedAndARefusalKeepsTheStoredSettings) {
  auto controller = loaded({device("a", true, false)}, {std::string("tcp://10.0.0.2:7000"), false});
  std::vector<bool> outcomes;
  const auto record = [&](api::CallResult<void> r) { outcomes.push_back(r.has_value()); };

  controller->saveSync(true, QStringLiteral("   "), record);
  EXPECT_TRUE(controller->saving());
  auto save = rig_.core.take<Fn::update_sync_settings>();
  // A relay made only of spaces is sent as no relay at all.
  EXPECT_EQ(save->args().relay_url, std::nullopt);
  EXPECT_TRUE(save->args().enabled);
  save->fail(api::CoreErrorCode::insecureRelayUrl);
  deliver();
  EXPECT_FALSE(controller->saving());
  // The values sent were no relay and enabled; the stored relay and the switch still off show that
  // nothing is applied before the core accepts.
  EXPECT_EQ(controller->syncSettings()->relay_url, std::string("tcp://10.0.0.2:7000"));
  EXPECT_FALSE(controller->syncSettings()->enabled);

  controller->saveSync(true, QStringLiteral(" tcp://h:1 "), record);
  save = rig_.core.take<Fn::update_sync_settings>();
  // Text that is not blank keeps its outer spaces; the core's answer, here without them, is what
  // carries the stored form.
  EXPECT_EQ(save->args().relay_url, std::string(" tcp://h:1 "));
  save->answer(api::SyncSettings{std::string("tcp://h:1"), true});
  deliver();
  EXPECT_TRUE(controller->syncSettings()->enabled);
  EXPECT_EQ(outcomes, (std::vector<bool>{false, true}));

  // Renaming reloads the devices, even when refused; a refused removal does not.
  controller->renameDevice(QStringLiteral("Bureau"), record);
  auto rename = rig_.core.take<Fn::rename_current_device>();
  EXPECT_EQ(rename->args().name, "Bureau");
  rename->fail(api::CoreErrorCode::invalidInput);
  deliver();
  EXPECT_TRUE(rig_.core.waiting(Fn::linked_devices));
  // Takes the rename's reload out of the queue, so a request still waiting at the end could come
  // only from the removal.
  rig_.core.take<Fn::linked_devices>()->answer(std::vector<api::LinkedDevice>{device("a", true, false)});
  controller->removeDevice(device("b", false, false), record);
  auto removal = rig_.core.take<Fn::remove_linked_device>();
  EXPECT_EQ(removal->args().device_id, "b");
  removal->fail(api::CoreErrorCode::notFound);
  deliver();
  EXPECT_FALSE(rig_.core.waiting(Fn::linked_devices));
  // One outcome per call, in order: save refused, save accepted, rename refused, removal refused.
  EXPECT_EQ(outcomes, (std::vector<bool>{false, true, false, false}));
}

}  // namespace
}  // namespace client
